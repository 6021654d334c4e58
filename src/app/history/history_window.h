// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The History window: the stored snapshots, newest first and read a page at
// a time, a pair filter, Load and Delete, and the last outcome of the
// recording for each pair. Not modal.
#include "history/alerts/alert_rules.h"
#include "app/history/history_recorder.h"
#include "history/store/history_store.h"
#include "history/analysis/timeline_map.h"
#include "base/numbers.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <map>
#include <set>
#include <utility>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QComboBox;
class QDateEdit;
class QLabel;
class QMenu;
class QPushButton;
class QTableView;
class QTableWidget;

namespace pelmora {

class Guard;
class HistoryController;

// The text of a history's failure; for a damaged history with the commands
// that tell what is damaged and save what is left.
QString historyFailureText(const std::exception& e);

// The snapshots of one filter, newest first. The row count is the whole
// count of the filter; rows are read from the store a page at a time as
// they are asked for, and only some pages are held. A history found damaged
// is read whole instead, going on past the rows that cannot be read: each
// stands in the list, marked, where the reading met it.
class SnapshotListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kPageRows = 200;
    // The pages held at most; the farthest from the one read goes first.
    static constexpr std::size_t kHeldPages = 64;

    SnapshotListModel(const FormatSettings& format, HistoryController& history, QObject* parent = nullptr);

    // Counts the list again; a file that cannot be read leaves it empty and
    // error() says why. A history found damaged is read whole again.
    void reload(PairFilter pairs);
    // Puts the snapshots stored since in their places, leaving the rows (and
    // a view's selection) on their snapshots; returns how many came, or -1
    // when the list was read again instead.
    int addNewer();
    // Forgets that the history was found damaged: another file.
    void forgetDamage() { walking_ = false; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    std::int64_t idAt(int row) const;
    // The row of a snapshot of the filter, read or not; -1 for none.
    int rowOf(std::int64_t id) const;
    // The row of the newest snapshot taken before `takenAt`, or of the
    // snapshot (takenAt, id): how many of the filter come before it.
    std::int64_t positionOf(std::int64_t takenAt, std::int64_t id = INT64_MAX) const;
    bool hiddenAt(int row) const;
    // Why the row cannot be read; empty for a row read.
    QString damageAt(int row) const;
    // The rows met so far that cannot be read.
    std::int64_t damagedCount() const { return static_cast<std::int64_t>(damaged_.size()); }
    // Its price lies further from both neighbours of its pair than its own
    // pictures reach; why, or empty.
    QString suspectWhy(int row) const;
    bool suspectAt(int row) const { return !suspectWhy(row).isEmpty(); }
    // The ids of these rows (first, last; both in), in list order, read from
    // the store as needed.
    std::vector<std::int64_t> idsOf(std::vector<std::pair<int, int>> rowRanges) const;
    // All snapshots of the filter; unknown when the file cannot be read.
    std::optional<std::int64_t> total() const { return total_; }
    const QString& error() const { return error_; }
    // Why the fired alerts are not shown; empty while they are.
    const QString& alertsError() const { return alertsError_; }

signals:
    // Rows that cannot be read came, or the reading failed: the window's message changes.
    void messageChanged();

private:
    struct Entry {
        SnapshotRow row;  // only its id for a row that cannot be read
        QString damage;   // why it cannot be read; empty for a row read
    };
    const Entry* entryAt(int row) const;
    const SnapshotRow* readRowAt(int row) const;
    // Reads the page of the row when it is not held (its alerts with it).
    void ensurePage(std::int64_t page) const;
    // The whole list, past the rows that cannot be read.
    std::vector<Entry> walk() const;
    void startWalking() const;
    void readAlerts(std::span<const Entry> rows) const;
    void fail(const std::exception& e) const;
    void clear();

    FormatSettings format_;
    HistoryController& history_;
    PairFilter pairs_;
    // What rowCount says; changed only inside the model's change signals.
    int shownRows_ = 0;
    mutable std::optional<std::int64_t> total_;
    mutable QString error_;
    mutable bool failed_ = false;
    // Read whole: the history was found damaged.
    mutable bool walking_ = false;
    mutable std::vector<Entry> walked_;
    struct Page {
        std::vector<Entry> rows;
        // The filter's count when read: a page read after a store, before the
        // list took the new rows in, is no witness of the rows shown.
        std::int64_t countAtRead = 0;
    };
    mutable std::map<std::int64_t, Page> pages_;
    mutable std::set<std::int64_t> alertPages_;
    mutable std::unordered_set<std::int64_t> damaged_;
    // The fired alerts of the pages read, by snapshot id; none for most.
    mutable std::unordered_map<std::int64_t, std::vector<FiredAlert>> alerts_;
    mutable QString alertsError_;
    mutable QString lateError_;
};

class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    HistoryWindow(Guard& guard, const FormatSettings& format, HistoryController& history, QWidget* parent = nullptr);

    // Another history file.
    void setHistoryPath(const std::string& path);
    // Shows the snapshots again, keeping the filter, the current row and
    // the rows in view.
    void refresh();
    // Shows the snapshots stored since, keeping the selection and the rows in view.
    void snapshotsAdded();
    // Shows each pair's last recording outcome.
    void showOutcomes(const std::array<std::optional<IntakeOutcome>, 5>& outcomes);
    // Shows, while storing fails, since when the history has not been written and why.
    void showWriteHealth();

    // The ids of the selected rows, in list order.
    std::vector<std::int64_t> selectedIds() const;
    // How many rows are selected, without reading them.
    std::int64_t selectedCount() const;
    // Deleted in transactions of at most this many.
    static constexpr std::size_t kDeleteBatch = 10'000;
    void LoadClick();
    void DeleteClick();
    // Hides the selected snapshots from the grid and the Timeline, or shows them again.
    void HideClick(bool hidden);
    // The Timeline of the filter's pair; with all pairs shown it asks for one.
    void TimelineClick();
    // Goes to the newest snapshot of the day in the date field, or the
    // nearest older one.
    void GoToDateClick();

    QComboBox* pairFilter;
    QDateEdit* dateField;
    QPushButton* goToDateButton;
    QTableView* snapshotList;
    QLabel* snapshotCount;
    QLabel* historyMessage;
    QLabel* writeMessage;
    // Why the desktop was not told of what the recording found.
    QLabel* noticeMessage;
    QPushButton* loadButton;
    QPushButton* deleteButton;
    QPushButton* hideButton;
    QPushButton* unhideButton;
    QMenu* rowMenu;
    QTableWidget* recordingResults;
    QPushButton* timelineButton;
    QMenu* timelinePairs;
    QPushButton* signalsButton;
    QPushButton* crowdButton;

    // Puts the snapshot on the chart; an error it raises is the Load's error.
    std::function<void(std::int64_t)> loadSnapshot;
    // Opens the Timeline of a pair.
    std::function<void(std::int16_t)> openTimeline;
    // Opens the figures of what the main window shows.
    std::function<void()> openSignals;
    // Opens the newest figures of all five pairs.
    std::function<void()> openCrowd;

    // The rows the list keeps in view however small the screen.
    static constexpr int kLeastListRows = 8;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showCount();
    // The row at the top of the view, to keep it there when rows come above.
    std::int64_t topId() const;
    void keepAtTop(std::int64_t id, bool scrolled);
    void fitRecordingResults();
    // The list's height that shows so many rows whole, with its header and
    // a horizontal scroll bar.
    int listHeight(int rows) const;
    std::vector<std::pair<int, int>> selectedRanges() const;
    // Each pair's last round: this window's, or a newer one that another
    // program recorded, as the history holds it.
    void showRecorded();

    Guard& guard_;
    FormatSettings format_;
    HistoryController& history_;
    SnapshotListModel* model_;
    // The snapshot of the current row, taken when it became current.
    std::int64_t currentId_ = 0;
    std::array<std::optional<IntakeOutcome>, 5> outcomes_;
    // The list with every column whole.
    int listWidth_ = 0;
};

} // namespace pelmora
