// SPDX-License-Identifier: GPL-3.0-or-later
// `pelmora-history check` of the sample history: every snapshot loaded and
// its pictures read again, on every core against on one (the same work), and
// over 1,400 days (about 100,000 snapshots) on every core (goal: under 10 s);
// `salvage` of the same history on every core against on one.
#include "history/store/history_store.h"
#include "ratio_reporter.h"
#include "sample_history.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using namespace pelmora;
namespace fs = std::filesystem;

// Times the history store's check and salvage on a generated history that stays in the temporary
// folder. sampleHistory supplies the file; checkWith and salvageWith open it for reading in each
// iteration and turn reported faults or losses into a benchmark error. The BM_ functions only
// choose the days and threads. GoalReporter compares the times afterwards, so main runs the
// benchmarks before it asks for the goals.
constexpr std::int64_t kEnd = 1'767'225'600;  // 2026-01-01 00:00 UTC

// The sample history of `days` days, written once and kept between runs.
std::string sampleHistory(int days)
{
    const fs::path dir = fs::temp_directory_path() / "pelmora_bench_check";
    fs::create_directories(dir);
    const std::string file = (dir / ("sample_" + std::to_string(days) + "d.sqlite")).string();
    try {
        // The count of pair 1 decides whether a kept file will do: for 70 days it must exceed
        // 4,200, for 1,400 days 84,000. A lower count, or an exception from opening or counting,
        // leads on to writing the file anew.
        if (HistoryStore(file, HistoryStore::Access::Read).count(PairFilter::only(1)) > days * 60)
            return file;
    } catch (const std::exception&) {
    }
    // SQLite keeps its write-ahead log and shared memory beside the database; they go too, so that
    // no old log lies next to a new file. fs::remove just returns false where there is nothing to
    // remove.
    for (const char* end : {"", "-wal", "-shm"})
        fs::remove(file + end);
    std::fprintf(stderr, "Writing the sample history of %d days (once)...\n", days);
    HistoryStore store(file, HistoryStore::Access::Write);
    test::SampleHistoryPlan plan;
    plan.end = kEnd;
    plan.days = days;
    plan.distinctPictures = 300;
    test::writeSampleHistory(store, plan);
    return file;
}

void checkWith(benchmark::State& state, int days, unsigned threads)
{
    // Fetched before the loop, so that writing the sample on a first run is not timed. Opening the
    // store is timed, as it stands inside.
    const std::string file = sampleHistory(days);
    std::int64_t snapshots = 0;
    for (auto _ : state) {
        HistoryStore store(file, HistoryStore::Access::Read);
        const HistoryStore::CheckReport report = store.check({}, threads);
        if (!report.faults.empty())
            state.SkipWithError(report.faults.front().c_str());
        snapshots = report.snapshots;
    }
    state.counters["snapshots"] = static_cast<double>(snapshots);
}

// Salvage of a whole history: the same verification, and every snapshot
// written into a new file (on one thread, SQLite's writes).
void salvageWith(benchmark::State& state, int days, unsigned threads)
{
    const std::string file = sampleHistory(days);
    const std::string to = (fs::path(file).parent_path() / "salvaged.sqlite").string();
    auto clear = [&] {
        for (const char* end : {"", "-wal", "-shm"})
            fs::remove(to + end);
    };
    std::int64_t copied = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each salvage starts without the copy of an earlier one, and removing that copy stays off
        // the clock.
        clear();
        state.ResumeTiming();
        HistoryStore store(file, HistoryStore::Access::Read);
        const HistoryStore::SalvageReport report = store.salvage(to, {}, threads);
        if (report.lost != 0 || report.reread != 0)
            state.SkipWithError("the sample history salvaged with losses");
        copied = report.copied;
    }
    clear();
    state.counters["snapshots"] = static_cast<double>(copied);
}

void BM_CheckOneCore(benchmark::State& state) { checkWith(state, 70, 1); }
// The thread count 0 stands for every core; the same 70 days as in the one-core run make the two
// times comparable.
void BM_CheckEveryCore(benchmark::State& state) { checkWith(state, 70, 0); }
void BM_CheckFourYears(benchmark::State& state) { checkWith(state, 1400, 0); }
void BM_SalvageOneCore(benchmark::State& state) { salvageWith(state, 70, 1); }
void BM_SalvageEveryCore(benchmark::State& state) { salvageWith(state, 70, 0); }

BENCHMARK(BM_CheckOneCore)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckEveryCore)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
// Two repetitions instead of three, as this history is twenty times as long; their median is the
// mean of both.
BENCHMARK(BM_CheckFourYears)->Iterations(1)->Repetitions(2)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SalvageOneCore)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SalvageEveryCore)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

class GoalReporter : public pelmora::bench::MedianTimesReporter {
public:
    // Prints two ratios for information and one time with a limit. A ratio below 1 means that more
    // cores helped: 500 ms against 2,000 ms prints 0.250. Only the 1,400-day check decides the
    // result, compared in milliseconds and printed in seconds.
    bool printGoals() const
    {
        const double one = realMs("BM_CheckOneCore");
        const double every = realMs("BM_CheckEveryCore");
        const double years = realMs("BM_CheckFourYears");
        std::printf("check on every core / on one (%u cores)          %9.3f\n", std::thread::hardware_concurrency(),
                    every / one);
        std::printf("salvage on every core / on one (%u cores)        %9.3f\n", std::thread::hardware_concurrency(),
                    realMs("BM_SalvageEveryCore") / realMs("BM_SalvageOneCore"));
        std::printf("check of 1,400 days on every core                %9.3f s (goal <= 10)%s\n", years / 1000,
                    years <= 10'000 ? "" : "  OVER");
        return years <= 10'000;
    }
};

} // namespace

int main(int argc, char** argv)
{
    GoalReporter reporter;
    if (!pelmora::bench::runBenchmarks(argc, argv, reporter))
        return 1;
    // A missed goal gives exit code 1, just as a failed run does, so a script can tell by the code
    // alone.
    return reporter.printGoals() ? 0 : 1;
}
