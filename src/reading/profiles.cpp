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

} // namespace

void ReadProfiles(Picture& trades, Picture& orders, ProfileSet& s)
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

} // namespace pelmora
