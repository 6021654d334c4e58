// SPDX-License-Identifier: GPL-3.0-or-later
#include "history_store.h"

#include "error.h"
#include "pairs.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace pelmora {

namespace {

// The window, a recording round and a command-line run may all write at once:
// each waits this long for the others' transactions before it gives up.
constexpr int kBusyTimeoutMs = 10'000;

constexpr std::size_t kProfileBytes = kProfileFields.size() * kProfileSize * 4;

// The pictures and profiles live apart from the rows a list reads, so that
// listing many snapshots never pages through their blobs.
constexpr const char* kSchema = R"(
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

constexpr const char* kRowColumns =
    "s.id, s.pair, s.taken_at, s.source_kind, s.trades_source, s.orders_source, s.current_price, s.scale_trades, "
    "s.scale_orders";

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

std::string whereClause(std::int16_t pairKind, bool afterCursor)
{
    std::string where;
    if (pairKind != 0)
        where += " WHERE s.pair = :pair";
    if (afterCursor)
        where += (pairKind != 0 ? " AND" : " WHERE") + std::string(" (s.taken_at, s.id) < (:at, :id)");
    return where;
}

constexpr const char* kNewestFirst = " ORDER BY s.taken_at DESC, s.id DESC";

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

template <typename F>
auto HistoryStore::guarded(const char* doing, F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const SQLite::Exception& e) {
        throw Error("The history \"" + path_ + "\" " + doing + ": " + e.what());
    }
}

HistoryStore::HistoryStore(const std::string& path, Access access)
    : path_(path)
{
    if (path_.empty())
        throw Error("There is no place for the history: set PELMORA_HISTORY, XDG_DATA_HOME or HOME.");
    std::error_code ec;
    if (access == Access::Read && !std::filesystem::exists(path_, ec))
        throw Error("The history \"" + path_ + "\" does not exist yet.");
    if (access == Access::Write) {
        const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
        if (!folder.empty() && !std::filesystem::create_directories(folder, ec) && ec)
            throw Error("The history \"" + path_ + "\" cannot be made: " + ec.message() + ".");
    }
    guarded("cannot be opened", [&] {
        const int flags = access == Access::Read ? SQLite::OPEN_READONLY : SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE;
        db_ = std::make_unique<SQLite::Database>(path_, flags, kBusyTimeoutMs);
        if (access == Access::Read && !readable())
            // A reader of a history in a folder it cannot write (its shared
            // memory file cannot be made) reads the file as it stands.
            db_ = std::make_unique<SQLite::Database>(immutableUri(path_), SQLite::OPEN_READONLY | SQLite::OPEN_URI,
                                                     kBusyTimeoutMs);
    });
    prepare(access);
}

HistoryStore::~HistoryStore() = default;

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
    throw Error("The history \"" + path_ + "\" is not a Pelmora history. It is left as it is.");
}

void HistoryStore::damaged(std::int64_t id) const
{
    throw Error("The history \"" + path_ + "\" is damaged: snapshot " + std::to_string(id) + " cannot be read.");
}

std::pair<int, int> HistoryStore::layout() const
{
    SQLite::Statement q(*db_, "SELECT (SELECT user_version FROM pragma_user_version), "
                              "(SELECT count(*) FROM sqlite_master)");
    q.executeStep();
    return {q.getColumn(0).getInt(), q.getColumn(1).getInt()};
}

void HistoryStore::prepare(Access access)
{
    // Whatever stops a writer is a failure to write, whatever stops a reader one to read.
    const char* const doing = access == Access::Write ? "could not be written" : "cannot be read";
    // The version and the tables in one reading: read one after the other, a
    // writer making the file meanwhile could show its tables with no version
    // yet, and the file would look like another program's.
    const auto [version, tables] = guarded(doing, [&] { return layout(); });
    if (version > kHistorySchemaVersion)
        throw Error("The history \"" + path_ + "\" was written by a newer Pelmora (layout " + std::to_string(version) +
                    "; this one knows up to " + std::to_string(kHistorySchemaVersion) +
                    "). It is left as it is.");
    if (version == kHistorySchemaVersion) {
        if (access == Access::Write)
            guarded(doing, [&] { db_->exec("PRAGMA synchronous = NORMAL"); });
        return;
    }
    // Version 0: a new, empty file, or a database of some other program.
    if (tables != 0)
        notOurs();
    if (access == Access::Read)
        return;  // empty: nothing to list
    guarded("could not be written", [&] {
        // Readers never wait for the writer, and a writer waits for another
        // (busy time-out) instead of failing.
        db_->exec("PRAGMA journal_mode = WAL");
        db_->exec("PRAGMA synchronous = NORMAL");
        SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
        // Another program may have made it meanwhile.
        const auto [nowVersion, nowTables] = layout();
        if (nowVersion == 0) {
            if (nowTables != 0)
                notOurs();
            db_->exec(kSchema);
            db_->exec("PRAGMA user_version = " + std::to_string(kHistorySchemaVersion));
        }
        tx.commit();
    });
}

HistoryStore::StoreResult HistoryStore::store(const Snapshot& s)
{
    return guarded("could not be written", [&] {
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
                              "INSERT INTO snapshot (pair, taken_at, source_kind, trades_source, orders_source, "
                              "current_price, scale_trades, scale_orders, content_hash) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        row.bind(1, s.reading.pairKind);
        row.bind(2, s.takenAt);
        row.bind(3, std::string(sourceKindName(s.source.kind)));
        row.bindNoCopy(4, s.source.trades);
        row.bindNoCopy(5, s.source.orders);
        row.bind(6, s.reading.currentPrice);
        row.bind(7, s.reading.scaleTrades);
        row.bind(8, s.reading.scaleOrders);
        row.bind(9, hash);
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
    });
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
    return true;
}

} // namespace

std::optional<Snapshot> HistoryStore::load(std::int64_t id)
{
    return guarded("cannot be read", [&]() -> std::optional<Snapshot> {
        SQLite::Statement st(*db_, std::string("SELECT ") + kRowColumns +
                                       ", d.trades_png, d.orders_png, d.profiles FROM snapshot s "
                                       "JOIN snapshot_data d ON d.snapshot_id = s.id WHERE s.id = ?");
        st.bind(1, id);
        if (!st.executeStep())
            return std::nullopt;
        SnapshotRow row;
        Snapshot s;
        const SQLite::Column profiles = st.getColumn(11);
        if (!readRow(st, row) || !decodeProfiles(profiles.getBlob(), profiles.getBytes(), s.reading.profiles))
            damaged(id);
        s.id = row.id;
        s.takenAt = row.takenAt;
        s.source = row.source;
        s.reading.pairKind = row.pairKind;
        s.reading.currentPrice = row.currentPrice;
        s.reading.scaleTrades = row.scaleTrades;
        s.reading.scaleOrders = row.scaleOrders;
        s.tradesPng = blobOf(st.getColumn(9));
        s.ordersPng = blobOf(st.getColumn(10));
        return s;
    });
}

std::vector<SnapshotRow> HistoryStore::list(std::int16_t pairKind, std::size_t limit,
                                            const std::optional<ListCursor>& after)
{
    return guarded("cannot be read", [&] {
        SQLite::Statement st(*db_, std::string("SELECT ") + kRowColumns + " FROM snapshot s" +
                                       whereClause(pairKind, after.has_value()) + kNewestFirst + " LIMIT :limit");
        if (pairKind != 0)
            st.bind(":pair", pairKind);
        if (after) {
            st.bind(":at", after->takenAt);
            st.bind(":id", after->id);
        }
        st.bind(":limit", static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX)));
        std::vector<SnapshotRow> rows;
        while (st.executeStep()) {
            SnapshotRow r;
            if (!readRow(st, r))
                damaged(r.id);
            rows.push_back(std::move(r));
        }
        return rows;
    });
}

std::int64_t HistoryStore::count(std::int16_t pairKind)
{
    return guarded("cannot be read", [&] {
        SQLite::Statement st(*db_, "SELECT count(*) FROM snapshot s" + whereClause(pairKind, false));
        if (pairKind != 0)
            st.bind(":pair", pairKind);
        st.executeStep();
        return st.getColumn(0).getInt64();
    });
}

void HistoryStore::forEach(std::int16_t pairKind, bool withProfiles,
                           const std::function<bool(const SnapshotRow&, const ProfileSet*)>& visit)
{
    guarded("cannot be read", [&] {
        const std::string sql =
            std::string("SELECT ") + kRowColumns + (withProfiles ? ", d.profiles" : "") + " FROM snapshot s" +
            (withProfiles ? " JOIN snapshot_data d ON d.snapshot_id = s.id" : "") + whereClause(pairKind, false) +
            kNewestFirst;
        SQLite::Statement st(*db_, sql);
        if (pairKind != 0)
            st.bind(":pair", pairKind);
        SnapshotRow r;
        ProfileSet profiles;
        while (st.executeStep()) {
            bool ok = readRow(st, r);
            if (ok && withProfiles) {
                const SQLite::Column c = st.getColumn(9);
                ok = decodeProfiles(c.getBlob(), c.getBytes(), profiles);
            }
            if (!ok)
                damaged(r.id);
            if (!visit(r, withProfiles ? &profiles : nullptr))
                break;
        }
    });
}

namespace {

constexpr const char* kTakenBetween = " WHERE s.pair = :pair AND s.taken_at >= :from AND s.taken_at < :to";

void bindTaken(SQLite::Statement& st, std::int16_t pairKind, std::optional<std::int64_t> from,
               std::optional<std::int64_t> to)
{
    st.bind(":pair", pairKind);
    st.bind(":from", from.value_or(INT64_MIN));
    st.bind(":to", to.value_or(INT64_MAX));
}

} // namespace

std::int64_t HistoryStore::countTaken(std::int16_t pairKind, std::optional<std::int64_t> from,
                                      std::optional<std::int64_t> to)
{
    return guarded("cannot be read", [&] {
        SQLite::Statement st(*db_, std::string("SELECT count(*) FROM snapshot s") + kTakenBetween);
        bindTaken(st, pairKind, from, to);
        st.executeStep();
        return st.getColumn(0).getInt64();
    });
}

void HistoryStore::forEachTaken(std::int16_t pairKind, std::optional<std::int64_t> from,
                                std::optional<std::int64_t> to,
                                const std::function<bool(const SnapshotRow&, const ProfileSet&)>& visit)
{
    guarded("cannot be read", [&] {
        SQLite::Statement st(*db_, std::string("SELECT ") + kRowColumns +
                                       ", d.profiles FROM snapshot s JOIN snapshot_data d ON d.snapshot_id = s.id" +
                                       kTakenBetween + " ORDER BY s.taken_at, s.id");
        bindTaken(st, pairKind, from, to);
        SnapshotRow r;
        ProfileSet profiles;
        while (st.executeStep()) {
            const SQLite::Column c = st.getColumn(9);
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

int HistoryStore::remove(std::span<const std::int64_t> ids)
{
    return guarded("could not be written", [&] {
        SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement data(*db_, "DELETE FROM snapshot_data WHERE snapshot_id = ?");
        SQLite::Statement row(*db_, "DELETE FROM snapshot WHERE id = ?");
        int removed = 0;
        for (std::int64_t id : ids) {
            data.bind(1, id);
            data.exec();
            data.reset();
            row.bind(1, id);
            removed += row.exec();
            row.reset();
        }
        tx.commit();
        return removed;
    });
}

} // namespace pelmora
