// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// All five pairs at a glance: for each, the figures of its newest snapshot
// as `pelmora-history signals` gives them, how far its long share moved over
// a day and a week, its newest fired alert, and its long share over the
// week. The Crowd window and `pelmora-history crowd` show the same rows.
#include "history/alerts/alert_log.h"
#include "history/alerts/alert_rules.h"
#include "history/analysis/signals.h"
#include "history/store/history_store.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace pelmora {

inline constexpr std::int64_t kCrowdDay = 86'400;
inline constexpr std::int64_t kCrowdWeek = 7 * kCrowdDay;

struct CrowdRequest {
    int binPips = kDefaultSignalBinPips;  // of the stop clusters
    bool includeHidden = false;
};

// One snapshot's long share, for the week's line.
struct CrowdPoint {
    std::int64_t takenAt = 0;
    double longShare = 0;
};

struct CrowdRow {
    std::int16_t pairKind = 0;
    int binPips = kDefaultSignalBinPips;
    std::optional<SnapshotRow> newest;  // empty: the pair has no snapshot
    SnapshotSignals figures;            // of the newest, as signals gives them
    // Against the newest snapshot taken at least a day (a week) before the
    // newest and no further back than the study takes a partner; points.
    std::optional<double> longShareChange24h;
    std::optional<double> longShareChange7d;
    std::optional<FiredAlert> alert;        // the pair's newest
    std::optional<SignalName> alertSignal;  // the figure its rule names, where the rule still reads
    std::vector<CrowdPoint> week;           // the week up to the newest, oldest first; shares that have none left out
};

// The row of one pair. `alerts` may be null: no alert is looked for.
CrowdRow crowdRow(HistoryStore& store, AlertLog* alerts, std::int16_t pairKind, const CrowdRequest& request = {});

// One row a pair, in the pair table's order.
std::vector<CrowdRow> crowdRows(HistoryStore& store, AlertLog* alerts, const CrowdRequest& request = {});

} // namespace pelmora
