// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/intake.h"

#include "history/alerts/alert_log.h"

#include <algorithm>
#include <exception>

namespace pelmora {

// Stores a snapshot and, when the store says it was added, checks the alert rules of its pair,
// gathering both results in one IntakeOutcome. TakeIn drives it: the store runs first, and its
// answer supplies the id from which checkRules builds the row to check. An exception from the
// store leaves TakeIn, while one from the rules becomes text in the outcome, since the snapshot is
// already stored by then.
std::string_view IntakeResultName(IntakeResult result)
{
    switch (result) {
    case IntakeResult::Stored:
        return "stored";
    case IntakeResult::Same:
        return "same";
    case IntakeResult::Failed:
        break;
    }
    return "failed";
}

namespace {

void checkRules(const std::string& rulesPath, HistoryStore& store, const Snapshot& snapshot, IntakeOutcome& outcome)
{
    try {
        const std::vector<AlertRule> rules = loadAlertRules(rulesPath);
        const std::int16_t kind = snapshot.reading.pairKind;
        // With no rule for this pair the function returns before a log is made, and outcome.alerts
        // and outcome.alertProblem both stay empty.
        if (std::none_of(rules.begin(), rules.end(), [kind](const AlertRule& r) { return r.pairKind == kind; }))
            return;
        SnapshotRow row;
        row.id = outcome.id;
        row.pairKind = kind;
        row.takenAt = snapshot.takenAt;
        row.currentPrice = snapshot.reading.currentPrice;
        row.scaleTrades = snapshot.reading.scaleTrades;
        row.scaleOrders = snapshot.reading.scaleOrders;
        AlertLog log(store);
        outcome.alerts = checkAlertsAfterStore(store, log, rules, row, snapshot.reading.profiles);
    } catch (const std::exception& e) {
        outcome.alertProblem = e.what();
    }
}

} // namespace

IntakeOutcome TakeIn(HistoryStore& store, const Snapshot& snapshot, const std::string& alertRulesPath)
{
    IntakeOutcome outcome;
    outcome.pairKind = snapshot.reading.pairKind;
    outcome.takenAt = snapshot.takenAt;
    const HistoryStore::StoreResult stored = store.store(snapshot);
    outcome.result = stored.added ? IntakeResult::Stored : IntakeResult::Same;
    outcome.id = stored.id;
    // A snapshot of no pair has no rules to check.
    if (stored.added && outcome.pairKind != 0 && !alertRulesPath.empty())
        checkRules(alertRulesPath, store, snapshot, outcome);
    return outcome;
}

} // namespace pelmora
