// SPDX-License-Identifier: GPL-3.0-or-later
#include "reading/labels.h"

#include "base/checked.h"
#include "reading/digits.h"
#include "base/error.h"

namespace pelmora {

namespace {

constexpr int kPriceRow = 33;
constexpr int kLabelRow = 235;
constexpr int kFirstMarkColumn = 63;
constexpr int kMinMarkDistance = 9;

// Weights as extended constants; the sums run left to right in extended precision.
constexpr long double w1 = 0.1L;
constexpr long double w2 = 0.01L;
constexpr long double w3 = 0.001L;
constexpr long double w4 = 0.0001L;

// The first black pixel on the label row from column `from` on. The scan stops
// at the right edge: beyond it nothing can match, so the label is missing.
int findMark(const Picture& p, int from)
{
    for (int x = from; x < p.width(); ++x)
        if (p.pixel(x, kLabelRow) == clBlack)
            return x;
    throw Error(kIntegerOverflow);
}

// A label turned a quarter turn: its characters stand on rows 6 apart and are
// sampled rightwards from two columns left of the mark.
double labelPrice(const Picture& p, int mark, DigitLayout layout)
{
    const int lead = p.pixel(mark + 1, kLabelRow) == clBlack ? 0 : 1;
    const auto d = [&](int row) { return ReadDigit(mark - 2, row, p, true); };
    long double price;
    if (layout == DigitLayout::TwoDecimals) {
        const int n = 100 * lead + 10 * d(229) + d(223);
        price = n;
        price += d(211) * w1;
        price += d(205) * w2;
    } else {
        price = lead;
        price += d(223) * w1;
        price += d(217) * w2;
        price += d(211) * w3;
        price += d(205) * w4;
    }
    return static_cast<double>(price);
}

} // namespace

double ReadCurrentPrice(const Picture& orders, DigitLayout layout)
{
    const auto d = [&](int column) { return ReadDigit(column, kPriceRow, orders, false); };
    long double price;
    if (layout == DigitLayout::TwoDecimals) {
        const int n = 100 * d(235) + 10 * d(241) + d(247);
        price = n;
        price += d(259) * w1;
        price += d(265) * w2;
    } else {
        price = d(235);
        price += d(247) * w1;
        price += d(253) * w2;
        price += d(259) * w3;
        price += d(265) * w4;
    }
    return static_cast<double>(price);
}

std::int32_t ReadScale(const Picture& picture, DigitLayout layout)
{
    const int x1 = findMark(picture, kFirstMarkColumn);
    const double p1 = labelPrice(picture, x1, layout);
    const int x2 = findMark(picture, x1 + kMinMarkDistance);
    const double p2 = labelPrice(picture, x2, layout);
    const long double f = layout == DigitLayout::TwoDecimals ? 100.0L : 10000.0L;
    const long double quotient = 180.0L / (x2 - x1);
    const long double product = (static_cast<long double>(p2) - p1) * f;
    return roundHalfEven<std::int32_t>(quotient * product);
}

} // namespace pelmora
