// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/alerts/alert_log.h"

#include "history/store/previous_snapshot.h"

#include <algorithm>

namespace pelmora {

namespace {

AlertPoint pointOf(const SnapshotRow& row, SnapshotSignals signals)
{
    return {row.id, row.takenAt, std::move(signals)};
}

} // namespace

AlertLog::AlertLog(const std::string& historyPath, HistoryStore::Access access, HistoryHealth* health)
    : own_(std::make_unique<HistoryStore>(historyPath, access, health))
    , store_(own_.get())
{
}

AlertLog::AlertLog(HistoryStore& store)
    : store_(&store)
{
}

std::vector<FiredAlert> checkAlertsAfterStore(HistoryStore& store, AlertLog& log, std::span<const AlertRule> rules,
                                              const SnapshotRow& row, const ProfileSet& profiles, int binPips)
{
    if (std::none_of(rules.begin(), rules.end(), [&](const AlertRule& r) { return r.pairKind == row.pairKind; }))
        return {};
    // The two before it: the previous one's change of the long share needs its own previous.
    const std::vector<StoredProfiles> before = snapshotsBefore(store, row.pairKind, {row.takenAt, row.id}, 2);
    SignalSeries series(binPips);
    std::optional<AlertPoint> previous;
    if (before.size() == 2)
        series.follow(before[1].row, before[1].profiles);
    if (!before.empty())
        previous = pointOf(before[0].row, series.next(before[0].row, before[0].profiles));
    const AlertPoint now = pointOf(row, series.next(row, profiles));
    std::vector<FiredAlert> fired = firedAlerts(rules, row.pairKind, now, previous);
    log.add(fired);
    return fired;
}

} // namespace pelmora
