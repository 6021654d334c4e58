// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The alerts that fired, kept in the history file in a table of their own
// beside the snapshots, so that the History window, the Timeline and
// `pelmora-history alerts fired` can show when a rule held.
#include "history/alerts/alert_rules.h"
#include "history/store/history_store.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pelmora {

class AlertLog {
public:
    // Opens the history at the path as a store does: Read needs the file,
    // and a history without fired alerts lists none; Write makes it.
    AlertLog(const std::string& historyPath, HistoryStore::Access access, HistoryHealth* health = nullptr);
    // Reads and writes through the given store, which must outlive the log:
    // a window's reader stays open, so closing this never folds the file's log.
    explicit AlertLog(HistoryStore& store);
    AlertLog(const AlertLog&) = delete;
    AlertLog& operator=(const AlertLog&) = delete;

    // All in one transaction.
    void add(std::span<const FiredAlert> alerts) { store_->addFiredAlerts(alerts); }
    // Oldest first (the snapshot's time, then the order stored), of the
    // pairs asked for; the snapshot's time may be bounded (from inclusive,
    // to exclusive). Stops when `visit` returns false.
    void forEach(PairFilter pairs, const std::function<bool(const FiredAlert&)>& visit,
                 std::optional<std::int64_t> from = std::nullopt, std::optional<std::int64_t> to = std::nullopt)
    {
        store_->forEachFiredAlert(SnapshotFilter(pairs, from, to), visit);
    }

    // The newest fired alert of the pair (the snapshot's time, then the
    // order stored); none when no rule of it fired yet.
    std::optional<FiredAlert> newest(std::int16_t pairKind) { return store_->newestFiredAlert(pairKind); }

    // The fired alerts of these snapshots, in one query; oldest first. Made
    // for a page of a list, a few hundred ids at a time.
    std::vector<FiredAlert> ofSnapshots(std::span<const std::int64_t> snapshotIds)
    {
        return store_->firedAlertsOf(snapshotIds);
    }

private:
    std::unique_ptr<HistoryStore> own_;
    HistoryStore* store_;
};

// After `row` was stored: the rules of its pair against it and the snapshot
// before it, the fired ones added to the log and returned. No rule of the
// pair, no look into the history.
std::vector<FiredAlert> checkAlertsAfterStore(HistoryStore& store, AlertLog& log, std::span<const AlertRule> rules,
                                              const SnapshotRow& row, const ProfileSet& profiles,
                                              int binPips = kDefaultSignalBinPips);

// newAlertRuleWarning for a rule about to be added, against the history at
// the path; a history that cannot be read is warned of too. Empty: nothing to say.
std::string newAlertRuleWarning(const AlertRule& rule, const std::string& historyPath);

} // namespace pelmora
