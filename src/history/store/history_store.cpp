// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/store/history_store.h"

#include "base/error.h"
#include "base/pairs.h"
#include "base/picture_limits.h"
#include "base/platform.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace pelmora {

namespace {

// The window, a recording round and a command-line run may all write at once:
// each waits this long for the others' transactions before it gives up.
constexpr int kBusyTimeoutMs = 10'000;

constexpr std::size_t kProfileBytes = kProfileFields.size() * kProfileSize * 4;

// Layout 1. The pictures and profiles live apart from the rows a list reads,
// so that listing many snapshots never pages through their blobs.
constexpr const char* kLayout1 = R"(
CREATE TABLE snapshot (
  id INTEGER PRIMARY KEY,
  pair INTEGER NOT NULL,
  taken_at INTEGER NOT NULL,
  source_kind TEXT NOT NULL,
  trades_source TEXT NOT NULL,
  orders_source TEXT NOT NULL,
  current_price REAL NOT NULL,
  scale_trades INTEGER NOT NULL,
  scale_orders INTEGER NOT NULL,
  content_hash INTEGER NOT NULL
);
CREATE TABLE snapshot_data (
  snapshot_id INTEGER PRIMARY KEY,
  trades_png BLOB NOT NULL,
  orders_png BLOB NOT NULL,
  profiles BLOB NOT NULL
);
CREATE INDEX snapshot_by_pair_time ON snapshot (pair, taken_at);
CREATE INDEX snapshot_by_time ON snapshot (taken_at);
CREATE INDEX snapshot_by_content ON snapshot (pair, content_hash);
)";
// How the columns of layout 1 read, to tell its files from other programs'.
constexpr const char* kLayout1Snapshot =
    "id,pair,taken_at,source_kind,trades_source,orders_source,current_price,scale_trades,scale_orders,content_hash";
constexpr const char* kLayout1Data = "snapshot_id,trades_png,orders_png,profiles";

// Layout 2: the snapshots of each pair counted as they come and go, so that
// a count does not scan a table of millions.
constexpr const char* kLayout1To2 = R"(
CREATE TABLE snapshot_count (pair INTEGER PRIMARY KEY, n INTEGER NOT NULL);
INSERT INTO snapshot_count (pair, n) SELECT pair, count(*) FROM snapshot GROUP BY pair;
CREATE TRIGGER snapshot_counted AFTER INSERT ON snapshot BEGIN
  INSERT INTO snapshot_count (pair, n) VALUES (new.pair, 1) ON CONFLICT (pair) DO UPDATE SET n = n + 1;
END;
CREATE TRIGGER snapshot_uncounted AFTER DELETE ON snapshot BEGIN
  UPDATE snapshot_count SET n = n - 1 WHERE pair = old.pair;
END;
CREATE TRIGGER snapshot_recounted AFTER UPDATE OF pair ON snapshot BEGIN
  UPDATE snapshot_count SET n = n - 1 WHERE pair = old.pair;
  INSERT INTO snapshot_count (pair, n) VALUES (new.pair, 1) ON CONFLICT (pair) DO UPDATE SET n = n + 1;
END;
)";

// Layout 3: a snapshot the user hid stays, flagged; the counts keep how many
// of each pair are hidden, so that a count of the shown ones scans nothing.
constexpr const char* kLayout2To3 = R"(
ALTER TABLE snapshot ADD COLUMN hidden INTEGER NOT NULL DEFAULT 0;
ALTER TABLE snapshot_count ADD COLUMN hidden INTEGER NOT NULL DEFAULT 0;
DROP TRIGGER snapshot_uncounted;
DROP TRIGGER snapshot_recounted;
CREATE TRIGGER snapshot_uncounted AFTER DELETE ON snapshot BEGIN
  UPDATE snapshot_count SET n = n - 1, hidden = hidden - (old.hidden != 0) WHERE pair = old.pair;
END;
CREATE TRIGGER snapshot_recounted AFTER UPDATE OF pair, hidden ON snapshot BEGIN
  UPDATE snapshot_count SET n = n - 1, hidden = hidden - (old.hidden != 0) WHERE pair = old.pair;
  INSERT INTO snapshot_count (pair, n, hidden) VALUES (new.pair, 1, new.hidden != 0)
    ON CONFLICT (pair) DO UPDATE SET n = n + 1, hidden = hidden + (new.hidden != 0);
END;
)";

// Layout 4: the profiles packed (a fourth of their size) in a table of
// their own, so that a walk over many snapshots reads them and nothing else.
// The wide profiles of older snapshots stay where they were, unread: giving
// their space back would rewrite every picture.
constexpr const char* kLayout3To4 = R"(
CREATE TABLE snapshot_profile (snapshot_id INTEGER PRIMARY KEY, bars BLOB NOT NULL);
INSERT INTO snapshot_profile (snapshot_id, bars) SELECT snapshot_id, pelmora_pack_profiles(profiles) FROM snapshot_data;
)";

void layout1To2(SQLite::Database& db) { db.exec(kLayout1To2); }
void layout2To3(SQLite::Database& db) { db.exec(kLayout2To3); }
void packWideProfiles(sqlite3_context* context, int, sqlite3_value** args);

void layout3To4(SQLite::Database& db)
{
    sqlite3_create_function_v2(db.getHandle(), "pelmora_pack_profiles", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               packWideProfiles, nullptr, nullptr, nullptr);
    db.exec(kLayout3To4);
}

// The steps from each layout to the next, in order: kUpgrades[v - 1] takes
// layout v to v + 1.
using LayoutStep = void (*)(SQLite::Database&);
constexpr LayoutStep kUpgrades[] = {layout1To2, layout2To3, layout3To4};
static_assert(std::size(kUpgrades) == kHistorySchemaVersion - 1);

// Free pages worth giving back after a removal: at least 1 MiB, and a
// quarter of the file.
constexpr std::int64_t kReclaimPages = 256;

constexpr const char* kRowColumns =
    "s.id, s.pair, s.taken_at, s.source_kind, s.trades_source, s.orders_source, s.current_price, s.scale_trades, "
    "s.scale_orders";
// The column after the row's own: the first of what a query adds.
constexpr int kAfterRow = 10;

// FNV-1a over both pictures with their lengths: finds the candidates for
// "the same pictures"; the bytes themselves decide.
std::int64_t contentHash(const PngBytes& trades, const PngBytes& orders)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](std::uint8_t b) {
        h ^= b;
        h *= 0x100000001b3ull;
    };
    for (const PngBytes* png : {&trades, &orders}) {
        std::uint64_t n = png->size();
        for (int i = 0; i < 8; ++i, n >>= 8)
            mix(static_cast<std::uint8_t>(n));
        for (std::uint8_t b : *png)
            mix(b);
    }
    return std::bit_cast<std::int64_t>(h);
}

// Layouts 1 to 3: four bytes a bar, little-endian whatever the machine.
bool unpackWideProfiles(const void* data, int size, ProfileSet& profiles)
{
    if (size != static_cast<int>(kProfileBytes) || data == nullptr)
        return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    if constexpr (std::endian::native == std::endian::little) {
        // Stored as this machine holds them: a grid reads ten thousand at once.
        for (const ProfileField& f : kProfileFields) {
            std::memcpy((profiles.*f.member).data(), p, kProfileSize * 4);
            p += kProfileSize * 4;
        }
        return true;
    }
    for (const ProfileField& f : kProfileFields)
        for (std::int32_t& v : profiles.*f.member) {
            std::uint32_t u = 0;
            for (int shift = 0; shift < 32; shift += 8)
                u |= std::uint32_t{*p++} << shift;
            v = static_cast<std::int32_t>(u);
        }
    return true;
}

// From layout 4: a byte a bar, the bar plus one, so that -1 (no bar) is 0.
// A bar outside -1..253 has kEscape there and its exact value follows the
// 1,440 bytes in four bytes, little-endian, in the order of the bars.
constexpr std::size_t kBars = kProfileFields.size() * kProfileSize;
constexpr std::uint8_t kEscape = 255;
constexpr std::size_t kMaxPackedBytes = kBars * 5;

PngBytes packProfiles(const ProfileSet& profiles)
{
    PngBytes out;
    out.reserve(kBars);
    std::vector<std::int32_t> escaped;
    for (const ProfileField& f : kProfileFields)
        for (const std::int32_t v : profiles.*f.member) {
            if (v >= -1 && v < kEscape - 1) {
                out.push_back(static_cast<std::uint8_t>(v + 1));
            } else {
                out.push_back(kEscape);
                escaped.push_back(v);
            }
        }
    for (const std::int32_t v : escaped) {
        const auto u = static_cast<std::uint32_t>(v);
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<std::uint8_t>(u >> shift));
    }
    return out;
}

bool unpackProfiles(const void* data, int size, ProfileSet& profiles)
{
    if (data == nullptr || size < static_cast<int>(kBars))
        return false;
    const auto* bar = static_cast<const std::uint8_t*>(data);
    const std::uint8_t* exact = bar + kBars;
    const std::uint8_t* end = bar + size;
    for (const ProfileField& f : kProfileFields)
        for (std::int32_t& v : profiles.*f.member) {
            const std::uint8_t b = *bar++;
            if (b != kEscape) {
                v = static_cast<std::int32_t>(b) - 1;
                continue;
            }
            if (end - exact < 4)
                return false;
            std::uint32_t u = 0;
            for (int shift = 0; shift < 32; shift += 8)
                u |= std::uint32_t{*exact++} << shift;
            v = static_cast<std::int32_t>(u);
        }
    return exact == end;
}

// The upgrade to layout 4 as an SQL function: the wide profiles packed, and
// a blob that is not wide profiles (a damaged one) as an empty one, which
// reads as damaged again.
void packWideProfiles(sqlite3_context* context, int, sqlite3_value** args)
{
    ProfileSet profiles;
    const void* wide = sqlite3_value_blob(args[0]);
    if (!unpackWideProfiles(wide, sqlite3_value_bytes(args[0]), profiles)) {
        sqlite3_result_zeroblob(context, 0);
        return;
    }
    const PngBytes packed = packProfiles(profiles);
    sqlite3_result_blob(context, packed.data(), static_cast<int>(packed.size()), SQLITE_TRANSIENT);
}

PngBytes blobOf(const SQLite::Column& c)
{
    const auto* p = static_cast<const std::uint8_t*>(c.getBlob());
    const int n = c.getBytes();
    return p && n > 0 ? PngBytes(p, p + n) : PngBytes{};
}

void bindBlob(SQLite::Statement& st, int index, const PngBytes& bytes)
{
    // A zero-length blob still binds as a blob, not as NULL.
    static const std::uint8_t kNone = 0;
    st.bindNoCopy(index, bytes.empty() ? &kNone : bytes.data(), static_cast<int>(bytes.size()));
}

bool sameBlob(const SQLite::Column& c, const PngBytes& bytes)
{
    const auto n = static_cast<std::size_t>(c.getBytes());
    const auto* p = static_cast<const std::uint8_t*>(c.getBlob());
    return n == bytes.size() && (n == 0 || std::equal(bytes.begin(), bytes.end(), p));
}

// The failures of all stores of this process, by path: the window shows them
// whichever thread wrote.
std::mutex gHealthMutex;
std::map<std::string, WriteHealth> gHealth;

void noteWritten(const std::string& path)
{
    const std::lock_guard lock(gHealthMutex);
    gHealth.erase(path);
}

void noteFailed(const std::string& path, const std::string& reason)
{
    const std::lock_guard lock(gHealthMutex);
    WriteHealth& h = gHealth[path];
    if (h.failingSince == 0)
        h.failingSince = static_cast<std::int64_t>(std::time(nullptr));
    h.reason = reason;
}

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

} // namespace

void shortenUtf8(std::string& text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}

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

namespace {

std::string immutableUri(const std::string& path)
{
    return historyFileUri(path) + "?immutable=1";
}

// The files SQLite keeps beside a history while it is in use.
constexpr const char* kSideFiles[] = {"-wal", "-shm", "-journal"};

std::mutex gNoticeMutex;
std::vector<std::string> gNotices;

void addNotice(std::string text)
{
    const std::lock_guard lock(gNoticeMutex);
    gNotices.push_back(std::move(text));
}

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

std::vector<std::string> takeHistoryNotices()
{
    const std::lock_guard lock(gNoticeMutex);
    return std::exchange(gNotices, {});
}

std::string_view sourceKindName(SourceKind kind)
{
    return kind == SourceKind::Download ? "download" : "files";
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

WriteHealth writeHealth(const std::string& path)
{
    const std::lock_guard lock(gHealthMutex);
    const auto found = gHealth.find(path);
    return found == gHealth.end() ? WriteHealth{} : found->second;
}

struct HistoryStore::Layout {
    int version = 0;
    std::int32_t applicationId = 0;
    int objects = 0;  // tables, indexes and triggers
    bool layout1 = false;
};

namespace {
#ifdef _WIN32
constexpr int kDiskFullError = 112;  // ERROR_DISK_FULL: SQLite gives Windows' own code
#else
constexpr int kDiskFullError = ENOSPC;
#endif
} // namespace

template <typename F>
auto HistoryStore::guarded(const char* doing, F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const SQLite::Exception& e) {
        const int code = e.getErrorCode() & 0xFF;
        const int systemError = db_ ? sqlite3_system_errno(db_->getHandle()) : 0;
        const std::string what = quotedFileName(path_) + " " + doing;
        if (code == SQLITE_FULL || (code == SQLITE_IOERR && systemError == kDiskFullError))
            throw Error("The disk holding the history is full: the history " + what + ".");
        if (code == SQLITE_CORRUPT)
            throw HistoryDamaged("The history " + what + ": " + e.what());
        throw Error("The history " + what + ": " + e.what());
    }
}

template <typename F>
auto HistoryStore::writing(F&& f) -> decltype(f())
{
    try {
        if (db_ && replaced())
            leaveReplacedFile();
        if (!db_)
            open();
        auto result = guarded("could not be written", f);
        rememberSideFiles();
        noteWritten(path_);
        return result;
    } catch (const std::exception& e) {
        // The next call starts again from the file at the path.
        if (db_ && replaced())
            leaveReplacedFile();
        db_.reset();
        noteFailed(path_, e.what());
        throw;
    }
}

HistoryStore::HistoryStore(const std::string& path, Access access)
    : path_(path)
    , access_(access)
{
    if (path_.empty())
        throw Error("There is no place for the history: set PELMORA_HISTORY, XDG_DATA_HOME or HOME.");
    try {
        open();
    } catch (const std::exception& e) {
        db_.reset();
        if (access_ == Access::Write)
            noteFailed(path_, e.what());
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
    std::unique_lock making(gOpenMutex, std::defer_lock);
    // Other processes too: one that finds no file must not take the side
    // files of another's new one for stale, nor meet its half-made layout.
    std::optional<FolderLock> makingHere;
    if (access_ == Access::Write) {
        making.lock();
        makingHere.emplace(Utf8FromPath(PathFromUtf8(path_).parent_path()), kBusyTimeoutMs);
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
            db_ = std::make_unique<SQLite::Database>(historyFileUri(path_), flags | SQLite::OPEN_URI, kBusyTimeoutMs);
            // A reader of a history in a folder it cannot write (its shared
            // memory file cannot be made) reads the file as it stands.
            immutable_ = access_ == Access::Read && !readable();
        }
        if (immutable_)
            db_ = std::make_unique<SQLite::Database>(immutableUri(path_), SQLite::OPEN_READONLY | SQLite::OPEN_URI,
                                                     kBusyTimeoutMs);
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
    if (!moved.empty())
        addNotice("The history " + quotedFileName(path_) +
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
    if (!moved.empty())
        addNotice("The history " + quotedFileName(path_) +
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

HistoryStore::Layout HistoryStore::layout() const
{
    // All in one reading: read one after the other, a writer making the
    // file meanwhile could show its tables with no version yet, and the
    // file would look like another program's.
    SQLite::Statement q(*db_, "SELECT (SELECT user_version FROM pragma_user_version), "
                              "(SELECT application_id FROM pragma_application_id), "
                              "(SELECT count(*) FROM sqlite_master), "
                              "(SELECT group_concat(name) FROM pragma_table_info('snapshot')), "
                              "(SELECT group_concat(name) FROM pragma_table_info('snapshot_data'))");
    q.executeStep();
    Layout l;
    l.version = q.getColumn(0).getInt();
    l.applicationId = q.getColumn(1).getInt();
    l.objects = q.getColumn(2).getInt();
    l.layout1 = q.getColumn(3).getString() == kLayout1Snapshot && q.getColumn(4).getString() == kLayout1Data;
    return l;
}

void HistoryStore::prepare()
{
    // Whatever stops a writer is a failure to write, whatever stops a reader one to read.
    const char* const doing = access_ == Access::Write ? "could not be written" : "cannot be read";
    // Ours: our id, or no id and layout 1 as the first Pelmoras wrote it
    // (they set no id). A new file is empty with neither.
    auto ours = [this](const Layout& l) {
        if (l.applicationId == kHistoryApplicationId)
            return l.version >= 1;
        if (l.applicationId == 0 && l.version == 1)
            return l.layout1;
        return l.applicationId == 0 && l.version == 0 && l.objects == 0;
    };
    const Layout l = guarded(doing, [&] {
        try {
            return layout();
        } catch (const SQLite::Exception& e) {
            // A file cut short (its header counts more pages than it has) is
            // refused whole by SQLite; a reader reads it as far as it goes.
            if (access_ != Access::Read || (e.getErrorCode() & 0xFF) != SQLITE_CORRUPT)
                throw;
            db_->exec("PRAGMA writable_schema = ON");
            return layout();
        }
    });
    if (!ours(l))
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
        const Layout now = layout();
        if (!ours(now))
            notOurs();
        if (now.version == 0)
            db_->exec(kLayout1);
        upgrade(std::max(now.version, 1));
        tx.commit();
        version_ = kHistorySchemaVersion;
    });
}

void HistoryStore::upgrade(int from)
{
    // Step by step, inside the caller's transaction: all or nothing.
    for (int v = from; v < kHistorySchemaVersion; ++v)
        kUpgrades[v - 1](*db_);
    db_->exec("PRAGMA application_id = " + std::to_string(kHistoryApplicationId));
    db_->exec("PRAGMA user_version = " + std::to_string(kHistorySchemaVersion));
}

HistoryStore::StoreResult HistoryStore::store(const Snapshot& s)
{
    return writing([&] { return insert(s, false); });
}

HistoryStore::StoreResult HistoryStore::storeWithId(const Snapshot& s)
{
    return writing([&] { return insert(s, true); });
}

HistoryStore::StoreResult HistoryStore::insert(const Snapshot& s, bool keepId)
{
    SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
    const std::int64_t hash = contentHash(s.tradesPng, s.ordersPng);

    SQLite::Statement same(*db_,
                           "SELECT s.id, d.trades_png, d.orders_png FROM snapshot s "
                           "JOIN snapshot_data d ON d.snapshot_id = s.id "
                           "WHERE s.pair = ? AND s.content_hash = ? ORDER BY s.id");
    same.bind(1, s.reading.pairKind);
    same.bind(2, hash);
    while (same.executeStep())
        if (sameBlob(same.getColumn(1), s.tradesPng) && sameBlob(same.getColumn(2), s.ordersPng))
            return StoreResult{same.getColumn(0).getInt64(), false};

    SQLite::Statement row(*db_,
                          "INSERT INTO snapshot (id, pair, taken_at, source_kind, trades_source, orders_source, "
                          "current_price, scale_trades, scale_orders, content_hash) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (keepId)
        row.bind(1, s.id);
    row.bind(2, s.reading.pairKind);
    row.bind(3, s.takenAt);
    row.bind(4, std::string(sourceKindName(s.source.kind)));
    row.bindNoCopy(5, s.source.trades);
    row.bindNoCopy(6, s.source.orders);
    row.bind(7, s.reading.currentPrice);
    row.bind(8, s.reading.scaleTrades);
    row.bind(9, s.reading.scaleOrders);
    row.bind(10, hash);
    row.exec();
    const std::int64_t id = db_->getLastInsertRowid();

    // The wide profiles of layouts before 4 are left empty.
    SQLite::Statement data(*db_,
                           "INSERT INTO snapshot_data (snapshot_id, trades_png, orders_png, profiles) "
                           "VALUES (?, ?, ?, x'')");
    data.bind(1, id);
    bindBlob(data, 2, s.tradesPng);
    bindBlob(data, 3, s.ordersPng);
    data.exec();
    const PngBytes packed = packProfiles(s.reading.profiles);
    SQLite::Statement profiles(*db_, "INSERT INTO snapshot_profile (snapshot_id, bars) VALUES (?, ?)");
    profiles.bind(1, id);
    bindBlob(profiles, 2, packed);
    profiles.exec();
    tx.commit();
    return StoreResult{id, true};
}

namespace {

// A row as stored; a value no program of ours writes marks a damaged file.
bool readRow(const SQLite::Statement& st, SnapshotRow& r)
{
    r.id = st.getColumn(0).getInt64();
    const std::int64_t pair = st.getColumn(1).getInt64();
    if (pair != 0 && !findPair(static_cast<std::int16_t>(std::clamp<std::int64_t>(pair, -1, 6))))
        return false;
    r.pairKind = static_cast<std::int16_t>(pair);
    r.takenAt = st.getColumn(2).getInt64();
    const std::string kind = st.getColumn(3).getString();
    if (kind != sourceKindName(SourceKind::Download) && kind != sourceKindName(SourceKind::Files))
        return false;
    r.source.kind = kind == sourceKindName(SourceKind::Download) ? SourceKind::Download : SourceKind::Files;
    if (!st.getColumn(4).isNull()) {
        r.source.trades = st.getColumn(4).getString();
        r.source.orders = st.getColumn(5).getString();
    }
    r.currentPrice = st.getColumn(6).getDouble();
    r.scaleTrades = st.getColumn(7).getInt();
    r.scaleOrders = st.getColumn(8).getInt();
    r.hidden = st.getColumn(9).getInt64() != 0;
    return true;
}

// The source names of the rows of a list, each read up to kMaxSourceName
// bytes through a blob handle: a name of 100 MB (a damaged or hostile row)
// is never held whole.
class SourceNames {
public:
    explicit SourceNames(sqlite3* db)
        : db_(db)
    {
    }
    ~SourceNames()
    {
        for (sqlite3_blob* blob : blobs_)
            sqlite3_blob_close(blob);
    }
    SourceNames(const SourceNames&) = delete;
    SourceNames& operator=(const SourceNames&) = delete;

    bool read(std::int64_t id, SnapshotSource& source)
    {
        return read(0, "trades_source", id, source.trades) && read(1, "orders_source", id, source.orders);
    }

private:
    bool read(int which, const char* column, std::int64_t id, std::string& name)
    {
        sqlite3_blob*& blob = blobs_[which];
        const int rc = blob ? sqlite3_blob_reopen(blob, id) : sqlite3_blob_open(db_, "main", "snapshot", column, id, 0, &blob);
        if (rc != SQLITE_OK) {
            sqlite3_blob_close(blob);
            blob = nullptr;
            return false;
        }
        const auto bytes = static_cast<std::size_t>(sqlite3_blob_bytes(blob));
        const bool whole = bytes <= kMaxSourceName;
        // One byte more than is kept: it tells where a character starts.
        name.resize(whole ? bytes : kMaxSourceName + 1);
        if (sqlite3_blob_read(blob, name.data(), static_cast<int>(name.size()), 0) != SQLITE_OK)
            return false;
        if (!whole) {
            shortenUtf8(name, kMaxSourceName);
            name += "\u2026 (" + std::to_string(bytes) + " bytes in all)";
        }
        return true;
    }

    sqlite3* db_;
    sqlite3_blob* blobs_[2] = {nullptr, nullptr};
};

constexpr const char* kNewestFirst = " ORDER BY s.taken_at DESC, s.id DESC";
constexpr const char* kOldestFirst = " ORDER BY s.taken_at, s.id";

} // namespace

std::string HistoryStore::rowColumns(bool sourcesApart) const
{
    std::string columns = kRowColumns;
    if (sourcesApart)
        columns.replace(columns.find("s.trades_source, s.orders_source"), 32, "NULL, NULL");
    // Before layout 3 nothing was hidden.
    return columns + (version_ >= 3 ? ", s.hidden" : ", 0");
}

std::string HistoryStore::profileColumn() const
{
    // A blob of a length no profiles have is never fetched.
    if (version_ >= 4)
        return "CASE WHEN length(p.bars) BETWEEN " + std::to_string(kBars) + " AND " + std::to_string(kMaxPackedBytes) +
               " THEN p.bars END";
    return "CASE WHEN length(d.profiles) = " + std::to_string(kProfileBytes) + " THEN d.profiles END";
}

std::string HistoryStore::profileJoin() const
{
    return version_ >= 4 ? " JOIN snapshot_profile p ON p.snapshot_id = s.id"
                         : " JOIN snapshot_data d ON d.snapshot_id = s.id";
}

bool HistoryStore::readProfiles(const SQLite::Column& c, ProfileSet& profiles) const
{
    return version_ >= 4 ? unpackProfiles(c.getBlob(), c.getBytes(), profiles)
                         : unpackWideProfiles(c.getBlob(), c.getBytes(), profiles);
}

std::string HistoryStore::whereClause(const SnapshotFilter& filter, bool afterCursor) const
{
    std::vector<const char*> terms;
    if (filter.pairKind != 0)
        terms.push_back("s.pair = :pair");
    if (filter.from)
        terms.push_back("s.taken_at >= :from");
    if (filter.to)
        terms.push_back("s.taken_at < :to");
    if (!filter.includeHidden && version_ >= 3)
        terms.push_back("s.hidden = 0");
    if (afterCursor)
        terms.push_back("(s.taken_at, s.id) < (:at, :id)");
    std::string where;
    for (const char* term : terms)
        where += (where.empty() ? " WHERE " : " AND ") + std::string(term);
    return where;
}

void HistoryStore::bindFilter(SQLite::Statement& st, const SnapshotFilter& filter) const
{
    if (filter.pairKind != 0)
        st.bind(":pair", filter.pairKind == kNoPairOnly ? 0 : filter.pairKind);
    if (filter.from)
        st.bind(":from", *filter.from);
    if (filter.to)
        st.bind(":to", *filter.to);
}

std::optional<Snapshot> HistoryStore::load(std::int64_t id, Pictures pictures)
{
    return guarded("cannot be read", [&]() -> std::optional<Snapshot> {
        if (version_ == 0)
            return std::nullopt;  // a new, empty file
        // A blob is fetched only when its length, known without reading it,
        // is within the limits.
        SQLite::Statement st(*db_, "SELECT " + rowColumns() +
                                       ", length(d.trades_png), length(d.orders_png), "
                                       + profileColumn() + ", "
                                       "CASE WHEN :pictures AND length(d.trades_png) <= :max "
                                       "AND length(d.orders_png) <= :max THEN d.trades_png END, "
                                       "CASE WHEN :pictures AND length(d.trades_png) <= :max "
                                       "AND length(d.orders_png) <= :max THEN d.orders_png END "
                                       "FROM snapshot s JOIN snapshot_data d ON d.snapshot_id = s.id" +
                                       (version_ >= 4 ? " LEFT JOIN snapshot_profile p ON p.snapshot_id = s.id" : "") +
                                       " WHERE s.id = :id");
        st.bind(":id", id);
        st.bind(":pictures", pictures == Pictures::With ? 1 : 0);
        st.bind(":max", static_cast<std::int64_t>(kMaxPictureFileBytes));
        if (!st.executeStep())
            return std::nullopt;
        SnapshotRow row;
        Snapshot s;
        const SQLite::Column profiles = st.getColumn(kAfterRow + 2);
        if (!readRow(st, row) || !readProfiles(profiles, s.reading.profiles))
            damaged(id);
        s.id = row.id;
        s.takenAt = row.takenAt;
        s.source = row.source;
        s.reading.pairKind = row.pairKind;
        s.reading.currentPrice = row.currentPrice;
        s.reading.scaleTrades = row.scaleTrades;
        s.reading.scaleOrders = row.scaleOrders;
        if (pictures == Pictures::Without)
            return s;
        for (const auto& [column, what] : {std::pair{kAfterRow, "trades"}, std::pair{kAfterRow + 1, "orders"}})
            if (const std::int64_t bytes = st.getColumn(column).getInt64();
                bytes > static_cast<std::int64_t>(kMaxPictureFileBytes))
                throw HistoryDamaged("The " + std::string(what) + " picture of snapshot " + std::to_string(id) +
                                     " in the history " + quotedFileName(path_) + " is " + std::to_string(bytes) +
                                     " bytes, more than a picture may be (" +
                                     std::to_string(kMaxPictureFileBytes >> 20) + " MiB). It is not loaded.");
        s.tradesPng = blobOf(st.getColumn(kAfterRow + 3));
        s.ordersPng = blobOf(st.getColumn(kAfterRow + 4));
        return s;
    });
}

std::optional<Snapshot> HistoryStore::reread(std::int64_t id)
{
    try {
        SQLite::Statement st(*db_, "SELECT s.pair, s.taken_at, s.source_kind, s.trades_source, s.orders_source, "
                                   "d.trades_png, d.orders_png FROM snapshot s "
                                   "JOIN snapshot_data d ON d.snapshot_id = s.id WHERE s.id = :id "
                                   "AND length(d.trades_png) <= :max AND length(d.orders_png) <= :max");
        st.bind(":id", id);
        st.bind(":max", static_cast<std::int64_t>(kMaxPictureFileBytes));
        if (!st.executeStep())
            return std::nullopt;
        const std::int64_t pair = st.getColumn(0).getInt64();
        if (pair != 0 && !findPair(static_cast<std::int16_t>(std::clamp<std::int64_t>(pair, -1, 6))))
            return std::nullopt;
        const SourceKind kind = st.getColumn(2).getString() == sourceKindName(SourceKind::Download)
                                    ? SourceKind::Download
                                    : SourceKind::Files;
        Snapshot s = readSnapshot(blobOf(st.getColumn(5)), blobOf(st.getColumn(6)), static_cast<std::int16_t>(pair),
                                  {kind, st.getColumn(3).getString(), st.getColumn(4).getString()},
                                  st.getColumn(1).getInt64());
        s.id = id;
        return s;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<SnapshotRow> HistoryStore::list(const SnapshotFilter& filter, std::size_t limit,
                                            const std::optional<ListCursor>& after)
{
    return guarded("cannot be read", [&] {
        std::vector<SnapshotRow> rows;
        if (version_ == 0)
            return rows;
        SQLite::Statement st(*db_, "SELECT " + rowColumns(true) + " FROM snapshot s" +
                                       whereClause(filter, after.has_value()) + kNewestFirst + " LIMIT :limit");
        SourceNames names(db_->getHandle());
        bindFilter(st, filter);
        if (after) {
            st.bind(":at", after->takenAt);
            st.bind(":id", after->id);
        }
        st.bind(":limit", static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX)));
        while (st.executeStep()) {
            SnapshotRow r;
            if (!readRow(st, r) || !names.read(r.id, r.source))
                damaged(r.id);
            rows.push_back(std::move(r));
        }
        return rows;
    });
}

std::vector<SnapshotRow> HistoryStore::listAt(const SnapshotFilter& filter, std::int64_t offset, std::size_t limit)
{
    const std::int64_t total = count(filter);
    return guarded("cannot be read", [&] {
        std::vector<SnapshotRow> rows;
        if (version_ == 0 || offset < 0 || offset >= total || limit == 0)
            return rows;
        const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX)),
                                                      total - offset);
        // From the nearer end: an OFFSET walks every row it skips.
        const bool fromOldest = offset > total / 2;
        SQLite::Statement st(*db_, "SELECT " + rowColumns(true) + " FROM snapshot s" + whereClause(filter, false) +
                                       (fromOldest ? kOldestFirst : kNewestFirst) + " LIMIT :limit OFFSET :offset");
        SourceNames names(db_->getHandle());
        bindFilter(st, filter);
        st.bind(":limit", n);
        st.bind(":offset", fromOldest ? total - offset - n : offset);
        while (st.executeStep()) {
            SnapshotRow r;
            if (!readRow(st, r) || !names.read(r.id, r.source))
                damaged(r.id);
            rows.push_back(std::move(r));
        }
        if (fromOldest)
            std::reverse(rows.begin(), rows.end());
        return rows;
    });
}

std::vector<std::int64_t> HistoryStore::hiddenIds(const SnapshotFilter& filter)
{
    return guarded("cannot be read", [&] {
        std::vector<std::int64_t> ids;
        if (version_ < 3)
            return ids;  // nothing was hidden before layout 3
        SnapshotFilter all = filter;
        all.includeHidden = true;
        const std::string where = whereClause(all, false);
        SQLite::Statement st(*db_, "SELECT s.id FROM snapshot s" + where + (where.empty() ? " WHERE" : " AND") +
                                       " s.hidden != 0");
        bindFilter(st, all);
        while (st.executeStep())
            ids.push_back(st.getColumn(0).getInt64());
        return ids;
    });
}

std::int64_t HistoryStore::count(const SnapshotFilter& filter)
{
    return guarded("cannot be read", [&] {
        if (version_ == 0)
            return std::int64_t{0};  // a new, empty file
        std::string sql;
        if (version_ >= 2 && !filter.from && !filter.to) {
            // From layout 2 on the counts are kept (the hidden ones from 3).
            const char* shown = filter.includeHidden || version_ < 3 ? "n" : "n - hidden";
            sql = std::string("SELECT coalesce(sum(") + shown + "), 0) FROM snapshot_count" +
                  (filter.pairKind != 0 ? " WHERE pair = :pair" : "");
        } else {
            sql = "SELECT count(*) FROM snapshot s" + whereClause(filter, false);
        }
        SQLite::Statement st(*db_, sql);
        bindFilter(st, filter);
        st.executeStep();
        return st.getColumn(0).getInt64();
    });
}

std::int32_t HistoryStore::widestScale(const SnapshotFilter& filter, bool orders)
{
    return guarded("cannot be read", [&] {
        if (version_ == 0)
            return std::int32_t{0};
        SQLite::Statement st(*db_, std::string("SELECT coalesce(max(abs(") + (orders ? "s.scale_orders" : "s.scale_trades") +
                                       ")), 0) FROM snapshot s" + whereClause(filter, false));
        bindFilter(st, filter);
        st.executeStep();
        return static_cast<std::int32_t>(st.getColumn(0).getInt64());
    });
}

void HistoryStore::forEach(const SnapshotFilter& filter, bool withProfiles,
                           const std::function<bool(const SnapshotRow&, const ProfileSet*)>& visit)
{
    forEachAfter(filter, withProfiles, std::nullopt, visit);
}

void HistoryStore::forEachAfter(const SnapshotFilter& filter, bool withProfiles, const std::optional<ListCursor>& after,
                                const std::function<bool(const SnapshotRow&, const ProfileSet*)>& visit)
{
    guarded("cannot be read", [&] {
        if (version_ == 0)
            return;
        // A profile blob of the wrong length is never fetched.
        const std::string sql =
            "SELECT " + rowColumns(true) +
            (withProfiles ? ", " + profileColumn() : std::string()) + " FROM snapshot s" +
            (withProfiles ? profileJoin() : std::string()) +
            whereClause(filter, after.has_value()) + kNewestFirst;
        SQLite::Statement st(*db_, sql);
        bindFilter(st, filter);
        if (after) {
            st.bind(":at", after->takenAt);
            st.bind(":id", after->id);
        }
        SourceNames names(db_->getHandle());
        SnapshotRow r;
        ProfileSet profiles;
        while (st.executeStep()) {
            bool ok = readRow(st, r) && names.read(r.id, r.source);
            if (ok && withProfiles) {
                const SQLite::Column c = st.getColumn(kAfterRow);
                ok = readProfiles(c, profiles);
            }
            if (!ok)
                damaged(r.id);
            if (!visit(r, withProfiles ? &profiles : nullptr))
                break;
        }
    });
}

std::int64_t HistoryStore::forEachReadable(const SnapshotFilter& filter,
                                           const std::function<bool(const SnapshotRow&)>& visit,
                                           const std::function<void(std::int64_t, const std::string&)>& damaged,
                                           const std::optional<ListCursor>& after)
{
    std::optional<ListCursor> last = after;
    bool more = true;
    try {
        forEachAfter(filter, false, after, [&](const SnapshotRow& row, const ProfileSet*) {
            last = ListCursor{row.takenAt, row.id};
            return more = visit(row);
        });
        return 0;
    } catch (const HistoryDamaged&) {
        if (!more || version_ == 0)
            throw;
    }
    // Past the damage: every id that can be found, each row on its own. A
    // row on a damaged page is found by its pictures' or profiles' id.
    std::int64_t lost = 0;
    std::vector<SnapshotRow> rest;
    guarded("cannot be read", [&] {
        const std::string where = whereClause(filter, last.has_value());
        SQLite::Statement st(*db_, "SELECT " + rowColumns() + " FROM snapshot s" + where +
                                       (where.empty() ? " WHERE" : " AND") + " s.id = :rowid");
        SQLite::Statement there(*db_, "SELECT 1 FROM snapshot WHERE id = ?");
        // Newest first, as the list goes.
        const std::set<std::int64_t> ids = everyId();
        for (auto found = ids.rbegin(); found != ids.rend(); ++found) {
            const std::int64_t id = *found;
            std::string why = "Snapshot " + std::to_string(id) + " cannot be read";
            try {
                st.tryReset();
                st.clearBindings();
                bindFilter(st, filter);
                if (last) {
                    st.bind(":at", last->takenAt);
                    st.bind(":id", last->id);
                }
                st.bind(":rowid", id);
                if (st.executeStep()) {
                    SnapshotRow row;
                    if (readRow(st, row)) {
                        for (std::string* name : {&row.source.trades, &row.source.orders})
                            shortenUtf8(*name, kMaxSourceName);
                        rest.push_back(std::move(row));
                        continue;
                    }
                    why += ": it holds values no Pelmora writes";
                } else {
                    there.tryReset();
                    there.bind(1, id);
                    if (there.executeStep())
                        continue;  // left out by the filter, or listed already
                    why += ": its row is lost, its pictures or profiles are there";
                }
            } catch (const SQLite::Exception& e) {
                // Only damage marks a row; a locked or full disk is the reading's failure.
                if ((e.getErrorCode() & 0xFF) != SQLITE_CORRUPT)
                    throw;
                why += std::string(": ") + e.what();
            }
            ++lost;
            damaged(id, why + ".");
        }
    });
    std::sort(rest.begin(), rest.end(), [](const SnapshotRow& a, const SnapshotRow& b) {
        return std::pair(a.takenAt, a.id) > std::pair(b.takenAt, b.id);
    });
    for (const SnapshotRow& row : rest)
        if (!visit(row))
            break;
    return lost;
}

void HistoryStore::forEachTaken(const SnapshotFilter& filter,
                                const std::function<bool(const SnapshotRow&, const ProfileSet&)>& visit)
{
    guarded("cannot be read", [&] {
        if (version_ == 0)
            return;
        SQLite::Statement st(*db_, "SELECT " + rowColumns(true) + ", " + profileColumn() + " FROM snapshot s" +
                                       profileJoin() + whereClause(filter, false) + kOldestFirst);
        bindFilter(st, filter);
        SnapshotRow r;
        ProfileSet profiles;
        while (st.executeStep()) {
            const SQLite::Column c = st.getColumn(kAfterRow);
            if (!readRow(st, r) || !readProfiles(c, profiles))
                damaged(r.id);
            if (!visit(r, profiles))
                break;
        }
    });
}

std::int64_t HistoryStore::dataVersion()
{
    return guarded("cannot be read", [&] { return db_->execAndGet("PRAGMA data_version").getInt64(); });
}

int HistoryStore::setHidden(std::span<const std::int64_t> ids, bool hidden)
{
    return writing([&] {
        SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement flag(*db_, "UPDATE snapshot SET hidden = ?1 WHERE id = ?2 AND hidden != ?1");
        flag.bind(1, hidden ? 1 : 0);
        int n = 0;
        for (std::int64_t id : ids) {
            flag.bind(2, id);
            n += flag.exec();
            flag.reset();
        }
        tx.commit();
        return n;
    });
}

int HistoryStore::remove(std::span<const std::int64_t> ids)
{
    const int removed = writing([&] {
        SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement data(*db_, "DELETE FROM snapshot_data WHERE snapshot_id = ?");
        SQLite::Statement profiles(*db_, "DELETE FROM snapshot_profile WHERE snapshot_id = ?");
        SQLite::Statement row(*db_, "DELETE FROM snapshot WHERE id = ?");
        int n = 0;
        for (std::int64_t id : ids) {
            for (SQLite::Statement* st : {&data, &profiles}) {
                st->bind(1, id);
                st->exec();
                st->reset();
            }
            row.bind(1, id);
            n += row.exec();
            row.reset();
        }
        tx.commit();
        return n;
    });
    reclaimSpace();
    return removed;
}

void HistoryStore::reclaimSpace()
{
    // The snapshots are gone whether this works or not; a busy history
    // gives its space back after a later removal.
    try {
        const std::int64_t free = db_->execAndGet("PRAGMA freelist_count").getInt64();
        const std::int64_t pages = db_->execAndGet("PRAGMA page_count").getInt64();
        if (free < kReclaimPages || free * 4 < pages)
            return;
        if (db_->execAndGet("PRAGMA auto_vacuum").getInt() == 2) {
            db_->exec("PRAGMA incremental_vacuum");
        } else {
            // A history made before it gave space back: once rewritten, it does.
            db_->exec("PRAGMA auto_vacuum = INCREMENTAL");
            db_->exec("VACUUM");
        }
        db_->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const std::exception&) {
    }
}

void HistoryStore::backup(const std::string& file)
{
    if (PathExists(file))
        throw Error("The backup " + quotedFileName(file) + " exists already; a backup goes to a new file only.");
    guarded("cannot be copied", [&] {
        try {
            // One reading transaction: the history as it stood at its start.
            // The name as a file name, whatever it begins with.
            SQLite::Statement st(*db_, "VACUUM INTO ?");
            st.bind(1, historyFileUri(file));
            st.exec();
        } catch (const SQLite::Exception& e) {
            // Nothing half-made stays: neither the copy nor its journal.
            std::error_code ec;
            for (const char* end : {"", "-journal", "-wal", "-shm"})
                std::filesystem::remove(PathFromUtf8(file + end), ec);
            const int code = e.getErrorCode() & 0xFF;
            const int systemError = sqlite3_system_errno(db_->getHandle());
            if (code == SQLITE_FULL || (code == SQLITE_IOERR && systemError == kDiskFullError))
                throw Error("The disk holding the backup " + quotedFileName(file) + " is full: the history " +
                            quotedFileName(path_) + " could not be copied; nothing was written.");
            throw;
        }
    });
}

} // namespace pelmora
