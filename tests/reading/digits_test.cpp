// SPDX-License-Identifier: GPL-3.0-or-later
#include "reading/digits.h"
#include "picture_builder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace pelmora {
namespace {

// Puts an eight-sample line ("00111100", '1' = black ink) from (x, y).
void putLine(Picture& p, int x, int y, const std::string& line, bool horizontal, Colour ink = clBlack)
{
    for (int k = 0; k < static_cast<int>(line.size()); ++k)
        if (line[k] == '1')
            p.setPixel(horizontal ? x + k : x, horizontal ? y : y + k, ink);
}

struct LineCase {
    std::string line;
    int digit;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.line << " -> " << c.digit; }

class DigitLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(DigitLines, BothDirections)
{
    const LineCase& c = GetParam();
    for (bool horizontal : {true, false}) {
        Picture p(40, 40);
        putLine(p, 10, 10, c.line, horizontal);
        EXPECT_EQ(ReadDigit(10, 10, p, horizontal), c.digit) << c.line << (horizontal ? " along a row" : " down a column");
        // Read the other way, the line is a single sample of ink or none.
        EXPECT_EQ(ReadDigit(10, 10, p, !horizontal), c.line[0] == '1' ? 7 : -1);
    }
}

// Written out, not taken from the table, so a wrong table entry shows.
INSTANTIATE_TEST_SUITE_P(
    Table, DigitLines,
    ::testing::Values(LineCase{"00111100", 0}, LineCase{"00100001", 1}, LineCase{"01000011", 2},
                      LineCase{"01000010", 3}, LineCase{"00011100", 4}, LineCase{"11110010", 5},
                      LineCase{"00111110", 6}, LineCase{"10000000", 7}, LineCase{"01101110", 8},
                      LineCase{"01110001", 9},
                      // One pixel apart from a digit, or nothing at all.
                      LineCase{"00000000", -1}, LineCase{"11111111", -1}, LineCase{"00111000", -1},
                      LineCase{"00100000", -1}, LineCase{"01000001", -1}, LineCase{"10000001", -1}));

TEST(ReadDigit, GlyphFontBothOrientations)
{
    for (int d = 0; d < 10; ++d) {
        Picture p(511, 256);
        const char ch = static_cast<char>('0' + d);
        test::drawGlyph(p, ch, 100, 33, test::GlyphTurn::Upright);
        test::drawGlyph(p, ch, 198, 235, test::GlyphTurn::QuarterLeft);
        EXPECT_EQ(ReadDigit(100, 33, p, false), d);
        EXPECT_EQ(ReadDigit(198, 235, p, true), d);
        // The neighbouring cells' lines see nothing of it.
        EXPECT_EQ(ReadDigit(106, 33, p, false), -1);
        EXPECT_EQ(ReadDigit(94, 33, p, false), -1);
        EXPECT_EQ(ReadDigit(198, 229, p, true), -1);
        EXPECT_EQ(ReadDigit(198, 241, p, true), -1);
    }
}

TEST(ReadDigit, LinePartlyOutside)
{
    Picture p(20, 20);
    // Samples 0 and 1 left of the picture: "??1111" + "00" reads as 0.
    putLine(p, 0, 5, "1111", true);
    EXPECT_EQ(ReadDigit(-2, 5, p, true), 0);
    // Samples 6 and 7 below the bottom edge.
    putLine(p, 3, 14, "001111", false);
    EXPECT_EQ(ReadDigit(3, 14, p, false), 0);
    // Only sample 0 inside.
    p.setPixel(19, 0, clBlack);
    EXPECT_EQ(ReadDigit(19, 0, p, true), 7);
    EXPECT_EQ(ReadDigit(100, 100, p, true), -1);
    EXPECT_EQ(ReadDigit(-8, 0, Picture(), false), -1);
}

TEST(ReadDigit, OnlyPureBlackIsInk)
{
    Picture p(511, 256);
    test::drawGlyph(p, '7', 100, 33, test::GlyphTurn::Upright, test::kDarkGrey);
    EXPECT_EQ(ReadDigit(100, 33, p, false), -1);
    // A 6 whose sample 6 is dark grey reads as 0.
    putLine(p, 200, 50, "00111100", true);
    p.setPixel(206, 50, test::kDarkGrey);
    EXPECT_EQ(ReadDigit(200, 50, p, true), 0);
    p.setPixel(206, 50, 0x000001);
    EXPECT_EQ(ReadDigit(200, 50, p, true), 0);
    p.setPixel(206, 50, clBlack);
    EXPECT_EQ(ReadDigit(200, 50, p, true), 6);
}

TEST(ReadDigit, LeavesThePictureAlone)
{
    Picture p(50, 50);
    putLine(p, 5, 5, "01101110", true);
    const Picture before = p;
    EXPECT_EQ(ReadDigit(5, 5, p, true), 8);
    EXPECT_EQ(p, before);
}

} // namespace
} // namespace pelmora
