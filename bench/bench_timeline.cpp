// SPDX-License-Identifier: GPL-3.0-or-later
// The Timeline over about four years of one pair (1,400 days, about
// 100,000 snapshots of the sample history; PELMORA_BENCH_DAYS chooses
// another length), all in one run:
// - the window opened until its map is drawn (goal: within 1.5 s), against
//   the grid of every snapshot and plain SQLite reading the same rows;
// - the peak resident memory of the process once it is drawn (goal: at most
//   150 MB; the grid of every snapshot is measured after it);
// - the CPU time of 10 idle seconds with the window open (goal: 50 ms);
// - a hover move over the map, against the window's full replot; it must
//   cost no replot of the map;
// - a control change (the series) until it is drawn: the longest the event
//   loop waits meanwhile (goal: 250 ms; the map is read on a worker).
// Runs on the offscreen platform unless another one is set.
#include "app/history/history_controller.h"
#include "app/timeline/timeline_window.h"
#include "history/store/history_store.h"
#include "ratio_reporter.h"
#include "sample_history.h"
#include "app/shell/guard.h"
#include "app/shell/interaction.h"
#include "history/analysis/timeline_grid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QMouseEvent>
#include <QPixmap>
#include <qcustomplot.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include <sys/resource.h>

namespace {

using namespace pelmora;
namespace fs = std::filesystem;

constexpr std::int64_t kEnd = 1'797'422'400;  // 2026-12-16 12:00 UTC

int days()
{
    const int asked = qEnvironmentVariableIntValue("PELMORA_BENCH_DAYS");
    return asked > 0 ? asked : 1400;  // 100,800 rounds, less the pause
}

// Fewer than this many means the sample history was not written whole.
std::int64_t leastSnapshots()
{
    return static_cast<std::int64_t>(days()) * 72 - 100;
}

double peakResidentMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Measured once, outside the benchmarks' repetitions.
double g_drawnMs = 0;
double g_drawnPeakMb = 0;
double g_idleCpuMs = 0;
double g_longestHoldMs = 0;

// Until the window's worker has drawn what was asked, the event loop running.
void waitDrawn(pelmora::TimelineWindow& window)
{
    while (window.drawing()) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
}

// Made once and kept between runs: drawing and reading 10,000 picture pairs takes minutes.
std::string largeHistory()
{
    static const std::string path = [] {
        const fs::path dir = fs::temp_directory_path() / "pelmora_bench_timeline";
        fs::create_directories(dir);
        const std::string file = (dir / ("sample_" + std::to_string(days()) + "d.sqlite")).string();
        try {
            if (HistoryStore(file, HistoryStore::Access::Read).count(PairFilter::only(1)) > leastSnapshots())
                return file;
        } catch (const std::exception&) {
        }
        for (const char* end : {"", "-wal", "-shm"})
            fs::remove(file + end);
        std::fprintf(stderr, "Writing the sample history of %d days (once)...\n", days());
        HistoryStore store(file, HistoryStore::Access::Write);
        test::SampleHistoryPlan plan;
        plan.end = kEnd;
        plan.days = days();
        // As pelmora-sample-history writes it: a few hundred pairs drawn,
        // taken again at their own times, so the sample takes minutes.
        plan.distinctPictures = 300;
        test::writeSampleHistory(store, plan);
        return file;
    }();
    return path;
}

GridRequest allOf(std::int16_t pair)
{
    return {{PairFilter::only(pair)}, GridSeries::OrdersNet, GridMode::Absolute, 1};
}

// The same rows, in the same order, with nothing done but touching them.
void BM_PlainSqliteRows(benchmark::State& state)
{
    const std::string path = largeHistory();
    for (auto _ : state) {
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        SQLite::Statement st(db, "SELECT s.id, s.taken_at, s.current_price, s.scale_trades, s.scale_orders, "
                                 "p.bars FROM snapshot s JOIN snapshot_profile p ON p.snapshot_id = s.id "
                                 "WHERE s.pair = 1 ORDER BY s.taken_at, s.id");
        std::int64_t rows = 0;
        std::int64_t bytes = 0;
        while (st.executeStep()) {
            const SQLite::Column profiles = st.getColumn(5);
            bytes += profiles.getBytes();
            if (profiles.getBytes() > 0)
                bytes += static_cast<const unsigned char*>(profiles.getBlob())[0];
            ++rows;
        }
        benchmark::DoNotOptimize(bytes);
        if (rows < leastSnapshots())
            state.SkipWithError("too few rows");
    }
}

void BM_BuildGrid(benchmark::State& state)
{
    const std::string path = largeHistory();
    // Every cell of every snapshot: about 5.7 kB each, what the window no longer holds.
    if (leastSnapshots() > 20'000) {
        state.SkipWithError("too long a history to hold whole");
        return;
    }
    for (auto _ : state) {
        HistoryStore store(path, HistoryStore::Access::Read);
        const TimelineGrid grid = buildTimelineGrid(store, allOf(1));
        benchmark::DoNotOptimize(grid.cells.data());
        if (static_cast<std::int64_t>(grid.columns.size()) < leastSnapshots())
            state.SkipWithError("too few columns");
    }
}

// The streamed map of the whole history as the window builds it, as bars
// (arg 0) and as the change since the previous snapshot (arg 1): what the
// change mode adds.
void BM_BuildMap(benchmark::State& state)
{
    const std::string path = largeHistory();
    GridRequest request = allOf(1);
    request.mode = state.range(0) == 0 ? GridMode::Absolute : GridMode::Change;
    for (auto _ : state) {
        HistoryStore store(path, HistoryStore::Access::Read);
        const TimelineMap map = buildTimelineMap(store, request, 1200);
        benchmark::DoNotOptimize(map.cells.data());
        if (map.snapshots < leastSnapshots())
            state.SkipWithError("too few snapshots");
    }
}

class NoPrompts final : public Interaction {
public:
    bool askOpenFile(FileDialogState&) override { return false; }
    bool askSaveFile(FileDialogState&) override { return false; }
    void showError(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    bool openUrl(const QUrl&) override { return false; }
};

TimelineSettings benchSettings()
{
    TimelineSettings s;
    s.clock = [] { return QDateTime::fromSecsSinceEpoch(kEnd + 60); };
    return s;
}

// The Timeline of the whole history, from the window made to its map drawn
// on the screen.
struct DrawnTimeline {
    NoPrompts prompts;
    Guard guard{prompts};
    HistoryController history{largeHistory()};
    TimelineWindow window{guard, prompts, FormatSettings{}, benchSettings(), history};

    DrawnTimeline()
    {
        window.choosePeriod("all");
        window.showPair(1);
        waitDrawn(window);
        // The window's first paint, as the event loop gives it on a screen.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QPixmap drawn = window.timelinePlot->grab();
        benchmark::DoNotOptimize(drawn);
    }
};

void BM_OpenTimeline(benchmark::State& state)
{
    largeHistory();
    for (auto _ : state) {
        DrawnTimeline t;
        if (t.window.timeMap().snapshots < leastSnapshots())
            state.SkipWithError("too few snapshots");
    }
}

// As a user starts it: the window made, its map drawn, then left alone.
// Runs first, so that its peak is the process's peak so far.
void BM_DrawnThenIdle(benchmark::State& state)
{
    largeHistory();
    for (auto _ : state) {
        QElapsedTimer started;
        started.start();
        DrawnTimeline t;
        g_drawnMs = static_cast<double>(started.nsecsElapsed()) / 1e6;
        g_drawnPeakMb = peakResidentMb();
        state.PauseTiming();
        const int rebuilds = t.window.rebuilds();
        const double before = cpuSeconds();
        // The event loop waiting, as it does when a user looks at the window.
        QEventLoop idle;
        QTimer::singleShot(10'000, &idle, &QEventLoop::quit);
        idle.exec();
        g_idleCpuMs = 1000 * (cpuSeconds() - before);
        state.counters["idle rebuilds"] = t.window.rebuilds() - rebuilds;
        state.ResumeTiming();
    }
}

struct OpenWindow : DrawnTimeline {
    int replots = 0;

    OpenWindow()
    {
        // The event loop runs before a user can move the mouse.
        QCoreApplication::processEvents();
        QObject::connect(window.timelinePlot, &QCustomPlot::afterReplot, [this] { ++replots; });
    }
};

void BM_HoverMove(benchmark::State& state)
{
    OpenWindow open;
    QCustomPlot* plot = open.window.timelinePlot;
    const QRect map = open.window.mapRect->rect();
    int n = 0;
    for (auto _ : state) {
        const QPoint at = map.topLeft() + QPoint(10 + n % (map.width() - 20), 10 + (n * 7) % (map.height() - 20));
        QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(plot, &move);
        ++n;
    }
    QCoreApplication::processEvents();
    state.counters["replots"] = open.replots;
    if (open.replots != 0)
        state.SkipWithError("a hover move replotted the map");
}

// The series changed and drawn again: the longest the event loop is held
// meanwhile, by the change itself or by setting the drawing.
void BM_ControlChange(benchmark::State& state)
{
    OpenWindow open;
    double longest = 0;
    int n = 0;
    for (auto _ : state) {
        QElapsedTimer held;
        held.start();
        open.window.seriesChoice->setCurrentIndex(++n % 2 == 0 ? 2 : 5);
        longest = std::max(longest, static_cast<double>(held.nsecsElapsed()) / 1e6);
        while (open.window.drawing()) {
            QThread::msleep(1);
            held.restart();
            QCoreApplication::processEvents();
            longest = std::max(longest, static_cast<double>(held.nsecsElapsed()) / 1e6);
        }
    }
    state.counters["longest hold ms"] = longest;
    g_longestHoldMs = std::max(g_longestHoldMs, longest);
}

void BM_FullReplot(benchmark::State& state)
{
    OpenWindow open;
    for (auto _ : state)
        open.window.timelinePlot->replot(QCustomPlot::rpImmediateRefresh);
}

BENCHMARK(BM_DrawnThenIdle)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSqliteRows)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildGrid)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildMap)->Arg(0)->Arg(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenTimeline)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoverMove)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ControlChange)->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullReplot)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// Medians against the goals and the ratios of the same run.
class GoalReporter : public pelmora::bench::MedianTimesReporter {
public:
    bool printGoals() const
    {
        bool ok = true;
        auto line = [&](const char* what, double value, double limit, const char* unit) {
            std::printf("%-52s %9.3f %s%s\n", what, value, unit,
                        limit <= 0 ? "" : (value <= limit ? " (goal met)" : "  OVER"));
            ok = ok && (limit <= 0 || value <= limit);
        };
        line("Timeline window, made to drawn, as a user starts it", g_drawnMs, 1500, "ms");
        line("peak resident memory once drawn", g_drawnPeakMb, 150, "MB");
        line("CPU time of 10 idle seconds after", g_idleCpuMs, 50, "ms");
        line("Timeline window, made to drawn (median)", realMs("BM_OpenTimeline"), 1500, "ms");
        line("window / plain SQLite reading the same rows (CPU)", cpuMs("BM_OpenTimeline") / cpuMs("BM_PlainSqliteRows"),
             0, "x");
        line("control change: longest hold of the event loop", g_longestHoldMs, 250, "ms");
        line("hover move / full replot (CPU)", cpuMs("BM_HoverMove") / cpuMs("BM_FullReplot"), 0, "x");
        return ok;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    GoalReporter reporter;
    if (!pelmora::bench::runBenchmarks(argc, argv, reporter))
        return 1;
    return reporter.printGoals() ? 0 : 1;
}
