// SPDX-License-Identifier: GPL-3.0-or-later
// The timeline grid on hand-made snapshots: where each picture column lands,
// what value it brings, the buyers' shares, and the time bounds.
#include "base/error.h"
#include "example_pairs.h"
#include "history_samples.h"
#include "history/store/history_store.h"
#include "sample_history.h"
#include "base/numbers.h"
#include "history/analysis/timeline_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <ostream>

namespace pelmora::test {
namespace {

// Base instant in Unix seconds. Later snapshots are placed at offsets from it, 1200 being one step
// of twenty minutes.
constexpr std::int64_t kT0 = 1'260'785'133;  // 2009-12-14T10:05:33Z

// Sets just the fields the grid tests depend on; the others keep their defaults. The orders scale
// comes before the trades scale, and swapping them still compiles, since both have the same type.
SnapshotRow row(std::int16_t pair, double price, std::int32_t scaleOrders, std::int32_t scaleTrades,
                std::int64_t takenAt = kT0, std::int64_t id = 1)
{
    SnapshotRow r;
    r.id = id;
    r.pairKind = pair;
    r.takenAt = takenAt;
    r.currentPrice = price;
    r.scaleOrders = scaleOrders;
    r.scaleTrades = scaleTrades;
    return r;
}

// bin -> value of the grid's only column.
std::map<std::int64_t, std::int64_t> binsOf(const TimelineGrid& grid, std::size_t column = 0)
{
    // A map would silently keep the last value if a column held the same bin twice, so order and
    // uniqueness are checked on the raw cells in BinsAscendAndABinWithoutColumnsIsAbsent.
    std::map<std::int64_t, std::int64_t> out;
    for (const GridCell& c : grid.cellsOf(grid.columns.at(column)))
        out[c.bin] = c.value;
    return out;
}

TimelineGrid gridOf(const SnapshotRow& r, const ProfileSet& p, GridSeries series,
                    GridMode mode = GridMode::Absolute, int binPips = 1)
{
    // The filter is built from the snapshot's own pair, so request and column agree. The grid is
    // fresh, so the snapshot becomes column 0, which binsOf() reads by default.
    TimelineGrid grid = emptyGrid({{PairFilter::only(r.pairKind)}, series, mode, binPips});
    addGridColumn(grid, r, p);
    return grid;
}

// One application of the binning rule: which columns are filled, and the single bin that has to
// collect them all.
struct BinCase {
    const char* what;
    SnapshotRow snapshot;
    int binPips;
    // Using the index as the bar's value lets the sum tell which columns arrived: {2, 3, 4} must
    // give 9, and losing column 3 would give 6.
    std::vector<int> columnsUp;  // OrderBuyAbove[i] = i for these i
    std::int64_t bin;            // where they all land
    double binPrice;
    std::int64_t value;          // their sum
};

// GoogleTest prints parameters through this operator, so a failing case shows its description
// instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const BinCase& c) { return os << c.what; }

class GridBins : public ::testing::TestWithParam<BinCase> {};

TEST_P(GridBins, ColumnsLandInTheBinTheRuleGivesAndAreSummed)
{
    const BinCase& c = GetParam();
    ProfileSet p;
    for (int i : c.columnsUp)
        p.OrderBuyAbove[static_cast<std::size_t>(i)] = i;
    const TimelineGrid grid = gridOf(c.snapshot, p, GridSeries::OrdersBuy, GridMode::Absolute, c.binPips);
    const auto bins = binsOf(grid);
    // A fatal check, because at() on the next line would throw if the bin were absent.
    ASSERT_TRUE(bins.contains(c.bin));
    EXPECT_EQ(bins.at(c.bin), c.value);
    EXPECT_DOUBLE_EQ(grid.binPrice(c.bin), c.binPrice);
    // The filled bars are all positive, so a total equal to the expected sum means that no other
    // bin received part of them.
    std::int64_t total = 0;
    for (const auto& [bin, value] : bins)
        total += value;
    EXPECT_EQ(total, c.value) << "a column landed elsewhere too";
}

// The expected bin is floor(pips / binPips + 1/2), where pips is the price in pips plus column *
// scale / 180. For USD/CHF, 0.8927 is 8927 pips and column 3 at 360/180 = 2 pips a column adds 6,
// giving 8933. In the last case 11020 + 5 = 11025, and 1102.5 goes up to 1103, while column 14
// gives 1103.4 and stays in 1103.
INSTANTIATE_TEST_SUITE_P(
    Rule, GridBins,
    ::testing::Values(
        // 180 pips over 180 columns: one pip a column, one column a bin.
        BinCase{"EUR/USD, one pip a column", row(1, 1.25, 180, 90), 1, {5}, 12505, 1.2505, 5},
        // 60 over 180: a third of a pip a column; +2/3, +1 and +4/3 pips round to the same pip.
        BinCase{"USD/JPY, three columns in one bin", row(2, 110.25, 60, 90), 1, {2, 3, 4}, 11026, 110.26, 9},
        // 5-pip bins: +3..+7 pips round to bin 2501 (1.2505).
        BinCase{"five-pip bins", row(1, 1.25, 180, 90), 5, {3, 4, 5, 6, 7}, 2501, 1.2505, 25},
        // Another price moves the columns with it.
        BinCase{"another price", row(1, 1.3120, 180, 90), 1, {10}, 13130, 1.3130, 10},
        BinCase{"USD/CHF below one", row(4, 0.8927, 360, 90), 1, {3}, 8933, 0.8933, 3},
        // Half a pip a column: +0.5 and +1.5 pips lie on bin edges and go up.
        BinCase{"a column on an edge goes up", row(1, 1.25, 90, 90), 1, {1}, 12501, 1.2501, 1},
        BinCase{"the next edge too", row(1, 1.25, 90, 90), 1, {3}, 12502, 1.2502, 3},
        // 10-pip bins on USD/JPY: +5 pips is the edge between bins 1102 and 1103.
        BinCase{"a wide bin's edge", row(2, 110.20, 180, 90), 10, {5, 14}, 1103, 110.30, 19}));

// Every column of the example pairs in the bin the rule gives, checked as an
// inequality in whole 1/180 pips: (k - 1/2) w <= offset < (k + 1/2) w.
TEST(Grid, ExamplePairsBinEveryColumnByExactArithmetic)
{
    for (const ExamplePair& e : examplePairs()) {
        const std::int16_t kind = e.pair->kind;
        const FormatSettings point{'.', ':'};
        const double price = static_cast<double>(parseFloat(e.currentPriceText, point));
        const std::int64_t pips = pricePips(price, kind);
        // With each bar set to 1, a bin's value is the number of columns in it. fill() also sets
        // index 0, which the expected counts leave out, so a grid that counted index 0 would fail
        // here.
        ProfileSet ones;
        for (Profile* p : {&ones.OrderBuyAbove, &ones.OrderBuyBelow, &ones.TradeBuyAbove, &ones.TradeBuyBelow})
            p->fill(1);
        for (const GridSeries series : {GridSeries::OrdersBuy, GridSeries::TradesBuy})
            for (int w = 1; w <= 12; ++w) {
                // Orders and trades have separate scales, so the expected bins must use the one
                // that belongs to the series.
                const std::int32_t scale = series == GridSeries::OrdersBuy ? e.scaleOrders : e.scaleTrades;
                std::map<std::int64_t, std::int64_t> expected;
                for (int dir : {-1, +1})
                    for (int i = 1; i < kProfileSize; ++i) {
                        // Position of the column in 1/180 pips. Scaling the price by 180 instead
                        // of dividing the offset keeps the sum an exact integer, with no rounding
                        // near bin edges.
                        const std::int64_t at = pips * 180 + std::int64_t{dir} * scale * i;
                        // Integer division truncates towards zero, so for a negative position it
                        // can land above the floor. Subtracting 2 starts the search below the
                        // answer for either sign.
                        std::int64_t k = at / (180 * w) - 2;
                        // Both sides are doubled to get rid of the half. With 12500 pips, scale
                        // 90, column 1 and w = 1, at is 2250090; k = 12500 fails because 4500180 <
                        // 4500180 is false, so the edge belongs to 12501.
                        while (!(2 * at < (2 * k + 1) * 180 * w))
                            ++k;
                        // The loop establishes just the upper bound. This confirms the lower one,
                        // and so that the search did not start too high.
                        ASSERT_LE((2 * k - 1) * 180 * w, 2 * at);
                        ++expected[k];
                    }
                const auto bins = binsOf(gridOf(row(kind, price, e.scaleOrders, e.scaleTrades), ones, series,
                                                GridMode::Absolute, w));
                // Comparing whole maps also catches a bin that is missing or one that should not
                // exist, not just wrong counts.
                EXPECT_EQ(bins, expected) << e.pair->text << " " << gridSeriesName(series) << " " << w << " pips";
            }
    }
}

// The stepping walk of a side's columns against the division of each one,
// where steps carry over a bin, go down, or stand still.
TEST(Grid, SideBinsAreTheBinsOfEachColumn)
{
    struct Case {
        std::int64_t pips;
        std::int32_t scale;
        int binPips;
    };
    // A scale of 180 * 25 moves 25 pips a column and skips 2-pip bins; -3 pips puts the bins on
    // both sides of zero, where floor and truncation differ; the last case, multiplied by 180, no
    // longer fits in 32 bits.
    for (const Case c : {Case{12500, 180, 1}, Case{12500, 90, 1}, Case{11020, 60, 10}, Case{8927, 360, 1},
                         Case{12500, 7, 3}, Case{12500, 180 * 25, 2}, Case{12500, -180, 1}, Case{12500, -61, 4},
                         Case{12500, 0, 1}, Case{-3, 180, 1}, Case{0, 1, 99}, Case{999'999'999, 2'000'000, 7}})
        for (int dir : {-1, +1}) {
            SideBins bins;
            sideBins(c.pips, c.scale, dir, c.binPips, bins);
            for (int n = 1; n < kProfileSize; ++n) {
                // sideBins() fills its slots from left to right in the picture. Below the price
                // that starts at the farthest column, so slot 0 is column kProfileSize - 1 for dir
                // -1 and column 1 for dir +1.
                const int i = dir < 0 ? kProfileSize - n : n;
                ASSERT_EQ(bins[static_cast<std::size_t>(n - 1)], columnBin(c.pips, c.scale, i, dir, c.binPips))
                    << c.pips << " " << c.scale << " " << c.binPips << " dir " << dir << " column " << i;
            }
        }
}

TEST(Grid, BinsAscendAndABinWithoutColumnsIsAbsent)
{
    // 300 pips over 180 columns: 5/3 pip a column, so some pips get none.
    const TimelineGrid grid = gridOf(row(1, 1.25, 300, 90), ProfileSet{}, GridSeries::OrdersNet);
    // Above the price, columns 1, 2 and 3 lie at +1.67, +3.33 and +5 pips and round to 12502,
    // 12503 and 12505, which skips 12501 and 12504. The centre 12500 gets no column either.
    const auto bins = binsOf(grid);
    for (std::int64_t absent : {12500, 12501, 12504, 12499})
        EXPECT_FALSE(bins.contains(absent)) << absent;
    // The profiles hold no bars, yet these bins exist: a bin reached by a column is stored even
    // when its value is 0, which keeps it distinct from an absent one.
    for (std::int64_t present : {12502, 12503, 12505, 12498, 12497})
        EXPECT_TRUE(bins.contains(present)) << present;
    // Stored ascending, each bin once.
    const auto cells = grid.cellsOf(grid.columns[0]);
    for (std::size_t k = 1; k < cells.size(); ++k)
        EXPECT_LT(cells[k - 1].bin, cells[k].bin);
    // The outermost column is 179, at 179 * 300 / 180 = 298.33 pips, so the range is 12500 - 298
    // to 12500 + 298, both ends included.
    EXPECT_EQ(grid.binRange(), std::make_pair(std::int64_t{12202}, std::int64_t{12798}));

    // A scale below zero (a damaged history) turns the columns round; the bins still ascend.
    ProfileSet p;
    p.OrderBuyAbove[5] = 7;
    // At -180 each step is minus one pip, so column 5 of the Above array lands at 12500 - 5 =
    // 12495.
    const TimelineGrid turned = gridOf(row(1, 1.25, -180, 90), p, GridSeries::OrdersBuy);
    const auto turnedCells = turned.cellsOf(turned.columns[0]);
    for (std::size_t k = 1; k < turnedCells.size(); ++k)
        EXPECT_LT(turnedCells[k - 1].bin, turnedCells[k].bin);
    EXPECT_EQ(binsOf(turned).at(12495), 7);
}

TEST(Grid, OrdersAndTradesUseTheirOwnScales)
{
    ProfileSet p;
    p.OrderBuyAbove[5] = 30;
    p.TradeBuyAbove[5] = 7;
    p.TradeSellBelow[9] = 11;
    // Orders move one pip a column and trades two. Column 5 above is therefore 12505 for orders
    // but 12510 for trades, and trades column 9 below is 12500 - 18 = 12482.
    const SnapshotRow r = row(1, 1.25, 180, 360);
    EXPECT_EQ(binsOf(gridOf(r, p, GridSeries::OrdersBuy)).at(12505), 30);
    EXPECT_EQ(binsOf(gridOf(r, p, GridSeries::TradesBuy)).at(12510), 7);
    EXPECT_EQ(binsOf(gridOf(r, p, GridSeries::TradesSell)).at(12482), 11);
    // Net is buyers minus sellers, so a bar with sellers alone comes out negative.
    EXPECT_EQ(binsOf(gridOf(r, p, GridSeries::TradesNet)).at(12482), -11);
}

// Expected values at the fifth column on either side of the price, for one pairing of series and
// mode.
struct ValueCase {
    GridSeries series;
    GridMode mode;
    std::int64_t above;  // at column +5
    std::int64_t below;  // at column -5
};

std::ostream& operator<<(std::ostream& os, const ValueCase& c)
{
    return os << gridSeriesName(c.series) << " " << gridModeName(c.mode);
}

class GridValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(GridValues, BarAsReadOrItsStep)
{
    const ValueCase& c = GetParam();
    // Incremental is a bar minus its neighbour one column nearer the price, on both sides:
    // OrdersBuy gives 25 - 30 = -5 above and 40 - 3 = 37 below. For the net series the nets are
    // subtracted: (25 - 12) - (30 - 10) = -7.
    ProfileSet p;
    // Buy takes the Above array right of the centre and Below left of it; sell likewise.
    p.OrderBuyAbove[4] = 30, p.OrderBuyAbove[5] = 25;
    p.OrderSellAbove[4] = 10, p.OrderSellAbove[5] = 12;
    p.OrderBuyBelow[4] = 3, p.OrderBuyBelow[5] = 40;
    p.OrderSellBelow[4] = 8, p.OrderSellBelow[5] = 1;
    p.TradeBuyAbove[4] = 6, p.TradeBuyAbove[5] = 2;
    p.TradeSellAbove[4] = 0, p.TradeSellAbove[5] = 9;
    p.TradeBuyBelow[4] = 5, p.TradeBuyBelow[5] = 5;
    // Because -1 counts as 0, TradesSell steps by 0 - 7 = -7 rather than -8, and TradesNet in
    // absolute mode stays 5 - 0 = 5.
    p.TradeSellBelow[4] = 7, p.TradeSellBelow[5] = -1;  // no bar there: counts as 0
    // Both scales are 180, one pip a column, so column 5 falls in 12505 and 12495 for orders and
    // trades alike.
    const auto bins = binsOf(gridOf(row(1, 1.25, 180, 180), p, c.series, c.mode));
    EXPECT_EQ(bins.at(12505), c.above);
    EXPECT_EQ(bins.at(12495), c.below);
}

INSTANTIATE_TEST_SUITE_P(
    Series, GridValues,
    ::testing::Values(ValueCase{GridSeries::OrdersBuy, GridMode::Absolute, 25, 40},
                      ValueCase{GridSeries::OrdersBuy, GridMode::Incremental, -5, 37},
                      ValueCase{GridSeries::OrdersSell, GridMode::Absolute, 12, 1},
                      ValueCase{GridSeries::OrdersSell, GridMode::Incremental, 2, -7},
                      ValueCase{GridSeries::OrdersNet, GridMode::Absolute, 13, 39},
                      ValueCase{GridSeries::OrdersNet, GridMode::Incremental, -7, 44},
                      ValueCase{GridSeries::TradesBuy, GridMode::Absolute, 2, 5},
                      ValueCase{GridSeries::TradesSell, GridMode::Incremental, 9, -7},
                      ValueCase{GridSeries::TradesNet, GridMode::Absolute, -7, 5},
                      ValueCase{GridSeries::TradesNet, GridMode::Incremental, -13, 7}));

TEST(Grid, SharesOfBuyersAreTheBarsHandSummed)
{
    // The bars sit at unrelated columns because a share sums both sides over the whole profile,
    // not bin by bin.
    ProfileSet p;
    p.OrderBuyAbove[3] = 30;
    p.OrderBuyBelow[100] = 10;
    p.OrderSellAbove[7] = 25;
    p.OrderSellBelow[8] = 15;
    p.TradeBuyAbove[1] = 9;
    p.TradeSellBelow[2] = 3;
    p.TradeSellBelow[3] = -1;  // no bar
    const TimelineGrid grid = gridOf(row(1, 1.25, 180, 180), p, GridSeries::OrdersNet);
    EXPECT_DOUBLE_EQ(grid.columns[0].orderBuyShare, 100.0 * 40 / 80);
    // Computed although the grid's series is orders. The -1 is left out of the total: 9 / (9 + 3)
    // is 75 %, whereas adding it would divide by 11.
    EXPECT_DOUBLE_EQ(grid.columns[0].tradeLongShare, 100.0 * 9 / 12);
    // No bar at all: no share.
    const TimelineGrid empty = gridOf(row(1, 1.25, 180, 180), ProfileSet{}, GridSeries::OrdersNet);
    // The total is zero, so the share is NaN and must be tested with isnan(), as NaN compares
    // unequal even to itself.
    EXPECT_TRUE(std::isnan(empty.columns[0].orderBuyShare));
}

TEST(Grid, RefusesABadRequestAndABadPrice)
{
    // The bin width must lie in 1..kMaxBinPips, and the filter must name a pair; the three
    // requests break one rule each.
    EXPECT_THROW(emptyGrid({{PairFilter::only(1)}, GridSeries::OrdersBuy, GridMode::Absolute, 0}), Error);
    EXPECT_THROW(emptyGrid({{PairFilter::only(1)}, GridSeries::OrdersBuy, GridMode::Absolute, kMaxBinPips + 1}), Error);
    EXPECT_THROW(emptyGrid({{PairFilter::none()}, GridSeries::OrdersBuy, GridMode::Absolute, 1}), Error);
    // A valid grid, so the exceptions below can come from the price alone. 1e300 has no integer
    // pip count, and NaN makes ordinary range comparisons false, so it has to be refused as well.
    TimelineGrid grid = emptyGrid({{PairFilter::only(1)}, GridSeries::OrdersBuy, GridMode::Absolute, 1});
    EXPECT_THROW(addGridColumn(grid, row(1, 1e300, 180, 180), ProfileSet{}), Error);
    EXPECT_THROW(addGridColumn(grid, row(1, std::nan(""), 180, 180), ProfileSet{}), Error);
}

TEST(Grid, ReadsOnePairOfTheStoreOldestFirstWithinItsBounds)
{
    // Declared before the store so that it is destroyed after it, when the database file is no
    // longer in use.
    ScratchFolder scratch;
    HistoryStore store((scratch.path() / "h.sqlite").string(), HistoryStore::Access::Write);
    // Maps each EUR/USD time to the id the store gave it, so a column can be matched to its
    // snapshot although insertion ran backwards in time.
    std::map<std::int64_t, std::int64_t> idAt;
    // EUR/USD every 20 minutes, stored newest first; USD/JPY in between.
    for (int n = 3; n >= 0; --n) {
        for (const std::int16_t pair : {std::int16_t{1}, std::int16_t{2}}) {
            Snapshot s;
            // USD/JPY is one second later, so its snapshots fall inside the same time bounds and
            // the pair filter alone must keep them out.
            s.takenAt = kT0 + 1200 * n + (pair == 2 ? 1 : 0);
            s.reading.pairKind = pair;
            s.reading.currentPrice = pair == 1 ? 1.25 + 0.001 * n : 110.25;
            s.reading.scaleOrders = 180;
            s.reading.scaleTrades = 180;
            // Price and bar both depend on n: each step raises the price by 10 pips, so column 1
            // lands in 12501 + 10 * n with value n + 1. A mixed-up snapshot would show in either
            // number.
            s.reading.profiles.OrderBuyAbove[1] = n + 1;
            s.tradesPng = {1, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(pair)};
            s.ordersPng = {2};
            const std::int64_t id = store.store(s).id;
            if (pair == 1)
                idAt[s.takenAt] = id;
        }
    }
    struct Bounds {
        std::optional<std::int64_t> from, to;
        std::vector<int> expected;  // n of each column
    };
    // The lower bound is inclusive and the upper one exclusive: kT0 + 1200 keeps n = 1, while kT0
    // + 2400 drops n = 2. The last range starts one second after n = 1 and yields a grid without
    // columns, not an error.
    for (const Bounds& b : {Bounds{{}, {}, {0, 1, 2, 3}}, Bounds{kT0 + 1200, {}, {1, 2, 3}},
                            Bounds{{}, kT0 + 2400, {0, 1}}, Bounds{kT0 + 1200, kT0 + 2400, {1}},
                            Bounds{kT0 + 1201, kT0 + 2400, {}}}) {
        const TimelineGrid grid = buildTimelineGrid(store, {{PairFilter::only(1), b.from, b.to},
                                                            GridSeries::OrdersBuy, GridMode::Absolute, 1});
        ASSERT_EQ(grid.columns.size(), b.expected.size());
        for (std::size_t k = 0; k < b.expected.size(); ++k) {
            const int n = b.expected[k];
            const GridColumn& c = grid.columns[k];
            EXPECT_EQ(c.takenAt, kT0 + 1200 * n);
            EXPECT_EQ(c.id, idAt.at(c.takenAt));
            EXPECT_DOUBLE_EQ(c.currentPrice, 1.25 + 0.001 * n);
            EXPECT_EQ(binsOf(grid, k).at(12501 + 10 * n), n + 1);
        }
    }
}

TEST(SampleHistory, EveryTwentyMinutesWithAPauseAndAMovingPrice)
{
    ScratchFolder scratch;
    HistoryStore store((scratch.path() / "h.sqlite").string(), HistoryStore::Access::Write);
    SampleHistoryPlan plan;
    plan.end = kT0;
    plan.days = 2;
    // One snapshot every 20 minutes makes 72 a day; the pause removes four hours at three an hour,
    // leaving 144 - 12 = 132.
    EXPECT_EQ(writeSampleHistory(store, plan), 2 * 72 - 4 * 3);
    const TimelineGrid grid = buildTimelineGrid(store, {{PairFilter::only(1)}, GridSeries::OrdersNet, GridMode::Absolute, 1});
    ASSERT_EQ(grid.columns.size(), 2u * 72 - 12);
    EXPECT_EQ(grid.columns.back().takenAt, kT0);
    std::int64_t longest = 0;
    double low = grid.columns[0].currentPrice;
    double high = low;
    for (std::size_t k = 1; k < grid.columns.size(); ++k) {
        longest = std::max(longest, grid.columns[k].takenAt - grid.columns[k - 1].takenAt);
        low = std::min(low, grid.columns[k].currentPrice);
        high = std::max(high, grid.columns[k].currentPrice);
    }
    // Twelve missing snapshots leave thirteen steps between the neighbours of the pause.
    EXPECT_EQ(longest, 13 * 1200);
    EXPECT_GT(high - low, 0.0010);
    // The pictures read as a recording reads them: orders with their scale, prices with four decimals.
    EXPECT_EQ(store.list(PairFilter::only(1), 1).front().scaleOrders, 180);
}

TEST(Grid, NamesOfSeriesAndModes)
{
    for (std::string_view name : kGridSeriesNames)
        EXPECT_EQ(gridSeriesName(*gridSeriesNamed(name)), name);
    // Lookup wants the whole name in its exact case: "orders" is just the start of a series name,
    // and "Absolute" differs in its capital.
    EXPECT_FALSE(gridSeriesNamed("orders"));
    EXPECT_EQ(gridModeNamed("incremental"), GridMode::Incremental);
    EXPECT_EQ(gridModeNamed("change"), GridMode::Change);
    for (std::string_view name : kGridModeNames)
        EXPECT_EQ(gridModeName(*gridModeNamed(name)), name);
    EXPECT_FALSE(gridModeNamed("Absolute"));
    EXPECT_FALSE(gridModeNamed("changes"));
}

// Two snapshots of EUR/USD, one pip a column: the second has moved 10 pips up.
struct ChangeFixture {
    // Centres are 12500 and 12510, so the same price has different column numbers in the two:
    // 12503 is 3 above in the first and 7 below in the second. Comparing by column instead of by
    // bin would give wrong changes.
    SnapshotRow first = row(1, 1.25, 180, 180, kT0, 1);
    SnapshotRow second = row(1, 1.2510, 180, 180, kT0 + 1200, 2);
    ProfileSet before, after;
    ChangeFixture()
    {
        before.OrderBuyAbove[1] = 5;    // 1.2501: pulled
        before.OrderBuyAbove[3] = 4;    // 1.2503: grows to 6
        before.OrderBuyBelow[179] = 8;  // 1.2321: no column of the second snapshot lands there
        before.OrderBuyAbove[20] = 2;   // 1.2520: the same after
        after.OrderBuyBelow[7] = 6;     // 1.2503
        after.OrderBuyAbove[10] = 2;    // 1.2520
        after.OrderBuyAbove[179] = 1;   // 1.2689: no column of the first snapshot lands there
        after.OrderSellAbove[10] = 3;   // 1.2520, for the net series
    }
};

TEST(Grid, ChangeIsEachBinMinusTheSameBinOfThePreviousSnapshot)
{
    const ChangeFixture f;
    GridRequest rq{{PairFilter::only(1)}, GridSeries::OrdersBuy, GridMode::Change, 1};
    TimelineGrid grid = emptyGrid(rq);
    // Order matters in Change mode: a column is compared with the snapshot given to the grid just
    // before it.
    addGridColumn(grid, f.first, f.before);
    addGridColumn(grid, f.second, f.after);
    // Nothing before the first: all its bars are new, as the Timeline counts them.
    const auto first = binsOf(grid, 0);
    EXPECT_EQ(first.at(12501), 5);
    EXPECT_EQ(first.at(12503), 4);
    EXPECT_EQ(first.at(12321), 8);
    const auto change = binsOf(grid, 1);
    // A bin missing from one snapshot counts as 0 there: 12321 gives 0 - 8 and 12689 gives 1 - 0.
    // An unchanged bar is still stored, with value 0.
    const std::map<std::int64_t, std::int64_t> expected{{12501, -5}, {12503, 2}, {12321, -8}, {12520, 0}, {12689, 1}};
    for (const auto& [bin, value] : expected)
        EXPECT_EQ(change.at(bin), value) << bin;
    // Every bin of either snapshot once: 1.2321..1.2689.
    EXPECT_EQ(change.size(), 369u);
    // The snapshots cover 12321..12679 and 12331..12689, and each fills the other's empty centre,
    // so the union has 12689 - 12321 + 1 = 369 bins without a gap.
    EXPECT_EQ(change.begin()->first, 12321);

    rq.series = GridSeries::OrdersNet;
    TimelineGrid net = emptyGrid(rq);
    // Makes the first snapshot the basis for the next change without adding a column, so the grid
    // ends up with one column.
    followGridSnapshot(net, f.first, f.before);
    addGridColumn(net, f.second, f.after);
    ASSERT_EQ(net.columns.size(), 1u);
    // The net after is 2 - 3 = -1 and before it was 2, so the change is -3, although the buyers'
    // bar alone did not change.
    EXPECT_EQ(binsOf(net).at(12520), -3);
    EXPECT_EQ(binsOf(net).at(12503), 2);
}

TEST(Grid, ChangeStartsFromTheSnapshotBeforeTheRange)
{
    const ChangeFixture f;
    ScratchFolder scratch;
    HistoryStore store((scratch.path() / "h.sqlite").string(), HistoryStore::Access::Write);
    for (const auto& [r, p] : {std::pair{f.first, f.before}, std::pair{f.second, f.after}}) {
        Snapshot s;
        s.takenAt = r.takenAt;
        // Filled by position, with the trades scale ahead of the orders scale, the reverse of
        // row().
        s.reading = {r.pairKind, r.currentPrice, r.scaleTrades, r.scaleOrders, p};
        s.tradesPng = {static_cast<std::uint8_t>(r.id)};
        store.store(s);
    }
    // Starting one second after the first snapshot leaves it out of the columns, yet it must still
    // serve as the basis. Without it, bin 12501 would read 0 instead of -5.
    GridRequest rq{{PairFilter::only(1), kT0 + 1, std::nullopt}, GridSeries::OrdersBuy, GridMode::Change, 1};
    const TimelineGrid grid = buildTimelineGrid(store, rq);
    ASSERT_EQ(grid.columns.size(), 1u);
    EXPECT_EQ(binsOf(grid).at(12501), -5);
    rq.snapshots.from = kT0;
    EXPECT_EQ(binsOf(buildTimelineGrid(store, rq), 0).at(12501), 5) << "nothing before: all of it is new";
}

} // namespace
} // namespace pelmora::test
