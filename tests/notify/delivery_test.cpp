// SPDX-License-Identifier: GPL-3.0-or-later
// Delivery with a bound: a bus that takes the connection and then says
// nothing costs a notice its bound, never more; whoever posts never waits;
// what could not be shown is told once; one notice names a pair's alerts.
#include "notify/alert_notices.h"
#include "notify/bus_probe.h"
#include "notify/desktop_notifier.h"
#include "env_scope.h"
#include "history_samples.h"
#include "notify/notice_delivery.h"
#include "silent_bus.h"
#include "zone_scope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelmora::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Delivery, ABusThatTakesTheConnectionAndSaysNothingCostsTheBoundAlone)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no session bus; its notices go to the window's tray";
#else
    // Two kinds of silence, each with a fresh folder, socket and address. The locals of a pass are
    // destroyed in reverse order, so the address scope ends before the bus it names.
    for (const auto answers : {SilentBus::Answers::Nothing, SilentBus::Answers::GreetingOnly}) {
        ScratchFolder scratch;
        SilentBus bus(scratch.path() / "bus", answers);
        ASSERT_TRUE(bus.bound());
        const EnvScope address("DBUS_SESSION_BUS_ADDRESS", bus.address());
        const auto start = Clock::now();
        const NotificationResult r = showDesktopNotification({"EUR/USD longShare above 70", "body"}, 500ms);
        const auto took = Clock::now() - start;
        EXPECT_FALSE(r.shown);
        EXPECT_NE(r.why.find("did not answer within 500 ms"), std::string::npos) << r.why;
        // The limit leaves a full second beyond the 500 ms bound for scheduling, so a loaded
        // machine passes while a call that ignores its bound fails.
        EXPECT_LT(took, 1500ms);
        // The probe is asked directly about the same bus, with a shorter bound of its own, and has
        // to come back with a non-empty text.
        EXPECT_NE(SessionBusSilence(bus.address(), 200ms), "");
    }
#endif
}

// A channel as slow as a stuck desktop, that fails or shows as told.
class SlowChannel : public NoticeChannel {
public:
    SlowChannel(std::chrono::milliseconds delay, bool shows, std::atomic<int>& shown)
        : delay_(delay), shows_(shows), shown_(shown)
    {
    }
    // The bound passed in is ignored: the call blocks for delay_ whatever the caller allows, so
    // any promptness the tests measure comes from NoticeDelivery and not from this channel.
    NotificationResult show(const Notification&, std::chrono::milliseconds) override
    {
        std::this_thread::sleep_for(delay_);
        if (!shows_)
            return {false, "the desktop did not answer"};
        ++shown_;
        return {true, {}};
    }

private:
    std::chrono::milliseconds delay_;
    bool shows_;
    std::atomic<int>& shown_;
};

TEST(Delivery, PostingNeverWaitsAndWhatIsNotShownIsToldOnce)
{
    std::atomic<int> shown{0};
    std::mutex mutex;
    std::vector<std::string> told;
    {
        NoticeDelivery delivery(
            [&](const std::string& why) {
                // The callback may run on another thread than the one posting, so told is written
                // under the lock.
                const std::lock_guard lock(mutex);
                told.push_back(why);
            },
            std::make_unique<SlowChannel>(100ms, false, shown));
        const auto start = Clock::now();
        for (int k = 0; k < 3; ++k)
            delivery.post({"EUR/USD: 2 alerts", "body"});
        // Showing one notice takes the channel 100 ms. Three posts that showed their own would
        // need 300 ms, and even a single one would break the 50 ms limit.
        EXPECT_LT(Clock::now() - start, 50ms) << "a post waits for no desktop";
        // Three shows of 100 ms, one after the other, need about 300 ms, so two seconds are ample.
        // Without the drain the next check could run before the failures had happened.
        EXPECT_TRUE(delivery.drain(2s));
    }
    EXPECT_EQ(told, std::vector<std::string>{"the desktop did not answer"}) << "three notices, told once";
    {
        // Its owner gone while a notice is being shown: no wait.
        auto delivery = std::make_unique<NoticeDelivery>(nullptr, std::make_unique<SlowChannel>(1s, true, shown));
        delivery->post({"a", "b"});
        const auto start = Clock::now();
        delivery.reset();
        // The channel sleeps for a whole second, so a destructor that waited for the show to
        // finish would miss this limit by far.
        EXPECT_LT(Clock::now() - start, 100ms);
    }
}

TEST(Delivery, OneNoticeNamesAPairsAlertsTheFirstThreeAndHowManyMore)
{
    // The local time's own rules are the dates' tests; here it only has to be there.
    const ZoneScope zone("UTC");
    constexpr std::int64_t kTaken = 1'260'785'133;  // 2009-12-14T10:05:33Z
    // The values differ in form as well as size: the price 1.248 is expected with four decimals as
    // 1.2480, the share 72.44 with one decimal and a percent sign as 72.4 %.
    std::vector<FiredAlert> alerts{{"EUR/USD buyStopsPrice above 1.2", 1, 42, kTaken, 1.248}};
    // k runs from 1 to 4, giving thresholds 61 to 64. With the price alert in front that makes
    // five, all on snapshot 42.
    for (int k = 1; k < 5; ++k)
        alerts.push_back({"EUR/USD longShare above " + std::to_string(60 + k), 1, 42, kTaken, 72.44});
    // Each case takes the first `fired` alerts. One alert is its own summary and the body gives
    // only its value; from the three-alert case on, the summary counts and the body lists. Five
    // alerts list three, and 5 - 3 = 2 become "and 2 more".
    const struct {
        std::size_t fired;
        const char* summary;
        const char* body;
    } cases[] = {
        {1, "EUR/USD buyStopsPrice above 1.2000",
         "EUR/USD: the value is 1.2480 (snapshot 42, 2009-12-14 10:05:33 UTC+00:00)."},
        {3, "EUR/USD: 3 alerts",
         "EUR/USD buyStopsPrice above 1.2000: the value is 1.2480\n"
         "EUR/USD longShare above 61.0 %: the value is 72.4 %\nEUR/USD longShare above 62.0 %: the value is 72.4 %\n"
         "On snapshot 42, 2009-12-14 10:05:33 UTC+00:00."},
        {5, "EUR/USD: 5 alerts",
         "EUR/USD buyStopsPrice above 1.2000: the value is 1.2480\n"
         "EUR/USD longShare above 61.0 %: the value is 72.4 %\nEUR/USD longShare above 62.0 %: the value is 72.4 %\n"
         "and 2 more\nOn snapshot 42, 2009-12-14 10:05:33 UTC+00:00."},
    };
    for (const auto& c : cases) {
        // The span is a view of the vector's front, so `fired` must not exceed the five alerts
        // built above.
        const Notification n = alertNotification(std::span(alerts).first(c.fired));
        EXPECT_EQ(n.summary, c.summary);
        EXPECT_EQ(n.body, c.body);
    }
}

} // namespace
} // namespace pelmora::test
