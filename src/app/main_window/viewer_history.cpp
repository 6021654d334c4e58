// SPDX-License-Identifier: GPL-3.0-or-later
// The snapshot history in the main window: storing after each pair command,
// loading a stored snapshot, the History window and the recording.
#include "app/main_window/viewer.h"

#include "base/checked.h"
#include "base/error.h"
#include "app/crowd/crowd_window.h"
#include "app/history/history_controller.h"
#include "app/history/history_window.h"
#include "app/signals/signals_window.h"
#include "app/timeline/timeline_window.h"
#include "base/picture_server.h"
#include "app/pictures/pics.h"
#include "app/dialogs/alerts_dialog.h"
#include "app/shell/guard.h"


#include <QLineEdit>

#include <exception>

namespace pelmora {

void TForm1::StoreSnapshot()
{
    // A snapshot from the history is there already; pictures set without
    // their files have nothing to keep.
    if (!document_.hasPicturesToStore())
        return;
    try {
        const Snapshot s = document_.snapshotToStore(localClock().toSecsSinceEpoch());
        // The windows follow through the history's own news.
        document_.setSnapshotId(history_.takeIn(s, alertRulesFile).id);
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
    std::optional<Snapshot> s = history_.reader().load(id);
    if (!s)
        throw Error("Snapshot " + std::to_string(id) + " is no longer in the history.");
    // As a file command with these two pictures.
    document_.showSnapshot(std::move(*s));
    Form2->show();
    Form2->raise();
    ResetAnalysis();
    ApplyScales();
    ShowPriceRead();
}

void TForm1::makeHistoryWindow()
{
    if (historyWindow_)
        return;
    historyWindow_ = new HistoryWindow(guard_, format_, history_, this);
    historyWindow_->loadSnapshot = [this](std::int64_t id) { LoadFromHistory(id); };
    historyWindow_->openTimeline = [this](std::int16_t pair) { ShowTimeline(pair); };
    historyWindow_->openSignals = [this] { Signals1Click(historyWindow_); };
    historyWindow_->openCrowd = [this] { Crowd1Click(historyWindow_); };
}

void TForm1::FromHistory1Click(QObject*)
{
    makeHistoryWindow();
    historyWindow_->refresh();
    historyWindow_->show();
    historyWindow_->raise();
    historyWindow_->activateWindow();
}

void TForm1::ShowTimeline(std::int16_t pairKind, const QString& period)
{
    // The History window is the Timeline's home; it stays hidden here.
    makeHistoryWindow();
    if (!timelineWindow_) {
        timelineWindow_ = new TimelineWindow(guard_, interaction_, format_,
                                             {settings_.recordInterval, [this] { return localClock(); }}, history_,
                                             historyWindow_);
        timelineWindow_->loadSnapshot = [this](std::int64_t id) { LoadFromHistory(id); };
    }
    TimelineWindow* timeline = timelineWindow_;
    if (!period.isEmpty())
        timeline->choosePeriod(period);
    timeline->showPair(pairKind);
}

void TForm1::RecordHistory1Click(QObject*)
{
    if (!RecordHistory1->isChecked()) {
        history_.stopRecording();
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
    history_.startRecording(rs, localClock);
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
        signalsWindow_ = new SignalsWindow(document_, history_, format_, this);
        connect(&document_, &PairDocument::readingChanged, signalsWindow_,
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
        crowdWindow_ = new CrowdWindow(guard_, format_, history_, this);
        crowdWindow_->openTimeline = [this](std::int16_t pair) { ShowTimeline(pair); };
    }
    crowdWindow_->refresh();
    crowdWindow_->show();
    crowdWindow_->raise();
    crowdWindow_->activateWindow();
}

} // namespace pelmora
