// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Timeline window: the stored snapshots of one pair drawn at once, time
// across and price up, with the current price, the stop clusters and the
// fired alerts over the map and the crowd's shares under it. Not modal; a
// view on the history's controller, it rebuilds when the snapshots of its
// pair change and does nothing otherwise. The map is built on a worker, the
// newest change winning; the user's zoom and pan stay across a rebuild.
#include "history/alerts/alert_rules.h"
#include "history/store/history_store.h"
#include "base/numbers.h"
#include "app/shell/interaction.h"
#include "history/analysis/timeline_map.h"

#include <QDateTime>
#include <QWidget>
#include <qcustomplot.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QMouseEvent;
class QPushButton;
class QSpinBox;
class QTimer;
class QCustomPlot;
class QCPAxisRect;
class QCPColorMap;
class QCPColorScale;
class QCPGraph;
class QCPItemStraightLine;
class QCPLegend;
class QThreadPool;

namespace pelmora {

class Guard;
class HistoryController;
struct ChangedPairs;

struct TimelineSettings {
    std::chrono::milliseconds recordInterval{20 * 60'000};
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
};

class TimelineWindow : public QWidget {
    Q_OBJECT
public:
    enum Period { Last24Hours, Last7Days, Last30Days, AllTime, FromTo };

    TimelineWindow(Guard& guard, Interaction& interaction, const FormatSettings& format,
                   const TimelineSettings& settings, HistoryController& history, QWidget* parent = nullptr);
    ~TimelineWindow() override;

    // Shows the pair; the read-out and the cursor of another pair go.
    void showPair(std::int16_t pairKind);
    std::int16_t pairKind() const { return pairKind_; }
    // "24h", "7d", "30d" or "all"; raises on another word.
    void choosePeriod(const QString& period);

    // Why the map is drawn again, which says what becomes of the view.
    enum class Redraw {
        Controls,  // the same period drawn otherwise: the view stays where the user put it
        News,      // snapshots came or went: the view stays, Follow keeps the newest in it
        Anew,      // another pair or period: the whole period
    };
    // Streams the snapshots of the controls' choice on the worker and draws
    // them when they are read; a newer rebuild drops an older one. A history
    // that cannot be read leaves the map empty and the message says why.
    void rebuild(Redraw why = Redraw::Controls);
    // How many rebuilds so far: an idle window makes none.
    int rebuilds() const { return rebuilds_; }
    // A change waits for its pause or is being drawn.
    bool drawing() const;
    // The whole period in view again (Home); Follow stays as it is.
    void showWholePeriod();
    // The time axis zoomed about its middle (factor < 1 closer), or moved
    // by a fraction of its width; the price axis moved likewise.
    void zoomTime(double factor);
    void panTime(double fraction);
    void panPrice(double fraction);
    // What the whole period spans: from the first cell to the newest
    // snapshot's interval; an empty range before anything is drawn.
    QCPRange wholeTimeRange() const;

    const TimelineMap& timeMap() const { return map_; }
    // The snapshot drawn at that time (the newest of its cell); 0 for none.
    std::int64_t snapshotAt(double seconds) const { return map_.snapshotAt(seconds); }
    // The bin width drawn: the spin box's, or the least without stripes.
    int binWidth() const { return map_.request.binPips; }
    // What the map shows, the saved picture's first line: pair, series,
    // mode, bin width and period.
    QString titleLine() const;

    void SaveClick();
    // Opens the Study window on the pair and period shown.
    void StudyClick();

    QComboBox* periodChoice;
    QDateTimeEdit* fromTime;
    QDateTimeEdit* toTime;
    QComboBox* seriesChoice;
    QComboBox* modeChoice;
    QSpinBox* binPips;  // 0: the least width without stripes
    QCheckBox* showHidden;
    // On at start: each new snapshot is brought into view.
    QCheckBox* followNewest;
    QPushButton* wholePeriodButton;
    QPushButton* saveButton;
    QPushButton* studyButton;
    QLabel* readout;
    QLabel* timelineMessage;
    QCustomPlot* timelinePlot;
    QCPAxisRect* mapRect;
    QCPAxisRect* shareRect;
    QCPColorMap* map;
    QCPColorScale* colourScale;
    QCPGraph* priceLine;
    QCPGraph* orderShareLine;
    QCPGraph* tradeShareLine;
    QCPGraph* losingLongLine;
    QCPGraph* losingShortLine;
    // Each cell's stop clusters: buy stops above the price, sell stops below.
    QCPGraph* buyStopMarks;
    QCPGraph* sellStopMarks;
    // A tick at each fired alert's snapshot.
    QCPGraph* alertMarks;
    // What is drawn over and under the map; none of them rebuilds.
    QCheckBox* showStops;
    QCheckBox* showLongShare;
    QCheckBox* showBuyOrderShare;
    QCheckBox* showLosingLongShare;
    QCheckBox* showLosingShortShare;
    QCheckBox* showAlerts;

    // The fired alerts of the pair in the period drawn, oldest first.
    const std::vector<FiredAlert>& alerts() const { return alerts_; }

    // Loads a snapshot on the main chart; an error it raises is the click's error.
    std::function<void(std::int64_t)> loadSnapshot;
    FileDialogState savePictureDialog;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Drawn;
    struct Worker;

    // The controls' choice; a bin width of 0 is worked out on the worker.
    GridRequest request() const;
    QString periodText() const;
    void news(const ChangedPairs& changed);
    void drawn(const std::shared_ptr<Drawn>& result);
    void draw(Drawn& result, Redraw why);
    // Sets an axis range as the window's own doing, not the user's.
    void setView(const QCPRange& time, const std::optional<QCPRange>& price);
    // With Follow on, the view moved to show the newest snapshot.
    void keepNewestInView();
    void hover(QMouseEvent* event);
    void release(QMouseEvent* event);
    void showCursor(double key, double price, bool onMap);
    // The stop marks no wider than a time cell on the screen: at 2,000
    // cells full-size marks would run into a wall.
    void sizeStopMarks();
    // Shows or hides what a check box stands for.
    void showLayers();

    Guard& guard_;
    Interaction& interaction_;
    FormatSettings format_;
    TimelineSettings settings_;
    HistoryController& history_;
    std::int16_t pairKind_ = 1;
    TimelineMap map_;
    std::vector<FiredAlert> alerts_;
    QCPLegend* shareLegend_ = nullptr;
    QCPLegend* stopsLegend_ = nullptr;
    int rebuilds_ = 0;
    // Changed while hidden: rebuilt when shown.
    bool stale_ = false;
    std::shared_ptr<Worker> worker_;
    std::unique_ptr<QThreadPool> pool_;
    // The rebuild asked last, the last one drawn, and why it was asked.
    std::uint64_t asked_ = 0;
    std::uint64_t shown_ = 0;
    Redraw why_ = Redraw::Anew;
    // Since the last Anew drawn: whether the user zoomed or panned.
    bool userView_ = false;
    bool settingView_ = false;
    QTimer* binPause_ = nullptr;
    QCPRange whole_;
    QCPRange wholePrice_;
    QPoint pressedAt_;
    QCPItemStraightLine* cursorTime_ = nullptr;
    QCPItemStraightLine* cursorPrice_ = nullptr;
};

} // namespace pelmora
