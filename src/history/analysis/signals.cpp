// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/analysis/signals.h"

#include "base/error.h"
#include "base/pairs.h"
#include "history/store/previous_snapshot.h"
#include "history/analysis/timeline_grid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace pelmora {

namespace {

// Sums the bars of stored profiles into shares in percent and groups stop orders into price bins.
// snapshotSignals joins two parts that can also be had alone, snapshotShares and addStopClusters.
// SignalSeries calls it for one pair's snapshots and adds the change of the long share against the
// snapshot it was given last. forEachSignals runs one such series per pair over the store: each
// pair's rows must reach its series oldest first, and a series is primed with the snapshot before
// the range.
std::int64_t barSum(const Profile& p)
{
    std::int64_t sum = 0;
    // Column 0 is left out, and a bar of -1 must not lower the sum: bars 5, -1 and 3 give 8, not
    // 7.
    for (int i = 1; i < kProfileSize; ++i)
        sum += std::max(p[static_cast<std::size_t>(i)], 0);
    return sum;
}

double pipsToPrice(std::int64_t pips, std::int16_t pairKind)
{
    return static_cast<double>(pips) / priceScale(pairKind);
}

// The bins of one side's stop orders that lie beyond the price (dir +1:
// above, -1: below), and the one with the largest sum, the nearest on a tie.
std::optional<StopCluster> stopCluster(const SnapshotRow& row, const Profile& bars, int dir, int binPips)
{
    const std::int64_t pips = pricePips(row.currentPrice, row.pairKind);
    std::array<std::pair<std::int64_t, std::int64_t>, kProfileSize - 1> bins{};
    // From the lowest price up, so that with a positive scale the bins come ascending.
    SideBins columns;
    sideBins(pips, row.scaleOrders, dir, binPips, columns);
    for (int n = 1; n < kProfileSize; ++n) {
        // Below the price the bars are read from the far end: entry 0 belongs to bar kProfileSize
        // - 1 and the last entry to bar 1.
        const int i = dir < 0 ? kProfileSize - n : n;
        bins[static_cast<std::size_t>(n - 1)] = {columns[static_cast<std::size_t>(n - 1)],
                                                 std::max(bars[static_cast<std::size_t>(i)], 0)};
    }
    const auto byBin = [](const auto& a, const auto& b) { return a.first < b.first; };
    // The loop below adds up only neighbours of the same bin, so a side that did not come
    // ascending is sorted first. The order within a bin does not change its sum.
    if (!std::is_sorted(bins.begin(), bins.end(), byBin))
        std::sort(bins.begin(), bins.end(), byBin);

    std::optional<StopCluster> best;
    std::int64_t bestDistance = 0;
    // The inner loop moves k past a whole run of equal bins, so each bin is summed once and the
    // continue below cannot stall.
    for (std::size_t k = 0; k < bins.size();) {
        const std::int64_t bin = bins[k].first;
        std::int64_t sum = 0;
        for (; k < bins.size() && bins[k].first == bin; ++k)
            sum += bins[k].second;
        // With bins of 10 pips, bin 1086 is centred on 10860. For a price of 10853 its distance is
        // 7 above, and -7 for the side below, which drops it there.
        const std::int64_t centre = bin * binPips;
        const std::int64_t distance = (centre - pips) * dir;  // a bin centred on the price is on neither side
        if (distance <= 0 || sum == 0)
            continue;
        // Below the price the nearest bin comes last, so a tie has to be decided by distance: of
        // two sums of 40 at 17 and 7 pips, the one at 7 stays.
        if (!best || sum > best->value || (sum == best->value && distance < bestDistance)) {
            best = StopCluster{centre, pipsToPrice(centre, row.pairKind), sum};
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

LongBars longBars(const ProfileSet& p)
{
    const std::int64_t longs = barSum(p.TradeBuyAbove) + barSum(p.TradeBuyBelow);
    return {longs, longs + barSum(p.TradeSellBelow) + barSum(p.TradeSellAbove)};
}

std::optional<double> barShare(std::int64_t part, std::int64_t whole)
{
    if (whole == 0)
        return std::nullopt;
    return 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

std::optional<double> longShareChange(const LongBars& before, const LongBars& now)
{
    // From the bar counts, not two rounded shares: the same change of the
    // crowd is always the same number, and rounds the same way.
    if (before.whole <= 0 || now.whole <= 0)
        return std::nullopt;
    // 30 of 60 before and 45 of 75 now give 100 x (45 x 60 - 30 x 75) / (75 x 60) = 10 points,
    // from 50 to 60 percent.
    return 100.0 * static_cast<double>(now.longs * before.whole - before.longs * now.whole) /
           static_cast<double>(now.whole * before.whole);
}

SnapshotSignals snapshotSignals(const SnapshotRow& row, const ProfileSet& p, int binPips)
{
    checkBinPips(binPips);
    SnapshotSignals s = snapshotShares(p);
    // Buy orders above the price and sell orders below it are the stops; the other two order
    // profiles count in buyOrderShare only.
    addStopClusters(s, row, p.OrderBuyAbove, p.OrderSellBelow, binPips);
    return s;
}

void addStopClusters(SnapshotSignals& s, const SnapshotRow& row, const Profile& buyAbove, const Profile& sellBelow,
                     int binPips)
{
    checkBinPips(binPips);
    s.buyStops = stopCluster(row, buyAbove, +1, binPips);
    s.sellStops = stopCluster(row, sellBelow, -1, binPips);
}

SnapshotSignals snapshotShares(const ProfileSet& p)
{
    const std::int64_t longsAbove = barSum(p.TradeBuyAbove);
    const std::int64_t longs = longsAbove + barSum(p.TradeBuyBelow);
    const std::int64_t shortsBelow = barSum(p.TradeSellBelow);
    const std::int64_t shorts = shortsBelow + barSum(p.TradeSellAbove);
    const std::int64_t buyOrders = barSum(p.OrderBuyAbove) + barSum(p.OrderBuyBelow);
    const std::int64_t sellOrders = barSum(p.OrderSellAbove) + barSum(p.OrderSellBelow);

    SnapshotSignals s;
    s.longShare = barShare(longs, longs + shorts);
    s.buyOrderShare = barShare(buyOrders, buyOrders + sellOrders);
    // The losing shares are parts of their own side, not of all trades: longs of 20 above and 30
    // below against 50 shorts give a longShare of 50 and a losingLongShare of 40.
    s.losingLongShare = barShare(longsAbove, longs);
    s.losingShortShare = barShare(shortsBelow, shorts);
    return s;
}

SignalSeries::SignalSeries(int binPips)
    : binPips_(binPips)
{
}

void SignalSeries::follow(const SnapshotRow& /*row*/, const ProfileSet& profiles)
{
    hasPrevious_ = true;
    previous_ = longBars(profiles);
}

// Compares with whatever was given last, by follow or next. A snapshot without trade bars becomes
// the previous one too, so the change after it is empty as well.
SnapshotSignals SignalSeries::next(const SnapshotRow& row, const ProfileSet& profiles)
{
    SnapshotSignals s = snapshotSignals(row, profiles, binPips_);
    const LongBars now = longBars(profiles);
    if (hasPrevious_)
        s.longShareChange = longShareChange(previous_, now);
    hasPrevious_ = true;
    previous_ = now;
    return s;
}

void forEachSignals(HistoryStore& store, const SignalRequest& request,
                    const std::function<bool(const SnapshotRow&, const SnapshotSignals&)>& visit)
{
    checkBinPips(request.binPips);
    std::vector<std::int16_t> pairs;
    for (const PairInfo& p : pairTable())
        if (request.snapshots.pair.takes(p.kind))
            pairs.push_back(p.kind);
    if (pairs.empty())
        throw Error("There is no pair " + std::to_string(*request.snapshots.pair.storedKind()) + ".");

    const SnapshotFilter& wanted = request.snapshots;
    // One pair's snapshots of a stretch, hidden ones as asked.
    const auto of = [&](std::int16_t pair, std::optional<std::int64_t> from, std::optional<std::int64_t> to) {
        return SnapshotFilter(PairFilter::only(pair), from, to, wanted.includeHidden);
    };
    // One series per pair, in the order of `pairs`, so that a change is not measured across two
    // pairs.
    std::vector<SignalSeries> series(pairs.size(), SignalSeries(request.binPips));
    if (wanted.from)
        for (std::size_t k = 0; k < pairs.size(); ++k)
            if (const auto before = snapshotBefore(store, PairFilter::only(pairs[k]), *wanted.from, wanted.includeHidden))
                series[k].follow(before->row, before->profiles);

    if (pairs.size() == 1) {
        store.forEachTaken(of(pairs[0], wanted.from, wanted.to),
                           [&](const SnapshotRow& row, const ProfileSet& p) { return visit(row, series[0].next(row, p)); });
        return;
    }

    // Several pairs: a day at a time, the pairs' rows of that day merged by
    // time, so that only one day's figures are held.
    constexpr std::int64_t kDay = 86'400;
    const std::int64_t end = wanted.to.value_or(std::numeric_limits<std::int64_t>::max());
    std::int64_t cursor = wanted.from.value_or(std::numeric_limits<std::int64_t>::min());
    std::vector<std::pair<SnapshotRow, SnapshotSignals>> day;
    while (cursor < end) {
        // The first snapshot at or after the cursor: empty stretches cost one look each.
        std::optional<std::int64_t> first;
        for (const std::int16_t pair : pairs)
            store.forEachTaken(of(pair, cursor, end), [&](const SnapshotRow& row, const ProfileSet&) {
                first = first ? std::min(*first, row.takenAt) : row.takenAt;
                return false;
            });
        if (!first)
            return;
        // Comparing with end - kDay keeps *first + kDay from overflowing under an open end. From
        // 1000 to an end of 200000 the day stops at 87400; with an end of 50000 it stops there.
        const std::int64_t dayEnd = *first < end - kDay ? *first + kDay : end;
        day.clear();
        for (std::size_t k = 0; k < pairs.size(); ++k)
            store.forEachTaken(of(pairs[k], *first, dayEnd),
                               [&](const SnapshotRow& row, const ProfileSet& p) {
                                   // The figures are made here, pair by pair in time order, before
                                   // the sort mixes the pairs.
                                   day.emplace_back(row, series[k].next(row, p));
                                   return true;
                               });
        std::sort(day.begin(), day.end(), [](const auto& a, const auto& b) {
            return std::tie(a.first.takenAt, a.first.id) < std::tie(b.first.takenAt, b.first.id);
        });
        for (const auto& [row, signals] : day)
            if (!visit(row, signals))
                return;
        // The day's end was left out of its range and starts the next one, so no snapshot is lost
        // or visited twice.
        cursor = dayEnd;
    }
}

} // namespace pelmora
