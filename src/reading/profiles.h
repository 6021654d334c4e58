// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Bar profiles: the length of the upper and lower bar of every measured column
// on both sides of a picture's centre column.
#include "reading/picture.h"

#include <array>
#include <cstdint>

namespace pelmora {

inline constexpr int kCentreColumn = 255;
inline constexpr int kProfileSize = 180;  // index 0 (the centre) is never written
inline constexpr int kUpperFirstRow = 45;
inline constexpr int kUpperLastRow = 120;
inline constexpr int kLowerFirstRow = 120;
inline constexpr int kLowerLastRow = 196;

using Profile = std::array<std::int32_t, kProfileSize>;

// Above: columns right of the centre (higher prices); Below: left of it.
struct ProfileSet {
    Profile TradeBuyAbove{};
    Profile TradeSellAbove{};
    Profile TradeBuyBelow{};
    Profile TradeSellBelow{};
    Profile OrderBuyAbove{};
    Profile OrderSellAbove{};
    Profile OrderBuyBelow{};
    Profile OrderSellBelow{};

    friend bool operator==(const ProfileSet&, const ProfileSet&) = default;
};

struct ProfileField {
    const char* name;
    Profile ProfileSet::*member;
};

// The eight profiles by name, in the order they are reported.
inline constexpr std::array<ProfileField, 8> kProfileFields{{
    {"TradeBuyAbove", &ProfileSet::TradeBuyAbove},
    {"TradeSellAbove", &ProfileSet::TradeSellAbove},
    {"TradeBuyBelow", &ProfileSet::TradeBuyBelow},
    {"TradeSellBelow", &ProfileSet::TradeSellBelow},
    {"OrderBuyAbove", &ProfileSet::OrderBuyAbove},
    {"OrderSellAbove", &ProfileSet::OrderSellAbove},
    {"OrderBuyBelow", &ProfileSet::OrderBuyBelow},
    {"OrderSellBelow", &ProfileSet::OrderSellBelow},
}};

// Scans column x from firstRow to lastRow for `colour`. A grey pixel whose
// left neighbour has the colour is repainted with it and ends the scan.
int FindBarEdge(Picture& picture, Colour colour, int x, int firstRow, int lastRow);

// Fills elements 1..179 of all eight profiles. The order of the reads matters:
// repaints made on the way are seen by the reads after them.
void ReadProfiles(Picture& trades, Picture& orders, ProfileSet& profiles);

} // namespace pelmora
