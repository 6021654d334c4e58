// SPDX-License-Identifier: GPL-3.0-or-later
// The history file: where it is, opening it, the guards on its side files
// and on the file being replaced, whose it is, and its upgrade.
#include "history/store/history_store.h"

#include "base/error.h"
#include "base/platform.h"
#include "history/store/history_layout.h"
#include "history/store/history_sql.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

namespace pelmora {

namespace {

// A free name beside `side` that says it was set aside, and when.
std::string asideName(const std::string& side, const std::string& stamp)
{
    std::string aside = side + ".stale-" + stamp;
    for (int n = 2; PathExists(aside); ++n)
        aside = side + ".stale-" + stamp + "-" + std::to_string(n);
    return aside;
}

// SQLite gives the shared memory and log files the mode of the history
// itself. Made while the history was read-only they stay so after it is
// writable again, and every writer after fails: they are given the
// history's mode again (only their mode; their contents are SQLite's).
void mendSideFiles(const std::string& path)
{
#ifndef _WIN32
    struct stat history {};
    if (::stat(path.c_str(), &history) != 0 || ::access(path.c_str(), W_OK) != 0)
        return;
    for (const char* end : {"-shm", "-wal"}) {
        const std::string side = path + end;
        struct stat info {};
        if (::stat(side.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            (info.st_mode & 0777) != (history.st_mode & 0777))
            (void)::chmod(side.c_str(), history.st_mode & 0777);
    }
#else
    (void)path;  // Windows gives the side files no mode of their own
#endif
}

std::string immutableUri(const std::string& path)
{
    return historyFileUri(path) + "?immutable=1";
}

// The files SQLite keeps beside a history while it is in use.
constexpr const char* kSideFiles[] = {"-wal", "-shm", "-journal"};

// Whether a process holds the shared memory file beside the history: one
// that has a history of this name open does, for as long as it has it.
bool sideFilesHeldElsewhere(const std::string& path)
{
    return PathExists(path + "-shm") && LockedByOthers(path + "-shm");
}

// The writers of this process make and open their files one at a time, so
// that none takes the side files of another's new file for stale ones.
std::mutex gOpenMutex;

std::string utcStamp()
{
    const std::time_t now = std::time(nullptr);
    const std::tm utc = UtcTimeOf(now);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

} // namespace

std::string historyFileUri(const std::string& path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string plain = path;
#ifdef _WIN32
    // file:///C:/... is how SQLite takes a path with a drive.
    std::replace(plain.begin(), plain.end(), '\\', '/');
    if (plain.size() > 1 && plain[1] == ':')
        plain.insert(0, "/");
#endif
    // An absolute path after an empty authority, so that "//x" is no host.
    std::string uri = plain.starts_with('/') ? "file://" : "file:";
    for (const char ch : plain) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '%' || c == '?' || c == '#' || c < 0x21 || c >= 0x7F) {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0xF];
        } else {
            uri += ch;
        }
    }
    return uri;
}

std::string defaultHistoryPath()
{
    if (const char* own = std::getenv("PELMORA_HISTORY"); own && *own)
        return own;
#ifdef _WIN32
    const std::string folder = UserFolder(UserFolderKind::Data);
    return folder.empty() ? folder : folder + "\\history.sqlite";
#else
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return std::string(data) + "/pelmora/history.sqlite";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/pelmora/history.sqlite";
    return {};
#endif
}

std::string HistoryStore::subject() const
{
    return "The history " + quotedFileName(path_);
}

HistoryStore::HistoryStore(const std::string& path, Access access, HistoryHealth* health)
    : path_(path)
    , access_(access)
    , health_(health)
{
    if (path_.empty())
        throw Error("There is no place for the history: set PELMORA_HISTORY, XDG_DATA_HOME or HOME.");
    try {
        open();
    } catch (const std::exception& e) {
        db_.reset();
        if (access_ == Access::Write && health_)
            health_->noteFailed(path_, e.what());
        throw;
    }
}

HistoryStore::~HistoryStore()
{
    if (!db_)
        return;
    if (replaced()) {
        leaveReplacedFile();
        return;
    }
    // Everything into the one file, so that a copy of it alone is whole. A
    // reader still busy with the log leaves the rest to whoever closes last.
    try {
        db_->setBusyTimeout(100);
        if (access_ == Access::Write)
            db_->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const std::exception&) {
    }
    db_.reset();
    // A reader that read the file without its log never folds one: the log
    // beside it may be another file's.
    if (access_ == Access::Read && !immutable_ && version_ > 0 && PathExists(sideBase() + "-wal")) {
        // A reader can neither checkpoint nor remove the log it leaves; a
        // short connection that may write can, when it is the last one.
        // No waiting: a writer at work folds the log itself when it closes.
        try {
            SQLite::Database folding(historyFileUri(path_), SQLite::OPEN_READWRITE | SQLite::OPEN_URI, 0);
            folding.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        } catch (const std::exception&) {
        }
    }
}

void HistoryStore::open()
{
    db_.reset();
    firedAlertsTable_ = false;
    std::unique_lock making(gOpenMutex, std::defer_lock);
    // Other processes too: one that finds no file must not take the side
    // files of another's new one for stale, nor meet its half-made layout.
    std::optional<FolderLock> makingHere;
    if (access_ == Access::Write) {
        making.lock();
        makingHere.emplace(Utf8FromPath(PathFromUtf8(path_).parent_path()), store::kBusyTimeoutMs);
    }
    const std::string name = "The history " + quotedFileName(path_);
    bool foreignSideFiles = false;
    if (const FileFacts info = FileFactsOf(path_); info.found) {
        // A FIFO or a device would hang or feed SQLite: refused unopened.
        if (info.folder)
            throw Error(name + " cannot be opened: " + SystemErrorText(EISDIR) + ".");
        if (!info.regular)
            throw Error(name + " cannot be opened: not a regular file.");
        if (access_ == Access::Write)
            mendSideFiles(sideBase());
        // An empty file has no page that a log could belong to: a log
        // beside it was left by an earlier file. Nor is a log this file's
        // when another process holds its shared memory but nobody holds the
        // file: that process has another file open under this name, one
        // that was moved away or replaced.
        // (One that makes the file at this moment holds a lock on it, and
        // the files beside it are its own.)
        foreignSideFiles = (info.size == 0 || sideFilesHeldElsewhere(sideBase())) && !LockedByOthers(path_);
        if (access_ == Access::Write && foreignSideFiles)
            setAsideSideFiles();
    } else if (info.error != ENOENT) {
        throw Error(name + " cannot be opened: " + SystemErrorText(info.error) + ".");
    } else if (access_ == Access::Read) {
        throw Error(name + " does not exist yet.");
    } else {
        std::error_code ec;
        const std::filesystem::path folder = PathFromUtf8(path_).parent_path();
        if (!folder.empty() && !std::filesystem::create_directories(folder, ec) && ec)
            throw Error(name + " cannot be made: " + ec.message() + ".");
        setAsideSideFiles();
    }
    const FileFacts before = FileFactsOf(path_);
    const bool empty = before.found && before.size == 0;
    guarded("cannot be opened", [&] {
        const int flags = access_ == Access::Read ? SQLite::OPEN_READONLY : SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE;
        // A reader of an empty file, or beside another file's log, reads it
        // as it stands: SQLite would delete or apply the log.
        immutable_ = access_ == Access::Read && (empty || foreignSideFiles);
        if (!immutable_) {
            db_ = std::make_unique<SQLite::Database>(historyFileUri(path_), flags | SQLite::OPEN_URI, store::kBusyTimeoutMs);
            // A reader of a history in a folder it cannot write (its shared
            // memory file cannot be made) reads the file as it stands.
            immutable_ = access_ == Access::Read && !readable();
        }
        if (immutable_)
            db_ = std::make_unique<SQLite::Database>(immutableUri(path_), SQLite::OPEN_READONLY | SQLite::OPEN_URI,
                                                     store::kBusyTimeoutMs);
    });
    if (const FileFacts info = FileFactsOf(path_); info.found) {
        device_ = info.device;
        inode_ = info.identity;
    }
    rememberSideFiles();
    prepare();
}

void HistoryStore::setAsideSideFiles()
{
    // Joined to a new file of the same name, another file's log would be
    // read as its own or deleted by SQLite; the old file's readers keep
    // theirs open under the new name. Nothing is deleted.
    const std::string stamp = utcStamp();
    std::string moved;
    for (const char* end : kSideFiles) {
        const std::string side = sideBase() + end;
        if (!PathExists(side))
            continue;
        const std::string aside = asideName(side, stamp);
        if (const std::string why = RenameReplacing(side, aside); !why.empty())
            throw Error("The history " + quotedFileName(path_) + " cannot be made anew: " + quotedFileName(side) +
                        ", left by an earlier file of that name, cannot be set aside: " + why + ".");
        moved += (moved.empty() ? "" : ", ") + quotedFileName(side) + " as " + quotedFileName(aside);
    }
    if (!moved.empty() && health_)
        health_->addNotice("The history " + quotedFileName(path_) +
                  " starts anew; what an earlier file of that name left beside it is kept aside: " + moved + ".");
}

std::string HistoryStore::sideBase() const
{
    // SQLite names the log and shared memory after the file a link leads to.
    std::error_code ec;
    const std::filesystem::path path = PathFromUtf8(path_);
    if (!std::filesystem::is_symlink(path, ec))
        return path_;
    const std::filesystem::path target = std::filesystem::weakly_canonical(path, ec);
    return ec ? path_ : Utf8FromPath(target);
}

void HistoryStore::rememberSideFiles()
{
    if (immutable_)
        return;
    for (std::size_t i = 0; i < sideFiles_.size(); ++i) {
        const FileFacts side = FileFactsOf(sideBase() + (i == 0 ? "-wal" : "-shm"));
        if (side.found)
            sideFiles_[i] = {side.device, side.identity};
    }
}

void HistoryStore::leaveReplacedFile()
{
    if (db_) {
        // Closing the last connection deletes the log by its name, which may
        // by now be the new file's.
        int persist = 1;
        (void)sqlite3_file_control(db_->getHandle(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        db_.reset();
    }
    // What this file left at the path is its own: set aside, so that the
    // file now there never takes it for its log. With no file there, the
    // next opening sets aside whatever it finds.
    if (!FileFactsOf(path_).found) {
        sideFiles_ = {};
        return;
    }
    const std::string stamp = utcStamp();
    std::string moved;
    for (std::size_t i = 0; i < sideFiles_.size(); ++i) {
        const std::string side = sideBase() + (i == 0 ? "-wal" : "-shm");
        const FileFacts now = FileFactsOf(side);
        if (!now.found || sideFiles_[i] != std::pair{now.device, now.identity})
            continue;
        const std::string aside = asideName(side, stamp);
        if (RenameReplacing(side, aside).empty())
            moved += (moved.empty() ? "" : ", ") + quotedFileName(side) + " as " + quotedFileName(aside);
    }
    sideFiles_ = {};
    if (!moved.empty() && health_)
        health_->addNotice("The history " + quotedFileName(path_) +
                  " was replaced by another file while it was open; what the earlier file left beside it is "
                  "kept aside: " + moved + ".");
}

bool HistoryStore::replaced() const
{
    const FileFacts info = FileFactsOf(path_);
    return !info.found || info.device != device_ || info.identity != inode_;
}

bool HistoryStore::readable() const
{
    try {
        db_->execAndGet("PRAGMA user_version");
        return true;
    } catch (const SQLite::Exception& e) {
        if (e.getErrorCode() == SQLITE_READONLY || e.getErrorCode() == SQLITE_CANTOPEN)
            return false;
        // On a full disk the shared memory file cannot be made; without a
        // log that holds changes the file as it stands is the whole history.
        const int code = e.getErrorCode() & 0xFF;
        if (code == SQLITE_FULL || code == SQLITE_IOERR) {
            const FileFacts log = FileFactsOf(sideBase() + "-wal");
            return log.found && log.size > 0;
        }
        return true;  // another fault: the reading proper reports it
    }
}

void HistoryStore::notOurs() const
{
    throw Error("The history " + quotedFileName(path_) + " is not a Pelmora history. It is left as it is.");
}

void HistoryStore::damaged(std::int64_t id) const
{
    throw HistoryDamaged("The history " + quotedFileName(path_) + " is damaged: snapshot " + std::to_string(id) +
                         " cannot be read.");
}

void HistoryStore::prepare()
{
    // Whatever stops a writer is a failure to write, whatever stops a reader one to read.
    const char* const doing = access_ == Access::Write ? "could not be written" : "cannot be read";
    const store::Layout l = guarded(doing, [&] {
        try {
            return store::layoutOf(*db_);
        } catch (const SQLite::Exception& e) {
            // A file cut short (its header counts more pages than it has) is
            // refused whole by SQLite; a reader reads it as far as it goes.
            if (access_ != Access::Read || (e.getErrorCode() & 0xFF) != SQLITE_CORRUPT)
                throw;
            db_->exec("PRAGMA writable_schema = ON");
            return store::layoutOf(*db_);
        }
    });
    if (!store::isOurs(l))
        notOurs();
    if (l.version > kHistorySchemaVersion)
        throw Error("The history " + quotedFileName(path_) + " was written by a newer Pelmora (layout " +
                    std::to_string(l.version) + "; this one knows up to " + std::to_string(kHistorySchemaVersion) +
                    "). It is left as it is.");
    version_ = l.version;
    if (access_ == Access::Read)
        return;  // an older layout is read as it is; an empty file has nothing to list
    guarded(doing, [&] {
        if (l.version == 0)
            // Set before the first table, or it takes a VACUUM.
            db_->exec("PRAGMA auto_vacuum = INCREMENTAL");
        // Readers never wait for the writer, and a writer waits for another
        // (busy time-out) instead of failing.
        if (db_->execAndGet("PRAGMA journal_mode").getString() != "wal")
            db_->exec("PRAGMA journal_mode = WAL");
        db_->exec("PRAGMA synchronous = NORMAL");
        if (l.version == kHistorySchemaVersion && l.applicationId == kHistoryApplicationId)
            return;
        SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
        // Another writer may have made or upgraded it meanwhile.
        const store::Layout now = store::layoutOf(*db_);
        if (!store::isOurs(now))
            notOurs();
        store::makeLayout(*db_, now.version);
        tx.commit();
        version_ = kHistorySchemaVersion;
    });
}


} // namespace pelmora
