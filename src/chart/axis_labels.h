// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The label formats of the two axes, also used by the crosshair read-out.
#include "base/numbers.h"

#include <string>

namespace pelmora {

// "0.####": at most four decimals, trailing zeros and a bare separator dropped.
std::string formatPriceLabel(double price, const FormatSettings& fs);

// "#,##0": a whole number with the thousands separator (UTF-8, may be empty).
std::string formatValueLabel(double value, const std::string& thousandsSeparator);

// The price label step: the desired increment, widened to 2, 5, 10, 20, 50...
// times it until labels of `labelPixels` height, kept `separationPercent` of
// their height apart, fit into `axisPixels` for a range of `rangeSize`.
double priceLabelStep(double rangeSize, double axisPixels, double labelPixels,
                      double desiredIncrement = 0.0003, double separationPercent = 5);

} // namespace pelmora
