// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Draws pictures in the broker's layout: bars on both sides of the centre
// column, the current-price label and the turned axis labels, in a glyph font
// whose sampled lines are exactly the digit table.
#include "base/pairs.h"
#include "reading/picture.h"
#include "reading/profiles.h"

#include <string>
#include <vector>

namespace pelmora::test {

inline constexpr int kPictureWidth = 511;
inline constexpr int kPictureHeight = 256;
inline constexpr Colour kSellColour = clRed;        // the lower bars
inline constexpr Colour kMiddleColour = 0xC0C0C0;  // the middle line on row 120
inline constexpr Colour kCentreColour = clRed;      // the centre column
inline constexpr Colour kDarkGrey = 0x404040;

// One half of a picture's bars, indexed like the profiles (element 0 unused).
// Buy: the upper bar's height, 0..75. Sell: the lower bar's depth, -1..76;
// -1 leaves row 120 white, 76 fills the lower band down to row 196.
struct BarSide {
    Profile buy{};
    Profile sell{};
};

struct AxisLabel {
    std::string text;  // "1.2300" or "110.50", written upwards from row 235
    int mark = 0;      // the column of the leading digit's first ink on row 235
};

struct PictureDescription {
    DigitLayout layout = DigitLayout::FourDecimals;  // where the point stands in the texts
    BarSide above;  // columns 255 + i
    BarSide below;  // columns 255 - i
    std::string currentPrice;  // "1.2345" / "110.25", upright from column 235; empty: none
    std::vector<AxisLabel> labels;
    // Grey edge pixels where they do not change what is read: on the top pixel
    // of an upper bar and on the first white pixel below a lower bar, where the
    // left neighbour there already has the colour the scan looks for.
    bool greyEdges = false;
    Colour sellColour = kSellColour;
};

enum class GlyphTurn { Upright, QuarterLeft };

// Draws one character. Upright: its sampled line runs down column x from row y
// and the glyph fills columns x..x+4. QuarterLeft (reads upwards): its sampled
// line runs along row y from column x and the glyph fills rows y-4..y.
// Characters: '0'..'9', '.', '?' (a blot that reads as no digit), ' ' (nothing).
void drawGlyph(Picture& picture, char ch, int x, int y, GlyphTurn turn, Colour ink = clBlack);

// The current-price label: character k on column 235 + 6k from row 33.
void drawCurrentPrice(Picture& picture, const std::string& text, Colour ink = clBlack);
// An axis label: character k on row 235 - 6k, sampled from column mark - 2.
void drawAxisLabel(Picture& picture, const AxisLabel& label, Colour ink = clBlack);

// Bars of one column: upper bar of `buy` rows above row 120, lower bar of
// `sell` rows from row 121 (see BarSide).
void drawColumn(Picture& picture, int x, int buy, int sell, Colour sellColour = kSellColour);

// Throws std::invalid_argument when a price text does not fit the layout
// (six characters, the point second or fourth).
Picture buildPicture(const PictureDescription& desc);

// What a reading of a picture pair drawn from these descriptions gives for the profiles.
ProfileSet expectedProfiles(const PictureDescription& trades, const PictureDescription& orders);

} // namespace pelmora::test
