// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a command-line tool tells of a new snapshot besides its output: the
// desktop's notices, and on stderr a rule file that could not be checked
// and a notice that could not be shown, once.
#include "history/intake.h"
#include "history/recording/recording_watch.h"
#include "notify/notice_delivery.h"

#include <atomic>
#include <memory>

namespace pelmora {

class ToolNotices {
public:
    ToolNotices();

    // After an intake; with the recording's watch, a pair that stopped or came back too.
    void after(const IntakeOutcome& outcome, RecordingWatch* watch = nullptr);
    // Before the tool ends: the notices posted are given their time, within a bound.
    void finish();

private:
    // Set on the delivery thread when a notice was not shown and that was said.
    std::shared_ptr<std::atomic<bool>> told_;
    NoticeDelivery delivery_;
};

} // namespace pelmora
