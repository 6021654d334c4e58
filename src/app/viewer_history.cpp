// SPDX-License-Identifier: GPL-3.0-or-later
// The snapshot history in the main window: storing after each pair command,
// loading a stored snapshot, the History window and the recording.
#include "viewer.h"

#include "checked.h"
#include "error.h"
#include "history/history_recorder.h"
#include "history/history_window.h"
#include "picture_server.h"
#include "pics.h"
#include "history/timeline_window.h"
#include "png.h"


#include <QLineEdit>

#include <exception>

namespace pelmora {

void TForm1::StoreSnapshot(double price)
{
    const PictureBox& trades = *Form2->Trades;
    const PictureBox& orders = *Form2->Orders;
    // A snapshot from the history is there already; pictures set without
    // their files have nothing to keep.
    if (state.snapshotTime || trades.png().empty() || orders.png().empty())
        return;
    try {
        Snapshot s;
        s.takenAt = localClock().toSecsSinceEpoch();
        s.source = SnapshotSource{trades.origin().kind, trades.origin().where, orders.origin().where};
        // What the command has read stands in the window; only the profiles
        // are read here, from copies, since that reading repaints pixels.
        s.reading.pairKind = state.PairKind;
        s.reading.currentPrice = price;
        s.reading.scaleTrades = roundHalfEven<std::int32_t>(parseFloat(normTrade->text().toStdString(), format_));
        s.reading.scaleOrders = roundHalfEven<std::int32_t>(parseFloat(normOrder->text().toStdString(), format_));
        Picture tradesCopy = trades.picture();
        Picture ordersCopy = orders.picture();
        ReadProfiles(tradesCopy, ordersCopy, s.reading.profiles);
        s.tradesPng = trades.png();
        s.ordersPng = orders.png();
        if (!historyStore_)
            historyStore_ = std::make_unique<HistoryStore>(historyFile, HistoryStore::Access::Write);
        const bool added = historyStore_->store(s).added;
        // Each reason is told again once it has gone and come back.
        historyWarnings_.clear();
        if (added && historyWindow_ && historyWindow_->isVisible())
            historyWindow_->snapshotsAdded();
    } catch (const std::exception& e) {
        // Opened again next time: the file may have been mended meanwhile.
        historyStore_.reset();
        if (historyWarnings_.insert(e.what()).second)
            interaction_.showError(QString("The snapshot could not be written to the history; "
                                           "the pictures are read as usual.\n\n") +
                                   historyFailureText(e));
    }
    // The standing line: since when the history has not been written, or nothing.
    if (historyWindow_)
        historyWindow_->showWriteHealth();
}

void TForm1::LoadFromHistory(std::int64_t id)
{
    std::optional<Snapshot> s = HistoryStore(historyFile, HistoryStore::Access::Read).load(id);
    if (!s)
        throw Error("Snapshot " + std::to_string(id) + " is no longer in the history.");
    // Both decoded before anything changes: a damaged snapshot changes nothing.
    const std::string of = " picture of snapshot " + std::to_string(id);
    Picture trades = decodePng(s->tradesPng, "The trades" + of);
    Picture orders = decodePng(s->ordersPng, "The orders" + of);

    // As a file command with these two pictures.
    state.PairKind = s->reading.pairKind;
    ShowPicture(Form2->Trades, {std::move(trades), std::move(s->tradesPng), {s->source.kind, s->source.trades}});
    ShowPicture(Form2->Orders, {std::move(orders), std::move(s->ordersPng), {s->source.kind, s->source.orders}});
    Form2->show();
    Form2->raise();
    state.snapshotTime = QDateTime::fromSecsSinceEpoch(s->takenAt);
    ResetAnalysis();
    ApplyScales();
    ShowPriceRead();
}

void TForm1::FromHistory1Click(QObject*)
{
    if (!historyWindow_) {
        historyWindow_ = new HistoryWindow(guard_, format_, this);
        historyWindow_->loadSnapshot = [this](std::int64_t id) { LoadFromHistory(id); };
        historyWindow_->openTimeline = [this](std::int16_t pair) {
            auto* timeline = historyWindow_->findChild<TimelineWindow*>();
            if (!timeline) {
                timeline = new TimelineWindow(guard_, interaction_, format_, {settings_.recordInterval, [this] { return localClock(); }},
                                              historyWindow_);
                timeline->loadSnapshot = [this](std::int64_t id) { LoadFromHistory(id); };
            }
            timeline->showPair(historyFile, pair);
        };
        if (recorder_)
            historyWindow_->showOutcomes(recorder_->lastOutcomes());
    }
    historyWindow_->setHistoryPath(historyFile);
    historyWindow_->refresh();
    historyWindow_->show();
    historyWindow_->raise();
    historyWindow_->activateWindow();
}

void TForm1::RecordHistory1Click(QObject*)
{
    if (!RecordHistory1->isChecked()) {
        if (recorder_)
            recorder_->stop();
        return;
    }
    // No round against an address that cannot work: the dialog first.
    if (!UsablePictureServer()) {
        RecordHistory1->setChecked(false);
        return;
    }
    if (!recorder_) {
        RecorderSettings rs;
        // Each round takes the address as it stands when the round starts.
        rs.pictureServer = [this] {
            const PictureServerChoice choice =
                ChoosePictureServer(std::nullopt, settings_.configFile, settings_.pictureServer);
            const ServerAddressCheck check = CheckServerAddress(choice.address);
            return check.problem.empty() ? check.address : choice.address;
        };
        rs.connectTimeout = settings_.downloadConnectTimeout;
        rs.totalTimeout = settings_.downloadTotalTimeout;
        rs.interval = settings_.recordInterval;
        rs.historyPath = historyFile;
        recorder_ = std::make_unique<HistoryRecorder>(rs, localClock);
        connect(recorder_.get(), &HistoryRecorder::pairRecorded, this, [this](const RecordOutcome& outcome) {
            if (!historyWindow_)
                return;
            historyWindow_->showOutcomes(recorder_->lastOutcomes());
            if (outcome.kind == RecordOutcome::Kind::Stored && historyWindow_->isVisible())
                historyWindow_->snapshotsAdded();
        });
    }
    recorder_->start();
}

} // namespace pelmora
