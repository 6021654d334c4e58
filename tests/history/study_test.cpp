// SPDX-License-Identifier: GPL-3.0-or-later
// The study on hand-made histories whose answer is known, and its pairing,
// thinning and buckets on small tables worked by hand.
#include "error.h"
#include "history_samples.h"
#include "study.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace pelmora::test {
namespace {

constexpr std::int64_t kT0 = 1'260'785'133;  // 2009-12-14T10:05:33Z
constexpr std::int64_t kMinute = 60;

TEST(Study, PairsWithinTheWindowAndThinsOverlappingMoves)
{
    // Horizon 1h, so the window is [t + 60, t + 80] minutes.
    struct At {
        std::int64_t minute;
        std::int64_t pips;
        std::optional<double> signal;
    };
    StudyPairing pairing(3600);
    for (const At& a : {At{0, 100, 1.0}, At{20, 105, 2.0}, At{50, 90, 3.0}, At{70, 120, 4.0}, At{130, 80, std::nullopt},
                        At{200, 95, 6.0}, At{215, 110, 7.0}, At{290, 101, 8.0}})
        pairing.add(kT0 + a.minute * kMinute, a.pips, a.signal);
    // Pairs: 0->70, 50->130 (the window's last minute), 70->130, 215->290; 20 finds
    // none by 80 (the next is at 130), 200 none by 280, 130 starts none.
    // Kept: 0->70, then the first from 70 on: 70->130, then from 130 on: 215->290.
    EXPECT_EQ(pairing.pairsBeforeThinning(), 4u);
    const std::vector<StudySample>& kept = pairing.samples();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].signal, 1.0);
    EXPECT_EQ(kept[0].move, 20.0);
    EXPECT_EQ(kept[1].signal, 4.0);
    EXPECT_EQ(kept[1].move, -40.0);
    EXPECT_EQ(kept[2].signal, 7.0);
    EXPECT_EQ(kept[2].move, -9.0);
}

TEST(Study, BucketsOfEqualCountTheLastTakingTheRest)
{
    // In time order; the two 3s fall on both sides of a split of two buckets.
    const std::vector<StudySample> samples{{5, 1}, {1, -2}, {3, 0}, {3, 4}, {2, -1}, {9, 0}, {7, 3}};
    const StudyResult two = studyOf(samples, 9, 2);
    EXPECT_EQ(two.n, 7u);
    EXPECT_EQ(two.pairsBeforeThinning, 9u);
    ASSERT_EQ(two.buckets.size(), 2u);
    const StudyBucket& low = two.buckets[0];
    EXPECT_EQ(std::tie(low.from, low.to, low.count), std::make_tuple(1.0, 3.0, std::size_t{3}));
    EXPECT_DOUBLE_EQ(low.meanMove, -1);
    EXPECT_DOUBLE_EQ(low.medianMove, -1);
    EXPECT_DOUBLE_EQ(*low.downShare, 1) << "the move of 0 is left out";
    // Wilson's interval of 2 out of 2.
    const double z2 = 1.959963984540054 * 1.959963984540054;
    EXPECT_NEAR(*low.downLow, 1 / (1 + z2 / 2), 1e-12);
    EXPECT_DOUBLE_EQ(*low.downHigh, 1);
    const StudyBucket& high = two.buckets[1];
    EXPECT_EQ(std::tie(high.from, high.to, high.count), std::make_tuple(3.0, 9.0, std::size_t{4}));
    EXPECT_DOUBLE_EQ(high.meanMove, 2);
    EXPECT_DOUBLE_EQ(high.medianMove, 2);
    EXPECT_DOUBLE_EQ(*high.downShare, 0);
    EXPECT_DOUBLE_EQ(*two.downShareAll, 2.0 / 5);

    EXPECT_EQ(studyOf(samples, 7, 3).buckets.size(), 3u);
    EXPECT_EQ(studyOf(samples, 7, 3).buckets[2].count, 3u);
    EXPECT_EQ(studyOf(samples, 7, 10).buckets.size(), 7u) << "fewer buckets than asked where n < B";
    EXPECT_FALSE(studyOf({{1, 0}, {2, 0}}, 2, 5).buckets[0].downShare) << "no move: no share";
    EXPECT_TRUE(studyOf({}, 0, 5).buckets.empty());
}

TEST(Study, SpearmanByAverageRanksAndWhenItIsEmpty)
{
    // Ranks of s: 1, 2.5, 2.5, 4; of m: 1, 3, 2, 4.
    EXPECT_NEAR(*spearman({{1, 1}, {2, 3}, {2, 2}, {3, 4}}), 4.5 / std::sqrt(4.5 * 5), 1e-12);
    EXPECT_FALSE(spearman({{2, 1}, {2, 3}, {2, 2}})) << "no spread in s";

    std::vector<StudySample> rising;
    for (int k = 0; k < 9; ++k)
        rising.push_back({static_cast<double>(k), static_cast<double>(k * k)});
    EXPECT_FALSE(studyOf(rising, 9, 5).spearman) << "too few samples";
    rising.push_back({9, 81});
    const StudyResult ten = studyOf(rising, 10, 5);
    EXPECT_EQ(ten.spearman, 1.0);
    EXPECT_EQ(ten.spearmanLow, 1.0) << "an interval of 1 is 1 alone";
    EXPECT_EQ(ten.spearmanHigh, 1.0);
    for (StudySample& s : rising)
        s.move = 5;
    EXPECT_FALSE(studyOf(rising, 10, 5).spearman) << "no spread in m";
}

TEST(Study, APriceThatIgnoresTheSignalGivesAnIntervalAroundZero)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> signal(300, 800);
    std::uniform_int_distribution<int> step(-15, 15);
    StudyPairing pairing(1200);
    std::int64_t pips = 12'500;
    for (int k = 0; k < 600; ++k) {
        pairing.add(kT0 + 1200 * k, pips, signal(random) / 10.0);
        pips += step(random);
    }
    const StudyResult r = studyOf(pairing.samples(), pairing.pairsBeforeThinning(), 5);
    EXPECT_EQ(r.n, 599u);
    ASSERT_TRUE(r.spearman);
    EXPECT_LT(*r.spearmanLow, 0);
    EXPECT_GT(*r.spearmanHigh, 0);
    EXPECT_LT(*r.spearmanHigh - *r.spearmanLow, 0.2);
}

// Every 20 minutes for 10 days; the long share goes round 40..80, and the
// price 4 hours later is 10 pips lower after a long share above 60, 10
// pips higher after the others.
TEST(Study, ACrowdedLongSideFollowedByFallsIsFound)
{
    ScratchFolder scratch;
    HistoryStore store((scratch.path() / "h.sqlite").string(), HistoryStore::Access::Write);
    constexpr int kSnapshots = 720;
    constexpr int kAhead = 12;  // 4 h
    storeCrowdedLongHistory(store, kT0, kSnapshots);
    StudyRequest rq;
    rq.horizon = parseHorizon("4h");
    const StudyResult r = runStudy(store, rq);
    EXPECT_EQ(r.pairsBeforeThinning, static_cast<std::size_t>(kSnapshots - kAhead));
    EXPECT_EQ(r.n, static_cast<std::size_t>(kSnapshots / kAhead - 1)) << "one kept every 4 hours";
    ASSERT_EQ(r.buckets.size(), 5u);
    EXPECT_EQ(r.buckets[0].downShare, 0.0);
    EXPECT_EQ(r.buckets[1].downShare, 0.0);
    EXPECT_EQ(r.buckets[3].downShare, 1.0);
    EXPECT_EQ(r.buckets[4].downShare, 1.0);
    EXPECT_EQ(r.buckets[4].meanMove, -10.0);
    ASSERT_TRUE(r.spearman);
    EXPECT_LT(*r.spearman, -0.8);
    EXPECT_LT(*r.spearmanHigh, 0);
    EXPECT_NE(studySentence(rq, r).find("excludes zero"), std::string::npos);

    // The same over a range, and its JSON with a null where a figure is empty.
    rq.to = kT0 + 1200 * 24;
    const nlohmann::ordered_json j = studyJson(rq, runStudy(store, rq));
    EXPECT_EQ(j["n"], 1);
    EXPECT_TRUE(j["spearman"].is_null());
    EXPECT_EQ(j["buckets"].size(), 1u);
}

TEST(Study, RefusesWhatItCannotStudy)
{
    for (std::string_view bad : {"4", "h", "0h", "4x", "-1h", "1.5h", "99999d"})
        EXPECT_THROW(parseHorizon(bad), Error) << bad;
    EXPECT_EQ(parseHorizon("30m"), 1800);
    EXPECT_EQ(horizonText(parseHorizon("24h")), "1d");
    ScratchFolder scratch;
    HistoryStore store((scratch.path() / "h.sqlite").string(), HistoryStore::Access::Write);
    StudyRequest rq;
    rq.signal = SignalName::BuyStopsPrice;
    EXPECT_THROW(runStudy(store, rq), Error);
    rq.signal = SignalName::LongShare;
    rq.buckets = 0;
    EXPECT_THROW(runStudy(store, rq), Error);
}

TEST(Study, SignalsRoundedAsTheyArePrinted)
{
    EXPECT_EQ(roundedSignal(66.66666), 66.7);
    EXPECT_EQ(roundedSignal(-0.04), 0.0);
    EXPECT_FALSE(std::signbit(roundedSignal(-0.04)));
}

} // namespace
} // namespace pelmora::test
