// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the desktop is told of a fired alert and of a recording that stopped
// or started again.
#include "history/alerts/alert_rules.h"
#include "notify/desktop_notifier.h"
#include "history/recording/recording_watch.h"

#include <cstddef>
#include <span>

namespace pelmora {

// Past this many, a notice names the first ones and counts the rest.
inline constexpr std::size_t kAlertsNamed = 3;

// One notice for the alerts that fired on one pair's snapshot: a single one
// as its rule and value; several as "PAIR: N alerts", the first three by
// rule and value, then "and N more".
Notification alertNotification(std::span<const FiredAlert> alerts);
Notification recordingNotification(const RecordingNotice& notice);

} // namespace pelmora
