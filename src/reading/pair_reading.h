// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A whole picture pair read the way a pair command reads it.
#include "reading/profiles.h"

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
// pictures. They are taken by value: the profile reading repaints grey edge
// pixels, which must not reach a picture someone else still shows.
PairReading readPictures(Picture trades, Picture orders, std::int16_t pairKind);

// The same for two files, freshly decoded.
PairReading readPicturePair(const std::string& tradesFile, const std::string& ordersFile, std::int16_t pairKind);

} // namespace pelmora
