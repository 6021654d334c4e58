// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the desktop is told of a fired alert and of a recording that stopped
// or started again.
#include "alert_rules.h"
#include "desktop_notifier.h"
#include "recording_watch.h"

namespace pelmora {

Notification alertNotification(const FiredAlert& alert);
Notification recordingNotification(const RecordingNotice& notice);

} // namespace pelmora
