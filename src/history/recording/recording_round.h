// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One round of the unattended recording: both pictures of each pair from
// the picture server, read and kept in the history. The window's recording
// and `pelmora-history record` run this same round; how a picture is
// fetched is theirs to give.
#include "history/alerts/alert_rules.h"
#include "history/store/history_store.h"
#include "history/store/snapshot.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

enum class RecordResult { Stored, Same, Failed };

// "stored", "same", "failed": the words printed for scripts.
std::string_view RecordResultName(RecordResult result);

struct RecordedPair {
    std::int16_t pairKind = 0;
    RecordResult result = RecordResult::Failed;
    std::int64_t id = 0;  // the snapshot's id, when not Failed
    std::string reason;   // why it failed
    // Where it failed: no picture came, the pictures did not read, or the
    // history did not take the snapshot.
    enum class Failure { Download, Reading, Store } failure = Failure::Download;
    // The alert rules of the pair that fired on a newly stored snapshot, and
    // why they could not be checked, if so: the snapshot is stored all the same.
    std::vector<FiredAlert> alerts;
    std::string alertProblem;
};

// The bytes of the picture at `address`, or an Error whose text is the reason
// the user reads ("Download of ... failed: ...").
using PictureFetch = std::function<PngBytes(const std::string& address)>;

struct RecordingRound {
    std::string pictureServer;       // base address, no trailing slash
    std::string historyPath;
    std::vector<std::int16_t> pairs; // in this order; empty: all five
    std::int64_t takenAt = 0;        // seconds since 1970-01-01 00:00 UTC
    std::string alertRulesPath;      // the rules checked after each new snapshot; empty: none
};

// After a new snapshot (its id in `outcome`): the alert rules of its pair
// that fire on it, kept in the history's log and put in `outcome`. A rule
// file or a log that fails says why in outcome.alertProblem.
void CheckAlertsOfNewSnapshot(const std::string& rulesPath, HistoryStore& store, const Snapshot& snapshot,
                              RecordedPair& outcome);

// Fetches, reads and stores each pair in turn and reports it. A pair that
// fails is reported with its reason and the round goes on; the history is
// opened once, at the first pair that reads. Once `cancelled` answers true
// nothing more is fetched or reported.
void RunRecordingRound(const RecordingRound& round, const PictureFetch& fetch,
                       const std::function<void(RecordedPair)>& report,
                       const std::function<bool()>& cancelled = {});

} // namespace pelmora
