// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/store/history_layout.h"

#include "history/store/history_store.h"
#include "history/store/profile_codec.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <iterator>
#include <string>

namespace pelmora::store {

namespace {

// Layout 1. The pictures and profiles live apart from the rows a list reads,
// so that listing many snapshots never pages through their blobs.
void layout1(SQLite::Database& db)
{
    db.exec(R"(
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
)");
}
// How the columns of layout 1 read, to tell its files from other programs'.
constexpr const char* kLayout1Snapshot =
    "id,pair,taken_at,source_kind,trades_source,orders_source,current_price,scale_trades,scale_orders,content_hash";
constexpr const char* kLayout1Data = "snapshot_id,trades_png,orders_png,profiles";

// Layout 2: the snapshots of each pair counted as they come and go, so that
// a count does not scan a table of millions.
void layout2(SQLite::Database& db)
{
    db.exec(R"(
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
)");
}

// Layout 3: a snapshot the user hid stays, flagged; the counts keep how many
// of each pair are hidden, so that a count of the shown ones scans nothing.
void layout3(SQLite::Database& db)
{
    db.exec(R"(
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
)");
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
    const std::vector<std::uint8_t> packed = packProfiles(profiles);
    sqlite3_result_blob(context, packed.data(), static_cast<int>(packed.size()), SQLITE_TRANSIENT);
}

// Layout 4: the profiles packed (a fourth of their size) in a table of
// their own, so that a walk over many snapshots reads them and nothing else.
// The wide profiles of older snapshots stay where they were, unread: giving
// their space back would rewrite every picture.
void layout4(SQLite::Database& db)
{
    sqlite3_create_function_v2(db.getHandle(), "pelmora_pack_profiles", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               packWideProfiles, nullptr, nullptr, nullptr);
    db.exec(R"(
CREATE TABLE snapshot_profile (snapshot_id INTEGER PRIMARY KEY, bars BLOB NOT NULL);
INSERT INTO snapshot_profile (snapshot_id, bars) SELECT snapshot_id, pelmora_pack_profiles(profiles) FROM snapshot_data;
)");
}

// Layout 5: the alerts that fired, beside the snapshots, found by snapshot
// for a page of the History window. Earlier Pelmoras made the same table
// when their alert log first opened, so it may be there already.
void layout5(SQLite::Database& db)
{
    db.exec(R"(
CREATE TABLE IF NOT EXISTS fired_alerts (id INTEGER PRIMARY KEY, rule TEXT NOT NULL, pair INTEGER NOT NULL,
  snapshot_id INTEGER NOT NULL, taken_at INTEGER NOT NULL, value REAL NOT NULL);
CREATE INDEX IF NOT EXISTS fired_alerts_snapshot ON fired_alerts (snapshot_id);
)");
}

// kSteps[v] makes layout v + 1 from layout v (from nothing for v = 0).
using LayoutStep = void (*)(SQLite::Database&);
constexpr LayoutStep kSteps[] = {layout1, layout2, layout3, layout4, layout5};
static_assert(std::size(kSteps) == kHistorySchemaVersion);

} // namespace

Layout layoutOf(SQLite::Database& db)
{
    // All in one reading: read one after the other, a writer making the
    // file meanwhile could show its tables with no version yet, and the
    // file would look like another program's.
    SQLite::Statement q(db, "SELECT (SELECT user_version FROM pragma_user_version), "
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

bool isOurs(const Layout& l)
{
    if (l.applicationId == kHistoryApplicationId)
        return l.version >= 1;
    if (l.applicationId == 0 && l.version == 1)
        return l.layout1;
    return l.applicationId == 0 && l.version == 0 && l.objects == 0;
}

void makeLayout(SQLite::Database& db, int from)
{
    for (int v = from; v < kHistorySchemaVersion; ++v)
        kSteps[v](db);
    db.exec("PRAGMA application_id = " + std::to_string(kHistoryApplicationId));
    db.exec("PRAGMA user_version = " + std::to_string(kHistorySchemaVersion));
}

} // namespace pelmora::store
