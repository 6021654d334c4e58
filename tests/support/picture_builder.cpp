// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture_builder.h"

#include "reading/digits.h"

#include <array>
#include <stdexcept>

namespace pelmora::test {

namespace {

using GlyphRows = std::array<const char*, 8>;

// Upright 5 x 8 glyphs. The left column is the sampled line, so it must equal
// the digit's row of DigitPatterns (checked below); the rest only makes the
// glyph look like its digit.
constexpr std::array<GlyphRows, 10> kDigitGlyphs{{
    {".....", ".###.", "#...#", "#...#", "#...#", "#...#", ".###.", "....."},  // 0
    {"..#..", ".##..", "#.#..", "..#..", "..#..", "..#..", "..#..", "#####"},  // 1
    {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#....", "#####"},  // 2
    {".###.", "#...#", "....#", "..##.", "....#", "....#", "#...#", ".###."},  // 3
    {"...#.", "..##.", ".#.#.", "#..#.", "#..#.", "#####", "...#.", "...#."},  // 4
    {"#####", "#....", "#....", "####.", "....#", "....#", "#...#", ".###."},  // 5
    {"..##.", ".#...", "#....", "####.", "#...#", "#...#", "#...#", ".###."},  // 6
    {"#####", "....#", "...#.", "..#..", "..#..", ".#...", ".#...", ".#..."},  // 7
    {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", "#...#", ".###."},  // 8
    {".###.", "#...#", "#...#", "#...#", ".####", "....#", "...#.", "##..."},  // 9
}};
// Off the sampled line, so a point is never read as ink.
constexpr GlyphRows kPointGlyph{{".....", ".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}};
// Ink on every sample: no digit has that line.
constexpr GlyphRows kBlotGlyph{{"####.", "#..#.", "#.#..", "##...", "#..#.", "#.#..", "##.#.", "####."}};

consteval bool glyphsMatchPatterns()
{
    for (int d = 0; d < 10; ++d)
        for (int k = 0; k < 8; ++k)
            if ((kDigitGlyphs[d][k][0] == '#') != (DigitPatterns[d][k] == 1))
                return false;
    return true;
}
static_assert(glyphsMatchPatterns(), "a glyph's left column must be its digit's pattern");

const GlyphRows* glyphFor(char ch)
{
    if (ch >= '0' && ch <= '9')
        return &kDigitGlyphs[ch - '0'];
    if (ch == '.')
        return &kPointGlyph;
    if (ch == '?')
        return &kBlotGlyph;
    if (ch == ' ')
        return nullptr;
    throw std::invalid_argument(std::string("no glyph for '") + ch + "'");
}

int sideColumn(int i, bool above) { return above ? kCentreColumn + i : kCentreColumn - i; }

// Grey edges that leave the reading unchanged: the scan stops on the grey
// pixel exactly where it would have stopped anyway, because the left neighbour
// on that row already has the wanted colour. No two greys side by side: in the
// left half a grey neighbour is repainted only after the column is read.
void addGreyEdges(Picture& p, const PictureDescription& desc)
{
    for (bool above : {true, false}) {
        const BarSide& side = above ? desc.above : desc.below;
        for (int i = 1; i < kProfileSize; ++i) {
            const int x = sideColumn(i, above);
            const int buy = side.buy[i];
            if (buy > 0 && i % 3 != 0) {
                const int top = 120 - buy;
                if (p.pixel(x - 1, top) == clOlive && p.pixel(x + 1, top) != clGray)
                    p.setPixel(x, top, clGray);
            }
            const int sell = side.sell[i];
            if (sell >= 0 && sell <= 75 && i % 4 != 1) {
                const int firstWhite = 121 + sell;
                if (p.pixel(x - 1, firstWhite) == clWhite && p.pixel(x, firstWhite) == clWhite &&
                    p.pixel(x + 1, firstWhite) != clGray)
                    p.setPixel(x, firstWhite, clGray);
            }
        }
    }
}

} // namespace

void drawGlyph(Picture& picture, char ch, int x, int y, GlyphTurn turn, Colour ink)
{
    const GlyphRows* g = glyphFor(ch);
    if (!g)
        return;
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 5; ++u) {
            if ((*g)[v][u] != '#')
                continue;
            // Turned a quarter left: the glyph's top faces left and its left
            // column lies along row y.
            if (turn == GlyphTurn::Upright)
                picture.setPixel(x + u, y + v, ink);
            else
                picture.setPixel(x + v, y - u, ink);
        }
}

void drawCurrentPrice(Picture& picture, const std::string& text, Colour ink)
{
    for (std::size_t k = 0; k < text.size(); ++k)
        drawGlyph(picture, text[k], 235 + 6 * static_cast<int>(k), 33, GlyphTurn::Upright, ink);
}

void drawAxisLabel(Picture& picture, const AxisLabel& label, Colour ink)
{
    for (std::size_t k = 0; k < label.text.size(); ++k)
        drawGlyph(picture, label.text[k], label.mark - 2, 235 - 6 * static_cast<int>(k), GlyphTurn::QuarterLeft, ink);
    // A short tick on the axis line above the label, clear of every read row.
    for (int y = 199; y <= 200; ++y)
        picture.setPixel(label.mark, y, clBlack);
}

void drawColumn(Picture& picture, int x, int buy, int sell, Colour sellColour)
{
    if (buy < 0 || buy > 75 || sell < -1 || sell > 76)
        throw std::invalid_argument("bar out of range");
    for (int y = 120 - buy; y <= 119; ++y)
        picture.setPixel(x, y, clOlive);
    if (sell >= 0)
        picture.setPixel(x, 120, kMiddleColour);
    for (int y = 121; y < 121 + sell && y <= 196; ++y)
        picture.setPixel(x, y, sellColour);
}

namespace {

void checkText(const std::string& text, DigitLayout layout)
{
    const std::size_t point = layout == DigitLayout::TwoDecimals ? 3 : 1;
    bool ok = text.size() == 6;
    for (std::size_t k = 0; ok && k < text.size(); ++k) {
        const char c = text[k];
        ok = c == '?' || c == ' ' || (k == point ? c == '.' : c >= '0' && c <= '9');
    }
    if (!ok)
        throw std::invalid_argument("price text '" + text + "' does not fit the layout");
}

} // namespace

Picture buildPicture(const PictureDescription& desc)
{
    if (!desc.currentPrice.empty())
        checkText(desc.currentPrice, desc.layout);
    for (const AxisLabel& l : desc.labels)
        checkText(l.text, desc.layout);
    Picture p(kPictureWidth, kPictureHeight);
    for (int y = 44; y <= 198; ++y)
        p.setPixel(kCentreColumn, y, kCentreColour);
    for (int i = 1; i < kProfileSize; ++i) {
        drawColumn(p, kCentreColumn + i, desc.above.buy[i], desc.above.sell[i], desc.sellColour);
        drawColumn(p, kCentreColumn - i, desc.below.buy[i], desc.below.sell[i], desc.sellColour);
    }
    if (desc.greyEdges)
        addGreyEdges(p, desc);
    drawCurrentPrice(p, desc.currentPrice);
    for (const AxisLabel& l : desc.labels)
        drawAxisLabel(p, l);
    return p;
}

ProfileSet expectedProfiles(const PictureDescription& trades, const PictureDescription& orders)
{
    ProfileSet s;
    s.TradeBuyAbove = trades.above.buy;
    s.TradeSellAbove = trades.above.sell;
    s.TradeBuyBelow = trades.below.buy;
    s.TradeSellBelow = trades.below.sell;
    s.OrderBuyAbove = orders.above.buy;
    s.OrderSellAbove = orders.above.sell;
    s.OrderBuyBelow = orders.below.buy;
    s.OrderSellBelow = orders.below.sell;
    for (const ProfileField& f : kProfileFields)
        (s.*f.member)[0] = 0;
    return s;
}

} // namespace pelmora::test
