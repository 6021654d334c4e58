// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles.h"

namespace pelmora {

int FindBarEdge(Picture& picture, Colour colour, int x, int firstRow, int lastRow)
{
    int y = firstRow;
    for (; y <= lastRow; ++y) {
        const Colour c = picture.pixel(x, y);
        if (c == clGray) {
            if (picture.pixel(x - 1, y) == colour) {
                picture.setPixel(x, y, colour);
                return y;
            }
        } else if (c == colour) {
            return y;
        }
    }
    // The fall-back rows are fixed, whatever band was scanned.
    if (colour == clWhite && picture.pixel(x, y + 1) != clWhite)
        y = 121;
    if (colour == clOlive)
        y = 120;
    return y;
}

namespace {

std::int32_t upper(Picture& p, int x) { return 120 - FindBarEdge(p, clOlive, x, kUpperFirstRow, kUpperLastRow); }
std::int32_t lower(Picture& p, int x) { return FindBarEdge(p, clWhite, x, kLowerFirstRow, kLowerLastRow) - 121; }

// The readings in their defined order, column by column.
void readColumnByColumn(Picture& trades, Picture& orders, ProfileSet& s)
{
    for (int i = 1; i < kProfileSize; ++i) {
        const int L = kCentreColumn - i;
        const int R = kCentreColumn + i;
        s.TradeBuyBelow[i] = upper(trades, L);
        s.TradeSellBelow[i] = lower(trades, L);
        s.TradeBuyAbove[i] = upper(trades, R);
        s.TradeSellAbove[i] = lower(trades, R);
        s.OrderBuyBelow[i] = upper(orders, L);
        s.OrderSellBelow[i] = lower(orders, L);
        s.OrderBuyAbove[i] = upper(orders, R);
        s.OrderSellAbove[i] = lower(orders, R);
    }
}

// One step of FindBarEdge's scan of column x at row y: the row where the scan
// ends, or -1 when it goes on. `row` is row y when the picture holds every
// pixel the scans read, so that no read needs a bounds check.
[[gnu::always_inline]] inline int scanStep(Picture& p, Colour* row, Colour colour, int x, int y)
{
    const Colour c = row ? row[x] : p.pixel(x, y);
    if (c == clGray) {
        if ((row ? row[x - 1] : p.pixel(x - 1, y)) == colour) {
            if (row)
                row[x] = colour;
            else
                p.setPixel(x, y, colour);
            return y;
        }
    } else if (c == colour) {
        return y;
    }
    return -1;
}

// The same readings of one picture row by row, which walks the pixels in the
// order they lie in memory. Its results and repaints are those of the
// column order, because a scan of column x reads only columns x and x - 1 and
// writes only the pixel where it ends:
// - right half: at each row the columns go left to right, so column x - 1 has
//   done its step at that row (a repaint there included) before column x
//   reads it, as when x - 1 is read first;
// - left half: they go right to left (i = 1, 2, ...), so column x - 1, read
//   after x in the column order, has not yet stepped at that row either;
// - row 120 lies in both bands: each column steps its upper scan, then its
//   lower one, before the next column.
void readRowByRow(Picture& p, Profile& upperLeft, Profile& lowerLeft, Profile& upperRight, Profile& lowerRight)
{
    // The row each scan ended at; -1 while it goes on. Index i: columns 255 -/+ i.
    std::array<int, kProfileSize> upL, loL, upR, loR;
    upL.fill(-1);
    loL.fill(-1);
    upR.fill(-1);
    loR.fill(-1);
    const bool holdsAll = p.width() > kCentreColumn + kProfileSize - 1 && p.height() > kLowerLastRow + 2;
    for (int y = kUpperFirstRow; y <= kLowerLastRow; ++y) {
        Colour* row = holdsAll ? p.row(y) : nullptr;
        const bool inUpper = y <= kUpperLastRow;
        const bool inLower = y >= kLowerFirstRow;
        for (int i = 1; i < kProfileSize; ++i) {
            const int L = kCentreColumn - i;
            const int R = kCentreColumn + i;
            if (inUpper && upL[i] < 0)
                upL[i] = scanStep(p, row, clOlive, L, y);
            if (inLower && loL[i] < 0)
                loL[i] = scanStep(p, row, clWhite, L, y);
            if (inUpper && upR[i] < 0)
                upR[i] = scanStep(p, row, clOlive, R, y);
            if (inLower && loR[i] < 0)
                loR[i] = scanStep(p, row, clWhite, R, y);
        }
    }
    // FindBarEdge's fall-backs: an upper scan that found nothing ends at 120;
    // a lower one at 197, or at 121 when row 198 is not white.
    const auto upperValue = [](int y) { return 120 - (y < 0 ? 120 : y); };
    const auto lowerValue = [&p](int y, int x) {
        if (y < 0)
            y = p.pixel(x, kLowerLastRow + 2) != clWhite ? 121 : kLowerLastRow + 1;
        return y - 121;
    };
    for (int i = 1; i < kProfileSize; ++i) {
        upperLeft[i] = upperValue(upL[i]);
        lowerLeft[i] = lowerValue(loL[i], kCentreColumn - i);
        upperRight[i] = upperValue(upR[i]);
        lowerRight[i] = lowerValue(loR[i], kCentreColumn + i);
    }
}

} // namespace

void ReadProfiles(Picture& trades, Picture& orders, ProfileSet& s)
{
    // One picture given as both would see its own repaints between the two.
    if (&trades == &orders) {
        readColumnByColumn(trades, orders, s);
        return;
    }
    readRowByRow(trades, s.TradeBuyBelow, s.TradeSellBelow, s.TradeBuyAbove, s.TradeSellAbove);
    readRowByRow(orders, s.OrderBuyBelow, s.OrderSellBelow, s.OrderBuyAbove, s.OrderSellAbove);
}

} // namespace pelmora
