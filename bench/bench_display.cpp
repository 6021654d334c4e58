// SPDX-License-Identifier: GPL-3.0-or-later
// What the window costs on a real X server (run under xvfb-run), each side
// against a bare QMainWindow in the same run:
// - pointer moves: the same paced moves through the X server over the plot
//   of a window with the sample pair read and over a bare window, by turns;
//   the whole process's CPU time per move, the X event thread included;
// - start-up: the pelmora program and a bare window program started by
//   turns; wall time from exec to the window mapped on the server, the
//   process's CPU time up to then, and its resident memory once the first
//   paint is done.
#include "chart/chart1.h"
#include "ratio_reporter.h"
#include "ready_window.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pelmora {
namespace {

using Clock = std::chrono::steady_clock;

double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Lets the event loop run for `ms` without spinning.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Counts the moves the X server delivers to one window.
class MoveCounter : public QObject {
public:
    int moves = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::MouseMove)
            ++moves;
        return false;
    }
};

// A hand moving over the plot: a few pixels right and down at each report.
std::vector<QPoint> pathOver(const QRect& r, int count)
{
    std::vector<QPoint> path;
    for (int k = 0; k < count; ++k)
        path.emplace_back(r.left() + 10 + (k * 3) % (r.width() - 20), r.top() + 10 + (k * 2) % (r.height() - 20));
    return path;
}

// A connection of its own to the X server: it moves the pointer as a mouse
// would, without the round trip QCursor::setPos makes, and sees new
// top-level windows mapped as another client sees them.
class XServer {
public:
    XServer() : connection_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection_)) {
            std::fprintf(stderr, "no X server to watch\n");
            std::exit(1);
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }
    ~XServer() { xcb_disconnect(connection_); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    void movePointer(QPoint global)
    {
        xcb_warp_pointer(connection_, XCB_NONE, root_, 0, 0, 0, 0, static_cast<std::int16_t>(global.x()),
                         static_cast<std::int16_t>(global.y()));
        xcb_flush(connection_);
    }

    void forgetPast()
    {
        while (xcb_generic_event_t* e = xcb_poll_for_event(connection_))
            std::free(e);
    }

    // False when no window was mapped before the deadline.
    bool waitForMap(Clock::time_point deadline)
    {
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        for (;;) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(connection_)) {
                const bool mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY;
                std::free(e);
                if (mapped)
                    return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || xcb_connection_has_error(connection_))
                return false;
            ::poll(&fd, 1, static_cast<int>(left));
        }
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};

XServer& xServer()
{
    static XServer x;
    return x;
}

// The least a crosshair can cost: a window whose only content follows the
// pointer with two one-pixel lines, repainting the old and new lines alone.
// What any repaint per move costs on this server, without Pelmora's chart
// or read-out.
class LineTracker : public QWidget {
public:
    LineTracker()
    {
        setMouseTracking(true);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void mouseMoveEvent(QMouseEvent* e) override
    {
        const QPoint at = e->position().toPoint();
        update(QRegion(at_.x(), 0, 1, height()) + QRect(0, at_.y(), width(), 1) + QRect(at.x(), 0, 1, height()) +
               QRect(0, at.y(), width(), 1));
        at_ = at;
    }
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        for (const QRect& r : e->region())
            p.fillRect(r, Qt::white);
        p.fillRect(QRect(at_.x(), 0, 1, height()), Qt::black);
        p.fillRect(QRect(0, at_.y(), width(), 1), Qt::black);
    }

private:
    QPoint at_;
};

constexpr int kMovesPerTurn = 40;
constexpr int kMoveIntervalMs = 8;  // a mouse reporting at 125 Hz

// The windows in one place, the same size, with the same path of moves in
// window coordinates: over Pelmora's plot, and over the same place of the
// bare window and of the one that only follows the pointer.
struct MoveTargets {
    bench::ReadyWindow pelmora;
    QMainWindow bare;
    QMainWindow least;
    MoveCounter pelmoraMoves;
    MoveCounter bareMoves;
    MoveCounter leastMoves;
    std::vector<QPoint> path;

    MoveTargets()
    {
        TForm1& f = pelmora.form();
        pelmora.session->Form2->hide();
        f.move(0, 0);
        bare.resize(f.size());
        bare.setMouseTracking(true);
        bare.move(0, 0);
        bench::showExposed(bare);
        least.setCentralWidget(new LineTracker);
        least.resize(f.size());
        least.move(0, 0);
        bench::showExposed(least);
        bench::settle();
        const Chart1& chart = *pelmora.control<Chart1>("chart1");
        const QRect plot(chart.mapTo(&f, chart.plotRect().topLeft()), chart.plotRect().size());
        path = pathOver(plot, kMovesPerTurn);
        f.windowHandle()->installEventFilter(&pelmoraMoves);
        bare.windowHandle()->installEventFilter(&bareMoves);
        least.windowHandle()->installEventFilter(&leastMoves);
    }

    // One turn of paced moves over a window, brought to the top first (the
    // windows lie on one another); the process's CPU seconds the moves took.
    double turn(QWidget& w)
    {
        w.raise();
        runFor(50);
        const double t0 = processSeconds();
        for (const QPoint& at : path) {
            xServer().movePointer(w.mapToGlobal(at));
            runFor(kMoveIntervalMs);
        }
        return processSeconds() - t0;
    }
};

MoveTargets& moveTargets()
{
    static MoveTargets* t = new MoveTargets;  // lives until the application ends
    return *t;
}

void BM_PointerMoveOverBareWindow(benchmark::State& state)
{
    MoveTargets& t = moveTargets();
    double pelmora = 0;
    double bare = 0;
    double least = 0;
    const int pelmoraBefore = t.pelmoraMoves.moves;
    const int bareBefore = t.bareMoves.moves;
    const int leastBefore = t.leastMoves.moves;
    for (auto _ : state) {
        bare += t.turn(t.bare);
        least += t.turn(t.least);
        pelmora += t.turn(t.pelmora.form());
    }
    const double moves = static_cast<double>(state.iterations()) * kMovesPerTurn;
    state.counters["ratio"] = bare > 0 ? pelmora / bare : 0;
    state.counters["pelmora_us"] = pelmora / moves * 1e6;
    state.counters["bare_us"] = bare / moves * 1e6;
    state.counters["least_us"] = least / moves * 1e6;
    state.counters["least_ratio"] = bare > 0 ? least / bare : 0;
    // The fewest moves a window got of those sent to it: under 1 means the
    // server dropped some, or another window was in the way.
    state.counters["delivered"] = std::min({t.pelmoraMoves.moves - pelmoraBefore, t.bareMoves.moves - bareBefore,
                                            t.leastMoves.moves - leastBefore}) /
                                  moves;
}
BENCHMARK(BM_PointerMoveOverBareWindow)->Iterations(5)->Repetitions(7)->ReportAggregatesOnly(true);

// CPU seconds of all the process's threads so far.
double cpuSecondsOf(pid_t pid)
{
    double sum = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        double nanoseconds = 0;
        if (in >> nanoseconds)
            sum += nanoseconds * 1e-9;
    }
    return sum;
}

// Resident memory in MB.
double residentMegabytes(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

struct StartUp {
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double residentMb = 0;
};

// The program started in a folder of its own, with its settings and
// history there too, until its first window is mapped and painted.
StartUp startUp(const char* program, XServer& watcher, const char* option = nullptr)
{
    QTemporaryDir home;
    const std::string dir = home.path().toStdString();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back("XDG_CONFIG_HOME=" + dir);
    env.push_back("XDG_DATA_HOME=" + dir);
    env.push_back("PELMORA_HISTORY=" + dir + "/history.sqlite");
    std::vector<char*> envp;
    for (std::string& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string name = program;
    std::string given = option ? option : "";
    char* argv[] = {name.data(), option ? given.data() : nullptr, nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

    watcher.forgetPast();
    StartUp r;
    pid_t pid = 0;
    const auto t0 = Clock::now();
    if (posix_spawn(&pid, program, &actions, nullptr, argv, envp.data()) != 0) {
        std::fprintf(stderr, "cannot start %s\n", program);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    const bool mapped = watcher.waitForMap(t0 + std::chrono::seconds(20));
    r.wallSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (mapped) {
        ::kill(pid, SIGSTOP);
        r.cpuSeconds = cpuSecondsOf(pid);
        ::kill(pid, SIGCONT);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        r.residentMb = residentMegabytes(pid);
    } else {
        std::fprintf(stderr, "%s mapped no window\n", program);
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return r;
}

void BM_StartUpOverBareWindow(benchmark::State& state)
{
    XServer& watcher = xServer();
    StartUp bare;
    StartUp withText;
    StartUp pelmora;
    const auto add = [](StartUp& sum, const StartUp& one) {
        sum.wallSeconds += one.wallSeconds;
        sum.cpuSeconds += one.cpuSeconds;
        sum.residentMb += one.residentMb;
    };
    for (auto _ : state) {
        add(bare, startUp(PELMORA_BARE_WINDOW, watcher));
        add(withText, startUp(PELMORA_BARE_WINDOW, watcher, "--with-text"));
        add(pelmora, startUp(PELMORA_PROGRAM, watcher));
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["wall_ratio"] = pelmora.wallSeconds / bare.wallSeconds;
    state.counters["cpu_ratio"] = pelmora.cpuSeconds / bare.cpuSeconds;
    state.counters["rss_ratio"] = pelmora.residentMb / bare.residentMb;
    state.counters["pelmora_ms"] = pelmora.wallSeconds / n * 1e3;
    state.counters["bare_ms"] = bare.wallSeconds / n * 1e3;
    state.counters["pelmora_cpu_ms"] = pelmora.cpuSeconds / n * 1e3;
    state.counters["bare_cpu_ms"] = bare.cpuSeconds / n * 1e3;
    state.counters["pelmora_mb"] = pelmora.residentMb / n;
    state.counters["bare_mb"] = bare.residentMb / n;
    // The least window with a menu and text: what text alone costs a start.
    state.counters["text_wall_ratio"] = withText.wallSeconds / bare.wallSeconds;
    state.counters["text_cpu_ratio"] = withText.cpuSeconds / bare.cpuSeconds;
    state.counters["text_rss_ratio"] = withText.residentMb / bare.residentMb;
}
BENCHMARK(BM_StartUpOverBareWindow)->Iterations(2)->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();

} // namespace
} // namespace pelmora

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "bench_display needs an X server: run it under xvfb-run with QT_QPA_PLATFORM=xcb\n");
        return 1;
    }
    // The window makes its folders where it starts: somewhere that goes away.
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    pelmora::bench::MedianCounterReporter reporter({
        {"BM_PointerMoveOverBareWindow", "ratio", "CPU per pointer move / bare window", 1.5},
        {"BM_PointerMoveOverBareWindow", "least_ratio", "two-line window's move / bare window", 0},
        {"BM_StartUpOverBareWindow", "wall_ratio", "exec to mapped window / bare window", 1.3},
        {"BM_StartUpOverBareWindow", "cpu_ratio", "start-up CPU / bare window", 0},
        {"BM_StartUpOverBareWindow", "rss_ratio", "resident memory / bare window", 1.3},
        {"BM_StartUpOverBareWindow", "text_wall_ratio", "menu-and-label window's exec to map / bare", 0},
        {"BM_StartUpOverBareWindow", "text_cpu_ratio", "menu-and-label window's CPU / bare", 0},
        {"BM_StartUpOverBareWindow", "text_rss_ratio", "menu-and-label window's memory / bare", 0},
    });
    if (!pelmora::bench::runBenchmarks(argc, argv, reporter))
        return 1;
    return reporter.printRatios() ? 0 : 1;
}
