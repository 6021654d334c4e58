// SPDX-License-Identifier: GPL-3.0-or-later
// Checking a history and salvaging what a damaged one still holds. SQLite
// checks its pages but no blob's content: every snapshot is read back,
// decoded and read again.
#include "history_store.h"

#include "pairs.h"
#include "platform.h"
#include "png.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <utility>

namespace pelmora {

namespace {

// Ids tried one by one past a damaged page before the scan gives up.
constexpr std::int64_t kMaxProbes = 10'000;

// Takes the number as wide as SQLite stores it, since a damaged row may hold anything. The range
// test comes before the narrowing cast: 65537 cut to 16 bits would be 1 and borrow that pair's
// name, while here it reads "pair 65537".
std::string pairLabel(std::int64_t kind)
{
    const PairInfo* pair = kind >= 1 && kind <= 5 ? findPair(static_cast<std::int16_t>(kind)) : nullptr;
    return pair ? std::string(pair->text) : kind == 0 ? std::string("no pair") : "pair " + std::to_string(kind);
}

} // namespace

// Gives the ids of one table, strictly ascending. It asks for the next id above the last one, and
// where that fails it steps on by single ids until the walk works again. Both names go into the
// SQL text unquoted, so they must be fixed names of ours.
std::vector<std::int64_t> HistoryStore::scanIds(const char* table, const char* column) const
{
    const std::string col = column;
    const std::string from = std::string(" FROM ") + table;
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    // Stays at the largest number when the maximum cannot be read; then only kMaxProbes ends a
    // walk through damage.
    std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    try {
        highest = db_->execAndGet("SELECT max(" + col + ")" + from).getInt64();
    } catch (const std::exception&) {
    }
    std::vector<std::int64_t> ids;
    SQLite::Statement next(*db_, "SELECT " + col + from + " WHERE " + col + " > ? ORDER BY " + col + " LIMIT 1");
    // An exact lookup may take another way down the tree than the ordered walk, so it can still
    // find a row where the walk fails.
    SQLite::Statement probe(*db_, "SELECT 1" + from + " WHERE " + col + " = ?");
    std::int64_t misses = 0;
    while (true) {
        // Not reset(): after a failed step SQLite's reset returns that step's error again, and
        // reset() would throw it out of the loop.
        next.tryReset();
        next.bind(1, last);
        try {
            if (!next.executeStep())
                break;
            // A damaged tree may answer out of order: taken as a damaged page.
            if (const std::int64_t id = next.getColumn(0).getInt64(); id > last) {
                last = id;
                ids.push_back(last);
                // Only a successful ordered step clears the count, so the limit is on tries since
                // the walk last worked, whether or not the probes between them found rows.
                misses = 0;
                continue;
            }
        } catch (const SQLite::Exception&) {
        }
        // A damaged page on the way: past it one id at a time.
        last = std::max<std::int64_t>(last, 0);
        // With ids up to 100 and a walk that fails after 40, the probes go 41, 42 and so on; each
        // is followed by another try of the walk, and at 100 the scan ends.
        if (last >= highest || ++misses > kMaxProbes)
            break;
        ++last;
        probe.tryReset();
        probe.bind(1, last);
        try {
            if (probe.executeStep())
                ids.push_back(last);
        } catch (const SQLite::Exception&) {
        }
    }
    return ids;
}

// The union over the tables: rows 1 and 2 with data for 2 and 3 give 1, 2 and 3. load() joins row
// and data, so 1 and 3 then come back empty and are told as lost.
std::set<std::int64_t> HistoryStore::everyId() const
{
    // A snapshot whose row or data is lost still counts, as a fault.
    std::set<std::int64_t> ids;
    for (const auto& [table, column] : {std::pair{"snapshot", "id"}, std::pair{"snapshot_data", "snapshot_id"},
                                        std::pair{"snapshot_profile", "snapshot_id"}}) {
        if (version_ < 4 && std::string_view(table) == "snapshot_profile")
            continue;
        const std::vector<std::int64_t> found = scanIds(table, column);
        ids.insert(found.begin(), found.end());
    }
    return ids;
}

namespace {

// Empty when the stored reading is what the pictures read as afresh; else why not.
std::string freshReadingFault(const Snapshot& s)
{
    // The name goes into the decoder's descriptions of the pictures, so that a decoding error can
    // say which snapshot it is about.
    const std::string name = "snapshot " + std::to_string(s.id);
    try {
        const PairReading fresh = readPictures(decodePng(s.tradesPng, "The trades picture of " + name),
                                               decodePng(s.ordersPng, "The orders picture of " + name),
                                               s.reading.pairKind);
        const PairReading& kept = s.reading;
        // Compared without tolerance: SQLite keeps a REAL as the same eight-byte double, so the
        // last digit counts too. The pair is not compared, because the fresh reading is given the
        // stored one.
        if (fresh.currentPrice != kept.currentPrice || fresh.scaleTrades != kept.scaleTrades ||
            fresh.scaleOrders != kept.scaleOrders || fresh.profiles != kept.profiles)
            return "Snapshot " + std::to_string(s.id) +
                   ": what is stored as read differs from a fresh reading of its pictures.";
    } catch (const std::exception& e) {
        // Turned into text here because check() runs this on helper threads, where an exception
        // that got out would end the process.
        return e.what();
    }
    return {};
}

std::string lostText(std::int64_t id)
{
    return "Snapshot " + std::to_string(id) + " has lost its row or its pictures.";
}

} // namespace

// Returns the snapshot only when it loads and its pictures read as stored; `fault` is then empty.
// Otherwise it returns nothing and `fault` says why: load() threw, row or data is missing, or the
// fresh reading differs.
std::optional<Snapshot> HistoryStore::verified(std::int64_t id, std::string& fault)
{
    std::optional<Snapshot> s;
    try {
        s = load(id);
    } catch (const std::exception& e) {
        fault = e.what();
        return std::nullopt;
    }
    if (!s) {
        fault = lostText(id);
        return std::nullopt;
    }
    fault = freshReadingFault(*s);
    if (!fault.empty())
        return std::nullopt;
    return s;
}

// Collects faults instead of stopping at the first: the file's pages, then each snapshot, then the
// kept counts. The sections catch their own read errors, so that a damaged page in one does not
// keep the others from being checked.
HistoryStore::CheckReport HistoryStore::check(const CheckProgress& progress, unsigned threads)
{
    CheckReport report;
    auto fault = [&](std::string text) { report.faults.push_back(std::move(text)); };
    const FileFacts file = FileFactsOf(path_);
    // An empty file is what a history looks like before its first table is made, so by itself it
    // is no fault.
    const bool empty = file.found && file.size == 0;
    const std::string log = path_ + "-wal";
    if (const FileFacts info = FileFactsOf(log); immutable_ && info.found && info.size > 0) {
        const std::string what = "The log " + quotedFileName(log) + " (" + std::to_string(info.size) + " bytes) ";
        fault(empty ? what + "holds changes, but the file beside it is empty: they cannot be folded into it, and "
                             "whatever snapshots it holds are not in the history."
                    : what + "cannot be read here (its folder cannot be written): whatever snapshots it holds are "
                             "not checked.");
    }
    // Nothing below can run without the tables.
    if (version_ == 0) {
        if (!empty)
            fault("The file is a database without Pelmora's tables: it holds no snapshots.");
        return report;
    }
    try {
        SQLite::Statement st(*db_, "PRAGMA quick_check");
        while (st.executeStep())
            if (const std::string line = st.getColumn(0).getString(); line != "ok")
                fault("The file: " + line);
    } catch (const std::exception& e) {
        fault(std::string("The file: ") + e.what());
    }
    const std::set<std::int64_t> idSet = everyId();
    const std::vector<std::int64_t> ids(idSet.begin(), idSet.end());
    // Counts every id found in any table, so a snapshot that lost its row or its data is in the
    // total as well.
    report.snapshots = static_cast<std::int64_t>(ids.size());
    // Read in the file's order on this connection, decoded and compared on
    // every core, told in id order.
    const std::size_t cores = threads > 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
    // Bounds the memory: only one block's pictures are held at a time. With 8 threads a block is
    // 256, so 1000 snapshots go as three blocks of 256 and one of 232.
    const std::size_t block = 32 * cores;
    for (std::size_t start = 0; start < ids.size(); start += block) {
        const std::size_t n = std::min(block, ids.size() - start);
        std::vector<std::optional<Snapshot>> loaded(n);
        std::vector<std::string> faults(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Caught for each snapshot, so one that cannot be read costs only itself and the rest
            // of the block is still checked.
            try {
                loaded[i] = load(ids[start + i]);
                if (!loaded[i])
                    faults[i] = lostText(ids[start + i]);
            } catch (const std::exception& e) {
                faults[i] = e.what();
            }
        }
        // The counter hands each index to exactly one thread. Each thread therefore writes only
        // its own elements of `faults`, and no lock is needed; the database is not touched here.
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            for (std::size_t i = next++; i < n; i = next++)
                if (loaded[i])
                    faults[i] = freshReadingFault(*loaded[i]);
        };
        std::vector<std::thread> helpers;
        // Starts at 1 because the calling thread works too: 3 snapshots on 8 cores start 2
        // helpers.
        for (std::size_t w = 1; w < std::min(cores, n); ++w)
            helpers.emplace_back(work);
        work();
        // The results may be read only after every helper has been joined.
        for (std::thread& t : helpers)
            t.join();
        for (std::size_t i = 0; i < n; ++i) {
            if (!faults[i].empty()) {
                fault(faults[i]);
                // The snapshot may not have been loaded at all, so nothing below may look at it.
                continue;
            }
            const Snapshot& snapshot = *loaded[i];
            // 9999-12-31 23:59:59 UTC: no clock of a trader's machine says more.
            constexpr std::int64_t kLatestTime = 253'402'300'799;
            if (snapshot.takenAt < 0 || snapshot.takenAt > kLatestTime)
                fault("Snapshot " + std::to_string(snapshot.id) + ": its time, " + std::to_string(snapshot.takenAt) +
                      " seconds since 1970, lies outside the years 1970 to 9999.");
            for (const auto& [name, what] :
                 {std::pair{&snapshot.source.trades, "trades"}, std::pair{&snapshot.source.orders, "orders"}})
                if (name->size() > kMaxSourceName)
                    fault("Snapshot " + std::to_string(snapshot.id) + ": the source name of its " + what +
                          " picture is " + std::to_string(name->size()) + " bytes long, more than a name may be (" +
                          std::to_string(kMaxSourceName / 1024) + " KiB).");
        }
        // Called on the calling thread after each block; the last call has both numbers equal.
        // Without snapshots there is no call.
        if (progress)
            progress(static_cast<std::int64_t>(start + n), report.snapshots);
    }
    if (version_ >= 2) {
        try {
            // Per pair: how many, and from layout 3 how many of them hidden.
            using Counts = std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>>;
            // Layout 2 has no such column; the constant 0 makes both sides count no hidden
            // snapshots, so the same queries serve both layouts.
            const std::string hidden = version_ >= 3 ? "hidden" : "0";
            auto read = [this](const std::string& sql) {
                Counts counts;
                SQLite::Statement st(*db_, sql);
                while (st.executeStep())
                    counts[st.getColumn(0).getInt64()] = {st.getColumn(1).getInt64(), st.getColumn(2).getInt64()};
                return counts;
            };
            Counts kept = read("SELECT pair, n, " + hidden + " FROM snapshot_count WHERE n != 0 OR " + hidden + " != 0");
            // nullif turns 0 into NULL, which count() passes over, so any nonzero flag counts as
            // hidden, just as in the triggers.
            Counts held = read("SELECT pair, count(*), count(nullif(" + hidden + ", 0)) FROM snapshot GROUP BY pair");
            std::set<std::int64_t> pairs;
            for (const Counts* counts : {&kept, &held})
                for (const auto& [pair, n] : *counts)
                    pairs.insert(pair);
            // Walks the pairs of both sides, and [] gives 0 for a missing one. If 5 are kept for
            // pair 1 where 4 exist, and pair 2 has one snapshot but no count, that makes two
            // faults: 5 against 4 and 0 against 1.
            for (const std::int64_t pair : pairs) {
                if (kept[pair].first != held[pair].first)
                    fault("The count kept for " + pairLabel(pair) + " says " + std::to_string(kept[pair].first) +
                          "; there are " + std::to_string(held[pair].first) + ".");
                if (kept[pair].second != held[pair].second)
                    fault("The count of hidden snapshots kept for " + pairLabel(pair) + " says " +
                          std::to_string(kept[pair].second) + "; there are " + std::to_string(held[pair].second) + ".");
            }
        } catch (const std::exception& e) {
            fault(std::string("The counts: ") + e.what());
        }
    }
    return report;
}

// Copies what can still be read into a new history, each snapshot in a transaction of its own: if
// a write fails, the error ends the salvage and what was copied before stays in the new file.
HistoryStore::SalvageReport HistoryStore::salvage(const std::string& file)
{
    // Refused before anything is read: the new history is made from nothing.
    std::error_code ec;
    // The link itself is looked at, not its target, so a link that leads nowhere is refused too.
    if (std::filesystem::exists(std::filesystem::symlink_status(file, ec)))
        throw Error("The history " + quotedFileName(file) + " exists already; salvage writes a new history only.");
    // Made before the test for an empty source, so salvaging an empty history still leaves a new
    // one with its tables.
    HistoryStore target(file, Access::Write);
    SalvageReport report;
    if (version_ == 0)
        return report;  // empty
    const std::set<std::int64_t> ids = everyId();
    std::set<std::int64_t> hidden;
    if (version_ >= 3) {
        try {
            SQLite::Statement st(*db_, "SELECT id FROM snapshot WHERE hidden != 0");
            while (st.executeStep())
                hidden.insert(st.getColumn(0).getInt64());
        } catch (const std::exception&) {
            // Whatever was hidden on a damaged page comes back shown.
        }
    }
    std::vector<std::int64_t> hide;
    for (const std::int64_t id : ids) {
        std::string why;
        std::optional<Snapshot> s = verified(id, why);
        // Tried only when the stored snapshot fails. A reread one is counted as copied too: of 10
        // ids with 7 verified, 2 reread and 1 given up, copied is 9, reread 2 and lost 1.
        if (!s && (s = reread(id)))
            ++report.reread;
        if (!s) {
            ++report.lost;
            continue;
        }
        target.storeWithId(*s);
        ++report.copied;
        if (hidden.contains(id))
            hide.push_back(id);
    }
    // Inserting does not carry the flag over, so every snapshot arrives shown; the flags are set
    // here together, in one transaction.
    target.setHidden(hide, true);
    return report;
}

} // namespace pelmora
