// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/error.h"
#include "reading/labels.h"
#include "base/numbers.h"
#include "picture_builder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace pelmora {
namespace {

using test::AxisLabel;
constexpr DigitLayout kFour = DigitLayout::FourDecimals;
constexpr DigitLayout kTwo = DigitLayout::TwoDecimals;

struct PriceCase {
    std::string name;
    DigitLayout layout;
    std::string label;  // '?' is a blot that reads as no digit
    double price;
    std::string text;   // the price formatted as the pair does
};

void PrintTo(const PriceCase& c, std::ostream* os) { *os << c.name; }

class CurrentPrice : public ::testing::TestWithParam<PriceCase> {};

TEST_P(CurrentPrice, Reads)
{
    const PriceCase& c = GetParam();
    Picture orders(511, 256);
    test::drawCurrentPrice(orders, c.label);
    const Picture before = orders;
    const double price = ReadCurrentPrice(orders, c.layout);
    // Exactly: the sum runs in extended precision and is rounded once.
    EXPECT_EQ(price, c.price);
    EXPECT_EQ(formatFixed(price, c.layout == kTwo ? 2 : 4, FormatSettings{}), c.text);
    EXPECT_EQ(orders, before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CurrentPrice,
    ::testing::Values(PriceCase{"FourDecimals", kFour, "1.2345", 1.2345, "1.2345"},
                      PriceCase{"LeadingZero", kFour, "0.8927", 0.8927, "0.8927"},
                      // Summed in doubles, or with double weights, this misses 1.1260 by one unit in the last place.
                      PriceCase{"ExtendedSum", kFour, "1.1260", 1.1260, "1.1260"},
                      // 1 + 0.2 + 0.03 - 0.001 + 0.0005
                      PriceCase{"ThirdDecimalUnreadable", kFour, "1.23?5", 1.2295, "1.2295"},
                      PriceCase{"PointColumnNotRead", kFour, "1?2345", 1.2345, "1.2345"},
                      PriceCase{"NoLabel", kFour, "", -1.1111, "-1.1111"},
                      PriceCase{"TwoDecimals", kTwo, "110.25", 110.25, "110.25"},
                      PriceCase{"Column253NotRead", kTwo, "110?25", 110.25, "110.25"},
                      PriceCase{"TwoDecimalsTensUnreadable", kTwo, "1?0.25", 90.25, "90.25"},
                      // The same picture read in the other layout: 1 + 0.0 - 0.01 + 0.002 + 0.0005.
                      PriceCase{"TwoDecimalLabelReadAsFour", kFour, "110.25", 0.9925, "0.9925"}),
    [](const auto& tc) { return tc.param.name; });

struct ScaleCase {
    std::string name;
    DigitLayout layout;
    std::vector<AxisLabel> labels;
    std::vector<int> strayInk;  // extra black pixels on row 235
    std::int32_t scale;
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

class Scale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(Scale, Reads)
{
    const ScaleCase& c = GetParam();
    Picture p(511, 256);
    for (const AxisLabel& l : c.labels)
        test::drawAxisLabel(p, l);
    for (int x : c.strayInk)
        p.setPixel(x, 235, clBlack);
    const Picture before = p;
    EXPECT_EQ(ReadScale(p, c.layout), c.scale);
    EXPECT_EQ(p, before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Scale,
    ::testing::Values(
        // 180 / 60 * (0.01 * 10000)
        ScaleCase{"FourDecimals", kFour, {{"1.2300", 100}, {"1.2400", 160}}, {}, 300},
        // 180 / 50 * (0.50 * 100)
        ScaleCase{"TwoDecimals", kTwo, {{"110.50", 100}, {"111.00", 150}}, {}, 180},
        ScaleCase{"LeadingZeroAndOne", kFour, {{"0.9950", 100}, {"1.0050", 160}}, {}, 300},
        ScaleCase{"ThirdLabelIgnored", kFour, {{"1.2300", 100}, {"1.2400", 160}, {"9.9999", 220}}, {}, 300},
        ScaleCase{"Falling", kFour, {{"1.2400", 100}, {"1.2300", 160}}, {}, -300},
        ScaleCase{"Equal", kFour, {{"1.2300", 100}, {"1.2300", 160}}, {}, 0},
        ScaleCase{"FallingTwoDecimals", kTwo, {{"111.00", 100}, {"110.50", 150}}, {}, -180},
        ScaleCase{"LabelsAtTheFirstColumns", kFour, {{"1.2300", 63}, {"1.2325", 72}}, {}, 500},
        // Ink on row 235 left of the first label is the first mark; its
        // "digits" are blank: 1 - 0.1 - 0.01 - 0.001 - 0.0001 = 0.8889.
        ScaleCase{"TickLeftOfFirstLabel", kFour, {{"1.2300", 100}, {"1.2400", 160}}, {70}, 20466},
        // Ink before column 63 is not looked at.
        ScaleCase{"InkBeforeColumn63", kFour, {{"1.2300", 100}, {"1.2400", 160}}, {62}, 300},
        // Ink less than 9 columns right of the first mark is passed over ...
        ScaleCase{"InkEightColumnsRight", kFour, {{"1.2300", 100}, {"1.2400", 160}}, {108}, 300},
        // ... ink 9 columns right is the second mark: 180 / 9 * (0.8889 - 1.2300) * 10000.
        ScaleCase{"InkNineColumnsRight", kFour, {{"1.2300", 100}, {"1.2400", 160}}, {109}, -68220},
        // Halves go to the even neighbour: 2.5 * 25 = 62.5, 1.5 * 25 = 37.5.
        ScaleCase{"HalfDown", kTwo, {{"110.00", 100}, {"110.25", 172}}, {}, 62},
        ScaleCase{"HalfUp", kTwo, {{"110.00", 100}, {"110.25", 220}}, {}, 38},
        ScaleCase{"NegativeHalfDown", kTwo, {{"110.25", 100}, {"110.00", 172}}, {}, -62},
        ScaleCase{"NegativeHalfUp", kTwo, {{"110.25", 100}, {"110.00", 220}}, {}, -38},
        // 7.5 * 7 = 52.5 on paper; the extended label sums leave 1.2007 - 1.2000
        // a little above 0.0007, so 53. Double sums give 52.
        ScaleCase{"ExtendedLabelSums", kFour, {{"1.2000", 100}, {"1.2007", 124}}, {}, 53},
        // 7.5 * 121 = 907.5 on paper and 907 in extended precision; the same
        // quotient and product multiplied in doubles give 908.
        ScaleCase{"ExtendedScaleProduct", kFour, {{"1.2000", 100}, {"1.2121", 124}}, {}, 907}),
    [](const auto& tc) { return tc.param.name; });

TEST(Scale, LeadingDigitFromOnePixel)
{
    // Only the pixel right of the mark decides between 0 and 1.
    Picture p(511, 256);
    test::drawAxisLabel(p, {"1.2300", 100});
    test::drawAxisLabel(p, {"1.2400", 160});
    p.setPixel(161, 235, clBlack);  // the second leading digit now reads 0
    EXPECT_EQ(ReadScale(p, kFour), 180 / 60 * (2400 - 12300));
    p.setPixel(101, 235, clBlack);
    EXPECT_EQ(ReadScale(p, kFour), 300);
}

TEST(Scale, MissingLabelIsIntegerOverflow)
{
    struct Case {
        std::string name;
        Picture picture;
    };
    Picture oneLabel(511, 256);
    test::drawAxisLabel(oneLabel, {"1.2300", 100});
    Picture inkTooClose(511, 256);
    test::drawAxisLabel(inkTooClose, {"1.2300", 100});
    inkTooClose.setPixel(107, 235, clBlack);
    Picture shortPicture(511, 230);
    test::drawAxisLabel(shortPicture, {"1.2300", 100});
    Picture labelLeftOf63(511, 256);
    test::drawAxisLabel(labelLeftOf63, {"1.2300", 55});
    const std::vector<Case> cases = {{"Blank", Picture(511, 256)},
                                     {"OnlyOneLabel", oneLabel},
                                     {"InkTooClose", inkTooClose},
                                     {"RowOutside", shortPicture},
                                     {"OnlyLeftOf63", labelLeftOf63},
                                     {"Empty", Picture()}};
    for (const Case& c : cases)
        for (DigitLayout layout : {kFour, kTwo}) {
            SCOPED_TRACE(c.name);
            try {
                ReadScale(c.picture, layout);
                ADD_FAILURE() << "no error";
            } catch (const Error& e) {
                EXPECT_STREQ(e.what(), "Integer overflow");
            }
        }
}

} // namespace
} // namespace pelmora
