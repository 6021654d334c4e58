// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One round of the unattended recording: both pictures of each pair from
// the picture server, read and kept in the history. The window's recording
// and `pelmora-history record` run this same round; how a picture is
// fetched is theirs to give.
#include "history/intake.h"
#include "history/store/snapshot.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// The bytes of the picture at `address`, or an Error whose text is the reason
// the user reads ("Download of ... failed: ...").
using PictureFetch = std::function<PngBytes(const std::string& address)>;

struct RecordingRound {
    std::string pictureServer;       // base address, no trailing slash
    std::string historyPath;
    std::vector<std::int16_t> pairs; // in this order; empty: all five
    std::int64_t takenAt = 0;        // seconds since 1970-01-01 00:00 UTC
    std::string alertRulesPath;      // the rules checked after each new snapshot; empty: none
    HistoryHealth* health = nullptr; // told how the writes went, and what opening the history set aside
};

// Fetches and reads each pair in turn, takes it in and reports it. A pair that
// fails is reported with its reason and the round goes on; the history is
// opened once, at the first pair that reads. Once `cancelled` answers true
// nothing more is fetched or reported.
void RunRecordingRound(const RecordingRound& round, const PictureFetch& fetch,
                       const std::function<void(IntakeOutcome)>& report,
                       const std::function<bool()>& cancelled = {});

} // namespace pelmora
