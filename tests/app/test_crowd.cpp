// SPDX-License-Identifier: GPL-3.0-or-later
// The Crowd window offscreen: a row a pair with its newest figures, a pair
// without snapshots, a history that cannot be read, a row that opens that
// pair's Timeline, and a snapshot and an alert stored by another program
// that reach it while it is shown.
#include "app_fixture.h"

#include "app/crowd/crowd_window.h"
#include "app/crowd/sparkline.h"
#include "app/history/history_controller.h"
#include "app/history/history_window.h"
#include "app/timeline/timeline_window.h"
#include "base/pairs.h"
#include "history/alerts/alert_log.h"
#include "history_samples.h"
#include "zone_scope.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <fstream>

namespace pelmora::testing {
namespace {

constexpr std::int64_t kT0 = 1'260'785'133;  // 14 December 2009 10:05:33 UTC
constexpr int kEurUsdSnapshots = 9 * 72;     // every 20 minutes for nine days
constexpr std::int64_t kNewest = kT0 + (kEurUsdSnapshots - 1) * 1200;

class Crowd : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        HistoryStore store(historyPath(), HistoryStore::Access::Write);
        test::storeCrowdedLongHistory(store, kT0, kEurUsdSnapshots);
        for (int n = 0; n < 2; ++n)
            store.store(test::sampleSnapshot("usdjpy_basic", 2, kT0 + n * 1200, n + 1));
    }

    CrowdWindow& open()
    {
        trigger(action("Crowd1"));
        CrowdWindow* w = crowdWindow();
        EXPECT_NE(w, nullptr);
        EXPECT_TRUE(w && w->isVisible());
        EXPECT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
        return *w;
    }

    static QString cell(const CrowdWindow& w, int row, int column) { return w.crowdTable->item(row, column)->text(); }

    // Local time to the minute; then its seconds and the zone's offset, UTC here.
    static void expectTime(const QString& text, const QString& local)
    {
        EXPECT_TRUE(text.startsWith(local + ":") && text.endsWith(" UTC+00:00")) << text.toStdString();
    }

    static const Sparkline& week(const CrowdWindow& w, int row)
    {
        return *static_cast<const Sparkline*>(w.crowdTable->cellWidget(row, CrowdWindow::ColWeek));
    }

    test::ZoneScope utc{"UTC"};
};

TEST_F(Crowd, ARowAPairWithTheFiguresOfItsNewestSnapshot)
{
    const CrowdWindow& w = open();
    ASSERT_EQ(w.crowdTable->rowCount(), 5);
    // EUR/USD: snapshot k has 40 + (37 k mod 41) % longs; the newest (647)
    // 76 %, the one a day before 77 %, a week before 42 %.
    EXPECT_EQ(cell(w, 0, CrowdWindow::ColPair), "EUR/USD");
    expectTime(cell(w, 0, CrowdWindow::ColTime), "2009-12-23 09:45");
    EXPECT_EQ(cell(w, 0, CrowdWindow::ColLongShare), "76.0 %");
    EXPECT_EQ(cell(w, 0, CrowdWindow::ColLosingLongs), "100.0 %");
    EXPECT_EQ(cell(w, 0, CrowdWindow::ColBuyOrderShare), "-");
    EXPECT_EQ(cell(w, 0, CrowdWindow::ColChange24h), "-1.0 points");
    EXPECT_EQ(cell(w, 0, CrowdWindow::ColChange7d), "+34.0 points");
    EXPECT_EQ(cell(w, 0, CrowdWindow::ColBuyStops), "none");
    EXPECT_EQ(cell(w, 0, CrowdWindow::ColAlert), "none");
    EXPECT_EQ(week(w, 0).points().size(), 7u * 72 + 1);
    EXPECT_EQ(week(w, 0).points().back(), QPointF(static_cast<double>(kNewest), 76));
    // USD/JPY from the sample pictures: its price with two decimals, its stop clusters, no day before it.
    const CrowdRow& usdjpy = w.rows()[1];
    ASSERT_TRUE(usdjpy.figures.buyStops);
    EXPECT_EQ(cell(w, 1, CrowdWindow::ColPrice).toStdString(),
              formatPrice(usdjpy.newest->currentPrice, 2, FormatSettings{'.', ':'}));
    EXPECT_EQ(cell(w, 1, CrowdWindow::ColBuyStops).toStdString(),
              formatPrice(usdjpy.figures.buyStops->price, 2, FormatSettings{'.', ':'}) + "  (" +
                  std::to_string(usdjpy.figures.buyStops->value) + ")");
    EXPECT_EQ(cell(w, 1, CrowdWindow::ColChange24h), "-");
    EXPECT_EQ(week(w, 1).points().size(), 2u);
    // The bin width in the stop columns' titles.
    EXPECT_EQ(w.crowdTable->horizontalHeaderItem(CrowdWindow::ColBuyStops)->text(), "Buy stops (10 pips)");
    // A pair without snapshots says so.
    for (int row = 2; row < 5; ++row) {
        EXPECT_EQ(cell(w, row, CrowdWindow::ColTime), "no snapshot yet");
        EXPECT_EQ(cell(w, row, CrowdWindow::ColLongShare), "-");
        EXPECT_TRUE(week(w, row).points().empty());
    }
}

TEST_F(Crowd, AHistoryThatCannotBeReadIsSaidInTheCaption)
{
    const std::string notAHistory = historyDir.filePath("text.sqlite").toStdString();
    std::ofstream(notAHistory) << "not a history at all, just some text that is long enough to be looked at\n";
    session->history.setPath(notAHistory);
    const CrowdWindow& w = open();
    EXPECT_TRUE(w.caption->text().startsWith("The history cannot be read: ")) << w.caption->text().toStdString();
    EXPECT_EQ(cell(w, 0, CrowdWindow::ColTime), "not read");
    // No history at all is no fault: every pair without snapshots.
    session->history.setPath(historyDir.filePath("none.sqlite").toStdString());
    crowdWindow()->refresh();
    EXPECT_FALSE(w.caption->text().contains("cannot")) << w.caption->text().toStdString();
    EXPECT_EQ(cell(w, 0, CrowdWindow::ColTime), "no snapshot yet");
}

TEST_F(Crowd, APairWhoseFiguresCannotBeHadLeavesTheOthersStanding)
{
    Snapshot s;
    s.takenAt = kNewest + 1200;
    s.reading.pairKind = 1;
    s.reading.currentPrice = 1e20;  // no picture prints it
    s.reading.scaleOrders = s.reading.scaleTrades = 180;
    s.tradesPng = {1, 2, 3};
    HistoryStore(historyPath(), HistoryStore::Access::Write).store(s);
    const CrowdWindow& w = open();
    EXPECT_TRUE(w.caption->text().startsWith("EUR/USD: The price ")) << w.caption->text().toStdString();
    EXPECT_EQ(cell(w, 0, CrowdWindow::ColTime), "not read");
    expectTime(cell(w, 1, CrowdWindow::ColTime), "2009-12-14 10:25");
}

TEST_F(Crowd, ARowOpensThatPairsTimeline)
{
    // From the History window's button too.
    trigger(action("FromHistory1"));
    QTest::mouseClick(historyWindow()->crowdButton, Qt::LeftButton);
    CrowdWindow& w = *crowdWindow();
    ASSERT_TRUE(w.isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QRect usdjpy = w.crowdTable->visualRect(w.crowdTable->model()->index(1, CrowdWindow::ColPrice));
    QTest::mouseClick(w.crowdTable->viewport(), Qt::LeftButton, {}, usdjpy.center());
    QTest::mouseDClick(w.crowdTable->viewport(), Qt::LeftButton, {}, usdjpy.center());
    ASSERT_NE(timelineWindow(), nullptr);
    EXPECT_TRUE(timelineWindow()->isVisible());
    EXPECT_EQ(timelineWindow()->pairKind(), 2);
    // The selected row's, by the button and by Enter.
    w.crowdTable->setCurrentCell(0, 0);
    QTest::mouseClick(w.timelineButton, Qt::LeftButton);
    EXPECT_EQ(timelineWindow()->pairKind(), 1);
    w.crowdTable->setCurrentCell(1, 0);
    QTest::keyClick(w.crowdTable, Qt::Key_Return);
    EXPECT_EQ(timelineWindow()->pairKind(), 2);
    EXPECT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
}

TEST_F(Crowd, FollowsWhatAnotherProgramStoresWhileItIsShown)
{
    CrowdWindow& w = open();
    // The user's own width of a column stays.
    w.crowdTable->setColumnWidth(CrowdWindow::ColPrice, 300);
    // A new EUR/USD snapshot with 90 % longs, and an alert on it.
    Snapshot s;
    s.takenAt = kNewest + 1200;
    s.reading.pairKind = 1;
    s.reading.currentPrice = 1.2501;
    s.reading.scaleOrders = s.reading.scaleTrades = 180;
    s.reading.profiles.TradeBuyAbove[1] = 90;
    s.reading.profiles.TradeSellAbove[1] = 10;
    s.tradesPng = {1, 2, 3};
    const std::int64_t id = HistoryStore(historyPath(), HistoryStore::Access::Write).store(s).id;
    AlertLog(historyPath(), HistoryStore::Access::Write)
        .add(std::vector{FiredAlert{"EUR/USD longShare above 85", 1, id, s.takenAt, 90}});
    // The controller's own watch, at its own pace.
    QTRY_COMPARE_WITH_TIMEOUT(cell(w, 0, CrowdWindow::ColLongShare), QString("90.0 %"), 3000);
    expectTime(cell(w, 0, CrowdWindow::ColTime), "2009-12-23 10:05");
    EXPECT_EQ(cell(w, 0, CrowdWindow::ColPrice), "1.2501");
    EXPECT_EQ(w.crowdTable->columnWidth(CrowdWindow::ColPrice), 300);
    EXPECT_TRUE(cell(w, 0, CrowdWindow::ColAlert).startsWith("EUR/USD longShare above 85.0 %: 90.0 % (2009-12-23 10:05:"))
        << cell(w, 0, CrowdWindow::ColAlert).toStdString();
    EXPECT_EQ(week(w, 0).points().back(), QPointF(static_cast<double>(s.takenAt), 90));

    // Closed, it reads nothing; shown again, it is up to date.
    w.close();
    const int refreshes = w.refreshes();
    s.takenAt += 1200;
    s.tradesPng = {4, 5, 6};
    HistoryStore(historyPath(), HistoryStore::Access::Write).store(s);
    session->history.checkFile();
    EXPECT_EQ(w.refreshes(), refreshes);
    trigger(action("Crowd1"));
    expectTime(cell(w, 0, CrowdWindow::ColTime), "2009-12-23 10:25");
}

} // namespace
} // namespace pelmora::testing
