// SPDX-License-Identifier: GPL-3.0-or-later
// Config -> Record History: rounds of all five pairs against a picture server
// on loopback, with a one-second interval.
#include "app_fixture.h"

#include "chart/chart1.h"
#include "app/history/history_recorder.h"
#include "history/alerts/alert_log.h"
#include "history/alerts/alert_rules.h"
#include "app/history/history_window.h"
#include "app/timeline/timeline_window.h"
#include "loopback_server.h"
#include "served_pictures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace pelmora::testing {
namespace {

// Drives the history recorder through its menu item and reads the outcome back from the store's
// file, the history window and the timeline window. The fixture serves the example pictures from a
// map that a test may change under a mutex, and points the settings at that server before it
// starts the session. Triggering the item starts a round; triggering it again, or closing the main
// window, ends the recording. Tests therefore let a running round finish before they count
// snapshots or fired alerts.
constexpr int kRoundTimeoutMs = 30'000;

class Recording : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // Nothing may land in the working folder: an empty one.
        ASSERT_TRUE(work.isValid());
        bodies = examplePictures(PELMORA_EXAMPLES);
        // EUR/GBP's orders picture is missing on the server.
        bodies.erase("/resources/trastats/orders_EUR_GBP.png");
        server.servePictures(bodies, mutex);
        server.start();
        // The address and the interval have to be in the settings before start(), so that the new
        // session records from this server.
        settings.pictureServer = server.base();
        settings.recordInterval = std::chrono::seconds(1);
        start(FormatSettings{'.', ':'});
    }

    // The order matters: the session goes first, so no round is still downloading when the server
    // stops.
    void TearDown() override
    {
        session.reset();  // the recording ends with the window
        server.stop();
        AppFixture::TearDown();
    }

    // Waits for the end of the next round.
    void waitForRound()
    {
        // The spy sees only signals sent after this line. A round that has already ended is
        // missed, so callers who want the current round check roundRunning() first.
        QSignalSpy finished(session->history.recorder(), &HistoryRecorder::roundFinished);
        ASSERT_TRUE(finished.wait(kRoundTimeoutMs));
    }

    // Joins columns 0 and 2 of each row, giving for example "EUR/USD stored". The history window
    // must have been opened before.
    std::vector<std::string> results()
    {
        std::vector<std::string> out;
        const QTableWidget* table = historyWindow()->recordingResults;
        for (int row = 0; row < table->rowCount(); ++row)
            out.push_back((table->item(row, 0)->text() + " " + table->item(row, 2)->text()).toStdString());
        return out;
    }

    // Opens the store's file anew at each call, so the count comes from what the recorder has
    // written and not from the window.
    std::int64_t stored(PairFilter pairs = PairFilter::all())
    {
        return HistoryStore(historyPath(), HistoryStore::Access::Read).count(pairs);
    }

    WorkingFolder work;
    std::mutex mutex;
    std::map<std::string, std::string> bodies;
    // Declared after the map and the mutex, so it is destroyed before them.
    test::LoopbackServer server;
};

TEST_F(Recording, RoundsStoreEveryPairThatReadsAndLeaveTheChartAlone)
{
    showMain();
    form1().SetChartTitle("EUR/USD");
    const QStringList title = widget<Chart1>("chart1")->titleLines();
    EXPECT_EQ(action("RecordHistory1")->text(), "Record History Every Second");
    ASSERT_FALSE(action("RecordHistory1")->isChecked());

    trigger(action("RecordHistory1"));
    ASSERT_TRUE(action("RecordHistory1")->isChecked());
    ASSERT_NE(session->history.recorder(), nullptr);
    if (session->history.recorder()->roundRunning())
        waitForRound();
    // Five pairs less EUR/GBP, whose orders picture gets a 404: a pair with only one of its
    // pictures stores nothing.
    EXPECT_EQ(stored(), 4);
    EXPECT_EQ(stored(PairFilter::only(5)), 0);

    trigger(action("FromHistory1"));
    EXPECT_EQ(results(), (std::vector<std::string>{"EUR/USD stored", "USD/JPY stored", "USD/CAD stored", "USD/CHF stored",
                                      "EUR/GBP Download of " + server.base() +
                                          "/resources/trastats/orders_EUR_GBP.png failed: "
                                          "the server answered with HTTP status 404"}));
    EXPECT_EQ(historyWindow()->snapshotCount->text(), "4 snapshots");

    // The next round finds the same pictures, and EUR/GBP's orders now there.
    {
        // The server may be reading the map for a request. The block ends before the wait below,
        // so the lock is not held while the next round downloads.
        const std::lock_guard<std::mutex> lock(mutex);
        bodies["/resources/trastats/orders_EUR_GBP.png"] =
            readFile(QString(PELMORA_EXAMPLES) + "/resources/trastats/orders_EUR_GBP.png");
    }
    waitForRound();
    EXPECT_EQ(results(), (std::vector<std::string>{"EUR/USD same as before", "USD/JPY same as before", "USD/CAD same as before",
                                      "USD/CHF same as before", "EUR/GBP stored"}));
    // Four from the first round plus EUR/GBP; the four unchanged pairs add no second snapshot.
    EXPECT_EQ(stored(), 5);
    EXPECT_EQ(historyWindow()->snapshotCount->text(), "5 snapshots");

    // Unticked: no more rounds.
    trigger(action("RecordHistory1"));
    EXPECT_FALSE(session->history.recorder()->active());
    EXPECT_FALSE(session->history.recorder()->roundRunning());

    // All the while: no box, no pair, no pictures, no files, the title as it was.
    EXPECT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
    EXPECT_EQ(document().pairKind(), 0);
    EXPECT_TRUE(document().trades().picture.empty());
    EXPECT_TRUE(document().orders().picture.empty());
    EXPECT_EQ(widget<Chart1>("chart1")->titleLines(), title);
    EXPECT_TRUE(widget<QLineEdit>("currentPrice")->isHidden());
    EXPECT_TRUE(QDir(work.path()).entryList(QDir::Files).isEmpty());
}

// A rule set in the Alerts dialog's file fires on the round that stores a
// snapshot it holds for, and both windows show when.
TEST_F(Recording, ARuleFiresOnItsRoundAndBothWindowsShowIt)
{
    const AlertRule rule = parseAlertRule("EUR/USD longShare above 0");
    // The rule has to be in the file before recording starts, since the first round is the one
    // expected to fire it.
    saveAlertRules(form1().alertRulesFile, std::span(&rule, 1));
    trigger(action("RecordHistory1"));
    ASSERT_NE(session->history.recorder(), nullptr);
    if (session->history.recorder()->roundRunning())
        waitForRound();
    // Stops after one round, so that the counts below belong to that round alone.
    trigger(action("RecordHistory1"));
    ASSERT_EQ(stored(PairFilter::only(1)), 1);

    std::vector<FiredAlert> fired;
    AlertLog(historyPath(), HistoryStore::Access::Read).forEach(PairFilter::all(), [&](const FiredAlert& a) {
        fired.push_back(a);
        return true;
    });
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].rule, "EUR/USD longShare above 0");
    EXPECT_EQ(fired[0].pairKind, 1);

    trigger(action("FromHistory1"));
    const QAbstractItemModel* rows = historyWindow()->snapshotList->model();
    // The column is found by its header text; -1 means not found and stops the test before it is
    // used as an index.
    int alertsColumn = -1;
    for (int c = 0; c < rows->columnCount(); ++c)
        if (rows->headerData(c, Qt::Horizontal).toString() == "Alerts")
            alertsColumn = c;
    ASSERT_GE(alertsColumn, 0);
    QStringList shown;
    for (int r = 0; r < rows->rowCount(); ++r)
        if (const QString text = rows->index(r, alertsColumn).data().toString(); !text.isEmpty())
            shown << rows->index(r, 1).data().toString() + ": " + text;
    // The pair comes from column 1 and the alert text leaves it out, so the rule "EUR/USD
    // longShare above 0" shows as "longShare above 0".
    EXPECT_EQ(shown, QStringList{"EUR/USD: longShare above 0"});

    form1().ShowTimeline(1, "all");
    ASSERT_NE(timelineWindow(), nullptr);
    settle(*timelineWindow());
    EXPECT_EQ(timelineWindow()->alerts(), fired);
    EXPECT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
}

TEST_F(Recording, ClosingTheWindowEndsARoundUnderWay)
{
    // A server that never answers: the round waits until it is cancelled.
    server.stop();
    test::LoopbackServer stalled;
    // The pattern matches every path, so whichever picture the round asks for first, it gets no
    // answer.
    stalled.http().Get(R"(/.*)", [&stalled](const httplib::Request&, httplib::Response&) { stalled.stall(); });
    stalled.start();
    settings.pictureServer = stalled.base();
    start(FormatSettings{'.', ':'});
    showMain();

    trigger(action("RecordHistory1"));
    ASSERT_TRUE(session->history.recorder()->roundRunning());
    // Closing must cancel the download, not wait for it to time out; the limit of ten seconds
    // tells the two apart.
    QElapsedTimer clock;
    clock.start();
    form1().close();
    EXPECT_FALSE(session->history.recorder()->roundRunning());
    EXPECT_FALSE(session->history.recorder()->active());
    EXPECT_LT(clock.elapsed(), 10'000);
    // This server is local and is gone before TearDown resets the session, which is why the round
    // must have ended by here.
    stalled.stop();
}

} // namespace
} // namespace pelmora::testing
