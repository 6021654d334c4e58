// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/recording/recording_watch.h"

#include "base/bounded_read.h"
#include "base/pairs.h"
#include "base/platform.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <utility>

namespace pelmora {

namespace {

// Counts each pair's failed rounds in a row and decides when to tell of them. The constructor
// loads the counts from the state file, after() updates one pair and may return a notice, and
// save() writes the table back. after() changes memory only, so a program must load, update and
// save in that order for its counts to reach the next one. The summary of a notice is chosen by
// the kind of the last failure and, for downloads, by how long the failures have lasted.
constexpr std::int64_t kRoundSeconds = 20 * 60;

// 20-minute rounds: three in a row is an hour.
std::string silence(int rounds)
{
    // Three rounds make 60 minutes, "an hour"; six make 120, "2 hours"; four make 80, which is no
    // whole hour and stays "80 minutes".
    const int minutes = rounds * 20;
    if (minutes % 60 == 0)
        return minutes == 60 ? "an hour" : std::to_string(minutes / 60) + " hours";
    return std::to_string(minutes) + " minutes";
}

// What a run of failed rounds comes to, from the last failure's kind. The
// time without a picture is said only when the rounds took that time.
std::string failureSummary(const IntakeOutcome& last, int rounds, std::int64_t firstFailureAt, std::int64_t now)
{
    switch (last.failure) {
    case IntakeOutcome::Failure::Reading:
        return "the pictures do not read (" + last.reason + ")";
    case IntakeOutcome::Failure::Store:
        return "the snapshots are not stored (" + last.reason + ")";
    case IntakeOutcome::Failure::Download:
        break;
    }
    // Three rounds have two gaps between them, so at least 2 * 1200 = 2400 seconds must have
    // passed since the first failure. Rounds run by hand within a few minutes get the count
    // instead, as does a first failure whose time is not known (0).
    if (firstFailureAt > 0 && now - firstFailureAt >= (rounds - 1) * kRoundSeconds)
        return "no picture for " + silence(rounds);
    return "no picture in " + std::to_string(rounds) + " rounds in a row";
}

std::string pairText(std::int16_t kind)
{
    const PairInfo* pair = findPair(kind);
    return pair ? std::string(pair->text) : "No pair";
}

} // namespace

std::string defaultRecordingWatchPath()
{
    const std::string folder = UserFolder(UserFolderKind::State);
    return folder.empty() ? folder : folder + kFolderSeparator + "recording-watch";
}

RecordingWatch::RecordingWatch(std::string statePath) : path_(std::move(statePath))
{
    if (path_.empty())
        return;
    std::optional<std::string> text;
    try {
        text = ReadSmallFile(path_, "The recording's watch state");
    } catch (const std::exception& e) {
        problem_ = e.what();
        return;
    }
    if (!text)
        return;
    // One line a pair: "EUR/USD 3 1 1260785133", the time of the first
    // failure in the row last (not written by earlier versions).
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string name;
        int failures = 0;
        int told = 0;
        if (!(fields >> name >> failures >> told))
            continue;
        std::int64_t since = 0;
        // A line without the fourth field is still used: the time becomes 0, not known, and the
        // counts are kept.
        if (!(fields >> since) || since < 0)
            since = 0;
        const PairInfo* pair = findPairByName(name);
        if (pair == nullptr || failures < 0)
            continue;
        pairs_[static_cast<std::size_t>(pair->kind)] = {failures, told != 0, since};
    }
}

int RecordingWatch::failuresInRow(std::int16_t pairKind) const
{
    return findPair(pairKind) ? pairs_[static_cast<std::size_t>(pairKind)].failuresInRow : 0;
}

std::int64_t RecordingWatch::secondsNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::optional<RecordingNotice> RecordingWatch::after(const IntakeOutcome& recorded, std::int64_t now)
{
    if (!findPair(recorded.pairKind))
        return std::nullopt;
    PairState& st = pairs_[static_cast<std::size_t>(recorded.pairKind)];
    const std::string pair = pairText(recorded.pairKind);
    if (recorded.result == IntakeResult::Failed) {
        if (st.failuresInRow == 0)
            st.firstFailureAt = now;
        // The cap keeps the count of a pair that goes on failing from overflowing.
        if (st.failuresInRow < 1'000'000)
            ++st.failuresInRow;
        // Tested with >=, so a count loaded from the file above the limit but not yet told is
        // still told. The flag then holds back further notices until a round succeeds.
        if (st.failuresInRow >= kFailedRoundsToTell && !st.told) {
            st.told = true;
            return RecordingNotice{pair + ": " + failureSummary(recorded, st.failuresInRow, st.firstFailureAt, now),
                                   recorded.reason};
        }
        return std::nullopt;
    }
    const bool wasTold = st.told;
    const int failures = st.failuresInRow;
    // The flag and the count are copied out first, since this clears them along with the time. Any
    // result but Failed comes here, so Same counts as recording too.
    st = {};
    if (wasTold)
        return RecordingNotice{pair + ": recording again",
                               "The pictures read again after " + std::to_string(failures) + " failed rounds."};
    return std::nullopt;
}

std::string RecordingWatch::save() const
{
    if (path_.empty())
        return "no folder for the recording's state (neither XDG_STATE_HOME nor HOME is set)";
    std::string text;
    for (const PairInfo& pair : pairTable()) {
        const PairState& st = pairs_[static_cast<std::size_t>(pair.kind)];
        text += std::string(pair.text) + " " + std::to_string(st.failuresInRow) + " " + (st.told ? "1" : "0") + " " +
                std::to_string(st.firstFailureAt) + "\n";
    }
    return WriteSmallFile(path_, text);
}

} // namespace pelmora
