// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one owner of the history in the window: the store that writes, the
// one connection that reads, the recording, and one watch of the file. The
// History, Timeline, Study and Signals windows are views on it and listen to
// snapshotsChanged, which names the pairs whose snapshots changed; none of
// them opens the file on its own.
//
// The watch asks the reading connection, which stays open, whether another
// connection has written since (SQLite's data version), and whether the
// path now names another file. Nothing this object does closes a
// connection, so nothing it does folds the log and looks like news.
#include "history/alerts/alert_log.h"
#include "app/history/history_recorder.h"
#include "history/intake.h"
#include "history/store/history_store.h"
#include "notify/notice_delivery.h"

#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

class QTimer;

namespace pelmora {

// Which pairs gained or lost snapshots (stored, removed, hidden or shown
// again), so that a view rebuilds only for its own pair.
struct ChangedPairs {
    // Another file, or a change that no pair's snapshots tell (a note, a
    // fired alert): every view looks again.
    bool all = false;
    // Ascending; 0 stands for the snapshots without a pair.
    std::vector<std::int16_t> kinds;

    // The snapshots of that pair kind (0: those without a pair) changed.
    bool concerns(std::int16_t pairKind) const;
    // Something of the pairs asked for changed.
    bool touches(PairFilter pairs) const;
};

class HistoryController : public QObject {
    Q_OBJECT
public:
    // How often the watch looks: a snapshot stored by another program shows
    // within that and a view's rebuild.
    static constexpr int kWatchMs = 1000;

    explicit HistoryController(std::string path, QObject* parent = nullptr);
    ~HistoryController() override;

    const std::string& path() const { return path_; }
    // Another file: everything opened again, and the views told.
    void setPath(const std::string& path);

    // The reading connection, opened when needed; raises when the file
    // cannot be read.
    HistoryStore& reader();
    // The fired alerts, read on the reading connection and made again
    // with it; raises when the file cannot be read.
    AlertLog& alertReader();
    // How this window's writes and its recording's went, and what opening the history set aside.
    HistoryHealth& health() { return health_; }

    // Writing: each success that changed something is news at once. A new
    // snapshot goes the one road in, its pair's rules in `alertRulesPath`
    // checked and what fired announced; a store that fails raises.
    IntakeOutcome takeIn(const Snapshot& snapshot, const std::string& alertRulesPath);
    int remove(std::span<const std::int64_t> ids);
    int setHidden(std::span<const std::int64_t> ids, bool hidden);

    // The recording; made on the first start.
    void startRecording(const RecorderSettings& settings, std::function<QDateTime()> clock);
    void stopRecording();
    HistoryRecorder* recorder() const { return recorder_.get(); }

    // Looks at the file once, and passes on what opening a history had to
    // say; the watch timer calls it.
    void checkFile();
    QTimer* watchTimer;

signals:
    void snapshotsChanged(const pelmora::ChangedPairs& changed);
    void pairRecorded(const pelmora::IntakeOutcome& outcome);
    // Said once: what opening a history did beside storing, such as setting
    // aside the side files of an earlier file of that name.
    void historyNotice(const QString& text);
    // A desktop notice could not be shown, and why: once, until one is shown again.
    void noticeUndelivered(const QString& why);
    // A new snapshot's alert rules could not be checked, and why: once for
    // each reason until a check succeeds.
    void alertsNotChecked(const QString& why);

private:
    // The data version and the file as they are now, taken as seen.
    void takeAsSeen();
    // Tells the views what changed since the last look: `all` when the
    // file itself changed, else the pairs whose counts moved.
    void changed(bool all);
    void passOnNotices();
    // What a new snapshot, stored here or by the recording, has to tell.
    void told(const IntakeOutcome& outcome);

    std::string path_;
    HistoryHealth health_;
    std::unique_ptr<HistoryStore> reader_;
    std::unique_ptr<AlertLog> alertReader_;
    // Counts the reading connection's openings, so the alerts follow it.
    std::uint64_t readerOpenings_ = 0;
    std::uint64_t alertReaderOpening_ = 0;
    std::unique_ptr<HistoryStore> writer_;
    std::string alertProblem_;  // the last reason told by alertsNotChecked
    // Before the recorder, which posts to it, so that it outlives it.
    NoticeDelivery notices_;
    std::unique_ptr<HistoryRecorder> recorder_;
    std::int64_t seenVersion_ = -1;
    std::uint64_t seenDevice_ = 0;
    std::uint64_t seenInode_ = 0;
    bool seenMissing_ = true;
    // Per pair kind as last told: how many snapshots, how many shown, the
    // newest id. Cheap to read (the counts are kept) and enough to tell
    // which pairs another program's write touched.
    struct PairCounts {
        std::int64_t all = 0;
        std::int64_t shown = 0;
        std::int64_t newest = 0;
        bool operator==(const PairCounts&) const = default;
    };
    static std::map<std::int16_t, PairCounts> pairCounts(HistoryStore& store);
    static std::vector<std::int16_t> countedKinds();
    std::map<std::int16_t, PairCounts> seenPairs_;
    bool pairsSeen_ = false;
};

} // namespace pelmora

Q_DECLARE_METATYPE(pelmora::ChangedPairs)
