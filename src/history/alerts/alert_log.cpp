// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/alerts/alert_log.h"

#include "base/platform.h"
#include "history/analysis/timeline_map.h"
#include "history/store/previous_snapshot.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace pelmora {

namespace {

// Evaluates alert rules against snapshots in the history. After a store, checkAlertsAfterStore
// rebuilds the signals of the snapshots just before the new row, adds the row's own, and passes
// both points to firedAlerts; what fires goes into the AlertLog and back to the caller. The
// overload of newAlertRuleWarning here gathers a count and a price check from the history, then
// leaves the wording to the overload that takes those figures.
AlertPoint pointOf(const SnapshotRow& row, SnapshotSignals signals)
{
    return {row.id, row.takenAt, std::move(signals)};
}

} // namespace

// own_ is declared before store_, so it is already set when store_ takes its pointer; swapping the
// two members would break this.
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
    const std::vector<StoredProfiles> before = snapshotsBefore(store, PairFilter::only(row.pairKind), {row.takenAt, row.id}, 2);
    // The series carries state from one snapshot to the next, so it must be fed oldest first:
    // before[1], before[0], then the new row.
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

std::string newAlertRuleWarning(const AlertRule& rule, const std::string& historyPath)
{
    if (historyPath.empty() || !PathExists(historyPath))
        return newAlertRuleWarning(rule, 0, false);
    try {
        HistoryStore store(historyPath, HistoryStore::Access::Read);
        const SnapshotFilter pair(PairFilter::only(rule.pairKind), std::nullopt, std::nullopt, true);
        const std::int64_t stored = store.count(pair);
        bool reached = false;
        // Only price levels use `reached`, so other signals skip the walk. A level of 1.2000
        // against a price of 1.1900 with a span of 0.0150 is reached, and the walk stops there.
        if (stored > 0 && isPriceLevel(rule.signal))
            store.forEach(pair, false, [&](const SnapshotRow& row, const ProfileSet*) {
                const PricedSnapshot priced = pricedSnapshot(row);
                reached = std::fabs(priced.price - rule.threshold) <= priced.spanPrice;
                return !reached;
            });
        return newAlertRuleWarning(rule, stored, reached);
    } catch (const std::exception& e) {
        return std::string(e.what()) + " The rule '" + alertRuleText(rule) + "' is kept.";
    }
}

} // namespace pelmora
