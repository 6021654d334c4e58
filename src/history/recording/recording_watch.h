// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recording watches itself: a pair that failed three rounds in a row is
// told once, and told again once it records again. Rounds are run by
// separate programs (the window, a timer, cron), so the counts live in a
// small state file of the user's, not in memory; not in the history either,
// since a history that cannot be written is one of the failures to tell.
#include "history/intake.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace pelmora {

inline constexpr int kFailedRoundsToTell = 3;

struct RecordingNotice {
    std::string summary;  // "EUR/USD: no picture for an hour", "USD/CAD: the pictures do not read (...)"
    std::string body;     // the last reason, or what came back
};

// $XDG_STATE_HOME/pelmora/recording-watch, else
// ~/.local/state/pelmora/recording-watch; empty when neither is set.
std::string defaultRecordingWatchPath();

class RecordingWatch {
public:
    // Reads the counts of earlier rounds; a missing or unreadable file
    // starts from nothing, and readProblem() says why it could not be read.
    explicit RecordingWatch(std::string statePath);

    const std::string& readProblem() const { return problem_; }

    // After one pair of a round, run at `now` (seconds since 1970): what to
    // tell, if anything.
    std::optional<RecordingNotice> after(const IntakeOutcome& pair, std::int64_t now = secondsNow());

    // Writes the counts whole (beside the file, then renamed). Returns why
    // not, or empty.
    std::string save() const;

    int failuresInRow(std::int16_t pairKind) const;

private:
    struct PairState {
        int failuresInRow = 0;
        bool told = false;
        std::int64_t firstFailureAt = 0;  // 0: not known
    };
    static std::int64_t secondsNow();
    std::string path_;
    std::string problem_;
    std::array<PairState, 6> pairs_{};  // by PairKind; 0 unused
};

} // namespace pelmora
