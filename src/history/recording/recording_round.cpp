// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/recording/recording_round.h"

#include "history/alerts/alert_log.h"
#include "base/error.h"
#include "history/store/history_store.h"
#include "base/pairs.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace pelmora {

std::string_view RecordResultName(RecordResult result)
{
    switch (result) {
    case RecordResult::Stored:
        return "stored";
    case RecordResult::Same:
        return "same";
    case RecordResult::Failed:
        break;
    }
    return "failed";
}

void CheckAlertsOfNewSnapshot(const std::string& rulesPath, HistoryStore& store, const Snapshot& snapshot,
                              RecordedPair& outcome)
{
    try {
        const std::vector<AlertRule> rules = loadAlertRules(rulesPath);
        const std::int16_t kind = snapshot.reading.pairKind;
        if (std::none_of(rules.begin(), rules.end(), [kind](const AlertRule& r) { return r.pairKind == kind; }))
            return;
        SnapshotRow row;
        row.id = outcome.id;
        row.pairKind = kind;
        row.takenAt = snapshot.takenAt;
        row.currentPrice = snapshot.reading.currentPrice;
        row.scaleTrades = snapshot.reading.scaleTrades;
        row.scaleOrders = snapshot.reading.scaleOrders;
        AlertLog log(store.path(), HistoryStore::Access::Write);
        outcome.alerts = checkAlertsAfterStore(store, log, rules, row, snapshot.reading.profiles);
    } catch (const std::exception& e) {
        outcome.alertProblem = e.what();
    }
}

void RunRecordingRound(const RecordingRound& round, const PictureFetch& fetch,
                       const std::function<void(RecordedPair)>& report, const std::function<bool()>& cancelled)
{
    std::vector<std::int16_t> pairs = round.pairs;
    if (pairs.empty())
        for (const PairInfo& pair : pairTable())
            pairs.push_back(pair.kind);

    std::unique_ptr<HistoryStore> store;
    std::optional<std::string> storeError;
    const auto stop = [&cancelled] { return cancelled && cancelled(); };

    for (const std::int16_t kind : pairs) {
        if (stop())
            return;
        RecordedPair outcome;
        outcome.pairKind = kind;
        RecordedPair::Failure stage = RecordedPair::Failure::Download;
        try {
            const PairInfo* pair = findPair(kind);
            if (!pair)
                throw Error("No pair " + std::to_string(kind));
            const std::string trades = round.pictureServer + pair->tradesPath();
            const std::string orders = round.pictureServer + pair->ordersPath();
            PngBytes tradesPng = fetch(trades);
            PngBytes ordersPng = fetch(orders);
            stage = RecordedPair::Failure::Reading;
            const Snapshot snapshot = readSnapshot(std::move(tradesPng), std::move(ordersPng), kind,
                                                   SnapshotSource{SourceKind::Download, trades, orders}, round.takenAt);
            stage = RecordedPair::Failure::Store;
            if (!store && !storeError) {
                try {
                    store = std::make_unique<HistoryStore>(round.historyPath, HistoryStore::Access::Write);
                } catch (const std::exception& e) {
                    storeError = e.what();
                }
            }
            if (!store)
                throw Error(*storeError);
            const HistoryStore::StoreResult stored = store->store(snapshot);
            outcome.result = stored.added ? RecordResult::Stored : RecordResult::Same;
            outcome.id = stored.id;
            if (stored.added && !round.alertRulesPath.empty())
                CheckAlertsOfNewSnapshot(round.alertRulesPath, *store, snapshot, outcome);
        } catch (const std::exception& e) {
            outcome.result = RecordResult::Failed;
            outcome.reason = e.what();
            outcome.failure = stage;
        } catch (...) {
            outcome.result = RecordResult::Failed;
            outcome.reason = "Unknown error";
            outcome.failure = stage;
        }
        if (stop())
            return;
        report(std::move(outcome));
    }
}

} // namespace pelmora
