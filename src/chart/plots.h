// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The order and trade drawings: 358 points per slot, 179 on each side of the
// centre price. Nothing is cleared first; a failing price leaves the points
// added so far.
#include "chart/plot_values.h"
#include "chart/series_slots.h"

#include <functional>

namespace pelmora {

// ColumnPrice(i, dir) of the caller's current texts.
using ColumnPriceFn = std::function<double(int i, int dir)>;

// The four profiles of one picture, as the plots pair them.
struct ProfileSide {
    const Profile& buyAbove;
    const Profile& sellAbove;
    const Profile& buyBelow;
    const Profile& sellBelow;
};

ProfileSide orderProfiles(const ProfileSet& set);
ProfileSide tradeProfiles(const ProfileSet& set);

// Buyers at +v into buySlot, sellers at -v into sellSlot.
void PlotBuyersAndSellers(SeriesSlots& slots, int buySlot, int sellSlot, const ProfileSide& side, AnalysisMode mode,
                          const ColumnPriceFn& columnPrice);

// Net buyers minus sellers into one slot.
void PlotDifferences(SeriesSlots& slots, int slot, const ProfileSide& side, AnalysisMode mode,
                     const ColumnPriceFn& columnPrice);

} // namespace pelmora
