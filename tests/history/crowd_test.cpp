// SPDX-License-Identifier: GPL-3.0-or-later
// The crowd of the five pairs: each row against the signals of its pair's
// newest snapshot, the changes over a day and a week against hand sums and
// the snapshots they may be measured against, the week's line, and the
// newest fired alert.
#include "history/analysis/crowd.h"
#include "history_samples.h"

#include <gtest/gtest.h>

#include <ostream>

namespace pelmora::test {
namespace {

constexpr std::int64_t kT0 = 1'260'785'133;  // 2009-12-14T10:05:33Z
// Twenty minutes, so 72 steps make a day; the counts of snapshots below rest on this.
constexpr std::int64_t kStep = 1200;

// A snapshot of the pair whose long share is `longs` percent.
std::int64_t storeShare(HistoryStore& store, std::int16_t pair, std::int64_t takenAt, int longs)
{
    Snapshot s;
    s.takenAt = takenAt;
    s.reading.pairKind = pair;
    // A yen pair is quoted around a hundred times higher, so pair 2 gets a price of that size.
    s.reading.currentPrice = pair == 2 ? 110.25 : 1.25;
    s.reading.scaleOrders = s.reading.scaleTrades = 180;
    // The two bars add up to 100, which makes the long bar's length the share in percent.
    s.reading.profiles.TradeBuyAbove[1] = longs;
    s.reading.profiles.TradeSellAbove[1] = 100 - longs;
    // The picture is made of the eight bytes of the time and then the pair, so snapshots that
    // differ in either have different pictures.
    for (int shift = 0; shift < 64; shift += 8)
        s.tradesPng.push_back(static_cast<std::uint8_t>(takenAt >> shift));
    s.tradesPng.push_back(static_cast<std::uint8_t>(pair));
    return store.store(s).id;
}

// Two empty figures count as the same, and one empty against one set is a failure. The ASSERT
// leaves this helper, not the calling test, so the other figures of a row are still compared.
void expectSame(const std::optional<double>& got, const std::optional<double>& expected, const char* name)
{
    ASSERT_EQ(got.has_value(), expected.has_value()) << name;
    if (expected) {
        EXPECT_DOUBLE_EQ(*got, *expected) << name;
    }
}

// Clusters are compared exactly, not within a tolerance, since both sides come from the same
// stored bars and bin width.
void expectSame(const std::optional<StopCluster>& got, const std::optional<StopCluster>& expected, const char* name)
{
    ASSERT_EQ(got.has_value(), expected.has_value()) << name;
    if (expected) {
        EXPECT_EQ(got->centrePips, expected->centrePips) << name;
        EXPECT_EQ(got->value, expected->value) << name;
    }
}

// One history shared by the tests that need several pairs. Pairs 4 and 5 stay without snapshots,
// which gives the tests empty rows as well.
class Crowd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // EUR/USD for nine days, its long share going round 40..80; USD/JPY
        // and USD/CAD read from the sample pictures, with stop orders.
        storeCrowdedLongHistory(store, kT0, kEurUsdSnapshots);
        for (int n = 0; n < 3; ++n)
            store.store(sampleSnapshot("usdjpy_basic", 2, kT0 + n * kStep, n + 1));
        store.store(sampleSnapshot("eurusd_basic", 3, kT0 + kStep, 1));
    }

    // The share of snapshot k, worked out apart from the store: 40, 77, 73 and so on. It has to
    // match what storeCrowdedLongHistory writes. As 37 and 41 have no common factor, 41 snapshots
    // in a row differ, so a reference that is one off shows.
    static int eurUsdShare(int k) { return 40 + (k * 37) % 41; }

    // The order of these members matters: the path needs the folder and the store needs the path.
    // They are destroyed in reverse, so the store closes before the folder goes.
    ScratchFolder scratch;
    const std::string db = (scratch.path() / "h.sqlite").string();
    HistoryStore store{db, HistoryStore::Access::Write};
    // Nine days leave two days before the week that is measured, so an earlier snapshot taken by
    // mistake would exist and be noticed.
    static constexpr int kEurUsdSnapshots = 9 * 72;
};

TEST_F(Crowd, EachRowHoldsTheSignalsOfItsPairsNewestSnapshot)
{
    // Run at two bin widths, because the stop clusters depend on the width and a row that ignored
    // the request would differ.
    for (const int binPips : {kDefaultSignalBinPips, 1}) {
        SCOPED_TRACE(binPips);
        const std::vector<CrowdRow> rows = crowdRows(store, nullptr, {binPips, false});
        ASSERT_EQ(rows.size(), 5u);
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const CrowdRow& row = rows[k];
            SCOPED_TRACE(row.pairKind);
            EXPECT_EQ(row.pairKind, static_cast<std::int16_t>(k + 1));
            EXPECT_EQ(row.binPips, binPips);
            // The expected figures come from a walk over the pair's snapshots. Each call
            // overwrites the last, so what remains belongs to the final one, the newest.
            std::optional<SnapshotRow> last;
            SnapshotSignals expected;
            SignalRequest request;
            request.snapshots.pair = PairFilter::only(row.pairKind);
            request.binPips = binPips;
            forEachSignals(store, request, [&](const SnapshotRow& r, const SnapshotSignals& s) {
                last = r;
                expected = s;
                return true;
            });
            ASSERT_EQ(row.newest.has_value(), last.has_value());
            // A pair without snapshots still has its row, with an empty line and no figures.
            if (!last) {
                EXPECT_TRUE(row.week.empty());
                EXPECT_FALSE(row.figures.longShare || row.longShareChange24h || row.longShareChange7d);
                continue;
            }
            EXPECT_EQ(row.newest->id, last->id);
            EXPECT_EQ(row.newest->takenAt, last->takenAt);
            EXPECT_EQ(row.newest->currentPrice, last->currentPrice);
            expectSame(row.figures.longShare, expected.longShare, "longShare");
            expectSame(row.figures.buyOrderShare, expected.buyOrderShare, "buyOrderShare");
            expectSame(row.figures.losingLongShare, expected.losingLongShare, "losingLongShare");
            expectSame(row.figures.losingShortShare, expected.losingShortShare, "losingShortShare");
            expectSame(row.figures.buyStops, expected.buyStops, "buyStops");
            expectSame(row.figures.sellStops, expected.sellStops, "sellStops");
            expectSame(row.figures.longShareChange, expected.longShareChange, "longShareChange");
        }
        // The sample pictures have stop orders on both sides: the clusters are compared, not two empties.
        EXPECT_TRUE(rows[1].figures.buyStops && rows[1].figures.sellStops);
    }
}

TEST_F(Crowd, TheChangesAndTheWeekAgreeWithHandSums)
{
    const CrowdRow row = crowdRow(store, nullptr, 1);
    // Index 647, with a share of 76.
    const int last = kEurUsdSnapshots - 1;
    ASSERT_TRUE(row.newest);
    EXPECT_EQ(row.newest->takenAt, kT0 + last * kStep);
    // 72 snapshots a day, every 20 minutes.
    ASSERT_TRUE(row.longShareChange24h && row.longShareChange7d);
    // Snapshot 575 has 77, so the day's change is -1; its neighbours 574 and 576 would give 36 and
    // 3.
    EXPECT_NEAR(*row.longShareChange24h, eurUsdShare(last) - eurUsdShare(last - 72), 1e-9);
    // Snapshot 143 has 42, so the week's change is 34.
    EXPECT_NEAR(*row.longShareChange7d, eurUsdShare(last) - eurUsdShare(last - 7 * 72), 1e-9);
    // The week up to the newest, both ends included.
    ASSERT_EQ(row.week.size(), 7u * 72 + 1);
    // The first point lies exactly a week before the newest, which is why the line has 505 points
    // and not 504.
    EXPECT_EQ(row.week.front().takenAt, row.newest->takenAt - kCrowdWeek);
    for (std::size_t k = 0; k < row.week.size(); ++k)
        EXPECT_DOUBLE_EQ(row.week[k].longShare, eurUsdShare(last - 7 * 72 + static_cast<int>(k))) << k;

    // USD/JPY has no snapshot a day before its newest: no change, and its short line.
    const CrowdRow usdjpy = crowdRow(store, nullptr, 2);
    EXPECT_FALSE(usdjpy.longShareChange24h || usdjpy.longShareChange7d);
    // Its three snapshots span 40 minutes, and the line holds them even though no change can be
    // given.
    EXPECT_EQ(usdjpy.week.size(), 3u);
}

struct ReferenceCase {
    const char* what;
    std::vector<std::pair<std::int64_t, int>> before;  // seconds before the newest, long share
    std::optional<int> dayReference;                   // the long share the day's change starts from
};

std::ostream& operator<<(std::ostream& os, const ReferenceCase& c) { return os << c.what; }

class CrowdReference : public ::testing::TestWithParam<ReferenceCase> {};

// Stores the earlier snapshots and then the newest with a share of 50, so the change shows which
// one was taken as the reference.
TEST_P(CrowdReference, IsTheNewestAtLeastADayBeforeWithinTheStudysWindow)
{
    const ReferenceCase& c = GetParam();
    ScratchFolder scratch;
    HistoryStore store((scratch.path() / "h.sqlite").string(), HistoryStore::Access::Write);
    // Well after kT0, so that every time counted back from it is still later than kT0.
    const std::int64_t now = kT0 + 30 * kCrowdDay;
    for (const auto& [ago, longs] : c.before)
        storeShare(store, 4, now - ago, longs);
    storeShare(store, 4, now, 50);
    const CrowdRow row = crowdRow(store, nullptr, 4);
    ASSERT_EQ(row.longShareChange24h.has_value(), c.dayReference.has_value());
    if (c.dayReference) {
        EXPECT_NEAR(*row.longShareChange24h, 50 - *c.dayReference, 1e-9);
    }
}

constexpr std::int64_t kHour = 3600;

// The window runs from one day to one day and six hours before the newest, both ends included, and
// a second beyond either end gives no change. In the last case 30 and 35 are both in the window
// and 70 is too new; the nearer one, 35, is taken, for a change of 15.
INSTANTIATE_TEST_SUITE_P(
    Times, CrowdReference,
    ::testing::Values(ReferenceCase{"exactly a day before", {{kCrowdDay, 40}}, 40},
                      ReferenceCase{"six hours further back still counts", {{kCrowdDay + 6 * kHour, 45}}, 45},
                      ReferenceCase{"a second more is too old", {{kCrowdDay + 6 * kHour + 1, 45}}, std::nullopt},
                      ReferenceCase{"less than a day before is too new", {{kCrowdDay - 1, 45}}, std::nullopt},
                      ReferenceCase{"the nearest of those a day back or more",
                                    {{kCrowdDay + 2 * kHour, 30}, {kCrowdDay + kHour, 35}, {kHour, 70}}, 35}));

TEST_F(Crowd, HiddenSnapshotsAreLeftOutUnlessAsked)
{
    // The list is newest first, so the second entry is the one the row has to fall back to once
    // the first is hidden.
    const std::vector<SnapshotRow> newest = store.list(PairFilter::only(1), 2);
    const std::int64_t id = newest[0].id;
    store.setHidden(std::span(&id, 1), true);
    EXPECT_EQ(crowdRow(store, nullptr, 1).newest->id, newest[1].id);
    // The second option brings hidden snapshots back, and the same id is the newest again.
    EXPECT_EQ(crowdRow(store, nullptr, 1, {kDefaultSignalBinPips, true}).newest->id, id);
}

TEST_F(Crowd, TheNewestFiredAlertOfEachPair)
{
    AlertLog log(db, HistoryStore::Access::Write);
    const FiredAlert older{"EUR/USD longShare above 70", 1, 5, kT0 + kStep, 71};
    const FiredAlert newer{"EUR/USD buyStopsPrice below 1.2600", 1, 7, kT0 + 3 * kStep, 1.251};
    const FiredAlert usdjpy{"USD/JPY longShare crosses-below 40", 2, 9, kT0 + 2 * kStep, 38.5};
    // Added out of order, the oldest of EUR/USD last, so picking by insertion instead of by the
    // snapshot's time would fail.
    log.add(std::vector{newer, usdjpy, older});
    const std::vector<CrowdRow> rows = crowdRows(store, &log);
    EXPECT_EQ(rows[0].alert, newer);
    // A fired alert keeps its rule as text and has no signal field, so the row's signal has to be
    // read from that text.
    EXPECT_EQ(rows[0].alertSignal, SignalName::BuyStopsPrice);
    EXPECT_EQ(rows[1].alert, usdjpy);
    EXPECT_EQ(rows[1].alertSignal, SignalName::LongShare);
    EXPECT_FALSE(rows[2].alert);
    // Without a log none is looked for.
    EXPECT_FALSE(crowdRow(store, nullptr, 1).alert);
}

} // namespace
} // namespace pelmora::test
