// SPDX-License-Identifier: GPL-3.0-or-later
// The Timeline window offscreen: its map and lines against the grid and hand
// sums, a gap, the hover read-out without a replot, a click that loads a
// snapshot, a snapshot stored while it is open, and its picture save; the
// change since the previous snapshot, the stop marks, the share lines and
// their check boxes, and the fired alerts.
#include "app_fixture.h"

#include "history/alerts/alert_log.h"
#include "history_samples.h"
#include "app/history/history_controller.h"
#include "app/history/history_window.h"
#include "base/pairs.h"
#include "png_writer.h"
#include "app/timeline/timeline_window.h"
#include "zone_scope.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QSignalSpy>
#include <qcustomplot.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <ostream>
#include <span>

namespace pelmora::testing {
namespace {

constexpr std::int64_t kT0 = 1'260'785'133;  // 14 December 2009 10:05:33 UTC
// Both the spacing of the stored snapshots and the recording interval in the settings. The map
// cuts it in two, so a cell is 600 seconds wide, and before a gap a column reaches 1.5 intervals,
// 1,800 seconds.
constexpr std::int64_t kInterval = 1200;

// Four snapshots of EUR/USD at 0, 1,200, 2,400 and 16,800 seconds after kT0 are in the history
// before a window opens. Most tests open the Timeline, change a control or store a snapshot, call
// settle until the drawing is done, and then compare the map with a grid built from the same file.
class Timeline : public AppFixture {
protected:
    void SetUp() override
    {
        // Set ahead of the base SetUp, so the interval is in place before anything is built from
        // the settings.
        settings.recordInterval = std::chrono::seconds(kInterval);
        AppFixture::SetUp();
        // One day after the first snapshot, so a period of the last 7 days holds all four.
        form1().localClock = [] { return QDateTime::fromSecsSinceEpoch(kT0 + 86'400); };
        // Every 20 minutes, then four hours without a snapshot.
        for (std::int64_t at : {kT0, kT0 + 1200, kT0 + 2400, kT0 + 2400 + 4 * 3600})
            store(at);
    }

    // Writes straight to the file, as another program would. The open windows learn of it through
    // the history's watch or a call of checkFile, so a test has to do one of the two before it
    // looks.
    void store(std::int64_t at)
    {
        Snapshot s = test::sampleSnapshot("eurusd_basic", 1, at, static_cast<int>(taken.size()) + 1);
        // The source text differs from snapshot to snapshot, so a test can tell from a loaded
        // document which one it came from.
        s.source.trades = "trades of " + std::to_string(at);
        // The id is given by the store, so it is copied back before the snapshot is kept in taken.
        s.id = HistoryStore(historyPath(), HistoryStore::Access::Write).store(s).id;
        taken.push_back(s);
    }

    // The Timeline of EUR/USD as the History window opens it.
    TimelineWindow& open()
    {
        trigger(action("FromHistory1"));
        HistoryWindow* history = historyWindow();
        // Found by its data and not by its position, so the order of the list does not matter.
        history->pairFilter->setCurrentIndex(history->pairFilter->findData(QVariant::fromValue(PairFilter::only(1))));
        QTest::mouseClick(history->timelineButton, Qt::LeftButton);
        auto* w = history->findChild<TimelineWindow*>();
        EXPECT_NE(w, nullptr);
        EXPECT_TRUE(w && w->isVisible());
        EXPECT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
        // The map is drawn after the window has opened, so without this wait a test could read a
        // map that is not finished.
        if (w)
            settle(*w);
        return *w;
    }


    // Takes the request the window has drawn, with its series, mode, bin width and period, and
    // builds the grid anew from the file for comparison.
    TimelineGrid gridOf(const TimelineWindow& w)
    {
        HistoryStore store(historyPath(), HistoryStore::Access::Read);
        return buildTimelineGrid(store, w.timeMap().request);
    }

    // The map cell a time and a bin lie in.
    static std::pair<int, int> cellOf(TimelineWindow& w, double seconds, std::int64_t bin)
    {
        // Callers add 300 seconds to a snapshot's time. That is half a cell, so the point lies in
        // the middle of the cell and not on its edge.
        int key = -1;
        int value = -1;
        w.map->data()->coordToCell(seconds, w.timeMap().binPrice(bin), &key, &value);
        return {key, value};
    }

    // Turns a time and a price into a place in the plot widget, for mouse events. The result is
    // rounded to whole pixels, so thin bins can be missed by one.
    static QPoint pixelOf(TimelineWindow& w, double seconds, double price)
    {
        return QPoint(qRound(w.mapRect->axis(QCPAxis::atBottom)->coordToPixel(seconds)),
                      qRound(w.mapRect->axis(QCPAxis::atLeft)->coordToPixel(price)));
    }

    // In the order of storing, which in SetUp is also the order of time: taken[2] is the last
    // before the gap and taken[3] the first after it.
    std::vector<Snapshot> taken;
    // A member, so it is in force before SetUp runs and lasts until the test is over. Times in the
    // read-out can then be compared as fixed text.
    test::ZoneScope utc{"UTC"};
};

TEST_F(Timeline, MapHoldsTheGridAndAGapStaysBlank)
{
    TimelineWindow& w = open();
    const TimelineGrid grid = gridOf(w);
    ASSERT_EQ(w.timeMap().snapshots, 4);
    ASSERT_EQ(grid.columns.size(), 4u);
    // The bins of every snapshot, within the prices they agree on.
    const auto [axisLow, axisHigh] = priceAxisRange(w.timeMap());
    // The map holds the bins that lie both in the grid and on the price axis. Row 0 of the map is
    // the bin low, so a bin's row is its number minus low.
    const std::int64_t low = std::max(grid.binRange().first, grid.binOf(axisLow));
    const std::int64_t high = std::min(grid.binRange().second, grid.binOf(axisHigh));
    QCPColorMapData& data = *w.map->data();
    // Two cells a recording interval, from the first snapshot to one interval after the last.
    EXPECT_EQ(data.keySize(), 2 * (2400 + 4 * 3600 + kInterval) / kInterval);
    // Both ends belong to the map, hence the 1. The width checked above works out as 2 * 18,000 /
    // 1,200 = 30 cells.
    EXPECT_EQ(data.valueSize(), high - low + 1);

    for (std::size_t j = 0; j < grid.columns.size(); ++j) {
        const GridColumn& column = grid.columns[j];
        const auto cells = grid.cellsOf(column);
        // Cells near the lower end, at a third and near the upper end, which needs at least three
        // cells in the column.
        for (const GridCell& cell : {cells[2], cells[cells.size() / 3], cells[cells.size() - 3]}) {
            const auto [key, value] = cellOf(w, static_cast<double>(column.takenAt) + 300, cell.bin);
            EXPECT_EQ(data.cell(key, value), static_cast<double>(cell.value)) << "column " << j;
        }
    }
    // After the third snapshot its column reaches 1.5 intervals; then nothing until the fourth.
    const int lastBefore = cellOf(w, kT0 + 2400 + 1500, low).first;
    const int firstAfter = cellOf(w, kT0 + 2400 + 4 * 3600 + 300, low).first;
    // The first time is 3,900 seconds after kT0, in the middle of cell 6, and the second 17,100,
    // in the middle of cell 28. The 21 cells between them have to be blank.
    EXPECT_EQ(firstAfter - lastBefore, 22);
    EXPECT_FALSE(std::isnan(data.cell(lastBefore, static_cast<int>(grid.cellsOf(grid.columns[2])[100].bin - low))));
    // A blank cell is NaN, not 0, as 0 is a value of its own. One row in seven is enough, since a
    // column is blank over its whole height.
    for (int key = lastBefore + 1; key < firstAfter; ++key)
        for (int value = 0; value < data.valueSize(); value += 7)
            ASSERT_TRUE(std::isnan(data.cell(key, value))) << key << "," << value;
    // The reach of 1,800 seconds tested one second to either side; an id of 0 means no snapshot at
    // that time.
    EXPECT_EQ(w.snapshotAt(kT0 + 2400 + 1799), taken[2].id);
    EXPECT_EQ(w.snapshotAt(kT0 + 2400 + 1801), 0);
    EXPECT_EQ(w.snapshotAt(kT0 + 2400 + 4 * 3600), taken[3].id);
}

TEST_F(Timeline, LinesShowThePriceAndTheHandSummedShares)
{
    TimelineWindow& w = open();
    // Finds the point that lies exactly at the key. Without one it gives NaN, which is equal to
    // nothing, so a missing point fails the comparisons below.
    const auto at = [](QCPGraph* g, double key) {
        const auto found = g->data()->findBegin(key, false);
        return found != g->data()->constEnd() && found->key == key ? found->value : std::nan("");
    };
    for (const Snapshot& s : taken) {
        const ProfileSet& p = s.reading.profiles;
        // Negative entries count as nothing: 5, -1 and 3 add up to 8. The 64-bit sum leaves room
        // for long profiles.
        const auto sum = [](const Profile& a) {
            std::int64_t n = 0;
            for (std::int32_t v : a)
                n += std::max(v, 0);
            return static_cast<double>(n);
        };
        const double orderBuy = sum(p.OrderBuyAbove) + sum(p.OrderBuyBelow);
        const double orderSell = sum(p.OrderSellAbove) + sum(p.OrderSellBelow);
        const double tradeBuy = sum(p.TradeBuyAbove) + sum(p.TradeBuyBelow);
        const double tradeSell = sum(p.TradeSellAbove) + sum(p.TradeSellBelow);
        const auto t = static_cast<double>(s.takenAt);
        EXPECT_DOUBLE_EQ(at(w.priceLine, t), s.reading.currentPrice);
        // The buyers' part of both sides, in percent: 300 against 100 gives 75.
        EXPECT_DOUBLE_EQ(at(w.orderShareLine, t), 100 * orderBuy / (orderBuy + orderSell));
        EXPECT_DOUBLE_EQ(at(w.tradeShareLine, t), 100 * tradeBuy / (tradeBuy + tradeSell));
    }
    // The lines break in the gap.
    EXPECT_TRUE(std::isnan(at(w.priceLine, (kT0 + 2400 + 1800 + kT0 + 2400 + 4 * 3600) / 2.0)));
}

TEST_F(Timeline, HoverReadsOutTimePriceAndValueWithoutAReplot)
{
    TimelineWindow& w = open();
    // Pixel positions depend on the final layout, so the window has to be on screen before they
    // are worked out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Bins wider than a pixel's rounding.
    w.binPips->setValue(20);
    settle(w);
    // Drawn once more before the counter is connected, so what is counted below comes from the
    // mouse and not from the change of bins.
    w.timelinePlot->replot();
    int replots = 0;
    QObject::connect(w.timelinePlot, &QCustomPlot::afterReplot, [&replots] { ++replots; });
    const TimeCell& column = w.timeMap().cells[static_cast<std::size_t>(w.timeMap().cellAt(kT0 + 1200))];
    // With one snapshot in the cell, the read-out can give that snapshot's own time and id.
    ASSERT_EQ(column.snapshots, 1);
    const GridCell cell = column.bins[column.bins.size() / 2];
    // A column is two cells, 1,200 seconds, so 600 seconds after the snapshot is its middle, the
    // place least touched by rounding.
    const QPoint at = pixelOf(w, static_cast<double>(column.firstTaken) + 600, w.timeMap().binPrice(cell.bin));
    for (int step = 0; step < 3; ++step) {
        QMouseEvent move(QEvent::MouseMove, at, w.timelinePlot->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w.timelinePlot, &move);
    }
    // Lets a replot that was queued instead of done at once run before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(replots, 0);
    // The snapshot's own time, to the second, and its id; then the cell's stop clusters.
    const auto stops = [](const char* side, const std::optional<StopCluster>& c) {
        return c ? std::string(" ") + side + " " + formatPrice(c->price, 1, FormatSettings{}) + " (" +
                       QLocale().toString(static_cast<qlonglong>(c->value)).toStdString() + " px)"
                 : std::string();
    };
    // At least one side needs a cluster, or the part of the text about stops would go untested.
    ASSERT_TRUE(column.buyStops || column.sellStops);
    // A value beyond the scale adds a remark to the read-out, which the text expected below does
    // not have.
    ASSERT_LE(cell.value, w.map->dataRange().upper);
    // The time is kT0 plus twenty minutes, 10:25:33 in UTC.
    EXPECT_EQ(w.readout->text().toStdString(),
              "2009-12-14 10:25:33   snapshot " + std::to_string(taken[1].id) + "   " +
                  formatPrice(w.timeMap().binPrice(cell.bin), 1, FormatSettings{}) + "   value " +
                  QLocale().toString(static_cast<qlonglong>(cell.value)).toStdString() +
                  " px   stops in 20 pip bins:" + stops("buy", column.buyStops) + stops("sell", column.sellStops));

    // Another pair: nothing of this one stays in the read-out.
    historyWindow()->openTimeline(2);
    // Checked before settle: the old text has to go at once, not when the new map is ready.
    EXPECT_TRUE(w.readout->text().isEmpty());
    settle(w);
}

TEST_F(Timeline, AClickLoadsThatSnapshotAsLoadDoes)
{
    TimelineWindow& w = open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const Snapshot& chosen = taken[2];
    // 900 seconds is inside the column's 1,200, away from both of its edges.
    const QPoint at = pixelOf(w, static_cast<double>(chosen.takenAt) + 900, chosen.reading.currentPrice);
    QTest::mouseClick(w.timelinePlot, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
    ASSERT_TRUE(document().snapshotTime());
    EXPECT_EQ(document().snapshotTime()->toSecsSinceEpoch(), chosen.takenAt);
    // The source text is unlike that of the other three, so this shows that the right snapshot was
    // loaded, not just the right time.
    EXPECT_EQ(document().trades().origin.where, chosen.source.trades);

    // In the gap there is nothing to load.
    QSignalSpy loads(&document(), &PairDocument::snapshotChanged);
    // Three hours after the third snapshot is past its reach of 1,800 seconds and an hour before
    // the fourth.
    QTest::mouseClick(w.timelinePlot, Qt::LeftButton, Qt::NoModifier,
                      pixelOf(w, kT0 + 2400 + 3 * 3600, chosen.reading.currentPrice));
    EXPECT_EQ(loads.count(), 0);
    EXPECT_EQ(document().snapshotTime()->toSecsSinceEpoch(), chosen.takenAt);
}

TEST_F(Timeline, ASnapshotStoredWhileItIsOpenExtendsIt)
{
    TimelineWindow& w = open();
    const int keys = w.map->data()->keySize();
    // Also brings the history up to date, so the change seen below comes from the store that
    // follows.
    session->history.checkFile();  // nothing new
    EXPECT_EQ(w.timeMap().snapshots, 4);
    store(kT0 + 2400 + 4 * 3600 + 1200);
    // The controller's own watch, at its own pace.
    QTRY_COMPARE_WITH_TIMEOUT(w.timeMap().snapshots, 5, 3000);
    // The new snapshot is one interval after the last, which is two cells of 600 seconds: the map
    // grows from 30 to 32.
    EXPECT_EQ(w.map->data()->keySize(), keys + 2);
    EXPECT_EQ(w.snapshotAt(kT0 + 2400 + 4 * 3600 + 1200 + 600), taken.back().id);
    EXPECT_EQ(w.windowTitle(), "Timeline EUR/USD: 5 snapshots");
}

TEST_F(Timeline, AnIdleTimelineRebuildsNothing)
{
    TimelineWindow& w = open();
    EXPECT_EQ(w.windowTitle(), "Timeline EUR/USD: 4 snapshots");
    // Loading a snapshot reads the history: no news either.
    QTest::mouseClick(w.timelinePlot, Qt::LeftButton, Qt::NoModifier,
                      pixelOf(w, static_cast<double>(taken[1].takenAt) + 300, taken[1].reading.currentPrice));
    ASSERT_TRUE(document().snapshotTime());
    const int before = w.rebuilds();
    // A minute of the watch's looks.
    for (int look = 0; look < 60'000 / HistoryController::kWatchMs; ++look) {
        // Called directly instead of waiting for the timer, so a minute of looks takes no minute.
        // Events are processed as well, to let queued work show up in the count.
        session->history.checkFile();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(w.rebuilds(), before);
    // Another pair's snapshot, stored by another program or by the window: not this Timeline's news.
    HistoryStore(historyPath(), HistoryStore::Access::Write).store(test::sampleSnapshot("usdjpy_basic", 2, kT0 + 60));
    session->history.checkFile();
    // This way goes through the window's own controller and not through the file, so it tests the
    // other source of news.
    session->history.takeIn(test::sampleSnapshot("usdjpy_basic", 2, kT0 + 120), form1().alertRulesFile);
    EXPECT_EQ(w.rebuilds(), before);
    EXPECT_FALSE(w.drawing());
    store(kT0 + 2400 + 4 * 3600 + 1200);
    session->history.checkFile();
    // The rebuild is counted as soon as the news arrives. The count is taken again after settle
    // and another look, to show that one store costs one rebuild.
    EXPECT_EQ(w.rebuilds(), before + 1);
    settle(w);
    session->history.checkFile();
    EXPECT_EQ(w.rebuilds(), before + 1);
}

TEST_F(Timeline, TheHistorysNewsNamesThePairsThatChanged)
{
    // Each act has to cause exactly one signal, sent before the act returns. Pairs are named by
    // their number, with 0 for snapshots without a pair, and all is set where the change can't be
    // tied to a pair.
    HistoryController& history = session->history;
    history.reader();  // what the views read: the counts the news is told against
    std::vector<ChangedPairs> told;
    QObject::connect(&history, &HistoryController::snapshotsChanged,
                     [&told](const ChangedPairs& changed) { told.push_back(changed); });
    // Filled in by the first case and used by the one that deletes, so the order of the cases
    // matters.
    std::int64_t jpy = 0;
    const std::int64_t eur = taken[0].id;
    // kinds is what the signal should name. It is empty for the fired alert, where all is true
    // instead.
    struct {
        const char* what;
        std::function<void()> act;
        bool all;
        std::vector<std::int16_t> kinds;
    } const cases[] = {
        {"the window stores USD/JPY",
         [&] { jpy = history.takeIn(test::sampleSnapshot("usdjpy_basic", 2, kT0 + 60), form1().alertRulesFile).id; }, false, {2}},
        {"another program stores EUR/USD", [&] { store(kT0 + 3 * 86'400); history.checkFile(); }, false, {1}},
        {"the window hides EUR/USD", [&] { history.setHidden(std::span(&eur, 1), true); }, false, {1}},
        {"the window deletes USD/JPY", [&] { history.remove(std::span(&jpy, 1)); }, false, {2}},
        {"another program stores one without a pair",
         [&] {
             HistoryStore(historyPath(), HistoryStore::Access::Write).store(test::sampleSnapshot("eurusd_basic", 0, kT0 + 90));
             history.checkFile();
         },
         false, {0}},
        {"another program keeps a fired alert",
         [&] {
             AlertLog(historyPath(), HistoryStore::Access::Write)
                 .add(std::vector{FiredAlert{"EUR/USD longShare above 10", 1, eur, kT0, 50}});
             history.checkFile();
         },
         true, {}},
    };
    for (const auto& c : cases) {
        told.clear();
        c.act();
        // Fatal, as the lines below read told[0].
        ASSERT_EQ(told.size(), 1u) << c.what;
        EXPECT_EQ(told[0].all, c.all) << c.what;
        EXPECT_EQ(told[0].kinds, c.kinds) << c.what;
    }
    // Nothing new: nothing told.
    told.clear();
    // The news is a difference from what was last told, so a look at an unchanged file is silent.
    history.checkFile();
    EXPECT_TRUE(told.empty());
}

// The reading program runs as a process of its own on the same history file. No checkFile is
// called here: both windows have to notice through the watch alone.
TEST_F(Timeline, AStoreByAnotherProgramReachesBothWindows)
{
    TimelineWindow& w = open();
    HistoryWindow& history = *historyWindow();
    history.show();
    ASSERT_EQ(history.snapshotCount->text(), "4 snapshots");
    const test::ScratchFolder pictures;
    const std::string t = (pictures.path() / "trades.png").string();
    const std::string o = (pictures.path() / "orders.png").string();
    test::writeFile(t, test::pngVariant(test::samplePng("eurusd_basic", "trades.png"), 77));
    test::writeFile(o, test::pngVariant(test::samplePng("eurusd_basic", "orders.png"), 77));
    QProcess reader;
    reader.start(PELMORA_READ, {"--pair", "EUR/USD", "--store", QString::fromStdString(historyPath()),
                                QString::fromStdString(t), QString::fromStdString(o)});
    // This blocks the test's event loop until the process ends, so the windows get to look for
    // news in the waits further down.
    ASSERT_TRUE(reader.waitForFinished(60'000));
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    QTRY_COMPARE_WITH_TIMEOUT(history.snapshotCount->text(), QString("5 snapshots"), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(w.timeMap().snapshots, 5, 3000);
}

TEST_F(Timeline, AMisreadPriceNeitherStretchesTheAxisNorGrowsTheMap)
{
    TimelineWindow& w = open();
    const QCPRange axis = w.mapRect->axis(QCPAxis::atLeft)->range();
    const int rows = w.map->data()->valueSize();
    // One picture pair read at 9.0962 among prices near 1.09, between two sound ones.
    Snapshot bad = test::sampleSnapshot("eurusd_basic", 1, kT0 + 1800, 99);
    // The time lies between the second and third snapshots and the price far above both. The axis
    // has to leave it out, though the snapshot itself is counted.
    bad.reading.currentPrice = 9.0962;
    HistoryStore(historyPath(), HistoryStore::Access::Write).store(bad);
    session->history.checkFile();
    settle(w);
    ASSERT_EQ(w.timeMap().snapshots, 5);
    EXPECT_EQ(w.mapRect->axis(QCPAxis::atLeft)->range(), axis);
    // The map holds the bins on the axis and no others, so an axis that stays put keeps the number
    // of rows down as well.
    EXPECT_LE(w.map->data()->valueSize(), rows);
    // Prices with the pair's decimals.
    EXPECT_EQ(w.mapRect->axis(QCPAxis::atLeft)->numberPrecision(), 4);
}

TEST_F(Timeline, WithAllPairsShownItAsksForOne)
{
    trigger(action("FromHistory1"));
    HistoryWindow* history = historyWindow();
    ASSERT_EQ(history->pairFilter->currentData().value<PairFilter>(), PairFilter::all());
    // The snapshots stored without a pair have no pips to bin by either.
    history->pairFilter->setCurrentIndex(history->pairFilter->findData(QVariant::fromValue(PairFilter::none())));
    QTest::mouseClick(history->timelineButton, Qt::LeftButton);
    // The click returns while the menu is still open, so the test can go on to send it keys.
    EXPECT_TRUE(history->timelinePairs->isVisible());
    // Return takes the first pair without an arrow key first.
    QTest::keyClick(history->timelinePairs, Qt::Key_Return);
    auto* first = history->findChild<TimelineWindow*>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pairKind(), 1);
    settle(*first);
    // Removed so that the searches further down do not find this window and take it for a new one.
    delete first;
    history->timelinePairs->hide();
    history->pairFilter->setCurrentIndex(history->pairFilter->findData(QVariant::fromValue(PairFilter::all())));
    QTest::mouseClick(history->timelineButton, Qt::LeftButton);
    // With all pairs shown no Timeline may open until a pair has been picked.
    EXPECT_EQ(history->findChild<TimelineWindow*>(), nullptr);
    ASSERT_TRUE(history->timelinePairs->isVisible());
    const QList<QAction*> pairs = history->timelinePairs->actions();
    ASSERT_EQ(pairs.size(), 5);
    EXPECT_EQ(pairs[1]->text(), "USD/JPY");
    pairs[1]->trigger();
    // Triggering an action from code does not close its menu, so it is hidden by hand.
    history->timelinePairs->hide();
    auto* w = history->findChild<TimelineWindow*>();
    ASSERT_NE(w, nullptr);
    settle(*w);
    EXPECT_EQ(w->pairKind(), 2);
    EXPECT_EQ(w->timeMap().snapshots, 0);
    EXPECT_EQ(w->timelineMessage->text(), "No snapshot of USD/JPY in this period.");
    // The axes show the period asked for, and no price or value.
    const double now = static_cast<double>(form1().localClock().toSecsSinceEpoch());
    const QCPRange time = w->shareRect->axis(QCPAxis::atBottom)->range();
    // The period is the 604,800 seconds up to the clock's now, although there is no snapshot to
    // set the range.
    EXPECT_DOUBLE_EQ(time.lower, now - 7 * 86'400);
    EXPECT_DOUBLE_EQ(time.upper, now);
    // Without snapshots there is no price range, and labels would show numbers that mean nothing.
    EXPECT_FALSE(w->mapRect->axis(QCPAxis::atLeft)->tickLabels());
    EXPECT_FALSE(w->colourScale->axis()->tickLabels());
    // A pair with snapshots labels them again.
    w->showPair(1);
    settle(*w);
    EXPECT_GT(w->timeMap().snapshots, 0);
    EXPECT_TRUE(w->mapRect->axis(QCPAxis::atLeft)->tickLabels());
    EXPECT_TRUE(w->colourScale->axis()->tickLabels());
}

TEST_F(Timeline, ControlsChooseTheGrid)
{
    TimelineWindow& w = open();
    // The enum's value is used as the position in the list, so the two have to keep the same
    // order.
    w.seriesChoice->setCurrentIndex(static_cast<int>(GridSeries::TradesSell));
    w.modeChoice->setCurrentIndex(1);
    w.binPips->setValue(5);
    settle(w);
    EXPECT_EQ(w.timeMap().request.series, GridSeries::TradesSell);
    EXPECT_EQ(w.timeMap().request.mode, GridMode::Incremental);
    EXPECT_EQ(w.timeMap().request.binPips, 5);
    EXPECT_EQ(w.timeMap().snapshots, 4);
    // The last 24 hours of a clock a day after the first snapshot: the first is one second out.
    form1().localClock = [] { return QDateTime::fromSecsSinceEpoch(kT0 + 86'401); };
    historyWindow()->openTimeline(1);
    w.periodChoice->setCurrentIndex(TimelineWindow::Last24Hours);
    settle(w);
    // The period begins at kT0 + 86,401 - 86,400, one second after the first snapshot, so three of
    // the four remain.
    EXPECT_EQ(w.timeMap().snapshots, 3);
    w.periodChoice->setCurrentIndex(TimelineWindow::FromTo);
    w.fromTime->setDateTime(QDateTime::fromSecsSinceEpoch(kT0 + 1200));
    // From the second snapshot to a minute after the third: a snapshot exactly at the beginning
    // counts, which makes two.
    w.toTime->setDateTime(QDateTime::fromSecsSinceEpoch(kT0 + 2400 + 60));
    settle(w);
    EXPECT_EQ(w.timeMap().snapshots, 2);
    // The end is now twenty minutes before the beginning. The reason is given in the window and no
    // error box may appear.
    w.toTime->setDateTime(QDateTime::fromSecsSinceEpoch(kT0));
    settle(w);
    EXPECT_EQ(w.timeMap().snapshots, 0);
    EXPECT_EQ(w.timelineMessage->text(), "The period ends before it begins.");
    EXPECT_TRUE(interaction.errors.empty());
}

TEST_F(Timeline, ChangeShowsWhatChangedSinceThePreviousSnapshotOnARangeCentredOnZero)
{
    TimelineWindow& w = open();
    w.modeChoice->setCurrentIndex(2);
    settle(w);
    ASSERT_EQ(w.timeMap().request.mode, GridMode::Change);
    EXPECT_EQ(w.timeMap().snapshots, 4);
    EXPECT_TRUE(w.colourScale->axis()->label().contains("change since the previous snapshot"));
    EXPECT_TRUE(w.titleLine().contains("   Change   "));
    const QCPRange range = w.map->dataRange();
    EXPECT_GT(range.upper, 0);
    // Growth and decline of the same size then get colours equally far from the middle, and zero
    // lies in the middle itself.
    EXPECT_EQ(range.lower, -range.upper);

    HistoryStore store(historyPath(), HistoryStore::Access::Read);
    const GridRequest drawn = w.timeMap().request;
    GridRequest all = drawn;
    // Without a beginning, this grid has a predecessor for all snapshots but the first. It gives
    // the expected change even where the window's own period starts later.
    all.snapshots.from.reset();
    const TimelineGrid changes = buildTimelineGrid(store, all);
    GridRequest absolute = drawn;
    // A snapshot with none before it has changed by all it holds, so its expected values are those
    // of the absolute grid.
    absolute.mode = GridMode::Absolute;
    const TimelineGrid bars = buildTimelineGrid(store, absolute);
    // The first snapshot of the period has none before it: all its bars are new.
    struct {
        const char* what;
        std::optional<std::int64_t> from;
        const TimelineGrid& grid;
        std::size_t column;
    } const cases[] = {
        {"the first, nothing before", std::nullopt, bars, 0},
        {"the second against the first", std::nullopt, changes, 1},
        {"the last against the third", std::nullopt, changes, 3},
        {"the first of a period against the one before it", kT0 + 1200, changes, 1},
    };
    for (const auto& c : cases) {
        if (c.from) {
            w.periodChoice->setCurrentIndex(TimelineWindow::FromTo);
            w.toTime->setDateTime(QDateTime::fromSecsSinceEpoch(kT0 + 86'400));
            w.fromTime->setDateTime(QDateTime::fromSecsSinceEpoch(*c.from));
            settle(w);
            // The period begins with the second snapshot, so the first is not drawn, yet the
            // second still has to be compared with it.
            ASSERT_EQ(w.timeMap().snapshots, 3) << c.what;
        }
        const auto [axisLow, axisHigh] = priceAxisRange(w.timeMap());
        const GridColumn& column = c.grid.columns[c.column];
        const auto cells = c.grid.cellsOf(column);
        ASSERT_FALSE(cells.empty()) << c.what;
        int compared = 0;
        for (const GridCell& cell : cells) {
            // Bins off the price axis have no row in the map.
            if (w.timeMap().binPrice(cell.bin) < axisLow || w.timeMap().binPrice(cell.bin) > axisHigh)
                continue;
            const auto [key, value] = cellOf(w, static_cast<double>(column.takenAt) + 300, cell.bin);
            ASSERT_EQ(w.map->data()->cell(key, value), static_cast<double>(cell.value)) << c.what << " bin " << cell.bin;
            ++compared;
        }
        // Guards against a loop that skipped nearly everything and so had nothing to fail on.
        EXPECT_GT(compared, 100) << c.what;
    }
    EXPECT_TRUE(interaction.errors.empty());
}

TEST_F(Timeline, CheckBoxesShowAndHideLinesAndMarksWithoutARebuild)
{
    TimelineWindow& w = open();
    // The stop marks of each snapshot's cell, at the map's bin width.
    HistoryStore store(historyPath(), HistoryStore::Access::Read);
    std::vector<SnapshotSignals> figures;
    // The figures are worked out again from the stored profiles; returning true asks for the next
    // snapshot.
    store.forEachTaken(SnapshotFilter(PairFilter::only(1)), [&](const SnapshotRow& row, const ProfileSet& p) {
        figures.push_back(snapshotSignals(row, p, w.binWidth()));
        return true;
    });
    ASSERT_EQ(figures.size(), 4u);
    for (std::size_t k = 0; k < figures.size(); ++k) {
        // A mark stands in the middle of its snapshot's cell, not at the snapshot's time: with
        // cells of 600 seconds, cell 4 is centred 2,700 seconds after the beginning.
        const double centre = w.timeMap().begin + (w.timeMap().cellAt(static_cast<double>(taken[k].takenAt)) + 0.5) *
                                                      w.timeMap().step;
        for (const auto& [marks, cluster] : {std::pair{w.buyStopMarks, figures[k].buyStops},
                                             std::pair{w.sellStopMarks, figures[k].sellStops}}) {
            const auto found = marks->data()->findBegin(centre, false);
            const bool marked = found != marks->data()->constEnd() && found->key == centre;
            // Checked both ways: a cluster needs its mark, and a snapshot without one must not
            // have any.
            ASSERT_EQ(marked, cluster.has_value()) << marks->name().toStdString() << " " << k;
            if (cluster) {
                EXPECT_DOUBLE_EQ(found->value, cluster->price);
            }
        }
    }
    // The losing shares drawn too, though hidden at first.
    const auto sharePoints = [](const QCPGraph* line) {
        // Points that are NaN just break the line, so they are not counted.
        int n = 0;
        for (auto it = line->data()->constBegin(); it != line->data()->constEnd(); ++it)
            n += std::isnan(it->value) ? 0 : 1;
        return n;
    };
    const int rebuilds = w.rebuilds();
    // shown is the state before the first click. The box for the stops appears twice because it
    // governs two graphs.
    struct {
        QCheckBox* box;
        QCPGraph* drawn;
        bool shown;
    } const cases[] = {
        {w.showStops, w.buyStopMarks, true},          {w.showStops, w.sellStopMarks, true},
        {w.showLongShare, w.tradeShareLine, true},    {w.showBuyOrderShare, w.orderShareLine, true},
        {w.showLosingLongShare, w.losingLongLine, false}, {w.showLosingShortShare, w.losingShortLine, false},
    };
    for (const auto& c : cases) {
        const std::string what = c.box->objectName().toStdString() + " " + c.drawn->name().toStdString();
        EXPECT_EQ(c.box->isChecked(), c.shown) << what;
        EXPECT_EQ(c.drawn->visible(), c.shown) << what;
        EXPECT_GT(sharePoints(c.drawn), 0) << what;
        // Clicked twice, so the box is back in its first state for the next case.
        c.box->click();
        EXPECT_EQ(c.drawn->visible(), !c.shown) << what;
        c.box->click();
        EXPECT_EQ(c.drawn->visible(), c.shown) << what;
    }
    // The lines are hidden and shown as they are, without reading the history again.
    EXPECT_EQ(w.rebuilds(), rebuilds);
    EXPECT_TRUE(interaction.errors.empty());
}

TEST_F(Timeline, AnAlertFiredOnAStoredSnapshotIsMarkedAndReadOut)
{
    TimelineWindow& w = open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_TRUE(w.alertMarks->data()->isEmpty());
    const FiredAlert fired{"EUR/USD longShare crosses-above 70", 1, taken[1].id, taken[1].takenAt, 72.5};
    // Another pair's alert at the same time is not this Timeline's.
    const FiredAlert other{"USD/JPY longShare above 60", 2, taken[1].id + 100, taken[1].takenAt, 61};
    AlertLog(historyPath(), HistoryStore::Access::Write).add(std::vector{fired, other});
    session->history.checkFile();
    settle(w);
    ASSERT_EQ(w.alerts(), std::vector{fired});
    ASSERT_EQ(w.alertMarks->dataCount(), 1);
    EXPECT_EQ(w.alertMarks->data()->at(0)->key, static_cast<double>(taken[1].takenAt));

    // Moves the mouse to a time at half the height of the share plot and returns the read-out. The
    // event is delivered before sendEvent returns, so no wait is needed.
    const auto readoutAt = [&w](double seconds) {
        const QPoint at(qRound(w.shareRect->axis(QCPAxis::atBottom)->coordToPixel(seconds)),
                        w.shareRect->rect().center().y());
        QMouseEvent move(QEvent::MouseMove, at, w.timelinePlot->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w.timelinePlot, &move);
        return w.readout->text();
    };
    // The rule's 70 and the value of 72.5 are both shown as percent with one decimal, and the
    // alert comes last in the line.
    EXPECT_TRUE(readoutAt(static_cast<double>(taken[1].takenAt) + 300)
                    .endsWith("   alert: EUR/USD longShare crosses-above 70.0 % at 72.5 %"))
        << w.readout->text().toStdString();
    // The alert belongs to its own snapshot's column and must not stay in the read-out when the
    // mouse moves on.
    EXPECT_FALSE(readoutAt(static_cast<double>(taken[2].takenAt) + 300).contains("alert"))
        << w.readout->text().toStdString();
    // Unticked: neither marked nor read out, and nothing rebuilt; back when ticked.
    const int rebuilds = w.rebuilds();
    w.showAlerts->click();
    EXPECT_FALSE(w.alertMarks->visible());
    EXPECT_FALSE(readoutAt(static_cast<double>(taken[1].takenAt) + 300).contains("alert"));
    w.showAlerts->click();
    EXPECT_TRUE(w.alertMarks->visible());
    EXPECT_TRUE(readoutAt(static_cast<double>(taken[1].takenAt) + 300).contains("alert: "));
    EXPECT_EQ(w.rebuilds(), rebuilds);

    // Hidden with its snapshot, back with it when hidden ones are shown.
    const std::int64_t id = taken[1].id;
    // The alert itself stays in the log. It is hidden through its snapshot, which is why showing
    // hidden snapshots brings it back.
    HistoryStore(historyPath(), HistoryStore::Access::Write).setHidden(std::span(&id, 1), true);
    session->history.checkFile();
    settle(w);
    EXPECT_TRUE(w.alerts().empty());
    w.showHidden->click();
    settle(w);
    EXPECT_EQ(w.alerts(), std::vector{fired});
    EXPECT_TRUE(interaction.errors.empty());
}

// The time axis's range, as the window shows it.
QCPRange timeRange(const TimelineWindow& w) { return w.mapRect->axis(QCPAxis::atBottom)->range(); }

// The view has three states to tell apart: a zoomed one that stays put, a zoomed one that follows
// the newest snapshot, and the whole period, which grows with the data. The test goes through them
// in this order, each step starting from the view the last one left.
TEST_F(Timeline, AStoreKeepsTheUsersViewAndFollowBringsTheNewestIntoIt)
{
    TimelineWindow& w = open();
    ASSERT_TRUE(w.followNewest->isChecked());
    EXPECT_EQ(timeRange(w), w.wholeTimeRange());
    // Zoomed in on the first snapshots, Follow off: a store moves nothing.
    w.followNewest->setChecked(false);
    // A quarter of the range, then moved back in time, so the newest snapshot is out of view.
    w.zoomTime(0.25);
    w.panTime(-1);
    const QCPRange zoomed = timeRange(w);
    const QCPRange price = w.mapRect->axis(QCPAxis::atLeft)->range();
    // If the newest were still in view, the check that a store moves nothing would show little.
    ASSERT_LT(zoomed.upper, w.wholeTimeRange().upper);
    store(kT0 + 2400 + 4 * 3600 + 1200);
    session->history.checkFile();
    settle(w);
    ASSERT_EQ(w.timeMap().snapshots, 5);
    EXPECT_EQ(timeRange(w), zoomed);
    EXPECT_EQ(w.mapRect->axis(QCPAxis::atLeft)->range(), price);
    // Follow on: the newest comes into view at the same zoom, and stays there as snapshots come.
    w.followNewest->setChecked(true);
    // Turning it on moves the view at once, without waiting for the next snapshot, and keeps its
    // width.
    EXPECT_DOUBLE_EQ(timeRange(w).upper, w.wholeTimeRange().upper);
    EXPECT_DOUBLE_EQ(timeRange(w).size(), zoomed.size());
    store(kT0 + 2400 + 4 * 3600 + 2400);
    session->history.checkFile();
    settle(w);
    EXPECT_DOUBLE_EQ(timeRange(w).upper, w.wholeTimeRange().upper);
    EXPECT_DOUBLE_EQ(timeRange(w).size(), zoomed.size());
    // The range goes on for an interval after the newest snapshot, as far as its column does.
    EXPECT_GE(w.wholeTimeRange().upper, static_cast<double>(taken.back().takenAt + kInterval));
    // A control change keeps the view too.
    const QCPRange before = timeRange(w);
    w.seriesChoice->setCurrentIndex(static_cast<int>(GridSeries::TradesNet));
    settle(w);
    EXPECT_EQ(timeRange(w), before);
    // The whole period again, and kept whole as snapshots come.
    QTest::mouseClick(w.wholePeriodButton, Qt::LeftButton);
    EXPECT_EQ(timeRange(w), w.wholeTimeRange());
    store(kT0 + 2400 + 4 * 3600 + 3600);
    session->history.checkFile();
    settle(w);
    EXPECT_EQ(timeRange(w), w.wholeTimeRange());
    // The four from SetUp and the three stored in this test.
    EXPECT_EQ(w.timeMap().snapshots, 7);
    // Another period shows all of it, whatever the view was.
    w.zoomTime(0.5);
    // A new period drops the zoom, unlike a change of series, which kept it above.
    w.periodChoice->setCurrentIndex(TimelineWindow::AllTime);
    settle(w);
    EXPECT_EQ(timeRange(w), w.wholeTimeRange());
    EXPECT_TRUE(interaction.errors.empty());
}

TEST_F(Timeline, KeysZoomPanAndShowTheWholePeriod)
{
    TimelineWindow& w = open();
    const QCPRange whole = timeRange(w);
    const QCPRange price = w.mapRect->axis(QCPAxis::atLeft)->range();
    // The ranges expected after one key, starting from the whole period. Plus leaves 0.8 of the
    // range and Minus makes it 1.25 times as wide, one undoing the other; the arrows move by a
    // tenth.
    struct {
        Qt::Key key;
        double lower;  // the time range after the key, from the whole one
        double upper;
        double priceShift;  // of the price range, in its heights
    } const cases[] = {
        {Qt::Key_Plus, whole.center() - whole.size() * 0.4, whole.center() + whole.size() * 0.4, 0},
        {Qt::Key_Minus, whole.center() - whole.size() * 0.625, whole.center() + whole.size() * 0.625, 0},
        {Qt::Key_Left, whole.lower - whole.size() * 0.1, whole.upper - whole.size() * 0.1, 0},
        {Qt::Key_Right, whole.lower + whole.size() * 0.1, whole.upper + whole.size() * 0.1, 0},
        {Qt::Key_Up, whole.lower, whole.upper, 0.1},
        {Qt::Key_Down, whole.lower, whole.upper, -0.1},
    };
    for (const auto& c : cases) {
        QTest::keyClick(w.timelinePlot, c.key);
        // Times are near 1.26 billion seconds, so a thousandth of a second is allowed for
        // rounding; prices are compared much more closely.
        EXPECT_NEAR(timeRange(w).lower, c.lower, 1e-3) << c.key;
        EXPECT_NEAR(timeRange(w).upper, c.upper, 1e-3) << c.key;
        EXPECT_NEAR(w.mapRect->axis(QCPAxis::atLeft)->range().lower, price.lower + c.priceShift * price.size(), 1e-9)
            << c.key;
        // Home resets time and price, so the cases do not build on each other.
        QTest::keyClick(w.timelinePlot, Qt::Key_Home);
        EXPECT_EQ(timeRange(w), whole) << c.key;
        EXPECT_EQ(w.mapRect->axis(QCPAxis::atLeft)->range(), price) << c.key;
    }
    // The one rebuild is that of the opening; the keys change the view and read nothing.
    EXPECT_EQ(w.rebuilds(), 1);
}

TEST_F(Timeline, TheNewestSnapshotHasItsIntervalInsideTheFrameAndItsPriceOnTheAxis)
{
    TimelineWindow& w = open();
    const Snapshot& newest = taken.back();
    const auto t = static_cast<double>(newest.takenAt);
    // Its column runs an interval, all of it in view, and its alert tick stands off the frame.
    EXPECT_GE(timeRange(w).upper, t + kInterval);
    // The last second of its interval still belongs to the newest snapshot.
    EXPECT_EQ(w.snapshotAt(t + kInterval - 1), newest.id);
    QCPAxis* time = w.shareRect->axis(QCPAxis::atBottom);
    // More than 10 pixels have to remain to the right of the snapshot's time, or its alert tick
    // would sit on the frame.
    EXPECT_GT(w.shareRect->right() - time->coordToPixel(t), 10);
    // A price that has left the ones before it is on the axis at once.
    Snapshot away = test::sampleSnapshot("eurusd_basic", 1, newest.takenAt + kInterval, 9);
    // A jump of 0.05 is 500 pips of 0.0001. It is away from the other prices, but as the newest
    // price it has to be on the axis.
    away.reading.currentPrice = newest.reading.currentPrice + 0.05;
    HistoryStore(historyPath(), HistoryStore::Access::Write).store(away);
    session->history.checkFile();
    settle(w);
    ASSERT_EQ(w.timeMap().snapshots, 5);
    EXPECT_TRUE(w.mapRect->axis(QCPAxis::atLeft)->range().contains(away.reading.currentPrice));
}

TEST_F(Timeline, TheColourScaleSpansWhatMostCellsAgreeOnAndNamesAnOutlier)
{
    // One snapshot with one order bar far longer than any other.
    Snapshot odd = test::sampleSnapshot("eurusd_basic", 1, kT0 + 2400 + 4 * 3600 + 1200, 7);
    // The bar is put into one profile before storing, and before the window opens, so the first
    // drawing already has the outlier.
    odd.reading.profiles.OrderBuyAbove[10] = 50'000;
    const std::int64_t oddId = HistoryStore(historyPath(), HistoryStore::Access::Write).store(odd).id;
    TimelineWindow& w = open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_EQ(w.timeMap().snapshots, 5);
    const TimeCell& cell = w.timeMap().cells[static_cast<std::size_t>(w.timeMap().cellAt(static_cast<double>(odd.takenAt)))];
    ASSERT_EQ(cell.lastId, oddId);
    const GridCell top = *std::max_element(cell.bins.begin(), cell.bins.end(),
                                           [](const GridCell& a, const GridCell& b) { return a.value < b.value; });
    // The series is buyers minus sellers, so the cell may hold less than the 50,000 of the bar.
    // This makes sure the outlier is really there.
    ASSERT_GT(top.value, 40'000);
    // Centred on 0 (buyers - sellers), far short of the outlier, which is drawn at the end colour.
    const QCPRange scale = w.map->dataRange();
    EXPECT_EQ(scale.lower, -scale.upper);
    // A scale stretched to the outlier would end above 40,000 and leave the other cells nearly one
    // colour.
    EXPECT_LT(scale.upper, 5'000);
    EXPECT_GT(scale.upper, 1);
    const auto [key, row] = cellOf(w, static_cast<double>(odd.takenAt) + 300, top.bin);
    // The map keeps the true value; the limit applies to the colours and not to the data.
    EXPECT_EQ(w.map->data()->cell(key, row), static_cast<double>(top.value));
    // A periodic gradient would start again beyond its end, and the outlier would look like an
    // ordinary value.
    EXPECT_FALSE(w.map->gradient().periodic());
    // The read-out says so.
    const QPoint at = pixelOf(w, static_cast<double>(odd.takenAt) + 300, w.timeMap().binPrice(top.bin));
    QMouseEvent move(QEvent::MouseMove, at, w.timelinePlot->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w.timelinePlot, &move);
    // The value is given in full together with the end of the scale, since the colour alone can't
    // tell how far beyond it lies.
    EXPECT_TRUE(w.readout->text().contains("value " + QLocale().toString(static_cast<qlonglong>(top.value)) +
                                           " px (beyond the colour scale's " +
                                           QLocale().toString(static_cast<qlonglong>(scale.upper))))
        << w.readout->text().toStdString();
}

TEST_F(Timeline, ABurstOfChangesEndsWithTheLastOneDrawnAndTypingWaitsForAPause)
{
    TimelineWindow& w = open();
    const int before = w.rebuilds();
    // Each change without waiting for the one before.
    for (int series : {0, 4, 1, 3})
        w.seriesChoice->setCurrentIndex(series);
    // The series ends at 3, long trades, so the request checked below shows whether the last
    // change won over the drawings before it.
    w.modeChoice->setCurrentIndex(1);
    w.showHidden->click();
    // Selected first, so the typed digits replace the old width instead of being added to it.
    w.binPips->selectAll();
    QTest::keyClicks(w.binPips, "25");
    // Work is still going on here, which shows that the changes did not each wait for their
    // drawing.
    EXPECT_TRUE(w.drawing());
    settle(w);
    EXPECT_EQ(w.timeMap().request.series, GridSeries::TradesBuy);
    EXPECT_EQ(w.timeMap().request.mode, GridMode::Incremental);
    EXPECT_EQ(w.timeMap().request.binPips, 25);
    EXPECT_EQ(w.timeMap().snapshots, 4);
    // "2" and "5" drew once, after the pause.
    EXPECT_EQ(w.rebuilds(), before + 4 + 1 + 1 + 1);
    EXPECT_EQ(w.titleLine(), "EUR/USD   Trades: long   Incremental   25 pip bins   Last 7 days");
    EXPECT_TRUE(interaction.errors.empty());
}

// Runs the Timeline fixture once for each time zone below.
class TimelineZones : public Timeline, public ::testing::WithParamInterface<const char*> {};

TEST_P(TimelineZones, DayTicksFallOnLocalMidnightAndPricesKeepTheirDecimals)
{
    // Takes the place of the fixture's UTC for this test, and has to be set before the window
    // opens.
    const test::ZoneScope zone(GetParam());
    TimelineWindow& w = open();
    // Days across the axis.
    w.zoomTime(40);
    // The ticks are worked out while drawing, so they are read after a replot.
    w.timelinePlot->replot();
    QCPAxis* time = w.shareRect->axis(QCPAxis::atBottom);
    ASSERT_GE(time->tickVector().size(), 2);
    // Ticks have to be at least a day apart, less an hour, because the day on which summer time
    // begins has 23 hours.
    ASSERT_GE(time->tickVector()[1] - time->tickVector()[0], 86'400 - 3600);
    for (double tick : time->tickVector())
        EXPECT_EQ(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(tick)).time(), QTime(0, 0)) << GetParam();
    // Trailing zeros stay, so that all labels have the same width: 1.0900 and not 1.09.
    for (const QString& label : w.mapRect->axis(QCPAxis::atLeft)->tickVectorLabels())
        EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d{4}$").match(label).hasMatch()) << label.toStdString();
}

// One zone a whole number of hours from UTC and two that are half an hour off, one on either side.
// Ticks placed on UTC days or on whole UTC hours would miss midnight in the last two.
INSTANTIATE_TEST_SUITE_P(Zones, TimelineZones, ::testing::Values("Europe/Berlin", "Asia/Kolkata", "America/St_Johns"));

// One answer to the file dialog and what it has to leave behind. An empty written together with
// fails false is a cancel, which is no error.
struct SaveCase {
    const char* what;
    std::optional<QString> answer;  // under the scratch folder; nullopt: cancel
    QString written;                // the file that must exist afterwards; empty: none
    bool fails;
};

// Lets the test framework print the case by its name.
std::ostream& operator<<(std::ostream& os, const SaveCase& c) { return os << c.what; }

class TimelineSave : public Timeline, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(TimelineSave, FollowsTheChartSavesRules)
{
    const SaveCase& c = GetParam();
    TimelineWindow& w = open();
    QTemporaryDir dir;
    // The answer is queued before the click, because the save asks for it while the click is
    // handled.
    interaction.saveAnswers.push_back({{}, c.answer ? std::optional(dir.filePath(*c.answer)) : std::nullopt});
    QTest::mouseClick(w.saveButton, Qt::LeftButton);
    if (c.fails) {
        ASSERT_EQ(interaction.errors.size(), 1u);
        EXPECT_EQ(interaction.errors.front(), "saving failed");
    } else {
        EXPECT_TRUE(interaction.errors.empty());
    }
    QStringList files = QDir(dir.path()).entryList(QDir::Files);
    if (c.written.isEmpty()) {
        EXPECT_TRUE(files.isEmpty()) << files.join(",").toStdString();
        // After a cancel or a failure the folder is empty and there is no picture to look at.
        return;
    }
    ASSERT_EQ(files, QStringList{c.written});
    QFile file(dir.filePath(c.written));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The first eight bytes are the PNG signature, so the content is PNG and not just the file's
    // name.
    EXPECT_TRUE(file.read(8) == QByteArray("\x89PNG\r\n\x1a\n", 8));
    QImage image;
    ASSERT_TRUE(image.load(dir.filePath(c.written)));
    // The plot under a line that says what it shows.
    EXPECT_EQ(image.width(), w.timelinePlot->width());
    // The picture is taller than the plot, which leaves room for the title line above it.
    EXPECT_GT(image.height(), w.timelinePlot->height());
    EXPECT_EQ(w.titleLine(), QString("EUR/USD   Orders: buyers - sellers   Absolute   %1 pip bin%2   Last 7 days")
                                 .arg(w.binWidth())
                                 .arg(w.binWidth() == 1 ? "" : "s"));
}

// The suffix is added even to a name that has it, so t.png is saved as t.png.png. The last case
// names a folder that does not exist.
INSTANTIATE_TEST_SUITE_P(Cases, TimelineSave,
                         ::testing::Values(SaveCase{"cancel", std::nullopt, {}, false},
                                           SaveCase{"name", QString("timeline"), "timeline.png", false},
                                           SaveCase{"name with .png", QString("t.png"), "t.png.png", false},
                                           SaveCase{"no such folder", QString("none/t"), {}, true}));

} // namespace
} // namespace pelmora::testing
