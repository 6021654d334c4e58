// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/analysis/timeline_map.h"

#include "base/checked.h"
#include "base/error.h"
#include "base/pairs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelmora {

namespace {

// Condenses a history of any length into a limited row of equal time cells and works out the
// ranges to draw them in. buildTimelineMap feeds the snapshots in time order to
// TimelineMapBuilder::add, which bins each one through the timeline grid's code, merges it into
// its cell and calls widen to halve the row when time runs past the limit. Prices and stops are
// settled one step late, so take() must come last to finish them before it gives the map away. The
// finished map answers lookups by time, bin and price, while the range functions leave out the
// outermost hundredth of the values.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double meanOf(double sum, std::int64_t n)
{
    return n == 0 ? kNaN : sum / static_cast<double>(n);
}

// Both ascending by bin; the values of a bin in both are summed.
void mergeBins(std::vector<GridCell>& into, std::span<const GridCell> from)
{
    if (from.empty())
        return;
    // Merged into the buffer the last merge gave back: one allocation a
    // snapshot less over a long history.
    thread_local std::vector<GridCell> out;
    out.clear();
    out.reserve(into.size() + from.size());
    auto a = into.begin();
    auto b = from.begin();
    // A linear merge that relies on both lists being ascending without repeated bins, and keeps
    // the result so.
    while (a != into.end() || b != from.end()) {
        if (b == from.end() || (a != into.end() && a->bin < b->bin)) {
            out.push_back(*a++);
        } else if (a == into.end() || b->bin < a->bin) {
            out.push_back(*b++);
        } else {
            out.push_back({a->bin, checkedAdd(a->value, b->value)});
            ++a;
            ++b;
        }
    }
    // The old buffer of `into` moves to `out`, where the next call on this thread reuses its
    // capacity.
    into.swap(out);
}

void mergeCell(TimeCell& into, TimeCell&& from)
{
    if (from.snapshots == 0)
        return;
    // An empty cell has no valid times or stops to compare with, so it takes over the other one
    // whole, its change flag included.
    if (into.snapshots == 0) {
        into = std::move(from);
        return;
    }
    into.snapshots += from.snapshots;
    into.firstTaken = std::min(into.firstTaken, from.firstTaken);
    // Stops and id describe one moment and come from the newest snapshot rather than being summed.
    // On equal times `from` wins, which in widen is the later cell.
    if (from.lastTaken >= into.lastTaken) {
        into.lastTaken = from.lastTaken;
        into.lastId = from.lastId;
        into.buyStops = from.buyStops;
        into.sellStops = from.sellStops;
    }
    into.priceSum += from.priceSum;
    for (std::size_t k = 0; k < kCellShares; ++k)
        into.shares[k].merge(from.shares[k]);
    mergeBins(into.bins, from.bins);
}

// How many of n values lie beyond what most agree on, at each end.
std::int64_t outlierRank(std::int64_t n) { return (n - 1) / 100; }

// The value at a fraction of the counted prices, by nearest rank.
std::int64_t pipsAtRank(const std::map<std::int64_t, std::int64_t>& counts, std::int64_t rank)
{
    // The rank counts from 0. With {10840: 2, 10850: 1}, rank 1 stops at 10840 (2 > 1) and rank 2
    // at 10850 (3 > 2).
    std::int64_t seen = 0;
    for (const auto& [pips, n] : counts) {
        seen += n;
        if (seen > rank)
            return pips;
    }
    // Reached for a rank beyond the total. The map must not be empty; agreedPriceRange returns
    // before this when it counts no price.
    return counts.rbegin()->first;
}

} // namespace

// A missing share is neither summed nor counted, so the mean covers just the snapshots that have
// one.
void ShareSum::add(const std::optional<double>& share)
{
    if (share) {
        sum += *share;
        ++count;
    }
}

// Sums and counts are merged instead of means, so a cell of ten snapshots weighs ten times a cell
// of one.
void ShareSum::merge(const ShareSum& other)
{
    sum += other.sum;
    count += other.count;
}

double ShareSum::mean() const { return meanOf(sum, count); }

double TimeCell::price() const { return meanOf(priceSum, snapshots); }

double TimeCell::value(const GridCell& bin) const
{
    const auto v = static_cast<double>(bin.value);
    // Divided by all snapshots of the cell, so a snapshot without this bin counts as 0: a value of
    // 8 in one of four gives 2. Changes stay a sum.
    return change ? v : v / static_cast<double>(snapshots);
}

double TimeCell::valueAt(std::int64_t bin) const
{
    const auto found =
        std::lower_bound(bins.begin(), bins.end(), bin, [](const GridCell& c, std::int64_t b) { return c.bin < b; });
    // NaN says the cell has no such bin, which differs from a bin whose value is 0.
    return found != bins.end() && found->bin == bin ? value(*found) : kNaN;
}

int TimelineMap::cellAt(double seconds) const
{
    // The negated comparison also turns NaN away.
    if (cells.empty() || step <= 0 || !(seconds >= begin))
        return -1;
    const double c = std::floor((seconds - begin) / step);
    // Compared as a double before the cast, since a far time could exceed the range of int.
    return c < static_cast<double>(cells.size()) ? static_cast<int>(c) : -1;
}

std::vector<int> TimelineMap::shownCells() const
{
    std::vector<int> shown(cells.size(), -1);
    // The first snapshot after each cell, from the end.
    std::vector<double> nextTaken(cells.size() + 1, -1);
    // Filled backwards, so an empty cell inherits the first time of the next filled one; -1 means
    // none follows.
    for (std::size_t c = cells.size(); c-- > 0;)
        nextTaken[c] = cells[c].snapshots > 0 ? static_cast<double>(cells[c].firstTaken) : nextTaken[c + 1];
    const double reach = 1.5 * interval;
    int last = -1;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        if (cells[c].snapshots > 0) {
            last = static_cast<int>(c);
            shown[c] = last;
            continue;
        }
        if (last < 0)
            continue;
        const double centre = begin + (static_cast<double>(c) + 0.5) * step;
        const double from = static_cast<double>(cells[static_cast<std::size_t>(last)].lastTaken);
        const double next = nextTaken[c];
        // A snapshot is carried over empty cells up to the next one, but at most 1.5 intervals, so
        // real gaps stay visible; after the newest it is one interval. With interval 1200, step
        // 600 and snapshots at 0 and 3600 from begin, the stop is 1800: cells 1 and 2 (centres 900
        // and 1500) show cell 0, cell 3 (2100) shows nothing.
        const double stop = next >= 0 ? std::min(next, from + reach) : from + interval;
        if (centre < stop)
            shown[c] = last;
    }
    return shown;
}

std::int64_t TimelineMap::snapshotAt(double seconds) const
{
    const int c = cellAt(seconds);
    if (c < 0)
        return 0;
    // shownCells walks the whole row on each call, so a caller with many positions does better to
    // keep its result.
    const int s = shownCells()[static_cast<std::size_t>(c)];
    return s < 0 ? 0 : cells[static_cast<std::size_t>(s)].lastId;
}

double TimelineMap::binPrice(std::int64_t bin) const
{
    return static_cast<double>(static_cast<long double>(bin) * request.binPips * static_cast<long double>(pipSize));
}

std::int64_t TimelineMap::binOf(double price) const
{
    // Borrows the grid's own rounding and range check, which need just the request and the pip
    // size, so map and grid agree on bin edges.
    TimelineGrid grid;
    grid.request = request;
    grid.pipSize = pipSize;
    return grid.binOf(price);
}

std::pair<std::int64_t, std::int64_t> TimelineMap::binRange() const
{
    // low > high marks that no bin has been seen yet.
    std::int64_t low = 1;
    std::int64_t high = 0;
    for (const TimeCell& c : cells) {
        if (c.bins.empty())
            continue;
        if (low > high) {
            low = c.bins.front().bin;
            high = c.bins.back().bin;
        }
        low = std::min(low, c.bins.front().bin);
        high = std::max(high, c.bins.back().bin);
    }
    return low > high ? std::pair<std::int64_t, std::int64_t>{0, -1} : std::pair{low, high};
}

double pictureSpanPips(std::int32_t scale)
{
    // The distance from the price to the outermost column: scale 180 gives 179 pips. The cast
    // comes before abs, which could overflow on the lowest int32.
    return static_cast<double>(kProfileSize - 1) * std::abs(static_cast<double>(scale)) / 180.0;
}

std::pair<double, double> agreedPriceRange(const std::map<std::int64_t, std::int64_t>& pricePips, double spanPips)
{
    std::int64_t n = 0;
    for (const auto& [pips, count] : pricePips)
        n += count;
    if (n == 0)
        return {0, -1};
    // Nearest rank: with fewer than a hundred prices these are the extremes.
    const auto low = static_cast<double>(pipsAtRank(pricePips, outlierRank(n)));
    // With 250 prices outlierRank is 2, so ranks 2 and 247 bound the range and two prices at each
    // end are left out.
    const auto high = static_cast<double>(pipsAtRank(pricePips, n - 1 - outlierRank(n)));
    return {low - spanPips, high + spanPips};
}

std::pair<double, double> priceAxisRange(const TimelineMap& map)
{
    if (map.scales.empty())
        return {0, -1};
    // The span of most snapshots' pictures: one misread scale stretches nothing either.
    std::int64_t n = 0;
    for (const auto& [scale, count] : map.scales)
        n += count;
    std::int64_t seen = 0;
    std::int32_t scale = map.scales.rbegin()->first;
    for (const auto& [s, count] : map.scales) {
        seen += count;
        // With 199 snapshots at scale 180 and one at 900 the rank is 198; seen reaches 199 at 180,
        // so 900 does not widen the axis.
        if (seen > n - 1 - outlierRank(n)) {
            scale = s;
            break;
        }
    }
    const auto [low, high] = agreedPriceRange(map.prices, pictureSpanPips(scale));
    const double unit = priceUnit(map.request.pairKind());
    if (map.snapshots == 0)
        return {low * unit, high * unit};
    // The price now counts, also when it has just left the old ones.
    return {std::min(low * unit, map.newestPrice - map.newestSpan),
            std::max(high * unit, map.newestPrice + map.newestSpan)};
}

std::pair<double, double> agreedValueRange(std::vector<double>& values, bool centred)
{
    // Works on the caller's vector: NaN is removed, the order changes, and the centred case
    // replaces values by their magnitudes. NaN must go first, as nth_element needs a proper
    // ordering.
    std::erase_if(values, [](double v) { return std::isnan(v); });
    if (values.empty())
        return {centred ? -1 : 0, 1};
    const auto n = static_cast<std::int64_t>(values.size());
    const auto at = [&](std::int64_t rank) {
        std::nth_element(values.begin(), values.begin() + rank, values.end());
        return values[static_cast<std::size_t>(rank)];
    };
    if (centred) {
        for (double& v : values)
            v = std::fabs(v);
        // At least 1, so a row of zeros still gives a range with some height.
        const double m = std::max(at(n - 1 - outlierRank(n)), 1.0);
        return {-m, m};
    }
    const double low = std::min(at(outlierRank(n)), 0.0);
    // Zero stays in the range or below it: low is at most 0, and high ends at least 1 above low.
    const double high = at(n - 1 - outlierRank(n));
    return {low, std::max(high, low + 1)};
}

int leastFullBinPips(std::int32_t widestScale)
{
    // Columns scale/180 pips apart: a bin at least that wide holds one.
    const std::int64_t scale = std::abs(static_cast<std::int64_t>(widestScale));
    // Rounds up: scale 250 gives 429 / 180 = 2 pips. Scale 0 gives 0 and is raised to 1, the
    // narrowest valid bin.
    return static_cast<int>(std::clamp<std::int64_t>((scale + 179) / 180, 1, kMaxBinPips));
}

bool isSuspect(const PricedSnapshot& before, const PricedSnapshot& self, const PricedSnapshot& after)
{
    // Both distances must exceed the snapshot's own span. With a span of 0.0179, prices 1.08,
    // 1.18, 1.08 make the middle one suspect; in 1.08, 1.18, 1.18 the price has moved and stays.
    return std::fabs(self.price - before.price) > self.spanPrice && std::fabs(self.price - after.price) > self.spanPrice;
}

std::vector<bool> suspectSnapshots(std::span<const PricedSnapshot> inOrder)
{
    std::vector<bool> suspect(inOrder.size(), false);
    // The first and last lack a neighbour and are not judged; k + 1 < size also holds for an empty
    // list. Neighbours are taken as they stand, while countPrice compares with the last price it
    // counted.
    for (std::size_t k = 1; k + 1 < inOrder.size(); ++k)
        suspect[k] = isSuspect(inOrder[k - 1], inOrder[k], inOrder[k + 1]);
    return suspect;
}

PricedSnapshot pricedSnapshot(const SnapshotRow& row)
{
    const double unit = priceUnit(row.pairKind);
    return {row.currentPrice, pictureSpanPips(std::max(std::abs(row.scaleOrders), std::abs(row.scaleTrades))) * unit};
}

void TimelineMapBuilder::countPrice(const std::optional<PricedSnapshot>& after)
{
    if (!pending_)
        return;
    // A price is judged once its successor is known. The first has no counted_ and the last no
    // `after`, so both are counted. A rejected price leaves counted_ alone and cannot serve as the
    // reference for the next.
    if (!(counted_ && after && isSuspect(*counted_, *pending_, *after))) {
        ++map_.prices[pricePips(pending_->price, map_.request.pairKind())];
        counted_ = pending_;
    }
    pending_.reset();
}

TimelineMap TimelineMapBuilder::take()
{
    // The last snapshot's price and stops are still waiting here; without these two calls they
    // would be missing from the map. The builder is spent afterwards.
    countPrice(std::nullopt);
    settleStops();
    return std::move(map_);
}

std::size_t TimelineMapBuilder::cellOf(std::int64_t takenAt) const
{
    // Uses the present step, so an index from before a widen() is no longer valid.
    return static_cast<std::size_t>(std::floor((static_cast<double>(takenAt) - map_.begin) / map_.step));
}

void TimelineMapBuilder::settleStops()
{
    if (!newestStops_)
        return;
    SnapshotSignals stops;
    addStopClusters(stops, newestStops_->row, newestStops_->buyAbove, newestStops_->sellBelow, map_.request.binPips);
    // Looked up now rather than remembered, as widen() may have moved the cell since the snapshot
    // was added.
    TimeCell& cell = map_.cells[cellOf(newestStops_->row.takenAt)];
    cell.buyStops = stops.buyStops;
    cell.sellStops = stops.sellStops;
    newestStops_.reset();
}

TimelineMapBuilder::TimelineMapBuilder(const GridRequest& request, double intervalSeconds, int maxCells)
    : column_(emptyGrid(request))
    , maxCells_(std::max(maxCells, 2))
{
    map_.request = request;
    map_.pipSize = column_.pipSize;
    map_.interval = std::max(intervalSeconds, 1.0);
    // Two cells an interval while the history is short.
    map_.step = std::max(map_.interval / 2, 1.0);
}

void TimelineMapBuilder::follow(const SnapshotRow& row, const ProfileSet& profiles)
{
    if (map_.request.mode == GridMode::Change)
        followGridSnapshot(column_, row, profiles);
}

void TimelineMapBuilder::followSnapshotBefore(HistoryStore& store)
{
    // Qualified because the member's name hides the free function, and the plain call would not
    // reach it.
    pelmora::followSnapshotBefore(store, column_);
}

void TimelineMapBuilder::widen()
{
    std::vector<TimeCell>& cells = map_.cells;
    // Writes at c / 2, which is never ahead of the cells still to be read. Five cells become
    // three: 0 with 1, 2 with 3, and 4 alone. begin stays, so doubling the step sends each time to
    // the merged cell.
    for (std::size_t c = 0; c < cells.size(); c += 2) {
        TimeCell merged = std::move(cells[c]);
        if (c + 1 < cells.size())
            mergeCell(merged, std::move(cells[c + 1]));
        cells[c / 2] = std::move(merged);
    }
    cells.resize((cells.size() + 1) / 2);
    map_.step *= 2;
}

void TimelineMapBuilder::add(const SnapshotRow& row, const ProfileSet& profiles)
{
    const auto t = static_cast<double>(row.takenAt);
    if (map_.snapshots == 0)
        map_.begin = t;
    if (t < map_.begin)
        throw Error("The snapshots came out of order.");
    // The last one's cell reaches one interval past it: at most maxCells in all.
    while (t + map_.interval - map_.begin > static_cast<double>(maxCells_) * map_.step)
        widen();
    // With interval 1200, at most 4 cells and step 600, a snapshot 1800 after begin needs 3000
    // seconds of 2400, so widen() makes the step 1200 and three cells are needed.
    const auto needed = static_cast<std::size_t>(
        std::max(2.0, std::ceil((t + map_.interval - map_.begin) / map_.step)));
    if (map_.cells.size() < needed)
        map_.cells.resize(needed);

    // Only the cells are cleared; previousBins stays in column_ and carries the comparison to the
    // next snapshot.
    column_.cells.clear();
    appendGridCells(column_, row, profiles);

    // Taken after widening and resizing, which change both the step and the place of the cells.
    const std::size_t at = cellOf(row.takenAt);
    if (newestStops_ && cellOf(newestStops_->row.takenAt) != at)
        settleStops();
    TimeCell& cell = map_.cells[at];
    if (cell.snapshots == 0)
        cell.firstTaken = row.takenAt;
    ++cell.snapshots;
    // Overwritten without a comparison, so snapshots must be added in ascending time.
    cell.lastTaken = row.takenAt;
    cell.lastId = row.id;
    cell.priceSum += row.currentPrice;
    const SnapshotSignals signals = snapshotShares(profiles);
    const std::array<std::optional<double>, kCellShares> shares{signals.longShare, signals.buyOrderShare,
                                                                signals.losingLongShare, signals.losingShortShare};
    for (std::size_t k = 0; k < kCellShares; ++k)
        cell.shares[k].add(shares[k]);
    // The stops at the map's own bins, worked out once the cell is complete.
    newestStops_ = NewestStops{row, profiles.OrderBuyAbove, profiles.OrderSellBelow};
    cell.change = map_.request.mode == GridMode::Change;
    // Changes add up: summed over the cell they are the change across it.
    mergeBins(cell.bins, column_.cells);

    ++map_.snapshots;
    const std::int32_t scale = isOrdersSeries(map_.request.series) ? row.scaleOrders : row.scaleTrades;
    map_.widestScale = std::max(map_.widestScale, std::abs(scale));
    ++map_.scales[std::abs(scale)];
    const PricedSnapshot priced = pricedSnapshot(row);
    map_.newestPrice = priced.price;
    map_.newestSpan = priced.spanPrice;
    // Judges the snapshot still pending with this one as its successor, so it must run before
    // pending_ is replaced.
    countPrice(priced);
    pending_ = priced;
}

TimelineMap buildTimelineMap(HistoryStore& store, const GridRequest& request, double intervalSeconds,
                             int maxCells, const std::function<bool()>& goOn)
{
    TimelineMapBuilder builder(request, intervalSeconds, maxCells);
    builder.followSnapshotBefore(store);
    store.forEachTaken(request.snapshots,
                       [&](const SnapshotRow& row, const ProfileSet& p) {
                           // Asked before each snapshot; on a stop the map holds what was added so
                           // far and is still finished by take().
                           if (goOn && !goOn())
                               return false;
                           builder.add(row, p);
                           return true;
                       });
    return builder.take();
}

} // namespace pelmora
