// SPDX-License-Identifier: GPL-3.0-or-later
// The signals of a snapshot on hand-made profiles whose figures are known,
// on the sample pairs against sums done here, and streamed from a store.
#include "base/error.h"
#include "history_samples.h"
#include "history/analysis/signals.h"
#include "history/analysis/study.h"
#include "history/analysis/timeline_grid.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>

namespace pelmora::test {
namespace {

// Checks the shares, stop clusters and changes that snapshotSignals, SignalSeries and
// forEachSignals derive from a snapshot's bars. Parameterised cases fill an empty profile set and
// state the figures expected, and the two sample pairs are checked against sums made separately
// here. The series tests feed snapshots in order, because each change depends on the one before
// it. The last test runs the same figures through a real store, with ranges, pairs and hidden
// snapshots.
constexpr std::int64_t kT0 = 1'260'785'133;  // 2009-12-14T10:05:33Z

SnapshotRow row(std::int16_t pair, double price, std::int32_t scaleOrders = 180, std::int64_t takenAt = kT0)
{
    SnapshotRow r;
    r.pairKind = pair;
    r.takenAt = takenAt;
    r.currentPrice = price;
    r.scaleOrders = scaleOrders;
    r.scaleTrades = 180;
    return r;
}

// An empty share means that the signal must be absent, which is not the same as 0: with no shorts
// there is no losing short share, while shorts of which none loses give 0.
struct ShareCase {
    const char* what;
    std::function<void(ProfileSet&)> bars;
    std::optional<double> longShare, buyOrderShare, losingLongShare, losingShortShare;
};

// GoogleTest uses this to name the parameter in a failure; without it the case would be shown as
// raw bytes.
std::ostream& operator<<(std::ostream& os, const ShareCase& c) { return os << c.what; }

class Shares : public ::testing::TestWithParam<ShareCase> {};

// The assertion leaves only this helper, so the caller goes on to the other shares, and neither
// optional is read unless both have a value.
void expectShare(const std::optional<double>& got, const std::optional<double>& expected, const char* name)
{
    ASSERT_EQ(got.has_value(), expected.has_value()) << name;
    if (expected) {
        EXPECT_DOUBLE_EQ(*got, *expected) << name;
    }
}

TEST_P(Shares, AreTheBarsSummedOverBothSides)
{
    const ShareCase& c = GetParam();
    ProfileSet p;
    c.bars(p);
    const SnapshotSignals s = snapshotSignals(row(1, 1.25), p);
    expectShare(s.longShare, c.longShare, "longShare");
    expectShare(s.buyOrderShare, c.buyOrderShare, "buyOrderShare");
    expectShare(s.losingLongShare, c.losingLongShare, "losingLongShare");
    expectShare(s.losingShortShare, c.losingShortShare, "losingShortShare");
    // A single snapshot has nothing before it, so the change stays empty whatever the bars are.
    EXPECT_FALSE(s.longShareChange);
}

INSTANTIATE_TEST_SUITE_P(
    Bars, Shares,
    ::testing::Values(
        ShareCase{"both pictures, -1 as 0, column 0 left out",
                  [](ProfileSet& p) {
                      // The long bars come to 20 + 10 + 10 = 40, as the 500 in column 0 and the -1
                      // do not count. The shorts come to 20 + 40 = 60, so the long share is 40.
                      // Longs opened above the price are losing: 30 of 40, or 75. Shorts opened
                      // below it are losing: 40 of 60.
                      p.TradeBuyAbove[1] = 20, p.TradeBuyAbove[179] = 10, p.TradeBuyAbove[0] = 500;
                      p.TradeBuyBelow[50] = 10, p.TradeBuyBelow[51] = -1;
                      p.TradeSellAbove[3] = 20, p.TradeSellAbove[4] = -1;
                      p.TradeSellBelow[7] = 40;
                      // Buy orders 30, sell orders 10 with the -1 as 0: a buy share of 75.
                      p.OrderBuyAbove[9] = 15, p.OrderBuyBelow[9] = 15;
                      p.OrderSellAbove[2] = 10, p.OrderSellBelow[2] = -1;
                  },
                  40.0, 75.0, 75.0, 100.0 * 40 / 60},
        ShareCase{"no bar at all: every share empty", [](ProfileSet& p) { p.TradeSellBelow[3] = -1; }, {}, {}, {}, {}},
        ShareCase{"longs only: no short to lose",
                  [](ProfileSet& p) { p.TradeBuyBelow[5] = 8, p.OrderSellBelow[5] = 3; }, 100.0, 0.0, 0.0, {}},
        ShareCase{"shorts only: no long to lose",
                  [](ProfileSet& p) { p.TradeSellAbove[5] = 8, p.OrderBuyAbove[5] = 3; }, 0.0, 100.0, {}, 0.0}));

// Centres are in pips, so 12510 is 1.2510. A centre and its value are given together or not at
// all, as the value is read whenever the centre is there.
struct ClusterCase {
    const char* what;
    double price;
    std::function<void(ProfileSet&)> bars;
    int binPips;
    std::optional<std::int64_t> buyCentre, buyValue, sellCentre, sellValue;
};

std::ostream& operator<<(std::ostream& os, const ClusterCase& c) { return os << c.what; }

class Clusters : public ::testing::TestWithParam<ClusterCase> {};

TEST_P(Clusters, TakeTheLargestBinBeyondThePriceTheNearestOnATie)
{
    // One pip a column: column i lies i pips from the price. With 10-pip bins
    // and the price at 1.2500, columns 1..4 above and 1..5 below share the bin
    // centred on the price; 5..14 above form the bin at 1.2510, 6..15 below
    // the one at 1.2490.
    const ClusterCase& c = GetParam();
    ProfileSet p;
    c.bars(p);
    const SnapshotSignals s = snapshotSignals(row(1, c.price), p, c.binPips);
    ASSERT_EQ(s.buyStops.has_value(), c.buyCentre.has_value());
    if (c.buyCentre) {
        EXPECT_EQ(s.buyStops->centrePips, *c.buyCentre);
        // The divisor fits pair 1, with its four decimals; a pair with two would need 100.
        EXPECT_DOUBLE_EQ(s.buyStops->price, static_cast<double>(*c.buyCentre) / 10'000);
        EXPECT_EQ(s.buyStops->value, *c.buyValue);
    }
    ASSERT_EQ(s.sellStops.has_value(), c.sellCentre.has_value());
    if (c.sellCentre) {
        EXPECT_EQ(s.sellStops->centrePips, *c.sellCentre);
        EXPECT_EQ(s.sellStops->value, *c.sellValue);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bins, Clusters,
    ::testing::Values(
        ClusterCase{"a tie goes to the nearest; the bin on the price is neither side's", 1.25,
                    [](ProfileSet& p) {
                        p.OrderBuyAbove[3] = 100;  // the bin on the price
                        // Columns 5 and 14 share the bin at 12510 and sum to 10, the same as
                        // column 20 alone in the bin at 12520. The nearer one has to win.
                        p.OrderBuyAbove[5] = 4, p.OrderBuyAbove[14] = 6, p.OrderBuyAbove[20] = 10;
                        p.OrderSellBelow[5] = 100;
                        // 6 below is 12494, in the bin at 12490; 25 below is 12475, in a bin
                        // further off with the same 7.
                        p.OrderSellBelow[6] = 7, p.OrderSellBelow[25] = 7;
                    },
                    10, 12510, 10, 12490, 7},
        ClusterCase{"the larger sum wins over the nearer", 1.25,
                    [](ProfileSet& p) {
                        // 5 above falls in the bin at 12510 with 10, 15 above in the one at 12520
                        // with 11, so one more is enough to beat the nearer bin.
                        p.OrderBuyAbove[5] = 10, p.OrderBuyAbove[15] = 11;
                        // The bins at 12490, 12480 and 12330 hold 3, 2 and 4. Distance does not
                        // count while the sums differ.
                        p.OrderSellBelow[6] = 3, p.OrderSellBelow[16] = 2, p.OrderSellBelow[170] = 4;
                    },
                    10, 12520, 11, 12330, 4},
        ClusterCase{"sums of 0 and -1 bars: no cluster", 1.25,
                    [](ProfileSet& p) { p.OrderBuyAbove[2] = 50, p.OrderSellBelow[30] = -1, p.OrderBuyBelow[30] = 9; },
                    10, {}, {}, {}, {}},
        // At 1.2503 the bin centred at 1.2500 lies below the price: sell orders 1..7 pips below are in
        // it, and so is a buy order 1 pip above, which counts for no side.
        ClusterCase{"a bin off the price belongs to its side", 1.2503,
                    [](ProfileSet& p) {
                        // 1 and 7 below 12503 are 12502 and 12496, both in the bin at 12500: 2 + 3
                        // = 5.
                        p.OrderSellBelow[1] = 2, p.OrderSellBelow[7] = 3;
                        // 1 above is 12504, still in the bin at 12500, which lies below the price
                        // and so is no place for buy stops. 2 above is 12505, the first pip of the
                        // bin at 12510.
                        p.OrderBuyAbove[1] = 9, p.OrderBuyAbove[2] = 4;
                    },
                    10, 12510, 4, 12500, 5},
        ClusterCase{"one-pip bins", 1.25, [](ProfileSet& p) { p.OrderBuyAbove[1] = 1, p.OrderSellBelow[179] = 1; },
                    1, 12501, 1, 12321, 1}));

TEST(Signals, RefuseABinWidthOutOfRange)
{
    // The profiles are empty in both calls, so the width has to be refused even when there is no
    // bar to put into a bin.
    EXPECT_THROW(snapshotSignals(row(1, 1.25), ProfileSet{}, 0), Error);
    EXPECT_THROW(snapshotSignals(row(1, 1.25), ProfileSet{}, kMaxBinPips + 1), Error);
}

// The sample pairs as read, against the figures summed here from their bars
// and a cluster found bin by bin.
TEST(Signals, SamplePairsMatchSumsDoneByHand)
{
    for (const auto& [sample, kind] : {std::pair{"eurusd_basic", std::int16_t{1}}, std::pair{"usdjpy_basic", std::int16_t{2}}}) {
        const Snapshot snap = sampleSnapshot(sample, kind, kT0);
        SnapshotRow r = row(kind, snap.reading.currentPrice, snap.reading.scaleOrders);
        const ProfileSet& p = snap.reading.profiles;
        // Follows the same rule as the signals: column 0 is left out and a negative bar counts as
        // 0.
        const auto sum = [](const Profile& a) {
            std::int64_t s = 0;
            for (int i = 1; i < kProfileSize; ++i)
                s += a[static_cast<std::size_t>(i)] > 0 ? a[static_cast<std::size_t>(i)] : 0;
            return s;
        };
        const double longs = static_cast<double>(sum(p.TradeBuyAbove) + sum(p.TradeBuyBelow));
        const double shorts = static_cast<double>(sum(p.TradeSellAbove) + sum(p.TradeSellBelow));
        // Stops here when there are no trade bars, as the shares below would divide by zero and
        // read empty optionals.
        ASSERT_GT(longs + shorts, 0) << sample;
        const SnapshotSignals s = snapshotSignals(r, p);
        EXPECT_DOUBLE_EQ(*s.longShare, 100 * longs / (longs + shorts)) << sample;
        EXPECT_DOUBLE_EQ(*s.losingLongShare, 100 * static_cast<double>(sum(p.TradeBuyAbove)) / longs) << sample;
        EXPECT_DOUBLE_EQ(*s.losingShortShare, 100 * static_cast<double>(sum(p.TradeSellBelow)) / shorts) << sample;

        // Buy stops: every 10-pip bin above the price, from the grid of the buy orders above.
        ProfileSet above;
        // Only the orders above the price are copied, so that those below it cannot add to a bin
        // of the grid.
        above.OrderBuyAbove = p.OrderBuyAbove;
        TimelineGrid grid = emptyGrid({{PairFilter::only(kind)}, GridSeries::OrdersBuy, GridMode::Absolute, 10});
        addGridColumn(grid, r, above);
        const std::int64_t pips = pricePips(r.currentPrice, kind);
        std::int64_t bestBin = 0, bestValue = 0;
        // A bin's centre in pips is its number times the width of 10. On equal values the first
        // cell visited stays, so a tie agrees with the signal only if the cells come in rising
        // order.
        for (const GridCell& c : grid.cellsOf(grid.columns[0]))
            if (c.bin * 10 > pips && c.value > bestValue)
                bestBin = c.bin, bestValue = c.value;
        ASSERT_GT(bestValue, 0) << sample;
        ASSERT_TRUE(s.buyStops) << sample;
        EXPECT_EQ(s.buyStops->centrePips, bestBin * 10) << sample;
        EXPECT_EQ(s.buyStops->value, bestValue) << sample;
    }
}

// Profiles of `buy` long bars and `sell` short bars.
ProfileSet longs(int buy, int sell)
{
    ProfileSet p;
    // One bar a side makes the long share 100 * buy / (buy + sell).
    p.TradeBuyAbove[1] = buy;
    p.TradeSellAbove[1] = sell;
    return p;
}

TEST(SignalSeries, ChangeOfTheUnroundedLongShareSinceThePreviousSnapshot)
{
    SignalSeries fresh;
    EXPECT_FALSE(fresh.next(row(1, 1.25), longs(1, 2)).longShareChange) << "nothing before";
    // From 1 of 3 to 2 of 3. Rounded shares would give 66.7 - 33.3 = 33.4, so the expectation
    // keeps the unrounded thirds.
    EXPECT_DOUBLE_EQ(*fresh.next(row(1, 1.25), longs(2, 1)).longShareChange, 200.0 / 3 - 100.0 / 3);
    // A snapshot without a share still becomes the previous one. That is why the next call finds
    // no change either, instead of reaching back to the last share there was.
    EXPECT_FALSE(fresh.next(row(1, 1.25), longs(0, 0)).longShareChange) << "no share now";
    EXPECT_FALSE(fresh.next(row(1, 1.25), longs(1, 1)).longShareChange) << "no share before";

    SignalSeries followed;
    // follow() makes a snapshot the previous one without asking for its signals: 25 before and 50
    // now give 25.
    followed.follow(row(1, 1.25), longs(1, 3));
    EXPECT_DOUBLE_EQ(*followed.next(row(1, 1.25), longs(1, 1)).longShareChange, 25.0);
}

TEST(SignalSeries, AChangeOfExactlyHalfATenthRoundsAwayFromZeroWhateverTheCounts)
{
    // The same +0.05 (and -0.05) points from 1,998 pairs of counts, and from
    // shares of other wholes: subtracting two rounded shares went both ways.
    struct Step {
        int buy0, whole0, buy1, whole1;
        double rounded;
    };
    std::vector<Step> steps;
    for (int buy = 1; buy < 1999; ++buy) {
        // One bar more of 2000 is 0.05 points, exactly the half that has to round to 0.1, or to
        // -0.1 on the way back.
        steps.push_back({buy, 2000, buy + 1, 2000, 0.1});
        steps.push_back({buy + 1, 2000, buy, 2000, -0.1});
    }
    steps.push_back({1, 4, 501, 2000, 0.1});     // 25 to 25.05
    steps.push_back({3, 8, 2501, 6664, 0.0});    // 37.5 to 37.530...: below the half
    for (const Step& s : steps) {
        // A new series for each step, so that only the step's own two counts take part.
        SignalSeries series;
        series.follow(row(1, 1.25), longs(s.buy0, s.whole0 - s.buy0));
        const std::optional<double> change = series.next(row(1, 1.25), longs(s.buy1, s.whole1 - s.buy1)).longShareChange;
        ASSERT_TRUE(change);
        // Compared exactly: the rounded figure must be the very double that the literal 0.1 gives.
        ASSERT_EQ(roundedSignal(*change), s.rounded) << s.buy0 << "/" << s.whole0 << " to " << s.buy1 << "/" << s.whole1;
    }
}

// Stored snapshots, each with its own bytes so that none is kept once.
struct Recorded {
    std::int16_t pair;
    std::int64_t takenAt;
    // As the whole is 100, this number is also the long share in percent.
    int longBars;  // of 100 bars
};

std::int64_t storeOne(HistoryStore& store, const Recorded& r)
{
    // Goes into the trades picture, the only bytes that differ between calls with the same
    // figures. It is kept across calls and has eight bits, so the pictures repeat after 256
    // snapshots.
    static std::uint8_t serial = 0;
    Snapshot s;
    s.takenAt = r.takenAt;
    s.reading.pairKind = r.pair;
    s.reading.currentPrice = r.pair == 2 ? 110.25 : 1.25;
    s.reading.scaleOrders = 180;
    s.reading.scaleTrades = 180;
    s.reading.profiles.TradeBuyAbove[1] = r.longBars;
    s.reading.profiles.TradeSellAbove[1] = 100 - r.longBars;
    s.tradesPng = {1, ++serial};
    s.ordersPng = {2};
    return store.store(s).id;
}

struct Seen {
    std::int16_t pair;
    std::int64_t takenAt;
    std::optional<double> change;
    // Compares the change exactly as well, which works here because the shares are whole numbers.
    friend bool operator==(const Seen&, const Seen&) = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s)
{
    // Times are printed as seconds since kT0, which makes a failed list readable.
    os << s.pair << "@" << s.takenAt - kT0;
    if (s.change)
        os << " " << *s.change;
    return os;
}

TEST(SignalSeries, StreamsTheStoreOldestFirstAcrossPairsAndDays)
{
    ScratchFolder scratch;
    HistoryStore store((scratch.path() / "h.sqlite").string(), HistoryStore::Access::Write);
    constexpr std::int64_t kDay = 86'400;
    // Days apart, so that the pairs' rows are merged over several days.
    std::vector<std::int64_t> ids;
    // Not stored in the order of time: pair 1 at three days comes before pair 2 at one day. A
    // stream in the order of ids would fail.
    for (const Recorded& r : {Recorded{1, kT0, 50}, Recorded{2, kT0 + 10, 40}, Recorded{1, kT0 + 3 * kDay, 60},
                              Recorded{2, kT0 + kDay, 45}, Recorded{1, kT0 + 3 * kDay + 5, 70},
                              Recorded{2, kT0 + 5 * kDay, 30}})
        ids.push_back(storeOne(store, r));

    // Returning true asks for the next snapshot, so each run goes through its whole range.
    const auto run = [&](const SignalRequest& rq) {
        std::vector<Seen> seen;
        forEachSignals(store, rq, [&](const SnapshotRow& r, const SnapshotSignals& s) {
            seen.push_back({r.pairKind, r.takenAt, s.longShareChange});
            return true;
        });
        return seen;
    };
    // Each pair is compared with its own past although the two alternate: pair 1 goes 50, 60, 70
    // and pair 2 goes 40, 45, 30.
    EXPECT_EQ(run({}), (std::vector<Seen>{{1, kT0, {}},
                                          {2, kT0 + 10, {}},
                                          {2, kT0 + kDay, 5.0},
                                          {1, kT0 + 3 * kDay, 10.0},
                                          {1, kT0 + 3 * kDay + 5, 10.0},
                                          {2, kT0 + 5 * kDay, -15.0}}));
    // The first of a range is compared with the snapshot before it.
    EXPECT_EQ(run({{PairFilter::all(), kT0 + kDay, kT0 + 3 * kDay + 5}, 10}),
              (std::vector<Seen>{{2, kT0 + kDay, 5.0}, {1, kT0 + 3 * kDay, 10.0}}));
    // The range starts one second after pair 1's first snapshot. That one is not given out, but
    // the next is still compared with it: 60 - 50 = 10.
    EXPECT_EQ(run({{PairFilter::only(1), kT0 + 1}, 10}),
              (std::vector<Seen>{{1, kT0 + 3 * kDay, 10.0}, {1, kT0 + 3 * kDay + 5, 10.0}}));
    // The end is exclusive: kT0 + 11 lets in the row at 10 seconds, while the range over all pairs
    // above leaves out the row taken exactly at its end.
    EXPECT_EQ(run({{PairFilter::only(2), std::nullopt, kT0 + 11}, 10}), (std::vector<Seen>{{2, kT0 + 10, {}}}));

    // A hidden snapshot is left out, also as the one before the range, unless asked for.
    store.setHidden(std::span(&ids[2], 1), true);
    // ids[2] is pair 1's share of 60. With it hidden, the 70 is compared with the 50 before it, so
    // the change is 20 and no longer 10.
    EXPECT_EQ(run({{PairFilter::only(1), kT0 + 3 * kDay + 1}, 10}), (std::vector<Seen>{{1, kT0 + 3 * kDay + 5, 20.0}}));
    EXPECT_EQ(run({{PairFilter::only(1)}, 10}), (std::vector<Seen>{{1, kT0, {}}, {1, kT0 + 3 * kDay + 5, 20.0}}));
    // The fourth field asks for hidden snapshots, and the 60 is the one before the range again.
    EXPECT_EQ(run({{PairFilter::only(1), kT0 + 3 * kDay + 1, std::nullopt, true}, 10}), (std::vector<Seen>{{1, kT0 + 3 * kDay + 5, 10.0}}));
}

} // namespace
} // namespace pelmora::test
