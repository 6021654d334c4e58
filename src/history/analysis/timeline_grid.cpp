// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/analysis/timeline_grid.h"

#include "base/checked.h"
#include "base/error.h"
#include "base/pairs.h"
#include "history/store/previous_snapshot.h"
#include "chart/price_mapping.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelmora {

namespace {

// Turns stored snapshots into columns of a price grid, each column a run of cells sorted by bin in
// one shared vector. appendBins does the core work: it clamps the bars, lets sideBins place the
// picture columns of both sides, reads their values through columnValue and sums those that land
// in the same bin. emptyGrid sets up the grid first; addGridColumn or appendGridCells then take
// the snapshots oldest first. In the change mode previousBins carries one snapshot's bins to the
// next, so the order of the calls decides what is compared with what.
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

// The change mode compares the bars as read.
AnalysisMode barMode(GridMode mode)
{
    // Absolute for Change too: appendChange subtracts the snapshots later and needs plain bar
    // values on both sides.
    return mode == GridMode::Incremental ? AnalysisMode::Incremental : AnalysisMode::Absolute;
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
    return PlotDifference(*side.buy, *side.sell, i, mode);
}

// Buy bars against all bars of one picture, in percent. A sell bar read as
// -1 (no middle line there) is no bar.
double buyShare(const ProfileSet& p, bool orders)
{
    std::int64_t buy = 0;
    std::int64_t all = 0;
    for (int dir : {+1, -1}) {
        const SideProfiles side = sideOf(p, orders, dir);
        // Index 0 is left out here as in appendBins, so the share covers the same columns as the
        // cells.
        for (int i = 1; i < kProfileSize; ++i) {
            const std::int64_t b = std::max((*side.buy)[static_cast<std::size_t>(i)], 0);
            const std::int64_t s = std::max((*side.sell)[static_cast<std::size_t>(i)], 0);
            buy += b;
            all += b + s;
        }
    }
    // Buy bars summing to 30 against sell bars summing to 70 give 30.0. NaN keeps a picture
    // without bars apart from a true 0 percent, where only sell bars stand.
    return all == 0 ? std::numeric_limits<double>::quiet_NaN()
                    : 100.0 * static_cast<double>(buy) / static_cast<double>(all);
}

} // namespace

std::string_view gridSeriesName(GridSeries series)
{
    // The enum value is the index, so GridSeries and kGridSeriesNames must keep the same order.
    return kGridSeriesNames[static_cast<std::size_t>(series)];
}

std::optional<GridSeries> gridSeriesNamed(std::string_view name)
{
    // The match is exact, case included: "orders-net" is found at k = 2 and becomes OrdersNet,
    // "Orders-Net" gives nullopt.
    for (std::size_t k = 0; k < kGridSeriesNames.size(); ++k)
        if (kGridSeriesNames[k] == name)
            return static_cast<GridSeries>(k);
    return std::nullopt;
}

std::string_view gridModeName(GridMode mode)
{
    return kGridModeNames[static_cast<std::size_t>(mode)];
}

std::optional<GridMode> gridModeNamed(std::string_view name)
{
    for (std::size_t k = 0; k < kGridModeNames.size(); ++k)
        if (kGridModeNames[k] == name)
            return static_cast<GridMode>(k);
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
    return static_cast<double>(parseFloat(pipSizeText(pairKind, point), point));
}

std::int64_t pricePips(double price, std::int16_t pairKind)
{
    // The check below is negated so that NaN, which fails the comparison, raises as well.
    const double pips = price * priceScale(pairKind);
    // Far beyond any price, and far from overflowing in columnBin.
    if (!(std::fabs(pips) < 1e12))
        throw Error("The price " + std::to_string(price) + " is out of range.");
    // Rounded, not truncated: a product that comes out as 10841.9999999 must still become 10842.
    return std::llround(pips);
}

std::int64_t columnBin(std::int64_t pricePips, std::int32_t scale, int i, int dir, int binPips)
{
    // In 1/180 pips: the price, plus the column's offset.
    const std::int64_t at = pricePips * 180 + static_cast<std::int64_t>(dir) * scale * i;
    // In 1/180 pips scale x i is a whole number, so rounding cannot push a column on a bin edge to
    // the wrong side.
    const std::int64_t width = 180 * static_cast<std::int64_t>(binPips);
    // floor(at / width + 1/2) = floor((2 at + width) / (2 width)), floored for negatives too.
    const std::int64_t num = 2 * at + width;
    const std::int64_t den = 2 * width;
    // Price 10842, scale 180, i = 1 above, 1-pip bins: at = 1951740, num = 3903660, den = 360, so
    // k = 10843.
    std::int64_t k = num / den;
    // Integer division truncates toward zero, which is one too high for a negative inexact
    // quotient: -420 / 360 gives -1, and the floor is -2.
    if (num % den != 0 && num < 0)
        --k;
    return k;
}

namespace {

// floor(a / b) and its remainder, 0 <= r < b, for b > 0.
std::pair<std::int64_t, std::int64_t> floorDivision(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    std::int64_t r = a % b;
    // The remainder takes the sign of a: -200 by 360 gives q = 0, r = -200, which becomes q = -1,
    // r = 160.
    if (r < 0) {
        --q;
        r += b;
    }
    return {q, r};
}

} // namespace

void sideBins(std::int64_t pricePips, std::int32_t scale, int dir, int binPips, SideBins& out)
{
    // Column n lies at pricePips x 180 + scale x n - (below: 180 x scale) in
    // 1/180 pips; its bin is floor((2 at + width) / (2 width)), as in
    // columnBin. Each step adds 2 x scale to the numerator.
    const std::int64_t width = 180 * static_cast<std::int64_t>(binPips);
    const std::int64_t den = 2 * width;
    // Below the price n = 1 is the column farthest out, above it the one next to the price, so
    // both sides run left to right.
    const std::int64_t first = pricePips * 180 + static_cast<std::int64_t>(scale) * (dir < 0 ? 1 - kProfileSize : 1);
    auto [k, r] = floorDivision(2 * first + width, den);
    // The step is the same for the whole side and is divided once. Scale 100 with 1-pip bins gives
    // a step of 200 over 360: dk = 0, dr = 200. A negative scale gives a negative dk with dr still
    // in 0..den - 1, so the loop needs no second case.
    const auto [dk, dr] = floorDivision(2 * static_cast<std::int64_t>(scale), den);
    for (std::size_t n = 0; n < out.size(); ++n) {
        out[n] = k;
        k += dk;
        r += dr;
        // r and dr are both below den, so their sum stays below 2 den and one carry is enough.
        if (r >= den) {
            r -= den;
            ++k;
        }
    }
}

ProfileSet countedBars(const ProfileSet& profiles)
{
    ProfileSet counted = profiles;
    // These are the eight profiles sideOf can hand out; one missing here would pass its -1 on into
    // the bins.
    for (Profile* p : {&counted.OrderBuyAbove, &counted.OrderSellAbove, &counted.OrderBuyBelow, &counted.OrderSellBelow,
                       &counted.TradeBuyAbove, &counted.TradeSellAbove, &counted.TradeBuyBelow, &counted.TradeSellBelow})
        for (auto& bar : *p)
            bar = std::max(bar, 0);
    return counted;
}

double TimelineGrid::binPrice(std::int64_t bin) const
{
    return static_cast<double>(static_cast<long double>(bin) * request.binPips * static_cast<long double>(pipSize));
}

std::int64_t TimelineGrid::binOf(double price) const
{
    // With 5-pip bins of pip size 0.0001 a price of 1.0842 gives about 2168.9, so bin 2168, whose
    // centre is 1.0840.
    const double q = price / (pipSize * request.binPips) + 0.5;
    // The limit keeps the cast to int64 defined; NaN and infinity raise here too.
    if (!(std::fabs(q) < 1e15))
        throw Error("The price " + std::to_string(price) + " is out of range.");
    return static_cast<std::int64_t>(std::floor(q));
}

std::pair<std::int64_t, std::int64_t> TimelineGrid::binRange() const
{
    if (cells.empty())
        return {0, -1};
    std::int64_t low = cells.front().bin;
    std::int64_t high = low;
    // A column without cells may have its firstCell at the end of the vector, so it must be
    // skipped before indexing. In the others the cells ascend, and the first and last one are the
    // extremes.
    for (const GridColumn& c : columns)
        if (c.cellCount > 0) {
            low = std::min(low, cells[c.firstCell].bin);
            high = std::max(high, cells[c.firstCell + c.cellCount - 1].bin);
        }
    return {low, high};
}

void checkBinPips(int binPips)
{
    if (binPips < 1 || binPips > kMaxBinPips)
        throw Error("A bin is 1 to " + std::to_string(kMaxBinPips) + " pips wide, not " + std::to_string(binPips) +
                    ".");
}

TimelineGrid emptyGrid(const GridRequest& request)
{
    // pairKind() gives 0 when the filter names no pair, so the kind is checked before pipSizeOf
    // needs it.
    if (!findPair(request.pairKind()))
        throw Error("A grid needs a pair.");
    checkBinPips(request.binPips);
    TimelineGrid grid;
    grid.request = request;
    grid.pipSize = pipSizeOf(request.pairKind());
    // Nothing before the first snapshot unless one is followed: all its bins
    // are new, as the Timeline counts them.
    if (request.mode == GridMode::Change)
        grid.previousBins.emplace();
    return grid;
}

namespace {

// The snapshot's bins, appended to `out` by ascending bin, the columns of one bin summed.
void appendBins(std::vector<GridCell>& out, const GridRequest& rq, const SnapshotRow& row, const ProfileSet& stored)
{
    const bool orders = isOrdersSeries(rq.series);
    const std::int32_t scale = orders ? row.scaleOrders : row.scaleTrades;
    const std::int64_t pips = pricePips(row.currentPrice, rq.pairKind());
    const ProfileSet profiles = countedBars(stored);
    // Kept as an index, since push_back may reallocate. Cells before it belong to earlier
    // snapshots and must not be sorted or merged.
    const std::size_t start = out.size();

    // Leftmost column first: with a positive scale the prices come ascending.
    SideBins bins;
    for (int dir : {-1, +1}) {
        const SideProfiles side = sideOf(profiles, orders, dir);
        sideBins(pips, scale, dir, rq.binPips, bins);
        for (int n = 1; n < kProfileSize; ++n) {
            // Must mirror the numbering of sideBins, or values below the price would land in each
            // other's bins.
            const int i = dir < 0 ? kProfileSize - n : n;
            out.push_back({bins[static_cast<std::size_t>(n - 1)], columnValue(rq.series, side, i, barMode(rq.mode))});
        }
    }
    const auto first = out.begin() + static_cast<std::ptrdiff_t>(start);
    const auto byBin = [](const GridCell& a, const GridCell& b) { return a.bin < b.bin; };
    // A negative scale makes the prices descend and needs the sort. Its order within a bin does
    // not matter, as those cells are summed next.
    if (!std::is_sorted(first, out.end(), byBin))
        std::sort(first, out.end(), byBin);
    auto kept = first;
    // Compacts in place: kept never overtakes in, and equal bins are neighbours after the
    // ordering. Bins 7, 7, 8 with values 2, 3, 4 become 7 with 5 and 8 with 4.
    for (auto in = first; in != out.end(); ++in) {
        if (in != first && in->bin == (kept - 1)->bin)
            (kept - 1)->value = checkedAdd((kept - 1)->value, in->value);
        else
            *kept++ = *in;
    }
    out.erase(kept, out.end());
}

// now - before, bin by bin, both ascending; a bin missing on one side counts as 0.
void appendChange(std::vector<GridCell>& out, std::span<const GridCell> now, std::span<const GridCell> before)
{
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < now.size() || b < before.size()) {
        // Now {10: 5, 12: 3} against before {10: 2, 11: 4} gives {10: 3, 11: -4, 12: 3}. The size
        // tests come first so that no index runs past its end. A bin that did not change stays as
        // a cell of value 0.
        if (b == before.size() || (a < now.size() && now[a].bin < before[b].bin))
            out.push_back(now[a++]);
        else if (a == now.size() || before[b].bin < now[a].bin)
            out.push_back({before[b].bin, checkedSub(std::int64_t{0}, before[b++].value)});
        else
            out.push_back({now[a].bin, checkedSub(now[a++].value, before[b++].value)});
    }
}

} // namespace

void addGridColumn(TimelineGrid& grid, const SnapshotRow& row, const ProfileSet& stored)
{
    GridColumn column;
    column.id = row.id;
    column.takenAt = row.takenAt;
    column.currentPrice = row.currentPrice;
    // Taken before the cells are appended, and as an index, so it stays valid when the vector
    // grows.
    column.firstCell = grid.cells.size();
    const ProfileSet counted = countedBars(stored);
    column.orderBuyShare = buyShare(counted, true);
    column.tradeLongShare = buyShare(counted, false);
    appendGridCells(grid, row, stored);
    column.cellCount = grid.cells.size() - column.firstCell;
    // Added last: if appending the cells raises, no column refers to them.
    grid.columns.push_back(column);
}

void appendGridCells(TimelineGrid& grid, const SnapshotRow& row, const ProfileSet& stored)
{
    if (grid.request.mode != GridMode::Change) {
        appendBins(grid.cells, grid.request, row, stored);
        return;
    }
    std::vector<GridCell> bins;
    appendBins(bins, grid.request, row, stored);
    // Without previousBins there is nothing to compare with and no cell is added; emptyGrid sets
    // an empty list instead, which makes all bins of the first snapshot new.
    if (grid.previousBins)
        appendChange(grid.cells, bins, *grid.previousBins);
    // Replaced only after the comparison, with the plain bins rather than the changes, since the
    // next snapshot is compared with this one's full state.
    grid.previousBins = std::move(bins);
}

void followGridSnapshot(TimelineGrid& grid, const SnapshotRow& row, const ProfileSet& profiles)
{
    std::vector<GridCell> bins;
    appendBins(bins, grid.request, row, profiles);
    grid.previousBins = std::move(bins);
}

void followSnapshotBefore(HistoryStore& store, TimelineGrid& grid)
{
    const SnapshotFilter& snapshots = grid.request.snapshots;
    // Without a `from` no earlier snapshot is looked up, and the first column keeps comparing with
    // the empty list.
    if (grid.request.mode == GridMode::Change && snapshots.from)
        if (const auto before = snapshotBefore(store, snapshots.pair, *snapshots.from, snapshots.includeHidden))
            followGridSnapshot(grid, before->row, before->profiles);
}

TimelineGrid buildTimelineGrid(HistoryStore& store, const GridRequest& request)
{
    TimelineGrid grid = emptyGrid(request);
    // Reserved, not touched: only what is written costs memory.
    const SnapshotFilter& filter = request.snapshots;
    const std::int64_t snapshots = store.count(filter);
    grid.columns.reserve(static_cast<std::size_t>(snapshots));
    // At most one cell for each picture column on both sides. A change column can exceed this with
    // bins only the snapshot before had; the vector then grows as usual.
    grid.cells.reserve(static_cast<std::size_t>(snapshots) * 2 * (kProfileSize - 1));
    // Must come before the first addGridColumn, which uses up previousBins.
    followSnapshotBefore(store, grid);
    store.forEachTaken(filter, [&](const SnapshotRow& row, const ProfileSet& p) {
        addGridColumn(grid, row, p);
        return true;
    });
    return grid;
}

} // namespace pelmora
