// SPDX-License-Identifier: GPL-3.0-or-later
#include "chart/axis_labels.h"
#include "chart/plots.h"

#include "base/error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>

namespace pelmora {
namespace {

// Slots as plain lists, so the drawings can be checked without a chart.
class ListSlots : public SeriesSlots {
public:
    // Points are appended in the order they are drawn and repeats are kept, so a count shows how
    // many times the drawing code called this.
    void addPoint(int slot, double value, double price) override { at(slot).push_back({value, price}); }
    void clearSlot(int slot) override { at(slot).clear(); }
    // Hands out a copy, so a caller's list stays as it was when the slot is drawn into again or
    // cleared.
    std::vector<SeriesPoint> points(int slot) const override { return lists_.at(static_cast<std::size_t>(slot)); }
    int pointCount(int slot) const override { return static_cast<int>(points(slot).size()); }

private:
    // A negative slot turns into a huge index in the cast, so at() throws std::out_of_range for it
    // just as for one past the end, instead of touching foreign memory.
    std::vector<SeriesPoint>& at(int slot) { return lists_.at(static_cast<std::size_t>(slot)); }
    std::array<std::vector<SeriesPoint>, kSeriesSlotCount> lists_;
};

// The column offset itself as the price: +i to the right, -i to the left.
double offsetPrice(int i, int dir) { return i * dir; }

// Finds a drawn point by its price. Exact comparison works because offsetPrice yields small whole
// numbers, which a double holds exactly. If the slot was drawn twice, the first point wins. A
// missing point records a failure and gives -999, so the end iterator is not dereferenced.
double valueAt(const SeriesSlots& slots, int slot, double price)
{
    const auto pts = slots.points(slot);
    const auto it = std::find_if(pts.begin(), pts.end(), [&](const SeriesPoint& p) { return p.price == price; });
    EXPECT_NE(it, pts.end()) << "no point at " << price;
    return it == pts.end() ? -999 : it->value;
}

// One bar: prev goes into the profile element before column i and cur into column i itself, so i
// must be at least 1.
struct ValueCase {
    AnalysisMode mode;
    int i;
    std::int32_t prev, cur;
    std::int32_t expected;
};

void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << (c.mode == AnalysisMode::Absolute ? "Absolute" : "Incremental") << " i " << c.i << ": " << c.prev
        << " then " << c.cur;
}

// Absolute mode expects the element itself, Incremental the step from the element before it: 30
// then 25 gives 25 or -5.
class PlotValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(PlotValueTest, AbsoluteOrStep)
{
    const ValueCase& c = GetParam();
    Profile a{};
    a[static_cast<std::size_t>(c.i - 1)] = c.prev;
    a[static_cast<std::size_t>(c.i)] = c.cur;
    EXPECT_EQ(PlotValue(a, c.i, c.mode), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlotValueTest,
                         ::testing::Values(ValueCase{AnalysisMode::Absolute, 5, 30, 25, 25},
                                           ValueCase{AnalysisMode::Incremental, 5, 30, 25, -5},
                                           ValueCase{AnalysisMode::Incremental, 179, 0, 76, 76},
                                           // At i = 1 both modes agree: element 0 is 0.
                                           ValueCase{AnalysisMode::Absolute, 1, 0, 17, 17},
                                           ValueCase{AnalysisMode::Incremental, 1, 0, 17, 17},
                                           ValueCase{AnalysisMode::Absolute, 7, 0, -1, -1}));

// Columns run from 1 to 179. Column 0 has no element before it to step from and 180 is past the
// last one, and both modes refuse them alike.
TEST(PlotValue, ColumnOutsideTheProfileIsARangeError)
{
    const Profile a{};
    EXPECT_THROW(PlotValue(a, 0, AnalysisMode::Incremental), Error);
    EXPECT_THROW(PlotValue(a, 180, AnalysisMode::Absolute), Error);
    EXPECT_THROW(PlotDifference(a, a, 0, AnalysisMode::Absolute), Error);
}

TEST(PlotValue, ArithmeticIsChecked)
{
    Profile a{};
    a[1] = std::numeric_limits<std::int32_t>::min();
    a[2] = 1;
    // 1 minus the smallest 32-bit value would be 2147483649, two more than the largest one, so the
    // step has to fail rather than wrap round.
    EXPECT_THROW(PlotValue(a, 2, AnalysisMode::Incremental), Error);
    Profile one{};
    one[1] = 1;
    EXPECT_THROW(PlotDifference(a, one, 1, AnalysisMode::Absolute), Error) << "min - 1 overflows";
}

TEST(PlotDifference, NetAndStepOfNet)
{
    // Both profiles differ in columns 4 and 5, so that the step of the net is not simply the net.
    Profile buy{}, sell{};
    buy[4] = 30, sell[4] = 10;  // net 20
    buy[5] = 30, sell[5] = 12;  // net 18
    EXPECT_EQ(PlotDifference(buy, sell, 5, AnalysisMode::Absolute), 18);
    // Net first, then the step: (30 - 12) - (30 - 10) = 18 - 20 = -2.
    EXPECT_EQ(PlotDifference(buy, sell, 5, AnalysisMode::Incremental), -2);
    // Column 1 steps from element 0; both profiles are 0 in both places, so the net and its step
    // are 0.
    EXPECT_EQ(PlotDifference(buy, sell, 1, AnalysisMode::Incremental), 0);
}

// The framework builds a new fixture for each test, so the slots start empty. The expected values
// also count on the profiles starting at 0 wherever a test sets nothing.
class DrawingTest : public ::testing::Test {
protected:
    ListSlots slots;
    ProfileSet set;
};

TEST_F(DrawingTest, OrdersPutBuyersRightAndSellersLeftAtTheColumnPrice)
{
    set.OrderBuyAbove[5] = 30;
    set.OrderSellAbove[5] = 12;
    set.OrderBuyBelow[3] = 7;
    set.OrderSellBelow[3] = -1;  // white from the first row: plots at +1
    set.TradeBuyAbove[5] = 99;   // not an order profile
    PlotBuyersAndSellers(slots, kSlotOrderBuyers, kSlotOrderSellers, orderProfiles(set), AnalysisMode::Absolute,
                         offsetPrice);
    // 179 columns on each of the two sides make 358 points; columns whose value is 0 get a point
    // too.
    EXPECT_EQ(slots.pointCount(kSlotOrderBuyers), 358);
    EXPECT_EQ(slots.pointCount(kSlotOrderSellers), 358);
    EXPECT_EQ(valueAt(slots, kSlotOrderBuyers, 5), 30);
    // Sellers are drawn with the sign turned, 12 as -12, which puts their bars on the other side
    // of the zero line.
    EXPECT_EQ(valueAt(slots, kSlotOrderSellers, 5), -12);
    EXPECT_EQ(valueAt(slots, kSlotOrderBuyers, -3), 7);
    EXPECT_EQ(valueAt(slots, kSlotOrderSellers, -3), 1);
    // Slots 2 and 3 are left out because the orders are drawn there; the others show that the
    // drawing writes only to the slots it is given.
    for (int slot : {0, 1, 4, 5, 6, 7})
        EXPECT_EQ(slots.pointCount(slot), 0) << slot;
}

TEST_F(DrawingTest, IncrementalShrinkingBarsGoTowardsTheOtherSide)
{
    set.TradeBuyAbove[4] = 30;
    set.TradeBuyAbove[5] = 25;
    set.TradeSellAbove[4] = 30;
    set.TradeSellAbove[5] = 25;
    PlotBuyersAndSellers(slots, kSlotTradeBuyers, kSlotTradeSellers, tradeProfiles(set), AnalysisMode::Incremental,
                         offsetPrice);
    // The step is 25 - 30 = -5. Buyers keep the sign, sellers turn it, so the same shrinking gives
    // -5 and 5.
    EXPECT_EQ(valueAt(slots, kSlotTradeBuyers, 5), -5);
    EXPECT_EQ(valueAt(slots, kSlotTradeSellers, 5), 5);
    // Column 4 steps up from the untouched element 3: 30 - 0 = 30.
    EXPECT_EQ(valueAt(slots, kSlotTradeBuyers, 4), 30);
}

TEST_F(DrawingTest, DifferencesAddOnePointPerColumn)
{
    set.OrderBuyAbove[5] = 30;
    set.OrderSellAbove[5] = 12;
    set.OrderBuyBelow[179] = 2;
    set.OrderSellBelow[179] = 9;
    PlotDifferences(slots, kSlotOrderDiff, orderProfiles(set), AnalysisMode::Absolute, offsetPrice);
    EXPECT_EQ(slots.pointCount(kSlotOrderDiff), 358);
    EXPECT_EQ(valueAt(slots, kSlotOrderDiff, 5), 18);
    // The outermost column below: 2 bought less 9 sold is -7, with the sign kept as it is on this
    // side too.
    EXPECT_EQ(valueAt(slots, kSlotOrderDiff, -179), -7);
    // Not cleared first: a second drawing adds another 358.
    PlotDifferences(slots, kSlotOrderDiff, orderProfiles(set), AnalysisMode::Absolute, offsetPrice);
    EXPECT_EQ(slots.pointCount(kSlotOrderDiff), 716);
}

TEST_F(DrawingTest, FailingPriceStopsTheDrawingAndKeepsWhatWasAdded)
{
    // Throws only for the lower side of column 7, so the counts afterwards reveal the order in
    // which the columns and sides are visited.
    const auto failAtSeven = [](int i, int dir) {
        if (i == 7 && dir == -1)
            throw Error("'x' is not a valid floating point value");
        return offsetPrice(i, dir);
    };
    EXPECT_THROW(PlotBuyersAndSellers(slots, kSlotOrderBuyers, kSlotOrderSellers, orderProfiles(set),
                                      AnalysisMode::Absolute, failAtSeven),
                 Error);
    // Columns 1..6 on both sides and column 7 above.
    EXPECT_EQ(slots.pointCount(kSlotOrderBuyers), 13);
    // Six columns with two sides each and one more point make 13. Sellers have as many as buyers,
    // so the price is worked out before either point of a side is added.
    EXPECT_EQ(slots.pointCount(kSlotOrderSellers), 13);
}

TEST(AxisLabels, PriceUpToFourDecimals)
{
    // The first character is the decimal separator, the second the time separator, which price
    // labels do not use.
    const FormatSettings point{'.', ':'}, comma{',', ':'};
    EXPECT_EQ(formatPriceLabel(1.2436, point), "1.2436");
    EXPECT_EQ(formatPriceLabel(1.25, point), "1.25");
    // Rounds to 1.2440 and then loses its trailing zero.
    EXPECT_EQ(formatPriceLabel(1.243999999, point), "1.244");
    EXPECT_EQ(formatPriceLabel(110, point), "110");
    EXPECT_EQ(formatPriceLabel(109.86, comma), "109,86");
    // Rounds to zero, and the label must not keep the minus sign as "-0".
    EXPECT_EQ(formatPriceLabel(-0.00001, point), "0");
    EXPECT_EQ(formatPriceLabel(-0.0006, point), "-0.0006");
}

TEST(AxisLabels, ValueWholeWithThousands)
{
    EXPECT_EQ(formatValueLabel(0, ","), "0");
    EXPECT_EQ(formatValueLabel(-12, ","), "-12");
    // A half is rounded away from zero; rounding it to the even neighbour would give 1,234.
    EXPECT_EQ(formatValueLabel(1234.5, ","), "1,235");
    EXPECT_EQ(formatValueLabel(-1234567, "."), "-1.234.567");
    EXPECT_EQ(formatValueLabel(999, "\u00a0"), "999");
    // The separator is a text and not a single character: the no-break space takes two bytes in
    // UTF-8.
    EXPECT_EQ(formatValueLabel(1000, "\u00a0"), "1\u00a0000");
}

TEST(AxisLabels, PriceStepWidensByMultiplesWhenLabelsCrowd)
{
    // 0.014 over 450 pixels with 12-pixel labels: 0.0003 would give ~10 px.
    EXPECT_DOUBLE_EQ(priceLabelStep(0.014, 450, 12), 0.0006);
    // 0.0003 of 0.003 is a tenth of 450 pixels, 45 for each label, so the desired step stays.
    EXPECT_DOUBLE_EQ(priceLabelStep(0.003, 450, 12), 0.0003);
    // A step of 0.03 would leave about 9.6 pixels for a 12-pixel label; 0.06 leaves about 19.
    EXPECT_DOUBLE_EQ(priceLabelStep(1.4, 450, 12), 0.06);
    // Degenerate ranges keep the desired increment.
    EXPECT_DOUBLE_EQ(priceLabelStep(0, 450, 12), 0.0003);
    // With no height there are no pixels to share out, so the step must not be widened without
    // end.
    EXPECT_DOUBLE_EQ(priceLabelStep(0.014, 0, 12), 0.0003);
}

} // namespace
} // namespace pelmora
