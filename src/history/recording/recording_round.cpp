// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/recording/recording_round.h"

#include "base/error.h"
#include "history/store/history_store.h"
#include "base/pairs.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace pelmora {

// Takes the pairs one at a time through fetching, reading and storing, and reports one outcome for
// each until cancelled. `stage` follows the step under way, so the handlers can say where an
// exception arose. The history is opened at the first pair whose pictures read and stays open for
// the rest; a failed opening is remembered in storeError and given as the reason to each later
// pair that gets that far, without a second try.
void RunRecordingRound(const RecordingRound& round, const PictureFetch& fetch,
                       const std::function<void(IntakeOutcome)>& report, const std::function<bool()>& cancelled)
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
        IntakeOutcome outcome;
        outcome.pairKind = kind;
        outcome.takenAt = round.takenAt;
        IntakeOutcome::Failure stage = IntakeOutcome::Failure::Download;
        try {
            const PairInfo* pair = findPair(kind);
            if (!pair)
                throw Error("No pair " + std::to_string(kind));
            const std::string trades = round.pictureServer + pair->tradesPath();
            const std::string orders = round.pictureServer + pair->ordersPath();
            PngBytes tradesPng = fetch(trades);
            PngBytes ordersPng = fetch(orders);
            stage = IntakeOutcome::Failure::Reading;
            const Snapshot snapshot = readSnapshot(std::move(tradesPng), std::move(ordersPng), kind,
                                                   SnapshotSource{SourceKind::Download, trades, orders}, round.takenAt);
            stage = IntakeOutcome::Failure::Store;
            if (!store && !storeError) {
                try {
                    store = std::make_unique<HistoryStore>(round.historyPath, HistoryStore::Access::Write, round.health);
                } catch (const std::exception& e) {
                    storeError = e.what();
                }
            }
            if (!store)
                throw Error(*storeError);
            // TakeIn replaces the whole outcome, but only if it returns: when it throws, the pair
            // and time set above remain and the handlers add the failure.
            outcome = TakeIn(*store, snapshot, round.alertRulesPath);
        } catch (const std::exception& e) {
            outcome.result = IntakeResult::Failed;
            outcome.reason = e.what();
            outcome.failure = stage;
        } catch (...) {
            outcome.result = IntakeResult::Failed;
            outcome.reason = "Unknown error";
            outcome.failure = stage;
        }
        // Asked again after the work: a pair finished while the round was being cancelled is not
        // reported, though its snapshot may already be stored.
        if (stop())
            return;
        report(std::move(outcome));
    }
}

} // namespace pelmora
