// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one road of a new snapshot into the history, whoever brings it (a
// pair command of the window, a recording round, `pelmora-read --store`):
// stored, the rules of its pair checked against the pair's previous
// snapshot, what fired kept in the history's log, and what happened said.
#include "history/alerts/alert_rules.h"
#include "history/store/history_store.h"
#include "history/store/snapshot.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

enum class IntakeResult { Stored, Same, Failed };

// "stored", "same", "failed": the words printed for scripts.
std::string_view IntakeResultName(IntakeResult result);

// What became of one snapshot (or of one pair of a recording round that did
// not get as far as a snapshot).
struct IntakeOutcome {
    std::int16_t pairKind = 0;
    IntakeResult result = IntakeResult::Failed;
    std::int64_t id = 0;       // the snapshot's id, when not Failed
    std::int64_t takenAt = 0;  // seconds since 1970 UTC: the snapshot's, or the round's
    std::string reason;        // why it failed
    // Where it failed: no picture came, the pictures did not read, or the
    // history did not take the snapshot.
    enum class Failure { Download, Reading, Store } failure = Failure::Download;
    // The rules of the pair that fired on the snapshot, when new, and why
    // they could not be checked, if so: the snapshot is stored all the same.
    std::vector<FiredAlert> alerts;
    std::string alertProblem;
};

// Stores `snapshot` and, when it is new, checks the rules of its pair in
// `alertRulesPath` (empty: none). A store that fails raises, the store's
// own error, and nothing is checked; a rule file or log that fails is told
// in alertProblem.
IntakeOutcome TakeIn(HistoryStore& store, const Snapshot& snapshot, const std::string& alertRulesPath);

} // namespace pelmora
