// SPDX-License-Identifier: GPL-3.0-or-later
#include "chart/price_mapping.h"

#include "base/checked.h"
#include "base/error.h"

#include <cstdint>

namespace pelmora {

// Converts picture columns to prices and keeps an axis's minimum from passing its maximum. Both
// setters compare with the opposite limit before they call storeLimits, so a refused value changes
// nothing.
long double ColumnPriceOf(long double scale, long double pipValue, long double currentPrice, int i, int dir)
{
    const std::int32_t column = checkedMul<std::int32_t>(i, dir);
    // Scale 90, pip 0.0001, price 1.1000, column 60 to the left: 90 * -60 / 180 = -30 pips, giving
    // 1.0970.
    const long double pips = scale * static_cast<long double>(column) / 180.0L;
    return currentPrice + pipValue * pips;
}

double ColumnPrice(int i, int dir, const PriceTexts& texts, const FormatSettings& fs)
{
    const long double scale = parseFloat(texts.scale, fs);
    const long double pipValue = parseFloat(texts.pipValue, fs);
    const long double currentPrice = parseFloat(texts.currentPrice, fs);
    return static_cast<double>(ColumnPriceOf(scale, pipValue, currentPrice, i, dir));
}

void AxisLimits::setMinimum(double value)
{
    if (value > maximum())
        throw Error(kAxisMinimumAboveMaximum);
    storeLimits(value, maximum());
}

void AxisLimits::setMaximum(double value)
{
    if (value < minimum())
        throw Error(kAxisMinimumAboveMaximum);
    storeLimits(minimum(), value);
}

void SetPriceAxisRange(AxisLimits& axis, double basePrice, std::string_view pipValueText, int zoom,
                       const FormatSettings& fs)
{
    // Without the widening, moving from 1.0..1.1 to 1.3..1.4 would fail, as 1.3 is above the old
    // maximum.
    axis.setMinimum(-10000);
    axis.setMaximum(10000);
    const long double half = parseFloat(pipValueText, fs) * zoom;
    axis.setMaximum(static_cast<double>(basePrice + half));
    // A negative half is refused here, since the minimum would then exceed the maximum just set.
    axis.setMinimum(static_cast<double>(basePrice - half));
}

} // namespace pelmora
