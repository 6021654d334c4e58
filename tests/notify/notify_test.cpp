// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop notifications against a private session bus with a fake
// notification service (python3-dbusmock's template), as a user's desktop and
// a cron job reach it; on Windows, the window's presenter in the
// notification area.
#include "notify/desktop_notifier.h"
#include "env_scope.h"
#include "history_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare environ. Child hands it to posix_spawnp, so variables
// changed in this process beforehand reach the children.
extern char** environ;
#endif

namespace pelmora::test {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32

// Splits PATH at the colons and asks of each folder whether the program can be executed there:
// "/usr/bin:/bin" gives two tries.
bool onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    // getenv returns null when PATH is unset, and a string must not be built from null. The empty
    // text gives no folders, so the answer is false.
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (::access((fs::path(dir) / program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// A child process, ended when the object goes.
class Child {
public:
    // The arguments are taken by value because argv needs writable char pointers, and these point
    // into the strings of args. They have to stay put only until the spawn call returns.
    explicit Child(std::vector<std::string> args)
    {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        // The argument list has no length, so the null pointer marks its end.
        argv.push_back(nullptr);
        // posix_spawnp returns an error number instead of setting errno, and after a failure the
        // pid is not to be relied on, so it is put back to -1.
        if (::posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
    }
    ~Child()
    {
        // The check matters: kill with pid -1 would signal every process this user may signal.
        // Waiting after SIGTERM reaps the child and holds the destructor until it has really
        // ended.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would signal and wait for the same pid a second time, when it may already belong to
    // another process.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // True once a process was created; it does not tell whether that process is still running or
    // ready, which is why the fixture also polls with waitFor.
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};
#endif

// A file that cannot be opened reads as an empty string, so a log can be polled before its writer
// has created it.
std::string readFile(const fs::path& file)
{
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The condition is tried before the clock is looked at, so it runs at least once even with a zero
// limit. The limit is checked only between tries: a condition that blocks can overrun it.
template <typename Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

#ifdef _WIN32
// Carries the members the shared TEST_F bodies use, so that they compile here; the skip in SetUp
// keeps those bodies from running.
class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        GTEST_SKIP() << "Windows has no session bus: the window shows alerts in the notification area";
    }
    void startService() {}

    ScratchFolder scratch_;
    fs::path log_;
    std::string address_;
};
#else
// A session bus on a socket in a scratch folder, named bus as the user's is
// under $XDG_RUNTIME_DIR, with the fake service on it.
class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!onPath("dbus-daemon") || !onPath("dbus-send"))
            GTEST_SKIP() << "dbus-daemon or dbus-send is missing";
        // The system's Python, which Debian's python3-dbusmock belongs to,
        // whatever other Python comes first on the path.
        if (std::system((python_ + " -c 'import dbusmock' 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "python3-dbusmock is missing";
        socket_ = scratch_.path() / "bus";
        address_ = "unix:path=" + socket_.string();
        // With --nofork the daemon stays the very process whose pid Child holds, so ending the
        // Child ends the bus.
        daemon_ = std::make_unique<Child>(std::vector<std::string>{
            "dbus-daemon", "--session", "--nofork", "--nosyslog", "--address=" + address_});
        ASSERT_TRUE(daemon_->started());
        // Spawning returns before the daemon listens, so the test waits for the socket file to
        // appear.
        ASSERT_TRUE(waitFor([&] { return fs::exists(socket_); })) << "the bus did not start";
    }

    // Kept out of SetUp so that a test can have the bus without the service on it.
    void startService()
    {
        // The service takes its bus from the environment it inherits when spawned, so the variable
        // has to be set before the Child is made.
        EnvScope bus("DBUS_SESSION_BUS_ADDRESS", address_);
        log_ = scratch_.path() / "calls.log";
        service_ = std::make_unique<Child>(std::vector<std::string>{
            python_, "-m", "dbusmock", "--template", "notification_daemon", "-l", log_.string()});
        ASSERT_TRUE(service_->started());
        // The service owns its name once GetServerInformation answers.
        ASSERT_TRUE(waitFor([&] {
            return std::system(("dbus-send --bus=" + address_ +
                                " --print-reply --dest=org.freedesktop.Notifications /org/freedesktop/Notifications "
                                "org.freedesktop.Notifications.GetServerInformation >/dev/null 2>&1")
                                   .c_str()) == 0;
        })) << "the fake notification service did not start";
    }

    std::string python_ = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    ScratchFolder scratch_;
    fs::path socket_;
    fs::path log_;
    std::string address_;
    // Members are destroyed in reverse order: the service ends first, then the bus, and the
    // scratch folder with the socket and log goes after both.
    std::unique_ptr<Child> daemon_;
    std::unique_ptr<Child> service_;
};
#endif

TEST_F(PrivateBus, ANotificationReachesTheServiceByTheAddressOrTheUsersBus)
{
    startService();
    struct Case {
        const char* what;
        std::optional<std::string> address;
        std::optional<std::string> runtimeDir;
    };
    // The second case gives no address, only the runtime folder; the notifier has to find the
    // socket by its name, bus, in there.
    for (const Case& c : {Case{"by DBUS_SESSION_BUS_ADDRESS", address_, std::nullopt},
                          Case{"as under cron: the user's bus", std::nullopt, scratch_.path().string()}}) {
        EnvScope bus("DBUS_SESSION_BUS_ADDRESS", c.address);
        EnvScope runtime("XDG_RUNTIME_DIR", c.runtimeDir);
        // The case's own text is part of the summary, so the log entry of the first case cannot
        // satisfy the search in the second.
        const std::string summary = std::string("EUR/USD longShare crosses-above 70 ") + c.what;
        const NotificationResult r = showDesktopNotification({summary, "72.4% of clients long"});
        EXPECT_TRUE(r.shown) << c.what << ": " << r.why;
        // The log is written by another process and may lag behind the reply, so it is polled
        // rather than read once.
        EXPECT_TRUE(waitFor([&] { return readFile(log_).find(summary) != std::string::npos; }))
            << c.what << ": the service was not called; it logged:\n" << readFile(log_);
    }
}

// startService is not called: the bus answers, but nobody on it owns the notification name.
TEST_F(PrivateBus, ABusWithoutTheServiceSaysSoAndDoesNotWaitLong)
{
    EnvScope bus("DBUS_SESSION_BUS_ADDRESS", address_);
    const auto start = std::chrono::steady_clock::now();
    const NotificationResult r = showDesktopNotification({"title", "body"}, std::chrono::milliseconds(2000));
    EXPECT_FALSE(r.shown);
    EXPECT_NE(r.why.find("notification service"), std::string::npos) << r.why;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

#ifdef _WIN32
TEST(Notify, WithoutTheWindowNothingIsShownAndTheReasonSaysSo)
{
    // The presenter is shared by the whole process, so it is cleared here instead of relying on
    // what ran before.
    setNotificationPresenter(nullptr);
    const NotificationResult r = showDesktopNotification({"title", "body"});
    EXPECT_FALSE(r.shown);
    EXPECT_NE(r.why.find("notification area"), std::string::npos) << r.why;
    EXPECT_EQ(sessionBusAddress(), "");
}

// The window's presenter gets every notification whole, from any thread,
// and what it answers is the result; once it goes, nothing is shown.
TEST(Notify, ThePresenterShowsWhatComesFromAnyThread)
{
    std::mutex mutex;
    std::vector<std::string> shown;
    setNotificationPresenter([&](const Notification& n) {
        const std::lock_guard lock(mutex);
        shown.push_back(n.summary + "|" + n.body);
        // The body "refused" makes the presenter fail with a reason, which has to come back to the
        // caller unchanged.
        return NotificationResult{n.body != "refused", n.body == "refused" ? "the area is full" : ""};
    });
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([i] {
            EXPECT_TRUE(showDesktopNotification({"EUR/USD longShare above " + std::to_string(i), "72.4% long"}).shown);
        });
    for (std::thread& t : threads)
        t.join();
    const NotificationResult refused = showDesktopNotification({"x", "refused"});
    EXPECT_FALSE(refused.shown);
    EXPECT_EQ(refused.why, "the area is full");
    // The presenter refers to the mutex and vector of this test, so it is removed before they go,
    // and before the ASSERT below, which may return early.
    setNotificationPresenter(nullptr);
    EXPECT_FALSE(showDesktopNotification({"late", "body"}).shown);
    const std::lock_guard lock(mutex);
    // Four from the threads and the refused one make five; the late one must not be among them.
    // The threads finish in no fixed order, so the entry is searched for, not indexed.
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "EUR/USD longShare above 3|72.4% long"), shown.end());
}
#else
TEST(Notify, NoBusAtAllIsAReasonNotAnError)
{
    ScratchFolder empty;
    // Both ways to a bus are closed: no address, and a runtime folder that exists but holds no
    // socket.
    EnvScope bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    EnvScope runtime("XDG_RUNTIME_DIR", empty.path().string());
    const NotificationResult r = showDesktopNotification({"title", "body"});
    EXPECT_FALSE(r.shown);
    EXPECT_NE(r.why.find("no session bus"), std::string::npos) << r.why;
    EXPECT_EQ(sessionBusAddress(), "");
}
#endif

} // namespace
} // namespace pelmora::test
