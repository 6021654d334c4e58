// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A whole picture pair read the way a pair command reads it.
#include "profiles.h"

#include <cstdint>
#include <string>

namespace pelmora {

struct PairReading {
    std::int16_t pairKind = 0;
    double currentPrice = 0;
    std::int32_t scaleTrades = 0;
    std::int32_t scaleOrders = 0;
    ProfileSet profiles;
};

// Trades scale, orders scale, current price, then one profile reading of the
// freshly decoded pictures.
PairReading readPicturePair(const std::string& tradesFile, const std::string& ordersFile, std::int16_t pairKind);

} // namespace pelmora
