// SPDX-License-Identifier: GPL-3.0-or-later
#include "timeline_grid.h"

#include "checked.h"
#include "error.h"
#include "pairs.h"
#include "price_mapping.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelmora {

namespace {

// Turns a run of stored snapshots into a sparse grid of price bins over time. buildTimelineGrid
// streams the store through addGridColumn, which places the bars of one picture with columnBin,
// reads them with columnValue and merges bars that share a bin. The cells of successive columns
// lie end to end in one vector, and a column finds its own through firstCell and cellCount, so
// columns are appended whole, one after another. A grid has to start from emptyGrid, which checks
// the pair and the bin width that the later divisions rest on.
struct SideProfiles {
    const Profile* buy;
    const Profile* sell;
};

// The buy and sell profiles of one side of one picture.
SideProfiles sideOf(const ProfileSet& p, bool orders, int dir)
{
    if (orders)
        return dir > 0 ? SideProfiles{&p.OrderBuyAbove, &p.OrderSellAbove}
                       : SideProfiles{&p.OrderBuyBelow, &p.OrderSellBelow};
    return dir > 0 ? SideProfiles{&p.TradeBuyAbove, &p.TradeSellAbove}
                   : SideProfiles{&p.TradeBuyBelow, &p.TradeSellBelow};
}

std::int32_t columnValue(GridSeries s, const SideProfiles& side, int i, AnalysisMode mode)
{
    switch (s) {
    case GridSeries::OrdersBuy:
    case GridSeries::TradesBuy:
        return PlotValue(*side.buy, i, mode);
    case GridSeries::OrdersSell:
    case GridSeries::TradesSell:
        return PlotValue(*side.sell, i, mode);
    case GridSeries::OrdersNet:
    case GridSeries::TradesNet:
        break;
    }
    // Only the net series leave the switch, so the order of the two profiles matters here: buy
    // first, sell second.
    return PlotDifference(*side.buy, *side.sell, i, mode);
}

// Buy bars against all bars of one picture, in percent. A sell bar read as
// -1 (no middle line there) is no bar.
double buyShare(const ProfileSet& p, bool orders)
{
    // 64 bits wide, since the bars of two sides are added up.
    std::int64_t buy = 0;
    std::int64_t all = 0;
    for (int dir : {+1, -1}) {
        const SideProfiles side = sideOf(p, orders, dir);
        // Index 0 is left out, as it is for the cells in addGridColumn.
        for (int i = 1; i < kProfileSize; ++i) {
            const std::int64_t b = std::max((*side.buy)[static_cast<std::size_t>(i)], 0);
            const std::int64_t s = std::max((*side.sell)[static_cast<std::size_t>(i)], 0);
            buy += b;
            all += b + s;
        }
    }
    // Without a bar there is no share, and NaN keeps that apart from a true 0%. Buy bars of 30 and
    // sell bars of 10 give 75.
    return all == 0 ? std::numeric_limits<double>::quiet_NaN()
                    : 100.0 * static_cast<double>(buy) / static_cast<double>(all);
}

} // namespace

std::string_view gridSeriesName(GridSeries series)
{
    // The enum value is the index, so the names must stand in the order of the enumerators;
    // gridSeriesNamed casts the index back on the same footing.
    return kGridSeriesNames[static_cast<std::size_t>(series)];
}

std::optional<GridSeries> gridSeriesNamed(std::string_view name)
{
    for (std::size_t k = 0; k < kGridSeriesNames.size(); ++k)
        if (kGridSeriesNames[k] == name)
            return static_cast<GridSeries>(k);
    return std::nullopt;
}

std::string_view gridModeName(AnalysisMode mode)
{
    return mode == AnalysisMode::Absolute ? "absolute" : "incremental";
}

std::optional<AnalysisMode> gridModeNamed(std::string_view name)
{
    if (name == "absolute")
        return AnalysisMode::Absolute;
    if (name == "incremental")
        return AnalysisMode::Incremental;
    return std::nullopt;
}

bool isOrdersSeries(GridSeries series)
{
    return series == GridSeries::OrdersBuy || series == GridSeries::OrdersSell || series == GridSeries::OrdersNet;
}

bool isNetSeries(GridSeries series)
{
    return series == GridSeries::OrdersNet || series == GridSeries::TradesNet;
}

double pipSizeOf(std::int16_t pairKind)
{
    // The pip text the window's pipValue edit holds, read as the window reads it.
    const FormatSettings point{'.', ':'};
    // One setting both writes and reads the text, so the decimal sign agrees.
    return static_cast<double>(parseFloat(pipSizeText(pairKind, point), point));
}

std::int64_t pricePips(double price, std::int16_t pairKind)
{
    const PairInfo* pair = findPair(pairKind);
    // An unknown kind is read with 4 decimals; a grid from emptyGrid has a known pair.
    const int decimals = pair ? pair->priceDecimals : 4;
    // With 4 decimals, 1.0850 becomes 10850. The range test is written as a negation so that NaN
    // raises too.
    const double pips = price * std::pow(10.0, decimals);
    // Far beyond any price, and far from overflowing in columnBin.
    if (!(std::fabs(pips) < 1e12))
        throw Error("The price " + std::to_string(price) + " is out of range.");
    // Rounded, not cut, because the binary product may land just below the whole pip.
    return std::llround(pips);
}

std::int64_t columnBin(std::int64_t pricePips, std::int32_t scale, int i, int dir, int binPips)
{
    // In 1/180 pips: the price, plus the column's offset.
    const std::int64_t at = pricePips * 180 + static_cast<std::int64_t>(dir) * scale * i;
    // Bins are centred on multiples of binPips, the lower edge belonging to the bin. With 5 pips,
    // price 10850 and scale 90, column 4 to the right lies at 10852 pips in bin 2170, and column 5
    // at 10852.5 in bin 2171.
    const std::int64_t width = 180 * static_cast<std::int64_t>(binPips);
    // floor(at / width + 1/2) = floor((2 at + width) / (2 width)), floored for negatives too.
    const std::int64_t num = 2 * at + width;
    const std::int64_t den = 2 * width;
    // Integer division cuts towards zero, so a negative quotient with a remainder needs one less:
    // -900 / 1800 gives 0, and the bin is -1.
    std::int64_t k = num / den;
    if (num % den != 0 && num < 0)
        --k;
    return k;
}

ProfileSet countedBars(const ProfileSet& profiles)
{
    // Works on a copy, so the caller's profiles keep their -1 marks.
    ProfileSet counted = profiles;
    for (Profile* p : {&counted.OrderBuyAbove, &counted.OrderSellAbove, &counted.OrderBuyBelow, &counted.OrderSellBelow,
                       &counted.TradeBuyAbove, &counted.TradeSellAbove, &counted.TradeBuyBelow, &counted.TradeSellBelow})
        for (auto& bar : *p)
            bar = std::max(bar, 0);
    return counted;
}

double TimelineGrid::binPrice(std::int64_t bin) const
{
    // This is the middle of the bin: bin 2170 of 5 pips at 0.0001 is 1.0850.
    return static_cast<double>(static_cast<long double>(bin) * request.binPips * static_cast<long double>(pipSize));
}

std::int64_t TimelineGrid::binOf(double price) const
{
    // The added half makes the floor pick the nearest centre, as columnBin does. With bins of
    // 0.0005, 1.0852 gives 2170.9 and so bin 2170.
    const double q = price / (pipSize * request.binPips) + 0.5;
    // Checked before the cast, which is undefined for NaN or a value too large for the integer.
    if (!(std::fabs(q) < 1e15))
        throw Error("The price " + std::to_string(price) + " is out of range.");
    return static_cast<std::int64_t>(std::floor(q));
}

std::pair<std::int64_t, std::int64_t> TimelineGrid::binRange() const
{
    // Low above high, so a loop from low to high runs not once.
    if (cells.empty())
        return {0, -1};
    std::int64_t low = cells.front().bin;
    std::int64_t high = low;
    for (const GridColumn& c : columns)
        if (c.cellCount > 0) {
            // Cells within a column ascend by bin, so its first and last cell are enough.
            low = std::min(low, cells[c.firstCell].bin);
            high = std::max(high, cells[c.firstCell + c.cellCount - 1].bin);
        }
    return {low, high};
}

TimelineGrid emptyGrid(const GridRequest& request)
{
    if (!findPair(request.pairKind))
        throw Error("A grid needs a pair.");
    // A width of 0 would divide by zero in columnBin and binOf.
    if (request.binPips < 1 || request.binPips > kMaxBinPips)
        throw Error("A bin is 1 to " + std::to_string(kMaxBinPips) + " pips wide, not " +
                    std::to_string(request.binPips) + ".");
    TimelineGrid grid;
    grid.request = request;
    grid.pipSize = pipSizeOf(request.pairKind);
    return grid;
}

void addGridColumn(TimelineGrid& grid, const SnapshotRow& row, const ProfileSet& stored)
{
    const GridRequest& rq = grid.request;
    const bool orders = isOrdersSeries(rq.series);
    const std::int32_t scale = orders ? row.scaleOrders : row.scaleTrades;
    const std::int64_t pips = pricePips(row.currentPrice, rq.pairKind);
    const ProfileSet profiles = countedBars(stored);

    GridColumn column;
    column.id = row.id;
    column.takenAt = row.takenAt;
    column.currentPrice = row.currentPrice;
    // Noted before the first push, as the count and the merge below both start from it.
    column.firstCell = grid.cells.size();
    // Both shares are filled whichever series the grid shows.
    column.orderBuyShare = buyShare(profiles, true);
    column.tradeLongShare = buyShare(profiles, false);

    // Leftmost column first: with a positive scale the prices come ascending.
    for (int dir : {-1, +1}) {
        const SideProfiles side = sideOf(profiles, orders, dir);
        for (int n = 1; n < kProfileSize; ++n) {
            // The left side runs from the outermost index down to 1, the right side from 1
            // outwards.
            const int i = dir < 0 ? kProfileSize - n : n;
            grid.cells.push_back({columnBin(pips, scale, i, dir, rq.binPips), columnValue(rq.series, side, i, rq.mode)});
        }
    }
    // Bins ascending, columns of one bin summed.
    const auto first = grid.cells.begin() + static_cast<std::ptrdiff_t>(column.firstCell);
    // The iterator above is taken only after the last push_back, which may move the cells.
    const auto byBin = [](const GridCell& a, const GridCell& b) { return a.bin < b.bin; };
    // A negative scale turns the order round, and the merge below needs equal bins side by side.
    if (!std::is_sorted(first, grid.cells.end(), byBin))
        std::sort(first, grid.cells.end(), byBin);
    auto out = first;
    for (auto in = first; in != grid.cells.end(); ++in) {
        // The cells are packed in place, with out - 1 the last one written. Bins 7, 7, 8 with
        // values 3, 4, 5 become 7 with 7 and 8 with 5.
        if (in != first && in->bin == (out - 1)->bin)
            (out - 1)->value = checkedAdd((out - 1)->value, in->value);
        else
            *out++ = *in;
    }
    grid.cells.erase(out, grid.cells.end());
    column.cellCount = grid.cells.size() - column.firstCell;
    grid.columns.push_back(column);
}

TimelineGrid buildTimelineGrid(HistoryStore& store, const GridRequest& request)
{
    // Comes before the store is asked, so a bad request raises without a read.
    TimelineGrid grid = emptyGrid(request);
    // Reserved, not touched: only what is written costs memory.
    const SnapshotFilter filter{request.pairKind, request.from, request.to};
    const std::int64_t snapshots = store.count(filter);
    grid.columns.reserve(static_cast<std::size_t>(snapshots));
    // An upper bound: two sides of kProfileSize - 1 bars each, before bins are merged.
    grid.cells.reserve(static_cast<std::size_t>(snapshots) * 2 * (kProfileSize - 1));
    store.forEachTaken(filter, [&](const SnapshotRow& row, const ProfileSet& p) {
        addGridColumn(grid, row, p);
        return true;
    });
    return grid;
}

} // namespace pelmora
