// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/analysis/crowd.h"

#include "base/pairs.h"
#include "history/analysis/study.h"
#include "history/analysis/timeline_grid.h"
#include "history/store/previous_snapshot.h"

#include <exception>

namespace pelmora {

namespace {

// The newest snapshot taken at least `span` before `row`, within the study's
// window of a partner: a change over a day is not measured against last month.
std::optional<double> changeOver(HistoryStore& store, const SnapshotRow& row, const ProfileSet& profiles,
                                 std::int64_t span, bool includeHidden)
{
    const std::optional<StoredProfiles> before =
        snapshotBefore(store, PairFilter::only(row.pairKind), row.takenAt - span + 1, includeHidden);
    if (!before || before->row.takenAt < row.takenAt - span - partnerWindow(span))
        return std::nullopt;
    return longShareChange(longBars(before->profiles), longBars(profiles));
}

} // namespace

CrowdRow crowdRow(HistoryStore& store, AlertLog* alerts, std::int16_t pairKind, const CrowdRequest& request)
{
    checkBinPips(request.binPips);
    CrowdRow out;
    out.pairKind = pairKind;
    out.binPips = request.binPips;
    if (alerts) {
        out.alert = alerts->newest(pairKind);
        if (out.alert) {
            try {
                out.alertSignal = parseAlertRule(out.alert->rule).signal;
            } catch (const std::exception&) {
                // A rule text no longer read: the value is shown as it was kept.
            }
        }
    }
    const PairFilter pair = PairFilter::only(pairKind);
    const std::vector<SnapshotRow> newest = store.list({pair, std::nullopt, std::nullopt, request.includeHidden}, 1);
    if (newest.empty())
        return out;
    const SnapshotRow& row = newest.front();

    // The figures as the signals command gives this snapshot's line: its
    // change since the snapshot before it included.
    SignalRequest signals;
    signals.snapshots = {pair, row.takenAt, std::nullopt, request.includeHidden};
    signals.binPips = request.binPips;
    forEachSignals(store, signals, [&](const SnapshotRow& r, const SnapshotSignals& s) {
        if (r.id == row.id) {
            out.newest = r;
            out.figures = s;
            return false;
        }
        return true;
    });
    if (!out.newest)
        return out;  // gone since it was listed

    ProfileSet profiles;
    store.forEachTaken({pair, row.takenAt - kCrowdWeek, row.takenAt + 1, request.includeHidden},
                       [&](const SnapshotRow& r, const ProfileSet& p) {
                           const LongBars bars = longBars(p);
                           if (const std::optional<double> share = barShare(bars.longs, bars.whole))
                               out.week.push_back({r.takenAt, *share});
                           if (r.id == row.id)
                               profiles = p;
                           return true;
                       });
    out.longShareChange24h = changeOver(store, row, profiles, kCrowdDay, request.includeHidden);
    out.longShareChange7d = changeOver(store, row, profiles, kCrowdWeek, request.includeHidden);
    return out;
}

std::vector<CrowdRow> crowdRows(HistoryStore& store, AlertLog* alerts, const CrowdRequest& request)
{
    std::vector<CrowdRow> rows;
    for (const PairInfo& pair : pairTable())
        rows.push_back(crowdRow(store, alerts, pair.kind, request));
    return rows;
}

} // namespace pelmora
