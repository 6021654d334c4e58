// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The example picture pairs under examples/: one per currency pair, drawn from
// fixed descriptions so that a test can tell what each must read as.
#include "base/pairs.h"
#include "picture_builder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pelmora::test {

struct ExamplePair {
    const PairInfo* pair;
    std::string currentPriceText;  // as the pair formats it
    std::int32_t scaleTrades;
    std::int32_t scaleOrders;
    PictureDescription trades;
    PictureDescription orders;
};

std::vector<ExamplePair> examplePairs();

// A price in units of its last digit ("1.0842" from 10842), as a label prints it.
std::string priceText(int units, DigitLayout layout);

// Axis labels every 60 columns at whole steps of scale / 3 pips, placed where
// the price falls on the axis. The scale must be a multiple of 3.
std::vector<AxisLabel> axisLabels(int priceUnits, std::int32_t scale, DigitLayout layout);

} // namespace pelmora::test
