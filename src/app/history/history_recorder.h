// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The unattended recording: every interval, both pictures of all five pairs
// are fetched, read and stored, on a thread of its own. It touches no widget
// and shows no box; each pair's outcome comes back as a signal on the
// window's thread.
#include "acquire/download.h"
#include "notify/notice_delivery.h"
#include "history/recording/recording_round.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace pelmora {

struct RecorderSettings {
    // Asked at the start of each round, so a new address applies to the next one.
    std::function<std::string()> pictureServer;
    std::chrono::milliseconds connectTimeout{15'000};
    std::chrono::milliseconds totalTimeout{60'000};
    std::chrono::milliseconds interval{20 * 60'000};
    std::string historyPath;
    std::string alertRulesPath;  // the rules the Alerts dialog edits
    HistoryHealth* health = nullptr;  // the window's, told how the round's writes went
};

// "Record History Every 20 Minutes", after the build's interval.
QString RecordHistoryCaption(std::chrono::milliseconds interval);

class HistoryRecorder : public QObject {
    Q_OBJECT
public:
    // The notices of fired alerts and of a pair that keeps failing go to
    // `notices`, which must outlive the recorder.
    HistoryRecorder(RecorderSettings settings, std::function<QDateTime()> clock, NoticeDelivery& notices,
                    QObject* parent = nullptr);
    // Cancels a running round and waits for its thread.
    ~HistoryRecorder() override;

    // A round at once, then one every interval; a round still running when
    // the next is due makes that one wait for the interval after.
    void start();
    // No new round; a running one is cancelled and waited for.
    void stop();
    bool active() const { return timer_.isActive(); }
    bool roundRunning() const { return running_; }

    // The last outcome of each pair, by PairKind - 1.
    const std::array<std::optional<IntakeOutcome>, 5>& lastOutcomes() const { return last_; }

signals:
    void pairRecorded(const pelmora::IntakeOutcome& outcome);
    void roundFinished();

private:
    void startRound();
    void joinWorker();

    RecorderSettings settings_;
    std::function<QDateTime()> clock_;
    QTimer timer_;
    std::thread worker_;
    DownloadWatch cancel_;
    bool running_ = false;
    unsigned round_ = 0;
    std::array<std::optional<IntakeOutcome>, 5> last_;
    // Posted to by the rounds; never waited for.
    NoticeDelivery& notices_;
};

} // namespace pelmora
