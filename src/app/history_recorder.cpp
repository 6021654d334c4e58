// SPDX-License-Identifier: GPL-3.0-or-later
#include "history_recorder.h"

#include "download.h"
#include "error.h"
#include "history_store.h"
#include "pairs.h"
#include "png.h"
#include "qt_base.h"

#include <QFile>
#include <QTemporaryDir>

#include <exception>
#include <memory>
#include <utility>

namespace pelmora {

namespace {

using Report = std::function<void(RecordOutcome)>;

// One picture into the round's folder, then its bytes. Raises the download's
// failure as the text the History window shows.
PngBytes fetch(const std::string& address, const QString& file, const QDateTime& time, const DownloadOptions& options)
{
    // The path goes to DownloadToFile and readPngFile as the same bytes, so it is put into the
    // platform's file name encoding once, here.
    const std::string local = QFile::encodeName(file).toStdString();
    const DownloadResult result = DownloadToFile(RequestAddress(address, toDateTime(time)), local, options);
    if (!result.ok)
        throw Error("Download of " + address + " failed: " + result.error);
    return readPngFile(local);
}

// Runs on the worker thread: nothing here may touch a widget or let an
// exception out.
void recordRound(const RecorderSettings& settings, const QDateTime& time, const std::atomic<bool>& cancel,
                 const Report& report) noexcept
{
    // Stays null until a pair's two pictures have been read, so a round in which every download
    // fails never opens the history.
    std::unique_ptr<HistoryStore> store;
    std::string storeError;
    QTemporaryDir folder;
    DownloadOptions options;
    options.connectTimeout = settings.connectTimeout;
    options.totalTimeout = settings.totalTimeout;
    options.cancel = &cancel;

    // The pairs go one after another, and each has its own try block: a failure becomes that
    // pair's outcome and the next pair is still attempted.
    for (const PairInfo& pair : pairTable()) {
        if (cancel.load())
            return;
        RecordOutcome outcome;
        outcome.pairKind = pair.kind;
        outcome.time = time;
        try {
            // Tested inside the try, so a missing folder is reported as a failure for each pair
            // rather than ending the round without a word.
            if (!folder.isValid())
                throw Error("Cannot make a folder for the pictures: " + folder.errorString().toStdString());
            const std::string trades = settings.pictureServer + pair.tradesPath();
            const std::string orders = settings.pictureServer + pair.ordersPath();
            // Every pair uses the same two file names. That works because fetch returns the bytes
            // in memory before the next download writes over the file.
            PngBytes tradesPng = fetch(trades, folder.filePath("trade.png"), time, options);
            PngBytes ordersPng = fetch(orders, folder.filePath("order.png"), time, options);
            const Snapshot snapshot =
                readSnapshot(std::move(tradesPng), std::move(ordersPng), pair.kind,
                             SnapshotSource{SourceKind::Download, trades, orders}, time.toSecsSinceEpoch());
            // Opened once a round, on this thread; a failure to open is each pair's failure.
            if (!store && storeError.empty()) {
                // The inner catch keeps the text of a failed opening. Later pairs then skip the
                // attempt, as storeError is no longer empty, and fail with the same message.
                try {
                    store = std::make_unique<HistoryStore>(settings.historyPath, HistoryStore::Access::Write);
                } catch (const std::exception& e) {
                    storeError = e.what();
                }
            }
            if (!store)
                throw Error(storeError);
            outcome.kind = store->store(snapshot).added ? RecordOutcome::Kind::Stored : RecordOutcome::Kind::Unchanged;
        } catch (const std::exception& e) {
            outcome.kind = RecordOutcome::Kind::Failed;
            outcome.error = QString::fromStdString(e.what());
        } catch (...) {
            outcome.kind = RecordOutcome::Kind::Failed;
            outcome.error = "Unknown error";
        }
        // A cancel during this pair's work drops its outcome, so a download broken off by stop()
        // is not shown as a failure.
        if (cancel.load())
            return;
        try {
            report(std::move(outcome));
        } catch (...) {
            return;  // out of memory: the round ends quietly
        }
    }
}

} // namespace

QString RecordHistoryCaption(std::chrono::milliseconds interval)
{
    // The cast drops fractions of a second: 90'500 ms counts as 90 and reads "Every 90 Seconds",
    // while 1'200'000 ms gives 1200, which divides by 60 and reads "Every 20 Minutes".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(interval).count();
    if (seconds == 1)
        return "Record History Every Second";
    if (seconds == 60)
        return "Record History Every Minute";
    if (seconds % 60 == 0)
        return QString("Record History Every %1 Minutes").arg(seconds / 60);
    return QString("Record History Every %1 Seconds").arg(seconds);
}

HistoryRecorder::HistoryRecorder(RecorderSettings settings, std::function<QDateTime()> clock, QObject* parent)
    : QObject(parent)
    , settings_(std::move(settings))
    , clock_(std::move(clock))
{
    timer_.setInterval(settings_.interval);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // A tick during a running round is dropped, not saved up. Starting anyway would block this
        // thread in joinWorker() until the old round ended.
        if (!running_)
            startRound();
    });
}

HistoryRecorder::~HistoryRecorder()
{
    // The worker uses this object and its cancel_ flag, so it must have ended before the members
    // go. Destroying a joinable std::thread would also terminate the program.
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
    // The order matters: the flag is raised before the join so the worker leaves early, and
    // lowered only after it, when nobody reads it any more. Left raised, it would end the next
    // round at once.
    timer_.stop();
    cancel_.store(true);
    joinWorker();
    cancel_.store(false);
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
    // Called on the worker thread. The queued call moves the work to this object's thread, so
    // last_ and the signal are touched there alone and need no lock. Kinds count from 1, slots
    // from 0.
    auto report = [this](RecordOutcome outcome) {
        QMetaObject::invokeMethod(
            this,
            [this, outcome = std::move(outcome)] {
                last_[static_cast<std::size_t>(outcome.pairKind - 1)] = outcome;
                emit pairRecorded(outcome);
            },
            Qt::QueuedConnection);
    };
    // Carries its round's number: if round 3 is stopped, round_ becomes 4, and a queued finish of
    // round 3 does nothing, even if a new round is already running.
    auto finish = [this, round] {
        if (round != round_)
            return;
        running_ = false;
        emit roundFinished();
    };
    try {
        worker_ = std::thread([this, settings = settings_, time, report, finish]() noexcept {
            recordRound(settings, time, cancel_, report);
            try {
                // Queued after the round's reports, so roundFinished comes after the last
                // pairRecorded.
                QMetaObject::invokeMethod(this, finish, Qt::QueuedConnection);
            } catch (...) {
                // Out of memory: the round stays marked as running; stop() still ends it.
            }
        });
    } catch (const std::exception& e) {
        // No thread: this round fails as a whole, the next one tries again.
        for (const PairInfo& pair : pairTable()) {
            // Still on the caller's thread here, so outcomes are stored and emitted directly, and
            // finish() clears running_ for the next tick.
            RecordOutcome outcome{pair.kind, time, RecordOutcome::Kind::Failed,
                                  QString("Cannot start the recording: %1").arg(e.what())};
            last_[static_cast<std::size_t>(pair.kind - 1)] = outcome;
            emit pairRecorded(outcome);
        }
        finish();
    }
}

} // namespace pelmora
