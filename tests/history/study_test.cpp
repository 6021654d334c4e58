// SPDX-License-Identifier: GPL-3.0-or-later
// The study on small tables worked by hand (pairing, ranks, buckets, Holm,
// the chi-square tail) and on planned histories whose answer is known: a
// relation is found in the whole period and both halves, a persistent
// signal lengthens the blocks, the same data give the same figures on any
// number of threads, and the drawn history reads as its plan.
#include "base/error.h"
#include "history_samples.h"
#include "planned_history.h"
#include "history/analysis/study.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pelmora::test {
namespace {

// Checks the study from its parts up to whole runs. Small tables fix the pairing, the buckets, the
// chi-square test, Holm's adjustment and the rank correlation to figures that can be worked by
// hand. Planned histories then go through studySamples and studyOf, or through a store and
// runStudy, where only the direction and strength of the result are known beforehand. The planned
// history's own text form and its errors are tested too, since other tests rely on it.
constexpr std::int64_t kT0 = 1'260'785'133;  // 2009-12-14T10:05:33Z
constexpr std::int64_t kMinute = 60;

// Samples every 20 minutes with the given signals and moves.
std::vector<StudySample> samplesOf(const std::vector<std::pair<double, double>>& figures)
{
    std::vector<StudySample> out;
    // The size before the push numbers the sample, so sample k is taken at kT0 + 1200 * k.
    for (const auto& [signal, move] : figures)
        out.push_back({signal, move, kT0 + 1200 * static_cast<std::int64_t>(out.size()), 3600});
    return out;
}

TEST(Study, PairsEverySnapshotThatHasAPartnerInItsWindow)
{
    // Horizon 1h, so the window is [t + 60, t + 80] minutes.
    struct At {
        std::int64_t minute;
        std::int64_t pips;
        std::optional<double> signal;
    };
    StudyPairing pairing(3600);
    // The snapshot at 130 has no signal: it can end a move but not start one.
    for (const At& a : {At{0, 100, 1.0}, At{20, 105, 2.0}, At{50, 90, 3.0}, At{70, 120, 4.0}, At{130, 80, std::nullopt},
                        At{200, 95, 6.0}, At{215, 110, 7.0}, At{290, 101, 8.0}})
        pairing.add(kT0 + a.minute * kMinute, a.pips, a.signal);
    // 0->70, 50->130 (the window's last minute), 70->130, 215->290; 20 finds
    // none by 80 (the next is at 130), 200 none by 280, 130 starts none.
    struct Want {
        double signal, move;
        std::int64_t minute, span;
    };
    // A move is the partner's price less the starting one: 120 - 100 = 20, 80 - 90 = -10, 80 - 120
    // = -40 and 101 - 110 = -9.
    const Want want[] = {{1, 20, 0, 70}, {3, -10, 50, 80}, {4, -40, 70, 60}, {7, -9, 215, 75}};
    const std::vector<StudySample>& got = pairing.samples();
    ASSERT_EQ(got.size(), std::size(want));
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].signal, want[k].signal) << k;
        EXPECT_EQ(got[k].move, want[k].move) << k;
        EXPECT_EQ(got[k].takenAt, kT0 + want[k].minute * kMinute) << k;
        EXPECT_EQ(got[k].span, want[k].span * kMinute) << k;
    }
    // The spans are 70, 80, 60 and 75 minutes: 285 over four samples is a mean of 71.25.
    const StudyResult r = studyOf(got, 5);
    EXPECT_EQ(r.spanMin, 60 * kMinute);
    EXPECT_EQ(r.spanMax, 80 * kMinute);
    EXPECT_DOUBLE_EQ(r.spanMean, 71.25 * kMinute);
}

TEST(Study, BucketsByRankDifferInSizeByOneAtMost)
{
    struct Case {
        std::size_t n;
        int buckets;
        std::vector<std::size_t> sizes;
    };
    // The sizes are those of edges at n * k / buckets rounded down. For 9 in 5 the edges are 0, 1,
    // 3, 5, 7, 9, so the short bucket comes first. With more buckets than samples there is one for
    // each sample.
    const Case cases[] = {
        {9, 5, {1, 2, 2, 2, 2}},
        {166, 7, {23, 24, 24, 23, 24, 24, 24}},
        {7, 10, {1, 1, 1, 1, 1, 1, 1}},
        {10, 1, {10}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<double, double>> figures;
        // None of these n shares a factor with 37, so the signals are all distinct and only their
        // order in time is mixed.
        for (std::size_t k = 0; k < c.n; ++k)
            figures.push_back({static_cast<double>((k * 37) % c.n), static_cast<double>(k % 3) - 1});
        const StudyResult r = studyOf(samplesOf(figures), c.buckets, 1);
        std::vector<std::size_t> sizes;
        for (const StudyBucket& b : r.buckets)
            sizes.push_back(b.count);
        EXPECT_EQ(sizes, c.sizes) << c.n << " in " << c.buckets;
    }
}

TEST(Study, BucketsSplitTiesInTimeOrderAndCompareEachWithTheRest)
{
    // In time order; the 3s fall on both sides of the split of two buckets.
    const auto samples = samplesOf({{5, 1}, {1, -2}, {3, 0}, {3, 4}, {3, -1}, {9, 0}, {7, 3}, {2, -1}});
    // Sorted by signal the moves are -2, -1, 0, 4 and then -1, 1, 3, 0. The lower four have a mean
    // of 1/4 and a median halfway between -1 and 0.
    const StudyResult r = studyOf(samples, 2, 1);
    ASSERT_EQ(r.buckets.size(), 2u);
    const StudyBucket& low = r.buckets[0];  // 1, 2, 3 (0), 3 (+4)
    EXPECT_EQ(std::tie(low.from, low.to, low.count), std::make_tuple(1.0, 3.0, std::size_t{4}));
    EXPECT_DOUBLE_EQ(low.meanMove, 0.25);
    EXPECT_DOUBLE_EQ(low.medianMove, -0.5);
    EXPECT_DOUBLE_EQ(*low.downShare, 2.0 / 3) << "the move of 0 is left out";
    const StudyBucket& high = r.buckets[1];  // 3 (-1), 5, 7, 9
    EXPECT_EQ(std::tie(high.from, high.to, high.count), std::make_tuple(3.0, 9.0, std::size_t{4}));
    EXPECT_DOUBLE_EQ(*high.downShare, 1.0 / 3);
    EXPECT_DOUBLE_EQ(*low.restDownShare, 1.0 / 3) << "the other bucket's share, not all samples'";
    EXPECT_DOUBLE_EQ(*high.restDownShare, 2.0 / 3);
    // Three falls among the six moves that are not 0.
    EXPECT_DOUBLE_EQ(*r.downShareAll, 0.5);
    EXPECT_EQ(r.zeroMoves, 2u);
    // Pearson's chi-square of the 2 x 2 table (2 down, 1 up; 1 down, 2 up), one degree of freedom.
    ASSERT_TRUE(r.bucketChiSquare);
    EXPECT_EQ(r.bucketDegrees, 1);
    // Three falls and three rises over two equal buckets make 1.5 expected in each cell, so the
    // sum is 4 * 0.25 / 1.5 = 2/3.
    EXPECT_NEAR(*r.bucketChiSquare, 2.0 / 3, 1e-12);
    EXPECT_NEAR(*r.bucketP, 0.414216, 1e-6);

    // Fewer distinct signals than buckets: one a value; a constant signal is one bucket.
    const auto threeValues = samplesOf({{1, 1}, {2, -1}, {1, 2}, {3, 1}, {2, 1}, {3, -2}});
    EXPECT_EQ(studyOf(threeValues, 5, 1).buckets.size(), 3u);
    const StudyResult constant = studyOf(samplesOf({{60, 1}, {60, -1}, {60, 2}}), 5, 1);
    // Asserted first, as the next line is about a single bucket: even with five asked for, equal
    // signals cannot be told apart.
    ASSERT_EQ(constant.buckets.size(), 1u);
    EXPECT_FALSE(constant.bucketP) << "one bucket: nothing to compare";
    EXPECT_FALSE(studyOf(samplesOf({{1, 0}, {2, 0}}), 5, 1).buckets[0].downShare) << "no move: no share";
    EXPECT_TRUE(studyOf({}, 5).buckets.empty());
}

TEST(Study, ChiSquareTailAndHolmsAdjustment)
{
    struct Tail {
        double x;
        int degrees;
        double p;
    };
    // The tolerance is relative, so that the tail near 4e-8 is really checked and not passed by
    // being small.
    for (const Tail& t : {Tail{3.841459, 1, 0.05}, Tail{5.991465, 2, 0.05}, Tail{11.070498, 5, 0.05},
                          Tail{0.5, 3, 0.918891}, Tail{40, 4, 4.3284e-8}, Tail{0, 2, 1}})
        EXPECT_NEAR(chiSquareTail(t.x, t.degrees), t.p, t.p * 1e-5 + 1e-12) << t.x << " " << t.degrees;

    // Sorted 0.005, 0.01, 0.03, 0.04 times 4, 3, 2, 1, never falling; an empty p does not count.
    const std::vector<std::optional<double>> p{0.01, 0.04, std::nullopt, 0.03, 0.005};
    // 0.005 * 4 = 0.02, 0.01 * 3 = 0.03 and 0.03 * 2 = 0.06. The last, 0.04 * 1, would fall to
    // 0.04 and is held at 0.06. The results stand in the order of the input, with the empty one in
    // its place.
    const std::vector<std::optional<double>> want{0.03, 0.06, std::nullopt, 0.06, 0.02};
    const auto got = holmAdjusted(p);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        ASSERT_EQ(got[k].has_value(), want[k].has_value()) << k;
        if (want[k]) {
            EXPECT_NEAR(*got[k], *want[k], 1e-15) << k;
        }
    }
    // 0.8 * 2 is 1.6 and is cut to 1; 0.9 may not fall below that.
    EXPECT_EQ(holmAdjusted({0.9, 0.8}), (std::vector<std::optional<double>>{1.0, 1.0})) << "at most 1";
}

// Equal values share the mean of their ranks. In the first table the deviations from 2.5 are -1.5,
// 0, 0, 1.5 and -1.5, 0.5, -0.5, 1.5, so the products sum to 4.5 and the squares to 4.5 and 5.
TEST(Study, SpearmanByAverageRanksAndAPerfectRelationWithoutInterval)
{
    // Ranks of s: 1, 2.5, 2.5, 4; of m: 1, 3, 2, 4.
    EXPECT_NEAR(*spearman(samplesOf({{1, 1}, {2, 3}, {2, 2}, {3, 4}})), 4.5 / std::sqrt(4.5 * 5), 1e-12);
    EXPECT_FALSE(spearman(samplesOf({{2, 1}, {2, 3}, {2, 2}}))) << "no spread in s";

    // The squares rise with k but not in a straight line. Their ranks agree fully, so the rank
    // correlation is exactly 1 once there are enough samples.
    std::vector<std::pair<double, double>> rising;
    for (int k = 0; k < 9; ++k)
        rising.push_back({k, k * k});
    EXPECT_FALSE(studyOf(samplesOf(rising), 5).whole.spearman) << "too few samples";
    for (int k = 9; k < 60; ++k)
        rising.push_back({k, k * k});
    const StudyResult perfect = studyOf(samplesOf(rising), 5);
    EXPECT_EQ(perfect.whole.spearman, 1.0);
    EXPECT_TRUE(perfect.whole.perfect);
    EXPECT_FALSE(perfect.whole.low) << "no interval of [1, 1]";
    // A perfect relation has no interval and so does not count as evidence; the sentence has words
    // of its own for it.
    EXPECT_FALSE(perfect.evidence);
    EXPECT_NE(studySentence(StudyRequest{}, perfect).find("perfect in these data"), std::string::npos);
    // With all moves equal every rank is tied, and the correlation has no value at all, not 0.
    for (auto& f : rising)
        f.second = 5;
    EXPECT_FALSE(studyOf(samplesOf(rising), 5).whole.spearman) << "no spread in m";
}

TEST(Study, TheSameDataGiveTheSameFiguresOnAnyNumberOfThreads)
{
    const auto snapshots = plannedSnapshots(makePlan(PlanKind::Independent, 3000, 5));
    const auto samples = studySamples(snapshots, SignalName::LongShare, 4 * 3600);
    // Whole JSON documents are compared, so a difference in any figure they hold shows. The last
    // argument of studyOf is the number of threads.
    const nlohmann::ordered_json one = studyJson(StudyRequest{}, studyOf(samples, 5, 1));
    EXPECT_EQ(studyJson(StudyRequest{}, studyOf(samples, 5, 8)), one);
    EXPECT_EQ(studyJson(StudyRequest{}, studyOf(samples, 5, 3)), one);
    EXPECT_EQ(one["bootstrap"], kStudyBootstrap);
    // The interval and the p-value come from the same replicates.
    const StudyResult r = studyOf(samples, 5, 1);
    ASSERT_TRUE(r.whole.p);
    // An interval to one side of zero must go with a p of at most 0.05. The other way round the
    // bound is 0.046, which leaves a little room at the edge.
    if (r.whole.side() != 0) {
        EXPECT_LE(*r.whole.p, 0.05);
    } else {
        EXPECT_GE(*r.whole.p, 0.046);
    }
}

TEST(Study, BlocksCoverTheMovesOverlapAndThePersistence)
{
    // Independent signal, 4 h moves every 20 minutes: a move overlaps the next 11.
    const auto independent = studySamples(plannedSnapshots(makePlan(PlanKind::Independent, 3000, 2)),
                                          SignalName::LongShare, 4 * 3600);
    // The move's own step and the 11 it overlaps make 12, and 12 * 20 minutes are the 240 below.
    EXPECT_EQ(studyBlockLength(independent), 12u);
    EXPECT_EQ(studyOf(independent, 5).blockMinutes, 240);
    // A signal that persists for a day and a price with a trend: longer blocks.
    const auto persistent = studySamples(plannedSnapshots(makePlan(PlanKind::PersistentUnrelated, 3000, 2)),
                                         SignalName::LongShare, 4 * 3600);
    EXPECT_GT(studyBlockLength(persistent), 40u);
}

TEST(Study, ARelationIsFoundInTheWholePeriodAndBothHalves)
{
    const auto snapshots = plannedSnapshots(makePlan(PlanKind::Related, 2000, 77, 1.2));
    StudyRequest rq;
    const StudyResult r = studyOf(studySamples(snapshots, SignalName::LongShare, rq.horizon), 5);
    // The last 12 snapshots have no partner a horizon later and give no sample.
    EXPECT_EQ(r.n, 2000u - 12);
    ASSERT_TRUE(r.whole.high);
    EXPECT_LT(*r.whole.high, 0);
    for (const StudyHalf& h : r.halves) {
        EXPECT_EQ(h.correlation.side(), -1);
        // A sample or two may be lost where the period is divided, hence the margin.
        EXPECT_NEAR(static_cast<double>(h.correlation.n), static_cast<double>(r.n) / 2, 2);
    }
    // The halves may not overlap in time, or the second would not test the first on other data.
    EXPECT_LT(r.halves[0].to, r.halves[1].from);
    EXPECT_TRUE(r.evidence);
    EXPECT_NE(studySentence(rq, r).find("evidence of a relation"), std::string::npos);
    ASSERT_TRUE(r.bucketP);
    EXPECT_LT(*r.bucketP, 0.01);
    // The whole interval of the lowest bucket's mean must lie above that of the highest, which
    // asks for more than the two means being in order.
    EXPECT_GT(*r.buckets.front().meanLow, *r.buckets.back().meanHigh) << "a high signal, lower moves";
}

TEST(Study, NoEvidenceWhereTheHalvesDisagree)
{
    // The first half falls after a high signal, the second half rises a little.
    std::vector<std::pair<double, double>> figures;
    // 37 and 101 share no factor, so the signal runs through all of 0 to 100 in mixed order. The
    // first 200 moves fall by a full point for each point of signal, the rest rise by 0.3, each
    // with some scatter. The stronger first half keeps the whole period negative.
    for (int k = 0; k < 400; ++k) {
        const double s = (k * 37) % 101;
        figures.push_back({s, k < 200 ? -s + (k * 13) % 31 : 0.3 * s + (k * 17) % 53});
    }
    const StudyResult r = studyOf(samplesOf(figures), 5);
    ASSERT_TRUE(r.whole.high);
    EXPECT_LT(*r.whole.high, 0) << "the whole period excludes zero";
    EXPECT_EQ(r.halves[0].correlation.side(), -1);
    EXPECT_EQ(r.halves[1].correlation.side(), 1);
    // The whole period alone would pass here; the second half, with the opposite sign, is what
    // denies the evidence.
    EXPECT_FALSE(r.evidence);
    EXPECT_NE(studySentence(StudyRequest{}, r).find("no evidence that holds out of sample"), std::string::npos);
}

TEST(Study, APlannedHistoryReadsAsItsPlan)
{
    // Rows of the same figures twice, a pause, and a share of 0 and 100.
    std::vector<PlanRow> rows = makePlan(PlanKind::Independent, 40, 3);
    rows[5] = rows[4];
    // The copy took over row 4's time too, so it is moved on by one step.
    rows[5].takenAt = rows[4].takenAt + 1200;
    // In tenths of a percent, 0 and 1000 are the two ends, where one side has no positions at all.
    rows[7].longTenths = 0;
    rows[8].longTenths = 1000;
    rows[9].buyOrderTenths = 555;
    // Comes last, because the changes above address rows by their place in the full plan. It
    // leaves 35 rows with a gap in time.
    rows.erase(rows.begin() + 20, rows.begin() + 25);
    ScratchFolder scratch;
    HistoryStore store((scratch.path() / "h.sqlite").string(), HistoryStore::Access::Write);
    // The rows pass through the text form on their way into the store, so writing and parsing the
    // plan are tested as well.
    EXPECT_EQ(writePlannedHistory(store, parsePlan(planCsv(rows))), static_cast<int>(rows.size()));
    StudyRequest all;
    const std::vector<StudySnapshot> read = readStudySnapshots(store, all);
    // Worked out from the rows without a store, to compare with what was read back from the bars.
    const std::vector<StudySnapshot> planned = plannedSnapshots(rows);
    ASSERT_EQ(read.size(), planned.size());
    for (std::size_t k = 0; k < read.size(); ++k) {
        EXPECT_EQ(read[k].takenAt, planned[k].takenAt) << k;
        EXPECT_EQ(read[k].pricePips, planned[k].pricePips) << k;
        EXPECT_EQ(read[k].values, planned[k].values) << k;
    }
}

TEST(Study, APlanThatIsWrongSaysWhichLineAndWhy)
{
    const std::string head = "takenAt,pair,price,longShare,buyOrderShare\n";
    struct Case {
        std::string csv;
        std::string why;
    };
    const Case cases[] = {
        {"", "starts with the line"},
        {"when,pair,price\n", "starts with the line"},
        {head + "2009-12-14T10:00:00Z,EUR/USD,1.3000,55.3\n", "Line 2 of the plan: it takes 5 fields, not 4"},
        {head + "2009-12-14T10:00:00Z,EUR/USD,1.3000,55,40\nyesterday,EUR/USD,1.3000,55,40\n", "Line 3"},
        {head + "2009-12-14T10:00:00Z,EUR/GOLD,1.3000,55,40\n", "'EUR/GOLD' is no pair"},
        {head + "2009-12-14T10:00:00Z,EUR/USD,1.30,55,40\n", "'1.30' is no price of EUR/USD with 4 decimals"},
        {head + "2009-12-14T10:00:00Z,USD/JPY,1.3000,55,40\n", "no price of USD/JPY with 2 decimals"},
        {head + "2009-12-14T10:00:00Z,EUR/USD,1.3000,55.25,40\n", "not '55.25'"},
        {head + "2009-12-14T10:00:00Z,EUR/USD,1.3000,55,100.1\n", "not '100.1'"},
        {head + "2009-12-14T10:00:00Z,EUR/USD,1.3000,-5,40\n", "not '-5'"},
    };
    for (const Case& c : cases) {
        try {
            parsePlan(c.csv);
            // Reached only when the plan was accepted, which is a failure in itself.
            ADD_FAILURE() << c.csv;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
    }
    // Shares of exactly 0 and 100 are accepted, and so is a line ending in CR LF. A price with two
    // decimals is counted in hundredths: 110.25 is 11025.
    EXPECT_EQ(parsePlan(head + "2009-12-14T10:00:00Z,USD/JPY,110.25,0,100\r\n").front().priceUnits, 11025);
}

TEST(Study, ACrowdedLongSideFollowedByFallsIsFound)
{
    ScratchFolder scratch;
    HistoryStore store((scratch.path() / "h.sqlite").string(), HistoryStore::Access::Write);
    constexpr int kSnapshots = 720;
    storeCrowdedLongHistory(store, kT0, kSnapshots);
    StudyRequest rq;
    rq.horizon = parseHorizon("4h");
    const StudyResult r = runStudy(store, rq);
    // Four hours at 20 minutes a snapshot are 12 steps, so the last 12 have no partner: 708
    // samples.
    EXPECT_EQ(r.n, static_cast<std::size_t>(kSnapshots - 12)) << "every snapshot with a partner";
    ASSERT_EQ(r.buckets.size(), 5u);
    // No fall in the lowest fifth of the signal, nothing but falls of 10 pips in the highest.
    EXPECT_EQ(r.buckets[0].downShare, 0.0);
    EXPECT_EQ(r.buckets[4].downShare, 1.0);
    EXPECT_EQ(r.buckets[4].meanMove, -10.0);
    ASSERT_TRUE(r.whole.high);
    EXPECT_LT(*r.whole.high, 0);
    EXPECT_TRUE(r.evidence);

    // The same over a range too short for a correlation, and its JSON with nulls.
    rq.snapshots.to = kT0 + 1200 * 18;
    const nlohmann::ordered_json j = studyJson(rq, runStudy(store, rq));
    EXPECT_EQ(j["n"], 6);
    EXPECT_TRUE(j["spearman"].is_null());
    EXPECT_EQ(j["evidence"], false);
    // Both halves stay in the JSON even when there is no correlation to report in them.
    EXPECT_EQ(j["halves"].size(), 2u);
}

TEST(Study, RefusesWhatItCannotStudy)
{
    // "99999d" is well formed and refused for its length alone.
    for (std::string_view bad : {"4", "h", "0h", "4x", "-1h", "1.5h", "99999d"})
        EXPECT_THROW(parseHorizon(bad), Error) << bad;
    EXPECT_EQ(parseHorizon("30m"), 1800);
    // The text uses the largest unit that fits, so what was read as 24h is written as 1d.
    EXPECT_EQ(horizonText(parseHorizon("24h")), "1d");
    EXPECT_EQ(parseHorizons("30m,2h,1d"), (std::vector<std::int64_t>{1800, 7200, 86'400}));
    // "1h,60m" names the same horizon twice, in different units, so the duplicate has to be found
    // by its seconds and not by its text.
    for (std::string_view bad : {"", "1h,", "1h,,4h", "1h,60m", "1h;4h"})
        EXPECT_THROW(parseHorizons(bad), Error) << bad;
    ScratchFolder scratch;
    HistoryStore store((scratch.path() / "h.sqlite").string(), HistoryStore::Access::Write);
    StudyRequest rq;
    rq.signal = SignalName::BuyStopsPrice;
    EXPECT_THROW(runStudy(store, rq), Error);
    // Back to a signal that can be studied, so that the second refusal can only come from the
    // number of buckets.
    rq.signal = SignalName::LongShare;
    rq.buckets = 0;
    EXPECT_THROW(runStudy(store, rq), Error);
}

TEST(Study, SignalsRoundedAsTheyArePrinted)
{
    EXPECT_EQ(roundedSignal(66.66666), 66.7);
    EXPECT_EQ(roundedSignal(-0.04), 0.0);
    // -0.0 equals 0.0, so the comparison above would not notice a minus sign; it would show in
    // print.
    EXPECT_FALSE(std::signbit(roundedSignal(-0.04)));
    EXPECT_EQ(roundedSignal(0.15), 0.2) << "a half goes away from zero though 0.15 lies below it";
    EXPECT_EQ(roundedSignal(-0.15), -0.2);
}

} // namespace
} // namespace pelmora::test
