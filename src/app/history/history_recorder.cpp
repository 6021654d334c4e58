// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/history/history_recorder.h"

#include "notify/alert_notices.h"
#include "acquire/download.h"
#include "base/error.h"
#include "history/store/history_store.h"
#include "base/pairs.h"
#include "history/recording/recording_round.h"
#include "app/shell/qt_base.h"

#include <exception>
#include <memory>
#include <utility>

namespace pelmora {

namespace {

using Report = std::function<void(IntakeOutcome)>;

// Runs on the worker thread: nothing here may touch a widget or let an
// exception out. The pictures stay in memory; nothing lands on disk but the history.
void recordRound(const RecorderSettings& settings, const std::string& server, const QDateTime& time,
                 DownloadWatch& cancel, NoticeDelivery& notices, const Report& report) noexcept
{
    DownloadOptions options;
    options.connectTimeout = settings.connectTimeout;
    options.totalTimeout = settings.totalTimeout;
    options.watch = &cancel;
    const DateTime queryTime = toDateTime(time);
    const PictureFetch fetch = [&](const std::string& address) {
        PictureDownload picture = FetchPicture(address, queryTime, options);
        if (!picture.failure.empty())
            throw Error(picture.failure);
        return std::move(picture.png);
    };
    const RecordingRound round{server, settings.historyPath, {}, time.toSecsSinceEpoch(), settings.alertRulesPath,
                               settings.health};
    try {
        RecordingWatch watch(defaultRecordingWatchPath());
        RunRecordingRound(
            round, fetch,
            [&](IntakeOutcome pair) {
                // The desktop hears of fired alerts and of a pair that keeps
                // failing; the fired alerts are in the history either way.
                announce(notices, pair, &watch);
                report(std::move(pair));
            },
            [&cancel] { return cancel.cancelled(); });
        watch.save();
    } catch (...) {
        // Out of memory: the round ends quietly.
    }
}

} // namespace

QString RecordHistoryCaption(std::chrono::milliseconds interval)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(interval).count();
    if (seconds == 1)
        return "Record History Every Second";
    if (seconds == 60)
        return "Record History Every Minute";
    if (seconds % 60 == 0)
        return QString("Record History Every %1 Minutes").arg(seconds / 60);
    return QString("Record History Every %1 Seconds").arg(seconds);
}

HistoryRecorder::HistoryRecorder(RecorderSettings settings, std::function<QDateTime()> clock, NoticeDelivery& notices,
                                 QObject* parent)
    : QObject(parent)
    , settings_(std::move(settings))
    , clock_(std::move(clock))
    , notices_(notices)
{
    timer_.setInterval(settings_.interval);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (!running_)
            startRound();
    });
}

HistoryRecorder::~HistoryRecorder()
{
    stop();
}

void HistoryRecorder::start()
{
    if (timer_.isActive())
        return;
    timer_.start();
    if (!running_)
        startRound();
}

void HistoryRecorder::stop()
{
    timer_.stop();
    cancel_.cancel();
    joinWorker();
    cancel_.reset();
    running_ = false;
    ++round_;  // a finish already queued belongs to the cancelled round
}

void HistoryRecorder::joinWorker()
{
    if (worker_.joinable())
        worker_.join();
}

void HistoryRecorder::startRound()
{
    joinWorker();  // the last round has reported its end; its thread is done or nearly so
    running_ = true;
    const unsigned round = ++round_;
    const QDateTime time = clock_();
    const std::string server = settings_.pictureServer ? settings_.pictureServer() : std::string();
    auto report = [this](IntakeOutcome outcome) {
        QMetaObject::invokeMethod(
            this,
            [this, outcome = std::move(outcome)] {
                last_[static_cast<std::size_t>(outcome.pairKind - 1)] = outcome;
                emit pairRecorded(outcome);
            },
            Qt::QueuedConnection);
    };
    auto finish = [this, round] {
        if (round != round_)
            return;
        running_ = false;
        emit roundFinished();
    };
    try {
        worker_ = std::thread([this, settings = settings_, server, time, report, finish]() noexcept {
            recordRound(settings, server, time, cancel_, notices_, report);
            try {
                QMetaObject::invokeMethod(this, finish, Qt::QueuedConnection);
            } catch (...) {
                // Out of memory: the round stays marked as running; stop() still ends it.
            }
        });
    } catch (const std::exception& e) {
        // No thread: this round fails as a whole, the next one tries again.
        for (const PairInfo& pair : pairTable()) {
            IntakeOutcome outcome;
            outcome.pairKind = pair.kind;
            outcome.takenAt = time.toSecsSinceEpoch();
            outcome.reason = std::string("Cannot start the recording: ") + e.what();
            last_[static_cast<std::size_t>(pair.kind - 1)] = outcome;
            emit pairRecorded(outcome);
        }
        finish();
    }
}

} // namespace pelmora
