// SPDX-License-Identifier: GPL-3.0-or-later
// The Timeline's cells on hand-made snapshots: the gap rule, snapshots of one
// cell averaged bin by bin, cells bounded however long the history, a
// misread price that neither stretches the price axis nor adds cells, the
// least bin width without stripes, and the suspect rule; in the change mode
// the change across each cell, and each cell's shares and stop clusters.
#include "history/analysis/timeline_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <initializer_list>
#include <map>
#include <set>
#include <ostream>

namespace pelmora::test {
namespace {

constexpr std::int64_t kT0 = 1'260'785'133;  // 2009-12-14T10:05:33Z
constexpr double kInterval = 1200;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

SnapshotRow row(std::int64_t id, std::int64_t takenAt, double price, std::int32_t scale = 180)
{
    SnapshotRow r;
    r.id = id;
    r.pairKind = 1;
    r.takenAt = takenAt;
    r.currentPrice = price;
    r.scaleOrders = scale;
    r.scaleTrades = scale;
    return r;
}

// Buy bars above the price, each `height` high.
ProfileSet bars(std::int32_t height)
{
    ProfileSet p;
    for (int i = 1; i < kProfileSize; ++i)
        p.OrderBuyAbove[static_cast<std::size_t>(i)] = height;
    return p;
}

const GridRequest kBuys{{PairFilter::only(1)}, GridSeries::OrdersBuy, GridMode::Absolute, 1};

TEST(TimelineMap, AGapStaysBlankAndEachCellShowsItsSnapshot)
{
    TimelineMapBuilder b(kBuys, kInterval);
    // Every 20 minutes, then four hours without a snapshot.
    const std::int64_t times[] = {kT0, kT0 + 1200, kT0 + 2400, kT0 + 2400 + 4 * 3600};
    for (std::int64_t k = 0; k < 4; ++k)
        b.add(row(k + 1, times[k], 1.0900), bars(10));
    const TimelineMap m = b.take();
    EXPECT_EQ(m.step, 600);
    EXPECT_EQ(m.cells.size(), 30u);  // to one interval past the last
    struct {
        std::int64_t at;
        std::int64_t id;
    } const cases[] = {
        {kT0, 1},       {kT0 + 1199, 1}, {kT0 + 1200, 2},           {kT0 + 2400 + 1799, 3},
        {kT0 + 2400 + 1801, 0}, {kT0 + 2400 + 4 * 3600 - 1, 0}, {kT0 + 2400 + 4 * 3600, 4},
        {kT0 + 2400 + 4 * 3600 + 1199, 4}, {kT0 + 2400 + 4 * 3600 + 1200, 0}, {kT0 - 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m.snapshotAt(static_cast<double>(c.at)), c.id) << c.at - kT0;
}

TEST(TimelineMap, SnapshotsOfOneCellAreAveragedBinByBin)
{
    // Twenty cells at most: 100 snapshots an interval apart share cells.
    TimelineMapBuilder b(kBuys, kInterval, 20);
    for (std::int64_t k = 0; k < 100; ++k)
        b.add(row(k + 1, kT0 + k * 1200, 1.0900 + (k % 2 ? 0.0002 : 0)), bars(k % 2 ? 30 : 10));
    const TimelineMap m = b.take();
    ASSERT_LE(m.cells.size(), 20u);
    EXPECT_EQ(m.snapshots, 100);
    const TimeCell& first = m.cells.front();
    ASSERT_GT(first.snapshots, 1);
    EXPECT_EQ(first.snapshots % 2, 0);
    EXPECT_DOUBLE_EQ(first.price(), 1.0901);
    // Above the price both reach: the mean of 10 and 30 per column.
    const std::int64_t above = m.binOf(1.0900) + 10;
    EXPECT_DOUBLE_EQ(first.valueAt(above), 20.0);
    // One pip above the lower price: a bar of 10 there, the other's empty column below.
    EXPECT_DOUBLE_EQ(first.valueAt(m.binOf(1.0900) + 1), 10.0 / 2);
    // Below every column nothing is read: blank, not zero.
    const std::int64_t low = first.bins.front().bin;
    EXPECT_DOUBLE_EQ(first.valueAt(low), 0.0);
    EXPECT_TRUE(std::isnan(first.valueAt(low - 1)));
    EXPECT_EQ(m.snapshotAt(static_cast<double>(first.lastTaken)), first.lastId);
}

// Bars of height `above` at every buy column above the price and `below` below it.
ProfileSet buys(std::int32_t above, std::int32_t below)
{
    ProfileSet p = bars(above);
    for (int i = 1; i < kProfileSize; ++i)
        p.OrderBuyBelow[static_cast<std::size_t>(i)] = below;
    return p;
}

struct Bar {
    Profile ProfileSet::*profile;
    int column;
    std::int32_t height;
};

ProfileSet profiles(std::initializer_list<Bar> set)
{
    ProfileSet p;
    for (const Bar& b : set)
        (p.*b.profile)[static_cast<std::size_t>(b.column)] = b.height;
    return p;
}

GridRequest changeOf(GridSeries series, int binPips = 1)
{
    return {{PairFilter::only(1)}, series, GridMode::Change, binPips};
}

TEST(TimelineMapChange, ACellShowsTheChangeSinceTheLastSnapshotBeforeIt)
{
    // Two snapshots in the first cell, then one a pip higher a cell later: at
    // 1.0900 bin 10900 + i is buy column i above, 10900 - i below.
    struct Taken {
        std::int64_t at;
        double price;
        ProfileSet bars;
    };
    const Taken taken[] = {{kT0, 1.0900, buys(10, 4)}, {kT0 + 100, 1.0900, buys(25, 4)}, {kT0 + 1200, 1.0910, buys(25, 4)}};
    struct {
        const char* what;
        bool before;  // a snapshot before the first: 1.0900, 10 above and none below
        std::int64_t at;
        std::int64_t bin;
        double change;  // NaN: no snapshot reached the bin
    } const cases[] = {
        {"nothing before: all the last snapshot's bars are new", false, kT0, 10905, 25},
        {"nothing before, below", false, kT0, 10895, 4},
        {"since the one before", true, kT0, 10905, 15},
        {"since the one before, below", true, kT0, 10895, 4},
        {"beyond every column", true, kT0, 10900 + 180, kNaN},
        {"a bin that stays", false, kT0 + 1200, 10950, 0},
        {"above before, below now", false, kT0 + 1200, 10903, 4 - 25},
        {"appears with the higher price", false, kT0 + 1200, 10910 + 175, 25},
        {"vanishes with the higher price", false, kT0 + 1200, 10900 - 175, -4},
    };
    for (const auto& c : cases) {
        TimelineMapBuilder b(changeOf(GridSeries::OrdersBuy), kInterval);
        if (c.before)
            b.follow(row(9, kT0 - 1200, 1.0900), buys(10, 0));
        for (std::size_t k = 0; k < std::size(taken); ++k)
            b.add(row(static_cast<std::int64_t>(k) + 1, taken[k].at, taken[k].price), taken[k].bars);
        const TimelineMap m = b.take();
        const TimeCell& cell = m.cells[static_cast<std::size_t>(m.cellAt(static_cast<double>(c.at)))];
        const double shown = cell.valueAt(c.bin);
        EXPECT_TRUE(std::isnan(c.change) ? std::isnan(shown) : shown == c.change) << c.what << ": " << shown;
    }
}

TEST(TimelineMapChange, MergedCellsStillShowTheChangeAcrossThem)
{
    // Heights that go up and down; few cells, so that cells merge again and again.
    const auto height = [](std::int64_t k) { return static_cast<std::int32_t>((k * 7) % 13); };
    TimelineMapBuilder b(changeOf(GridSeries::OrdersBuy), kInterval, 6);
    for (std::int64_t k = 1; k <= 40; ++k)
        b.add(row(k, kT0 + k * 1200, 1.0900), buys(height(k), 0));
    const TimelineMap m = b.take();
    std::int64_t before = 0;  // the id of the last snapshot before the cell
    for (const TimeCell& cell : m.cells) {
        if (cell.snapshots == 0)
            continue;
        EXPECT_EQ(cell.valueAt(10905), static_cast<double>(height(cell.lastId) - (before ? height(before) : 0)))
            << cell.lastId;
        before = cell.lastId;
    }
}

TEST(TimelineMap, ACellKeepsTheStopsOfItsLastSnapshotAndItsMeanShares)
{
    // Binned by 10 pips: buy stops above the price, sell stops below.
    GridRequest request = kBuys;
    request.binPips = 10;
    using P = ProfileSet;
    const ProfileSet first = profiles({{&P::OrderBuyAbove, 20, 50}, {&P::OrderSellBelow, 10, 9},
                                       {&P::TradeBuyAbove, 5, 3}, {&P::TradeSellBelow, 5, 1}});
    const ProfileSet last = profiles({{&P::OrderBuyAbove, 30, 40}, {&P::OrderSellAbove, 30, 40},
                                      {&P::TradeBuyBelow, 5, 1}});
    // Twelve cells at most: cells merge as more snapshots come, the newest stops kept.
    TimelineMapBuilder b(request, kInterval, 12);
    b.add(row(1, kT0, 1.0900), first);
    b.add(row(2, kT0 + 100, 1.0900), last);
    for (std::int64_t k = 3; k <= 40; ++k)
        b.add(row(k, kT0 + k * 1200, 1.0900), k % 2 ? first : last);
    const TimelineMap m = b.take();
    ASSERT_LE(m.cells.size(), 12u);
    for (const TimeCell& cell : m.cells) {
        if (cell.snapshots == 0)
            continue;
        const bool endsWithFirst = cell.lastId % 2 == 1;
        ASSERT_TRUE(cell.buyStops) << cell.lastId;
        EXPECT_EQ(cell.buyStops->centrePips, endsWithFirst ? 10920 : 10930) << cell.lastId;
        EXPECT_EQ(cell.buyStops->value, endsWithFirst ? 50 : 40);
        // The last snapshot has no sell stops below: none, whatever the others had.
        EXPECT_EQ(cell.sellStops.has_value(), endsWithFirst) << cell.lastId;
        if (cell.sellStops) {
            EXPECT_EQ(cell.sellStops->centrePips, 10890);
        }
    }

    // Shares are the mean over the cell. "first" has three longs, all
    // losing, and a short, losing; "last" one long, not losing, and no short,
    // which leaves its losing-short share empty, not 0.
    TimelineMapBuilder pair(request, kInterval);
    pair.add(row(1, kT0, 1.0900), first);
    pair.add(row(2, kT0 + 100, 1.0900), last);
    const TimeCell cell = pair.take().cells.front();
    ASSERT_EQ(cell.snapshots, 2);
    struct {
        CellShare share;
        double mean;
    } const cases[] = {
        {CellShare::BuyOrder, (100.0 * 50 / 59 + 100.0 * 40 / 80) / 2},
        {CellShare::Long, (100.0 * 3 / 4 + 100.0) / 2},
        {CellShare::LosingLong, (100.0 + 0.0) / 2},
        {CellShare::LosingShort, 100.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(cell.share(c.share), c.mean) << static_cast<int>(c.share);
}

TEST(TimelineMap, AShareNoSnapshotOfACellHasIsEmpty)
{
    TimelineMapBuilder b(kBuys, kInterval);
    b.add(row(1, kT0, 1.0900), bars(5));  // orders only
    const TimelineMap m = b.take();
    EXPECT_DOUBLE_EQ(m.cells.front().share(CellShare::BuyOrder), 100.0);
    for (CellShare empty : {CellShare::Long, CellShare::LosingLong, CellShare::LosingShort})
        EXPECT_TRUE(std::isnan(m.cells.front().share(empty))) << static_cast<int>(empty);
}

TEST(TimelineMap, CellsStayBoundedAndAMisreadPriceTakesNothingOver)
{
    TimelineMapBuilder b(kBuys, kInterval);
    std::size_t mostBins = 0;
    for (std::int64_t k = 0; k < 20'000; ++k) {
        // One price read as 9.0962 among prices near 1.09.
        const double price = k == 7'000 ? 9.0962 : 1.0900 + 0.0001 * static_cast<double>(k % 50);
        b.add(row(k + 1, kT0 + k * 1200, price), bars(5));
        if (k % 1000 == 0) {
            std::size_t all = 0;
            for (const TimeCell& c : b.map().cells)
                all += c.bins.size();
            mostBins = std::max(mostBins, all);
        }
    }
    const TimelineMap m = b.take();
    EXPECT_LE(m.cells.size(), static_cast<std::size_t>(kMaxTimeCells));
    EXPECT_GE(m.cells.size(), static_cast<std::size_t>(kMaxTimeCells / 2));
    // Distinct prices, not snapshots; the suspect one not among them.
    EXPECT_EQ(m.prices.size(), 50u);
    // Every cell holds about one snapshot's bins, plus the price's wander.
    EXPECT_LE(mostBins, static_cast<std::size_t>(kMaxTimeCells) * (kProfileSize + 50 + kProfileSize));
    const auto [low, high] = priceAxisRange(m);
    EXPECT_NEAR(low, 1.0900 - 0.0179, 1e-9);
    EXPECT_NEAR(high, 1.0949 + 0.0179, 1e-9);
}

TEST(TimelineMap, AFewSnapshotsWithAMisreadOneKeepTheirAxis)
{
    TimelineMapBuilder b(kBuys, kInterval);
    const double prices[] = {1.0900, 1.0905, 9.0962, 1.0910, 1.0915};
    for (std::int64_t k = 0; k < 5; ++k)
        b.add(row(k + 1, kT0 + k * 1200, prices[k]), bars(5));
    const auto [low, high] = priceAxisRange(b.take());
    EXPECT_NEAR(low, 1.0900 - 0.0179, 1e-9);
    EXPECT_NEAR(high, 1.0915 + 0.0179, 1e-9);
}

TEST(TimelineMap, AgreedPricesAreThe1stTo99thPercentileWidened)
{
    std::map<std::int64_t, std::int64_t> prices;
    EXPECT_GT(agreedPriceRange(prices, 10).first, agreedPriceRange(prices, 10).second);
    for (std::int64_t p = 1; p <= 200; ++p)
        prices[p] = 1;
    EXPECT_EQ(agreedPriceRange(prices, 10), (std::pair<double, double>{2 - 10, 199 + 10}));
    // Few prices: all of them.
    EXPECT_EQ(agreedPriceRange({{5, 1}, {7, 2}}, 1), (std::pair<double, double>{4, 8}));
}

TEST(TimelineMap, TheAxisTakesInTheNewestPriceThoughTheOthersAgreeElsewhere)
{
    TimelineMapBuilder b(kBuys, kInterval);
    // Two hundred snapshots at 1.09, then the price leaves them.
    for (std::int64_t k = 0; k < 200; ++k)
        b.add(row(k + 1, kT0 + k * 1200, 1.0900), bars(5));
    b.add(row(201, kT0 + 200 * 1200, 1.1500), bars(5));
    const auto [low, high] = priceAxisRange(b.take());
    EXPECT_NEAR(low, 1.0900 - 0.0179, 1e-9);
    EXPECT_NEAR(high, 1.1500 + 0.0179, 1e-9);
}

TEST(TimelineMap, AgreedValuesLeaveTheOutliersOut)
{
    std::vector<double> many(200);
    for (std::size_t k = 0; k < many.size(); ++k)
        many[k] = static_cast<double>(k + 1);
    std::vector<double> withOutlier = many;
    withOutlier.back() = 1e6;
    std::vector<double> signedValues = many;
    for (std::size_t k = 0; k < signedValues.size(); k += 2)
        signedValues[k] = -signedValues[k];
    signedValues.front() = -1e6;
    struct {
        const char* what;
        std::vector<double> values;
        bool centred;
        std::pair<double, double> range;
    } const cases[] = {
        {"none", {}, false, {0, 1}},
        {"none, centred", {}, true, {-1, 1}},
        {"few: all of them, from 0", {3, 5, std::nan("")}, false, {0, 5}},
        {"the top 1 % left out", many, false, {0, 199}},
        {"one far value changes nothing", withOutlier, false, {0, 199}},
        {"centred on the sizes", signedValues, true, {-200, 200}},
        {"all zero: at least 0 to 1", {0, 0, 0}, false, {0, 1}},
    };
    for (const auto& c : cases) {
        std::vector<double> values = c.values;
        EXPECT_EQ(agreedValueRange(values, c.centred), c.range) << c.what;
    }
}

struct WidthCase {
    std::int32_t widestScale;
    int pips;
};

class LeastFullBin : public ::testing::TestWithParam<WidthCase> {};

TEST_P(LeastFullBin, EveryBinGetsAColumn)
{
    const WidthCase& c = GetParam();
    EXPECT_EQ(leastFullBinPips(c.widestScale), c.pips);
    // No empty bin within the pictures, wherever the price lies.
    for (std::int64_t price = 10'900; price < 10'920 && c.widestScale > 0; ++price) {
        std::set<std::int64_t> bins;
        for (int i = 0; i < kProfileSize; ++i)
            bins.insert(columnBin(price, c.widestScale, i, +1, c.pips));
        EXPECT_EQ(static_cast<std::int64_t>(bins.size()), *bins.rbegin() - *bins.begin() + 1) << price;
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, LeastFullBin,
                         ::testing::Values(WidthCase{0, 1}, WidthCase{90, 1}, WidthCase{180, 1}, WidthCase{181, 2},
                                           WidthCase{360, 2}, WidthCase{361, 3}, WidthCase{900, 5},
                                           WidthCase{1800, 10}));

TEST(Suspect, APriceFarFromBothNeighboursIsSuspect)
{
    const PricedSnapshot ok{1.0900, 0.0179};
    struct {
        const char* what;
        std::vector<PricedSnapshot> snapshots;
        std::vector<bool> suspect;
    } const cases[] = {
        {"steady", {ok, {1.0910, 0.0179}, ok}, {false, false, false}},
        {"misread in the middle", {ok, {9.0962, 0.0179}, ok}, {false, true, false}},
        {"a jump: far from one neighbour only", {ok, {1.2000, 0.0179}, {1.2000, 0.0179}}, {false, false, false}},
        {"within its own span", {ok, {1.0900 + 0.0170, 0.0179}, ok}, {false, false, false}},
        {"wide pictures reach", {ok, {1.1500, 0.0900}, ok}, {false, false, false}},
        {"at the ends nothing is suspect", {{9.0962, 0.0179}, ok}, {false, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(suspectSnapshots(c.snapshots), c.suspect) << c.what;
}

} // namespace
} // namespace pelmora::test
