// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the history: rows, snapshots, counts, walks and the fired alerts.
#include "history/store/history_store.h"

#include "base/error.h"
#include "base/pairs.h"
#include "base/picture_limits.h"
#include "history/store/history_sql.h"
#include "history/store/profile_codec.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace pelmora {

namespace {

// Each query here is put together as text from shared parts: the row columns, the joins and blob
// checks the file's layout calls for, the filter's WHERE and an order. readRow then takes the
// columns by number, so the text and the numbers have to change together. Lists and most walks
// select NULL for the source names and read them apart through SourceNames, so that one huge name
// cannot fill memory. The snapshot walks stop at the first damaged row; forEachReadable starts as
// such a walk and, past damage, goes on id by id. The fired alerts have a table of their own,
// which may be absent, so their readers ask hasFiredAlerts first.
constexpr const char* kRowColumns =
    "s.id, s.pair, s.taken_at, s.source_kind, s.trades_source, s.orders_source, s.current_price, s.scale_trades, "
    "s.scale_orders";
// The column after the row's own: the first of what a query adds.
constexpr int kAfterRow = 10;

// A row as stored; a value no program of ours writes marks a damaged file.
bool readRow(const SQLite::Statement& st, SnapshotRow& r)
{
    // Columns 0 to 8 follow kRowColumns and column 9 is the hidden flag that rowColumns adds. The
    // id is read before any check, so a caller can name the row when this returns false.
    r.id = st.getColumn(0).getInt64();
    // Checked at full width before it is narrowed: 65537 cast straight to 16 bits would pass as
    // pair 1, while clamped it becomes 6. That holds as long as findPair knows neither -1 nor 6. A
    // stored 0 is let through without a lookup.
    const std::int64_t pair = st.getColumn(1).getInt64();
    if (pair != 0 && !findPair(static_cast<std::int16_t>(std::clamp<std::int64_t>(pair, -1, 6))))
        return false;
    r.pairKind = static_cast<std::int16_t>(pair);
    r.takenAt = st.getColumn(2).getInt64();
    const std::string kind = st.getColumn(3).getString();
    if (kind != sourceKindName(SourceKind::Download) && kind != sourceKindName(SourceKind::Files))
        return false;
    r.source.kind = kind == sourceKindName(SourceKind::Download) ? SourceKind::Download : SourceKind::Files;
    // NULL means the query left the names out; r.source then keeps its old names until
    // SourceNames::read overwrites them.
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
    // The connection is borrowed and has to outlive this object, whose open blob handles belong to
    // it.
    explicit SourceNames(sqlite3* db)
        : db_(db)
    {
    }
    ~SourceNames()
    {
        // Closing a null handle does nothing, so a column that was never read needs no check.
        for (sqlite3_blob* blob : blobs_)
            sqlite3_blob_close(blob);
    }
    // A copy would close the same two handles a second time.
    SourceNames(const SourceNames&) = delete;
    SourceNames& operator=(const SourceNames&) = delete;

    bool read(std::int64_t id, SnapshotSource& source)
    {
        // The number picks the handle kept for that column. A handle can move to another row but
        // not to another column, hence one for each.
        return read(0, "trades_source", id, source.trades) && read(1, "orders_source", id, source.orders);
    }

private:
    bool read(int which, const char* column, std::int64_t id, std::string& name)
    {
        sqlite3_blob*& blob = blobs_[which];
        // The first read opens the handle, read-only; later ones move it to the next row, which
        // costs less than opening anew. SQLite refuses a value that is neither text nor blob, so a
        // NULL name ends as a failed read.
        const int rc = blob ? sqlite3_blob_reopen(blob, id) : sqlite3_blob_open(db_, "main", "snapshot", column, id, 0, &blob);
        if (rc != SQLITE_OK) {
            // A handle whose reopen failed is of no more use. Set back to null, it makes the next
            // read open a fresh one.
            sqlite3_blob_close(blob);
            blob = nullptr;
            return false;
        }
        const auto bytes = static_cast<std::size_t>(sqlite3_blob_bytes(blob));
        const bool whole = bytes <= kMaxSourceName;
        // One byte more than is kept: it tells where a character starts.
        name.resize(whole ? bytes : kMaxSourceName + 1);
        // Reads just the resized length from the start of the value, however long the stored name
        // is.
        if (sqlite3_blob_read(blob, name.data(), static_cast<int>(name.size()), 0) != SQLITE_OK)
            return false;
        if (!whole) {
            // The name is one byte over the limit here, so the cut looks at that extra byte and
            // steps back if it lies inside a character. The note added next comes on top of
            // kMaxSourceName, so the result can be longer than the limit.
            shortenUtf8(name, kMaxSourceName);
            name += "\u2026 (" + std::to_string(bytes) + " bytes in all)";
        }
        return true;
    }

    sqlite3* db_;
    sqlite3_blob* blobs_[2] = {nullptr, nullptr};
};

// The id settles rows taken at the same time, so the order is total. A list cursor needs that to
// go on without gaps or repeats, and listAt needs kOldestFirst to be its exact reverse.
constexpr const char* kNewestFirst = " ORDER BY s.taken_at DESC, s.id DESC";
constexpr const char* kOldestFirst = " ORDER BY s.taken_at, s.id";

// Reads by position: the queries for fired alerts have to select rule, pair, snapshot_id, taken_at
// and value in this order.
FiredAlert firedAlertAt(SQLite::Statement& st)
{
    FiredAlert a;
    a.rule = st.getColumn(0).getString();
    a.pairKind = static_cast<std::int16_t>(st.getColumn(1).getInt());
    a.snapshotId = st.getColumn(2).getInt64();
    a.takenAt = st.getColumn(3).getInt64();
    a.value = st.getColumn(4).getDouble();
    return a;
}

// Bare names, as the queries on fired_alerts give the table no alias.
constexpr store::FilterColumns kFiredAlertColumns{"pair", "taken_at"};
// The kept counts know the pair alone.
constexpr store::FilterColumns kCountColumns{"pair", "NULL"};

} // namespace

// Cuts at the start of a character: bytes of the form 10xxxxxx continue one, so the end moves back
// until the first byte cut off begins a character. For 61 C3 A9 and a limit of 2, text[2] is A9, a
// continuation, so the end moves to 1 and only 61 stays.
void shortenUtf8(std::string& text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}

std::string HistoryStore::rowColumns(bool sourcesApart) const
{
    std::string columns = kRowColumns;
    // 32 is the length of the two names with the comma and space between them (15 + 2 + 15). Two
    // NULLs take their place, so the later columns keep their numbers.
    if (sourcesApart)
        columns.replace(columns.find("s.trades_source, s.orders_source"), 32, "NULL, NULL");
    // Before layout 3 nothing was hidden.
    return columns + (version_ >= 3 ? ", s.hidden" : ", 0");
}

// The text names the alias p or d, so the query has to join that table, through profileJoin or as
// load does. For a blob of another length the CASE has no ELSE and gives NULL, which then reaches
// readProfiles as no bytes.
std::string HistoryStore::profileColumn() const
{
    // A blob of a length no profiles have is never fetched.
    if (version_ >= 4)
        return "CASE WHEN length(p.bars) BETWEEN " + std::to_string(kPackedProfileBars) + " AND " + std::to_string(kMaxPackedProfileBytes) +
               " THEN p.bars END";
    return "CASE WHEN length(d.profiles) = " + std::to_string(kWideProfileBytes) + " THEN d.profiles END";
}

// An inner join: a snapshot without a row in the joined table does not come up in a walk that uses
// it. load joins snapshot_profile with a LEFT JOIN instead, so there the snapshot's row still
// comes back.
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

// The text holds placeholders only. The caller binds pair and times with store::bindFilter and,
// with afterCursor, :at and :id itself.
std::string HistoryStore::where(const SnapshotFilter& filter, bool afterCursor) const
{
    store::FilterColumns columns = store::kSnapshotColumns;
    if (version_ < 3)
        columns.hidden = nullptr;  // nothing was hidden before layout 3
    return store::whereClause(filter, columns, afterCursor);
}

// Gives nothing for an unknown id but throws for a damaged one. After the row's ten columns come
// the two picture lengths (10 and 11), the profiles (12) and the two pictures (13 and 14).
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
        // :pictures and :max each stand in the text several times, yet one name is one parameter,
        // so a single bind fills each of them. If either picture is over the limit, both come back
        // NULL.
        st.bind(":pictures", pictures == Pictures::With ? 1 : 0);
        st.bind(":max", static_cast<std::int64_t>(kMaxPictureFileBytes));
        if (!st.executeStep())
            return std::nullopt;
        SnapshotRow row;
        Snapshot s;
        // Column 12, after the two lengths.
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
        // Returns before the size check, so a snapshot whose pictures are too large can still be
        // loaded without them.
        if (pictures == Pictures::Without)
            return s;
        // An oversized picture was selected as NULL and would look like an empty one further down.
        // Its length, which was selected apart, tells the two cases apart and goes into the
        // message.
        for (const auto& [column, what] : {std::pair{kAfterRow, "trades"}, std::pair{kAfterRow + 1, "orders"}})
            if (const std::int64_t bytes = st.getColumn(column).getInt64();
                bytes > static_cast<std::int64_t>(kMaxPictureFileBytes))
                throw HistoryDamaged("The " + std::string(what) + " picture of snapshot " + std::to_string(id) +
                                     " in the history " + quotedFileName(path_) + " is " + std::to_string(bytes) +
                                     " bytes, more than a picture may be (" +
                                     std::to_string(kMaxPictureFileBytes >> 20) + " MiB). It is not loaded.");
        s.tradesPng = store::blobOf(st.getColumn(kAfterRow + 3));
        s.ordersPng = store::blobOf(st.getColumn(kAfterRow + 4));
        return s;
    });
}

// Works the reading out anew from the stored pictures with readSnapshot, and takes neither the
// stored profiles nor the stored price and scales. It is not guarded: any failure, be it SQL, a
// missing table or the reading itself, gives an empty result instead of an error.
std::optional<Snapshot> HistoryStore::reread(std::int64_t id)
{
    try {
        // The lengths are tested in the WHERE, so a snapshot with an oversized picture is not
        // found at all and load's message about it does not arise.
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
        Snapshot s = readSnapshot(store::blobOf(st.getColumn(5)), store::blobOf(st.getColumn(6)), static_cast<std::int16_t>(pair),
                                  {kind, st.getColumn(3).getString(), st.getColumn(4).getString()},
                                  st.getColumn(1).getInt64());
        // readSnapshot is not told the id, so it is set here.
        s.id = id;
        return s;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Pages by cursor: pass the takenAt and id of the last row of a page to get the next one. After
// (500, 7) come (500, 6) and then the rows taken before 500. Rows added at the newer end meanwhile
// do not shift the page, as they would with an offset.
std::vector<SnapshotRow> HistoryStore::list(const SnapshotFilter& filter, std::size_t limit,
                                            const std::optional<ListCursor>& after)
{
    return guarded("cannot be read", [&] {
        std::vector<SnapshotRow> rows;
        if (version_ == 0)
            return rows;
        SQLite::Statement st(*db_, "SELECT " + rowColumns(true) + " FROM snapshot s" +
                                       where(filter, after.has_value()) + kNewestFirst + " LIMIT :limit");
        SourceNames names(db_->getHandle());
        store::bindFilter(st, filter);
        // The placeholders :at and :id are in the text only when there is a cursor; binding a name
        // the statement lacks throws.
        if (after) {
            st.bind(":at", after->takenAt);
            st.bind(":id", after->id);
        }
        // Keeps the cast from going negative: SIZE_MAX would turn into -1.
        st.bind(":limit", static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX)));
        while (st.executeStep()) {
            SnapshotRow r;
            // The names are looked up by r.id, so readRow has to come first.
            if (!readRow(st, r) || !names.read(r.id, r.source))
                damaged(r.id);
            rows.push_back(std::move(r));
        }
        return rows;
    });
}

// The offset counts from the newest row, whichever end the query starts from. An offset below 0 or
// past the last row gives an empty list.
std::vector<SnapshotRow> HistoryStore::listAt(const SnapshotFilter& filter, std::int64_t offset, std::size_t limit)
{
    const std::int64_t total = count(filter);
    return guarded("cannot be read", [&] {
        std::vector<SnapshotRow> rows;
        if (version_ == 0 || offset < 0 || offset >= total || limit == 0)
            return rows;
        // The number of rows there really are from the offset on. The query from the old end needs
        // it exact, or it would start at the wrong row.
        const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX)),
                                                      total - offset);
        // From the nearer end: an OFFSET walks every row it skips.
        const bool fromOldest = offset > total / 2;
        SQLite::Statement st(*db_, "SELECT " + rowColumns(true) + " FROM snapshot s" + where(filter, false) +
                                       (fromOldest ? kOldestFirst : kNewestFirst) + " LIMIT :limit OFFSET :offset");
        SourceNames names(db_->getHandle());
        store::bindFilter(st, filter);
        st.bind(":limit", n);
        // With 100 rows, offset 60 and limit 20, n is 20 and the query from the oldest skips 100 -
        // 60 - 20 = 20 rows rather than 60. Newest first, those are rows 60 to 79, in reverse.
        st.bind(":offset", fromOldest ? total - offset - n : offset);
        while (st.executeStep()) {
            SnapshotRow r;
            if (!readRow(st, r) || !names.read(r.id, r.source))
                damaged(r.id);
            rows.push_back(std::move(r));
        }
        // Rows read from the old end come in ascending order and are turned to newest first, as
        // callers get them from the other end.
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
        // Without this the filter could add s.hidden = 0, which together with s.hidden != 0
        // matches nothing.
        all.includeHidden = true;
        const std::string terms = where(all);
        SQLite::Statement st(*db_, "SELECT s.id FROM snapshot s" + terms + (terms.empty() ? " WHERE" : " AND") +
                                       " s.hidden != 0");
        store::bindFilter(st, all);
        while (st.executeStep())
            ids.push_back(st.getColumn(0).getInt64());
        return ids;
    });
}

// Without time bounds the sum comes from the kept counts, a few rows instead of a walk over the
// snapshots. With bounds the rows themselves have to be counted, since the kept counts hold no
// times.
std::int64_t HistoryStore::count(const SnapshotFilter& filter)
{
    return guarded("cannot be read", [&] {
        if (version_ == 0)
            return std::int64_t{0};  // a new, empty file
        std::string sql;
        if (version_ >= 2 && !filter.from && !filter.to) {
            // From layout 2 on the counts are kept (the hidden ones from 3).
            const char* shown = filter.includeHidden || version_ < 3 ? "n" : "n - hidden";
            // coalesce is there because a sum over no rows is NULL. Only the pair goes into the
            // clause: a pair with n = 120 and hidden = 5 adds 115, or 120 when hidden ones are
            // included.
            sql = std::string("SELECT coalesce(sum(") + shown + "), 0) FROM snapshot_count" +
                  store::whereClause(SnapshotFilter(filter.pair), kCountColumns);
        } else {
            sql = "SELECT count(*) FROM snapshot s" + where(filter);
        }
        SQLite::Statement st(*db_, sql);
        store::bindFilter(st, filter);
        // An aggregate without GROUP BY gives exactly one row, so the step's result needs no
        // check.
        st.executeStep();
        return st.getColumn(0).getInt64();
    });
}

// The largest scale by size, its sign dropped: of -40 and 25 the answer is 40. No matching rows
// give 0.
std::int32_t HistoryStore::widestScale(const SnapshotFilter& filter, bool orders)
{
    return guarded("cannot be read", [&] {
        if (version_ == 0)
            return std::int32_t{0};
        SQLite::Statement st(*db_, std::string("SELECT coalesce(max(abs(") + (orders ? "s.scale_orders" : "s.scale_trades") +
                                       ")), 0) FROM snapshot s" + where(filter));
        store::bindFilter(st, filter);
        st.executeStep();
        return static_cast<std::int32_t>(st.getColumn(0).getInt64());
    });
}

void HistoryStore::forEach(const SnapshotFilter& filter, bool withProfiles,
                           const std::function<bool(const SnapshotRow&, const ProfileSet*)>& visit)
{
    forEachAfter(filter, withProfiles, std::nullopt, visit);
}

// Newest first, until visit returns false. The row and the profiles are the same two objects for
// each step, so a visitor that wants to keep them has to copy. Without withProfiles the pointer is
// null.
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
            where(filter, after.has_value()) + kNewestFirst;
        SQLite::Statement st(*db_, sql);
        store::bindFilter(st, filter);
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

// Returns how many snapshots were lost. The parameter named damaged hides the member of that name:
// here a lost snapshot is reported and the loop goes on, while forEachAfter still calls the member
// and ends its walk.
std::int64_t HistoryStore::forEachReadable(const SnapshotFilter& filter,
                                           const std::function<bool(const SnapshotRow&)>& visit,
                                           const std::function<void(std::int64_t, const std::string&)>& damaged,
                                           const std::optional<ListCursor>& after)
{
    std::optional<ListCursor> last = after;
    bool more = true;
    try {
        forEachAfter(filter, false, after, [&](const SnapshotRow& row, const ProfileSet*) {
            // Noted before visit is called, so a row already handed over lies behind the cursor
            // and is not visited again after damage.
            last = ListCursor{row.takenAt, row.id};
            return more = visit(row);
        });
        return 0;
    } catch (const HistoryDamaged&) {
        // Nothing is left to search for once the visitor has asked to stop or when the file has no
        // layout yet, so the error goes on to the caller.
        if (!more || version_ == 0)
            throw;
    }
    // Past the damage: every id that can be found, each row on its own. A
    // row on a damaged page is found by its pictures' or profiles' id.
    std::int64_t lost = 0;
    std::vector<SnapshotRow> rest;
    guarded("cannot be read", [&] {
        const std::string terms = where(filter, last.has_value());
        // Looks up one id at a time, with the filter and cursor still applied. The id gets the
        // name :rowid because :id belongs to the cursor.
        SQLite::Statement st(*db_, "SELECT " + rowColumns() + " FROM snapshot s" + terms +
                                       (terms.empty() ? " WHERE" : " AND") + " s.id = :rowid");
        // Asks without filter or cursor, which tells a row that was left out from one that is
        // gone. If 9 was listed before the damage, st finds nothing but this does, and 9 is
        // skipped; if 8 is found by neither, it counts as lost.
        SQLite::Statement there(*db_, "SELECT 1 FROM snapshot WHERE id = ?");
        // Newest first, as the list goes.
        const std::set<std::int64_t> ids = everyId();
        for (auto found = ids.rbegin(); found != ids.rend(); ++found) {
            const std::int64_t id = *found;
            std::string why = "Snapshot " + std::to_string(id) + " cannot be read";
            try {
                // After a failed step, a reset reports the same error again. tryReset returns it
                // rather than throwing, so damage at one id is not blamed on the next.
                st.tryReset();
                st.clearBindings();
                store::bindFilter(st, filter);
                if (last) {
                    st.bind(":at", last->takenAt);
                    st.bind(":id", last->id);
                }
                st.bind(":rowid", id);
                if (st.executeStep()) {
                    SnapshotRow row;
                    if (readRow(st, row)) {
                        // This query selects the names with the row, so they are cut here, without
                        // the note on the full length that SourceNames adds.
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
    // The rows were collected in order of id, which need not be the order of time; this restores
    // the order of kNewestFirst. The first walk's rows all come before them, thanks to the cursor.
    std::sort(rest.begin(), rest.end(), [](const SnapshotRow& a, const SnapshotRow& b) {
        return std::pair(a.takenAt, a.id) > std::pair(b.takenAt, b.id);
    });
    // Visits start after the whole search, so the calls to damaged come before the first of these
    // rows.
    for (const SnapshotRow& row : rest)
        if (!visit(row))
            break;
    return lost;
}

// Oldest first, and with profiles for each row. The source names are selected as NULL and not read
// apart, so r.source carries the kind but empty names.
void HistoryStore::forEachTaken(const SnapshotFilter& filter,
                                const std::function<bool(const SnapshotRow&, const ProfileSet&)>& visit)
{
    guarded("cannot be read", [&] {
        if (version_ == 0)
            return;
        SQLite::Statement st(*db_, "SELECT " + rowColumns(true) + ", " + profileColumn() + " FROM snapshot s" +
                                       profileJoin() + where(filter) + kOldestFirst);
        store::bindFilter(st, filter);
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

// SQLite changes this number when another connection commits to the file, not for commits of this
// one. Only a comparison of two values from the same connection means anything.
std::int64_t HistoryStore::dataVersion()
{
    return guarded("cannot be read", [&] { return db_->execAndGet("PRAGMA data_version").getInt64(); });
}

std::string HistoryStore::alertsSubject() const
{
    return "The fired alerts in the history '" + path_ + "'";
}

// Only a yes is remembered. A no is asked again on the next call, so a table made later is
// noticed; with no database open the answer stays no.
bool HistoryStore::hasFiredAlerts()
{
    if (!firedAlertsTable_ && db_)
        firedAlertsTable_ = store::sqliteGuarded(db_->getHandle(), alertsSubject(), "cannot be read", ".", [&] {
            SQLite::Statement st(*db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'fired_alerts'");
            return st.executeStep();
        });
    return firedAlertsTable_;
}

// Gives the alerts oldest first, whatever the order of the ids. The ids should be distinct: one
// repeated within a query yields its alerts once, but repeated across two queries it yields them
// twice.
std::vector<FiredAlert> HistoryStore::firedAlertsOf(std::span<const std::int64_t> snapshotIds)
{
    std::vector<FiredAlert> found;
    if (snapshotIds.empty() || !hasFiredAlerts())
        return found;
    // Well under SQLite's least limit of bound values per statement.
    constexpr std::size_t kIdsPerQuery = 500;
    store::sqliteGuarded(db_->getHandle(), alertsSubject(), "cannot be read", ".", [&] {
        // 1200 ids make three queries, of 500, 500 and 200.
        for (std::size_t from = 0; from < snapshotIds.size(); from += kIdsPerQuery) {
            const std::span<const std::int64_t> ids =
                snapshotIds.subspan(from, std::min(kIdsPerQuery, snapshotIds.size() - from));
            std::string sql = "SELECT rule, pair, snapshot_id, taken_at, value FROM fired_alerts WHERE snapshot_id IN (";
            for (std::size_t i = 0; i < ids.size(); ++i)
                sql += i == 0 ? "?" : ",?";
            sql += ") ORDER BY taken_at, id";
            SQLite::Statement st(*db_, sql);
            // SQLite numbers its placeholders from 1.
            for (std::size_t i = 0; i < ids.size(); ++i)
                st.bind(static_cast<int>(i + 1), ids[i]);
            while (st.executeStep())
                found.push_back(firedAlertAt(st));
        }
    });
    // Chunks of a long list each come oldest first; so does the whole.
    std::stable_sort(found.begin(), found.end(),
                     [](const FiredAlert& a, const FiredAlert& b) { return a.takenAt < b.takenAt; });
    return found;
}

// Oldest first, until visit returns false; a history without the table simply has nothing to
// visit.
void HistoryStore::forEachFiredAlert(const SnapshotFilter& filter, const std::function<bool(const FiredAlert&)>& visit)
{
    if (!hasFiredAlerts())
        return;
    store::sqliteGuarded(db_->getHandle(), alertsSubject(), "cannot be read", ".", [&] {
        SQLite::Statement st(*db_, "SELECT rule, pair, snapshot_id, taken_at, value FROM fired_alerts" +
                                       store::whereClause(filter, kFiredAlertColumns) + " ORDER BY taken_at, id");
        store::bindFilter(st, filter);
        while (st.executeStep())
            if (!visit(firedAlertAt(st)))
                break;
    });
}

// The pair is compared as given, so there is no value here that stands for all pairs. Of alerts at
// the same time the one with the highest id wins.
std::optional<FiredAlert> HistoryStore::newestFiredAlert(std::int16_t pairKind)
{
    if (!hasFiredAlerts())
        return std::nullopt;
    return store::sqliteGuarded(db_->getHandle(), alertsSubject(), "cannot be read", ".",
                                [&]() -> std::optional<FiredAlert> {
                                    SQLite::Statement st(*db_, "SELECT rule, pair, snapshot_id, taken_at, value FROM "
                                                               "fired_alerts WHERE pair = :pair "
                                                               "ORDER BY taken_at DESC, id DESC LIMIT 1");
                                    st.bind(":pair", pairKind);
                                    if (!st.executeStep())
                                        return std::nullopt;
                                    return firedAlertAt(st);
                                });
}

} // namespace pelmora
