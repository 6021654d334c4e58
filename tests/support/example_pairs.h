// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The example picture pairs under examples/: one per currency pair, drawn from
// fixed descriptions so that a test can tell what each must read as.
#include "pairs.h"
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

} // namespace pelmora::test
