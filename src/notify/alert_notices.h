// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the desktop is told of a new snapshot: the alerts that fired on it,
// and of a recording that stopped or started again.
#include "history/alerts/alert_rules.h"
#include "history/intake.h"
#include "history/recording/recording_watch.h"
#include "notify/desktop_notifier.h"
#include "notify/notice_delivery.h"

#include <cstddef>
#include <span>

namespace pelmora {

// Past this many, a notice names the first ones and counts the rest.
inline constexpr std::size_t kAlertsNamed = 3;

// One notice for the alerts that fired on one pair's snapshot, each by its
// rule and value as the figure is, with the snapshot's id and local time: a
// single one with its rule as the summary; several as "PAIR: N alerts", the
// first three, then "and N more".
Notification alertNotification(std::span<const FiredAlert> alerts);
Notification recordingNotification(const RecordingNotice& notice);

// After an intake, whoever took it in: the alerts that fired go out as one
// notice; with the recording's watch, a pair that stopped or came back too.
// Posted, never waited for.
void announce(NoticeDelivery& notices, const IntakeOutcome& outcome, RecordingWatch* watch = nullptr);

} // namespace pelmora
