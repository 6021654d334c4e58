// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The snapshot history: one SQLite file that the window, the recording and
// the command-line tools share. Every failure is an Error whose text names
// the file and says what went wrong.
//
// One class, its work in a file per job: history_file.cpp (opening, the
// guards on side files and a replaced file, whose it is, upgrade),
// history_layout.cpp (the layout steps), profile_codec.cpp,
// history_reads.cpp, history_writes.cpp, history_check.cpp (check and
// salvage); history_sql.h holds what they share about SQLite.
#include "base/error.h"
#include "base/pair_filter.h"
#include "history/store/fired_alert.h"
#include "history/store/history_health.h"
#include "history/store/snapshot.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace SQLite {
class Column;
class Database;
class Statement;
}

namespace pelmora {

// The layout this program reads and writes (PRAGMA user_version). Older
// layouts are read as they are and upgraded by the first writer.
inline constexpr int kHistorySchemaVersion = 5;
// PRAGMA application_id of every Pelmora history ("Plmr").
inline constexpr std::int32_t kHistoryApplicationId = 0x506C6D72;

// A source name longer than this is flagged by check and shortened in lists.
inline constexpr std::size_t kMaxSourceName = 4096;

// A history that holds damaged pages or rows: check and salvage may help.
class HistoryDamaged : public Error {
public:
    using Error::Error;
};

// $PELMORA_HISTORY, else $XDG_DATA_HOME/pelmora/history.sqlite, else
// ~/.local/share/pelmora/history.sqlite. Empty when none of them is set.
std::string defaultHistoryPath();

// Which snapshots a listing, a count or a walk takes.
struct SnapshotFilter {
    // A pair alone is the usual filter, so it stands for one.
    SnapshotFilter(PairFilter pairs = PairFilter::all(), std::optional<std::int64_t> takenFrom = std::nullopt,
                   std::optional<std::int64_t> takenTo = std::nullopt, bool withHidden = false)
        : pair(pairs)
        , from(takenFrom)
        , to(takenTo)
        , includeHidden(withHidden)
    {
    }

    PairFilter pair;
    std::optional<std::int64_t> from;    // taken at or after; open when left out
    std::optional<std::int64_t> to;      // taken before; open when left out
    bool includeHidden;                  // the snapshots the user hid are left out unless asked for
};

// Where the listing starts: after this row, in newest-first order.
struct ListCursor {
    std::int64_t takenAt = 0;
    std::int64_t id = 0;
};

class HistoryStore {
public:
    enum class Access {
        Read,   // the file must exist; nothing is ever written
        Write,  // the file and its folder are made when missing
    };

    // What opening and writing have to tell goes to `health`, when given:
    // how each write went, and the side files set aside.
    HistoryStore(const std::string& path, Access access, HistoryHealth* health = nullptr);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    const std::string& path() const { return path_; }

    struct StoreResult {
        std::int64_t id = 0;
        bool added = false;  // false: the same pictures of the same pair were there already
    };
    // One transaction. The same two pictures (byte for byte) of the same pair
    // are kept once: storing them again gives the id of the first.
    // A failure leaves the store to open the file again, from scratch, on the
    // next call; so does a file that was deleted or replaced meanwhile.
    StoreResult store(const Snapshot& snapshot);

    enum class Pictures { With, Without };
    // A stored picture larger than a picture file may be is refused before
    // it is fetched.
    std::optional<Snapshot> load(std::int64_t id, Pictures pictures = Pictures::With);

    // Newest first (taken time, then id).
    std::vector<SnapshotRow> list(const SnapshotFilter& filter, std::size_t limit,
                                  const std::optional<ListCursor>& after = std::nullopt);
    // As list, from the row at `offset` (0: the newest) on; a row past the
    // middle is reached from the oldest end, so no read walks more than
    // half the filter.
    std::vector<SnapshotRow> listAt(const SnapshotFilter& filter, std::int64_t offset, std::size_t limit);
    std::int64_t count(const SnapshotFilter& filter);
    // The largest scale (by size) of the orders or the trades pictures among
    // the snapshots the filter names; 0 for none.
    std::int32_t widestScale(const SnapshotFilter& filter, bool orders);
    // The ids of the hidden snapshots among those the filter names, hidden or not.
    std::vector<std::int64_t> hiddenIds(const SnapshotFilter& filter);
    // Every row newest first, with its profiles when asked for; stops when
    // the callback returns false.
    void forEach(const SnapshotFilter& filter, bool withProfiles,
                 const std::function<bool(const SnapshotRow&, const ProfileSet*)>& visit);

    // As forEach without profiles, starting after a row when asked, going
    // on past rows that cannot be read: past damage the rest is read one row
    // at a time, and each row that cannot be read (its id found in any table
    // of the snapshots) is given to `damaged` with why, where the reading met
    // the damage. Returns how many were. A failure that is not damage, such
    // as a locked or full disk, is raised as it is.
    std::int64_t forEachReadable(const SnapshotFilter& filter, const std::function<bool(const SnapshotRow&)>& visit,
                                 const std::function<void(std::int64_t id, const std::string& why)>& damaged,
                                 const std::optional<ListCursor>& after = std::nullopt);

    // Every row oldest first (taken time, then id), each with its profiles
    // and without its source names; stops when the callback returns false.
    void forEachTaken(const SnapshotFilter& filter,
                      const std::function<bool(const SnapshotRow&, const ProfileSet&)>& visit);

    // Changes each time another connection has changed the file since the
    // last call; the same while nobody writes.
    std::int64_t dataVersion();

    // Removes the snapshots with these ids, in one transaction; returns how
    // many were there. After a large removal the space goes back to the disk.
    int remove(std::span<const std::int64_t> ids);

    // Hides or shows again the snapshots with these ids, in one
    // transaction; returns how many changed. Nothing is removed.
    int setHidden(std::span<const std::int64_t> ids, bool hidden);

    // The alerts that fired, kept beside the snapshots: added in one
    // transaction; read oldest first (the snapshot's time, then the order
    // stored) for the filter's pair and period, hidden or not. A history
    // without fired alerts (an older layout read as it is) lists none.
    void addFiredAlerts(std::span<const FiredAlert> alerts);
    void forEachFiredAlert(const SnapshotFilter& filter, const std::function<bool(const FiredAlert&)>& visit);
    // Those of these snapshots, in one query; oldest first. Made for a page
    // of a list, a few hundred ids at a time.
    std::vector<FiredAlert> firedAlertsOf(std::span<const std::int64_t> snapshotIds);
    // The pair's newest (the snapshot's time, then the order stored).
    std::optional<FiredAlert> newestFiredAlert(std::int16_t pairKind);

    // A consistent copy of the whole history in one new file, also while
    // others write; an existing file is never overwritten.
    void backup(const std::string& file);

    // The file's structure and every snapshot: blob lengths, both pictures
    // decode, and the stored reading equals a fresh one. One line per fault.
    struct CheckReport {
        std::int64_t snapshots = 0;
        std::vector<std::string> faults;
    };
    // Calls `progress` (done, total) after each block of snapshots; the
    // pictures are read again on `threads` threads (0: one a core). Only the
    // first `most` snapshots by id are checked (a fuzzer's bound on an input).
    using CheckProgress = std::function<void(std::int64_t done, std::int64_t total)>;
    CheckReport check(const CheckProgress& progress = {}, unsigned threads = 0, std::size_t most = SIZE_MAX);

    // Copies every snapshot that still reads and checks whole, with its id,
    // into a new history at `file`; one whose stored reading is damaged but
    // whose pictures decode is read again from them.
    // A damaged file is also read through SQLite's recovery (the program
    // pelmora-recover, within a time bound), which reads around damaged pages;
    // the fired alerts of the copied snapshots come along.
    struct SalvageReport {
        std::int64_t copied = 0;     // the re-read and recovered ones included
        std::int64_t reread = 0;
        std::int64_t recovered = 0;  // found only through the recovery
        std::int64_t lost = 0;
        std::int64_t alerts = 0;     // fired alerts copied
        std::int64_t shortened = 0;  // source names cut to kMaxSourceName
        std::string recoveryFailure;  // why the recovery of a damaged file did not run, if it did not
    };
    // `progress` and `threads` as for check, for the snapshots read directly.
    SalvageReport salvage(const std::string& file, const CheckProgress& progress = {}, unsigned threads = 0);

private:
    // The file (history_file.cpp). Its own failures as the user reads them;
    // the fired alerts' apart.
    std::string subject() const;
    std::string alertsSubject() const;
    template <typename F>
    auto guarded(const char* doing, F&& f) -> decltype(f());
    // A writer's call: the file opened again when it is gone, replaced or
    // left by a failure; the outcome goes into the write health. `f` maps
    // its own SQLite failures.
    template <typename F>
    auto writing(F&& f) -> decltype(f());
    void open();
    void prepare();
    // False when the file can be read only without its shared memory file.
    bool readable() const;
    bool replaced() const;
    void setAsideSideFiles();
    // The name SQLite gives the side files: the file's, past any link.
    std::string sideBase() const;
    // Notes which log and shared memory files are this file's, as they stand.
    void rememberSideFiles();
    // Closes the connection to a file that another one has replaced at the
    // path: its log neither deleted by name nor folded, and the side files
    // it left at the path set aside.
    void leaveReplacedFile();
    [[noreturn]] void notOurs() const;
    [[noreturn]] void damaged(std::int64_t id) const;

    // Reads (history_reads.cpp).
    void forEachAfter(const SnapshotFilter& filter, bool withProfiles, const std::optional<ListCursor>& after,
                      const std::function<bool(const SnapshotRow&, const ProfileSet*)>& visit);
    // The snapshot table's columns a filter names, as this file's layout has them.
    std::string where(const SnapshotFilter& filter, bool afterCursor = false) const;
    // The row's columns; a list reads the source names apart, shortened.
    std::string rowColumns(bool sourcesApart = false) const;
    // Where each snapshot's profiles are in this file's layout, and how they read.
    std::string profileColumn() const;
    std::string profileJoin() const;
    bool readProfiles(const SQLite::Column& c, ProfileSet& profiles) const;
    // Whether the fired alerts' table is there; a reader opened before the
    // first alert fired finds it once it is.
    bool hasFiredAlerts();

    // Writes (history_writes.cpp).
    StoreResult insert(const Snapshot& snapshot, bool keepId);
    // As store, with the snapshot's own id.
    StoreResult storeWithId(const Snapshot& snapshot);
    void reclaimSpace();

    // Check and salvage (history_check.cpp).
    std::vector<std::int64_t> scanIds(const char* table, const char* column) const;
    std::set<std::int64_t> everyId() const;
    bool quickCheckPasses() const;
    // Adds the fired alerts that read, by their ids; false when damage stopped the reading.
    bool readFiredAlerts(std::map<std::int64_t, FiredAlert>& into) const;
    // Each of `ids` in turn with every check of `check`: the snapshot, or
    // the fault that stops it. Loaded in blocks on this connection, their
    // pictures read again on `threads` threads (0: one a core); `progress`
    // after each block.
    using VerifiedVisit = std::function<void(std::int64_t id, std::optional<Snapshot>& snapshot, const std::string& fault)>;
    void verifyAll(std::span<const std::int64_t> ids, unsigned threads, const VerifiedVisit& visit,
                   const CheckProgress& progress);
    // The snapshot read afresh from its stored pictures, time and source.
    std::optional<Snapshot> reread(std::int64_t id);

    std::string path_;
    Access access_;
    HistoryHealth* health_;
    std::unique_ptr<SQLite::Database> db_;
    int version_ = 0;
    // Seen on this connection: it stays once made.
    bool firedAlertsTable_ = false;
    // Opened as the file stands, without its log.
    bool immutable_ = false;
    // The file opened, to notice when the path names another one.
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    // The side files seen beside it while it was ours: {device, identity}.
    std::array<std::pair<std::uint64_t, std::uint64_t>, 2> sideFiles_{};
};

} // namespace pelmora
