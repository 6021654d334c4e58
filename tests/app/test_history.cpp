// SPDX-License-Identifier: GPL-3.0-or-later
// The snapshot history in the window: storing after a pair command, a history
// that cannot be written, the History window and loading from it.
#include "app_fixture.h"

#include "chart1.h"
#include "history_samples.h"
#include "history_window.h"
#include "pair_reading.h"
#include "png.h"
#include "png_writer.h"
#include "workbook_reader.h"
#include "unprivileged_scope.h"
#include "zone_scope.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <utility>

namespace pelmora::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kT0 = 1'260'785'133;  // 14 December 2009 10:05:33 UTC

// What a pair command leaves in the windows.
struct WindowState {
    std::int16_t pairKind;
    Picture trades;
    Picture orders;
    QString normTrade;
    QString normOrder;
    QString pipValue;
    QString currentPrice;
    bool priceShown;
    bool picturesShown;
    int zoomMaximum;
    bool getDataEnabled;
    QStringList title;
    bool anyAnalysisTicked;

    friend bool operator==(const WindowState&, const WindowState&) = default;
};

class History : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        setClock(QDateTime(QDate(2009, 12, 14), QTime(10, 5, 33)));
    }

    void setClock(const QDateTime& at)
    {
        form1().localClock = [at] { return at; };
    }

    void fileCommand(QAction* item, const QString& trades, const QString& orders)
    {
        interaction.openAnswers.push_back({kTradesTitle, trades});
        interaction.openAnswers.push_back({kOrdersTitle, orders});
        trigger(item);
    }

    void fileCommand(QAction* item, const char* sample)
    {
        fileCommand(item, testPicture(sample, "trades.png"), testPicture(sample, "orders.png"));
    }

    WindowState state()
    {
        TForm1& f = form1();
        return {f.state.PairKind,
                form2().Trades->picture(),
                form2().Orders->picture(),
                f.normTrade->text(),
                f.normOrder->text(),
                f.pipValue->text(),
                f.currentPrice->text(),
                !f.currentPrice->isHidden() && !f.Label3->isHidden(),
                form2().isVisible(),
                f.zoomChart->maximum(),
                f.button1->isEnabled(),
                f.chart1->titleLines(),
                f.drawOrders->isChecked() || f.drawTrades->isChecked() || f.differenceOrder->isChecked() ||
                    f.differenceTrades->isChecked()};
    }

    HistoryWindow& openHistory()
    {
        trigger(form1().FromHistory1);
        HistoryWindow* w = form1().historyWindow();
        EXPECT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        return *w;
    }

    std::int64_t stored(std::int16_t pair = 0)
    {
        return HistoryStore(historyPath(), HistoryStore::Access::Read).count(pair);
    }

    test::ZoneScope utc{"UTC"};
};

TEST_F(History, APairCommandStoresItsPicturesOnce)
{
    fileCommand(form1().EURUSD1, "eurusd_basic");
    ASSERT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
    HistoryStore store(historyPath(), HistoryStore::Access::Read);
    ASSERT_EQ(store.count(0), 1);
    const Snapshot s = *store.load(store.list(0, 1).front().id);
    EXPECT_EQ(s.takenAt, kT0);
    EXPECT_EQ(s.source.kind, SourceKind::Files);
    EXPECT_EQ(s.source.trades, testPicture("eurusd_basic", "trades.png").toStdString());
    EXPECT_EQ(s.tradesPng, test::samplePng("eurusd_basic", "trades.png"));
    EXPECT_EQ(s.ordersPng, test::samplePng("eurusd_basic", "orders.png"));
    const PairReading want = readPicturePair(testPicture("eurusd_basic", "trades.png").toStdString(),
                                             testPicture("eurusd_basic", "orders.png").toStdString(), 1);
    EXPECT_EQ(s.reading.currentPrice, want.currentPrice);
    EXPECT_EQ(s.reading.scaleTrades, want.scaleTrades);
    EXPECT_EQ(s.reading.profiles, want.profiles);
    // Storing read copies: the pictures shown keep their grey edge pixels.
    EXPECT_EQ(form2().Trades->picture(), loadPngFile(testPicture("eurusd_basic", "trades.png").toStdString()));

    // The same pictures again, later: nothing new. The same pictures as
    // another pair: a snapshot of that pair.
    setClock(QDateTime(QDate(2009, 12, 14), QTime(10, 25, 33)));
    fileCommand(form1().EURUSD1, "eurusd_basic");
    EXPECT_EQ(stored(), 1);
    fileCommand(form1().USDCAD2, "eurusd_basic");
    EXPECT_EQ(stored(), 2);
    EXPECT_EQ(stored(3), 1);
    EXPECT_TRUE(interaction.errors.empty());
}

struct BrokenHistory {
    const char* name;
    void (*make)(const std::string& path);
    std::string says;
    bool unprivileged = false;
};

void PrintTo(const BrokenHistory& c, std::ostream* os) { *os << c.name; }

class BrokenHistories : public History, public ::testing::WithParamInterface<BrokenHistory> {};

TEST_P(BrokenHistories, ThePairCommandGoesOnAndSaysWhyOnce)
{
    const BrokenHistory& c = GetParam();
    c.make(historyPath());
    std::optional<test::UnprivilegedScope> asUser;
    if (c.unprivileged) {
        QFile::setPermissions(historyDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                     QFile::ReadOther | QFile::ExeOther);
        QFile::setPermissions(QString::fromStdString(historyPath()), QFile::ReadOwner | QFile::ReadOther);
        asUser.emplace();
        if (!asUser->active())
            GTEST_SKIP() << asUser->reason();
    }
    for (int run = 0; run < 2; ++run) {
        fileCommand(form1().EURUSD1, "eurusd_basic");
        EXPECT_EQ(form1().currentPrice->text(), "1.2345");
        EXPECT_TRUE(!form1().currentPrice->isHidden() && !form1().Label3->isHidden());
        EXPECT_EQ(form1().normOrder->text(), "300");
    }
    ASSERT_EQ(interaction.errors.size(), 1u);
    const QString& text = interaction.errors.front();
    EXPECT_TRUE(text.startsWith("The snapshot could not be written to the history")) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString("\"" + historyPath() + "\""))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(c.says))) << text.toStdString();
    asUser.reset();
    // The price still applies.
    QTest::mouseDClick(form1().currentPrice, Qt::LeftButton);
    EXPECT_EQ(form1().state.basePrice, 1.2345);
    EXPECT_EQ(interaction.errors.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenHistories,
    ::testing::Values(
        BrokenHistory{"Corrupt",
                      [](const std::string& path) { std::ofstream(path, std::ios::binary) << std::string(4096, 'x'); },
                      "file is not a database"},
        BrokenHistory{"NewerLayout",
                      [](const std::string& path) {
                          SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
                          db.exec("PRAGMA user_version = 9");
                      },
                      "was written by a newer Pelmora (layout 9"},
        BrokenHistory{"ReadOnly",
                      [](const std::string& path) {
                          HistoryStore(path, HistoryStore::Access::Write).store(test::sampleSnapshot("usdjpy_basic", 2, 0));
                      },
                      "attempt to write a readonly database", true}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(History, LoadingASnapshotIsAFileCommandWithItsPicturesAndTime)
{
    showMain();
    fileCommand(form1().USD1, "usdjpy_basic");
    const WindowState fromFile = state();
    ASSERT_TRUE(fromFile.priceShown);

    // Another run, another day, another pair on the chart.
    start(FormatSettings{'.', ':'});
    showMain();
    setClock(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    fileCommand(form1().EURUSD1, "eurusd_basic");
    QTest::mouseDClick(form1().currentPrice, Qt::LeftButton);
    form1().SetChartTitle("EUR/USD");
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
    fromHistory.title = fromFile.title;
    EXPECT_EQ(fromHistory, fromFile);
    EXPECT_EQ(stored(), 2);  // loading stores nothing

    // The stamp carries the snapshot's date and time, not the clock's.
    QTest::mouseDClick(form1().currentPrice, Qt::LeftButton);
    const QStringList title = form1().chart1->titleLines();
    ASSERT_EQ(title.size(), 3);
    EXPECT_EQ(title[0], " USD/JPY  14-12-09 (GMT+0)");
    EXPECT_TRUE(title[2].endsWith("   10:05:33")) << title[2].toStdString();
    EXPECT_EQ(form1().state.basePrice, 110.25);
    // So does the exported sheet's name.
    const test::ScratchFolder exports;
    form1().exportFolder = QString::fromStdString(exports.path().string());
    QTest::mouseClick(form1().SpeedButton1, Qt::LeftButton);
    ASSERT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
    ASSERT_EQ(interaction.urls.size(), 1u);
    EXPECT_EQ(test::ReadWorkbook(QFile::encodeName(interaction.urls[0].toLocalFile()).toStdString()).sheetNames,
              std::vector<std::string>{"USD_JPY 10-05  14.12.09"});

    // A double click on the newer row loads that one.
    const QRect newer = w.snapshotList->visualRect(w.snapshotList->model()->index(0, 0));
    QTest::mouseClick(w.snapshotList->viewport(), Qt::LeftButton, {}, newer.center());
    QTest::mouseDClick(w.snapshotList->viewport(), Qt::LeftButton, {}, newer.center());
    EXPECT_EQ(form1().state.PairKind, 1);
    EXPECT_EQ(form1().currentPrice->text(), "1.2345");

    // A pair command after it takes the clock again.
    fileCommand(form1().USD1, "usdjpy_basic");
    QTest::mouseDClick(form1().currentPrice, Qt::LeftButton);
    EXPECT_EQ(form1().chart1->titleLines()[0], " USD/JPY  06-05-24 (GMT+0)");
}

TEST_F(History, TheWindowFiltersByPairAndDeletesTheSelection)
{
    {
        HistoryStore store(historyPath(), HistoryStore::Access::Write);
        store.store(test::sampleSnapshot("eurusd_basic", 1, kT0, 1));
        store.store(test::sampleSnapshot("usdjpy_basic", 2, kT0 + 600, 2));
        store.store(test::sampleSnapshot("eurusd_basic", 1, kT0 + 1200, 3));
    }
    HistoryWindow& w = openHistory();
    QAbstractItemModel& rows = *w.snapshotList->model();
    ASSERT_EQ(rows.rowCount(), 3);
    EXPECT_EQ(w.snapshotCount->text(), "3 snapshots");
    const QStringList newest = {rows.index(0, 0).data().toString(), rows.index(0, 1).data().toString(),
                                rows.index(0, 2).data().toString(), rows.index(0, 3).data().toString(),
                                rows.index(0, 4).data().toString()};
    EXPECT_EQ(newest, (QStringList{"2009-12-14 10:25:33", "EUR/USD", "1.2345", "25", "300"}));
    EXPECT_EQ(rows.index(1, 2).data().toString(), "110.25");

    w.pairFilter->setCurrentIndex(w.pairFilter->findText("USD/JPY"));
    EXPECT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(w.snapshotCount->text(), "1 snapshot");
    w.pairFilter->setCurrentIndex(w.pairFilter->findText("All pairs"));

    // The two newest, selected with the keyboard, then Delete.
    w.snapshotList->setFocus();
    QTest::keyClick(w.snapshotList, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(w.snapshotList, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(w.snapshotList, Qt::Key_Delete);
    EXPECT_TRUE(interaction.errors.empty());
    EXPECT_EQ(stored(), 1);
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.index(0, 0).data().toString(), "2009-12-14 10:05:33");
    EXPECT_EQ(w.snapshotCount->text(), "1 snapshot");

    // The Delete button does the same.
    w.snapshotList->selectAll();
    QTest::mouseClick(w.deleteButton, Qt::LeftButton);
    EXPECT_EQ(stored(), 0);
    EXPECT_EQ(w.snapshotCount->text(), "0 snapshots");
}

TEST_F(History, TheWindowKeepsItsRowWhenASnapshotComesAndSaysWhatItCannotRead)
{
    fileCommand(form1().EURUSD1, "eurusd_basic");
    setClock(QDateTime(QDate(2009, 12, 14), QTime(10, 25, 33)));
    fileCommand(form1().USD1, "usdjpy_basic");
    HistoryWindow& w = openHistory();
    QTest::keyClick(w.snapshotList, Qt::Key_Down);
    ASSERT_EQ(w.snapshotList->currentIndex().row(), 1);
    // Stored while the window is open: shown at once, the cursor stays on its snapshot.
    setClock(QDateTime(QDate(2009, 12, 14), QTime(10, 45, 33)));
    fileCommand(form1().USDCAD2, "eurusd_basic");
    EXPECT_EQ(w.snapshotCount->text(), "3 snapshots");
    EXPECT_EQ(w.snapshotList->currentIndex().row(), 2);
    EXPECT_TRUE(w.historyMessage->isHidden());

    const std::string damaged = historyDir.filePath("damaged.sqlite").toStdString();
    std::ofstream(damaged, std::ios::binary) << std::string(4096, 'x');
    w.setHistoryPath(damaged);
    w.refresh();
    EXPECT_EQ(w.snapshotList->model()->rowCount(), 0);
    EXPECT_EQ(w.snapshotCount->text(), "0 snapshots");
    EXPECT_FALSE(w.historyMessage->isHidden());
    EXPECT_EQ(w.historyMessage->text().toStdString(),
              "The history \"" + damaged + "\" cannot be read: file is not a database");
    EXPECT_TRUE(interaction.errors.empty());
}

TEST_F(History, TheListIsReadAPageAtATime)
{
    constexpr int kSnapshots = 450;
    {
        HistoryStore store(historyPath(), HistoryStore::Access::Write);
        Snapshot s = test::sampleSnapshot("eurusd_basic", 1, kT0);
        for (int i = 0; i < kSnapshots; ++i) {
            s.takenAt = kT0 + i / 2;  // two in each second
            s.tradesPng.push_back(0);
            store.store(s);
        }
    }
    HistoryWindow& w = openHistory();
    QAbstractItemModel& rows = *w.snapshotList->model();
    EXPECT_EQ(rows.rowCount(), SnapshotListModel::kPageRows);
    EXPECT_EQ(w.snapshotCount->text(), "450 snapshots");
    // Scrolling to the end fetches the rest, in order, none twice.
    QTest::keyClick(w.snapshotList, Qt::Key_End);
    while (rows.canFetchMore({}))
        rows.fetchMore({});
    ASSERT_EQ(rows.rowCount(), kSnapshots);
    auto& model = static_cast<SnapshotListModel&>(rows);
    for (int r = 1; r < kSnapshots; ++r)
        ASSERT_GT(model.idAt(r - 1), model.idAt(r)) << r;
}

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
        p->start(PELMORA_READ, {"--pair", "EUR/USD", "--store", QString::fromStdString(historyPath()),
                                QString::fromStdString(t), QString::fromStdString(o)});
        readers.push_back(std::move(p));
    }
    for (int i = 0; i < kEach; ++i) {
        const auto [t, o] = write("window" + std::to_string(i), 200 + i);
        fileCommand(form1().EURUSD1, QString::fromStdString(t), QString::fromStdString(o));
    }
    for (const auto& p : readers) {
        ASSERT_TRUE(p->waitForFinished(60'000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    EXPECT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
    EXPECT_EQ(stored(1), 2 * kEach);
}

TEST_F(History, ASnapshotThatIsGoneSaysSo)
{
    fileCommand(form1().EURUSD1, "eurusd_basic");
    HistoryWindow& w = openHistory();
    const std::vector<std::int64_t> ids = {static_cast<SnapshotListModel*>(w.snapshotList->model())->idAt(0)};
    HistoryStore(historyPath(), HistoryStore::Access::Write).remove(ids);
    const WindowState before = state();
    QTest::mouseClick(w.loadButton, Qt::LeftButton);
    ASSERT_EQ(interaction.errors.size(), 1u);
    EXPECT_EQ(interaction.errors.front(), QString("Snapshot %1 is no longer in the history.").arg(ids[0]));
    EXPECT_EQ(state(), before);
}

} // namespace
} // namespace pelmora::testing
