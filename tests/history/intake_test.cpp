// SPDX-License-Identifier: GPL-3.0-or-later
// The one road of a new snapshot: stored, its pair's rules checked against
// the pair's previous snapshot, whoever took the one before in.
#include "history/alerts/alert_log.h"
#include "history/intake.h"
#include "history_samples.h"

#include <gtest/gtest.h>

#include <fstream>

namespace pelmora::test {
namespace {

// Feeds snapshots through TakeIn and checks what comes back and what is kept. Each test writes a
// rule file, opens a store for writing on a scratch database and takes in snapshots built by one
// helper. State carries over between calls on the same store, so the order of the TakeIn calls
// decides which rules fire.
constexpr std::int64_t kT0 = 1'260'785'133;  // 2009-12-14T10:05:33Z

// The two bar counts add up to 100, so longBars doubles as the percentage: 72 against 28 gives a
// long share of 72. Each step of n moves the time by 1200 seconds and changes the picture byte,
// while equal arguments build an identical snapshot.
Snapshot longShareSnapshot(std::int64_t n, int longBars)
{
    Snapshot s;
    s.takenAt = kT0 + 1200 * n;
    s.reading.pairKind = 1;
    s.reading.currentPrice = 1.25;
    s.reading.scaleOrders = s.reading.scaleTrades = 180;
    s.reading.profiles.TradeBuyAbove[1] = longBars;
    s.reading.profiles.TradeSellAbove[1] = 100 - longBars;
    s.tradesPng = {static_cast<std::uint8_t>(n)};
    return s;
}

class Intake : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The temporary stream closes at the end of the statement, so the rule is on disk before
        // TakeIn reads it.
        std::ofstream(rules_) << "EUR/USD longShare crosses-above 70\n";
    }
    // Declared first because the initialisers of both paths below call it.
    ScratchFolder scratch_;
    std::string path_ = (scratch_.path() / "h.sqlite").string();
    std::string rules_ = (scratch_.path() / "alerts.conf").string();
};

TEST_F(Intake, ChecksEachNewSnapshotAgainstThePairsPreviousOne)
{
    HistoryStore store(path_, HistoryStore::Access::Write);
    // 65, then 72 from another source, then 74: the crossing is 65 to 72.
    const IntakeOutcome first = TakeIn(store, longShareSnapshot(0, 65), rules_);
    const IntakeOutcome crossing = TakeIn(store, longShareSnapshot(1, 72), rules_);
    const IntakeOutcome after = TakeIn(store, longShareSnapshot(2, 74), rules_);
    EXPECT_EQ(first.result, IntakeResult::Stored);
    EXPECT_TRUE(first.alerts.empty());
    // Fatal on failure, since the next check indexes the first alert.
    ASSERT_EQ(crossing.alerts.size(), 1u);
    EXPECT_EQ(crossing.alerts[0], (FiredAlert{"EUR/USD longShare crosses-above 70", 1, crossing.id, kT0 + 1200, 72}));
    EXPECT_TRUE(after.alerts.empty());
    EXPECT_EQ(after.alertProblem, "");

    std::vector<FiredAlert> kept;
    AlertLog(path_, HistoryStore::Access::Read).forEach(PairFilter::only(1), [&](const FiredAlert& a) { return kept.push_back(a), true; });
    EXPECT_EQ(kept, crossing.alerts);

    // The same snapshot again is there already: nothing checked, nothing kept twice.
    const IntakeOutcome again = TakeIn(store, longShareSnapshot(1, 72), rules_);
    EXPECT_EQ(again.result, IntakeResult::Same);
    EXPECT_EQ(again.id, crossing.id);
    EXPECT_TRUE(again.alerts.empty());
}

TEST_F(Intake, ARuleFileThatFailsIsToldAndTheSnapshotKept)
{
    // Opening for output truncates, so this line replaces the rule from SetUp.
    std::ofstream(rules_) << "EUR/USD longShare beside 70\n";
    HistoryStore store(path_, HistoryStore::Access::Write);
    const IntakeOutcome taken = TakeIn(store, longShareSnapshot(0, 65), rules_);
    EXPECT_EQ(taken.result, IntakeResult::Stored);
    EXPECT_NE(taken.alertProblem.find("beside"), std::string::npos) << taken.alertProblem;
    EXPECT_TRUE(store.load(taken.id).has_value());
}

} // namespace
} // namespace pelmora::test
