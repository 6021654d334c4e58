// SPDX-License-Identifier: GPL-3.0-or-later
#include "chart/price_mapping.h"

#include "base/error.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace pelmora {
namespace {

// The cases below keep pointers to these two, so they have to stay at namespace scope and outlive
// the tests.
const FormatSettings kPoint{'.', ':'};
const FormatSettings kComma{',', ':'};

// The three numbers are texts because ColumnPrice parses them itself, with the decimal separator
// of fs.
struct ColumnCase {
    const char* normOrder;
    const char* pipValue;
    const char* currentPrice;
    const FormatSettings* fs;
    int i;
    int dir;
    double expected;
};

void PrintTo(const ColumnCase& c, std::ostream* os)
{
    *os << "column " << c.i * c.dir << " from " << ::testing::PrintToString(c.normOrder) << ", "
        << ::testing::PrintToString(c.pipValue) << ", " << ::testing::PrintToString(c.currentPrice);
}

class ColumnPriceTest : public ::testing::TestWithParam<ColumnCase> {};

// The price moves away from the current one by scale * pip * i / 180, up or down by dir. For "800"
// and "0,0001" the whole span is 0.08, so column 90 downwards lies 0.04 below 1.25, at 1.21. A
// scale of "0" puts the columns on the current price.
TEST_P(ColumnPriceTest, MapsColumnToPrice)
{
    const ColumnCase& c = GetParam();
    EXPECT_DOUBLE_EQ(ColumnPrice(c.i, c.dir, {c.normOrder, c.pipValue, c.currentPrice}, *c.fs), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColumnPriceTest,
    // 180 columns span one scale: the outermost column (179) lies 179/180 of it away.
    ::testing::Values(ColumnCase{"800", "0.0001", "1.25", &kPoint, 179, +1, 1.25 + 0.08 * 179 / 180},
                      ColumnCase{"800", "0.0001", "1.25", &kPoint, 179, -1, 1.25 - 0.08 * 179 / 180},
                      ColumnCase{"800", "0.0001", "1.25", &kPoint, 1, +1, 1.25 + 0.08 / 180},
                      ColumnCase{"800", "0.0001", "1.25", &kPoint, 1, -1, 1.25 - 0.08 / 180},
                      ColumnCase{"900", "0.0001", "1.25", &kPoint, 90, +1, 1.295},
                      // "%3d" pads a two-digit scale with a blank.
                      ColumnCase{" 90", "0.0001", "1.25", &kPoint, 180, +1, 1.2590},
                      ColumnCase{"800", "0,0001", "1,25", &kComma, 90, -1, 1.21},
                      ColumnCase{"800", "0.01", "110.5", &kPoint, 90, +1, 114.5},
                      ColumnCase{"0", "0.0001", "1.25", &kPoint, 179, +1, 1.25}));

// The message quotes the text that was refused, so it also tells which of the three was parsed
// first.
struct BadTexts {
    const char* normOrder;
    const char* pipValue;
    const char* currentPrice;
    const char* message;
};

void PrintTo(const BadTexts& c, std::ostream* os)
{
    *os << ::testing::PrintToString(c.normOrder) << ", " << ::testing::PrintToString(c.pipValue) << ", "
        << ::testing::PrintToString(c.currentPrice);
}

class ColumnPriceErrorTest : public ::testing::TestWithParam<BadTexts> {};

TEST_P(ColumnPriceErrorTest, ReportsFirstTextThatFails)
{
    const BadTexts& c = GetParam();
    try {
        ColumnPrice(5, +1, {c.normOrder, c.pipValue, c.currentPrice}, kPoint);
        // Reached only if nothing was thrown. FAIL records the failure and returns; with the
        // framework's default settings it throws nothing that the handler below could catch.
        FAIL() << "no error";
    } catch (const Error& e) {
        // Compared as a whole, quotes included, so an empty text has to show as ''.
        EXPECT_STREQ(e.what(), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColumnPriceErrorTest,
    ::testing::Values(BadTexts{"abc", "0.0001", "1.25", "'abc' is not a valid floating point value"},
                      BadTexts{"800", "", "1.25", "'' is not a valid floating point value"},
                      BadTexts{"800", "0.0001", "1,25", "'1,25' is not a valid floating point value"},
                      // Order: normOrder, then pipValue, then currentPrice.
                      BadTexts{"x", "y", "z", "'x' is not a valid floating point value"},
                      BadTexts{"800", "y", "z", "'y' is not a valid floating point value"}));

TEST(ColumnPrice, ColumnProductIsChecked)
{
    // The smallest int times -1 is 2147483648, one more than an int can hold, so the signed column
    // number itself must raise the error although all three texts are good.
    EXPECT_THROW(ColumnPrice(std::numeric_limits<int>::min(), -1, {"800", "0.0001", "1.25"}, kPoint), Error);
}

TEST(AxisLimits, RefusesMinimumAboveMaximumAndMaximumBelowMinimum)
{
    AxisRange axis(0, 333);
    try {
        axis.setMinimum(400);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Axis Minimum Value must be <= Maximum");
    }
    // A refused limit must leave the axis as it was; the two checks after this hold both setters
    // to that.
    EXPECT_THROW(axis.setMaximum(-1), Error);
    EXPECT_EQ(axis.minimum(), 0);
    EXPECT_EQ(axis.maximum(), 333);
    axis.setMinimum(333);  // equal limits are allowed
    axis.setMaximum(333);
    EXPECT_EQ(axis.minimum(), 333);
}

// fromMin and fromMax are the limits the axis has before the call, min and max those it must have
// afterwards.
struct AxisCase {
    double fromMin, fromMax;
    double basePrice;
    const char* pip;
    int zoom;
    double min, max;
};

void PrintTo(const AxisCase& c, std::ostream* os)
{
    *os << "from " << c.fromMin << ".." << c.fromMax << " to " << c.basePrice << " pip "
        << ::testing::PrintToString(c.pip) << " zoom " << c.zoom;
}

class PriceAxisRangeTest : public ::testing::TestWithParam<AxisCase> {};

// The new limits are the base price less and plus zoom * pip: 70 * 0.0001 = 0.007 round 1.25 gives
// 1.243 to 1.257. The old limits must not matter, even where the new range lies outside them and
// setting one limit directly would put the minimum above the maximum.
TEST_P(PriceAxisRangeTest, CentresOnBasePrice)
{
    const AxisCase& c = GetParam();
    AxisRange axis(c.fromMin, c.fromMax);
    SetPriceAxisRange(axis, c.basePrice, c.pip, c.zoom, kPoint);
    EXPECT_DOUBLE_EQ(axis.minimum(), c.min);
    EXPECT_DOUBLE_EQ(axis.maximum(), c.max);
}

// A pip of "0" collapses the range to a single price, which is allowed because equal limits are.
// Blanks round the pip text are accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, PriceAxisRangeTest,
    ::testing::Values(AxisCase{0, 333, 1.25, "0.0001", 70, 1.243, 1.257},
                      // A new range wholly below, then wholly above the old one.
                      AxisCase{109.8, 111.2, 1.25, "0.0001", 70, 1.243, 1.257},
                      AxisCase{1.243, 1.257, 110.5, "0.01", 70, 109.8, 111.2},
                      AxisCase{0, 333, 1.25, "0", 70, 1.25, 1.25},
                      // No price applied yet: centred on 0.
                      AxisCase{0, 333, 0, "0.0001", 120, -0.012, 0.012},
                      AxisCase{0, 333, 1.25, " 0.0001 ", 1, 1.2499, 1.2501}));

TEST(PriceAxisRange, NegativePipValueFailsOnTheLastStep)
{
    AxisRange axis(0, 333);
    try {
        SetPriceAxisRange(axis, 1.25, "-0.0001", 70, kPoint);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Axis Minimum Value must be <= Maximum");
    }
    // The refused minimum still has its value from the widening, while the maximum is already the
    // new one.
    EXPECT_EQ(axis.minimum(), -10000);
    EXPECT_DOUBLE_EQ(axis.maximum(), 1.243);
}

TEST(PriceAxisRange, UnparsablePipValueLeavesTheWideAxis)
{
    AxisRange axis(0, 333);
    // The pip text is parsed after the widening, so the error leaves neither the old limits 0..333
    // nor new ones. Unlike blanks, a trailing letter is refused.
    EXPECT_THROW(SetPriceAxisRange(axis, 1.25, "0.0001x", 70, kPoint), Error);
    EXPECT_EQ(axis.minimum(), -10000);
    EXPECT_EQ(axis.maximum(), 10000);
}

} // namespace
} // namespace pelmora
