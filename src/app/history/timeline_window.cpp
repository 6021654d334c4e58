// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/timeline_window.h"

#include "error.h"
#include "guard.h"
#include "pairs.h"
#include "picture_save.h"
#include "qt_base.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace pelmora {

namespace {

// Marks what is absent: a map cell with this value is transparent, and a graph's line breaks at
// it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kPollMs = 2000;
// Sum of the horizontal and vertical way between press and release. 2 across and 2 down make 4,
// still a click; 3 and 2 make a drag.
constexpr int kClickSlackPixels = 4;

// Sellers one hue, buyers another, nothing in between white.
const QColor kSellers(196, 40, 40);
const QColor kBuyers(30, 90, 190);
const QColor kNothing(250, 250, 250);

// Gives the colours by position from 0 to 1; draw() sets which values those ends stand for. A net
// series has two hues meeting in the middle, a single side runs from near white to its own hue.
QCPColorGradient gradientFor(GridSeries series)
{
    QCPColorGradient g;
    g.clearColorStops();
    if (isNetSeries(series)) {
        // The middle means a value of 0 only because draw() makes the data range of a net series
        // symmetrical.
        g.setColorStopAt(0, kSellers);
        g.setColorStopAt(0.5, kNothing);
        g.setColorStopAt(1, kBuyers);
    } else {
        // Short trades share the sellers' hue, and long trades fall to the buyers' hue with the
        // buy orders.
        const bool sell = series == GridSeries::OrdersSell || series == GridSeries::TradesSell;
        g.setColorStopAt(0, kNothing);
        g.setColorStopAt(1, sell ? kSellers : kBuyers);
    }
    // No bin, or no snapshot there: the background shows.
    g.setNanHandling(QCPColorGradient::nhTransparent);
    return g;
}

// In the order of GridSeries: the box's index is cast to the series in request(), and draw() uses
// the series as an index here. A series added or moved there must be added or moved here.
const char* const kSeriesCaptions[] = {"Orders: buyers",   "Orders: sellers", "Orders: buyers - sellers",
                                       "Trades: long",     "Trades: short",   "Trades: long - short"};

} // namespace

// With begin 1000 and step 300, the time 1650 lies in cell 2, as 650 / 300 is rounded down. Times
// outside the cells give -1, and so does NaN, which the negated comparison catches.
int TimeCells::cellAt(double seconds) const
{
    if (column.empty() || step <= 0 || !(seconds >= begin))
        return -1;
    // Compared as a double before the cast, because a time far to the right, after zooming out,
    // could give a number that does not fit an int.
    const double c = std::floor((seconds - begin) / step);
    return c < static_cast<double>(column.size()) ? static_cast<int>(c) : -1;
}

// The colour map needs cells of equal width, but snapshots come at uneven times, so each cell is
// given the index of the column it shows, or -1 for blank. With an interval of 600, snapshots at
// 0, 600 and 1200 and maxCells of at least 6, the step is 300 and the cells hold 0, 0, 1, 1, 2, 2.
// The columns must come oldest first.
TimeCells layOutTime(const TimelineGrid& grid, double intervalSeconds, int maxCells)
{
    TimeCells t;
    const std::vector<GridColumn>& cols = grid.columns;
    if (cols.empty())
        return t;
    // At least a second, so that even a single snapshot gets a width above zero.
    const double interval = std::max(intervalSeconds, 1.0);
    // A column lasts until the next snapshot, but no longer than this. With an interval of 600, a
    // next snapshot at 700 leaves no gap; one at 1200 leaves the map blank from 900 on.
    const double reach = 1.5 * interval;
    // Half the closest two snapshots' distance, so each gets a cell and a
    // column that reaches one and a half intervals shows as wide as it is.
    double closest = interval;
    // The search starts from the interval, so longer gaps never widen the cells. Two snapshots of
    // the same second are passed over, as a distance of 0 would give a step of 0.
    for (std::size_t k = 1; k < cols.size(); ++k) {
        const double gap = static_cast<double>(cols[k].takenAt - cols[k - 1].takenAt);
        if (gap > 0)
            closest = std::min(closest, gap);
    }
    double step = closest / 2;
    const double begin = static_cast<double>(cols.front().takenAt);
    const double end = static_cast<double>(cols.back().takenAt) + interval;
    // A long period would need too many cells, so the step grows until about maxCells cover it,
    // and it never falls below a second. Snapshots closer together than a cell may then get no
    // cell of their own.
    step = std::max({step, (end - begin) / std::max(maxCells, 2), 1.0});
    // At least two cells, because draw() spans the map from the centre of the first to the centre
    // of the last, and those must differ.
    const auto n = static_cast<std::size_t>(std::max(2.0, std::ceil((end - begin) / step)));
    t.begin = begin;
    t.step = step;
    t.column.assign(n, -1);
    // Moves only forward through the columns while the cells go by, so both are walked once.
    std::size_t j = 0;
    for (std::size_t c = 0; c < n; ++c) {
        const double centre = begin + (static_cast<double>(c) + 0.5) * step;
        // Goes on to the latest snapshot taken at or before the cell's centre; of several with the
        // same time, the last one wins.
        while (j + 1 < cols.size() && static_cast<double>(cols[j + 1].takenAt) <= centre)
            ++j;
        const double start = static_cast<double>(cols[j].takenAt);
        // The last column has no successor to end it and is given one interval, which is also how
        // far the cells reach.
        const double stop = j + 1 < cols.size()
                                ? std::min(static_cast<double>(cols[j + 1].takenAt), start + reach)
                                : start + interval;
        if (start <= centre && centre < stop)
            t.column[c] = static_cast<int>(j);
    }
    return t;
}

// Controls get their starting values before they are connected, so nothing is read while the
// window is built. showPair() brings the file and the pair; after that, control changes and the
// timer lead to rebuild(), which fills grid_ and calls draw().
TimelineWindow::TimelineWindow(Guard& guard, Interaction& interaction, const FormatSettings& format,
                               const TimelineSettings& settings, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , guard_(guard)
    , interaction_(interaction)
    , format_(format)
    , settings_(settings)
{
    setObjectName("TimelineForm");
    setWindowTitle("Timeline");
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(960, 640);

    periodChoice = new QComboBox(this);
    periodChoice->setObjectName("periodChoice");
    // The order must agree with the period names that request() switches on, since only the index
    // is passed.
    periodChoice->addItems({"Last 24 hours", "Last 7 days", "Last 30 days", "All", "From - to"});
    periodChoice->setCurrentIndex(Last7Days);
    const QDateTime now = settings_.clock();
    fromTime = new QDateTimeEdit(now.addDays(-7), this);
    fromTime->setObjectName("fromTime");
    toTime = new QDateTimeEdit(now, this);
    toTime->setObjectName("toTime");
    // Both fields stay off until "From - to" is chosen; the other periods do not read them.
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
    modeChoice->addItems({"Absolute", "Incremental"});
    binPips = new QSpinBox(this);
    binPips->setObjectName("binPips");
    binPips->setRange(1, kMaxBinPips);
    binPips->setSuffix(" pip bins");
    saveButton = new QPushButton("Save as &PNG...", this);
    saveButton->setObjectName("saveButton");
    readout = new QLabel(this);
    readout->setObjectName("readout");
    readout->setMinimumWidth(360);
    timelineMessage = new QLabel(this);
    timelineMessage->setObjectName("timelineMessage");
    timelineMessage->setWordWrap(true);
    timelineMessage->hide();

    timelinePlot = new QCustomPlot(this);
    timelinePlot->setObjectName("timelinePlot");
    // A new plot brings an axis rect of its own. Clearing the layout removes it together with the
    // plot's default axes, so everything below has to name its axes itself.
    timelinePlot->plotLayout()->clear();
    mapRect = new QCPAxisRect(timelinePlot);
    shareRect = new QCPAxisRect(timelinePlot);
    colourScale = new QCPColorScale(timelinePlot);
    timelinePlot->plotLayout()->addElement(0, 0, mapRect);
    timelinePlot->plotLayout()->addElement(0, 1, colourScale);
    timelinePlot->plotLayout()->addElement(1, 0, shareRect);
    timelinePlot->plotLayout()->setRowStretchFactor(0, 3);
    timelinePlot->plotLayout()->setRowStretchFactor(1, 1);
    // Equal left and right margins in both rects put a given time at the same horizontal place in
    // the map and in the shares below it.
    auto* sides = new QCPMarginGroup(timelinePlot);
    mapRect->setMarginGroup(QCP::msLeft | QCP::msRight, sides);
    shareRect->setMarginGroup(QCP::msLeft | QCP::msRight, sides);
    // Keeps the colour scale exactly as tall as the map beside it.
    auto* ends = new QCPMarginGroup(timelinePlot);
    mapRect->setMarginGroup(QCP::msTop | QCP::msBottom, ends);
    colourScale->setMarginGroup(QCP::msTop | QCP::msBottom, ends);

    // Local time on both time axes, which move together.
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeSpec(Qt::LocalTime);
    ticker->setDateTimeFormat("dd MMM\nhh:mm");
    QCPAxis* mapTime = mapRect->axis(QCPAxis::atBottom);
    QCPAxis* shareTime = shareRect->axis(QCPAxis::atBottom);
    mapTime->setTicker(ticker);
    // The share plot below carries the labels for both.
    mapTime->setTickLabels(false);
    shareTime->setTicker(ticker);
    // The two connections do not chase each other forever: setRange() does nothing when the range
    // is already the one asked for.
    connect(mapTime, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), shareTime,
            qOverload<const QCPRange&>(&QCPAxis::setRange));
    connect(shareTime, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), mapTime,
            qOverload<const QCPRange&>(&QCPAxis::setRange));
    mapRect->axis(QCPAxis::atLeft)->setLabel("Price");
    QCPAxis* shareAxis = shareRect->axis(QCPAxis::atLeft);
    shareAxis->setLabel("Buyers %");
    shareAxis->setRange(0, 100);
    timelinePlot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    // Dragging and zooming here work on time alone, which keeps the percent axis at 0 to 100.
    shareRect->setRangeDrag(Qt::Horizontal);
    shareRect->setRangeZoom(Qt::Horizontal);

    map = new QCPColorMap(mapTime, mapRect->axis(QCPAxis::atLeft));
    map->setColorScale(colourScale);
    // Without blending, a cell has the colour of its own value, and the edge of a gap stays sharp.
    map->setInterpolate(false);
    priceLine = timelinePlot->addGraph(mapTime, mapRect->axis(QCPAxis::atLeft));
    priceLine->setName("Current price");
    priceLine->setPen(QPen(QColor(20, 20, 20), 1.5));
    // A value holds from its snapshot until the next point, just as the map's columns do.
    priceLine->setLineStyle(QCPGraph::lsStepLeft);
    orderShareLine = timelinePlot->addGraph(shareTime, shareAxis);
    orderShareLine->setName("Orders: buyers");
    orderShareLine->setPen(QPen(kBuyers, 1.5));
    orderShareLine->setLineStyle(QCPGraph::lsStepLeft);
    tradeShareLine = timelinePlot->addGraph(shareTime, shareAxis);
    tradeShareLine->setName("Trades: long");
    tradeShareLine->setPen(QPen(QColor(230, 140, 20), 1.5));
    tradeShareLine->setLineStyle(QCPGraph::lsStepLeft);
    auto* legend = new QCPLegend;
    // Added to the layout first, because setLayer() finds a layer by name only once the legend
    // belongs to a plot.
    shareRect->insetLayout()->addElement(legend, Qt::AlignTop | Qt::AlignRight);
    legend->setLayer("legend");
    legend->setFont(QFont(font().family(), 8));
    orderShareLine->addToLegend(legend);
    tradeShareLine->addToLegend(legend);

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
        // New items look for the plot's default axes, which went with the cleared layout, so the
        // positions are given the map's axes by hand.
        for (QCPItemPosition* p : {(*line)->point1, (*line)->point2})
            p->setAxes(mapTime, mapRect->axis(QCPAxis::atLeft));
        (*line)->setVisible(false);
    }

    auto* controls = new QHBoxLayout;
    controls->addWidget(periodChoice);
    controls->addWidget(fromTime);
    controls->addWidget(toTime);
    controls->addWidget(seriesChoice);
    controls->addWidget(modeChoice);
    controls->addWidget(binPips);
    controls->addStretch();
    controls->addWidget(saveButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(timelineMessage);
    layout->addWidget(timelinePlot, 1);
    layout->addWidget(readout);

    const auto rebuildOnChange = [this] { guard_.run([this] { rebuild(); }); };
    // The helper is captured by value, since the connection outlives the constructor. The time
    // fields keep what they held while switched off, so choosing "From - to" draws that period at
    // once.
    connect(periodChoice, &QComboBox::currentIndexChanged, this, [this, rebuildOnChange](int index) {
        fromTime->setEnabled(index == FromTo);
        toTime->setEnabled(index == FromTo);
        rebuildOnChange();
    });
    connect(fromTime, &QDateTimeEdit::dateTimeChanged, this, rebuildOnChange);
    connect(toTime, &QDateTimeEdit::dateTimeChanged, this, rebuildOnChange);
    connect(seriesChoice, &QComboBox::currentIndexChanged, this, rebuildOnChange);
    connect(modeChoice, &QComboBox::currentIndexChanged, this, rebuildOnChange);
    connect(binPips, &QSpinBox::valueChanged, this, rebuildOnChange);
    connect(saveButton, &QPushButton::clicked, this, [this] { guard_.run([this] { SaveClick(); }); });
    connect(timelinePlot, &QCustomPlot::mouseMove, this,
            [this](QMouseEvent* e) { guard_.run([this, e] { hover(e); }); });
    // release() measures from here whether the mouse was clicked or dragged.
    connect(timelinePlot, &QCustomPlot::mousePress, this, [this](QMouseEvent* e) { pressedAt_ = e->pos(); });
    connect(timelinePlot, &QCustomPlot::mouseRelease, this,
            [this](QMouseEvent* e) { guard_.run([this, e] { release(e); }); });

    savePictureDialog.title = "Save the timeline";
    savePictureDialog.filter = "Portable Network Graphics (*.png)";

    // Not started here: it runs from showPair() until the window is hidden.
    pollTimer = new QTimer(this);
    pollTimer->setInterval(kPollMs);
    connect(pollTimer, &QTimer::timeout, this, [this] { guard_.run([this] { checkForNewSnapshots(); }); });
}

TimelineWindow::~TimelineWindow() = default;

// Checks the pair before changing anything. The watching store is opened before the map is built,
// and a failure to open it does not stop the window from showing: rebuild() meets the same file
// and puts the reason in the message.
void TimelineWindow::showPair(const std::string& historyPath, std::int16_t pairKind)
{
    if (!findPair(pairKind))
        throw Error("The Timeline needs a pair.");
    path_ = historyPath;
    pairKind_ = pairKind;
    setWindowTitle("Timeline " + qs(findPair(pairKind)->text));
    // The state the map is drawn from: a snapshot stored from now on is news.
    watch_.reset();
    // Stands for no version seen. It goes back to this whenever the watching store is dropped, so
    // a number from one store is not held against another.
    seenVersion_ = -1;
    try {
        watch_ = std::make_unique<HistoryStore>(path_, HistoryStore::Access::Read);
        // Read before rebuild(): a snapshot stored between the two shows up as a change at the
        // next poll. Read afterwards, it could be missed.
        seenVersion_ = watch_->dataVersion();
    } catch (const std::exception&) {
        watch_.reset();  // the rebuild says why
    }
    rebuild();
    pollTimer->start();
    show();
    raise();
    activateWindow();
}

void TimelineWindow::hideEvent(QHideEvent* event)
{
    // Closed, it follows the history no more; showPair looks again.
    pollTimer->stop();
    QWidget::hideEvent(event);
}

// The fixed periods count back from the clock at the time of the call, so they move on with each
// rebuild. Ends left unset do not limit the period.
GridRequest TimelineWindow::request() const
{
    GridRequest r;
    r.pairKind = pairKind_;
    r.series = static_cast<GridSeries>(seriesChoice->currentIndex());
    r.mode = modeChoice->currentIndex() == 0 ? AnalysisMode::Absolute : AnalysisMode::Incremental;
    r.binPips = binPips->value();
    const std::int64_t now = settings_.clock().toSecsSinceEpoch();
    switch (periodChoice->currentIndex()) {
    case Last24Hours:
        // Exact seconds back from now, not calendar days.
        r.from = now - 86'400;
        break;
    case Last7Days:
        r.from = now - 7 * 86'400;
        break;
    case Last30Days:
        r.from = now - 30 * 86'400;
        break;
    case FromTo:
        r.from = fromTime->dateTime().toSecsSinceEpoch();
        r.to = toTime->dateTime().toSecsSinceEpoch();
        // Equal ends are refused too. rebuild() catches this and shows it as its message.
        if (*r.from >= *r.to)
            throw Error("The period ends before it begins.");
        break;
    // "All" leaves both ends open.
    default:
        break;
    }
    return r;
}

// Reads the grid again through a store of its own, apart from the one that watches. The controls
// are read first, so an impossible period does not open the file. Whatever happens with the
// reading, draw() runs, so an old map never stays under a new message.
void TimelineWindow::rebuild()
{
    QString message;
    try {
        const GridRequest r = request();
        HistoryStore store(path_, HistoryStore::Access::Read);
        grid_ = buildTimelineGrid(store, r);
        // An empty period is no failure: the grid is kept and only the message tells of it.
        if (grid_.columns.empty())
            message = "No snapshot of " + qs(findPair(pairKind_)->text) + " in this period.";
    } catch (const std::exception& e) {
        grid_ = TimelineGrid{};
        message = QString::fromStdString(e.what());
    }
    timelineMessage->setText(message);
    timelineMessage->setVisible(!message.isEmpty());
    draw();
}

// Polls the version number and rebuilds only when it has moved. An unchanged history leaves the
// drawing alone, and with it the range the user has zoomed to.
void TimelineWindow::checkForNewSnapshots()
{
    try {
        // The store is missing after a failed opening or reading; each poll tries once more.
        if (!watch_)
            watch_ = std::make_unique<HistoryStore>(path_, HistoryStore::Access::Read);
        const std::int64_t version = watch_->dataVersion();
        if (version == seenVersion_)
            return;
        seenVersion_ = version;
    } catch (const std::exception&) {
        // Not there yet, or replaced: look again next time; the rebuild says why.
        watch_.reset();
        // Execution goes on to the rebuild below, so while the file cannot be read, each poll
        // brings the message up to date. After recovery, the first version read differs from -1
        // and the map is drawn again.
        seenVersion_ = -1;
    }
    rebuild();
}

// Goes from the time to a cell, from the cell to a column and from there to the snapshot's id. A
// blank cell or a time outside the map gives 0, which release() takes as no snapshot.
std::int64_t TimelineWindow::snapshotAt(double seconds) const
{
    const int c = cells_.cellAt(seconds);
    const int j = c < 0 ? -1 : cells_.column[static_cast<std::size_t>(c)];
    return j < 0 ? 0 : grid_.columns[static_cast<std::size_t>(j)].id;
}

// Turns grid_ into the map and the three lines. The series comes from the grid's own request, not
// from the box, so colours and captions belong to the figures drawn. cells_ is kept for the mouse,
// which thereby finds the column that is seen.
void TimelineWindow::draw()
{
    const double interval = std::chrono::duration<double>(settings_.recordInterval).count();
    cells_ = layOutTime(grid_, interval);
    const auto [low, high] = grid_.binRange();
    priceLine->data()->clear();
    orderShareLine->data()->clear();
    tradeShareLine->data()->clear();
    map->setGradient(gradientFor(grid_.request.series));
    colourScale->axis()->setLabel(kSeriesCaptions[static_cast<int>(grid_.request.series)]);
    // No snapshot, or snapshots without a single bin. The lines were emptied above, and the map is
    // emptied here, so nothing of the former pair or period remains.
    if (cells_.column.empty() || high < low) {
        map->data()->clear();
        timelinePlot->replot();
        return;
    }

    const int keys = static_cast<int>(cells_.column.size());
    // One bin alone would give a price range without height. With low and high both 5 the map gets
    // rows 5 and 6, and row 6 stays blank.
    const int values = static_cast<int>(std::max<std::int64_t>(high - low + 1, 2));
    // The plot library wants the centres of the outermost cells, not their edges, hence the half
    // steps. With begin 0, step 300 and 6 cells, the range is 150 to 1650.
    auto* cellsData = new QCPColorMapData(
        keys, values, QCPRange(cells_.begin + cells_.step / 2, cells_.begin + (keys - 0.5) * cells_.step),
        QCPRange(grid_.binPrice(low), grid_.binPrice(low + values - 1)));
    // New map data holds 0 everywhere, which would look like a real value. Only bins present in
    // the grid are filled in below.
    cellsData->fill(kNaN);
    // Both start at 0, so 0 is within the data range even if the values all lie on one side of it.
    std::int64_t least = 0;
    std::int64_t most = 0;
    for (int c = 0; c < keys; ++c) {
        const int j = cells_.column[static_cast<std::size_t>(c)];
        if (j < 0)
            continue;
        // A column that covers several cells is written into each of them.
        for (const GridCell& cell : grid_.cellsOf(grid_.columns[static_cast<std::size_t>(j)])) {
            // Rows count from the lowest bin, so the bin must lie between low and high.
            cellsData->setCell(c, static_cast<int>(cell.bin - low), static_cast<double>(cell.value));
            least = std::min(least, cell.value);
            most = std::max(most, cell.value);
        }
    }
    // The map takes ownership of the data and deletes what it held before.
    map->setData(cellsData);
    if (isNetSeries(grid_.request.series)) {
        // The larger distance from 0 counts for both sides: with values from -30 to 12 the range
        // is -30 to 30, and 0 falls on the neutral colour. The 1 keeps the range from having no
        // width when every value is 0.
        const double m = static_cast<double>(std::max({-least, most, std::int64_t{1}}));
        map->setDataRange(QCPRange(-m, m));
    } else {
        // The upper end lies at least 1 above the lower, for the same reason.
        map->setDataRange(QCPRange(static_cast<double>(least), static_cast<double>(std::max(most, least + 1))));
    }

    // The lines follow the columns and break where the map is blank.
    const double reach = 1.5 * std::max(interval, 1.0);
    const auto& cols = grid_.columns;
    // With an interval of 600, snapshots at 0 and 2400 give points at 0 and 900 with the same
    // value, NaN at 1650, and the next value at 2400. The line holds for 900 seconds and then
    // breaks, as the map does.
    for (std::size_t j = 0; j < cols.size(); ++j) {
        const double t = static_cast<double>(cols[j].takenAt);
        priceLine->addData(t, cols[j].currentPrice);
        orderShareLine->addData(t, cols[j].orderBuyShare);
        tradeShareLine->addData(t, cols[j].tradeLongShare);
        const bool last = j + 1 == cols.size();
        if (last || static_cast<double>(cols[j + 1].takenAt) > t + reach) {
            // The value is repeated at this point because a step line needs a second point to be
            // drawn up to.
            const double end = t + (last ? interval : reach);
            priceLine->addData(end, cols[j].currentPrice);
            orderShareLine->addData(end, cols[j].orderBuyShare);
            tradeShareLine->addData(end, cols[j].tradeLongShare);
            if (!last) {
                // Halfway between the end of one stretch and the start of the next, so the points
                // stay in order of time.
                const double blank = (end + static_cast<double>(cols[j + 1].takenAt)) / 2;
                for (QCPGraph* g : {priceLine, orderShareLine, tradeShareLine})
                    g->addData(blank, kNaN);
            }
        }
    }
    // Fits time and price to the new map, giving up an earlier zoom. The share plot follows
    // through the connected time axes.
    map->rescaleAxes();
    timelinePlot->replot();
}

// A straight line runs endlessly through its two points, so the 0 and 1 only give the direction:
// any two different values would do. Off the map, the key and price are not used.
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
    // Also needed when hiding, or the old cursor would stay on the screen.
    timelinePlot->layer("cursor")->replot();
}

// Writes the time under the mouse and what was recorded there into the readout. Over the map that
// is the bin's value and the cursor is shown; over the shares it is the two percentages, without a
// cursor.
void TimelineWindow::hover(QMouseEvent* event)
{
    const QPointF pos = event->position();
    QCPAxisRect* over = mapRect->rect().contains(pos.toPoint())     ? mapRect
                        : shareRect->rect().contains(pos.toPoint()) ? shareRect
                                                                    : nullptr;
    // Between the plots, or with no snapshots, an old readout would describe a place the mouse has
    // left.
    if (!over || grid_.columns.empty()) {
        readout->clear();
        showCursor(0, 0, false);
        return;
    }
    const double key = over->axis(QCPAxis::atBottom)->pixelToCoord(pos.x());
    const DateTime t = toDateTime(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(key))));
    QString text = qs(std::to_string(t.year) + formatDateTime("-mm-dd hh:nn", t, format_));
    const int c = cells_.cellAt(key);
    const int j = c < 0 ? -1 : cells_.column[static_cast<std::size_t>(c)];
    if (over == mapRect) {
        const double price = mapRect->axis(QCPAxis::atLeft)->pixelToCoord(pos.y());
        // The readout names the price of the bin under the mouse, not the exact price at the
        // pointer.
        const std::int64_t bin = grid_.binOf(price);
        text += "   " + qs(formatPrice(grid_.binPrice(bin), pairKind_, format_));
        // Two different blanks: here no snapshot covers the time; below, one does but has nothing
        // in this bin.
        if (j < 0) {
            text += "   no snapshot";
        } else {
            const auto cells = grid_.cellsOf(grid_.columns[static_cast<std::size_t>(j)]);
            // A binary search, which relies on a column's cells being sorted by rising bin.
            const auto found = std::lower_bound(cells.begin(), cells.end(), bin,
                                                [](const GridCell& a, std::int64_t b) { return a.bin < b; });
            text += found != cells.end() && found->bin == bin ? "   value " + QString::number(found->value)
                                                              : QString("   no column");
        }
        showCursor(key, price, true);
    } else {
        // In a gap, the time alone is shown.
        if (j >= 0) {
            const GridColumn& col = grid_.columns[static_cast<std::size_t>(j)];
            const auto share = [this](double v) {
                // A share can be absent from a snapshot that was recorded; it is then NaN and
                // shown as "-".
                return std::isnan(v) ? QString("-") : qs(formatFixed(v, 1, format_)) + " %";
            };
            text += "   orders: buyers " + share(col.orderBuyShare) + "   trades: long " + share(col.tradeLongShare);
        }
        showCursor(0, 0, false);
    }
    readout->setText(text);
}

void TimelineWindow::release(QMouseEvent* event)
{
    // A click, not the end of a drag, on a snapshot's column.
    if ((event->pos() - pressedAt_).manhattanLength() > kClickSlackPixels || event->button() != Qt::LeftButton ||
        !mapRect->rect().contains(event->pos()))
        return;
    // A click on a blank stretch gives 0 and loads nothing, and neither does a click while no
    // loadSnapshot has been set.
    const std::int64_t id = snapshotAt(mapRect->axis(QCPAxis::atBottom)->pixelToCoord(event->position().x()));
    if (id != 0 && loadSnapshot)
        loadSnapshot(id);
}

// Asks for the name first and draws afterwards, so a cancel leaves the plot untouched. The picture
// is the plot as it stands, with the user's zoom and the window's size.
void TimelineWindow::SaveClick()
{
    try {
        // The chart save's rules: a cancel saves nothing, ".png" is always appended.
        if (!interaction_.askSaveFile(savePictureDialog) || savePictureDialog.fileName.isEmpty())
            return;
        const QString target = savePictureDialog.fileName + ".png";
        // The cursor is the screen's alone.
        const bool shown = cursorTime_->visible();
        // Both lines share one state, so the one flag restores the pair. They are put back before
        // the file is written, so an error in writing cannot leave the cursor hidden.
        cursorTime_->setVisible(false);
        cursorPrice_->setVisible(false);
        const QImage image = timelinePlot->toPixmap().toImage();
        cursorTime_->setVisible(shown);
        cursorPrice_->setVisible(shown);
        SavePng(image, target);
    } catch (...) {
        // Any failure ends here with one fixed text and does not travel on to the guard around the
        // click.
        interaction_.showError(kSavingFailed);
    }
}

} // namespace pelmora
