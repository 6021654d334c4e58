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
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QComboBox;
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

// The snapshots of one filter, fetched from the store as the view scrolls.
// Reading goes on past rows that cannot be read; each stands in the list,
// marked, where the reading met it.
class SnapshotListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kPageRows = 200;

    SnapshotListModel(const FormatSettings& format, HistoryController& history, QObject* parent = nullptr);

    // Reads the list again, page by page until it holds at least `rows`
    // rows. A file that cannot be read leaves the list empty and error()
    // says why.
    void reload(std::int16_t pairKind, int rows = 0);
    // Puts the snapshots stored since in their places, leaving the rows held
    // (and a view's selection) as they are; returns how many came.
    int addNewer();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    std::int64_t idAt(int row) const;
    int rowOf(std::int64_t id) const;
    bool hiddenAt(int row) const;
    // Why the row cannot be read; empty for a row read.
    QString damageAt(int row) const;
    // The rows met so far that cannot be read.
    std::int64_t damagedCount() const { return static_cast<std::int64_t>(damaged_.size()); }
    // Its price lies further from both neighbours of its pair (among the
    // rows held) than its own pictures reach.
    bool suspectAt(int row) const;
    // All snapshots of the filter, loaded or not; unknown when the file cannot be read.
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
    // Up to a page of rows after `after`, with the rows that cannot be read
    // met on the way and not held yet; `readable` says how many were read.
    std::vector<Entry> readPage(const std::optional<ListCursor>& after, int& readable);
    // The page after the rows held; marks the end when it is short.
    std::vector<Entry> nextPage();
    // Takes the page's rows in at `at`, noting the ones that cannot be read.
    void take(std::vector<Entry>& page, std::size_t at);
    const SnapshotRow* readRowAt(int row) const;

    void fail(const std::exception& e);
    // The fired alerts of rows come in, in one read.
    void readAlerts(std::span<const SnapshotRow> rows);

    FormatSettings format_;
    HistoryController& history_;
    bool reading_ = false;
    std::int16_t pairKind_ = 0;
    std::vector<Entry> rows_;
    std::unordered_set<std::int64_t> damaged_;
    std::optional<std::int64_t> total_;
    bool atEnd_ = true;
    QString error_;
    // The fired alerts of the rows held, by snapshot id; none for most.
    std::unordered_map<std::int64_t, std::vector<FiredAlert>> alerts_;
    QString alertsError_;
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
    void LoadClick();
    void DeleteClick();
    // Hides the selected snapshots from the grid and the Timeline, or shows them again.
    void HideClick(bool hidden);
    // The Timeline of the filter's pair; with all pairs shown it asks for one.
    void TimelineClick();

    QComboBox* pairFilter;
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showCount();
    // The row at the top of the view, to keep it there when rows come above.
    std::int64_t topId() const;
    void keepAtTop(std::int64_t id, bool scrolled);
    void fitRecordingResults();

    Guard& guard_;
    FormatSettings format_;
    HistoryController& history_;
    SnapshotListModel* model_;
};

} // namespace pelmora
