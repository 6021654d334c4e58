// SPDX-License-Identifier: GPL-3.0-or-later
#include "notify/notice_delivery.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace pelmora {

namespace {

// Notices of one round: a few pairs. More waiting means the desktop is stuck.
constexpr std::size_t kMostWaiting = 16;

class FreedesktopChannel : public NoticeChannel {
public:
    NotificationResult show(const Notification& notice, std::chrono::milliseconds bound) override
    {
        return showDesktopNotification(notice, bound);
    }
};

} // namespace

std::unique_ptr<NoticeChannel> DesktopNoticeChannel()
{
    return std::make_unique<FreedesktopChannel>();
}

struct NoticeDelivery::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Notification> waiting;
    bool busy = false;      // a notice is being shown
    bool running = false;   // the thread is there
    bool stopping = false;  // its owner is gone
    bool told = false;      // undelivered told since the last notice shown
    std::size_t dropped = 0;
    Undelivered undelivered;
    std::unique_ptr<NoticeChannel> channel;
    std::chrono::milliseconds bound{};

    void tell(const std::string& why)
    {
        if (told)
            return;
        told = true;
        if (undelivered) {
            try {
                undelivered(why);
            } catch (...) {
                // Whoever listens may fail; the delivery goes on.
            }
        }
    }

    // The thread, one for the delivery's life (QtDBus keeps to the thread
    // that first used it when a tool has no application object of its own).
    static void run(const std::shared_ptr<Shared>& self)
    {
        std::unique_lock lock(self->mutex);
        while (true) {
            self->changed.wait(lock, [&] { return self->stopping || !self->waiting.empty(); });
            if (self->waiting.empty())
                return;  // stopping
            Notification notice = std::move(self->waiting.front());
            self->waiting.pop_front();
            const std::size_t dropped = std::exchange(self->dropped, 0);
            self->busy = true;
            lock.unlock();
            NotificationResult result;
            try {
                result = self->channel->show(notice, self->bound);
            } catch (const std::exception& e) {
                result = {false, e.what()};
            }
            lock.lock();
            self->busy = false;
            if (dropped > 0)
                self->tell(std::to_string(dropped) + " notices were dropped: the desktop took too long");
            if (result.shown)
                self->told = false;
            else
                self->tell(result.why);
            self->changed.notify_all();
        }
    }
};

NoticeDelivery::NoticeDelivery(Undelivered undelivered, std::unique_ptr<NoticeChannel> channel,
                               std::chrono::milliseconds bound)
    : shared_(std::make_shared<Shared>())
{
    shared_->undelivered = std::move(undelivered);
    shared_->channel = std::move(channel);
    shared_->bound = bound;
}

NoticeDelivery::~NoticeDelivery()
{
    // Nothing more is told: whoever listened is going.
    const std::lock_guard lock(shared_->mutex);
    shared_->undelivered = nullptr;
    shared_->stopping = true;
    shared_->changed.notify_all();
}

void NoticeDelivery::post(Notification notice)
{
    std::lock_guard lock(shared_->mutex);
    if (shared_->waiting.size() >= kMostWaiting) {
        shared_->waiting.pop_front();
        ++shared_->dropped;
    }
    shared_->waiting.push_back(std::move(notice));
    shared_->changed.notify_all();
    if (shared_->running)
        return;
    try {
        std::thread([shared = shared_] { Shared::run(shared); }).detach();
        shared_->running = true;
    } catch (const std::exception& e) {
        shared_->waiting.clear();
        shared_->tell(std::string("no thread for the notices: ") + e.what());
    }
}

bool NoticeDelivery::drain(std::chrono::milliseconds wait)
{
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, wait, [this] { return shared_->waiting.empty() && !shared_->busy; });
}

} // namespace pelmora
