// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/error.h"
#include "base/numbers.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace pelmora {
namespace {

// Checks the number texts in both directions, with a point and with a comma as decimal separator.
// Tables of good and bad texts go through parseFloat; other tables go through formatFixed and
// format3d, and a last link formats values and parses them back. fixedLength is held to the length
// of what formatFixed really writes, so the two have to change together.
const FormatSettings kPoint{'.', ':'};
const FormatSettings kComma{',', ':'};

// One row type serves both the good and the bad table; the bad rows carry 0 only to fill the
// field.
struct ParseCase {
    std::string text;
    char separator;
    long double value;
};

// The value is left out: the bad cases have none.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << ::testing::PrintToString(c.text) << " with '" << c.separator << "'";
}

class ParseFloatGood : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseFloatGood, Parses)
{
    const ParseCase& c = GetParam();
    // The comparison is exact, so the table's values need their long double form: a plain 1.2345
    // would be the nearest double, which differs where long double is wider.
    EXPECT_EQ(parseFloat(c.text, FormatSettings{c.separator, ':'}), c.value) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Table, ParseFloatGood,
                         ::testing::Values(ParseCase{"1.2345", '.', 1.2345L}, ParseCase{"1,2345", ',', 1.2345L},
                                           ParseCase{"  0.0001  ", '.', 0.0001L}, ParseCase{"\t800\t", '.', 800L},
                                           ParseCase{" 80", ',', 80L}, ParseCase{"-3.5", '.', -3.5L},
                                           ParseCase{"+2", '.', 2L}, ParseCase{".5", '.', 0.5L},
                                           ParseCase{"5.", '.', 5L}, ParseCase{"1e3", '.', 1000L},
                                           ParseCase{"1,5E-2", ',', 0.015L}, ParseCase{"110,25", ',', 110.25L}));

class ParseFloatBad : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseFloatBad, NamesTheOriginalText)
{
    // The message must quote the text as it was given, so " abc " keeps its blanks even though
    // good texts may have blanks around them.
    const ParseCase& c = GetParam();
    try {
        parseFloat(c.text, FormatSettings{c.separator, ':'});
        FAIL() << "accepted '" << c.text << "'";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "'" + c.text + "' is not a valid floating point value");
    }
}

// The C library's strtod would take "inf", "nan" and "0x10", and would stop early at "12a" instead
// of refusing it. 1e999 is beyond a double, yet within range where long double has a wider
// exponent, so the parser cannot rely on overflow of its own type.
INSTANTIATE_TEST_SUITE_P(Table, ParseFloatBad,
                         ::testing::Values(ParseCase{"", '.', 0}, ParseCase{"   ", '.', 0},
                                           ParseCase{"1,2345", '.', 0},   // the other locale's separator
                                           ParseCase{"1.2345", ',', 0},
                                           ParseCase{" abc ", '.', 0}, ParseCase{"1.2.3", '.', 0},
                                           ParseCase{"1 000", '.', 0}, ParseCase{"inf", '.', 0},
                                           ParseCase{"nan", '.', 0}, ParseCase{"0x10", '.', 0},
                                           ParseCase{"1e", '.', 0}, ParseCase{"-", '.', 0},
                                           ParseCase{".", '.', 0}, ParseCase{"1e999", '.', 0},
                                           ParseCase{"12a", '.', 0}));

// Both texts belong to the same value and differ only in the separator.
struct FormatCase {
    double value;
    int decimals;
    std::string point;
    std::string comma;
};

TEST(FormatFixed, PatternsWithBothSeparators)
{
    const std::vector<FormatCase> cases = {
        {1.2345, 4, "1.2345", "1,2345"},
        {1.2295, 4, "1.2295", "1,2295"},
        {110.25, 2, "110.25", "110,25"},
        {0.0001, 4, "0.0001", "0,0001"},
        {1.5, 4, "1.5000", "1,5000"},  // trailing zeros kept
        {110, 2, "110.00", "110,00"},
        {0.00004, 4, "0.0000", "0,0000"},
        {0.00006, 4, "0.0001", "0,0001"},  // rounded, not cut
        {-1.23456, 4, "-1.2346", "-1,2346"},
        {12345.6789, 4, "12345.6789", "12345,6789"},  // "%1.": no padding, no thousands separator
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(formatFixed(c.value, c.decimals, kPoint), c.point) << c.value;
        EXPECT_EQ(formatFixed(c.value, c.decimals, kComma), c.comma) << c.value;
        // Checking the length against one text is enough, as the comma takes as much room as the
        // point.
        EXPECT_EQ(fixedLength(c.value, c.decimals), c.point.size()) << c.value;
    }
}

TEST(FormatFixed, DecimalsOutsideTheRangeAreRefused)
{
    // Zero and the largest double: the shortest and the longest texts.
    for (double v : {0.0, -0.0, 1.5, -std::numeric_limits<double>::max()}) {
        // -1 and 21 are the nearest values outside the accepted range of 0 to 20; the extremes of
        // int show that the check comes before any arithmetic on the count could matter.
        for (int decimals : {-1, -6, 21, 1000, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
            try {
                formatFixed(v, decimals, kPoint);
                ADD_FAILURE() << v << " with " << decimals << " decimals";
            } catch (const Error& e) {
                EXPECT_STREQ(e.what(), "Range check error");
            }
        }
        // Twenty decimals add the separator and 20 digits, hence 21. This holds for 1.5 too: it
        // rounds to a single digit without decimals, and takes 22 characters with them.
        EXPECT_EQ(formatFixed(v, 20, kPoint).size() - formatFixed(v, 0, kPoint).size(), 21u) << v;
        EXPECT_EQ(fixedLength(v, 20), formatFixed(v, 20, kPoint).size()) << v;
        // The length refuses the same counts as the formatting, so a caller cannot get a size for
        // a text that would never be made.
        EXPECT_THROW(fixedLength(v, 21), Error) << v;
    }
}

TEST(FormatFixed, RoundTripsThroughParse)
{
    // Each value has at most four decimals. What is written with either separator must read back
    // to the same number as the point form.
    for (double v : {1.2345, 0.8927, 149.37, 110.25})
        for (const FormatSettings& fs : {kPoint, kComma})
            EXPECT_EQ(parseFloat(formatFixed(v, 4, fs), fs), parseFloat(formatFixed(v, 4, kPoint), kPoint));
}

TEST(Format3d, PadsToThreeCharacters)
{
    // The minus counts towards the width of three: -1 gets one blank, -25 none. Longer numbers
    // such as 1800 are kept whole, so three is a minimum and not a limit.
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "  0"}, {7, "  7"}, {80, " 80"}, {300, "300"}, {1800, "1800"}, {-1, " -1"}, {-25, "-25"}, {-300, "-300"}};
    for (const auto& [v, text] : cases)
        EXPECT_EQ(format3d(v), text) << v;
}

} // namespace
} // namespace pelmora
