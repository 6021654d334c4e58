// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Desktop notifications through the freedesktop notification service on the
// user's session bus. A program run by cron or a timer has no
// DBUS_SESSION_BUS_ADDRESS; the user's bus at $XDG_RUNTIME_DIR/bus is tried
// then. Nothing here throws: a notification that cannot be shown says why.
#include <chrono>
#include <functional>
#include <string>

namespace pelmora {

struct NotificationResult {
    bool shown = false;
    std::string why;  // empty when shown
};

struct Notification {
    std::string summary;
    std::string body;
};

// The session bus address: $DBUS_SESSION_BUS_ADDRESS, else
// unix:path=$XDG_RUNTIME_DIR/bus when that socket exists; empty when neither.
std::string sessionBusAddress();

// Sends one notification, waiting at most `timeout` for the bus to answer
// and as long again for the service. Works with or without a running Qt
// application object; NoticeDelivery calls it off the caller's thread.
NotificationResult showDesktopNotification(const Notification& notification,
                                           std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

#ifdef _WIN32
// Who shows a notification on Windows: the window's notification-area icon
// while the window runs, nobody otherwise. Called on any thread.
using NotificationPresenter = std::function<NotificationResult(const Notification&)>;
void setNotificationPresenter(NotificationPresenter presenter);
#endif

} // namespace pelmora
