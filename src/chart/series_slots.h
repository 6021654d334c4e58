// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The chart's eight series, addressed by slot number. X is the value (bottom
// axis), Y the price (left axis), in every slot.
#include <vector>

namespace pelmora {

inline constexpr int kSeriesSlotCount = 8;

enum SeriesSlot : int {
    kSlotTradeBuyers = 0,   // Series1 "Trade Long Loss"
    kSlotTradeSellers = 1,  // Series2 "Trade Short Profit"
    kSlotOrderBuyers = 2,   // Series3 "Order Long Up" (bars)
    kSlotOrderSellers = 3,  // Series4 "orderShortUp" (bars)
    kSlotOrderDiff = 4,     // Series5 "orderDiff"
    kSlotTradeDiff = 5,     // Series6 "tradeDiff"
    kSlotPrice = 6,         // Series9 "price"
    kSlotPriceNow = 7,      // Series11 "priceNow"
};

struct SeriesPoint {
    double value;
    double price;
    friend bool operator==(const SeriesPoint&, const SeriesPoint&) = default;
};

class SeriesSlots {
public:
    virtual ~SeriesSlots() = default;
    // A slot outside 0..7 raises "Range check error".
    virtual void addPoint(int slot, double value, double price) = 0;
    virtual void clearSlot(int slot) = 0;
    virtual std::vector<SeriesPoint> points(int slot) const = 0;
    virtual int pointCount(int slot) const = 0;
};

} // namespace pelmora
