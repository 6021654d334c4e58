// SPDX-License-Identifier: GPL-3.0-or-later
// The recording's watch over its own rounds: told once after three failed
// rounds, once again on recovery, across programs through its state file.
#include "history_samples.h"
#include "history/recording/recording_watch.h"

#include <gtest/gtest.h>

#include <fstream>

namespace pelmora::test {
namespace {

constexpr std::int64_t kT0 = 1'260'785'133;  // 2009-12-14T10:05:33Z
constexpr std::int64_t kRound = 20 * 60;

IntakeOutcome round(std::int16_t pair, IntakeResult result, const std::string& reason = {},
                   IntakeOutcome::Failure failure = IntakeOutcome::Failure::Download)
{
    IntakeOutcome r;
    r.pairKind = pair;
    r.result = result;
    r.reason = reason;
    r.failure = failure;
    return r;
}

TEST(RecordingWatch, ToldOnceAfterThreeFailuresAndOnceOnRecoveryEachRoundANewProgram)
{
    ScratchFolder scratch;
    const std::string state = (scratch.path() / "state" / "recording-watch").string();
    struct Step {
        std::int16_t pair;
        IntakeResult result;
        const char* told;  // summary, or nullptr for nothing
    };
    const Step steps[] = {
        {1, IntakeResult::Failed, nullptr},
        {1, IntakeResult::Failed, nullptr},
        {2, IntakeResult::Failed, nullptr},  // another pair counts on its own
        {1, IntakeResult::Failed, "EUR/USD: no picture for an hour"},
        {1, IntakeResult::Failed, nullptr},  // still failing: not told again
        {1, IntakeResult::Same, "EUR/USD: recording again"},
        {1, IntakeResult::Stored, nullptr},
        {2, IntakeResult::Stored, nullptr},  // its failure was never told, so neither is its recovery
    };
    int n = 0;
    for (const Step& s : steps) {
        // Each round is a program of its own, as under a timer.
        RecordingWatch watch(state);
        const auto notice = watch.after(round(s.pair, s.result, "Download of x failed: refused"), kT0 + n * kRound);
        ASSERT_EQ(watch.save(), "");
        if (s.told) {
            ASSERT_TRUE(notice) << "step " << n;
            EXPECT_EQ(notice->summary, s.told);
            if (s.result == IntakeResult::Failed) {
                EXPECT_EQ(notice->body, "Download of x failed: refused");
            }
        } else {
            EXPECT_FALSE(notice) << "step " << n << ": " << notice->summary;
        }
        ++n;
    }
}

// Three failures say what failed; the time without a picture only when the rounds took it.
TEST(RecordingWatch, SaysWhatTheFailedRoundsHadInCommonWithTheLastReason)
{
    using Failure = IntakeOutcome::Failure;
    struct Case {
        Failure failure;
        std::int64_t apart;  // seconds between the rounds
        const char* reason;
        const char* told;
    };
    const Case cases[] = {
        {Failure::Download, kRound, "Download of x failed: refused", "USD/CAD: no picture for an hour"},
        {Failure::Download, 1, "Download of x failed: refused", "USD/CAD: no picture in 3 rounds in a row"},
        {Failure::Reading, 1, "No price found", "USD/CAD: the pictures do not read (No price found)"},
        {Failure::Reading, kRound, "No price found", "USD/CAD: the pictures do not read (No price found)"},
        {Failure::Store, 1, "disk full", "USD/CAD: the snapshots are not stored (disk full)"},
    };
    for (const Case& c : cases) {
        ScratchFolder scratch;
        const std::string state = (scratch.path() / "recording-watch").string();
        std::optional<RecordingNotice> notice;
        for (int k = 0; k < kFailedRoundsToTell; ++k) {
            RecordingWatch watch(state);
            notice = watch.after(round(3, IntakeResult::Failed, c.reason, c.failure), kT0 + k * c.apart);
            ASSERT_EQ(watch.save(), "");
        }
        ASSERT_TRUE(notice) << c.told;
        EXPECT_EQ(notice->summary, c.told);
        EXPECT_EQ(notice->body, c.reason);
    }
}

TEST(RecordingWatch, AMissingOrGarbledStateStartsFromNothing)
{
    ScratchFolder scratch;
    const std::string state = (scratch.path() / "recording-watch").string();
    std::ofstream(state) << "EUR/USD x y\nnonsense\nUSD/JPY -4 1\nUSD/CAD 2 0\n";
    RecordingWatch watch(state);
    EXPECT_EQ(watch.failuresInRow(1), 0);
    EXPECT_EQ(watch.failuresInRow(2), 0);
    EXPECT_EQ(watch.failuresInRow(3), 2);
    // The garbled pair needs its own three failures.
    EXPECT_FALSE(watch.after(round(1, IntakeResult::Failed)));
    EXPECT_TRUE(watch.after(round(3, IntakeResult::Failed)));
}

} // namespace
} // namespace pelmora::test
