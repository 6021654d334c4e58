// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis in the main window: price mapping from the edits, the price
// axis and zoom, the scales, GetData and the four drawing boxes.
#include "app_fixture.h"

#include "chart/chart1.h"
#include "base/error.h"
#include "picture_builder.h"
#include "reading/png.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <ostream>

namespace pelmora::testing {
namespace {

// The message quotes only the text, not the edit it came from, so the tests use it for a bad price
// and for a bad pip value alike.
const char* const kBadPrice = "'abc' is not a valid floating point value";

// Fixture with round numbers: a scale of 800 pips at 0.0001 spans 0.08 in price over 180 columns,
// measured from 1.25. Most expected prices below are worked out from these.
class Analysis : public AppFixture {
protected:
    void SetUp() override
    {
        // The base class makes the session first; before that there are no edits to fill.
        AppFixture::SetUp();
        setTexts("800", "0.0001", "1.25");
    }

    // Sets the orders scale only. normTrade keeps its start-up text, and the trade rows of Plots
    // look up their points with a scale of 800 as well.
    void setTexts(const QString& scale, const QString& pip, const QString& price)
    {
        widget<QLineEdit>("normOrder")->setText(scale);
        widget<QLineEdit>("pipValue")->setText(pip);
        widget<QLineEdit>("currentPrice")->setText(price);
    }

    // Runs code the way an event runs it: errors end up in the error box.
    void asEvent(const std::function<void()>& code) { session->guard.run(code); }

    Chart1& chart() { return *widget<Chart1>("chart1"); }

    std::pair<double, double> axis() { return {chart().priceAxisMinimum(), chart().priceAxisMaximum()}; }

    // Puts the pictures straight into the document, so no open dialog runs and no scales are
    // applied; a test that needs GetData has to enable its button itself.
    void loadSample()
    {
        document().setPicture(PairDocument::Side::Trades,
                             {loadPngFile(testPicture("eurusd_basic", "trades.png").toStdString()), {}, {}});
        document().setPicture(PairDocument::Side::Orders,
                             {loadPngFile(testPicture("eurusd_basic", "orders.png").toStdString()), {}, {}});
    }

    // A picture whose first two axis labels give a scale: 1.2300 at column 100,
    // `second` at `mark` (pips x 180 / columns between the marks).
    static Picture scalePicture(const char* second, int mark)
    {
        // For example 1.2360 at column 190: 60 pips over 90 columns gives 60 x 180 / 90 = 120. A
        // second label below 1.2300 gives a negative scale.
        test::PictureDescription desc;
        desc.labels = {{"1.2300", 100}, {second, mark}};
        return test::buildPicture(desc);
    }

    void loadPictures(Picture trades, Picture orders)
    {
        document().setPicture(PairDocument::Side::Trades, {std::move(trades), {}, {}});
        document().setPicture(PairDocument::Side::Orders, {std::move(orders), {}, {}});
    }

    // Finds the point by exact comparison of doubles. That works when the caller gets the price
    // from ColumnPrice with the same texts as the drawing; a rounded literal could miss the point.
    // A miss is recorded as a failure, and -999 only lets the test go on.
    double valueAt(int slot, double price)
    {
        const auto pts = chart().points(slot);
        const auto it = std::find_if(pts.begin(), pts.end(), [&](const SeriesPoint& p) { return p.price == price; });
        if (it == pts.end()) {
            ADD_FAILURE() << "slot " << slot << " has no point at " << price;
            return -999;
        }
        return it->value;
    }

    // The order is orders, trades, order difference, trade difference, which is not the order of
    // the chart's slots.
    std::vector<bool> ticks()
    {
        return {widget<QCheckBox>("drawOrders")->isChecked(), widget<QCheckBox>("drawTrades")->isChecked(),
                widget<QCheckBox>("differenceOrder")->isChecked(),
                widget<QCheckBox>("differenceTrades")->isChecked()};
    }

    // Points per slot in slot order: trade buyers and sellers, order buyers and sellers, order
    // difference, trade difference, then the two price slots.
    std::vector<int> counts()
    {
        std::vector<int> n;
        for (int slot = 0; slot < kSeriesSlotCount; ++slot)
            n.push_back(chart().pointCount(slot));
        return n;
    }
};

// The price of a column is the current price plus dir x scale x pip x i / 180. Column 90
// downwards: 1.25 - 800 x 0.0001 x 90 / 180 = 1.21. The scale " 90" has a leading blank, as
// ApplyScales writes two-digit scales, and must still parse.
TEST_F(Analysis, ColumnPriceFromTheEdits)
{
    struct Case {
        const char* scale;
        int i, dir;
        double expected;
    };
    for (const Case& c : {Case{"800", 179, +1, 1.25 + 0.08 * 179 / 180}, Case{"800", 90, -1, 1.21},
                          Case{"800", 1, +1, 1.25 + 0.08 / 180}, Case{" 90", 180, +1, 1.259}}) {
        EXPECT_DOUBLE_EQ(form1().ColumnPrice(c.scale, c.i, c.dir), c.expected) << c.scale << " " << c.i << " " << c.dir;
    }
}

// Each row repairs one more edit, which pins the order of parsing: scale, then pip value, then
// price. In the first row all three are bad and only the scale is named.
TEST_F(Analysis, ColumnPriceReportsTheFirstEditThatDoesNotParse)
{
    struct Case {
        const char *scale, *pip, *price, *message;
    };
    for (const Case& c : {Case{"8O0", "x", "y", "'8O0' is not a valid floating point value"},
                          Case{"800", "0,0001", "y", "'0,0001' is not a valid floating point value"},
                          Case{"800", "0.0001", "abc", kBadPrice}}) {
        // The bad scale in the edit plays no part in the error, since ColumnPrice takes the scale
        // as an argument.
        setTexts(c.scale, c.pip, c.price);
        try {
            // Called directly and not through asEvent(), whose guard would catch the exception and
            // send it to the error box.
            form1().ColumnPrice(c.scale, 5, +1);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// The axis reaches zoom x pip to each side of the applied price. The zoom stands at 70, so a pip
// of 0.01 gives 110.5 - 0.7 and 110.5 + 0.7, and a pip of 0.0001 gives 1.25 - 0.007 and 1.25 +
// 0.007.
TEST_F(Analysis, PriceAxisFollowsBasePricePipAndZoom)
{
    struct Step {
        double basePrice;
        const char* pip;
        double min, max;
    };
    // To a range wholly above the old one, back below it, and a zero height.
    for (const Step& s : {Step{110.5, "0.01", 109.8, 111.2}, Step{1.25, "0.0001", 1.243, 1.257},
                          Step{110.5, "0.01", 109.8, 111.2}, Step{1.25, "0", 1.25, 1.25}}) {
        document().setPriceApplied(s.basePrice);
        widget<QLineEdit>("pipValue")->setText(s.pip);
        asEvent([&] { form1().SetPriceAxisRange(); });
        EXPECT_DOUBLE_EQ(chart().priceAxisMinimum(), s.min) << s.basePrice;
        EXPECT_DOUBLE_EQ(chart().priceAxisMaximum(), s.max) << s.basePrice;
    }
    // The chart refuses a minimum above its maximum, so moving between ranges that do not overlap
    // only works if the ends are set in a fitting order.
    EXPECT_TRUE(interaction.errors.empty());
}

// Shows the steps of SetPriceAxisRange: the axis is first opened to -10000 and 10000, then the
// maximum is set, then the minimum. With a negative pip the maximum becomes 1.25 - 0.007 = 1.243,
// and the minimum of 1.257 above it is refused, so the wide minimum stays.
TEST_F(Analysis, NegativePipValueStopsAtTheMinimum)
{
    document().setPriceApplied(1.25);
    widget<QLineEdit>("pipValue")->setText("-0.0001");
    asEvent([&] { form1().SetPriceAxisRange(); });
    EXPECT_EQ(interaction.errors, (std::vector<QString>{"Axis Minimum Value must be <= Maximum"}));
    EXPECT_EQ(chart().priceAxisMinimum(), -10000);
    EXPECT_DOUBLE_EQ(chart().priceAxisMaximum(), 1.243);
}

TEST_F(Analysis, ZoomBeforeAnyPriceCentresOnZero)
{
    showMain();
    // The range expected below rests on this start-up value, so the test stops here if it differs.
    ASSERT_EQ(widget<QLineEdit>("pipValue")->text(), "0.0001");
    EXPECT_EQ(axis(), std::make_pair(0.0, 333.0));
    // No price is applied yet, so the centre is 0 and the reach is 100 x 0.0001 = 0.01. Until this
    // move the chart keeps its initial axis.
    widget<QScrollBar>("zoomChart")->setValue(100);
    EXPECT_DOUBLE_EQ(chart().priceAxisMinimum(), -0.01);
    EXPECT_DOUBLE_EQ(chart().priceAxisMaximum(), 0.01);
    EXPECT_EQ(widget<Label>("zoomInfo")->text(), "Current Zoom\nIn Pips : \n100");
    EXPECT_TRUE(interaction.errors.empty());
}

// A page of the zoom (the page keys, a click in the trough) is a tenth of its
// range, whatever the range; the arrows step by one pip.
TEST_F(Analysis, PageKeysAndTroughMoveTheZoomByATenthOfItsRange)
{
    showMain();
    QScrollBar* bar = widget<QScrollBar>("zoomChart");
    // From the start position 70 a page of 90 leads to 160, the range going up to 900.
    QTest::keyClick(bar, Qt::Key_PageDown);
    EXPECT_EQ(bar->value(), 160);
    QTest::keyClick(bar, Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), 70);
    QTest::keyClick(bar, Qt::Key_Down);
    EXPECT_EQ(bar->value(), 71);
    // A click below the slider, near the lower end of the trough, moves one page down: 71 + 90 =
    // 161.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 20));
    EXPECT_EQ(bar->value(), 161);
    EXPECT_EQ(widget<Label>("zoomInfo")->text(), "Current Zoom\nIn Pips : \n161");
    // Scales of 120 pips: a page of 12.
    bar->setMaximum(120);
    // The lower maximum has already pulled the position from 161 to 120, so one page up gives 120
    // - 12 = 108.
    QTest::keyClick(bar, Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), 108);
    // Down to a range of a few pips, a page is still one.
    bar->setRange(1, 5);
    // The new range has pulled the position to 5. A tenth of it is less than one, and a page of 0
    // would leave the keys without effect.
    QTest::keyClick(bar, Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), 4);
    EXPECT_TRUE(interaction.errors.empty());
}

TEST_F(Analysis, ApplyScalesWritesTextsAndMovesTheBarIntoTheNewRange)
{
    showMain();
    // A position above both new scales, so that the new range has to move it.
    widget<QScrollBar>("zoomChart")->setValue(200);
    loadPictures(scalePicture("1.2360", 190), scalePicture("1.2395", 280));  // 120 and 95
    asEvent([&] { form1().ApplyScales(); });
    EXPECT_TRUE(interaction.errors.empty());
    EXPECT_TRUE(widget<QPushButton>("button1")->isEnabled());
    EXPECT_EQ(widget<QLineEdit>("normTrade")->text(), "120");
    // Scales are written at least three characters wide, padded with blanks on the left.
    EXPECT_EQ(widget<QLineEdit>("normOrder")->text(), " 95");
    EXPECT_EQ(widget<QScrollBar>("zoomChart")->minimum(), 1);
    // The larger of the two scales becomes the maximum, here the 120 of the trades.
    EXPECT_EQ(widget<QScrollBar>("zoomChart")->maximum(), 120);
    EXPECT_EQ(widget<QScrollBar>("zoomChart")->value(), 120);
    EXPECT_EQ(widget<Label>("zoomInfo")->text(), "Current Zoom\nIn Pips : \n120");
    // The moved position also redraws the axis: no price is applied, so its upper end is 120 x
    // 0.0001 = 0.012.
    EXPECT_DOUBLE_EQ(chart().priceAxisMaximum(), 0.012);
}

TEST_F(Analysis, ApplyScalesWithThePositionInsideRunsNothing)
{
    showMain();
    // A marker text. Position 70 fits into the new range of 1 to 900, so the bar reports no
    // change, and neither this label nor the axis may be rewritten.
    widget<Label>("zoomInfo")->setText("untouched");
    loadPictures(scalePicture("1.2750", 190), scalePicture("1.2750", 190));  // 900 and 900
    asEvent([&] { form1().ApplyScales(); });
    EXPECT_EQ(widget<QLineEdit>("normTrade")->text(), "900");
    EXPECT_EQ(widget<QLineEdit>("normOrder")->text(), "900");
    EXPECT_EQ(widget<QScrollBar>("zoomChart")->maximum(), 900);
    EXPECT_EQ(widget<QScrollBar>("zoomChart")->value(), 70);
    EXPECT_EQ(widget<Label>("zoomInfo")->text(), "untouched");
    EXPECT_EQ(axis(), std::make_pair(0.0, 333.0));
}

// The larger scale is 0, below the bar's minimum of 1, so the new range is refused. The two texts
// are written before that and stay, while the bar keeps its old range and position.
TEST_F(Analysis, ApplyScalesBelowOneIsRefused)
{
    showMain();
    loadPictures(scalePicture("1.2300", 190), scalePicture("1.2240", 190));  // 0 and -120
    asEvent([&] { form1().ApplyScales(); });
    EXPECT_EQ(interaction.errors, (std::vector<QString>{"Scrollbar property out of range"}));
    EXPECT_EQ(widget<QLineEdit>("normTrade")->text(), "  0");
    EXPECT_EQ(widget<QLineEdit>("normOrder")->text(), "-120");
    EXPECT_EQ(widget<QScrollBar>("zoomChart")->minimum(), 1);
    EXPECT_EQ(widget<QScrollBar>("zoomChart")->maximum(), 900);
    EXPECT_EQ(widget<QScrollBar>("zoomChart")->value(), 70);
}

TEST_F(Analysis, GetDataReadsProfilesCentresTheAxisAndDrawsTheOrders)
{
    loadSample();
    document().setPriceApplied(1.25);
    // Ticked beforehand to show that GetData clears these boxes and leaves only drawOrders ticked.
    widget<QCheckBox>("drawTrades")->setChecked(true);
    widget<QCheckBox>("differenceTrades")->setChecked(true);
    // click() does nothing on a disabled button, and loadSample() has not gone through
    // ApplyScales, which enables it.
    widget<QPushButton>("button1")->setEnabled(true);
    widget<QPushButton>("button1")->click();
    EXPECT_TRUE(interaction.errors.empty());
    ProfileSet expected;
    Picture t = loadPngFile(testPicture("eurusd_basic", "trades.png").toStdString());
    Picture o = loadPngFile(testPicture("eurusd_basic", "orders.png").toStdString());
    // The expected profiles are read here from freshly loaded pictures, apart from those in the
    // document.
    ReadProfiles(t, o, expected);
    EXPECT_EQ(document().profiles(), expected);
    EXPECT_EQ(ticks(), (std::vector<bool>{true, false, false, false}));
    // Each drawn series has 358 points: columns 1 to 179, once above and once below the price.
    EXPECT_EQ(counts(), (std::vector<int>{0, 0, 358, 358, 0, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(chart().priceAxisMinimum(), 1.243);
    EXPECT_DOUBLE_EQ(chart().priceAxisMaximum(), 1.257);
}

// A drawing that fails unticks its box again: a ticked box always shows its
// whole drawing.
TEST_F(Analysis, GetDataWithAPriceThatDoesNotParseLeavesOrdersUnticked)
{
    loadSample();
    widget<QLineEdit>("currentPrice")->setText("abc");
    widget<QPushButton>("button1")->setEnabled(true);
    widget<QPushButton>("button1")->click();
    EXPECT_EQ(interaction.errors, (std::vector<QString>{kBadPrice}));
    // The profiles are read before the drawing fails, and they stay in the document.
    EXPECT_NE(document().profiles(), ProfileSet{});
    EXPECT_EQ(ticks(), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(counts(), (std::vector<int>(8, 0)));
    // The axis uses the applied price, which is still 0, and not the text of the edit: 0 - 70 x
    // 0.0001 = -0.007. So a bad price stops only the drawing.
    EXPECT_DOUBLE_EQ(chart().priceAxisMinimum(), -0.007);
}

// The pip value is parsed after the axis has been opened wide, so the error leaves it at -10000 to
// 10000, and the drawing that would follow does not start.
TEST_F(Analysis, GetDataWithAPipValueThatDoesNotParseStopsAtTheAxis)
{
    loadSample();
    widget<QLineEdit>("pipValue")->setText("abc");
    widget<QPushButton>("button1")->setEnabled(true);
    widget<QPushButton>("button1")->click();
    EXPECT_EQ(interaction.errors, (std::vector<QString>{kBadPrice}));
    EXPECT_EQ(axis(), std::make_pair(-10000.0, 10000.0));
    EXPECT_EQ(ticks(), (std::vector<bool>{false, false, false, false}));
}

// One row sets a few profile columns, clicks one box and looks at one point of one slot.
struct PlotCase {
    const char* name;
    int mode;  // item index of analysisMode
    const char* box;  // the box that draws it
    // Which profile, which column and which value; columns not listed stay zero.
    std::vector<std::tuple<Profile ProfileSet::*, int, std::int32_t>> profile;
    int slot;
    // The column and its side of the price, +1 above and -1 below, as ColumnPrice takes them.
    int i, dir;
    double expected;
};

void PrintTo(const PlotCase& c, std::ostream* os) { *os << c.name; }

class Plots : public Analysis, public ::testing::WithParamInterface<PlotCase> {};

TEST_P(Plots, ValueAtTheColumnPrice)
{
    const PlotCase& c = GetParam();
    // Comes before the click, because a change of mode unticks the boxes and clears their
    // drawings.
    widget<RadioGroup>("analysisMode")->setItemIndex(c.mode);
    // Starts from the document's own profiles, which are zero before any GetData, so only the
    // listed columns differ.
    ProfileSet profiles = document().profiles();
    for (const auto& [member, index, value] : c.profile)
        (profiles.*member)[static_cast<std::size_t>(index)] = value;
    document().setProfiles(profiles);
    widget<QCheckBox>(c.box)->click();
    EXPECT_TRUE(interaction.errors.empty());
    EXPECT_EQ(chart().pointCount(c.slot), 358);
    EXPECT_EQ(valueAt(c.slot, form1().ColumnPrice("800", c.i, c.dir)), c.expected);
}

// Mode 0 plots the column's value, mode 1 its change from the column before. Sellers are negated:
// 12 plots at -12, and a fall from 30 to 25 plots at +5, where buyers plot at -5. A stored -1 for
// sellers therefore appears at +1. In the incremental difference the columns before are zero, so
// it is 10 - 4 = 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, Plots,
    ::testing::Values(
        PlotCase{"OrderBuyers", 0, "drawOrders", {{&ProfileSet::OrderBuyAbove, 5, 30}}, 2, 5, +1, 30},
        PlotCase{"OrderSellers", 0, "drawOrders", {{&ProfileSet::OrderSellAbove, 5, 12}}, 3, 5, +1, -12},
        PlotCase{"OrderDifference",
                 0,
                 "differenceOrder",
                 {{&ProfileSet::OrderBuyAbove, 5, 30}, {&ProfileSet::OrderSellAbove, 5, 12}},
                 4,
                 5,
                 +1,
                 18},
        PlotCase{"IncrementalBuyersShrink",
                 1,
                 "drawOrders",
                 {{&ProfileSet::OrderBuyAbove, 4, 30}, {&ProfileSet::OrderBuyAbove, 5, 25}},
                 2,
                 5,
                 +1,
                 -5},
        PlotCase{"IncrementalSellersShrink",
                 1,
                 "drawOrders",
                 {{&ProfileSet::OrderSellAbove, 4, 30}, {&ProfileSet::OrderSellAbove, 5, 25}},
                 3,
                 5,
                 +1,
                 5},
        PlotCase{"WhiteSellBandPlotsAtPlusOne", 0, "drawTrades", {{&ProfileSet::TradeSellBelow, 9, -1}}, 1, 9,
                 -1, 1},
        PlotCase{"WhiteOrderSellBand", 0, "drawOrders", {{&ProfileSet::OrderSellBelow, 9, -1}}, 3, 9, -1, 1},
        PlotCase{"AbsoluteFirstColumn", 0, "drawTrades", {{&ProfileSet::TradeBuyAbove, 1, 17}}, 0, 1, +1, 17},
        PlotCase{"IncrementalFirstColumn", 1, "drawTrades", {{&ProfileSet::TradeBuyAbove, 1, 17}}, 0, 1, +1,
                 17},
        PlotCase{"IncrementalTradeDifference",
                 1,
                 "differenceTrades",
                 {{&ProfileSet::TradeBuyBelow, 3, 10}, {&ProfileSet::TradeSellBelow, 3, 4}},
                 5,
                 3,
                 -1,
                 6}),
    [](const ::testing::TestParamInfo<PlotCase>& p) { return std::string(p.param.name); });

// Each picture has its own scale: the trade series span the trades scale,
// the order series the orders scale, around the same current price.
TEST_F(Analysis, TradesAndOrdersArePlacedWithTheirOwnScales)
{
    // Half the orders scale, so a series placed with the wrong scale would miss its expected ends
    // by a factor of two.
    widget<QLineEdit>("normTrade")->setText("400");
    for (QCheckBox* box : boxes({"drawOrders", "drawTrades", "differenceOrder", "differenceTrades"}))
        box->click();
    // The text after the assertion is evaluated only when it fails, so front() is not called on an
    // empty list.
    ASSERT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
    struct Case {
        int slot;
        double top, bottom;
    };
    // The outermost columns lie 179/180 of each picture's scale from 1.25.
    const double trades = 0.04 * 179 / 180, orders = 0.08 * 179 / 180;
    for (const Case& c : {Case{kSlotTradeBuyers, 1.25 + trades, 1.25 - trades},
                          Case{kSlotTradeSellers, 1.25 + trades, 1.25 - trades},
                          Case{kSlotTradeDiff, 1.25 + trades, 1.25 - trades},
                          Case{kSlotOrderBuyers, 1.25 + orders, 1.25 - orders},
                          Case{kSlotOrderSellers, 1.25 + orders, 1.25 - orders},
                          Case{kSlotOrderDiff, 1.25 + orders, 1.25 - orders}}) {
        const auto pts = chart().points(c.slot);
        ASSERT_EQ(pts.size(), 358u) << c.slot;
        // Compares by price and not by value, since the ends of the series on the price axis are
        // wanted.
        const auto [low, high] = std::minmax_element(
            pts.begin(), pts.end(), [](const SeriesPoint& a, const SeriesPoint& b) { return a.price < b.price; });
        EXPECT_DOUBLE_EQ(high->price, c.top) << c.slot;
        EXPECT_DOUBLE_EQ(low->price, c.bottom) << c.slot;
    }
}

TEST_F(Analysis, TickUntickTickLeavesOneDrawing)
{
    // Three clicks end with the box ticked. If unticking left the old points, the slots would hold
    // 716 points and not 358.
    for (const char* name : {"differenceTrades", "drawOrders"}) {
        QCheckBox* box = widget<QCheckBox>(name);
        box->click();
        box->click();
        box->click();
    }
    EXPECT_EQ(counts(), (std::vector<int>{0, 0, 358, 358, 0, 358, 0, 0}));
    // Before any GetData the profiles are zero.
    widget<QCheckBox>("drawTrades")->click();
    const auto trades = chart().points(kSlotTradeBuyers);
    EXPECT_EQ(trades.size(), 358u);
    EXPECT_TRUE(std::all_of(trades.begin(), trades.end(), [](const SeriesPoint& p) { return p.value == 0; }));
    // Two clicks end with the box unticked, so slot 4 must be empty again while the other drawings
    // keep their points.
    widget<QCheckBox>("differenceOrder")->click();
    widget<QCheckBox>("differenceOrder")->click();
    EXPECT_EQ(counts(), (std::vector<int>{358, 358, 358, 358, 0, 358, 0, 0}));
}

TEST_F(Analysis, ModeChangeResetsTheAnalysisOnly)
{
    for (QCheckBox* box : boxes({"drawOrders", "drawTrades", "differenceOrder", "differenceTrades"}))
        box->click();
    // One point in each price slot, put there by hand, so the test can tell a reset of the
    // analysis from a clearing of the whole chart.
    chart().addPoint(kSlotPrice, 0, 1.2);
    chart().addPoint(kSlotPriceNow, 0, 1.25);
    document().setPriceApplied(1.25);
    // Moves the axis away from its initial range; otherwise a reset to that range would go
    // unnoticed.
    asEvent([&] { form1().SetPriceAxisRange(); });
    const auto before = axis();

    widget<RadioGroup>("analysisMode")->button(0)->click();
    EXPECT_EQ(widget<RadioGroup>("analysisMode")->itemIndex(), 0);
    EXPECT_EQ(ticks(), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(counts(), (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 1}));
    EXPECT_EQ(axis(), before);
    EXPECT_TRUE(interaction.errors.empty());
}

TEST_F(Analysis, PriceThatDoesNotParseStopsTheDrawAndUnticksTheBox)
{
    // Drawn while the price still parses; these points must survive the failures of the other
    // boxes.
    widget<QCheckBox>("drawOrders")->click();
    widget<QLineEdit>("currentPrice")->setText("abc");
    for (QCheckBox* box : boxes({"drawTrades", "differenceOrder", "differenceTrades"})) {
        // Cleared for each box, so that the comparison below sees exactly the one error of this
        // click.
        interaction.errors.clear();
        box->click();
        EXPECT_EQ(interaction.errors, (std::vector<QString>{kBadPrice})) << box->objectName().toStdString();
        EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
    }
    EXPECT_EQ(counts(), (std::vector<int>{0, 0, 358, 358, 0, 0, 0, 0}));
    // Unticking clears the box's slots as usual.
    widget<QCheckBox>("drawOrders")->click();
    // The price edit still holds the bad text, so this also shows that unticking does not need a
    // price.
    EXPECT_EQ(counts(), (std::vector<int>(8, 0)));
}

} // namespace
} // namespace pelmora::testing
