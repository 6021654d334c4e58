// SPDX-License-Identifier: GPL-3.0-or-later
// From the pictures to the applied price: the file pair commands, the double
// click on the price, the chart title and the price marker.
#include "app_fixture.h"

#include "chart/chart1.h"
#include "reading/png.h"
#include "zone_scope.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>

#include <ostream>
#include <string>

namespace pelmora::testing {
namespace {

// Shared by the tests that put abc into the price, the orders scale or the pip size: the message
// quotes the text and not the field, so it is the same for all three.
const char* const kBadPrice = "'abc' is not a valid floating point value";
const QString kWhatIf = "What if price will rise?   EUR/USD";


// The fixture offers two ways to get pictures in: answerFiles queues the dialog answers for a menu
// command, which then reads scales and price, while loadSample puts the pictures straight into the
// document and leaves the edits as they are. Tests that follow then apply the price with
// doubleClickPrice and check the chart.
class Price : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // Minute 5 is not a snapshot minute, so tests that keep this time write no folder.
        setClock(10, 5, 33);
    }

    // 14 December 2009 at the given time.
    void setClock(int hour, int minute, int second)
    {
        const QDateTime at(QDate(2009, 12, 14), QTime(hour, minute, second));
        // The time is captured by value and stands still, so the seconds in a stamped title can be
        // compared exactly.
        form1().localClock = [at] { return at; };
    }

    // The order matters: a file command asks for the trades picture first and then for the orders
    // picture.
    void answerFiles(const char* sample)
    {
        interaction.openAnswers.push_back({kTradesTitle, testPicture(sample, "trades.png")});
        interaction.openAnswers.push_back({kOrdersTitle, testPicture(sample, "orders.png")});
    }

    // No menu command runs here, so a title stamped afterwards has no pair name, and the scales in
    // it are whatever the edits already held.
    void loadSample(const char* sample)
    {
        document().setPicture(PairDocument::Side::Trades,
                             {loadPngFile(testPicture(sample, "trades.png").toStdString()), {}, {}});
        document().setPicture(PairDocument::Side::Orders,
                             {loadPngFile(testPicture(sample, "orders.png").toStdString()), {}, {}});
    }

    // The user double-clicks the price edit.
    void doubleClickPrice()
    {
        // An apply hides the edit, so it is shown again before the next click. Label3 is left
        // alone, and a test that checks both must show it itself.
        widget<QLineEdit>("currentPrice")->show();
        QTest::mouseDClick(widget<QLineEdit>("currentPrice"), Qt::LeftButton);
    }

    // isHidden looks at the widget's own flag, so the answer does not depend on the window being
    // open. The two checks are not opposites: with just one of the widgets hidden, both are false.
    bool priceShown() { return !widget<QLineEdit>("currentPrice")->isHidden() && !widget<Label>("Label3")->isHidden(); }
    bool priceHidden() { return widget<QLineEdit>("currentPrice")->isHidden() && widget<Label>("Label3")->isHidden(); }

    Chart1& chart() { return *widget<Chart1>("chart1"); }
    QStringList title() { return chart().titleLines(); }

    // The stamp prints the offset, as in (GMT+0), so the zone is fixed. As a member it is in force
    // before SetUp and until after TearDown.
    test::ZoneScope utc{"UTC"};
};

// The first fields choose what to run; those from kind on are what the document and the edits must
// hold afterwards, as texts where the edit's exact format counts.
struct FileCase {
    const char* name;
    const char* item;  // the menu item's name
    const char* sample;
    char separator;
    std::int16_t kind;
    const char* pip;
    const char* price;
    const char* normTrade;
    const char* normOrder;
    int zoomMaximum;
    friend void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }
};

class FileCommands : public Price, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FileCommands, FirstOfTheRunReadsScalesAndPriceInThePairsLayout)
{
    const FileCase& c = GetParam();
    // The separator decides how pip size and price are written, 0.0001 or 0,0001, so it is set
    // before the command runs.
    start(FormatSettings{c.separator, ':'});
    showMain();
    // The title names EUR/USD in the rows of the other pairs too, so finding it unchanged at the
    // end shows that a file command leaves the title alone.
    form1().SetChartTitle("EUR/USD");
    answerFiles(c.sample);
    trigger(action(c.item));
    // The streamed part is evaluated only on failure, when the list has a first element.
    EXPECT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
    EXPECT_EQ(document().pairKind(), c.kind);
    EXPECT_EQ(widget<QLineEdit>("normTrade")->text(), c.normTrade);
    EXPECT_EQ(widget<QLineEdit>("normOrder")->text(), c.normOrder);
    EXPECT_EQ(widget<QScrollBar>("zoomChart")->maximum(), c.zoomMaximum);
    // 70 fits under both maxima of the table, 180 and 300, so the new range does not move the
    // zoom.
    EXPECT_EQ(widget<QScrollBar>("zoomChart")->value(), 70);
    EXPECT_EQ(widget<QLineEdit>("pipValue")->text(), c.pip);
    EXPECT_EQ(widget<QLineEdit>("currentPrice")->text(), c.price);
    EXPECT_TRUE(priceShown());
    EXPECT_TRUE(form2().isVisible());
    EXPECT_TRUE(widget<QPushButton>("button1")->isEnabled());
    EXPECT_EQ(title(), QStringList{kWhatIf});
}

// The last four rows read the same pictures and differ in the item and the pair kind it must set.
// The scales are padded to three places, hence the space in " 72", and the zoom maximum equals the
// orders scale.
INSTANTIATE_TEST_SUITE_P(
    Pairs, FileCommands,
    ::testing::Values(
        FileCase{"UsdJpy", "USD1", "usdjpy_basic", '.', 2, "0.01", "110.25", " 72", "180", 180},
        FileCase{"UsdJpyComma", "USD1", "usdjpy_basic", ',', 2, "0,01", "110,25", " 72", "180", 180},
        FileCase{"EurUsd", "EURUSD1", "eurusd_basic", '.', 1, "0.0001", "1.2345", " 25", "300", 300},
        FileCase{"EurUsdComma", "EURUSD1", "eurusd_basic", ',', 1, "0,0001", "1,2345", " 25", "300", 300},
        FileCase{"UsdCad", "USDCAD2", "eurusd_basic", '.', 3, "0.0001", "1.2345", " 25", "300", 300},
        FileCase{"UsdChf", "USDCHF2", "eurusd_basic", '.', 4, "0.0001", "1.2345", " 25", "300", 300},
        FileCase{"EurGbp", "USDGBP1", "eurusd_basic", '.', 5, "0.0001", "1.2345", " 25", "300", 300}),
    [](const auto& row) { return std::string(row.param.name); });

// The first command leaves the two-decimal layout of USD/JPY behind; the second must not read
// 1.2345 with it.
TEST_F(Price, SwitchingFromUsdJpyToEurUsdReadsWithFourDecimalsAgain)
{
    answerFiles("usdjpy_basic");
    trigger(action("USD1"));
    ASSERT_EQ(widget<QLineEdit>("currentPrice")->text(), "110.25");
    answerFiles("eurusd_basic");
    trigger(action("EURUSD1"));
    EXPECT_TRUE(interaction.errors.empty());
    EXPECT_EQ(document().pairKind(), 1);
    EXPECT_EQ(widget<QLineEdit>("normTrade")->text(), " 25");
    EXPECT_EQ(widget<QLineEdit>("normOrder")->text(), "300");
    EXPECT_EQ(widget<QLineEdit>("pipValue")->text(), "0.0001");
    EXPECT_EQ(widget<QLineEdit>("currentPrice")->text(), "1.2345");
}

// The apply first fills what the second command has to reset: the drawn orders, the three title
// lines and the hidden price.
TEST_F(Price, FileCommandResetsTheAnalysisAndKeepsTheStampedTitle)
{
    answerFiles("eurusd_basic");
    trigger(action("EURUSD1"));
    doubleClickPrice();
    ASSERT_TRUE(widget<QCheckBox>("drawOrders")->isChecked());
    const QStringList stamped = title();
    ASSERT_EQ(stamped.size(), 3);

    answerFiles("usdjpy_basic");
    trigger(action("USD1"));
    EXPECT_TRUE(interaction.errors.empty());
    EXPECT_EQ(title(), stamped);
    EXPECT_FALSE(widget<QCheckBox>("drawOrders")->isChecked());
    // Walks the slots from first to last inclusive, so the constants between the two must stay
    // consecutive.
    for (int slot = kSlotTradeBuyers; slot <= kSlotTradeDiff; ++slot)
        EXPECT_EQ(chart().pointCount(slot), 0) << slot;
    // The marker belongs to the applied price: it stays at 1.2345 although the new pictures show
    // 110.25.
    EXPECT_EQ(chart().points(kSlotPriceNow), (std::vector<SeriesPoint>{{0, 1.2345}}));
    EXPECT_TRUE(priceShown());
}

TEST_F(Price, DoubleClickAppliesStampsMarksAndRunsGetData)
{
    showMain();
    answerFiles("eurusd_basic");
    trigger(action("EURUSD1"));
    ASSERT_TRUE(priceShown());
    // Clicked directly, because doubleClickPrice would show the edit itself and so hide a command
    // that failed to.
    QTest::mouseDClick(widget<QLineEdit>("currentPrice"), Qt::LeftButton);

    EXPECT_TRUE(interaction.errors.empty());
    EXPECT_EQ(document().priceApplied(), 1.2345);
    EXPECT_EQ(title(), (QStringList{" EUR/USD  14-12-09 (GMT+0)", "Scale orders :300 Scale trades : 25",
                                    "Current Price: 1.2345   10:05:33"}));
    // The marker is a single point in its own slot, and the slot kSlotPrice stays empty.
    EXPECT_EQ(chart().points(kSlotPriceNow), (std::vector<SeriesPoint>{{0, 1.2345}}));
    EXPECT_EQ(chart().pointCount(kSlotPrice), 0);
    EXPECT_TRUE(priceHidden());
    EXPECT_EQ(widget<QLineEdit>("currentPrice")->text(), "1.2345");
    EXPECT_TRUE(widget<QCheckBox>("drawOrders")->isChecked());
    EXPECT_EQ(chart().pointCount(kSlotOrderBuyers), 358);
    EXPECT_EQ(chart().pointCount(kSlotOrderSellers), 358);
    // The axis is centred on the price, with a tolerance for rounding in the midpoint. The next
    // check rules out an axis shrunk to a single value, which would have the right midpoint too.
    EXPECT_NEAR((chart().priceAxisMinimum() + chart().priceAxisMaximum()) / 2, 1.2345, 1e-12);
    EXPECT_LT(chart().priceAxisMinimum(), 1.2345);

    // A second apply at another price replaces the marker.
    widget<QLineEdit>("currentPrice")->setText("1.2350");
    doubleClickPrice();
    EXPECT_TRUE(interaction.errors.empty());
    EXPECT_EQ(document().priceApplied(), 1.235);
    // Still one point, so the marker was replaced and not added to. The title writes the same
    // 1.235 with four decimals, as 1.2350.
    EXPECT_EQ(chart().points(kSlotPriceNow), (std::vector<SeriesPoint>{{0, 1.235}}));
    EXPECT_EQ(chart().pointCount(kSlotPrice), 0);
    EXPECT_EQ(title().size(), 3);
    EXPECT_EQ(title().at(2), "Current Price: 1.2350   10:05:33");
}

TEST_F(Price, PriceThatDoesNotParseChangesNothingAndStaysVisible)
{
    loadSample("eurusd_basic");
    // A good apply comes first, so that title, marker and axis hold known values which the failed
    // one must keep.
    widget<QLineEdit>("currentPrice")->setText("1.2345");
    doubleClickPrice();
    ASSERT_TRUE(interaction.errors.empty());
    const QStringList stamped = title();
    const std::pair axis{chart().priceAxisMinimum(), chart().priceAxisMaximum()};

    widget<QLineEdit>("currentPrice")->setText("abc");
    // The good apply hid the label, and without this line priceShown would fail whatever the bad
    // price did.
    widget<Label>("Label3")->show();
    doubleClickPrice();
    EXPECT_EQ(interaction.errors, (std::vector<QString>{kBadPrice}));
    EXPECT_EQ(document().priceApplied(), 1.2345);
    EXPECT_EQ(title(), stamped);
    EXPECT_EQ(chart().points(kSlotPriceNow), (std::vector<SeriesPoint>{{0, 1.2345}}));
    EXPECT_EQ(std::pair(chart().priceAxisMinimum(), chart().priceAxisMaximum()), axis);
    EXPECT_TRUE(priceShown());
    EXPECT_EQ(widget<QLineEdit>("currentPrice")->text(), "abc");
}

// The price itself is good here; the error comes from drawing the order bars, after the steps
// before it have taken effect. These are not undone: the price stays applied, the title and marker
// stay, and the price edit stays hidden.
TEST_F(Price, GetDataErrorSurfacesAfterTheStampAndTheMarker)
{
    loadSample("eurusd_basic");
    widget<QLineEdit>("normOrder")->setText("abc");  // the first column price of the order bars fails
    widget<QLineEdit>("currentPrice")->setText("1.2345");
    widget<Label>("Label3")->show();
    doubleClickPrice();
    EXPECT_EQ(interaction.errors, (std::vector<QString>{kBadPrice}));
    EXPECT_EQ(document().priceApplied(), 1.2345);
    EXPECT_EQ(title(), (QStringList{" 14-12-09 (GMT+0)", "Scale orders :abc Scale trades :800",
                                    "Current Price: 1.2345   10:05:33"}));
    EXPECT_EQ(chart().points(kSlotPriceNow), (std::vector<SeriesPoint>{{0, 1.2345}}));
    EXPECT_TRUE(priceHidden());
    // The failed drawing unticks its box: no ticked box without its drawing.
    EXPECT_FALSE(widget<QCheckBox>("drawOrders")->isChecked());
    EXPECT_EQ(chart().pointCount(kSlotOrderBuyers), 0);
    EXPECT_NEAR((chart().priceAxisMinimum() + chart().priceAxisMaximum()) / 2, 1.2345, 1e-12);
}

// Reading the scales sets the zoom maximum to 300, and the scroll bar then pulls its value from
// 900 down to 300. That move runs the zoom code, which needs the pip size and meets abc. The new
// range and the zoom text remain, but the rest of the command is skipped.
TEST_F(Price, ErrorOfTheZoomThatNewScalesMoveStopsTheFileCommand)
{
    showMain();
    widget<QScrollBar>("zoomChart")->setValue(900);  // above the orders scale 300 of the sample
    widget<QLineEdit>("pipValue")->setText("abc");
    answerFiles("eurusd_basic");
    trigger(action("EURUSD1"));
    EXPECT_EQ(interaction.errors, (std::vector<QString>{kBadPrice}));
    EXPECT_EQ(widget<QScrollBar>("zoomChart")->maximum(), 300);
    EXPECT_EQ(widget<QScrollBar>("zoomChart")->value(), 300);
    EXPECT_EQ(widget<Label>("zoomInfo")->text(), "Current Zoom\nIn Pips : \n300");
    // Stopped before the pip size and the price.
    EXPECT_EQ(widget<QLineEdit>("pipValue")->text(), "abc");
    // Compare a command that succeeds: it writes 0.0001 into the pip edit and shows the price.
    EXPECT_TRUE(widget<QLineEdit>("currentPrice")->isHidden());
}

struct MinuteCase {
    int minute, second;
    bool snapshot;
    // The zero before the second is literal, so a row's second must be a single digit.
    friend void PrintTo(const MinuteCase& c, std::ostream* os) { *os << "10:" << c.minute << ":0" << c.second; }
};

// The snapshot goes to a pics folder relative to the current directory, so each test moves into a
// temporary one that has such a folder.
class StampMinute : public Price, public ::testing::WithParamInterface<MinuteCase> {
protected:
    void SetUp() override
    {
        Price::SetUp();
        ASSERT_TRUE(work.isValid());
        // Taken before the change of directory, as TearDown returns to it.
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(work.path()));
        ASSERT_TRUE(QDir().mkdir("pics"));
    }
    void TearDown() override
    {
        // Leaves the temporary folder before work is destroyed, since some systems refuse to
        // remove a current directory.
        QDir::setCurrent(previous);
        Price::TearDown();
    }

    QTemporaryDir work;
    QString previous;
};

TEST_P(StampMinute, OnlySecondTwoOfTheStampMinuteTakesASnapshot)
{
    const MinuteCase& c = GetParam();
    loadSample("eurusd_basic");
    setClock(10, c.minute, c.second);
    // Five decimals, so that rounding shows: a snapshot rewrites the edit as 1.4568, while
    // otherwise the typed text stays. The applied price keeps all five either way.
    widget<QLineEdit>("currentPrice")->setText("1.45678");
    doubleClickPrice();
    EXPECT_TRUE(interaction.errors.empty());
    EXPECT_EQ(document().priceApplied(), 1.45678);
    EXPECT_EQ(widget<QLineEdit>("currentPrice")->text(), c.snapshot ? "1.4568" : "1.45678");
    EXPECT_EQ(QDir("pics").entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              c.snapshot ? QStringList{"09_12_14_10_30"} : QStringList{});
    // The title rounds to four decimals with or without a snapshot. The arguments pad to two
    // digits, so second 2 becomes 02.
    EXPECT_EQ(title().at(2), QString("Current Price: 1.4568   10:%1:%2")
                                 .arg(c.minute, 2, 10, QChar('0'))
                                 .arg(c.second, 2, 10, QChar('0')));
}

// One row hits; the others miss by a second on either side or by a minute.
INSTANTIATE_TEST_SUITE_P(Table, StampMinute,
                         ::testing::Values(MinuteCase{30, 2, true}, MinuteCase{30, 1, false},
                                           MinuteCase{30, 3, false}, MinuteCase{31, 2, false}));

// StampChart is called directly at the snapshot time. A missing pics folder is not created, an
// existing target folder is no error, and both times the stamp goes through.
TEST_F(Price, SnapshotInAnExistingFolderOrWithoutPicsGoesOn)
{
    QTemporaryDir work;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    setClock(10, 30, 2);
    form1().StampChart(1, 1.45678, form1().localClock());  // no pics folder
    EXPECT_FALSE(QDir("pics").exists());
    QDir().mkpath("pics/09_12_14_10_30");
    form1().StampChart(1, 1.45678, form1().localClock());  // the folder is there already
    // Restored before the checks and before work is removed at the end of the test.
    QDir::setCurrent(previous);
    EXPECT_EQ(title().size(), 3);
    // After two stamps there is still one point, at the unrounded price.
    EXPECT_EQ(chart().points(kSlotPriceNow), (std::vector<SeriesPoint>{{0, 1.45678}}));
}

// The scales are copied into the title as text, so abc appears there and raises no error.
TEST_F(Price, StampTakesTheEditTextsUnparsed)
{
    widget<QLineEdit>("normOrder")->setText("abc");
    widget<QLineEdit>("normTrade")->setText("800");
    form1().StampChart(0, 1.2, form1().localClock());
    EXPECT_EQ(title(), (QStringList{" 14-12-09 (GMT+0)", "Scale orders :abc Scale trades :800",
                                    "Current Price: 1.2000   10:05:33"}));
}

TEST_F(Price, WhatIfTitleReplacesEveryLine)
{
    // Stamps three lines first, so a title that only replaced the first line would be noticed.
    form1().StampChart(1, 1.2, form1().localClock());
    form1().SetChartTitle("EUR/USD");
    EXPECT_EQ(title(), QStringList{kWhatIf});
    form1().SetChartTitle("USD/JPY");
    EXPECT_EQ(title(), QStringList{"What if price will rise?   USD/JPY"});
}

} // namespace
} // namespace pelmora::testing
