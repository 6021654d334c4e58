// SPDX-License-Identifier: GPL-3.0-or-later
// The snapshot history in the main window: storing after each pair command,
// loading a stored snapshot, the History window and the recording.
#include "app/main_window/viewer.h"

#include "base/checked.h"
#include "base/error.h"
#include "app/crowd/crowd_window.h"
#include "app/history/history_controller.h"
#include "app/history/history_window.h"
#include "app/history/signals_window.h"
#include "app/timeline/timeline_window.h"
#include "base/picture_server.h"
#include "app/pictures/pics.h"
#include "reading/png.h"
#include "app/dialogs/alerts_dialog.h"
#include "app/shell/guard.h"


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
        s.reading.scaleTrades = ScaleRead(normTrade);
        s.reading.scaleOrders = ScaleRead(normOrder);
        Picture tradesCopy = trades.picture();
        Picture ordersCopy = orders.picture();
        ReadProfiles(tradesCopy, ordersCopy, s.reading.profiles);
        s.tradesPng = trades.png();
        s.ordersPng = orders.png();
        // The windows follow through the history's own news.
        shownSnapshotId_ = history().store(s).id;
        // Each reason is told again once it has gone and come back.
        historyWarnings_.clear();
    } catch (const std::exception& e) {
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
    std::optional<Snapshot> s = history().reader().load(id);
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
    shownSnapshotId_ = id;
    // The figures of the snapshot as stored, before the chart reads it again.
    ShownReading reading;
    reading.row.id = id;
    reading.row.pairKind = s->reading.pairKind;
    reading.row.takenAt = s->takenAt;
    reading.row.source = s->source;
    reading.row.currentPrice = s->reading.currentPrice;
    reading.row.scaleTrades = s->reading.scaleTrades;
    reading.row.scaleOrders = s->reading.scaleOrders;
    reading.profiles = s->reading.profiles;
    setShownReading(std::move(reading));
    ResetAnalysis();
    ApplyScales();
    ShowPriceRead();
}

HistoryController& TForm1::history()
{
    if (!history_) {
        history_ = new HistoryController(historyFile, this);
        connect(history_, &HistoryController::pairRecorded, this, [this] {
            if (historyWindow_)
                historyWindow_->showOutcomes(history_->recorder()->lastOutcomes());
        });
        // Queued: the watch's tick ends before a box waits for the user.
        connect(
            history_, &HistoryController::historyNotice, this,
            [this](const QString& text) { interaction_.showWarning(text, "Recording goes on in the new file."); },
            Qt::QueuedConnection);
    }
    // Tests and the settings may point elsewhere since.
    history_->setPath(historyFile);
    return *history_;
}

HistoryRecorder* TForm1::recorder() const
{
    return history_ ? history_->recorder() : nullptr;
}

TimelineWindow* TForm1::timelineWindow() const
{
    return historyWindow_ ? historyWindow_->findChild<TimelineWindow*>() : nullptr;
}

void TForm1::makeHistoryWindow()
{
    if (historyWindow_)
        return;
    historyWindow_ = new HistoryWindow(guard_, format_, history(), this);
    historyWindow_->loadSnapshot = [this](std::int64_t id) { LoadFromHistory(id); };
    historyWindow_->openTimeline = [this](std::int16_t pair) { ShowTimeline(pair); };
    historyWindow_->openSignals = [this] { Signals1Click(historyWindow_); };
    historyWindow_->openCrowd = [this] { Crowd1Click(historyWindow_); };
    if (recorder())
        historyWindow_->showOutcomes(recorder()->lastOutcomes());
}

void TForm1::FromHistory1Click(QObject*)
{
    makeHistoryWindow();
    history();
    historyWindow_->refresh();
    historyWindow_->show();
    historyWindow_->raise();
    historyWindow_->activateWindow();
}

void TForm1::ShowTimeline(std::int16_t pairKind, const QString& period)
{
    // The History window is the Timeline's home; it stays hidden here.
    makeHistoryWindow();
    TimelineWindow* timeline = timelineWindow();
    if (!timeline) {
        timeline = new TimelineWindow(guard_, interaction_, format_,
                                      {settings_.recordInterval, [this] { return localClock(); }}, history(),
                                      historyWindow_);
        timeline->loadSnapshot = [this](std::int64_t id) { LoadFromHistory(id); };
    }
    history();
    if (!period.isEmpty())
        timeline->choosePeriod(period);
    timeline->showPair(pairKind);
}

void TForm1::RecordHistory1Click(QObject*)
{
    if (!RecordHistory1->isChecked()) {
        history().stopRecording();
        return;
    }
    // No round against an address that cannot work: the dialog first.
    if (!UsablePictureServer()) {
        RecordHistory1->setChecked(false);
        return;
    }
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
    rs.alertRulesPath = alertRulesFile;
    history().startRecording(rs, localClock);
}

std::int32_t TForm1::ScaleRead(const QLineEdit* scale) const
{
    return roundHalfEven<std::int32_t>(parseFloat(scale->text().toStdString(), format_));
}

void TForm1::Alerts1Click(QObject*)
{
    // A rules file that cannot be read raises here, before anything could overwrite it.
    AlertsDialog dialog(alertRulesFile, interaction_, localClock, this);
    interaction_.execDialog(dialog);
}

void TForm1::Signals1Click(QObject*)
{
    if (!signalsWindow_) {
        signalsWindow_ = new SignalsWindow(*this, this);
        connect(this, &TForm1::shownDataChanged, signalsWindow_,
                [this] { guard_.run([this] { signalsWindow_->refresh(); }); });
    }
    signalsWindow_->refresh();
    signalsWindow_->show();
    signalsWindow_->raise();
    signalsWindow_->activateWindow();
}

void TForm1::Crowd1Click(QObject*)
{
    if (!crowdWindow_) {
        crowdWindow_ = new CrowdWindow(guard_, format_, history(), this);
        crowdWindow_->openTimeline = [this](std::int16_t pair) { ShowTimeline(pair); };
    }
    crowdWindow_->refresh();
    crowdWindow_->show();
    crowdWindow_->raise();
    crowdWindow_->activateWindow();
}

} // namespace pelmora
