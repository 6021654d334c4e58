// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Delivery of notices to the desktop on a thread of its own: whoever posts a
// notice (a store, a recording round, the window) never waits for the
// desktop, and a desktop that does not answer costs each notice at most the
// bound. The channel is the platform's: the freedesktop service here; a
// Windows tray slots in behind NoticeChannel.
#include "notify/desktop_notifier.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace pelmora {

inline constexpr std::chrono::milliseconds kNoticeBound{2000};

class NoticeChannel {
public:
    virtual ~NoticeChannel() = default;
    // Shows the notice, waiting at most `bound` for connecting and answering.
    virtual NotificationResult show(const Notification& notice, std::chrono::milliseconds bound) = 0;
};

// The desktop's channel on this platform.
std::unique_ptr<NoticeChannel> DesktopNoticeChannel();

class NoticeDelivery {
public:
    // Told, on the delivery thread, why a notice could not be shown: once,
    // and again only after one was shown meanwhile.
    using Undelivered = std::function<void(const std::string& why)>;

    explicit NoticeDelivery(Undelivered undelivered, std::unique_ptr<NoticeChannel> channel = DesktopNoticeChannel(),
                            std::chrono::milliseconds bound = kNoticeBound);
    // Never waits: a notice still being delivered ends on its own.
    ~NoticeDelivery();
    NoticeDelivery(const NoticeDelivery&) = delete;
    NoticeDelivery& operator=(const NoticeDelivery&) = delete;

    // Queues the notice and returns at once. Past a few waiting notices the
    // oldest are dropped, and that is told as undelivered.
    void post(Notification notice);
    // Waits at most `wait` for every posted notice to be done: a program
    // about to end. True when all were.
    bool drain(std::chrono::milliseconds wait);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

} // namespace pelmora
