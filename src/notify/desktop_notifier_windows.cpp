// SPDX-License-Identifier: GPL-3.0-or-later
// Windows has no session bus: the window shows notifications in the
// notification area while it runs; the command-line tools print and keep
// what fired, as they do on Linux, and show nothing.
#include "notify/desktop_notifier.h"

#include <mutex>
#include <utility>

namespace pelmora {

namespace {

std::mutex gPresenterMutex;
NotificationPresenter gPresenter;

} // namespace

void setNotificationPresenter(NotificationPresenter presenter)
{
    const std::lock_guard lock(gPresenterMutex);
    gPresenter = std::move(presenter);
}

std::string sessionBusAddress()
{
    return {};
}

NotificationResult showDesktopNotification(const Notification& notification, std::chrono::milliseconds)
{
    NotificationPresenter presenter;
    {
        const std::lock_guard lock(gPresenterMutex);
        presenter = gPresenter;
    }
    if (!presenter)
        return {false, "no window of Pelmora runs to show it in the notification area"};
    return presenter(notification);
}

} // namespace pelmora
