// SPDX-License-Identifier: GPL-3.0-or-later
#include "chart/plots.h"

#include "base/checked.h"

namespace pelmora {

// Picks the order or trade profiles out of a set and turns them into chart points, column by
// column outward from the centre, above and then below. ProfileSide holds references, so the
// ProfileSet must outlive it.
ProfileSide orderProfiles(const ProfileSet& set)
{
    return {set.OrderBuyAbove, set.OrderSellAbove, set.OrderBuyBelow, set.OrderSellBelow};
}

ProfileSide tradeProfiles(const ProfileSet& set)
{
    return {set.TradeBuyAbove, set.TradeSellAbove, set.TradeBuyBelow, set.TradeSellBelow};
}

void PlotBuyersAndSellers(SeriesSlots& slots, int buySlot, int sellSlot, const ProfileSide& side, AnalysisMode mode,
                          const ColumnPriceFn& columnPrice)
{
    for (int i = 1; i < kProfileSize; ++i) {
        // Fetched before either point is added, so an exception from columnPrice leaves no buyer
        // point without its seller point.
        const double p = columnPrice(i, +1);
        slots.addPoint(buySlot, PlotValue(side.buyAbove, i, mode), p);
        // Negation goes through checkedSub because the lowest 32-bit value has no positive
        // counterpart.
        slots.addPoint(sellSlot, checkedSub(0, PlotValue(side.sellAbove, i, mode)), p);
        const double q = columnPrice(i, -1);
        slots.addPoint(buySlot, PlotValue(side.buyBelow, i, mode), q);
        slots.addPoint(sellSlot, checkedSub(0, PlotValue(side.sellBelow, i, mode)), q);
    }
}

void PlotDifferences(SeriesSlots& slots, int slot, const ProfileSide& side, AnalysisMode mode,
                     const ColumnPriceFn& columnPrice)
{
    for (int i = 1; i < kProfileSize; ++i) {
        const std::int32_t above = PlotDifference(side.buyAbove, side.sellAbove, i, mode);
        slots.addPoint(slot, above, columnPrice(i, +1));
        const std::int32_t below = PlotDifference(side.buyBelow, side.sellBelow, i, mode);
        slots.addPoint(slot, below, columnPrice(i, -1));
    }
}

} // namespace pelmora
