// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the history: new snapshots, hiding and removal, backup, and the
// fired alerts.
#include "history/store/history_store.h"

#include "base/error.h"
#include "base/platform.h"
#include "history/store/history_sql.h"
#include "history/store/profile_codec.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <bit>
#include <filesystem>
#include <system_error>
#include <vector>

namespace pelmora {

namespace {

// Free pages worth giving back after a removal: at least 1 MiB, and a
// quarter of the file.
constexpr std::int64_t kReclaimPages = 256;

// FNV-1a over both pictures with their lengths: finds the candidates for
// "the same pictures"; the bytes themselves decide.
std::int64_t contentHash(const PngBytes& trades, const PngBytes& orders)
{
    // The stored content_hash values come from these constants and the order of mixing below.
    // Change either and insert no longer finds the pictures stored before.
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](std::uint8_t b) {
        h ^= b;
        h *= 0x100000001b3ull;
    };
    for (const PngBytes* png : {&trades, &orders}) {
        // The length goes in ahead of the bytes, as eight bytes with the lowest first. Without it
        // the pairs {1,2},{3} and {1},{2,3} would feed the same bytes and share a hash.
        std::uint64_t n = png->size();
        for (int i = 0; i < 8; ++i, n >>= 8)
            mix(static_cast<std::uint8_t>(n));
        for (std::uint8_t b : *png)
            mix(b);
    }
    // SQLite integers are signed: the 64 bits stay as they are, so a hash with its top bit set is
    // stored as a negative number.
    return std::bit_cast<std::int64_t>(h);
}

} // namespace

HistoryStore::StoreResult HistoryStore::store(const Snapshot& s)
{
    return writing([&] { return guarded("could not be written", [&] { return insert(s, false); }); });
}

// The id of the snapshot is used only for a new row. When the pair already has the same pictures,
// the result holds the id they were stored under, which may differ from s.id.
HistoryStore::StoreResult HistoryStore::storeWithId(const Snapshot& s)
{
    return writing([&] { return guarded("could not be written", [&] { return insert(s, true); }); });
}

// Looks for the same pictures under the same pair first, then writes one row in each of three
// tables. The flag in the result is true only when rows were added. Leaving before the commit, by
// the early return or an exception, rolls the transaction back, so no snapshot is left without its
// pictures or profiles.
HistoryStore::StoreResult HistoryStore::insert(const Snapshot& s, bool keepId)
{
    // IMMEDIATE takes the write lock before the search, so no other connection can add the same
    // pictures between the search and the insert.
    SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
    const std::int64_t hash = contentHash(s.tradesPng, s.ordersPng);

    SQLite::Statement same(*db_,
                           "SELECT s.id, d.trades_png, d.orders_png FROM snapshot s "
                           "JOIN snapshot_data d ON d.snapshot_id = s.id "
                           "WHERE s.pair = ? AND s.content_hash = ? ORDER BY s.id");
    same.bind(1, s.reading.pairKind);
    same.bind(2, hash);
    // An equal hash only makes a candidate: both pictures must match byte for byte. With several
    // matches the lowest id wins, by the ORDER BY.
    while (same.executeStep())
        if (store::sameBlob(same.getColumn(1), s.tradesPng) && store::sameBlob(same.getColumn(2), s.ordersPng))
            return StoreResult{same.getColumn(0).getInt64(), false};

    SQLite::Statement row(*db_,
                          "INSERT INTO snapshot (id, pair, taken_at, source_kind, trades_source, orders_source, "
                          "current_price, scale_trades, scale_orders, content_hash) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Left unbound, the id is NULL and SQLite chooses one; it is read back after the insert.
    if (keepId)
        row.bind(1, s.id);
    row.bind(2, s.reading.pairKind);
    row.bind(3, s.takenAt);
    row.bind(4, std::string(sourceKindName(s.source.kind)));
    // SQLite reads these two strings where they lie, so the snapshot must stay unchanged until
    // exec. The source kind above is a temporary and needs the copying bind.
    row.bindNoCopy(5, s.source.trades);
    row.bindNoCopy(6, s.source.orders);
    row.bind(7, s.reading.currentPrice);
    row.bind(8, s.reading.scaleTrades);
    row.bind(9, s.reading.scaleOrders);
    row.bind(10, hash);
    row.exec();
    // Read before the next INSERT, which could replace the value.
    const std::int64_t id = db_->getLastInsertRowid();

    // The wide profiles of layouts before 4 are left empty.
    SQLite::Statement data(*db_,
                           "INSERT INTO snapshot_data (snapshot_id, trades_png, orders_png, profiles) "
                           "VALUES (?, ?, ?, x'')");
    data.bind(1, id);
    store::bindBlob(data, 2, s.tradesPng);
    store::bindBlob(data, 3, s.ordersPng);
    data.exec();
    const std::vector<std::uint8_t> packed = packProfiles(s.reading.profiles);
    SQLite::Statement profiles(*db_, "INSERT INTO snapshot_profile (snapshot_id, bars) VALUES (?, ?)");
    profiles.bind(1, id);
    store::bindBlob(profiles, 2, packed);
    profiles.exec();
    tx.commit();
    return StoreResult{id, true};
}

// Returns how many rows changed, not how many ids were given. Hiding {4, 4, 9} with 4 shown and 9
// already hidden returns 1: the second 4 and the 9 no longer match hidden != ?1.
int HistoryStore::setHidden(std::span<const std::int64_t> ids, bool hidden)
{
    return writing([&] { return guarded("could not be written", [&] {
        SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement flag(*db_, "UPDATE snapshot SET hidden = ?1 WHERE id = ?2 AND hidden != ?1");
        flag.bind(1, hidden ? 1 : 0);
        int n = 0;
        for (std::int64_t id : ids) {
            flag.bind(2, id);
            n += flag.exec();
            // A statement must be reset before it is bound and run again. The reset keeps the
            // bindings, so the flag in ?1 is bound just once.
            flag.reset();
        }
        tx.commit();
        return n;
    }); });
}

// Deletes all the ids in one transaction and counts only the rows deleted from snapshot, so an
// unknown or repeated id adds nothing. Space is given back after the commit, because VACUUM cannot
// run inside a transaction.
int HistoryStore::remove(std::span<const std::int64_t> ids)
{
    const int removed = writing([&] { return guarded("could not be written", [&] {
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
    }); });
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
        // Both limits must be reached. With 300 free pages, a file of 1000 goes on (1200 is not
        // below 1000), while one of 2000 is left alone.
        if (free < kReclaimPages || free * 4 < pages)
            return;
        // SQLite reports 2 for incremental mode, in which free pages can be cut off without
        // rewriting the file.
        if (db_->execAndGet("PRAGMA auto_vacuum").getInt() == 2) {
            db_->exec("PRAGMA incremental_vacuum");
        } else {
            // A history made before it gave space back: once rewritten, it does.
            db_->exec("PRAGMA auto_vacuum = INCREMENTAL");
            // The new mode takes hold in an existing file only through this full rewrite, which
            // also drops the free pages.
            db_->exec("VACUUM");
        }
        // With a write-ahead log the smaller file exists only in the log until a checkpoint.
        // TRUNCATE also cuts the log itself to nothing.
        db_->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const std::exception&) {
    }
}

void HistoryStore::backup(const std::string& file)
{
    // This must come before the copy: the cleanup after a failure deletes the target, which must
    // not be a file that stood there already.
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
            // With ec given, a file that is not there raises nothing, and the SQLite error is
            // still the one reported.
            for (const char* end : {"", "-journal", "-wal", "-shm"})
                std::filesystem::remove(PathFromUtf8(file + end), ec);
            // The low byte is the primary result code: the extended code 778, a failed write,
            // becomes 10, the general I/O error. The system's own error number then helps to tell
            // a full disk from other causes.
            if (store::diskFull(e.getErrorCode() & 0xFF, sqlite3_system_errno(db_->getHandle())))
                throw Error("The disk holding the backup " + quotedFileName(file) + " is full: the history " +
                            quotedFileName(path_) + " could not be copied; nothing was written.");
            throw;
        }
    });
}

// Writes all the alerts or none, in one transaction; an empty list takes no lock. Errors are
// worded with the alerts' own subject instead of going through guarded.
void HistoryStore::addFiredAlerts(std::span<const FiredAlert> alerts)
{
    if (alerts.empty())
        return;
    writing([&] {
        return store::sqliteGuarded(db_->getHandle(), alertsSubject(), "cannot be written", ".", [&] {
            SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
            SQLite::Statement st(*db_, "INSERT INTO fired_alerts (rule, pair, snapshot_id, taken_at, value) "
                                       "VALUES (?, ?, ?, ?, ?)");
            for (const FiredAlert& a : alerts) {
                st.bind(1, a.rule);
                st.bind(2, a.pairKind);
                st.bind(3, a.snapshotId);
                st.bind(4, a.takenAt);
                st.bind(5, a.value);
                st.exec();
                st.reset();
            }
            tx.commit();
            return true;
        });
    });
}

} // namespace pelmora
