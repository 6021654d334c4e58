// SPDX-License-Identifier: GPL-3.0-or-later
// The Timeline's cells on hand-made snapshots: the gap rule, snapshots of one
// cell averaged bin by bin, cells bounded however long the history, a
// misread price that neither stretches the price axis nor adds cells, the
// least bin width without stripes, and the suspect rule.
#include "timeline_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <ostream>

namespace pelmora::test {
namespace {

constexpr std::int64_t kT0 = 1'260'785'133;  // 2009-12-14T10:05:33Z
constexpr double kInterval = 1200;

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

const GridRequest kBuys{1, GridSeries::OrdersBuy, AnalysisMode::Absolute, 1, {}, {}};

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
