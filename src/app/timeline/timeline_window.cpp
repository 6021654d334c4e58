// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/timeline/timeline_window.h"

#include "history/alerts/alert_log.h"
#include "base/error.h"
#include "app/history/history_controller.h"
#include "app/study/study_window.h"
#include "base/pairs.h"
#include "app/shell/guard.h"
#include "app/shell/picture_save.h"
#include "app/timeline/period_words.h"
#include "app/shell/qt_base.h"
#include "app/shell/placement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLocale>
#include <QPainter>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>

namespace pelmora {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kClickSlackPixels = 4;

// Sellers one hue, buyers another, nothing in between white.
const QColor kSellers(196, 40, 40);
const QColor kBuyers(30, 90, 190);
const QColor kNothing(250, 250, 250);
// Orders pulled and added since the snapshot before: hues of their own, so
// that the change never reads as the sides.
const QColor kPulled(118, 42, 131);
const QColor kAdded(27, 120, 55);
// Stop marks, outlined: readable on every gradient.
const QColor kBuyStops(255, 200, 0);
const QColor kSellStops(0, 205, 225);
const QColor kAlerts(200, 0, 150);

bool diverging(const GridRequest& request)
{
    return request.mode == GridMode::Change || isNetSeries(request.series);
}

QCPColorGradient gradientFor(const GridRequest& request)
{
    const GridSeries series = request.series;
    QCPColorGradient g;
    g.clearColorStops();
    if (diverging(request)) {
        g.setColorStopAt(0, request.mode == GridMode::Change ? kPulled : kSellers);
        g.setColorStopAt(0.5, kNothing);
        g.setColorStopAt(1, request.mode == GridMode::Change ? kAdded : kBuyers);
    } else {
        const bool sell = series == GridSeries::OrdersSell || series == GridSeries::TradesSell;
        g.setColorStopAt(0, kNothing);
        g.setColorStopAt(1, sell ? kSellers : kBuyers);
    }
    // No bin, or no snapshot there: the background shows.
    g.setNanHandling(QCPColorGradient::nhTransparent);
    return g;
}

const char* const kSeriesCaptions[] = {"Orders: buyers",   "Orders: sellers", "Orders: buyers - sellers",
                                       "Trades: long",     "Trades: short",   "Trades: long - short"};
// In the order of the grid's mode names.
const char* const kModeCaptions[] = {"Absolute", "Incremental", "Change"};

// A step line: where a value is empty the line breaks, the step before it
// held up to there.
void addStep(QCPGraph* line, double key, double value)
{
    if (std::isnan(value) && !line->data()->isEmpty() && !std::isnan((line->data()->constEnd() - 1)->value))
        line->addData(key, (line->data()->constEnd() - 1)->value);
    line->addData(key, value);
}

QCPGraph* addMarks(QCustomPlot* plot, QCPAxis* keys, QCPAxis* values, const QString& name,
                   QCPScatterStyle::ScatterShape shape, const QColor& fill)
{
    QCPGraph* marks = plot->addGraph(keys, values);
    marks->setName(name);
    marks->setLineStyle(QCPGraph::lsNone);
    marks->setScatterStyle(QCPScatterStyle(shape, QPen(QColor(20, 20, 20), 1), QBrush(fill), 9));
    return marks;
}

// How long typing in the bin width may pause before the map is drawn.
constexpr int kBinPauseMs = 400;

// What the colour map shows, made on the worker: the cells within the
// prices the axis spans, and the values most of them agree on.
struct MapCells {
    std::unique_ptr<QCPColorMapData> data;  // none: nothing to draw
    QCPRange values{0, 1};
    std::pair<double, double> axis{0, -1};
};

MapCells cellsOf(const TimelineMap& map)
{
    MapCells out;
    // The prices most snapshots agree on, not the extremes: a misread price
    // neither stretches the axis nor makes the map taller.
    out.axis = priceAxisRange(map);
    const auto [axisLow, axisHigh] = out.axis;
    auto [low, high] = map.binRange();
    if (axisLow <= axisHigh && low <= high) {
        low = std::max(low, map.binOf(axisLow));
        high = std::min(high, map.binOf(axisHigh));
    }
    if (map.cells.empty() || high < low)
        return out;
    const std::vector<int> shown = map.shownCells();
    const int keys = static_cast<int>(map.cells.size());
    const int rows = static_cast<int>(std::max<std::int64_t>(high - low + 1, 2));
    out.data = std::make_unique<QCPColorMapData>(
        keys, rows, QCPRange(map.begin + map.step / 2, map.begin + (keys - 0.5) * map.step),
        QCPRange(map.binPrice(low), map.binPrice(low + rows - 1)));
    out.data->fill(kNaN);
    std::vector<double> values;
    for (int c = 0; c < keys; ++c) {
        const int s = shown[static_cast<std::size_t>(c)];
        if (s < 0)
            continue;
        const TimeCell& cell = map.cells[static_cast<std::size_t>(s)];
        const auto from = std::lower_bound(cell.bins.begin(), cell.bins.end(), low,
                                           [](const GridCell& g, std::int64_t b) { return g.bin < b; });
        for (auto it = from; it != cell.bins.end() && it->bin <= high; ++it) {
            const double v = cell.value(*it);
            out.data->setCell(c, static_cast<int>(it->bin - low), v);
            if (s == c)
                values.push_back(v);
        }
    }
    // What most cells agree on: one unusual snapshot takes the end colour
    // instead of washing out the rest. Diverging scales are centred on 0:
    // as much added as pulled, as many buyers as sellers.
    const auto [least, most] = agreedValueRange(values, diverging(map.request));
    out.values = QCPRange(least, most);
    return out;
}

} // namespace

// Shared by the window and its worker's jobs: the worker's own reading
// connection, kept open between jobs (closing one may fold the log, which
// the controller's watch would take for news), and the rebuild asked last.
struct TimelineWindow::Worker {
    std::mutex busy;
    std::unique_ptr<HistoryStore> store;
    std::string path;
    std::atomic<std::uint64_t> latest{0};
};

// A rebuild as the worker hands it over.
struct TimelineWindow::Drawn {
    std::uint64_t asked = 0;
    TimelineMap map;
    std::vector<FiredAlert> alerts;
    QString message;
    MapCells cells;
};

namespace {

// The fired alerts of the request's pair and period, oldest first; what went wrong, if anything.
QString readAlerts(HistoryStore& store, const GridRequest& request, std::vector<FiredAlert>& alerts)
{
    const SnapshotFilter& snapshots = request.snapshots;
    try {
        AlertLog(store).forEach(
            snapshots.pair,
            [&](const FiredAlert& a) {
                alerts.push_back(a);
                return true;
            },
            snapshots.from, snapshots.to);
        if (!alerts.empty() && !snapshots.includeHidden) {
            // A hidden snapshot is not drawn, nor is what fired on it.
            std::vector<std::int64_t> ids =
                store.hiddenIds(SnapshotFilter(snapshots.pair, snapshots.from, snapshots.to, true));
            std::sort(ids.begin(), ids.end());
            std::erase_if(alerts, [&](const FiredAlert& a) { return std::binary_search(ids.begin(), ids.end(), a.snapshotId); });
        }
        return {};
    } catch (const std::exception& e) {
        // The map stands without them.
        alerts.clear();
        return QString::fromStdString(e.what());
    }
}

} // namespace

TimelineWindow::TimelineWindow(Guard& guard, Interaction& interaction, const FormatSettings& format,
                               const TimelineSettings& settings, HistoryController& history, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , guard_(guard)
    , interaction_(interaction)
    , format_(format)
    , settings_(settings)
    , history_(history)
    , worker_(std::make_shared<Worker>())
    , pool_(std::make_unique<QThreadPool>())
{
    // One job at a time: a newer one waits, and finds itself the last or not.
    pool_->setMaxThreadCount(1);
    setObjectName("TimelineForm");
    setWindowTitle("Timeline");
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(960, 640);

    periodChoice = new QComboBox(this);
    periodChoice->setObjectName("periodChoice");
    periodChoice->addItems({"Last 24 hours", "Last 7 days", "Last 30 days", "All", "From - to"});
    periodChoice->setCurrentIndex(Last7Days);
    const QDateTime now = settings_.clock();
    fromTime = new QDateTimeEdit(now.addDays(-7), this);
    fromTime->setObjectName("fromTime");
    toTime = new QDateTimeEdit(now, this);
    toTime->setObjectName("toTime");
    for (QDateTimeEdit* edit : {fromTime, toTime}) {
        edit->setDisplayFormat("yyyy-MM-dd hh:mm");
        edit->setCalendarPopup(true);
        edit->setEnabled(false);
    }
    seriesChoice = new QComboBox(this);
    seriesChoice->setObjectName("seriesChoice");
    for (const char* caption : kSeriesCaptions)
        seriesChoice->addItem(caption);
    seriesChoice->setCurrentIndex(static_cast<int>(GridSeries::OrdersNet));
    modeChoice = new QComboBox(this);
    modeChoice->setObjectName("modeChoice");
    for (const char* caption : kModeCaptions)
        modeChoice->addItem(caption);
    binPips = new QSpinBox(this);
    binPips->setObjectName("binPips");
    binPips->setRange(0, kMaxBinPips);
    binPips->setSuffix(" pip bins");
    binPips->setSpecialValueText("Bins: least without gaps");
    binPips->setValue(0);
    showHidden = new QCheckBox("Show hidden", this);
    showHidden->setObjectName("showHidden");
    followNewest = new QCheckBox("Follow", this);
    followNewest->setObjectName("followNewest");
    followNewest->setChecked(true);
    followNewest->setToolTip("Keep the newest snapshot in view as snapshots come");
    wholePeriodButton = new QPushButton("Whole period", this);
    wholePeriodButton->setObjectName("wholePeriodButton");
    wholePeriodButton->setToolTip("Show the whole period again (Home)");
    saveButton = new QPushButton("Save as &PNG...", this);
    saveButton->setObjectName("saveButton");
    const auto layerBox = [this](const char* caption, const char* name, bool on) {
        auto* box = new QCheckBox(caption, this);
        box->setObjectName(name);
        box->setChecked(on);
        return box;
    };
    showStops = layerBox("Stop clusters", "showStops", true);
    showLongShare = layerBox("Trades: long", "showLongShare", true);
    showBuyOrderShare = layerBox("Orders: buyers", "showBuyOrderShare", true);
    showLosingLongShare = layerBox("Longs losing", "showLosingLongShare", false);
    showLosingShortShare = layerBox("Shorts losing", "showLosingShortShare", false);
    showAlerts = layerBox("Alerts", "showAlerts", true);
    studyButton = new QPushButton("Stud&y...", this);
    studyButton->setObjectName("studyButton");
    readout = new QLabel(this);
    readout->setObjectName("readout");
    readout->setMinimumWidth(360);
    // Two lines whatever it reads: a glyph of a fallback font must not lay
    // the window out again, and replot the map, at every move; and the end
    // of a long read-out (an alert's rule) wraps instead of being cut.
    readout->setWordWrap(true);
    readout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    readout->setFixedHeight(2 * readout->fontMetrics().lineSpacing() + 4);
    timelineMessage = new QLabel(this);
    timelineMessage->setObjectName("timelineMessage");
    timelineMessage->setWordWrap(true);
    timelineMessage->hide();

    timelinePlot = new QCustomPlot(this);
    timelinePlot->setObjectName("timelinePlot");
    timelinePlot->plotLayout()->clear();
    mapRect = new QCPAxisRect(timelinePlot);
    shareRect = new QCPAxisRect(timelinePlot);
    colourScale = new QCPColorScale(timelinePlot);
    timelinePlot->plotLayout()->addElement(0, 0, mapRect);
    timelinePlot->plotLayout()->addElement(0, 1, colourScale);
    timelinePlot->plotLayout()->addElement(1, 0, shareRect);
    timelinePlot->plotLayout()->setRowStretchFactor(0, 3);
    timelinePlot->plotLayout()->setRowStretchFactor(1, 1);
    auto* sides = new QCPMarginGroup(timelinePlot);
    mapRect->setMarginGroup(QCP::msLeft | QCP::msRight, sides);
    shareRect->setMarginGroup(QCP::msLeft | QCP::msRight, sides);
    auto* ends = new QCPMarginGroup(timelinePlot);
    mapRect->setMarginGroup(QCP::msTop | QCP::msBottom, ends);
    colourScale->setMarginGroup(QCP::msTop | QCP::msBottom, ends);

    // Local time on both time axes, which move together.
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeSpec(Qt::LocalTime);
    // Day ticks keep the time of day of the origin: local midnight, not
    // the epoch's (01:00 in Central Europe).
    ticker->setTickOrigin(static_cast<double>(QDate(2000, 1, 1).startOfDay().toSecsSinceEpoch()));
    ticker->setDateTimeFormat("dd MMM\nhh:mm");
    QCPAxis* mapTime = mapRect->axis(QCPAxis::atBottom);
    QCPAxis* shareTime = shareRect->axis(QCPAxis::atBottom);
    mapTime->setTicker(ticker);
    mapTime->setTickLabels(false);
    shareTime->setTicker(ticker);
    connect(mapTime, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), shareTime,
            qOverload<const QCPRange&>(&QCPAxis::setRange));
    connect(shareTime, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), mapTime,
            qOverload<const QCPRange&>(&QCPAxis::setRange));
    mapRect->axis(QCPAxis::atLeft)->setLabel("Price");
    QCPAxis* shareAxis = shareRect->axis(QCPAxis::atLeft);
    shareAxis->setLabel("Share %\n(cell mean)");
    shareAxis->setRange(0, 100);
    timelinePlot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    shareRect->setRangeDrag(Qt::Horizontal);
    shareRect->setRangeZoom(Qt::Horizontal);

    map = new QCPColorMap(mapTime, mapRect->axis(QCPAxis::atLeft));
    map->setColorScale(colourScale);
    map->setInterpolate(false);
    priceLine = timelinePlot->addGraph(mapTime, mapRect->axis(QCPAxis::atLeft));
    priceLine->setName("Current price");
    priceLine->setPen(QPen(QColor(20, 20, 20), 1.5));
    priceLine->setLineStyle(QCPGraph::lsStepLeft);
    orderShareLine = timelinePlot->addGraph(shareTime, shareAxis);
    orderShareLine->setName("Orders: buyers");
    orderShareLine->setPen(QPen(kBuyers, 1.5));
    orderShareLine->setLineStyle(QCPGraph::lsStepLeft);
    tradeShareLine = timelinePlot->addGraph(shareTime, shareAxis);
    tradeShareLine->setName("Trades: long");
    tradeShareLine->setPen(QPen(QColor(230, 140, 20), 1.5));
    tradeShareLine->setLineStyle(QCPGraph::lsStepLeft);
    losingLongLine = timelinePlot->addGraph(shareTime, shareAxis);
    losingLongLine->setName("Longs losing");
    losingLongLine->setPen(QPen(QColor(30, 160, 160), 1.5, Qt::DashLine));
    losingLongLine->setLineStyle(QCPGraph::lsStepLeft);
    losingShortLine = timelinePlot->addGraph(shareTime, shareAxis);
    losingShortLine->setName("Shorts losing");
    losingShortLine->setPen(QPen(QColor(150, 60, 20), 1.5, Qt::DashLine));
    losingShortLine->setLineStyle(QCPGraph::lsStepLeft);
    // From 0 to 100: a tick across the shares.
    alertMarks = addMarks(timelinePlot, shareTime, shareAxis, "Alert fired", QCPScatterStyle::ssDiamond, kAlerts);
    alertMarks->setLineStyle(QCPGraph::lsImpulse);
    alertMarks->setPen(QPen(kAlerts, 1));
    buyStopMarks = addMarks(timelinePlot, mapTime, mapRect->axis(QCPAxis::atLeft), "Buy stops",
                            QCPScatterStyle::ssTriangleInverted, kBuyStops);
    sellStopMarks = addMarks(timelinePlot, mapTime, mapRect->axis(QCPAxis::atLeft), "Sell stops",
                             QCPScatterStyle::ssTriangle, kSellStops);
    shareLegend_ = new QCPLegend;
    shareRect->insetLayout()->addElement(shareLegend_, Qt::AlignTop | Qt::AlignRight);
    shareLegend_->setLayer("legend");
    shareLegend_->setFont(QFont(font().family(), 8));
    shareLegend_->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    stopsLegend_ = new QCPLegend;
    mapRect->insetLayout()->addElement(stopsLegend_, Qt::AlignTop | Qt::AlignRight);
    stopsLegend_->setLayer("legend");
    stopsLegend_->setFont(QFont(font().family(), 8));
    buyStopMarks->addToLegend(stopsLegend_);
    sellStopMarks->addToLegend(stopsLegend_);

    // The hover cursor lies on a buffered layer of its own: moving it
    // repaints that layer, never the map.
    timelinePlot->addLayer("cursor", timelinePlot->layer("overlay"), QCustomPlot::limBelow);
    timelinePlot->layer("cursor")->setMode(QCPLayer::lmBuffered);
    for (QCPItemStraightLine** line : {&cursorTime_, &cursorPrice_}) {
        *line = new QCPItemStraightLine(timelinePlot);
        (*line)->setLayer("cursor");
        (*line)->setClipAxisRect(mapRect);
        (*line)->setPen(QPen(QColor(60, 60, 60), 1, Qt::DashLine));
        (*line)->setSelectable(false);
        for (QCPItemPosition* p : {(*line)->point1, (*line)->point2})
            p->setAxes(mapTime, mapRect->axis(QCPAxis::atLeft));
        (*line)->setVisible(false);
    }

    // Two rows, when and what: in one the window could not be narrower
    // than about 1,170 pixels, wider than many a screen at a scale of 1.5.
    auto* period = new QHBoxLayout;
    period->addWidget(periodChoice);
    period->addWidget(fromTime);
    period->addWidget(toTime);
    period->addWidget(followNewest);
    period->addWidget(wholePeriodButton);
    period->addStretch();
    period->addWidget(studyButton);
    period->addWidget(saveButton);
    auto* drawn = new QHBoxLayout;
    drawn->addWidget(seriesChoice);
    drawn->addWidget(modeChoice);
    drawn->addWidget(binPips);
    drawn->addWidget(showHidden);
    drawn->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(period);
    layout->addLayout(drawn);
    layout->addWidget(timelineMessage);
    layout->addWidget(timelinePlot, 1);
    auto* layers = new QHBoxLayout;
    for (QCheckBox* box :
         {showStops, showLongShare, showBuyOrderShare, showLosingLongShare, showLosingShortShare, showAlerts}) {
        layers->addWidget(box);
        connect(box, &QCheckBox::toggled, this, [this] { guard_.run([this] { showLayers(); }); });
    }
    layers->addStretch();
    layout->addLayout(layers);
    layout->addWidget(readout);
    showLayers();

    const auto rebuildOnChange = [this] { guard_.run([this] { rebuild(Redraw::Controls); }); };
    const auto periodChange = [this] { guard_.run([this] { rebuild(Redraw::Anew); }); };
    connect(periodChoice, &QComboBox::currentIndexChanged, this, [this, periodChange](int index) {
        fromTime->setEnabled(index == FromTo);
        toTime->setEnabled(index == FromTo);
        periodChange();
    });
    connect(fromTime, &QDateTimeEdit::dateTimeChanged, this, periodChange);
    connect(toTime, &QDateTimeEdit::dateTimeChanged, this, periodChange);
    connect(seriesChoice, &QComboBox::currentIndexChanged, this, rebuildOnChange);
    connect(modeChoice, &QComboBox::currentIndexChanged, this, rebuildOnChange);
    // Typing "25" draws once, after the pause, not at the "2".
    binPause_ = new QTimer(this);
    binPause_->setSingleShot(true);
    binPause_->setInterval(kBinPauseMs);
    connect(binPause_, &QTimer::timeout, this, rebuildOnChange);
    connect(binPips, &QSpinBox::valueChanged, binPause_, qOverload<>(&QTimer::start));
    connect(showHidden, &QCheckBox::toggled, this, rebuildOnChange);
    connect(followNewest, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            guard_.run([this] { keepNewestInView(); });
    });
    connect(wholePeriodButton, &QPushButton::clicked, this, [this] { guard_.run([this] { showWholePeriod(); }); });
    // A drag or a turn of the wheel on either axis is the user's view.
    for (QCPAxis* axis : {mapTime, shareTime, mapRect->axis(QCPAxis::atLeft)})
        connect(axis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] {
            if (!settingView_)
                userView_ = true;
        });
    // Keys on the plot: +/- zoom, arrows pan, Home the whole period.
    timelinePlot->setFocusPolicy(Qt::StrongFocus);
    timelinePlot->installEventFilter(this);
    connect(saveButton, &QPushButton::clicked, this, [this] { guard_.run([this] { SaveClick(); }); });
    connect(studyButton, &QPushButton::clicked, this, [this] { guard_.run([this] { StudyClick(); }); });
    connect(timelinePlot, &QCustomPlot::beforeReplot, this, [this] { sizeStopMarks(); });
    connect(timelinePlot, &QCustomPlot::mouseMove, this,
            [this](QMouseEvent* e) { guard_.run([this, e] { hover(e); }); });
    connect(timelinePlot, &QCustomPlot::mousePress, this, [this](QMouseEvent* e) { pressedAt_ = e->pos(); });
    connect(timelinePlot, &QCustomPlot::mouseRelease, this,
            [this](QMouseEvent* e) { guard_.run([this, e] { release(e); }); });

    savePictureDialog.title = "Save the timeline";
    savePictureDialog.filter = "Portable Network Graphics (*.png)";

    // Laid out: no larger than the screen where the layout allows.
    FitOnScreen(this);

    // The history's news; a hidden window catches up when shown.
    connect(&history_, &HistoryController::snapshotsChanged, this,
            [this](const ChangedPairs& changed) { news(changed); });
}

TimelineWindow::~TimelineWindow()
{
    // A job under way stops at its next snapshot; none may outlive the window.
    worker_->latest = 0;
    pool_->waitForDone();
}

void TimelineWindow::news(const ChangedPairs& changed)
{
    if (changed.all) {
        // Perhaps another file under the name: the worker lets go of the old
        // one now, after any job under way, and opens the new one when asked.
        pool_->start([worker = worker_] {
            const std::lock_guard lock(worker->busy);
            worker->store.reset();
        });
    }
    if (!changed.concerns(pairKind_))
        return;
    if (isVisible())
        guard_.run([this] { rebuild(Redraw::News); });
    else
        stale_ = true;
}

void TimelineWindow::showPair(std::int16_t pairKind)
{
    if (!findPair(pairKind))
        throw Error("The Timeline needs a pair.");
    if (pairKind != pairKind_) {
        // What was read out belongs to the other pair.
        readout->clear();
        showCursor(0, 0, false);
    }
    pairKind_ = pairKind;
    setWindowTitle("Timeline " + qs(findPair(pairKind)->text));
    rebuild(Redraw::Anew);
    show();
    raise();
    activateWindow();
    // The keys zoom and pan from the start.
    timelinePlot->setFocus();
}

void TimelineWindow::choosePeriod(const QString& period)
{
    static_assert(Last24Hours == 0 && AllTime == kPeriodWords.size() - 1, "the words in the choice's order");
    if (const std::optional<int> choice = periodWordIndex(period)) {
        const QSignalBlocker quiet(periodChoice);
        periodChoice->setCurrentIndex(*choice);
        fromTime->setEnabled(false);
        toTime->setEnabled(false);
        return;
    }
    throw Error(std::string("The period is ") + kPeriodWordsText + ", not \"" + period.toStdString() + "\".");
}

void TimelineWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (stale_)
        guard_.run([this] { rebuild(Redraw::News); });
}

GridRequest TimelineWindow::request() const
{
    GridRequest r;
    r.snapshots.pair = PairFilter::only(pairKind_);
    r.snapshots.includeHidden = showHidden->isChecked();
    r.series = static_cast<GridSeries>(seriesChoice->currentIndex());
    r.mode = static_cast<GridMode>(std::max(modeChoice->currentIndex(), 0));
    r.binPips = binPips->value();
    const std::int64_t now = settings_.clock().toSecsSinceEpoch();
    switch (periodChoice->currentIndex()) {
    case Last24Hours:
        r.snapshots.from = now - 86'400;
        break;
    case Last7Days:
        r.snapshots.from = now - 7 * 86'400;
        break;
    case Last30Days:
        r.snapshots.from = now - 30 * 86'400;
        break;
    case FromTo:
        r.snapshots.from = fromTime->dateTime().toSecsSinceEpoch();
        r.snapshots.to = toTime->dateTime().toSecsSinceEpoch();
        if (*r.snapshots.from >= *r.snapshots.to)
            throw Error("The period ends before it begins.");
        break;
    default:
        break;
    }
    return r;
}

void TimelineWindow::rebuild(Redraw why)
{
    ++rebuilds_;
    stale_ = false;
    binPause_->stop();
    // A whole period asked and not drawn yet stays asked.
    if (!(why_ == Redraw::Anew && shown_ != asked_))
        why_ = why;
    const std::uint64_t asked = ++asked_;
    worker_->latest = asked;
    GridRequest r;
    try {
        r = request();
    } catch (const std::exception& e) {
        // Nothing to read: said at once, and whatever is under way is dropped.
        auto nothing = std::make_shared<Drawn>();
        nothing->asked = asked;
        nothing->message = QString::fromStdString(e.what());
        drawn(nothing);
        return;
    }
    const double interval = std::chrono::duration<double>(settings_.recordInterval).count();
    const std::string path = history_.path();
    const QString pairText = qs(findPair(pairKind_)->text);
    std::shared_ptr<Worker> worker = worker_;
    pool_->start([this, worker, asked, r, interval, path, pairText]() mutable {
        const std::lock_guard lock(worker->busy);
        const auto goOn = [&] { return worker->latest == asked; };
        if (!goOn())
            return;  // a newer one follows
        auto out = std::make_shared<Drawn>();
        out->asked = asked;
        try {
            if (!worker->store || worker->path != path) {
                worker->store.reset();
                worker->store = std::make_unique<HistoryStore>(path, HistoryStore::Access::Read);
                worker->path = path;
            }
            HistoryStore& store = *worker->store;
            const bool least = r.binPips == 0;
            // The least width without stripes for the widest pictures in
            // view, asked before the map is built so that it is built once.
            if (least)
                r.binPips = leastFullBinPips(store.widestScale(r.snapshots, isOrdersSeries(r.series)));
            out->map = buildTimelineMap(store, r, interval, kMaxTimeCells, goOn);
            // A wider picture stored meanwhile: once more, at the width it needs.
            if (least && goOn() && leastFullBinPips(out->map.widestScale) > r.binPips) {
                r.binPips = leastFullBinPips(out->map.widestScale);
                out->map = buildTimelineMap(store, r, interval, kMaxTimeCells, goOn);
            }
            if (!goOn())
                return;
            if (out->map.snapshots == 0)
                out->message = "No snapshot of " + pairText + " in this period.";
            else
                out->message = readAlerts(store, r, out->alerts);
            out->cells = cellsOf(out->map);
        } catch (const std::exception& e) {
            out->map = TimelineMap{};
            out->alerts.clear();
            out->cells = MapCells{};
            out->message = QString::fromStdString(e.what());
        }
        // Dropped with the window if it is gone by then.
        QMetaObject::invokeMethod(this, [this, out] { drawn(out); }, Qt::QueuedConnection);
    });
}

bool TimelineWindow::drawing() const
{
    return binPause_->isActive() || shown_ != asked_;
}

void TimelineWindow::drawn(const std::shared_ptr<Drawn>& result)
{
    if (result->asked != asked_)
        return;  // a newer one is on its way
    shown_ = asked_;
    map_ = std::move(result->map);
    alerts_ = std::move(result->alerts);
    timelineMessage->setText(result->message);
    timelineMessage->setVisible(!result->message.isEmpty());
    draw(*result, why_);
    // Drawn: the title says so, with the number drawn.
    setWindowTitle(QString("Timeline %1: %2 snapshot%3")
                       .arg(qs(findPair(pairKind_)->text), QLocale().toString(static_cast<qlonglong>(map_.snapshots)),
                            map_.snapshots == 1 ? "" : "s"));
}

void TimelineWindow::draw(Drawn& result, Redraw why)
{
    // The lines in the order of CellShare.
    QCPGraph* const shareLines[kCellShares] = {tradeShareLine, orderShareLine, losingLongLine, losingShortLine};
    for (QCPGraph* g : {priceLine, tradeShareLine, orderShareLine, losingLongLine, losingShortLine, buyStopMarks,
                        sellStopMarks, alertMarks})
        g->data()->clear();
    const GridSeries series = map_.request.series;
    map->setGradient(gradientFor(map_.request));
    colourScale->axis()->setLabel(
        QString(kSeriesCaptions[static_cast<int>(series)]) +
        (map_.request.mode == GridMode::Change ? "\nchange since the previous snapshot\n(a cell: since the last one before it)"
                             : "\n(a cell: the mean of its snapshots)"));
    const PairInfo* pair = findPair(pairKind_);
    QCPAxis* priceAxis = mapRect->axis(QCPAxis::atLeft);
    // Fixed decimals: 1.0900, not 1.09.
    priceAxis->setNumberFormat("f");
    priceAxis->setNumberPrecision(pair ? pair->priceDecimals : 4);

    // Local time; with the year once the period crosses one.
    const auto year = [](double t) { return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t)).date().year(); };
    const auto timeFormat = [&](double from, double to) {
        if (auto ticker = qSharedPointerCast<QCPAxisTickerDateTime>(shareRect->axis(QCPAxis::atBottom)->ticker()))
            ticker->setDateTimeFormat(year(from) != year(to) ? "dd MMM yyyy\nhh:mm" : "dd MMM\nhh:mm");
    };
    MapCells& cells = result.cells;
    const bool empty = !cells.data;
    // Nothing drawn labels no price and no value that nothing had.
    priceAxis->setTickLabels(!empty);
    colourScale->axis()->setTickLabels(!empty);
    const bool keep = why != Redraw::Anew && (userView_ || (why == Redraw::News && !followNewest->isChecked()));
    if (why == Redraw::Anew)
        userView_ = false;
    if (empty) {
        map->data()->clear();
        // The time axis still spans the period asked for (the last day of "All").
        const auto to = static_cast<double>(map_.request.snapshots.to.value_or(settings_.clock().toSecsSinceEpoch()));
        const double from = map_.request.snapshots.from ? static_cast<double>(*map_.request.snapshots.from) : to - 86'400;
        timeFormat(from, to);
        whole_ = QCPRange(from, to);
        wholePrice_ = priceAxis->range();
        if (!keep)
            setView(whole_, std::nullopt);
        showLayers();
        return;
    }
    // From the first cell to the end of the last: the newest snapshot has
    // its interval's width inside the frame, not a line on its edge.
    whole_ = QCPRange(map_.begin, map_.begin + static_cast<double>(map_.cells.size()) * map_.step);
    timeFormat(whole_.lower, whole_.upper);
    const auto [axisLow, axisHigh] = cells.axis;
    map->setData(cells.data.release());
    map->setDataRange(cells.values);
    wholePrice_ = axisLow <= axisHigh ? QCPRange(axisLow, axisHigh) : map->data()->valueRange();

    // The lines follow the cells and break where the map is blank: a point
    // at each cell's first snapshot, held to the end of what it shows.
    const std::vector<int> shown = map_.shownCells();
    const int keys = static_cast<int>(map_.cells.size());
    const double reach = 1.5 * map_.interval;
    for (int c = 0; c < keys; ++c) {
        const int s = shown[static_cast<std::size_t>(c)];
        if (s < 0)
            continue;
        const TimeCell& cell = map_.cells[static_cast<std::size_t>(s)];
        if (s == c) {
            const auto t = static_cast<double>(cell.firstTaken);
            priceLine->addData(t, cell.price());
            for (std::size_t k = 0; k < kCellShares; ++k)
                addStep(shareLines[k], t, cell.share(static_cast<CellShare>(k)));
            const double centre = map_.begin + (c + 0.5) * map_.step;
            if (cell.buyStops)
                buyStopMarks->addData(centre, cell.buyStops->price);
            if (cell.sellStops)
                sellStopMarks->addData(centre, cell.sellStops->price);
        }
        const bool runEnds = c + 1 == keys || shown[static_cast<std::size_t>(c) + 1] < 0;
        if (!runEnds)
            continue;
        const bool last = c + 1 == keys;
        const double stop = static_cast<double>(cell.lastTaken) + (last ? map_.interval : reach);
        priceLine->addData(stop, cell.price());
        for (std::size_t k = 0; k < kCellShares; ++k)
            addStep(shareLines[k], stop, cell.share(static_cast<CellShare>(k)));
        if (!last) {
            const auto next = std::find_if(map_.cells.begin() + c + 1, map_.cells.end(),
                                           [](const TimeCell& t) { return t.snapshots > 0; });
            const double blank = next == map_.cells.end() ? stop + map_.step
                                                          : (stop + static_cast<double>(next->firstTaken)) / 2;
            for (QCPGraph* g : {priceLine, tradeShareLine, orderShareLine, losingLongLine, losingShortLine})
                g->addData(blank, kNaN);
        }
    }
    for (const FiredAlert& a : alerts_)
        alertMarks->addData(static_cast<double>(a.takenAt), 100);
    if (!keep)
        setView(whole_, wholePrice_);
    else if (why == Redraw::News && followNewest->isChecked())
        keepNewestInView();
    showLayers();
}

QCPRange TimelineWindow::wholeTimeRange() const
{
    return whole_;
}

void TimelineWindow::setView(const QCPRange& time, const std::optional<QCPRange>& price)
{
    const bool before = settingView_;
    settingView_ = true;
    mapRect->axis(QCPAxis::atBottom)->setRange(time);
    if (price)
        mapRect->axis(QCPAxis::atLeft)->setRange(*price);
    settingView_ = before;
}

void TimelineWindow::keepNewestInView()
{
    if (map_.snapshots == 0)
        return;
    const QCPRange now = mapRect->axis(QCPAxis::atBottom)->range();
    // The newest snapshot with its interval, at the right edge if it lies beyond it.
    if (now.upper >= whole_.upper && now.lower <= whole_.upper)
        return;
    setView(QCPRange(whole_.upper - now.size(), whole_.upper), std::nullopt);
    timelinePlot->replot();
}

void TimelineWindow::showWholePeriod()
{
    userView_ = false;
    setView(whole_, map_.snapshots > 0 ? std::optional(wholePrice_) : std::nullopt);
    timelinePlot->replot();
}

void TimelineWindow::zoomTime(double factor)
{
    QCPAxis* time = mapRect->axis(QCPAxis::atBottom);
    time->scaleRange(factor, time->range().center());
    timelinePlot->replot();
}

void TimelineWindow::panTime(double fraction)
{
    QCPAxis* time = mapRect->axis(QCPAxis::atBottom);
    time->moveRange(time->range().size() * fraction);
    timelinePlot->replot();
}

void TimelineWindow::panPrice(double fraction)
{
    QCPAxis* price = mapRect->axis(QCPAxis::atLeft);
    price->moveRange(price->range().size() * fraction);
    timelinePlot->replot();
}

bool TimelineWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != timelinePlot || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    constexpr double kZoom = 1.25;
    constexpr double kPan = 0.1;
    bool taken = true;
    guard_.run([&] {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            zoomTime(1 / kZoom);
            break;
        case Qt::Key_Minus:
            zoomTime(kZoom);
            break;
        case Qt::Key_Left:
            panTime(-kPan);
            break;
        case Qt::Key_Right:
            panTime(kPan);
            break;
        case Qt::Key_Up:
            panPrice(kPan);
            break;
        case Qt::Key_Down:
            panPrice(-kPan);
            break;
        case Qt::Key_Home:
            showWholePeriod();
            break;
        default:
            taken = false;
        }
    });
    return taken || QWidget::eventFilter(watched, event);
}

void TimelineWindow::sizeStopMarks()
{
    constexpr double kLargest = 9;
    constexpr double kSmallest = 4;
    QCPAxis* time = buyStopMarks->keyAxis();
    const double cell = map_.cells.empty() || map_.step <= 0
                            ? kLargest
                            : std::abs(time->coordToPixel(map_.begin + map_.step) - time->coordToPixel(map_.begin));
    const double size = std::clamp(std::floor(cell), kSmallest, kLargest);
    for (QCPGraph* marks : {buyStopMarks, sellStopMarks}) {
        QCPScatterStyle style = marks->scatterStyle();
        if (style.size() != size) {
            style.setSize(size);
            // Outlined only where the marks stand apart; close together
            // the outlines would be all one sees.
            style.setPen(size < kLargest ? QPen(style.brush().color().darker(140), 1) : QPen(QColor(20, 20, 20), 1));
            marks->setScatterStyle(style);
        }
    }
}

void TimelineWindow::showLayers()
{
    // The legend lists what is shown.
    shareLegend_->clearItems();
    const std::pair<QCPGraph*, QCheckBox*> lines[] = {{tradeShareLine, showLongShare},
                                                      {orderShareLine, showBuyOrderShare},
                                                      {losingLongLine, showLosingLongShare},
                                                      {losingShortLine, showLosingShortShare}};
    for (const auto& [line, box] : lines) {
        line->setVisible(box->isChecked());
        if (box->isChecked())
            line->addToLegend(shareLegend_);
    }
    alertMarks->setVisible(showAlerts->isChecked());
    if (showAlerts->isChecked() && !alertMarks->data()->isEmpty())
        alertMarks->addToLegend(shareLegend_);
    shareLegend_->setVisible(shareLegend_->itemCount() > 0);
    for (QCPGraph* marks : {buyStopMarks, sellStopMarks})
        marks->setVisible(showStops->isChecked());
    stopsLegend_->setVisible(showStops->isChecked());
    timelinePlot->replot();
}

void TimelineWindow::showCursor(double key, double price, bool onMap)
{
    cursorTime_->setVisible(onMap);
    cursorPrice_->setVisible(onMap);
    if (onMap) {
        cursorTime_->point1->setCoords(key, 0);
        cursorTime_->point2->setCoords(key, 1);
        cursorPrice_->point1->setCoords(0, price);
        cursorPrice_->point2->setCoords(1, price);
    }
    timelinePlot->layer("cursor")->replot();
}

void TimelineWindow::hover(QMouseEvent* event)
{
    const QPointF pos = event->position();
    QCPAxisRect* over = mapRect->rect().contains(pos.toPoint())     ? mapRect
                        : shareRect->rect().contains(pos.toPoint()) ? shareRect
                                                                    : nullptr;
    if (!over || map_.snapshots == 0) {
        readout->clear();
        showCursor(0, 0, false);
        return;
    }
    const double key = over->axis(QCPAxis::atBottom)->pixelToCoord(pos.x());
    const int c = map_.cellAt(key);
    const int s = c < 0 ? -1 : map_.shownCells()[static_cast<std::size_t>(c)];
    const TimeCell* cell = s < 0 ? nullptr : &map_.cells[static_cast<std::size_t>(s)];
    const auto timeText = [this](std::int64_t seconds, const char* format) {
        const DateTime t = toDateTime(QDateTime::fromSecsSinceEpoch(seconds));
        return qs(std::to_string(t.year) + formatDateTime(format, t, format_));
    };
    // Over a snapshot, its own time and id; elsewhere the pointer's time.
    QString text = cell ? timeText(cell->lastTaken, "-mm-dd hh:nn:ss") + "   snapshot " + QString::number(cell->lastId)
                        : timeText(static_cast<std::int64_t>(std::floor(key)), "-mm-dd hh:nn");
    if (cell && cell->snapshots > 1)
        text += " (cell: mean of " + QLocale().toString(static_cast<qlonglong>(cell->snapshots)) + ")";
    if (over == mapRect) {
        const double price = mapRect->axis(QCPAxis::atLeft)->pixelToCoord(pos.y());
        const std::int64_t bin = map_.binOf(price);
        text += "   " + qs(formatPrice(map_.binPrice(bin), pairKind_, format_));
        if (!cell) {
            text += "   no snapshot";
        } else {
            const double v = cell->valueAt(bin);
            // Values are the bars' lengths in pixels, summed in the bin.
            const auto number = [this](double x) {
                const QString sign = map_.request.mode == GridMode::Change && x > 0 ? "+" : "";
                return sign + (x == std::floor(x) ? QLocale().toString(static_cast<qlonglong>(x))
                                                  : QLocale().toString(x, 'f', 1));
            };
            if (std::isnan(v)) {
                text += "   no column";
            } else {
                text += "   value " + number(v) + " px";
                // Drawn in the end colour: the scale spans what most cells agree on.
                const QCPRange scale = map->dataRange();
                if (v > scale.upper || v < scale.lower)
                    text += " (beyond the colour scale's " + number(v > scale.upper ? scale.upper : scale.lower) + ")";
            }
            const auto stops = [this](const char* side, const std::optional<StopCluster>& cluster) {
                return cluster ? QString(" %1 %2 (%3 px)")
                                     .arg(side, qs(formatPrice(cluster->price, pairKind_, format_)),
                                          QLocale().toString(static_cast<qlonglong>(cluster->value)))
                               : QString();
            };
            if (showStops->isChecked() && (cell->buyStops || cell->sellStops))
                text += QString("   stops in %1 pip bins:").arg(map_.request.binPips) + stops("buy", cell->buyStops) +
                        stops("sell", cell->sellStops);
        }
        showCursor(key, price, true);
    } else {
        if (cell) {
            const auto share = [this](double v) {
                return std::isnan(v) ? QString("-") : qs(formatFixed(v, 1, format_)) + " %";
            };
            text += "   trades: long " + share(cell->share(CellShare::Long)) + "   orders: buyers " +
                    share(cell->share(CellShare::BuyOrder)) + "   longs losing " +
                    share(cell->share(CellShare::LosingLong)) + "   shorts losing " +
                    share(cell->share(CellShare::LosingShort));
        }
        showCursor(0, 0, false);
    }
    // The alerts that fired on the snapshots of the cell.
    for (const FiredAlert& a : alerts_)
        if (showAlerts->isChecked() && s >= 0 && map_.cellAt(static_cast<double>(a.takenAt)) == s)
            text += "   alert: " + qs(firedRuleText(a, format_) + " at " + firedValueText(a, format_));
    readout->setText(text);
}

void TimelineWindow::release(QMouseEvent* event)
{
    // A click, not the end of a drag, on a snapshot's column.
    if ((event->pos() - pressedAt_).manhattanLength() > kClickSlackPixels || event->button() != Qt::LeftButton ||
        !mapRect->rect().contains(event->pos()))
        return;
    const std::int64_t id = snapshotAt(mapRect->axis(QCPAxis::atBottom)->pixelToCoord(event->position().x()));
    if (id != 0 && loadSnapshot)
        loadSnapshot(id);
}

QString TimelineWindow::periodText() const
{
    if (periodChoice->currentIndex() != FromTo)
        return periodChoice->currentText();
    return fromTime->dateTime().toString("yyyy-MM-dd hh:mm") + " - " + toTime->dateTime().toString("yyyy-MM-dd hh:mm");
}

QString TimelineWindow::titleLine() const
{
    const PairInfo* pair = findPair(pairKind_);
    const int width = map_.request.binPips;
    return QString("%1   %2   %3   %4 pip bin%5   %6")
        .arg(pair ? qs(pair->text) : QString(), kSeriesCaptions[static_cast<int>(map_.request.series)],
             kModeCaptions[static_cast<std::size_t>(map_.request.mode)],
             QString::number(width),
             width == 1 ? "" : "s", periodText());
}

void TimelineWindow::SaveClick()
{
    SavePictureAs(interaction_, savePictureDialog, [this] {
        // The cursor is the screen's alone.
        const bool shown = cursorTime_->visible();
        cursorTime_->setVisible(false);
        cursorPrice_->setVisible(false);
        const QImage plot = timelinePlot->toPixmap().toImage();
        cursorTime_->setVisible(shown);
        cursorPrice_->setVisible(shown);
        // A title line above the plot says what the picture shows.
        const QFontMetrics metrics(font());
        const int band = metrics.height() + 8;
        QImage image(plot.width(), plot.height() + band, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.drawImage(0, band, plot);
            painter.setPen(Qt::black);
            painter.setFont(font());
            painter.drawText(QRect(6, 0, image.width() - 12, band), Qt::AlignLeft | Qt::AlignVCenter, titleLine());
        }
        return image;
    });
}

void TimelineWindow::StudyClick()
{
    // The period first: a history that cannot be read opens no empty window.
    const GridRequest shown = request();
    auto* study = findChild<StudyWindow*>();
    if (!study)
        study = new StudyWindow(guard_, interaction_, history_, this);
    study->showStudy(pairKind_, shown.snapshots.from, shown.snapshots.to, shown.snapshots.includeHidden);
}

} // namespace pelmora
