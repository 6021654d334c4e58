// SPDX-License-Identifier: GPL-3.0-or-later
#include "history_store.h"

#include "error.h"
#include "pairs.h"
#include "picture_limits.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include <system_error>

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

void layout1To2(SQLite::Database& db) { db.exec(kLayout1To2); }
void layout2To3(SQLite::Database& db) { db.exec(kLayout2To3); }

// The steps from each layout to the next, in order: kUpgrades[v - 1] takes
// layout v to v + 1.
using LayoutStep = void (*)(SQLite::Database&);
constexpr LayoutStep kUpgrades[] = {layout1To2, layout2To3};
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

// Little-endian whatever the machine, so a history file can move.
PngBytes encodeProfiles(const ProfileSet& profiles)
{
    PngBytes out;
    out.reserve(kProfileBytes);
    for (const ProfileField& f : kProfileFields)
        for (std::int32_t v : profiles.*f.member) {
            const auto u = static_cast<std::uint32_t>(v);
            for (int shift = 0; shift < 32; shift += 8)
                out.push_back(static_cast<std::uint8_t>(u >> shift));
        }
    return out;
}

bool decodeProfiles(const void* data, int size, ProfileSet& profiles)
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

bool exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// SQLite gives the shared memory and log files the mode of the history
// itself. Made while the history was read-only they stay so after it is
// writable again, and every writer after fails: they are given the
// history's mode again (only their mode; their contents are SQLite's).
void mendSideFiles(const std::string& path, const struct stat& history)
{
    if (::access(path.c_str(), W_OK) != 0)
        return;
    for (const char* end : {"-shm", "-wal"}) {
        const std::string side = path + end;
        struct stat info {};
        if (::stat(side.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            (info.st_mode & 0777) != (history.st_mode & 0777))
            (void)::chmod(side.c_str(), history.st_mode & 0777);
    }
}

// "file:" and the path with the characters a URI gives meaning to escaped.
std::string immutableUri(const std::string& path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '%' || c == '?' || c == '#' || c < 0x21 || c >= 0x7F) {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0xF];
        } else {
            uri += ch;
        }
    }
    return uri + "?immutable=1";
}

} // namespace

std::string_view sourceKindName(SourceKind kind)
{
    return kind == SourceKind::Download ? "download" : "files";
}

std::string defaultHistoryPath()
{
    if (const char* own = std::getenv("PELMORA_HISTORY"); own && *own)
        return own;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return std::string(data) + "/pelmora/history.sqlite";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/pelmora/history.sqlite";
    return {};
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

template <typename F>
auto HistoryStore::guarded(const char* doing, F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const SQLite::Exception& e) {
        const int code = e.getErrorCode() & 0xFF;
        const int systemError = db_ ? sqlite3_system_errno(db_->getHandle()) : 0;
        const std::string what = quotedFileName(path_) + " " + doing;
        if (code == SQLITE_FULL || (code == SQLITE_IOERR && systemError == ENOSPC))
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
        if (!db_ || replaced())
            open();
        auto result = guarded("could not be written", f);
        noteWritten(path_);
        return result;
    } catch (const std::exception& e) {
        // The next call starts again from the file at the path.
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
    // Everything into the one file, so that a copy of it alone is whole. A
    // reader still busy with the log leaves the rest to whoever closes last.
    try {
        db_->setBusyTimeout(100);
        if (access_ == Access::Write)
            db_->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const std::exception&) {
    }
    db_.reset();
    if (access_ == Access::Read && version_ > 0 && exists(path_ + "-wal")) {
        // A reader can neither checkpoint nor remove the log it leaves; a
        // short connection that may write can, when it is the last one.
        // No waiting: a writer at work folds the log itself when it closes.
        try {
            SQLite::Database folding(path_, SQLite::OPEN_READWRITE, 0);
            folding.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        } catch (const std::exception&) {
        }
    }
}

void HistoryStore::open()
{
    db_.reset();
    const std::string name = "The history " + quotedFileName(path_);
    struct stat info {};
    if (::stat(path_.c_str(), &info) == 0) {
        // A FIFO or a device would hang or feed SQLite: refused unopened.
        if (S_ISDIR(info.st_mode))
            throw Error(name + " cannot be opened: " + std::strerror(EISDIR) + ".");
        if (!S_ISREG(info.st_mode))
            throw Error(name + " cannot be opened: not a regular file.");
        if (access_ == Access::Write)
            mendSideFiles(path_, info);
    } else if (errno != ENOENT) {
        throw Error(name + " cannot be opened: " + std::strerror(errno) + ".");
    } else if (access_ == Access::Read) {
        throw Error(name + " does not exist yet.");
    } else {
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
        if (!folder.empty() && !std::filesystem::create_directories(folder, ec) && ec)
            throw Error(name + " cannot be made: " + ec.message() + ".");
    }
    guarded("cannot be opened", [&] {
        const int flags = access_ == Access::Read ? SQLite::OPEN_READONLY : SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE;
        db_ = std::make_unique<SQLite::Database>(path_, flags, kBusyTimeoutMs);
        if (access_ == Access::Read && !readable())
            // A reader of a history in a folder it cannot write (its shared
            // memory file cannot be made) reads the file as it stands.
            db_ = std::make_unique<SQLite::Database>(immutableUri(path_), SQLite::OPEN_READONLY | SQLite::OPEN_URI,
                                                     kBusyTimeoutMs);
    });
    if (::stat(path_.c_str(), &info) == 0) {
        device_ = info.st_dev;
        inode_ = info.st_ino;
    }
    prepare();
}

bool HistoryStore::replaced() const
{
    struct stat info {};
    return ::stat(path_.c_str(), &info) != 0 || info.st_dev != device_ || info.st_ino != inode_;
}

bool HistoryStore::readable() const
{
    try {
        db_->execAndGet("PRAGMA user_version");
        return true;
    } catch (const SQLite::Exception& e) {
        if (e.getErrorCode() == SQLITE_READONLY || e.getErrorCode() == SQLITE_CANTOPEN)
            return false;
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
    const Layout l = guarded(doing, [&] { return layout(); });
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

    const PngBytes profiles = encodeProfiles(s.reading.profiles);
    SQLite::Statement data(*db_,
                           "INSERT INTO snapshot_data (snapshot_id, trades_png, orders_png, profiles) "
                           "VALUES (?, ?, ?, ?)");
    data.bind(1, id);
    bindBlob(data, 2, s.tradesPng);
    bindBlob(data, 3, s.ordersPng);
    bindBlob(data, 4, profiles);
    data.exec();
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
    r.source.trades = st.getColumn(4).getString();
    r.source.orders = st.getColumn(5).getString();
    r.currentPrice = st.getColumn(6).getDouble();
    r.scaleTrades = st.getColumn(7).getInt();
    r.scaleOrders = st.getColumn(8).getInt();
    r.hidden = st.getColumn(9).getInt64() != 0;
    return true;
}

constexpr const char* kNewestFirst = " ORDER BY s.taken_at DESC, s.id DESC";
constexpr const char* kOldestFirst = " ORDER BY s.taken_at, s.id";

} // namespace

std::string HistoryStore::rowColumns() const
{
    // Before layout 3 nothing was hidden.
    return std::string(kRowColumns) + (version_ >= 3 ? ", s.hidden" : ", 0");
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
                                       "CASE WHEN length(d.profiles) = :profileBytes THEN d.profiles END, "
                                       "CASE WHEN :pictures AND length(d.trades_png) <= :max "
                                       "AND length(d.orders_png) <= :max THEN d.trades_png END, "
                                       "CASE WHEN :pictures AND length(d.trades_png) <= :max "
                                       "AND length(d.orders_png) <= :max THEN d.orders_png END "
                                       "FROM snapshot s JOIN snapshot_data d ON d.snapshot_id = s.id WHERE s.id = :id");
        st.bind(":id", id);
        st.bind(":profileBytes", static_cast<std::int64_t>(kProfileBytes));
        st.bind(":pictures", pictures == Pictures::With ? 1 : 0);
        st.bind(":max", static_cast<std::int64_t>(kMaxPictureFileBytes));
        if (!st.executeStep())
            return std::nullopt;
        SnapshotRow row;
        Snapshot s;
        const SQLite::Column profiles = st.getColumn(kAfterRow + 2);
        if (!readRow(st, row) || !decodeProfiles(profiles.getBlob(), profiles.getBytes(), s.reading.profiles))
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

std::vector<SnapshotRow> HistoryStore::list(const SnapshotFilter& filter, std::size_t limit,
                                            const std::optional<ListCursor>& after)
{
    return guarded("cannot be read", [&] {
        std::vector<SnapshotRow> rows;
        if (version_ == 0)
            return rows;
        SQLite::Statement st(*db_, "SELECT " + rowColumns() + " FROM snapshot s" +
                                       whereClause(filter, after.has_value()) + kNewestFirst + " LIMIT :limit");
        bindFilter(st, filter);
        if (after) {
            st.bind(":at", after->takenAt);
            st.bind(":id", after->id);
        }
        st.bind(":limit", static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX)));
        while (st.executeStep()) {
            SnapshotRow r;
            if (!readRow(st, r))
                damaged(r.id);
            rows.push_back(std::move(r));
        }
        return rows;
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

void HistoryStore::forEach(const SnapshotFilter& filter, bool withProfiles,
                           const std::function<bool(const SnapshotRow&, const ProfileSet*)>& visit)
{
    guarded("cannot be read", [&] {
        if (version_ == 0)
            return;
        // A profile blob of the wrong length is never fetched.
        const std::string sql =
            "SELECT " + rowColumns() +
            (withProfiles ? ", CASE WHEN length(d.profiles) = " + std::to_string(kProfileBytes) + " THEN d.profiles END"
                          : std::string()) +
            " FROM snapshot s" + (withProfiles ? " JOIN snapshot_data d ON d.snapshot_id = s.id" : "") +
            whereClause(filter, false) + kNewestFirst;
        SQLite::Statement st(*db_, sql);
        bindFilter(st, filter);
        SnapshotRow r;
        ProfileSet profiles;
        while (st.executeStep()) {
            bool ok = readRow(st, r);
            if (ok && withProfiles) {
                const SQLite::Column c = st.getColumn(kAfterRow);
                ok = decodeProfiles(c.getBlob(), c.getBytes(), profiles);
            }
            if (!ok)
                damaged(r.id);
            if (!visit(r, withProfiles ? &profiles : nullptr))
                break;
        }
    });
}

void HistoryStore::forEachTaken(const SnapshotFilter& filter,
                                const std::function<bool(const SnapshotRow&, const ProfileSet&)>& visit)
{
    guarded("cannot be read", [&] {
        if (version_ == 0)
            return;
        SQLite::Statement st(*db_, "SELECT " + rowColumns() + ", CASE WHEN length(d.profiles) = " +
                                       std::to_string(kProfileBytes) +
                                       " THEN d.profiles END FROM snapshot s JOIN snapshot_data d ON d.snapshot_id = s.id" +
                                       whereClause(filter, false) + kOldestFirst);
        bindFilter(st, filter);
        SnapshotRow r;
        ProfileSet profiles;
        while (st.executeStep()) {
            const SQLite::Column c = st.getColumn(kAfterRow);
            if (!readRow(st, r) || !decodeProfiles(c.getBlob(), c.getBytes(), profiles))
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
        SQLite::Statement row(*db_, "DELETE FROM snapshot WHERE id = ?");
        int n = 0;
        for (std::int64_t id : ids) {
            data.bind(1, id);
            data.exec();
            data.reset();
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
    if (exists(file))
        throw Error("The backup " + quotedFileName(file) + " exists already; a backup goes to a new file only.");
    guarded("cannot be copied", [&] {
        try {
            // One reading transaction: the history as it stood at its start.
            SQLite::Statement st(*db_, "VACUUM INTO ?");
            st.bind(1, file);
            st.exec();
        } catch (const SQLite::Exception&) {
            std::remove(file.c_str());
            throw;
        }
    });
}

} // namespace pelmora
