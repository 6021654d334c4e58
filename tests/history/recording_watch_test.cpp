// SPDX-License-Identifier: GPL-3.0-or-later
// The recording's watch over its own rounds: told once after three failed
// rounds, once again on recovery, across programs through its state file.
#include "history_samples.h"
#include "history/recording/recording_watch.h"

#include <gtest/gtest.h>

#include <fstream>

namespace pelmora::test {
namespace {

IntakeOutcome round(std::int16_t pair, IntakeResult result, const std::string& reason = {})
{
    IntakeOutcome r;
    r.pairKind = pair;
    r.result = result;
    r.reason = reason;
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
        const auto notice = watch.after(round(s.pair, s.result, "Download of x failed: refused"));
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
