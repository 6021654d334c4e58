// SPDX-License-Identifier: GPL-3.0-or-later
// The snapshot history in the window: storing after a pair command, a history
// that cannot be written, the History window and loading from it.
#include "app_fixture.h"

#include "history/alerts/alert_log.h"
#include "chart/chart1.h"
#include "app/history/history_controller.h"
#include "app/history/history_window.h"
#include "app/signals/signals_window.h"
#include "app/timeline/timeline_window.h"
#include "history_samples.h"
#include "reading/pair_reading.h"
#include "reading/png.h"
#include "picture_builder.h"
#include "png_writer.h"
#include "history/intake.h"
#include "app/dialogs/alerts_dialog.h"
#include "history/analysis/signals.h"
#include "test_system.h"
#include "unprivileged_scope.h"
#include "workbook_reader.h"
#include "zone_scope.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QLocale>
#include <QComboBox>
#include <QScreen>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>

#include <SQLiteCpp/SQLiteCpp.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <set>
#include <string_view>
#include <utility>

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

namespace pelmora::testing {
namespace {

namespace fs = std::filesystem;

// The instant that SetUp's clock reading of 10:05:33 stands for, which holds only because the
// fixture pins the zone to UTC. Tests place snapshots by offsets from it: kT0 + 1200 shows in the
// window as 10:25:33, and kT0 + 3600 as 11:05:33.
constexpr std::int64_t kT0 = 1'260'785'133;  // 14 December 2009 10:05:33 UTC

// What a pair command leaves in the windows.
struct WindowState {
    // The pair's number as the document holds it. In the tests below 1 is EUR/USD, 2 is USD/JPY
    // and 3 is USD/CAD; 0 marks a snapshot read without a pair.
    std::int16_t pairKind;
    Picture trades;
    Picture orders;
    QString normTrade;
    QString normOrder;
    QString pipValue;
    QString currentPrice;
    // True only while neither the price field nor its label Label3 is hidden, so one of them
    // hidden alone already makes two states differ.
    bool priceShown;
    bool picturesShown;
    int zoomMaximum;
    bool getDataEnabled;
    QStringList title;
    // Four check boxes folded into one flag: it tells whether one is ticked, not which, so states
    // with different boxes ticked compare equal here.
    bool anyAnalysisTicked;

    // Defaulted, so a member added to the struct joins the comparison by itself. state() must then
    // fill it, in the same place.
    friend bool operator==(const WindowState&, const WindowState&) = default;
};

// The members utc and shared are built before SetUp runs and go only after TearDown, so the zone
// stays UTC while windows are made, used and closed. Tests drive the program through menu actions
// and widgets, and look at the stored result through store objects of their own.
class History : public AppFixture {
protected:
    void SetUp() override
    {
        // The base goes first, since setClock then writes into form1(). A test that calls start()
        // again has to set its clock again as well, as the loading test does.
        AppFixture::SetUp();
        setClock(QDateTime(QDate(2009, 12, 14), QTime(10, 5, 33)));
    }

    // Freezes the program's clock. The lambda holds a copy of the time, so time stands still until
    // the next call, and snapshots stored by two commands in a row carry the same time. The
    // QDateTime names no zone and is therefore local time, which the fixture's zone makes UTC.
    void setClock(const QDateTime& at)
    {
        form1().localClock = [at] { return at; };
    }

    // Runs a menu command that asks for two files. Both answers have to be queued before the
    // trigger, because the command asks while trigger() is still running; each goes with the title
    // of the question it answers, trades first.
    void fileCommand(QAction* item, const QString& trades, const QString& orders)
    {
        interaction.openAnswers.push_back({kTradesTitle, trades});
        interaction.openAnswers.push_back({kOrdersTitle, orders});
        trigger(item);
    }

    // Shorthand for a sample folder that holds the pair as trades.png and orders.png.
    void fileCommand(QAction* item, const char* sample)
    {
        fileCommand(item, testPicture(sample, "trades.png"), testPicture(sample, "orders.png"));
    }

    // Copies of a sample pair that a user without rights can read too,
    // made while the test still has its own.
    std::pair<QString, QString> sharedPictures(const char* sample)
    {
        // The sample's name goes in front of the file's, as in eurusd_basic_trades.png, so copies
        // from different samples do not collide in the one shared folder.
        auto copy = [&](const char* file) {
            return QString::fromStdString(
                shared.add(testPicture(sample, file).toStdString(), std::string(sample) + "_" + file));
        };
        return {copy("trades.png"), copy("orders.png")};
    }

    // Takes down what a command left behind so that two moments can be compared with ==. The
    // values are given by position and must follow the order of WindowState's members. The price
    // widgets are asked isHidden(), not isVisible(): that tells their own setting even while the
    // main window is not shown, whereas isVisible() would be false for both.
    WindowState state()
    {
        return {document().pairKind(),
                document().trades().picture,
                document().orders().picture,
                widget<QLineEdit>("normTrade")->text(),
                widget<QLineEdit>("normOrder")->text(),
                widget<QLineEdit>("pipValue")->text(),
                widget<QLineEdit>("currentPrice")->text(),
                !widget<QLineEdit>("currentPrice")->isHidden() && !widget<Label>("Label3")->isHidden(),
                form2().isVisible(),
                widget<QScrollBar>("zoomChart")->maximum(),
                widget<QPushButton>("button1")->isEnabled(),
                widget<Chart1>("chart1")->titleLines(),
                widget<QCheckBox>("drawOrders")->isChecked() || widget<QCheckBox>("drawTrades")->isChecked() ||
                    widget<QCheckBox>("differenceOrder")->isChecked() ||
                    widget<QCheckBox>("differenceTrades")->isChecked()};
    }

    // Opens the History window from the menu and hangs a model tester on its list. Calls after the
    // first in a test only raise the window again, as the tester is made once; it lives until
    // TearDown, which fails the test for whatever the tester reported.
    HistoryWindow& openHistory()
    {
        trigger(action("FromHistory1"));
        HistoryWindow* w = historyWindow();
        EXPECT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        // Qt's model tester watches the list through every test of the window.
        if (!modelTester) {
            // The list of faults is static and outlives each test, so it is emptied before a new
            // tester starts; otherwise one test's faults could be charged to another.
            modelFaults().clear();
            // Qt takes a plain function pointer here, so the lambda can capture nothing. That is
            // why the fault list and the previous handler are static. Messages of the model
            // tester's category are collected; the rest go on to the handler that was there
            // before.
            previousHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& c, const QString& m) {
                // A message's context may carry no category at all, so the pointer is tested
                // before a string_view is made of it.
                if (c.category && std::string_view(c.category).starts_with("qt.modeltest"))
                    modelFaults().push_back(m);
                else if (previousHandler)
                    previousHandler(type, c, m);
            });
            // In Warning mode the tester logs a broken model rule instead of aborting, and the
            // handler above picks the message up. In Fatal mode the first fault would end the
            // whole test program.
            modelTester = std::make_unique<QAbstractItemModelTester>(
                w->snapshotList->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
        }
        return *w;
    }

    void TearDown() override
    {
        // The order matters: the tester goes first so that it reports nothing more, then the
        // handler is put back, then the faults are judged. The windows are left to the base's
        // TearDown, after the tester has let go of their model.
        if (modelTester) {
            modelTester.reset();
            qInstallMessageHandler(previousHandler);
            // What is streamed after a check is evaluated only when the check fails, so front() is
            // not called on an empty list. The checks on interaction.errors below lean on the same
            // rule.
            EXPECT_TRUE(modelFaults().empty()) << modelFaults().front().toStdString();
        }
        AppFixture::TearDown();
    }

    // A function's own static, so that the captureless message handler can reach it without an
    // instance of the fixture.
    static std::vector<QString>& modelFaults()
    {
        static std::vector<QString> faults;
        return faults;
    }
    static inline QtMessageHandler previousHandler = nullptr;
    std::unique_ptr<QAbstractItemModelTester> modelTester;

    // Counts through a fresh read connection, so the answer is what the file holds and not what a
    // window remembers. It reads historyPath(), even when a test has pointed the session at
    // another file.
    std::int64_t stored(PairFilter pairs = PairFilter::all())
    {
        return HistoryStore(historyPath(), HistoryStore::Access::Read).count(pairs);
    }

    // Besides the stored times, the texts the tests expect depend on this zone, such as GMT+0 in
    // the chart's title and UTC+00:00 in the list.
    test::ZoneScope utc{"UTC"};
    test::SharedFolder shared;
};

// Runs one command, then compares the stored snapshot with the sample's raw bytes and with a
// reading made directly from the same files. Two repeats show what counts as the same snapshot:
// the pair together with its pictures, not the time.
TEST_F(History, APairCommandStoresItsPicturesOnce)
{
    fileCommand(action("EURUSD1"), "eurusd_basic");
    ASSERT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
    HistoryStore store(historyPath(), HistoryStore::Access::Read);
    ASSERT_EQ(store.count(PairFilter::all()), 1);
    // Asked for one row, the list gives the newest; here it is the only one, as the count before
    // it asserts, so front() has a row to return.
    const Snapshot s = *store.load(store.list(PairFilter::all(), 1).front().id);
    EXPECT_EQ(s.takenAt, kT0);
    EXPECT_EQ(s.source.kind, SourceKind::Files);
    EXPECT_EQ(s.source.trades, testPicture("eurusd_basic", "trades.png").toStdString());
    EXPECT_EQ(s.tradesPng, test::samplePng("eurusd_basic", "trades.png"));
    EXPECT_EQ(s.ordersPng, test::samplePng("eurusd_basic", "orders.png"));
    // The expected reading comes from the same files with the same pair number, 1, so the test
    // needs no figures written out by hand.
    const PairReading want = readPicturePair(testPicture("eurusd_basic", "trades.png").toStdString(),
                                             testPicture("eurusd_basic", "orders.png").toStdString(), 1);
    EXPECT_EQ(s.reading.currentPrice, want.currentPrice);
    EXPECT_EQ(s.reading.scaleTrades, want.scaleTrades);
    EXPECT_EQ(s.reading.profiles, want.profiles);
    // Storing read copies: the pictures shown keep their grey edge pixels.
    EXPECT_EQ(document().trades().picture, loadPngFile(testPicture("eurusd_basic", "trades.png").toStdString()));

    // The same pictures again, later: nothing new. The same pictures as
    // another pair: a snapshot of that pair.
    setClock(QDateTime(QDate(2009, 12, 14), QTime(10, 25, 33)));
    // Twenty minutes later by the clock, and still one snapshot: the time alone does not make a
    // new one. The next command, for pair 3, brings the total to 2, of which 1 belongs to that
    // pair.
    fileCommand(action("EURUSD1"), "eurusd_basic");
    EXPECT_EQ(stored(), 1);
    fileCommand(action("USDCAD2"), "eurusd_basic");
    EXPECT_EQ(stored(), 2);
    EXPECT_EQ(stored(PairFilter::only(3)), 1);
    EXPECT_TRUE(interaction.errors.empty());
}

// One way for a history to be unwritable. make is a plain function pointer, so the table's lambdas
// can capture nothing and get the path handed in.
struct BrokenHistory {
    const char* name;
    void (*make)(const std::string& path);
    // A piece that the error message must contain; the test checks the fixed opening words and the
    // quoted path apart from it.
    std::string says;
    // Set where only file rights stand in the way. Root is not bound by them, so the case has to
    // run as a user without rights.
    bool unprivileged = false;
    const char* device = nullptr;  // the history's name instead of a file's
};

// GoogleTest finds this by its name and prints the case as its name instead of a dump of the
// struct's bytes.
void PrintTo(const BrokenHistory& c, std::ostream* os) { *os << c.name; }

class BrokenHistories : public History, public ::testing::WithParamInterface<BrokenHistory> {};

// Runs the same command twice against a history that cannot be written. Both times the price and
// the norm must arrive in the window as if nothing were wrong, yet the two failures together give
// one error box. The price must still be applicable afterwards.
TEST_P(BrokenHistories, ThePairCommandGoesOnAndSaysWhyOnce)
{
    const BrokenHistory& c = GetParam();
    const std::string path = c.device ? std::string(c.device) : historyPath();
    session->history.setPath(path);
    c.make(path);
    // Copied before the rights are dropped, since the sample files themselves may be out of the
    // other user's reach.
    const auto [trades, orders] = sharedPictures("eurusd_basic");
    // Writable again once the case is over (its rights back), so that it can
    // be removed.
    struct Writable {
        ~Writable() { QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner); }
        QString file;
    };
    // Declared before asUser, and so destroyed after it: on an early return the test first gets
    // its own rights back and only then makes the file writable again. In the other order the
    // change of permissions would be tried by a user who does not own the file.
    std::optional<Writable> writableAgain;
    // The file's read-only attribute binds every user on Windows: no user
    // to drop to there.
    std::optional<test::UnprivilegedScope> asUser;
    if (c.unprivileged) {
        // Others may list and enter the folder but not write in it. The file loses its write bit
        // for the owner too, which is the part that counts where no user is dropped to.
        QFile::setPermissions(historyDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                     QFile::ReadOther | QFile::ExeOther);
        QFile::setPermissions(QString::fromStdString(path), QFile::ReadOwner | QFile::ReadOther);
        // Armed before the rights go, so that leaving through one of the skips below still
        // restores the file.
        writableAgain.emplace(QString::fromStdString(path));
        asUser.emplace();
        if (!asUser->active() && !test::kWindows)
            GTEST_SKIP() << asUser->reason();
        if (const std::string why = test::ReadOnlyFilesStay(test::Utf8Path(historyDir.path().toStdString()));
            test::kWindows && !why.empty())
            GTEST_SKIP() << why;
    }
    // Two runs, because one alone could not tell a message given once from a message given for
    // each failure.
    for (int run = 0; run < 2; ++run) {
        fileCommand(action("EURUSD1"), trades, orders);
        EXPECT_EQ(widget<QLineEdit>("currentPrice")->text(), "1.2345");
        EXPECT_TRUE(!widget<QLineEdit>("currentPrice")->isHidden() && !widget<Label>("Label3")->isHidden());
        EXPECT_EQ(widget<QLineEdit>("normOrder")->text(), "300");
    }
    ASSERT_EQ(interaction.errors.size(), 1u);
    const QString& text = interaction.errors.front();
    EXPECT_TRUE(text.startsWith("The snapshot could not be written to the history")) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString("\"" + path + "\""))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(c.says))) << text.toStdString();
    // Rights are taken back before the price is applied. Applying it does not write the history,
    // so the error count stays at one.
    asUser.reset();
    // The price still applies.
    QTest::mouseDClick(widget<QLineEdit>("currentPrice"), Qt::LeftButton);
    EXPECT_EQ(document().priceApplied(), 1.2345);
    EXPECT_EQ(interaction.errors.size(), 1u);
}

// The cases differ in how far the store gets: not a database at all, a database with a layout
// number above the known one, something that is not a regular file, and a good history that may
// only be read.
const BrokenHistory kBrokenHistories[] = {
    BrokenHistory{"Corrupt",
                  [](const std::string& path) { std::ofstream(path, std::ios::binary) << std::string(4096, 'x'); },
                  "file is not a database"},
    BrokenHistory{"NewerLayout",
                  [](const std::string& path) {
                      // The file carries the history's own application id and only its layout
                      // number, 9, is out of range. So the refusal has to be about the layout, not
                      // about a foreign file.
                      SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
                      db.exec("PRAGMA user_version = 9; PRAGMA application_id = " +
                              std::to_string(kHistoryApplicationId));
                  },
                  "was written by a newer Pelmora (layout 9"},
#ifdef _WIN32
    // Windows has no FIFOs; its devices have names.
    BrokenHistory{"NulDevice", [](const std::string&) {}, "cannot be opened: not a regular file.", false, "NUL"},
    BrokenHistory{"DevicePath", [](const std::string&) {}, "cannot be opened: not a regular file.", false,
                  "\\\\.\\NUL"},
#else
    BrokenHistory{"Fifo", [](const std::string& path) { ASSERT_TRUE(test::MakeFifo(path)); },
                  "cannot be opened: not a regular file."},
#endif
    BrokenHistory{"ReadOnly",
                  [](const std::string& path) {
                      // A good history is written while the file still may be written; the test
                      // body takes the write permission away afterwards. The temporary store is
                      // closed at the end of the statement.
                      HistoryStore(path, HistoryStore::Access::Write).store(test::sampleSnapshot("usdjpy_basic", 2, 0));
                  },
                  "attempt to write a readonly database", true}};

// The case's name becomes part of the test's name, so it has to be unique within the table and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, BrokenHistories, ::testing::ValuesIn(kBrokenHistories),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Takes the window's state after a file command, starts the program anew with another clock and
// another pair, loads the first snapshot from the history and expects the same state again. After
// that it checks that dates and names come from the snapshot until the next file command.
TEST_F(History, LoadingASnapshotIsAFileCommandWithItsPicturesAndTime)
{
    showMain();
    fileCommand(action("USD1"), "usdjpy_basic");
    // The yardstick for the load further down: what the window shows when these pictures come from
    // files.
    const WindowState fromFile = state();
    ASSERT_TRUE(fromFile.priceShown);

    // Another run, another day, another pair on the chart.
    start(FormatSettings{'.', ':'});
    showMain();
    // A date far from the snapshot's, so that a stamp taken from the wrong source shows at once:
    // 06-05-24 from this clock, 14-12-09 from the snapshot.
    setClock(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    fileCommand(action("EURUSD1"), "eurusd_basic");
    // Applying the price and setting a title leave traces of EUR/USD in the windows, which the
    // load then has to replace, apart from the title.
    QTest::mouseDClick(widget<QLineEdit>("currentPrice"), Qt::LeftButton);
    form1().SetChartTitle("EUR/USD");
    // The USD/JPY snapshot of the first run is still there after the restart, so there are two:
    // USD/JPY from 2009 and EUR/USD from 2024.
    ASSERT_EQ(stored(), 2);

    HistoryWindow& w = openHistory();
    ASSERT_EQ(w.snapshotList->model()->rowCount(), 2);
    EXPECT_EQ(w.snapshotCount->text(), "2 snapshots");
    // Newest first: down to the older one, and Enter loads it.
    w.snapshotList->setFocus();
    QTest::keyClick(w.snapshotList, Qt::Key_Down);
    EXPECT_EQ(w.snapshotList->model()->index(1, 1).data().toString(), "USD/JPY");
    QTest::keyClick(w.snapshotList, Qt::Key_Return);
    ASSERT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();

    WindowState fromHistory = state();
    // A file command leaves the title alone; so does the load.
    EXPECT_EQ(fromHistory.title, QStringList{"What if price will rise?   EUR/USD"});
    // The title is the one part meant to differ and has just been checked by itself. Copying it
    // over lets one comparison cover the remaining members.
    fromHistory.title = fromFile.title;
    EXPECT_EQ(fromHistory, fromFile);
    EXPECT_EQ(stored(), 2);  // loading stores nothing

    // The stamp carries the snapshot's date and time, not the clock's.
    QTest::mouseDClick(widget<QLineEdit>("currentPrice"), Qt::LeftButton);
    const QStringList title = widget<Chart1>("chart1")->titleLines();
    ASSERT_EQ(title.size(), 3);
    // The double click applies the price, and that is the moment the chart takes its title. The
    // date in it is the snapshot's, in the fixture's zone, hence GMT+0.
    EXPECT_EQ(title[0], " USD/JPY  14-12-09 (GMT+0)");
    EXPECT_TRUE(title[2].endsWith("   10:05:33")) << title[2].toStdString();
    EXPECT_EQ(document().priceApplied(), 110.25);
    // So does the exported sheet's name.
    const test::ScratchFolder exports;
    form1().exportFolder = QString::fromStdString(exports.path().string());
    QTest::mouseClick(widget<QToolButton>("SpeedButton1"), Qt::LeftButton);
    ASSERT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
    ASSERT_EQ(interaction.urls.size(), 1u);
    // A sheet's name may hold neither a slash nor a colon, so USD/JPY at 10:05 appears as USD_JPY
    // 10-05. The day in it is again the snapshot's.
    EXPECT_EQ(test::ReadWorkbook(QFile::encodeName(interaction.urls[0].toLocalFile()).toStdString()).sheetNames,
              std::vector<std::string>{"USD_JPY 10-05  14.12.09"});

    // A double click on the newer row loads that one.
    const QRect newer = w.snapshotList->visualRect(w.snapshotList->model()->index(0, 0));
    QTest::mouseClick(w.snapshotList->viewport(), Qt::LeftButton, {}, newer.center());
    QTest::mouseDClick(w.snapshotList->viewport(), Qt::LeftButton, {}, newer.center());
    EXPECT_EQ(document().pairKind(), 1);
    EXPECT_EQ(widget<QLineEdit>("currentPrice")->text(), "1.2345");

    // A pair command after it takes the clock again.
    fileCommand(action("USD1"), "usdjpy_basic");
    // The clock still reads 6 May 2024, so the snapshot's time must not linger after a load. These
    // pictures are the ones loaded before; only the way they came in differs.
    QTest::mouseDClick(widget<QLineEdit>("currentPrice"), Qt::LeftButton);
    EXPECT_EQ(widget<Chart1>("chart1")->titleLines()[0], " USD/JPY  06-05-24 (GMT+0)");
}

// Works through the filter and both ways to delete. Four snapshots are stored; newest first they
// are EUR/USD at 10:25:33, USD/JPY at 10:15:33, EUR/USD at 10:05:33 and the one without a pair at
// 09:55:33.
TEST_F(History, TheWindowFiltersByPairAndDeletesTheSelection)
{
    {
        HistoryStore store(historyPath(), HistoryStore::Access::Write);
        // The two EUR/USD samples share pair and sample but differ in their last argument, and
        // both are kept, as the count of three further down shows.
        store.store(test::sampleSnapshot("eurusd_basic", 1, kT0, 1));
        store.store(test::sampleSnapshot("usdjpy_basic", 2, kT0 + 600, 2));
        store.store(test::sampleSnapshot("eurusd_basic", 1, kT0 + 1200, 3));
        // Read without a pair, as pelmora-read without --pair stores it.
        store.store(test::sampleSnapshot("eurusd_basic", 0, kT0 - 600, 4));
    }
    HistoryWindow& w = openHistory();
    QAbstractItemModel& rows = *w.snapshotList->model();
    w.pairFilter->setCurrentIndex(w.pairFilter->findText("No pair"));
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.index(0, 1).data().toString(), "none");
    EXPECT_EQ(w.snapshotCount->text(), "1 snapshot");
    w.snapshotList->selectAll();
    // Answers are queued before the click, because the question is put and answered while the
    // click is being handled.
    interaction.yesNoAnswers.push_back(true);
    QTest::mouseClick(w.deleteButton, Qt::LeftButton);
    // One snapshot is named in the singular, here in the question and above in the count.
    EXPECT_EQ(interaction.questions.back(), "Delete 1 snapshot?");
    w.pairFilter->setCurrentIndex(w.pairFilter->findText("All pairs"));
    // Only the row the filter showed was selected and deleted: of the four stored, the three with
    // a pair remain.
    ASSERT_EQ(rows.rowCount(), 3);
    EXPECT_EQ(w.snapshotCount->text(), "3 snapshots");
    const QStringList newest = {rows.index(0, 0).data().toString(), rows.index(0, 1).data().toString(),
                                rows.index(0, 2).data().toString(), rows.index(0, 3).data().toString(),
                                rows.index(0, 4).data().toString()};
    EXPECT_EQ(newest, (QStringList{"2009-12-14 10:25:33 UTC+00:00", "EUR/USD", "1.2345", "25", "300"}));
    EXPECT_EQ(rows.index(1, 2).data().toString(), "110.25");

    w.pairFilter->setCurrentIndex(w.pairFilter->findText("USD/JPY"));
    EXPECT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(w.snapshotCount->text(), "1 snapshot");
    w.pairFilter->setCurrentIndex(w.pairFilter->findText("All pairs"));

    // The two newest, selected with the keyboard, then Delete: No first,
    // which deletes nothing, then Yes.
    w.snapshotList->setFocus();
    QTest::keyClick(w.snapshotList, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(w.snapshotList, Qt::Key_Down, Qt::ShiftModifier);
    // Assigned, not appended, so no older answer is left in the queue. The first Delete takes the
    // No, the second the Yes.
    interaction.yesNoAnswers = {false, true};
    QTest::keyClick(w.snapshotList, Qt::Key_Delete);
    EXPECT_EQ(interaction.questions.back(), "Delete 2 snapshots?");
    EXPECT_EQ(stored(), 3);
    // After a No the selection still stands, which lets the second Delete ask about the same two
    // rows without selecting again.
    EXPECT_EQ(w.selectedIds().size(), 2u);
    QTest::keyClick(w.snapshotList, Qt::Key_Delete);
    EXPECT_EQ(interaction.questions.back(), "Delete 2 snapshots?");
    EXPECT_TRUE(interaction.errors.empty());
    EXPECT_EQ(stored(), 1);
    ASSERT_EQ(rows.rowCount(), 1);
    // The two newest are gone, 10:25:33 and 10:15:33, so the row left over is the oldest one with
    // a pair.
    EXPECT_EQ(rows.index(0, 0).data().toString(), "2009-12-14 10:05:33 UTC+00:00");
    EXPECT_EQ(w.snapshotCount->text(), "1 snapshot");

    // The Delete button does the same.
    w.snapshotList->selectAll();
    interaction.yesNoAnswers.push_back(true);
    QTest::mouseClick(w.deleteButton, Qt::LeftButton);
    EXPECT_EQ(stored(), 0);
    EXPECT_EQ(w.snapshotCount->text(), "0 snapshots");
}

// Newest first, USD/JPY is row 0 and EUR/USD row 1. The cursor goes to row 1, and a third snapshot
// stored above it must move the cursor to row 2, so that it stays on EUR/USD. The second half
// swaps in a file that is no database.
TEST_F(History, TheWindowKeepsItsRowWhenASnapshotComesAndSaysWhatItCannotRead)
{
    fileCommand(action("EURUSD1"), "eurusd_basic");
    setClock(QDateTime(QDate(2009, 12, 14), QTime(10, 25, 33)));
    fileCommand(action("USD1"), "usdjpy_basic");
    HistoryWindow& w = openHistory();
    QTest::keyClick(w.snapshotList, Qt::Key_Down);
    ASSERT_EQ(w.snapshotList->currentIndex().row(), 1);
    // Stored while the window is open: shown at once, the cursor stays on its snapshot.
    setClock(QDateTime(QDate(2009, 12, 14), QTime(10, 45, 33)));
    fileCommand(action("USDCAD2"), "eurusd_basic");
    EXPECT_EQ(w.snapshotCount->text(), "3 snapshots");
    EXPECT_EQ(w.snapshotList->currentIndex().row(), 2);
    EXPECT_TRUE(w.historyMessage->isHidden());

    const std::string damaged = historyDir.filePath("damaged.sqlite").toStdString();
    // The stream is a temporary, closed at the end of this statement, so all 4096 bytes are in the
    // file before the window is pointed at it.
    std::ofstream(damaged, std::ios::binary) << std::string(4096, 'x');
    w.setHistoryPath(damaged);
    w.refresh();
    EXPECT_EQ(w.snapshotList->model()->rowCount(), 0);
    // No count: an unreadable history is not an empty one.
    EXPECT_EQ(w.snapshotCount->text(), "");
    EXPECT_FALSE(w.historyMessage->isHidden());
    EXPECT_EQ(w.historyMessage->text().toStdString(),
              "The history \"" + damaged + "\" cannot be read: file is not a database");
    // A reading failure is told in the window's own line only; no error box goes with it.
    EXPECT_TRUE(interaction.errors.empty());
}

// Damage as a file gets it, made with the real store's file.
struct RowDamage {
    // Also the name of the test case, and the text shown when one of the test's early checks
    // fails.
    const char* name;
    // Damages the rows of the history around the snapshot with this id;
    // returns the ids that can no longer be read.
    std::set<std::int64_t> (*damage)(const std::string& file, std::int64_t id);
    const char* why;  // in the tooltip of each damaged row
};

// The closing bar keeps one id from matching inside a longer one: without it the marker of 4 would
// be found in that of 40. The word in front does the same from the left, so 40 is not found in
// 140.
std::string rowMarker(std::int64_t id)
{
    return "trades-" + std::to_string(id) + "|";
}

// Goes past the store and writes the value with plain SQL. The file stays a well-formed database
// and exactly one row, the one asked for, can no longer be understood.
std::set<std::int64_t> valueNoPelmoraWrites(const std::string& file, std::int64_t id)
{
    SQLite::Database db(file, SQLite::OPEN_READWRITE);
    db.exec("UPDATE snapshot SET source_kind = 'bogus' WHERE id = " + std::to_string(id));
    return {id};
}

// Breaks one page of the file at byte level. It looks for the row's marker in the raw bytes,
// rounds down to the start of the page, notes which other rows live on that page, and zeroes the
// page's header. All of those rows are lost together, so the returned set may hold more than the
// id asked for.
std::set<std::int64_t> zeroedPageHeader(const std::string& file, std::int64_t id)
{
    std::int64_t pageSize = 0;
    {
        SQLite::Database db(file, SQLite::OPEN_READWRITE);
        pageSize = db.execAndGet("PRAGMA page_size").getInt64();
        // In write-ahead mode new rows may still sit in the log beside the file. The checkpoint
        // moves them into the file and empties the log; without it the marker might not be found,
        // or the log could later cover up the damage. The connection closes with the block, before
        // the raw bytes are read.
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The leaf page of the snapshots' table that holds the row.
    const std::size_t at = bytes.find(rowMarker(id));
    EXPECT_NE(at, std::string::npos);
    // Whole-number division drops the remainder and so finds the page's start: with pages of 4096
    // bytes, a marker at 10000 lies in the page that begins at 2 * 4096 = 8192.
    const std::size_t page = at / static_cast<std::size_t>(pageSize) * static_cast<std::size_t>(pageSize);
    std::set<std::int64_t> lost;
    const std::string_view held(bytes.data() + page, static_cast<std::size_t>(pageSize));
    // The upper bound only has to cover the ids the test stores, which are far fewer than 1000. A
    // test with more rows than that would need it raised.
    for (std::int64_t other = 1; other <= 1000; ++other)
        if (held.find(rowMarker(other)) != std::string_view::npos)
            lost.insert(other);
    // Opened for reading and writing together, because a stream opened for writing alone would cut
    // the file to nothing.
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(page));
    // The header of a leaf page in SQLite is 8 bytes long and begins with the page's type. Zero is
    // no type SQLite knows, so it calls the page malformed and reads no row from it.
    out.write(std::string(8, '\0').data(), 8);
    return lost;
}

class DamagedRows : public History, public ::testing::WithParamInterface<RowDamage> {};

// Stores more rows than one page of the list, damages some in the middle and expects the list to
// keep its full length. Each unreadable row must hold its place with a mark, its neighbours must
// read as before, and the window must say how many were lost. At the end a refresh and a new
// snapshot must leave the marks as they are.
TEST_P(DamagedRows, TheWindowListsTheRowsAroundThemMarksThemAndSaysSo)
{
    // Past the first page, so that the damage comes as the view scrolls.
    constexpr int kSnapshots = SnapshotListModel::kPageRows + 60;
    // Far enough from both ends. A list page is 200 rows, so there are 260 snapshots, and newest
    // first id 40 stands at row 260 - 40 = 220, past the first page.
    constexpr std::int64_t kDamagedId = 40;
    {
        HistoryStore store(historyPath(), HistoryStore::Access::Write);
        Snapshot s = test::sampleSnapshot("eurusd_basic", 1, kT0);
        for (int i = 1; i <= kSnapshots; ++i) {
            // Times rise with the ids, so newest first is also highest id first; the checks on
            // neighbours below count on that.
            s.takenAt = kT0 + 60 * i;
            // One more byte each time makes the picture differ from the one before. Equal pictures
            // of the same pair would not be stored again.
            s.tradesPng.push_back(0);
            // Long names: the rows spread over many pages of the file.
            s.source.trades = rowMarker(i) + std::string(400, 't');
            // The number in the marker has to be the row's id, since zeroedPageHeader reports lost
            // ids by the markers it finds.
            ASSERT_EQ(store.store(s).id, i);
        }
    }
    const std::set<std::int64_t> lost = GetParam().damage(historyPath(), kDamagedId);
    ASSERT_TRUE(lost.count(kDamagedId)) << GetParam().name;
    // The damage must leave both ends readable, as the checks below look at the intact row on
    // either side of the lost ones.
    ASSERT_FALSE(lost.count(1) || lost.count(kSnapshots)) << GetParam().name;

    HistoryWindow& w = openHistory();
    auto& model = static_cast<SnapshotListModel&>(*w.snapshotList->model());
    // The fixture's model tester watches the reading through the damage.
    QTest::keyClick(w.snapshotList, Qt::Key_End);
    QCoreApplication::processEvents();

    // Every row that reads, newest first, and each damaged one marked once,
    // in the place of the rows it stood between.
    ASSERT_EQ(model.rowCount(), kSnapshots);
    std::vector<std::int64_t> marked;
    for (int r = 0; r < model.rowCount(); ++r) {
        const std::int64_t id = model.idAt(r);
        if (model.damageAt(r).isEmpty()) {
            EXPECT_FALSE(lost.count(id)) << id;
            continue;
        }
        marked.push_back(id);
        EXPECT_EQ(model.index(r, 0).data().toString(), QString("Snapshot %1").arg(id));
        EXPECT_EQ(model.index(r, 6).data().toString(), "cannot be read");
        const QString tip = model.index(r, 0).data(Qt::ToolTipRole).toString();
        EXPECT_TRUE(tip.startsWith(QString("Snapshot %1 cannot be read").arg(id))) << tip.toStdString();
        EXPECT_TRUE(tip.contains(GetParam().why)) << tip.toStdString();
    }
    std::sort(marked.begin(), marked.end());
    // Two checks together: the sets being equal says that the right ids are marked, and the sizes
    // being equal says that none is marked twice, which a set alone would hide.
    EXPECT_EQ(std::set<std::int64_t>(marked.begin(), marked.end()), lost);
    EXPECT_EQ(marked.size(), lost.size());
    // The highest lost id comes first in the list. Were 38 to 41 lost, 41 would stand at row 219,
    // with 42 in the row before it, and 37 would follow four rows later, at row 223.
    const int firstMark = model.rowOf(*lost.rbegin());
    ASSERT_GT(firstMark, 0);
    EXPECT_EQ(model.idAt(firstMark - 1), *lost.rbegin() + 1);
    EXPECT_EQ(model.idAt(firstMark + static_cast<int>(lost.size())), *lost.begin() - 1);
    // Between two readable neighbours the ids must fall strictly. Pairs with a marked row are left
    // out; the checks above have placed those.
    for (int r = 1; r < model.rowCount(); ++r) {
        if (model.damageAt(r).isEmpty() && model.damageAt(r - 1).isEmpty()) {
            ASSERT_GT(model.idAt(r - 1), model.idAt(r)) << r;
        }
    }

    // Said in the window, with the commands that help.
    EXPECT_EQ(w.snapshotCount->text(), QString("%1 snapshots").arg(kSnapshots));
    ASSERT_FALSE(w.historyMessage->isHidden());
    const QString said = w.historyMessage->text();
    EXPECT_TRUE(said.startsWith(lost.size() == 1 ? QString("1 snapshot could not be read; it is marked")
                                                 : QString("%1 snapshots could not be read; they are marked")
                                                       .arg(lost.size())))
        << said.toStdString();
    EXPECT_TRUE(said.contains("\"pelmora-history check\" tells what is wrong")) << said.toStdString();
    EXPECT_TRUE(said.contains("\"pelmora-history salvage NEW_FILE\" copies")) << said.toStdString();

    // Read again, and a snapshot stored meanwhile: the marks stay, once each.
    w.refresh();
    // One minute after the newest row, so the new snapshot belongs at row 0 and its id is the next
    // one, kSnapshots + 1.
    setClock(QDateTime::fromSecsSinceEpoch(kT0 + 60 * (kSnapshots + 1)));
    fileCommand(action("EURUSD1"), "eurusd_basic");
    EXPECT_EQ(model.idAt(0), kSnapshots + 1);
    EXPECT_EQ(model.rowCount(), kSnapshots + 1);
    // The new row is not damaged and the old marks are not counted again, so the number and the
    // sentence in the window stay as they were.
    EXPECT_EQ(model.damagedCount(), static_cast<std::int64_t>(lost.size()));
    EXPECT_EQ(w.historyMessage->text(), said);
    EXPECT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    History, DamagedRows,
    ::testing::Values(RowDamage{"ValueNoPelmoraWrites", valueNoPelmoraWrites, "it holds values no Pelmora writes"},
                      RowDamage{"ZeroedPageHeader", zeroedPageHeader, "malformed"}),
    [](const ::testing::TestParamInfo<RowDamage>& damage) { return std::string(damage.param.name); });

// Scrolls to the middle of 300 rows, selects two and has a new snapshot arrive at the top.
// Selection, current row and first visible row must all stay with the same snapshots. A second
// arrival with the list at its top must show the new row instead.
TEST_F(History, TheWindowKeepsTheSelectionAndTheRowsInViewWhenASnapshotComes)
{
    {
        HistoryStore store(historyPath(), HistoryStore::Access::Write);
        Snapshot s = test::sampleSnapshot("eurusd_basic", 1, kT0);
        for (int i = 0; i < 300; ++i) {
            s.takenAt = kT0 + i;
            s.tradesPng.push_back(0);
            store.store(s);
        }
    }
    HistoryWindow& w = openHistory();
    auto& model = static_cast<SnapshotListModel&>(*w.snapshotList->model());
    w.snapshotList->scrollTo(model.index(100, 0), QAbstractItemView::PositionAtTop);
    // The row actually found at the upper edge; what follows is counted from it rather than from
    // the 100 that was asked for.
    const int top = w.snapshotList->rowAt(0);
    ASSERT_GT(top, 0);
    w.snapshotList->setCurrentIndex(model.index(top + 2, 0));
    // Adds a second row without moving the current one, so that the selection and the current row
    // are two separate things to keep.
    w.snapshotList->selectionModel()->select(model.index(top + 3, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const std::vector<std::int64_t> selected = w.selectedIds();
    ASSERT_EQ(selected.size(), 2u);
    // Remembered as ids, not row numbers: the arriving snapshot pushes each of these rows down by
    // one, so the numbers change while the snapshots must not.
    const std::int64_t current = model.idAt(w.snapshotList->currentIndex().row());
    const std::int64_t topId = model.idAt(top);

    setClock(QDateTime(QDate(2009, 12, 14), QTime(11, 0, 0)));
    // Stored at 11:00, after the last of the 300, which lie one second apart from 10:05:33 on, so
    // it comes in at row 0.
    fileCommand(action("USD1"), "usdjpy_basic");
    EXPECT_EQ(w.snapshotCount->text(), "301 snapshots");
    EXPECT_EQ(model.index(0, 1).data().toString(), "USD/JPY");
    EXPECT_EQ(w.selectedIds(), selected);
    EXPECT_EQ(model.idAt(w.snapshotList->currentIndex().row()), current);
    EXPECT_EQ(model.idAt(w.snapshotList->rowAt(0)), topId);

    // At the very top the new row shows where it came.
    w.snapshotList->scrollToTop();
    setClock(QDateTime(QDate(2009, 12, 14), QTime(11, 20, 0)));
    fileCommand(action("USDCAD2"), "eurusd_basic");
    EXPECT_EQ(w.snapshotCount->text(), "302 snapshots");
    // With the list at its very top, keeping the old first row in place would hide the arrival, so
    // here row 0 has to be the visible one.
    EXPECT_EQ(w.snapshotList->rowAt(0), 0);
    EXPECT_EQ(model.index(0, 1).data().toString(), "USD/CAD");
    EXPECT_EQ(w.selectedIds(), selected);
}

// Selects 1,200 rows with Ctrl+A and checks that question and count name the number with its
// separator, that No leaves all of them and that Yes removes all of them.
TEST_F(History, DeletingManyAsksWithTheirNumber)
{
    {
        HistoryStore store(historyPath(), HistoryStore::Access::Write);
        store.store(test::sampleSnapshot("eurusd_basic", 1, kT0));
    }
    {
        // 1,200 rows at once, as months of recording leave them.
        SQLite::Database db(historyPath(), SQLite::OPEN_READWRITE);
        // The recursive query counts i from 1 to 1199. Joined with the one stored row it yields
        // 1199 copies, which makes 1200 in all. Time and hash are both moved by i, so no two rows
        // share them.
        db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1199) "
                "INSERT INTO snapshot (pair, taken_at, source_kind, trades_source, orders_source, current_price, "
                "scale_trades, scale_orders, content_hash) SELECT pair, taken_at + i, source_kind, trades_source, "
                "orders_source, current_price, scale_trades, scale_orders, content_hash + i FROM snapshot, n");
        // The pictures and profiles live in a table of their own, so each new row gets a copy of
        // the first one's data there too.
        db.exec("INSERT INTO snapshot_data SELECT s.id, d.trades_png, d.orders_png, d.profiles "
                "FROM snapshot s, snapshot_data d WHERE s.id > 1 AND d.snapshot_id = 1");
    }
    HistoryWindow& w = openHistory();
    EXPECT_EQ(w.snapshotCount->text(), QLocale().toString(1200) + " snapshots");
    w.snapshotList->setFocus();
    QTest::keyClick(w.snapshotList, Qt::Key_A, Qt::ControlModifier);
    interaction.yesNoAnswers = {false};
    QTest::keyClick(w.snapshotList, Qt::Key_Delete);
    ASSERT_EQ(interaction.questions.size(), 1u);
    EXPECT_EQ(interaction.questions[0], "Delete 1,200 snapshots?");
    EXPECT_EQ(stored(), 1200);
    interaction.yesNoAnswers = {true};
    QTest::keyClick(w.snapshotList, Qt::Key_Delete);
    EXPECT_EQ(stored(), 0);
    EXPECT_EQ(w.snapshotCount->text(), "0 snapshots");
}

// Gives each pair a failure with a very long reason. The third column must lie wholly inside the
// visible part of the table, so that nobody has to scroll to it, and the tooltip must carry the
// text in full.
TEST_F(History, TheRecordingTableShowsEveryPairAndWholeTexts)
{
    HistoryWindow& w = openHistory();
    std::array<std::optional<IntakeOutcome>, 5> outcomes;
    const QString longText = "Download of http://pictures.invalid/resources/trastats/posentryprice_EUR_USD.png "
                             "failed: Could not resolve host: pictures.invalid; and a good deal more to say after it";
    // Pair numbers run from 1 to 5 and the array from 0 to 4, hence the minus one.
    for (std::int16_t kind = 1; kind <= 5; ++kind) {
        IntakeOutcome& outcome = outcomes[static_cast<std::size_t>(kind - 1)].emplace();
        outcome.pairKind = kind;
        outcome.takenAt = QDateTime(QDate(2009, 12, 14), QTime(10, 5, 33)).toSecsSinceEpoch();
        outcome.reason = longText.toStdString();
    }
    w.showOutcomes(outcomes);
    QTableWidget& table = *w.recordingResults;
    for (int row = 0; row < 5; ++row) {
        EXPECT_TRUE(table.viewport()->rect().contains(table.visualItemRect(table.item(row, 2)))) << row;
        EXPECT_EQ(table.item(row, 2)->toolTip(), longText);
    }
}

// The list's rows are every snapshot of the filter, read a page at a time
// as they come into view: the scroll bar, Ctrl+End, Ctrl+A and a date reach
// them all.
TEST_F(History, EverySnapshotIsWithinReach)
{
    // Five full pages of 200 and a quarter of a sixth, 1050 rows, so the list has to fetch several
    // pages, the last of them only partly filled.
    constexpr int kSnapshots = 5 * SnapshotListModel::kPageRows + 50;
    std::vector<std::int64_t> ids;
    {
        HistoryStore store(historyPath(), HistoryStore::Access::Write);
        Snapshot s = test::sampleSnapshot("eurusd_basic", 1, kT0);
        for (int i = 0; i < kSnapshots; ++i) {
            // Whole-number division gives i = 0 and 1 the same hour, then 2 and 3 the next. Rows
            // with equal times must still have a fixed order, by id, or the check across the pages
            // would fail.
            s.takenAt = kT0 + 3600 * (i / 2);  // two in each hour
            s.tradesPng.push_back(0);
            ids.push_back(store.store(s).id);
        }
    }
    HistoryWindow& w = openHistory();
    auto& model = static_cast<SnapshotListModel&>(*w.snapshotList->model());
    ASSERT_EQ(model.rowCount(), kSnapshots);
    EXPECT_EQ(w.snapshotCount->text(), QLocale().toString(kSnapshots) + " snapshots");
    // In order, none twice, across the pages.
    for (int r = 1; r < kSnapshots; ++r)
        ASSERT_EQ(model.idAt(r), ids[static_cast<std::size_t>(kSnapshots - 1 - r)]) << r;

    // The end of the scroll bar shows the oldest.
    QScrollBar* bar = w.snapshotList->verticalScrollBar();
    bar->setValue(bar->maximum());
    // Asks for the row just above the lower edge of the visible part, which at the end of the
    // scroll bar must be the oldest snapshot.
    EXPECT_EQ(model.idAt(w.snapshotList->rowAt(w.snapshotList->viewport()->height() - 2)), ids[0]);

    // Ctrl+End is the oldest, Ctrl+Home the newest.
    w.snapshotList->setFocus();
    QTest::keyClick(w.snapshotList, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(w.snapshotList->currentIndex().row(), 0);
    QTest::keyClick(w.snapshotList, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(w.snapshotList->currentIndex().row(), kSnapshots - 1);
    EXPECT_EQ(model.idAt(w.snapshotList->currentIndex().row()), ids[0]);

    // A date: the newest snapshot of that day; before the first, the oldest.
    w.dateField->setDate(QDate(2009, 12, 16));
    QTest::mouseClick(w.goToDateButton, Qt::LeftButton);
    // Counted from 14 December 10:05, the last hour of the 16th is hour 61, so snapshots 122 and
    // 123 carry 23:05:33. The newer of them stands at row 1049 - 123 = 926, and the row above it
    // already belongs to the 17th.
    const int day = w.snapshotList->currentIndex().row();
    ASSERT_GT(day, 0);
    EXPECT_TRUE(model.index(day, 0).data().toString().startsWith("2009-12-16 23:")) << model.index(day, 0).data().toString().toStdString();
    EXPECT_TRUE(model.index(day - 1, 0).data().toString().startsWith("2009-12-17 ")) << model.index(day - 1, 0).data().toString().toStdString();
    EXPECT_TRUE(w.snapshotList->viewport()->rect().intersects(w.snapshotList->visualRect(model.index(day, 0))));
    // Earlier than anything stored, so there is no snapshot of that day to go to and the last row
    // is taken.
    w.dateField->setDate(QDate(2000, 1, 1));
    QTest::mouseClick(w.goToDateButton, Qt::LeftButton);
    EXPECT_EQ(w.snapshotList->currentIndex().row(), kSnapshots - 1);

    // Ctrl+A: all that the filter shows, asked with their number, deleted
    // in batches, exactly those.
    w.snapshotList->setFocus();
    QTest::keyClick(w.snapshotList, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(w.selectedCount(), kSnapshots);
    EXPECT_EQ(w.selectedIds().size(), static_cast<std::size_t>(kSnapshots));
    interaction.yesNoAnswers = {false};
    QTest::keyClick(w.snapshotList, Qt::Key_Delete);
    ASSERT_EQ(interaction.questions.size(), 1u);
    // Ties the number written out in the expected question to the constant. A change of the page
    // size stops the build here instead of failing the text below.
    static_assert(kSnapshots == 1050);
    EXPECT_EQ(interaction.questions[0], "Delete 1,050 snapshots?");
    EXPECT_EQ(stored(), kSnapshots);
    // The selection less its first two rows.
    w.snapshotList->selectionModel()->select(QItemSelection(model.index(0, 0), model.index(1, 0)),
                                             QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    interaction.yesNoAnswers = {true};
    QTest::keyClick(w.snapshotList, Qt::Key_Delete);
    // The first two rows were taken out of the selection, so 1050 - 2 = 1048 are asked about, and
    // those two newest snapshots are what remains.
    EXPECT_EQ(interaction.questions.back(), "Delete 1,048 snapshots?");
    EXPECT_EQ(stored(), 2);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.idAt(0), ids.back());
    EXPECT_EQ(model.idAt(1), ids[kSnapshots - 2]);
}

// Rows that come above the user's row, in view at the top of the list,
// leave it in view.
TEST_F(History, TheCurrentRowStaysInViewWhenManyComeAboveIt)
{
    Snapshot s = test::sampleSnapshot("eurusd_basic", 1, kT0);
    HistoryStore store(historyPath(), HistoryStore::Access::Write);
    for (int i = 0; i < 300; ++i) {
        s.takenAt = kT0 + i;
        s.tradesPng.push_back(0);
        store.store(s);
    }
    HistoryWindow& w = openHistory();
    auto& model = static_cast<SnapshotListModel&>(*w.snapshotList->model());
    w.snapshotList->setCurrentIndex(model.index(3, 0));
    const std::int64_t current = model.idAt(3);
    // Eighty snapshots newer than all the others are stored through the test's own connection, as
    // another program would do it. The window learns of them only through checkFile() below.
    for (int i = 0; i < 80; ++i) {
        s.takenAt = kT0 + 1000 + i;
        s.tradesPng.push_back(0);
        store.store(s);
    }
    session->history.checkFile();
    ASSERT_EQ(model.rowCount(), 380);
    const QModelIndex now = w.snapshotList->currentIndex();
    // The user's row was 3 and 80 rows came above it, so it is now row 83 and still the same
    // snapshot. It was in view before and has to be in view again.
    EXPECT_EQ(now.row(), 83);
    EXPECT_EQ(model.idAt(now.row()), current);
    EXPECT_TRUE(w.snapshotList->viewport()->rect().contains(w.snapshotList->visualRect(now)));
}

// Every column whole where the window has room; where it has not, the list
// scrolls sideways.
TEST_F(History, TheColumnsFitTheWindowOrTheListScrolls)
{
    {
        HistoryStore store(historyPath(), HistoryStore::Access::Write);
        store.store(test::sampleSnapshot("eurusd_basic", 1, kT0));
    }
    HistoryWindow& w = openHistory();
    QTableView& list = *w.snapshotList;
    const QFontMetrics metrics(list.font());
    for (int column = 0; column < list.model()->columnCount(); ++column) {
        const QString header = list.model()->headerData(column, Qt::Horizontal).toString();
        EXPECT_GT(list.columnWidth(column), metrics.horizontalAdvance(header)) << header.toStdString();
    }
    EXPECT_GT(list.columnWidth(0), metrics.horizontalAdvance(list.model()->index(0, 0).data().toString()));
    QCoreApplication::processEvents();
    // As wide as the columns, or as the screen lets it be.
    if (list.horizontalScrollBar()->maximum() > 0) {
        // A list that needs the bar in a freshly opened window is allowed only if the window
        // already takes nine tenths of the screen's width; the 1 makes room for rounding.
        EXPECT_GE(w.width(), w.screen()->availableGeometry().width() * 9 / 10 - 1);
        EXPECT_TRUE(list.horizontalScrollBar()->isVisible());
    }
    w.resize(400, w.height());
    // Layout and the range of the scroll bar follow a resize through events, so these have to run
    // before the bar is asked.
    QCoreApplication::processEvents();
    EXPECT_GT(list.horizontalScrollBar()->maximum(), 0);
    EXPECT_TRUE(list.horizontalScrollBar()->isVisible());
}

// Each time names the offset of its zone in force then.
TEST_F(History, TimesNameTheirZone)
{
    {
        HistoryStore store(historyPath(), HistoryStore::Access::Write);
        store.store(test::sampleSnapshot("eurusd_basic", 1, kT0));
    }
    HistoryWindow& w = openHistory();
    // One instant, kT0, seen from three zones: 10:05:33 in UTC, five hours less in EST5EDT, where
    // December is standard time, and five and a half hours more in Kolkata.
    const struct {
        const char* zone;
        const char* text;
    } cases[] = {{"UTC", "2009-12-14 10:05:33 UTC+00:00"},
                 {"EST5EDT", "2009-12-14 05:05:33 UTC-05:00"},
                 {"Asia/Kolkata", "2009-12-14 15:35:33 UTC+05:30"}};
    for (const auto& c : cases) {
        // Windows keeps the zone the program started in (the runners' UTC).
        if (test::kWindows && std::string_view(c.zone) != "UTC")
            continue;
        // Lives for one round of the loop and then puts the former zone back. The refresh comes
        // inside it so that the text is made anew under this zone.
        test::ZoneScope zone(c.zone);
        w.refresh();
        EXPECT_EQ(w.snapshotList->model()->index(0, 0).data().toString().toStdString(), c.text) << c.zone;
    }
}

// The Recorded table shows the newest recorded snapshot of each pair from
// the history, whoever stored it, unless this window's own round is newer.
TEST_F(History, TheRecordedTableShowsTheLastRoundOfAnyProgram)
{
    {
        HistoryStore store(historyPath(), HistoryStore::Access::Write);
        for (const std::int16_t pair : {std::int16_t{1}, std::int16_t{2}, std::int16_t{3}}) {
            // The times are one minute apart by pair number: EUR/USD at 10:06:33, USD/JPY at
            // 10:07:33, USD/CAD at 10:08:33.
            Snapshot s = test::sampleSnapshot(pair == 2 ? "usdjpy_basic" : "eurusd_basic", pair, kT0 + 60 * pair, pair);
            // USD/CAD only loaded from files: nothing recorded.
            if (pair != 3)
                s.source = SnapshotSource{SourceKind::Download, "http://127.0.0.1/t.png", "http://127.0.0.1/o.png"};
            store.store(s);
        }
    }
    HistoryWindow& w = openHistory();
    QTableWidget& table = *w.recordingResults;
    const auto row = [&](int r) {
        return table.item(r, 0)->text() + " | " + table.item(r, 1)->text() + " | " + table.item(r, 2)->text();
    };
    EXPECT_EQ(row(0), "EUR/USD | 2009-12-14 10:06:33 UTC+00:00 | stored");
    EXPECT_EQ(row(1), "USD/JPY | 2009-12-14 10:07:33 UTC+00:00 | stored");
    EXPECT_EQ(row(2), "USD/CAD |  | not recorded yet");
    std::array<std::optional<IntakeOutcome>, 5> outcomes;
    const auto failed = [](std::int16_t pair, std::int64_t at, const char* reason) {
        IntakeOutcome o;
        o.pairKind = pair;
        o.takenAt = at;
        o.result = IntakeResult::Failed;
        o.reason = reason;
        return o;
    };
    // For EUR/USD this round, at 10:05:33, is older than the stored 10:06:33, so the stored line
    // stays. For USD/JPY it is 11:05:33 against 10:07:33, so the failure and its reason take the
    // line.
    outcomes[0] = failed(1, kT0, "older");
    outcomes[1] = failed(2, kT0 + 3600, "newer");
    w.showOutcomes(outcomes);
    EXPECT_EQ(row(0), "EUR/USD | 2009-12-14 10:06:33 UTC+00:00 | stored");
    EXPECT_EQ(row(1), "USD/JPY | 2009-12-14 11:05:33 UTC+00:00 | newer");
}

// Six reader processes and six window commands write to one history at the same time. All twelve
// snapshots must arrive, and neither side may report an error for having found the file busy.
TEST_F(History, TheWindowAndTheReaderStoringAtOnceLoseNothing)
{
    constexpr int kEach = 6;
    const test::ScratchFolder pictures;
    // Pictures that read the same but differ in their bytes, one pair each.
    auto write = [&](const std::string& name, int n) {
        const std::string t = (pictures.path() / (name + "_trades.png")).string();
        const std::string o = (pictures.path() / (name + "_orders.png")).string();
        test::writeFile(t, test::pngVariant(test::samplePng("eurusd_basic", "trades.png"), n));
        test::writeFile(o, test::pngVariant(test::samplePng("eurusd_basic", "orders.png"), n));
        return std::pair{t, o};
    };
    std::vector<std::unique_ptr<QProcess>> readers;
    for (int i = 0; i < kEach; ++i) {
        const auto [t, o] = write("reader" + std::to_string(i), 100 + i);
        auto p = std::make_unique<QProcess>();
        // start() returns without waiting, so the readers work while the window's commands run in
        // the loop below.
        p->start(PELMORA_READ, {"--pair", "EUR/USD", "--store", QString::fromStdString(historyPath()),
                                QString::fromStdString(t), QString::fromStdString(o)});
        readers.push_back(std::move(p));
    }
    for (int i = 0; i < kEach; ++i) {
        const auto [t, o] = write("window" + std::to_string(i), 200 + i);
        fileCommand(action("EURUSD1"), QString::fromStdString(t), QString::fromStdString(o));
    }
    // The readers' own output goes into the failure text, since their errors do not pass through
    // this program's interaction.
    for (const auto& p : readers) {
        ASSERT_TRUE(p->waitForFinished(60'000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    EXPECT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
    EXPECT_EQ(stored(PairFilter::only(1)), 2 * kEach);
}

// Three snapshots twenty minutes apart, the middle one with a price far off. It must be marked
// with a reason, and hiding it must take it out of the Timeline while the History window goes on
// listing it.
TEST_F(History, AMisreadPriceIsMarkedSuspectAndCanBeHidden)
{
    {
        HistoryStore store(historyPath(), HistoryStore::Access::Write);
        for (int k = 0; k < 3; ++k) {
            Snapshot s = test::sampleSnapshot("eurusd_basic", 1, kT0 + 1200 * k, k + 1);
            // The sample's own price is 1.2345, so this one disagrees with the snapshot before it
            // as well as with the one after it.
            if (k == 1)
                s.reading.currentPrice = 9.0962;
            store.store(s);
        }
    }
    HistoryWindow& w = openHistory();
    auto& model = static_cast<SnapshotListModel&>(*w.snapshotList->model());
    ASSERT_EQ(model.rowCount(), 3);
    // Counted from the right-hand end, as the last columns are the note and the reason. A column
    // added after them would shift both; the two heading checks would then tell.
    const int noteColumn = model.columnCount() - 2;
    const int whyColumn = model.columnCount() - 1;
    EXPECT_EQ(model.headerData(noteColumn, Qt::Horizontal).toString(), "Note");
    EXPECT_EQ(model.headerData(whyColumn, Qt::Horizontal).toString(), "Suspect because");
    // Newest first: the middle one is misread, and its row says why.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(model.index(row, noteColumn).data().toString(), row == 1 ? "suspect" : "") << row;
    const QString why = model.index(1, whyColumn).data().toString();
    EXPECT_TRUE(why.startsWith("price 9.0962 is further from ")) << why.toStdString();
    EXPECT_TRUE(why.contains(" before and ") && why.contains(" after than its pictures reach (")) << why.toStdString();
    EXPECT_EQ(model.index(0, whyColumn).data().toString(), "");

    w.snapshotList->selectRow(1);
    QTest::mouseClick(w.hideButton, Qt::LeftButton);
    EXPECT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
    // Still listed, marked, and out of the Timeline unless asked.
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_TRUE(model.hiddenAt(1));
    EXPECT_EQ(model.index(1, noteColumn).data().toString(), "hidden, suspect");
    form1().ShowTimeline(1, "all");
    TimelineWindow* timeline = timelineWindow();
    ASSERT_NE(timeline, nullptr);
    // The Timeline must have finished its work before its figures are read, here and after each
    // later change.
    settle(*timeline);
    // Of the three snapshots the hidden one is left out; ticking the box below brings it back into
    // the count.
    EXPECT_EQ(timeline->timeMap().snapshots, 2);
    timeline->showHidden->setChecked(true);
    settle(*timeline);
    EXPECT_EQ(timeline->timeMap().snapshots, 3);
    // Unticked again before the row is unhidden, so that the 3 at the end can come only from the
    // unhiding and not from the box.
    timeline->showHidden->setChecked(false);
    w.snapshotList->selectRow(1);
    QTest::mouseClick(w.unhideButton, Qt::LeftButton);
    EXPECT_FALSE(model.hiddenAt(1));
    settle(*timeline);
    EXPECT_EQ(timeline->timeMap().snapshots, 3);
}

// Deletes the snapshot behind the window's back and then tries to load it. The window must say
// that it is gone and leave the pictures, fields and title on screen as they were.
TEST_F(History, ASnapshotThatIsGoneSaysSo)
{
    fileCommand(action("EURUSD1"), "eurusd_basic");
    HistoryWindow& w = openHistory();
    const std::vector<std::int64_t> ids = {static_cast<SnapshotListModel*>(w.snapshotList->model())->idAt(0)};
    // Removed through another connection, and without checkFile() afterwards, so the window still
    // lists the row when Load is clicked.
    HistoryStore(historyPath(), HistoryStore::Access::Write).remove(ids);
    const WindowState before = state();
    QTest::mouseClick(w.loadButton, Qt::LeftButton);
    ASSERT_EQ(interaction.errors.size(), 1u);
    EXPECT_EQ(interaction.errors.front(), QString("Snapshot %1 is no longer in the history.").arg(ids[0]));
    EXPECT_EQ(state(), before);
}

// Ends the session with the History window still open, then copies the main file alone, without a
// log beside it. Both snapshots have to be in the copy, so closing must have moved everything out
// of the log and into the file.
TEST_F(History, AfterTheProgramEndsTheFileAloneHoldsEverySnapshot)
{
    fileCommand(action("EURUSD1"), "eurusd_basic");
    openHistory();
    setClock(QDateTime(QDate(2009, 12, 14), QTime(10, 25, 33)));
    fileCommand(action("USD1"), "usdjpy_basic");
    // SQLite empties the write-ahead log into the file when the last connection closes. A
    // connection left open by the window or the store would leave the newest snapshot out of the
    // copy.
    session.reset();
    const test::ScratchFolder copy;
    const std::string alone = (copy.path() / "history.sqlite").string();
    fs::copy_file(historyPath(), alone);
    EXPECT_EQ(HistoryStore(alone, HistoryStore::Access::Read).list(PairFilter::all(), 10).size(), 2u);
    // Leaves the fixture with a running session again, as the other tests leave it.
    start(FormatSettings{'.', ':'});
}

// On POSIX systems a deleted file lives on for whoever has it open, so a store that kept its
// connection would write the next snapshot into a file nobody can find. The program has to notice
// and make a new one, which then holds the second snapshot only.
TEST_F(History, AHistoryDeletedWhileTheProgramRunsIsMadeAgain)
{
    fileCommand(action("EURUSD1"), "eurusd_basic");
    ASSERT_EQ(stored(), 1);
    std::error_code held;
    // The form with an error code does not throw, so a refusal by Windows can be turned into a
    // skip.
    fs::remove(historyPath(), held);
    if (held && test::kWindows)
        GTEST_SKIP() << "Windows deletes no history that is open";
    ASSERT_FALSE(held) << held.message();
    fileCommand(action("USD1"), "usdjpy_basic");
    EXPECT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
    HistoryStore store(historyPath(), HistoryStore::Access::Read);
    ASSERT_EQ(store.count(PairFilter::all()), 1);
    EXPECT_EQ(store.list(PairFilter::all(), 1).front().pairKind, 2);
}

TEST_F(History, AHistoryMadeAnewSaysOnceWhatItSetAside)
{
    // Left by an earlier file of that name, deleted with the program away.
    const std::string wal = historyPath() + "-wal";
    // A log left without its database. The first command has to make a fresh history in spite of
    // it, and the notice about what was set aside may come only once, although the file is looked
    // at twice below.
    std::ofstream(wal) << "not this file's log";
    fileCommand(action("EURUSD1"), "eurusd_basic");
    EXPECT_EQ(stored(), 1);
    for (int tick = 0; tick < 2; ++tick) {
        session->history.checkFile();
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(interaction.warnings.size(), 1u);
    EXPECT_TRUE(interaction.warnings.front().first.contains("starts anew"))
        << interaction.warnings.front().first.toStdString();
    EXPECT_TRUE(interaction.errors.empty());
}

// A cause that stops storing, and its remedy: the message once, the standing
// line while it lasts, and storing again once it is mended, without a restart.
struct StoppedStoring {
    // One cause together with its cure. Both are plain function pointers, so what they share has
    // to go through the folder, the history's path or a static member.
    const char* name;
    // Makes the cause in the history's folder; returns why the case cannot run, or "".
    std::string (*make)(const fs::path& folder, std::string& history);
    // Runs with the test's own rights, not with those of the user who was stopped.
    void (*mend)(const fs::path& folder, const std::string& history);
    std::string says;
    bool unprivileged;
};

void PrintTo(const StoppedStoring& c, std::ostream* os) { *os << c.name; }

// With this the unprivileged user may make files in a folder that the test owns.
constexpr fs::perms kOpenToAll = fs::perms::all;
// Others may enter and read but not write, which is enough to reach a history and not enough to
// create files beside it.
constexpr fs::perms kReadableByAll = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec;

class StoppedStorings : public History, public ::testing::WithParamInterface<StoppedStoring> {
public:
    // A disk mounted by the case, taken away before its folder.
    static std::optional<std::string> mounted_;
    // A guard for the end of a test. It does nothing when no disk was mounted, so each case can
    // hold one.
    struct Unmount {
        ~Unmount()
        {
#ifndef _WIN32
            // Detaching takes the disk out of the tree at once, even if a file on it is still
            // open; an ordinary unmount would be refused as busy.
            if (mounted_)
                ::umount2(mounted_->c_str(), MNT_DETACH);
#endif
            // Cleared so that the next case's guard does not try to unmount the same folder again.
            mounted_.reset();
        }
    };
};

std::optional<std::string> StoppedStorings::mounted_;

// Named in one place because fillTheDisk makes the file and the cure of the full disk case removes
// it.
std::string fillerOf(const fs::path& folder) { return (folder / "filler").string(); }

// A small disk mounted on the folder, holding a history and filled up;
// why not, when it cannot be made.
std::string fillTheDisk([[maybe_unused]] const fs::path& folder, [[maybe_unused]] std::string& history)
{
#ifdef _WIN32
    return test::kNoMounts;
#else
    // Mounting takes rights that a usual test run lacks. The failure comes back as a reason, and
    // the case is skipped instead of failed.
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=512k") != 0)
        return "a small disk cannot be mounted here (" + std::string(std::strerror(errno)) +
               "): it takes root with the right to mount";
    // Noted right after the mount, before anything that can throw, so that the guard in the test
    // takes the disk away in that case too.
    StoppedStorings::mounted_ = folder.string();
    // The history is made while there is still room, so that what fails later is the writing and
    // not the creation.
    HistoryStore(history, HistoryStore::Access::Write).store(test::sampleSnapshot("usdjpy_basic", 2, 0));
    // The rest of the disk taken.
    std::ofstream filler(fillerOf(folder), std::ios::binary);
    const std::string block(4096, 'f');
    // Each block is flushed at once, so a full disk shows up in the stream's state and ends the
    // loop. The space taken is given back when the cure deletes the file.
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
        filler.flush();
    return std::string();
#endif
}

// Three commands against one history: the first fails with a box and a standing line, the second
// fails with the line only, and the third comes after the cure, is stored and clears the line. The
// program is not restarted in between.
TEST_P(StoppedStorings, TheMessageThenStoringAgainOnceMended)
{
    const StoppedStoring& c = GetParam();
    const test::ScratchFolder scratch;
    const fs::path folder = scratch.path() / "history";
    fs::create_directory(folder);
    // Declared after scratch and so destroyed before it: the disk has to be gone before the folder
    // under it is removed.
    const StoppedStorings::Unmount unmount;
    // The other user must be able to pass through the outer folder to reach the history inside;
    // each case sets the inner folder's rights itself.
    fs::permissions(scratch.path(), kReadableByAll);
    std::string history = (folder / "history.sqlite").string();
    if (const std::string why = test::ReadOnlyFilesStay(folder); test::kWindows && c.unprivileged && !why.empty())
        GTEST_SKIP() << why;
    // An empty answer means that the cause is in place; otherwise the text says why this machine
    // cannot produce it.
    if (const std::string skip = c.make(folder, history); !skip.empty())
        GTEST_SKIP() << skip;
    // Copied with the test's own rights, before the first call to as().
    const auto [trades, orders] = sharedPictures("eurusd_basic");
    // Everything as the one user, as on a desktop: the window too, whose
    // reading makes the history's shared memory file (from its first look,
    // when it is pointed at the file).
    // On Windows the read-only attribute binds the one user there is.
    auto as = [&](const std::function<void()>& act) {
        // The scope ends with the lambda, so the rights come back after each action. The cure and
        // the checks between the actions run as the test's own user.
        std::optional<test::UnprivilegedScope> user;
        if (c.unprivileged && !test::kWindows) {
            user.emplace();
            if (!user->active())
                return false;
        }
        act();
        return true;
    };
    HistoryWindow* window = nullptr;
    if (!as([&] {
            session->history.setPath(history);
            window = &openHistory();
        }))
        GTEST_SKIP() << test::UnprivilegedScope().reason();
    HistoryWindow& w = *window;
    // The first attempt. It also sets the standing line, which names the cause just as the box
    // does.
    as([&] { fileCommand(action("USDCAD2"), trades, orders); });
    ASSERT_EQ(interaction.errors.size(), 1u);
    EXPECT_TRUE(interaction.errors[0].contains(QString::fromStdString(c.says))) << interaction.errors[0].toStdString();
    EXPECT_FALSE(w.writeMessage->isHidden());
    const QString line = w.writeMessage->text();
    EXPECT_TRUE(line.startsWith("The history has not been written since ")) << line.toStdString();
    EXPECT_TRUE(line.contains(QString::fromStdString(c.says))) << line.toStdString();
    // Again: the line stays, no second box.
    as([&] { fileCommand(action("USDCAD2"), trades, orders); });
    // Still one: the second failure adds no box, since the line already tells of it.
    EXPECT_EQ(interaction.errors.size(), 1u);
    EXPECT_FALSE(w.writeMessage->isHidden());

    c.mend(folder, history);
    as([&] { fileCommand(action("USDCAD2"), trades, orders); });
    EXPECT_EQ(interaction.errors.size(), 1u);
    EXPECT_TRUE(w.writeMessage->isHidden()) << w.writeMessage->text().toStdString();
    HistoryStore store(history, HistoryStore::Access::Read);
    // Three commands with the same pictures leave one snapshot of pair 3, stored by the last of
    // them. The USD/JPY sample that two of the cases put in is not counted.
    EXPECT_EQ(store.count(PairFilter::only(3)), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoppedStorings,
    ::testing::Values(
        StoppedStoring{"ReadOnlyFile",
                       [](const fs::path& folder, std::string& history) {
                           // The history exists before its rights are taken, so this case fails on
                           // writing; the folder case below fails on opening, as it has no history
                           // file yet.
                           HistoryStore(history, HistoryStore::Access::Write)
                               .store(test::sampleSnapshot("usdjpy_basic", 2, 0));
                           // The folder is open to all, so that nothing but the file's own rights
                           // can stop the write.
                           fs::permissions(folder, kOpenToAll);
                           fs::permissions(history, fs::perms::owner_read | fs::perms::group_read |
                                                        fs::perms::others_read);
                           return std::string();
                       },
                       [](const fs::path&, const std::string& history) {
                           // Writable for others as well, because the user who writes is not the
                           // file's owner.
                           fs::permissions(history, fs::perms::owner_read | fs::perms::owner_write |
                                                        fs::perms::group_read | fs::perms::group_write |
                                                        fs::perms::others_read | fs::perms::others_write);
                       },
                       "attempt to write a readonly database", true},
        StoppedStoring{"ReadOnlyFolder",
                       [](const fs::path& folder, std::string&) {
                           if (test::kWindows)
                               return std::string("Windows ignores a folder's read-only attribute");
                           fs::permissions(folder, kReadableByAll);
                           return std::string();
                       },
                       [](const fs::path& folder, const std::string&) { fs::permissions(folder, kOpenToAll); },
                       "unable to open database file", true},
        StoppedStoring{"FullDisk",
                       fillTheDisk,
                       [](const fs::path& folder, const std::string&) { fs::remove(fillerOf(folder)); },
                       "The disk holding the history is full", false}),
    [](const auto& tc) { return std::string(tc.param.name); });

// --- the Signals window ---

// The figures the window should show for a reading, its change given.
SnapshotSignals expectedSignals(const SnapshotRow& row, const ProfileSet& profiles, std::optional<double> change)
{
    // snapshotSignals() is given one snapshot and so cannot know the one before it. The change is
    // therefore filled in by the caller, and no value stands for nothing to compare with.
    SnapshotSignals s = snapshotSignals(row, profiles);
    s.longShareChange = change;
    return s;
}

// The row a reading of the pair stands for, at the price applied.
SnapshotRow readingRow(const PairReading& reading, double price)
{
    // Only the fields that are set here are carried over from the reading; id and time keep their
    // defaults, as a reading that was not taken from the history has neither.
    SnapshotRow row;
    row.pairKind = reading.pairKind;
    row.currentPrice = price;
    row.scaleTrades = reading.scaleTrades;
    row.scaleOrders = reading.scaleOrders;
    return row;
}

// Reads the sample straight from its files, apart from the windows, to have figures to hold
// against those shown.
PairReading sampleReading(const char* sample, std::int16_t pairKind)
{
    return readPicturePair(testPicture(sample, "trades.png").toStdString(),
                           testPicture(sample, "orders.png").toStdString(), pairKind);
}

// Compares what the window holds with the wanted figures, then the table's text with the same
// figures. The step's name is added to each failure, since one test calls this several times. A
// failed assertion leaves this helper only; the calling test goes on.
void expectShown(const SignalsWindow& w, const SnapshotSignals& want, const char* step)
{
    SCOPED_TRACE(step);
    ASSERT_TRUE(w.shown().has_value()) << w.caption->text().toStdString();
    const SnapshotSignals& got = *w.shown();
    // Compared exactly, because both sides come from the same calculation on the same reading. The
    // change below is a difference of two shares and gets a small tolerance.
    EXPECT_EQ(got.longShare, want.longShare);
    EXPECT_EQ(got.buyOrderShare, want.buyOrderShare);
    EXPECT_EQ(got.losingLongShare, want.losingLongShare);
    EXPECT_EQ(got.losingShortShare, want.losingShortShare);
    // Two missing clusters are equal, one missing and one present are not, and two present ones
    // must agree in centre and value. The values are looked at only once both are known to exist.
    const auto sameCluster = [](const std::optional<StopCluster>& a, const std::optional<StopCluster>& b) {
        return a.has_value() == b.has_value() && (!a || (a->centrePips == b->centrePips && a->value == b->value));
    };
    EXPECT_TRUE(sameCluster(got.buyStops, want.buyStops));
    EXPECT_TRUE(sameCluster(got.sellStops, want.sellStops));
    // Asserted before the values are read, so that neither optional is opened while empty.
    ASSERT_EQ(got.longShareChange.has_value(), want.longShareChange.has_value());
    if (want.longShareChange) {
        EXPECT_NEAR(*got.longShareChange, *want.longShareChange, 1e-9);
    }
    // The table says the same as the figures.
    EXPECT_EQ(w.table->item(0, 1)->text().toStdString(),
              want.longShare ? formatFixed(*want.longShare, 1, FormatSettings{'.', ':'}) + " %" : "-");
    // A stop cluster with its unit and its bin's width.
    if (want.buyStops) {
        EXPECT_TRUE(w.table->item(4, 1)->text().endsWith(QString("  (%1 px in a 10 pip bin)").arg(want.buyStops->value)))
            << w.table->item(4, 1)->text().toStdString();
    }
}

// Follows one Signals window through a reading, a second pair, a loaded snapshot and a snapshot
// stored by someone else. Each time the figures and the change against the previous snapshot of
// the same pair must match a calculation made outside the window.
TEST_F(History, TheSignalsWindowShowsWhatTheMainWindowShowsAndFollowsIt)
{
    // An earlier EUR/USD snapshot whose crowd is all long.
    Snapshot older = test::sampleSnapshot("eurusd_basic", 1, kT0 - 1200, 5);
    // With both selling profiles of the trades at zero only buyers remain, so the long share is
    // exactly 100 and later changes are easy to work out.
    older.reading.profiles.TradeSellAbove.fill(0);
    older.reading.profiles.TradeSellBelow.fill(0);
    const std::int64_t olderId = HistoryStore(historyPath(), HistoryStore::Access::Write).store(older).id;
    const SnapshotSignals olderFigures = expectedSignals(readingRow(older.reading, older.reading.currentPrice),
                                                        older.reading.profiles, std::nullopt);
    ASSERT_EQ(olderFigures.longShare, 100.0);

    showMain();
    trigger(action("Signals1"));
    SignalsWindow* w = signalsWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->shown().has_value());

    // Pictures read from files: their figures, and the change since the all-long snapshot.
    fileCommand(action("EURUSD1"), "eurusd_basic");
    // The command alone brings no figures; they appear with the double click that applies the
    // price.
    EXPECT_FALSE(w->shown().has_value()) << "shown before the pictures were read";
    QTest::mouseDClick(widget<QLineEdit>("currentPrice"), Qt::LeftButton);
    const PairReading eurusd = sampleReading("eurusd_basic", 1);
    const SnapshotRow row = readingRow(eurusd, document().priceApplied());
    const SnapshotSignals newer = snapshotSignals(row, eurusd.profiles);
    ASSERT_TRUE(newer.longShare.has_value());
    // The previous snapshot has a long share of 100, so a share of 60, for example, would show a
    // change of -40.
    expectShown(*w, expectedSignals(row, eurusd.profiles, *newer.longShare - 100.0), "EUR/USD read");
    EXPECT_TRUE(w->caption->text().startsWith("EUR/USD at ")) << w->caption->text().toStdString();

    // A second reading, of another pair with nothing before it: no change.
    fileCommand(action("USD1"), "usdjpy_basic");
    // The second command clears the figures of the first pair, so nothing of EUR/USD stands beside
    // the new pictures.
    EXPECT_FALSE(w->shown().has_value());
    QTest::mouseDClick(widget<QLineEdit>("currentPrice"), Qt::LeftButton);
    const PairReading usdjpy = sampleReading("usdjpy_basic", 2);
    expectShown(*w, expectedSignals(readingRow(usdjpy, document().priceApplied()), usdjpy.profiles, std::nullopt),
                "USD/JPY read");

    // The History window's button raises the same window; a loaded snapshot
    // shows its stored figures at once.
    HistoryWindow& h = openHistory();
    QTest::mouseClick(h.signalsButton, Qt::LeftButton);
    EXPECT_EQ(signalsWindow(), w);
    auto& model = static_cast<SnapshotListModel&>(*h.snapshotList->model());
    // The row is found by id, because the two commands above have stored newer snapshots on top of
    // it.
    h.snapshotList->setCurrentIndex(model.index(model.rowOf(olderId), 0));
    QTest::mouseClick(h.loadButton, Qt::LeftButton);
    ASSERT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
    // Right after the load, without a double click, and with no change, as nothing of this pair is
    // older yet.
    expectShown(*w, olderFigures, "the all-long snapshot loaded");
    EXPECT_TRUE(w->caption->text().contains("the snapshot of")) << w->caption->text().toStdString();

    // Another program stores one of the pair before it: the change follows at once.
    const Snapshot before = test::sampleSnapshot("eurusd_basic", 1, kT0 - 2400, 6);
    HistoryStore(historyPath(), HistoryStore::Access::Write).store(before);
    // The new snapshot was stored through another connection; this look at the file is what lets
    // the window find it.
    session->history.checkFile();
    const std::optional<double> beforeShare =
        snapshotSignals(readingRow(before.reading, before.reading.currentPrice), before.reading.profiles).longShare;
    ASSERT_TRUE(beforeShare.has_value());
    // The loaded snapshot lies at kT0 - 1200 and the new one at kT0 - 2400, so it becomes the
    // previous one, and the change is 100 less its share.
    expectShown(*w,
                expectedSignals(readingRow(older.reading, older.reading.currentPrice), older.reading.profiles,
                                100.0 - *beforeShare),
                "a snapshot stored before the one loaded");
}

// The figures of pictures read while the history has nothing to compare
// them with: the change stays empty, with the reason where there is one.
struct NoPrevious {
    const char* name;
    // The two cases part here: a file that is no database has to give a reason in the caption, a
    // history that is simply absent gives none.
    bool historyIsGarbage;  // else the history is deleted before the reading
    const char* note;       // in the caption; empty: no note
    std::size_t errors;     // boxes about storing
};

class SignalsWithoutPrevious : public History, public ::testing::WithParamInterface<NoPrevious> {};

TEST_P(SignalsWithoutPrevious, ShowTheFiguresAndLeaveTheChangeEmpty)
{
    const NoPrevious& c = GetParam();
    if (c.historyIsGarbage) {
        const std::string notAHistory = historyDir.filePath("not_a_history").toStdString();
        // Written before the session is pointed at it, so the first look already finds a file that
        // is no database.
        test::writeFile(notAHistory, test::Bytes(4096, 'x'));
        session->history.setPath(notAHistory);
    }
    trigger(action("Signals1"));
    fileCommand(action("EURUSD1"), "eurusd_basic");
    if (!c.historyIsGarbage) {
        std::error_code held;
        // Deleted between the command, which stores a snapshot, and the double click, which works
        // out the figures. At that moment there is no history to look in.
        fs::remove(historyPath(), held);
        if (held && test::kWindows)
            GTEST_SKIP() << "Windows deletes no history that is open";
        ASSERT_FALSE(held) << held.message();
    }
    QTest::mouseDClick(widget<QLineEdit>("currentPrice"), Qt::LeftButton);
    SignalsWindow* w = signalsWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->shown().has_value()) << w->caption->text().toStdString();
    EXPECT_TRUE(w->shown()->longShare.has_value());
    EXPECT_FALSE(w->shown()->longShareChange.has_value());
    const QString caption = w->caption->text();
    // Tests the first character, so an empty note means that the caption must not have a second
    // line.
    if (*c.note)
        EXPECT_TRUE(caption.contains(c.note)) << caption.toStdString();
    else
        EXPECT_FALSE(caption.contains("\n")) << caption.toStdString();
    // The store's own failure is told once, as ever.
    EXPECT_EQ(interaction.errors.size(), c.errors);
    interaction.errors.clear();
}

INSTANTIATE_TEST_SUITE_P(
    Histories, SignalsWithoutPrevious,
    ::testing::Values(NoPrevious{"NoHistoryYet", false, "", 0},
                      NoPrevious{"NotAHistory", true, "No change since the previous snapshot: ", 1}),
    [](const auto& tc) { return std::string(tc.param.name); });

// --- Config -> Alerts... ---

class AlertsDialogs : public History {
protected:
    std::string rulesFile() { return form1().alertRulesFile; }

    // Opens the dialog from the menu; `work` works it and says how it ended.
    void openAlerts(std::function<int(AlertsDialog&)> work)
    {
        // Queued before the trigger, since the dialog is worked while the menu command is still
        // running. The cast is to a reference and throws if some other dialog comes up. What the
        // work returns is taken as the dialog's result.
        interaction.dialogAnswers.push_back(
            [work = std::move(work)](QDialog& d) { return work(dynamic_cast<AlertsDialog&>(d)); });
        trigger(action("Alerts1"));
    }

    // Fills one row as a user would, by the texts in the boxes. Each text must be among the
    // choices, or the row is left there; the number is set last, as plain text.
    static void setRow(AlertsDialog& d, int row, const QString& pair, const QString& signal, const QString& test,
                       const QString& number)
    {
        const QString texts[] = {pair, signal, test};
        for (int column = 0; column < 3; ++column) {
            auto* box = qobject_cast<QComboBox*>(d.rulesTable->cellWidget(row, column));
            ASSERT_NE(box, nullptr);
            ASSERT_GE(box->findText(texts[column]), 0) << texts[column].toStdString();
            box->setCurrentIndex(box->findText(texts[column]));
        }
        d.rulesTable->item(row, AlertsDialog::ColNumber)->setText(number);
    }

    // The whole file with its white space, for comparing before and after. A file that cannot be
    // opened gives an empty string.
    static std::string fileText(const std::string& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// Saves three rules with times of their own, then changes, removes and adds one each in the
// dialog. An untouched rule must keep its time, while a changed or new one gets the time of the
// OK.
TEST_F(AlertsDialogs, RulesRoundTripToTheFileAndKeepTheTimeTheyWereAdded)
{
    const std::vector<AlertRule> before = {parseAlertRule("EUR/USD longShare crosses-above 70"),
                                           parseAlertRule("USD/JPY losingShortShare above 60"),
                                           parseAlertRule("EUR/USD buyStopsValue crosses-above 400")};
    std::vector<AlertRule> saved = before;
    // The rules get the times 1000, 2000 and 3000, far from the clock's, so a kept time and a new
    // one cannot be mixed up.
    for (std::size_t i = 0; i < saved.size(); ++i)
        saved[i].addedAt = 1000 * static_cast<std::int64_t>(i + 1);
    saveAlertRules(rulesFile(), saved);

    openAlerts([](AlertsDialog& d) {
        EXPECT_EQ(d.rulesTable->rowCount(), 3);
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(d.rowText(row).toStdString(), alertRuleText(parseAlertRule(d.rowText(row).toStdString())));
        EXPECT_EQ(d.rowText(1), "USD/JPY losingShortShare above 60");
        // The second changed, the first removed, one added.
        setRow(d, 1, "USD/JPY", "losingShortShare", "above", "65.5");
        // Makes row 0 current and then selects nothing, so the button has to go by the current
        // row. Once it is removed two rows are left, and the added one is row 2.
        d.rulesTable->setCurrentCell(0, 0);
        d.rulesTable->clearSelection();
        QTest::mouseClick(d.removeButton, Qt::LeftButton);
        QTest::mouseClick(d.addButton, Qt::LeftButton);
        setRow(d, 2, "USD/CHF", "sellStopsPrice", "crosses-below", "0.9125");
        d.accept();
        return d.result();
    });
    ASSERT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
    const std::vector<AlertRule> rules = loadAlertRules(rulesFile());
    ASSERT_EQ(rules.size(), 3u);
    const std::int64_t now = form1().localClock().toSecsSinceEpoch();
    struct Want {
        const char* text;
        std::int64_t addedAt;
    };
    // The changed rule has lost its 2000 and counts as new, the untouched one still has its 3000,
    // and the added one has the clock's time.
    const Want want[] = {{"USD/JPY losingShortShare above 65.5", now},
                         {"EUR/USD buyStopsValue crosses-above 400", 3000},
                         {"USD/CHF sellStopsPrice crosses-below 0.9125", now}};
    for (std::size_t i = 0; i < rules.size(); ++i) {
        EXPECT_EQ(alertRuleText(rules[i]), want[i].text) << i;
        EXPECT_EQ(rules[i].addedAt, want[i].addedAt) << i;
    }

    // Cancel saves nothing; OK without a change keeps every time.
    const std::string file = fileText(rulesFile());
    openAlerts([](AlertsDialog& d) {
        QTest::mouseClick(d.addButton, Qt::LeftButton);
        d.reject();
        return d.result();
    });
    EXPECT_EQ(fileText(rulesFile()), file);
    // The clock moves on first, so a rule that was stamped again without need would show.
    setClock(QDateTime(QDate(2010, 1, 1), QTime(0, 0, 0)));
    openAlerts([](AlertsDialog& d) {
        d.accept();
        return d.result();
    });
    EXPECT_EQ(loadAlertRules(rulesFile()), rules);
}

// Another program changes the rules while the dialog is open: its OK makes
// its own changes to the rules as they are then, and says what changed there.
TEST_F(AlertsDialogs, OKMergesIntoRulesChangedMeanwhileAndSaysWhatChangedThere)
{
    saveAlertRules(rulesFile(), std::vector<AlertRule>{parseAlertRule("EUR/USD longShare above 70"),
                                                       parseAlertRule("USD/JPY longShare above 60")});
    openAlerts([this](AlertsDialog& d) {
        // The command line, meanwhile: one added, one removed.
        changeAlertRules(rulesFile(), [](std::vector<AlertRule>& rules) {
            // While the dialog shows two rules, the file loses USD/JPY and gains USD/CAD. The
            // dialog then removes EUR/USD and adds EUR/GBP. Its two changes are applied to the
            // file as it is now, which leaves USD/CAD and EUR/GBP.
            rules.erase(rules.begin() + 1);
            rules.push_back(parseAlertRule("USD/CAD longShare below 30"));
            return true;
        });
        d.rulesTable->setCurrentCell(0, 0);
        d.rulesTable->clearSelection();
        QTest::mouseClick(d.removeButton, Qt::LeftButton);
        QTest::mouseClick(d.addButton, Qt::LeftButton);
        setRow(d, 1, "EUR/GBP", "longShare", "above", "55");
        d.accept();
        return d.result();
    });
    ASSERT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
    std::vector<std::string> kept;
    for (const AlertRule& rule : loadAlertRules(rulesFile()))
        kept.push_back(alertRuleText(rule));
    EXPECT_EQ(kept, (std::vector<std::string>{"USD/CAD longShare below 30", "EUR/GBP longShare above 55"}));
    ASSERT_EQ(interaction.warnings.size(), 1u);
    // Only what the other program did is told, not the user's own changes.
    EXPECT_EQ(interaction.warnings[0].second.toStdString(),
              "Added there: USD/CAD longShare below 30\nRemoved there: USD/JPY longShare above 60");
}

struct BadRow {
    const char* name;
    QString pair;
    QString number;
    const char* reason;
};

class BadRows : public AlertsDialogs, public ::testing::WithParamInterface<BadRow> {};

// Adds one wrong row under a good one and presses OK. The dialog must stay open at that row, give
// one reason and write nothing.
TEST_P(BadRows, AreRefusedWithTheReasonAndNothingIsSaved)
{
    saveAlertRules(rulesFile(), std::vector<AlertRule>{parseAlertRule("EUR/USD longShare below 70")});
    const std::string file = fileText(rulesFile());
    const BadRow& bad = GetParam();
    openAlerts([&](AlertsDialog& d) {
        QTest::mouseClick(d.addButton, Qt::LeftButton);
        // The signal and the test are the same in each case, longShare and below; the pair and the
        // number make the row wrong.
        setRow(d, 1, bad.pair, "longShare", "below", bad.number);
        d.accept();
        // Still open, at the wrong row, for the user to mend.
        EXPECT_NE(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.rulesTable->currentRow(), 1);
        // The dialog has refused to close by itself, so the test has to cancel it for the menu
        // command to end.
        d.reject();
        return d.result();
    });
    ASSERT_EQ(interaction.errors.size(), 1u);
    // Rows are counted from 1 in the message, so index 1 in the table is row 2.
    EXPECT_TRUE(interaction.errors[0].startsWith("Row 2 ")) << interaction.errors[0].toStdString();
    EXPECT_TRUE(interaction.errors[0].contains(bad.reason)) << interaction.errors[0].toStdString();
    EXPECT_EQ(fileText(rulesFile()), file);
    interaction.errors.clear();
}

// Two of these depend on the fixed part of the row. 70.0 is the same number as the 70 already kept
// for EUR/USD, so the rule would be a second copy; and a share below 0 cannot occur, so that rule
// could not fire.
INSTANTIATE_TEST_SUITE_P(
    Rows, BadRows,
    ::testing::Values(BadRow{"NoNumber", "EUR/USD", "", "a pair, a signal, a test and a number"},
                      BadRow{"TwoNumbers", "EUR/USD", "7 0", "a pair, a signal, a test and a number"},
                      BadRow{"NotANumber", "EUR/USD", "seventy", "'seventy' is no number"},
                      BadRow{"DecimalComma", "USD/JPY", "70,5", "'70,5' is no number"},
                      BadRow{"SameAsKept", "EUR/USD", "70.0", "is kept already, as rule 1"},
                      BadRow{"NeverHolds", "USD/JPY", "0", "can never hold"}),
    [](const auto& tc) { return std::string(tc.param.name); });

// A new row chooses nothing for the user, OK waits until it is whole, and
// the columns show every name whole.
TEST_F(AlertsDialogs, ANewRuleStartsEmptyAndOKWaitsUntilItIsWhole)
{
    saveAlertRules(rulesFile(), std::vector<AlertRule>{parseAlertRule("EUR/USD longShare above 70")});
    openAlerts([](AlertsDialog& d) {
        QPushButton* ok = d.buttons->button(QDialogButtonBox::Ok);
        EXPECT_TRUE(ok->isEnabled());
        QTest::mouseClick(d.addButton, Qt::LeftButton);
        // The three choices come before the number column, so the loop covers columns 0 to 2. An
        // index of -1 means that nothing is chosen.
        for (int column = 0; column < AlertsDialog::ColNumber; ++column)
            EXPECT_EQ(qobject_cast<QComboBox*>(d.rulesTable->cellWidget(1, column))->currentIndex(), -1) << column;
        EXPECT_EQ(d.rulesTable->item(1, AlertsDialog::ColNumber)->text(), "");
        EXPECT_FALSE(ok->isEnabled());
        setRow(d, 1, "USD/CHF", "losingShortShare", "crosses-above", "");
        EXPECT_FALSE(ok->isEnabled()) << "no number yet";
        d.rulesTable->item(1, AlertsDialog::ColNumber)->setText("60");
        EXPECT_TRUE(ok->isEnabled());
        for (int column : {AlertsDialog::ColSignal, AlertsDialog::ColTest}) {
            const auto* box = qobject_cast<QComboBox*>(d.rulesTable->cellWidget(1, column));
            // Measured in the box's own font with the longest name of that column; the column must
            // also be as wide as the box asks to be.
            const int longest = box->fontMetrics().horizontalAdvance(column == AlertsDialog::ColSignal
                                                                         ? "losingShortShare"
                                                                         : "crosses-above");
            EXPECT_GT(box->sizeHint().width(), longest) << column;
            EXPECT_GE(d.rulesTable->columnWidth(column), box->sizeHint().width()) << column;
        }
        QTest::mouseClick(d.addButton, Qt::LeftButton);
        // One unfinished row is enough to hold OK back, although the others are whole. Removing it
        // below frees the button again.
        EXPECT_FALSE(ok->isEnabled());
        d.rulesTable->setCurrentCell(2, 0);
        d.rulesTable->clearSelection();
        QTest::mouseClick(d.removeButton, Qt::LeftButton);
        EXPECT_TRUE(ok->isEnabled());
        d.accept();
        return d.result();
    });
    ASSERT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
    std::vector<std::string> kept;
    for (const AlertRule& rule : loadAlertRules(rulesFile()))
        kept.push_back(alertRuleText(rule));
    EXPECT_EQ(kept, (std::vector<std::string>{"EUR/USD longShare above 70", "USD/CHF losingShortShare crosses-above 60"}));
}

// The second line names a test that does not exist. The menu command must say so with the line's
// number, open no dialog and leave the file as it is, since saving from a dialog that shows half
// the rules would lose the other half.
TEST_F(AlertsDialogs, ARulesFileItCannotShowIsNeitherOpenedNorOverwritten)
{
    {
        std::ofstream out(rulesFile());
        out << "EUR/USD longShare above 70\nEUR/USD longShare sideways 70\n";
    }
    const std::string file = fileText(rulesFile());
    trigger(action("Alerts1"));
    ASSERT_EQ(interaction.errors.size(), 1u);
    EXPECT_TRUE(interaction.errors[0].contains("Line 2")) << interaction.errors[0].toStdString();
    EXPECT_TRUE(interaction.dialogs.empty());
    EXPECT_EQ(fileText(rulesFile()), file);
    interaction.errors.clear();
}

// --- fired alerts in the History window ---

// A pair command's snapshot goes the same road in as a recorded one: its
// rules are checked, and a crossing between a recorded snapshot and the
// window's own is not lost.
TEST_F(History, APairCommandsSnapshotFiresTheRuleItCrosses)
{
    const AlertRule rule = parseAlertRule("EUR/USD longShare crosses-above 70");
    saveAlertRules(form1().alertRulesFile, std::span(&rule, 1));
    // Takes in a snapshot the way the recording does, with the rules checked. The bars add up to
    // 100, so longBars is also the long share in per cent. The one byte of picture differs with
    // it, which makes each a snapshot of its own.
    const auto recorded = [&](std::int64_t takenAt, int longBars) {
        Snapshot s;
        s.takenAt = takenAt;
        s.reading.pairKind = 1;
        s.reading.currentPrice = 1.2345;
        s.reading.scaleOrders = s.reading.scaleTrades = 180;
        s.reading.profiles.TradeBuyAbove[1] = longBars;
        s.reading.profiles.TradeSellAbove[1] = 100 - longBars;
        s.tradesPng = {static_cast<std::uint8_t>(longBars)};
        HistoryStore store(historyPath(), HistoryStore::Access::Write);
        return TakeIn(store, s, form1().alertRulesFile);
    };
    // The window's pictures: 72 long bars of 100.
    test::PictureDescription trades;
    // 72 of 100 bars are long, which gives the share of 72 that the fired alert has to carry.
    trades.above.buy[1] = 72;
    trades.above.sell[1] = 28;
    trades.labels = {{"1.2300", 100}, {"1.2400", 160}, {"1.2500", 220}};
    test::PictureDescription orders;
    orders.currentPrice = "1.2345";
    orders.labels = trades.labels;
    const test::ScratchFolder pictures;
    const std::string tradesFile = (pictures.path() / "trades.png").string();
    const std::string ordersFile = (pictures.path() / "orders.png").string();
    test::writeFile(tradesFile, test::encodePng(test::buildPicture(trades)));
    test::writeFile(ordersFile, test::encodePng(test::buildPicture(orders)));

    // No desktop here: the notice of what fired is told as not shown.
    const test::EnvScope bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    const test::EnvScope runtime("XDG_RUNTIME_DIR", pictures.path().string().c_str());
    // Set up before the commands, so that a signal sent while they run is recorded too.
    QSignalSpy undelivered(&session->history, &HistoryController::noticeUndelivered);

    EXPECT_TRUE(recorded(kT0 - 1200, 65).alerts.empty());
    fileCommand(action("EURUSD1"), QString::fromStdString(tradesFile), QString::fromStdString(ordersFile));
    // Nothing fires here, because the snapshot before it, the window's with 72, was above 70
    // already. Were that one left out, the step from 65 to 74 would fire here instead.
    EXPECT_TRUE(recorded(kT0 + 1200, 74).alerts.empty());
    EXPECT_TRUE(undelivered.wait(5000));

    std::vector<FiredAlert> fired;
    AlertLog(historyPath(), HistoryStore::Access::Read).forEach(PairFilter::only(1), [&](const FiredAlert& a) {
        fired.push_back(a);
        return true;
    });
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].rule, "EUR/USD longShare crosses-above 70");
    // The time of the window's clock, which tells it from the two recorded ones twenty minutes
    // before and after.
    EXPECT_EQ(fired[0].takenAt, kT0);
    EXPECT_DOUBLE_EQ(fired[0].value, 72);
    EXPECT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
}

// A rule file that cannot be read is said, once, and the snapshot is kept.
TEST_F(History, APairCommandSaysOnceThatTheRulesWereNotChecked)
{
    // There is no test called beside, so the rules cannot be read at all.
    std::ofstream(form1().alertRulesFile) << "EUR/USD longShare beside 70\n";
    // The two variants differ in their bytes, so each command really stores something and comes to
    // the point where rules would be checked.
    for (int variant = 0; variant < 2; ++variant) {
        const test::ScratchFolder pictures;
        const std::string t = (pictures.path() / "trades.png").string();
        const std::string o = (pictures.path() / "orders.png").string();
        test::writeFile(t, test::pngVariant(test::samplePng("eurusd_basic", "trades.png"), variant));
        test::writeFile(o, test::pngVariant(test::samplePng("eurusd_basic", "orders.png"), variant));
        fileCommand(action("EURUSD1"), QString::fromStdString(t), QString::fromStdString(o));
        QCoreApplication::processEvents();
    }
    // The rules failing does not cost the snapshots: both are there, and the two failures gave one
    // message.
    EXPECT_EQ(stored(PairFilter::only(1)), 2);
    ASSERT_EQ(interaction.errors.size(), 1u);
    EXPECT_TRUE(interaction.errors.front().startsWith("The alert rules were not checked: ")) <<
        interaction.errors.front().toStdString();
}

// Covers the alerts column before an alert exists, with alerts on new, middle and oldest rows, and
// with two alerts on one row. There are 220 snapshots at first, 20 more than one page of the list.
TEST_F(History, TheWindowShowsEachFiredAlertOnItsSnapshotsRow)
{
    constexpr int kSnapshots = SnapshotListModel::kPageRows + 20;
    std::vector<std::int64_t> ids;
    {
        HistoryStore store(historyPath(), HistoryStore::Access::Write);
        Snapshot s = test::sampleSnapshot("eurusd_basic", 1, kT0);
        for (int i = 0; i < kSnapshots; ++i) {
            s.takenAt = kT0 + 60 * i;
            s.tradesPng.push_back(0);  // other bytes: a snapshot of its own
            ids.push_back(store.store(s).id);
        }
    }
    // No alert has fired yet: the history has no table of them.
    HistoryWindow& w = openHistory();
    auto& model = static_cast<SnapshotListModel&>(*w.snapshotList->model());
    // Third from the right, before the note and the reason; the heading is asserted, as the column
    // is found by its distance from the end.
    const int alertsColumn = model.columnCount() - 3;
    ASSERT_EQ(model.headerData(alertsColumn, Qt::Horizontal).toString(), "Alerts");
    EXPECT_EQ(model.index(0, alertsColumn).data().toString(), "");
    EXPECT_TRUE(w.historyMessage->isHidden()) << w.historyMessage->text().toStdString();

    // Fired on the oldest, on a snapshot in view, twice on one; then a new one.
    {
        AlertLog log(historyPath(), HistoryStore::Access::Write);
        // Each entry gives the rule's text, the pair, the snapshot's id and time, and the value
        // that fired it. Two of them share one id and must appear together in one cell, in this
        // order.
        const std::vector<FiredAlert> fired = {
            {"EUR/USD longShare crosses-above 70", 1, ids[0], kT0, 71.25},
            {"EUR/USD longShare above 70", 1, ids[kSnapshots - 3], kT0 + 60 * (kSnapshots - 3), 72.5},
            {"EUR/USD buyStopsValue crosses-above 400", 1, ids[kSnapshots - 3], kT0 + 60 * (kSnapshots - 3), 410},
        };
        log.add(fired);
        HistoryStore store(historyPath(), HistoryStore::Access::Write);
        ids.push_back(store.store(test::sampleSnapshot("eurusd_basic", 1, kT0 + 60 * kSnapshots, 999)).id);
        const std::vector<FiredAlert> newest = {
            {"EUR/USD longShare crosses-below 30", 1, ids.back(), kT0 + 60 * kSnapshots, 29.5}};
        log.add(newest);
    }
    w.refresh();
    const auto alertsOf = [&](std::int64_t id) { return model.index(model.rowOf(id), alertsColumn).data().toString(); };
    EXPECT_EQ(alertsOf(ids.back()), "longShare crosses-below 30");
    // The cell leaves the pair out of each rule, as the row names it already; the tooltip below
    // has the whole rule and the value.
    EXPECT_EQ(alertsOf(ids[kSnapshots - 3]), "longShare above 70, buyStopsValue crosses-above 400");
    EXPECT_EQ(model.index(model.rowOf(ids[kSnapshots - 3]), alertsColumn).data(Qt::ToolTipRole).toString(),
              "EUR/USD longShare above 70.0 %: 72.5 %\nEUR/USD buyStopsValue crosses-above 400 px: 410 px");
    // The row right above the one with two alerts stays empty, so alerts are matched by snapshot
    // and not by position.
    EXPECT_EQ(alertsOf(ids[kSnapshots - 2]), "");
    // The oldest comes with its page, read when asked for.
    EXPECT_EQ(model.rowOf(ids[0]), model.rowCount() - 1);
    EXPECT_EQ(alertsOf(ids[0]), "longShare crosses-above 70");
    EXPECT_TRUE(w.historyMessage->isHidden()) << w.historyMessage->text().toStdString();
}

// The window opens while there is neither a fired alert nor a table for one. Then a snapshot is
// stored and its rule checked by hand, and a single look at the file must bring in the row
// together with its alert.
TEST_F(History, AnAlertFiredWhileTheWindowIsOpenComesWithItsSnapshot)
{
    HistoryStore store(historyPath(), HistoryStore::Access::Write);
    store.store(test::sampleSnapshot("eurusd_basic", 1, kT0, 1));
    // Opened before the history had a table of fired alerts.
    HistoryWindow& w = openHistory();
    auto& model = static_cast<SnapshotListModel&>(*w.snapshotList->model());
    const int alertsColumn = model.columnCount() - 3;

    // A snapshot stored as the recording does: the rules checked after the store.
    const Snapshot newer = test::sampleSnapshot("eurusd_basic", 1, kT0 + 1200, 2);
    // The row that the store would give back for the new snapshot, put together here because the
    // check wants the id just assigned.
    const SnapshotRow row{store.store(newer).id, 1, newer.takenAt, {}, newer.reading.currentPrice,
                          newer.reading.scaleTrades, newer.reading.scaleOrders, false};
    AlertLog log(historyPath(), HistoryStore::Access::Write);
    // Added after the first snapshot: the first that holds since fires.
    std::vector<AlertRule> rules = {parseAlertRule("EUR/USD longShare above 0")};
    // Ten minutes after the first snapshot and ten before the second, so only the second can fire
    // the rule, although a share above 0 holds for both.
    rules[0].addedAt = kT0 + 600;
    ASSERT_EQ(checkAlertsAfterStore(store, log, rules, row, newer.reading.profiles).size(), 1u);
    // Called once, after store and check are both done, so the row and its alert have to be found
    // in the same look.
    session->history.checkFile();
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(model.rowOf(row.id), alertsColumn).data().toString(), "longShare above 0");
    EXPECT_EQ(model.index(1, alertsColumn).data().toString(), "");
}

} // namespace
} // namespace pelmora::testing
