// SPDX-License-Identifier: GPL-3.0-or-later
// Checking a history and salvaging what a damaged one still holds. SQLite
// checks its pages but no blob's content: every snapshot is read back,
// decoded and read again.
#include "history/store/history_store.h"

#include "history/store/history_sql.h"

#include "base/pairs.h"
#include "base/platform.h"
#include "reading/png.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <thread>
#include <vector>
#include <cstdint>
#include <exception>
#include <iterator>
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

// Takes the value as the database gives it, which in a damaged row may be any number. The range is
// tested before the cast to 16 bits, where 65537 would become 1 and pass for a real pair.
std::string pairLabel(std::int64_t kind)
{
    const PairInfo* pair = kind >= 1 && kind <= 5 ? findPair(static_cast<std::int16_t>(kind)) : nullptr;
    return pair ? std::string(pair->text) : kind == 0 ? std::string("no pair") : "pair " + std::to_string(kind);
}

} // namespace

// Walks the column upwards with a new query for each id rather than one long one, so an error on a
// damaged page costs a single step and not the rest of the table. `last` grows on every turn that
// does not end the loop, which keeps the ids ascending and without repeats.
std::vector<std::int64_t> HistoryStore::scanIds(const char* table, const char* column) const
{
    const std::string col = column;
    const std::string from = std::string(" FROM ") + table;
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    try {
        // The highest id tells the probing where to stop. If even this query fails, the bound
        // stays at the largest integer and kMaxProbes has to end the scan.
        highest = db_->execAndGet("SELECT max(" + col + ")" + from).getInt64();
    } catch (const std::exception&) {
    }
    std::vector<std::int64_t> ids;
    SQLite::Statement next(*db_, "SELECT " + col + from + " WHERE " + col + " > ? ORDER BY " + col + " LIMIT 1");
    SQLite::Statement probe(*db_, "SELECT 1" + from + " WHERE " + col + " = ?");
    std::int64_t misses = 0;
    while (true) {
        // tryReset and not reset: after a step that failed, reset reports the same error once more
        // and would throw outside the try below.
        next.tryReset();
        next.bind(1, last);
        try {
            if (!next.executeStep())
                break;
            // A damaged tree may answer out of order: taken as a damaged page.
            if (const std::int64_t id = next.getColumn(0).getInt64(); id > last) {
                last = id;
                ids.push_back(last);
                misses = 0;
                continue;
            }
        } catch (const SQLite::Exception&) {
        }
        // A damaged page on the way: past it one id at a time.
        last = std::max<std::int64_t>(last, 0);
        // If the ids 101 to 150 sit on an unreadable page, the scan arrives with last = 100,
        // fails, and probes 101, then tries the ordered query again before it probes 102, and so
        // on. Once that query answers again, misses goes back to 0, so the limit is on failed
        // turns in a row, not on the whole table.
        if (last >= highest || ++misses > kMaxProbes)
            break;
        ++last;
        probe.tryReset();
        probe.bind(1, last);
        try {
            // An id found by probing is kept, but it does not clear misses; only the ordered query
            // does.
            if (probe.executeStep())
                ids.push_back(last);
        } catch (const SQLite::Exception&) {
        }
    }
    return ids;
}

std::set<std::int64_t> HistoryStore::everyId() const
{
    // A snapshot whose row or data is lost still counts, as a fault.
    std::set<std::int64_t> ids;
    for (const auto& [table, column] : {std::pair{"snapshot", "id"}, std::pair{"snapshot_data", "snapshot_id"},
                                        std::pair{"snapshot_profile", "snapshot_id"}}) {
        // scanIds prepares its statements outside its try blocks, so a table the layout lacks
        // would throw out of here and lose the ids of the other tables as well.
        if (version_ < 4 && std::string_view(table) == "snapshot_profile")
            continue;
        // The set drops the repeats between tables and sorts the rest, so when check() is given a
        // limit it is the highest ids that are cut off.
        const std::vector<std::int64_t> found = scanIds(table, column);
        ids.insert(found.begin(), found.end());
    }
    return ids;
}

namespace {

// Empty when the stored reading is what the pictures read as afresh; else why not.
std::string freshReadingFault(const Snapshot& s)
{
    const std::string name = "snapshot " + std::to_string(s.id);
    try {
        // A picture that does not decode or read throws; the handler below turns that into the
        // fault's text. verifyAll runs this on helper threads, where an exception that got out
        // would end the program.
        const PairReading fresh = readPictures(decodePng(s.tradesPng, "The trades picture of " + name),
                                               decodePng(s.ordersPng, "The orders picture of " + name),
                                               s.reading.pairKind);
        const PairReading& kept = s.reading;
        // Compared for equality with no tolerance, so a reader that has come to give another
        // result for the same pictures shows up as a fault too.
        if (fresh.currentPrice != kept.currentPrice || fresh.scaleTrades != kept.scaleTrades ||
            fresh.scaleOrders != kept.scaleOrders || fresh.profiles != kept.profiles)
            return "Snapshot " + std::to_string(s.id) +
                   ": what is stored as read differs from a fresh reading of its pictures.";
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

std::string lostText(std::int64_t id)
{
    return "Snapshot " + std::to_string(id) + " has lost its row or its pictures.";
}

} // namespace

void HistoryStore::verifyAll(std::span<const std::int64_t> ids, unsigned threads, const VerifiedVisit& visit,
                             const CheckProgress& progress)
{
    // Read in the file's order on this connection, decoded and compared on
    // every core, told in id order.
    const std::size_t cores = threads > 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
    // With 8 cores a block is 256 snapshots, and only one block's pictures are held in memory at a
    // time. cores is at least 1, even where the hardware count is not known and given as 0, so
    // `start` moves on with each block.
    const std::size_t block = 32 * cores;
    for (std::size_t start = 0; start < ids.size(); start += block) {
        const std::size_t n = std::min(block, ids.size() - start);
        std::vector<std::optional<Snapshot>> loaded(n);
        std::vector<std::string> faults(n);
        for (std::size_t i = 0; i < n; ++i) {
            try {
                // A load that throws or finds nothing leaves its entry empty and its reason in
                // faults; the rest of the block goes on.
                loaded[i] = load(ids[start + i]);
                if (!loaded[i])
                    faults[i] = lostText(ids[start + i]);
            } catch (const std::exception& e) {
                faults[i] = e.what();
            }
        }
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            // next++ gives each index to one thread alone, so no two threads write the same
            // element of faults and no lock is needed. Entries that did not load are passed over
            // and keep the reason they have.
            for (std::size_t i = next++; i < n; i = next++)
                if (loaded[i])
                    faults[i] = freshReadingFault(*loaded[i]);
        };
        std::vector<std::thread> helpers;
        // Starts at 1 because this thread works too: with 8 cores and a last block of 3 snapshots,
        // two helpers are started.
        for (std::size_t w = 1; w < std::min(cores, n); ++w)
            helpers.emplace_back(work);
        work();
        // The joins must come before the visits: only then are all faults written, and the visitor
        // runs on the calling thread alone, free to change its own lists.
        for (std::thread& t : helpers)
            t.join();
        for (std::size_t i = 0; i < n; ++i) {
            // A snapshot with a fault is emptied before the visit, so the visitor can tell by the
            // optional alone whether it may be used.
            if (!faults[i].empty())
                loaded[i].reset();
            visit(ids[start + i], loaded[i], faults[i]);
        }
        if (progress)
            progress(static_cast<std::int64_t>(start + n), static_cast<std::int64_t>(ids.size()));
    }
}

// Gathers faults as text and goes on after each: first the log beside the file, then SQLite's page
// check, then every snapshot up to `most`, last the kept counts. A file without tables ends it
// early. `most` limits only the snapshots read back; the counts are compared over the whole table.
HistoryStore::CheckReport HistoryStore::check(const CheckProgress& progress, unsigned threads, std::size_t most)
{
    CheckReport report;
    auto fault = [&](std::string text) { report.faults.push_back(std::move(text)); };
    const FileFacts file = FileFactsOf(path_);
    const bool empty = file.found && file.size == 0;
    const std::string log = sideBase() + "-wal";
    // A log with something in it beside a history opened as immutable holds changes this
    // connection does not see, so the checks below could find nothing wrong and still have missed
    // snapshots.
    if (const FileFacts info = FileFactsOf(log); immutable_ && info.found && info.size > 0) {
        const std::string what = "The log " + quotedFileName(log) + " (" + std::to_string(info.size) + " bytes) ";
        fault(empty ? what + "holds changes, but the file beside it is empty: they cannot be folded into it, and "
                             "whatever snapshots it holds are not in the history."
                    : what + "cannot be read here (its folder cannot be written): whatever snapshots it holds are "
                             "not checked.");
    }
    if (version_ == 0) {
        // A first store ended before its tables (a crash, a kill) leaves
        // the two settings Pelmora gives a file first: a history yet to be
        // made, not another program's database.
        bool begun = false;
        try {
            // An auto_vacuum of 2 is SQLite's incremental mode. Both settings must be found; a
            // query that throws leaves begun false. An empty file or a begun one adds no fault
            // here, and the report goes back with no snapshots.
            begun = db_->execAndGet("PRAGMA auto_vacuum").getInt() == 2 &&
                    db_->execAndGet("PRAGMA journal_mode").getString() == "wal";
        } catch (const std::exception&) {
        }
        if (!empty && !begun)
            fault("The file is a database without Pelmora's tables: it holds no snapshots.");
        return report;
    }
    try {
        // quick_check answers with the one row "ok" when it finds nothing, else with a row for
        // each problem. An exception partway becomes a fault as well, and the snapshots are still
        // read one by one, since many may be whole on a damaged file.
        SQLite::Statement st(*db_, "PRAGMA quick_check");
        while (st.executeStep())
            if (const std::string line = st.getColumn(0).getString(); line != "ok")
                fault("The file: " + line);
    } catch (const std::exception& e) {
        fault(std::string("The file: ") + e.what());
    }
    const std::set<std::int64_t> idSet = everyId();
    std::vector<std::int64_t> ids(idSet.begin(), idSet.end());
    // The min keeps resize from filling the list up with zero ids when `most` is more than there
    // are. report.snapshots is therefore the number checked, which may be less than the number
    // held.
    ids.resize(std::min(ids.size(), most));
    report.snapshots = static_cast<std::int64_t>(ids.size());
    verifyAll(ids, threads, [&](std::int64_t, std::optional<Snapshot>& loaded, const std::string& why) {
        if (!loaded) {
            fault(why);
            return;
        }
        const Snapshot& snapshot = *loaded;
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
    }, progress);
    if (version_ >= 2) {
        try {
            // Per pair: how many, and from layout 3 how many of them hidden.
            using Counts = std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>>;
            // Where the layout has no such column the constant 0 stands in its place, so the same
            // two queries serve both and the hidden counts come out as 0 on each side.
            const std::string hidden = version_ >= 3 ? "hidden" : "0";
            auto read = [this](const std::string& sql) {
                Counts counts;
                SQLite::Statement st(*db_, sql);
                while (st.executeStep())
                    counts[st.getColumn(0).getInt64()] = {st.getColumn(1).getInt64(), st.getColumn(2).getInt64()};
                return counts;
            };
            Counts kept = read("SELECT pair, n, " + hidden + " FROM snapshot_count WHERE n != 0 OR " + hidden + " != 0");
            // nullif turns 0 into NULL, which count() leaves out: of three rows with the flags 0,
            // 1 and 1, count(*) gives 3 and the last column 2.
            Counts held = read("SELECT pair, count(*), count(nullif(" + hidden + ", 0)) FROM snapshot GROUP BY pair");
            // The pairs of both sides are taken together, so one that is counted but no longer
            // held, or held but not counted, is compared too. The side that lacks it is made by
            // operator[] as 0 and 0.
            std::set<std::int64_t> pairs;
            for (const Counts* counts : {&kept, &held})
                for (const auto& [pair, n] : *counts)
                    pairs.insert(pair);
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

namespace {

// A recovery reads every page of the file once; this bounds one that hangs.
constexpr int kRecoverTimeoutMs = 30 * 60 * 1000;

#ifdef _WIN32
constexpr const char* kRecoverName = "pelmora-recover.exe";
#else
constexpr const char* kRecoverName = "pelmora-recover";
#endif

// $PELMORA_RECOVER, else beside this program (a build, Windows), else where
// an installed program's helpers are (PELMORA_HELPERS_FROM_PROGRAM). Empty
// when none is there; `tried` gets the places looked at.
std::string recoverProgram(std::vector<std::string>& tried)
{
    // A variable set to nothing counts as not set. Its path is returned without a look at the
    // file; if it cannot be started, salvage tells so from the result of RunProgram.
    if (const char* own = std::getenv("PELMORA_RECOVER"); own && *own)
        return own;
    const std::string folder = ThisProgramFolder();
    if (folder.empty())
        return {};
    for (const std::string& candidate : {folder + kFolderSeparator + kRecoverName,
#ifdef PELMORA_HELPERS_FROM_PROGRAM
                                         folder + kFolderSeparator + PELMORA_HELPERS_FROM_PROGRAM + "/" + kRecoverName
#endif
         }) {
        if (FileFactsOf(candidate).regular)
            return candidate;
        tried.push_back(quotedFileName(candidate));
    }
    return {};
}

// The files a new history may come with.
std::vector<std::string> filesOfHistory(const std::string& file)
{
    // Beside the database itself these are SQLite's rollback journal, its write-ahead log and that
    // log's shared index.
    return {file, file + "-journal", file + "-wal", file + "-shm"};
}

// Removes, unless kept, the files of a history that were not there at its start.
class MadeFiles {
public:
    // What exists is noted here, so the object must be made before the history is opened: a file
    // made earlier would count as already there and be left behind.
    explicit MadeFiles(const std::string& file)
    {
        for (const std::string& f : filesOfHistory(file))
            if (!PathExists(f))
                made_.push_back(f);
    }
    ~MadeFiles()
    {
        // Errors of remove go into ec and are dropped, as this may run while another exception is
        // on its way, when a second one would end the program. A file that was never made is no
        // error.
        std::error_code ec;
        for (const std::string& f : made_)
            std::filesystem::remove(PathFromUtf8(f), ec);
    }
    // A copy would remove the files at its own end, even after keep() was called on the first.
    MadeFiles(const MadeFiles&) = delete;
    MadeFiles& operator=(const MadeFiles&) = delete;
    void keep() { made_.clear(); }

private:
    std::vector<std::string> made_;
};

// Rows of a table whose own pages are lost land in lost_and_found (rowid in
// `id`, fields in c0...): put back in their tables, each known by its count
// and kinds of fields. The id column is the rowid, stored as NULL.
void restoreLostRows(const std::string& scratch)
{
    SQLite::Database db(historyFileUri(scratch), SQLite::OPEN_URI | SQLite::OPEN_READWRITE);
    auto table = [&](const char* name) {
        SQLite::Statement st(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
        st.bind(1, name);
        return st.executeStep();
    };
    // Without this table there are no loose rows to put back.
    if (!table("lost_and_found"))
        return;
    auto columns = [&](const char* name) {
        std::set<std::string> found;
        SQLite::Statement st(db, std::string("PRAGMA table_info(") + name + ")");
        while (st.executeStep())
            found.insert(st.getColumn(1).getString());
        return found;
    };
    std::set<std::string> fields;
    SQLite::Statement lf(db, "PRAGMA table_info(lost_and_found)");
    while (lf.executeStep())
        fields.insert(lf.getColumn(1).getString());
    // lost_and_found has only as many c columns as its widest row needs, and a statement that
    // names a missing one fails. Each insert below therefore asks first for the highest column it
    // cannot do without.
    auto has = [&](int n) { return fields.contains("c" + std::to_string(n)); };
    // The kinds of fields tell a snapshot's row from some other row with as many fields. c6, the
    // price, may also be an integer, since SQLite keeps a whole number in a REAL column, such as
    // 150.0, as an integer on disk.
    const char* typed = "typeof(c1) = 'integer' AND typeof(c2) = 'integer' AND typeof(c3) = 'text' AND "
                        "typeof(c4) = 'text' AND typeof(c5) = 'text' AND typeof(c6) IN ('real', 'integer') AND "
                        "typeof(c7) = 'integer' AND typeof(c8) = 'integer' AND typeof(c9) = 'integer'";
    if (table("snapshot") && has(9)) {
        // SQLite does not rewrite old rows when a column is added, so rows with ten fields and
        // with eleven can both occur in a table that has `hidden`. One with ten gets 0 and comes
        // back shown.
        const bool hidden = columns("snapshot").contains("hidden");
        // OR IGNORE lets a row that is already in its table win over a loose one with the same id.
        db.exec(std::string("INSERT OR IGNORE INTO snapshot (id, pair, taken_at, source_kind, trades_source, "
                            "orders_source, current_price, scale_trades, scale_orders, content_hash") +
                (hidden ? ", hidden" : "") + ") SELECT id, c1, c2, c3, c4, c5, c6, c7, c8, c9" +
                (hidden ? has(10) ? ", CASE WHEN nfield > 10 THEN coalesce(c10, 0) ELSE 0 END" : ", 0" : "") +
                " FROM lost_and_found WHERE id IS NOT NULL AND nfield IN (10, 11) AND " + typed);
    }
    // c0 is the id column, stored as NULL, so four fields are the id and the three blobs, which
    // begin at c1.
    if (table("snapshot_data") && has(3))
        db.exec("INSERT OR IGNORE INTO snapshot_data (snapshot_id, trades_png, orders_png, profiles) "
                "SELECT id, c1, c2, c3 FROM lost_and_found WHERE id IS NOT NULL AND nfield = 4 AND "
                "typeof(c1) = 'blob' AND typeof(c2) = 'blob' AND typeof(c3) = 'blob'");
    if (table("snapshot_profile") && has(1))
        db.exec("INSERT OR IGNORE INTO snapshot_profile (snapshot_id, bars) SELECT id, c1 FROM lost_and_found "
                "WHERE id IS NOT NULL AND nfield = 2 AND typeof(c1) = 'blob'");
    if (table("fired_alerts") && has(5))
        db.exec("INSERT OR IGNORE INTO fired_alerts (id, rule, pair, snapshot_id, taken_at, value) "
                "SELECT id, c1, c2, c3, c4, c5 FROM lost_and_found WHERE id IS NOT NULL AND nfield = 6 AND "
                "typeof(c1) = 'text' AND typeof(c2) = 'integer' AND typeof(c3) = 'integer' AND "
                "typeof(c4) = 'integer' AND typeof(c5) IN ('real', 'integer')");
}

} // namespace

// The same page check as in check(), as a yes or no: the first line other than "ok", or an
// exception, is a no. salvage() asks it to find damage that the copied snapshots did not show.
bool HistoryStore::quickCheckPasses() const
{
    try {
        SQLite::Statement st(*db_, "PRAGMA quick_check");
        while (st.executeStep())
            if (st.getColumn(0).getString() != "ok")
                return false;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Adds to `into` without replacing what is there, so salvage can call it on the damaged history
// and again on the recovered one, and the first reading of an id wins. It answers false when the
// reading breaks off, and the rows read until then stay. A history without the table answers true:
// nothing is missing.
bool HistoryStore::readFiredAlerts(std::map<std::int64_t, FiredAlert>& into) const
{
    try {
        SQLite::Statement exists(*db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'fired_alerts'");
        if (!exists.executeStep())
            return true;
        SQLite::Statement st(*db_, "SELECT id, rule, pair, snapshot_id, taken_at, value FROM fired_alerts");
        while (st.executeStep()) {
            const std::int64_t pair = st.getColumn(2).getInt64();
            if (pair < 1 || pair > 5 || !st.getColumn(1).isText())
                continue;  // a row no Pelmora writes
            into.try_emplace(st.getColumn(0).getInt64(),
                             FiredAlert{st.getColumn(1).getString(), static_cast<std::int16_t>(pair),
                                        st.getColumn(3).getInt64(), st.getColumn(4).getInt64(),
                                        st.getColumn(5).getDouble()});
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Fills a new history in up to two passes. The first copies from this one what reads whole or what
// reread() can rebuild; the second does the same from a scratch file made by the recovery program.
// Alerts and hidden marks are written last, when it is settled which snapshots came over. A
// recovery that fails is told in the report, and what has been copied until then is kept.
HistoryStore::SalvageReport HistoryStore::salvage(const std::string& file, const CheckProgress& progress,
                                                  unsigned threads)
{
    // Refused before anything is read: the new history is made from nothing.
    if (PathExists(file))
        throw Error("The history " + quotedFileName(file) + " exists already; salvage writes a new history only.");
    SalvageReport report;
    // A salvage that fails (a full disk) leaves nothing behind.
    MadeFiles made(file);
    {
        // Declared after `made`, so that when something throws the target closes first and its
        // files are removed after; Windows may refuse to delete a file that is still open.
        HistoryStore target(file, Access::Write, health_);
        if (version_ == 0) {
            made.keep();
            return report;  // empty
        }
        std::set<std::int64_t> copied;
        std::vector<std::int64_t> hide;
        // Copies what reads whole or reads again from its pictures; gives the ids that do not.
        auto copyFrom = [&](HistoryStore& from, const std::set<std::int64_t>& ids) {
            std::set<std::int64_t> hidden;
            if (from.version_ >= 3) {
                try {
                    SQLite::Statement st(*from.db_, "SELECT id FROM snapshot WHERE hidden != 0");
                    while (st.executeStep())
                        hidden.insert(st.getColumn(0).getInt64());
                } catch (const std::exception&) {
                    // Whatever was hidden on a damaged page comes back shown.
                }
            }
            std::vector<std::int64_t> todo;
            // Ids already copied are left out, so the second pass, which is given every id of the
            // recovered file, loads only what is still wanted and stores no id twice.
            std::ranges::copy_if(ids, std::back_inserter(todo), [&](std::int64_t id) { return !copied.contains(id); });
            std::set<std::int64_t> lost;
            from.verifyAll(todo, threads, [&](std::int64_t id, std::optional<Snapshot>& s, const std::string&) {
                // reread() is tried only where verifyAll gave no snapshot; what it returns then
                // goes the same way as one that read whole.
                if (!s && (s = from.reread(id)))
                    ++report.reread;
                if (!s) {
                    lost.insert(id);
                    return;
                }
                for (std::string* name : {&s->source.trades, &s->source.orders})
                    if (name->size() > kMaxSourceName) {
                        // check() reports names above this length as faults, so they are cut here
                        // and counted, rather than carried over as they are.
                        shortenUtf8(*name, kMaxSourceName);
                        ++report.shortened;
                    }
                // The snapshot keeps its id, as the alerts refer to it by that number and `hide`
                // and `lost` are lists of the old ids.
                target.storeWithId(*s);
                copied.insert(id);
                if (hidden.contains(id))
                    hide.push_back(id);
            }, progress);
            return lost;
        };
        std::set<std::int64_t> lost = copyFrom(*this, everyId());
        std::map<std::int64_t, FiredAlert> alerts;
        const bool alertsRead = readFiredAlerts(alerts);
        // The page check is asked even when nothing seems lost: a snapshot whose ids went with a
        // damaged page in every table is in neither list, and only a recovery may bring it up. It
        // comes last in the condition, so it is skipped when the need is already clear.
        if (!lost.empty() || !alertsRead || !quickCheckPasses()) {
            // SQLite's recovery into a scratch file beside the new one.
            const std::string scratch =
                Utf8FromPath(std::filesystem::absolute(PathFromUtf8(file))) + ".recovering-" + std::to_string(ProcessId());
            // Made before the recovery runs, so the scratch file and those beside it go when this
            // block ends, by an exception too; keep() is not called on it.
            MadeFiles scratchFiles(scratch);
            std::vector<std::string> tried;
            const std::string program = recoverProgram(tried);
            if (program.empty()) {
                std::string places;
                for (const std::string& place : tried)
                    places += (places.empty() ? "" : " or ") + place;
                report.recoveryFailure = std::string(kRecoverName) + " is missing" +
                                         (places.empty() ? std::string() : " (looked for as " + places + ")");
            } else {
                const ProgramRun run = RunProgram(program, {path_, scratch}, kRecoverTimeoutMs);
                std::string said = run.output;
                while (!said.empty() && (said.back() == '\n' || said.back() == '\r'))
                    said.pop_back();
                if (!run.started)
                    report.recoveryFailure = program + " could not be started: " + run.failure;
                else if (run.timedOut)
                    report.recoveryFailure =
                        program + " did not end within " + std::to_string(kRecoverTimeoutMs / 60000) + " minutes";
                else if (run.exitCode != 0)
                    report.recoveryFailure = said.empty() ? program + " failed" : said;
            }
            if (report.recoveryFailure.empty()) {
                try {
                    // The loose rows come first, through a connection that closes when the
                    // function returns: everyId below then sees them in their own tables.
                    restoreLostRows(scratch);
                    HistoryStore recovered(scratch, Access::Read);
                    std::set<std::int64_t> ids = recovered.everyId();
                    ids.insert(lost.begin(), lost.end());
                    // With 97 of 100 snapshots copied in the first pass and 2 more found here,
                    // copied grows from 97 to 99 and recovered is 2. Taking out of `lost` what
                    // came over leaves 1.
                    const std::size_t before = copied.size();
                    const std::set<std::int64_t> stillLost = copyFrom(recovered, ids);
                    report.recovered = static_cast<std::int64_t>(copied.size() - before);
                    lost.insert(stillLost.begin(), stillLost.end());
                    std::erase_if(lost, [&](std::int64_t id) { return copied.contains(id); });
                    recovered.readFiredAlerts(alerts);
                } catch (const Error& e) {
                    report.recoveryFailure = e.what();
                } catch (const SQLite::Exception& e) {
                    report.recoveryFailure = e.what();
                }
            }
        }
        std::vector<FiredAlert> kept;
        // An alert whose snapshot did not come over is dropped, since it would point to an id the
        // new history does not have. The map is sorted, so the others are written in the order of
        // their old ids.
        for (const auto& [id, alert] : alerts)
            if (copied.contains(alert.snapshotId))
                kept.push_back(alert);
        target.addFiredAlerts(kept);
        target.setHidden(hide, true);
        report.copied = static_cast<std::int64_t>(copied.size());
        report.lost = static_cast<std::int64_t>(lost.size());
        report.alerts = static_cast<std::int64_t>(kept.size());
    }
    // Reached only when everything is written and the target has closed; an exception before this
    // leaves `made` to remove the new files.
    made.keep();
    return report;
}

} // namespace pelmora
