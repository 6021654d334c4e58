// SPDX-License-Identifier: GPL-3.0-or-later
// The crowd's figures over years of one pair (100,000 snapshots, every 20
// minutes), all in one run:
// - `pelmora-history signals`: every snapshot's signals written as CSV
//   (goal: within 3 s), and how much the peak memory grows from the first
//   10,000 snapshots to all of them (it must not grow with the history);
// - the study of the long share against the move 4 hours later (goal:
//   within 2 s);
// - the alert rules evaluated after a store, 50 rules of the pair (goal:
//   within 5 ms), the fired ones written to the history.
#include "history/alerts/alert_log.h"
#include "history/store/history_store.h"
#include "ratio_reporter.h"
#include "history/analysis/signals.h"
#include "cli/signals_output.h"
#include "history/analysis/study.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

namespace {

using namespace pelmora;
namespace fs = std::filesystem;

constexpr std::int64_t kT0 = 1'260'785'133;
constexpr std::int64_t kSnapshots = 100'000;

fs::path benchFolder()
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "pelmora_bench_signals";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

void removeHistory(const std::string& path)
{
    for (const char* end : {"", "-wal", "-shm"})
        fs::remove(path + end);
}

// EUR/USD every 20 minutes: a wandering price, a crowd that leans one way
// and the other, orders in clusters around the price.
void storeSnapshots(HistoryStore& store, std::int64_t count)
{
    std::mt19937 random(1);
    std::uniform_int_distribution<int> step(-12, 12);
    std::uniform_int_distribution<int> bar(0, 60);
    std::int64_t pips = 12'500;
    Snapshot s;
    s.reading.pairKind = 1;
    s.reading.scaleOrders = 180;
    s.reading.scaleTrades = 360;
    for (std::int64_t n = 0; n < count; ++n) {
        pips = std::clamp<std::int64_t>(pips + step(random), 9'000, 16'000);
        s.takenAt = kT0 + 1200 * n;
        s.reading.currentPrice = static_cast<double>(pips) / 10'000;
        for (Profile* p : {&s.reading.profiles.TradeBuyAbove, &s.reading.profiles.TradeSellAbove,
                           &s.reading.profiles.TradeBuyBelow, &s.reading.profiles.TradeSellBelow,
                           &s.reading.profiles.OrderBuyAbove, &s.reading.profiles.OrderSellAbove,
                           &s.reading.profiles.OrderBuyBelow, &s.reading.profiles.OrderSellBelow})
            for (int i = 1; i < kProfileSize; i += 7)
                (*p)[static_cast<std::size_t>(i)] = bar(random);
        s.tradesPng.assign(8, 0);
        for (int b = 0; b < 8; ++b)
            s.tradesPng[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(n >> (8 * b));
        s.ordersPng = {2};
        store.store(s);
    }
}

// Made once and kept between runs: storing 100,000 snapshots takes a minute or more.
const std::string& largeHistory()
{
    static const std::string path = [] {
        const std::string p = (benchFolder() / "signals.sqlite").string();
        try {
            if (HistoryStore(p, HistoryStore::Access::Read).count(PairFilter::only(1)) == kSnapshots)
                return p;
        } catch (const std::exception&) {
        }
        removeHistory(p);
        HistoryStore store(p, HistoryStore::Access::Write);
        storeSnapshots(store, kSnapshots);
        return p;
    }();
    return path;
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;
}

std::size_t signalsCsv(HistoryStore& store, std::optional<std::int64_t> to)
{
    std::string out = kSignalsCsvHeader;
    std::size_t written = out.size();
    SignalRequest rq;
    rq.snapshots = {PairFilter::only(1), std::nullopt, to};
    forEachSignals(store, rq, [&](const SnapshotRow& row, const SnapshotSignals& s) {
        appendSignalsCsv(out, row, s);
        // Written out as the command does, a buffer at a time.
        if (out.size() > 65'536) {
            written += out.size();
            out.clear();
        }
        return true;
    });
    return written + out.size();
}

void BM_SignalsCsv(benchmark::State& state)
{
    HistoryStore store(largeHistory(), HistoryStore::Access::Read);
    signalsCsv(store, kT0 + 1200 * 10'000);
    const double afterTenThousand = peakMegabytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(signalsCsv(store, std::nullopt));
    state.counters["peakGrowthMB"] = peakMegabytes() - afterTenThousand;
}

void BM_Study(benchmark::State& state)
{
    HistoryStore store(largeHistory(), HistoryStore::Access::Read);
    StudyRequest rq;
    rq.horizon = 4 * 3600;
    for (auto _ : state) {
        const StudyResult r = runStudy(store, rq);
        state.counters["samples"] = static_cast<double>(r.n);
        benchmark::DoNotOptimize(r);
    }
}

// 50 rules of the pair over every signal and test, added just before the
// snapshot: about half of them fire.
std::vector<AlertRule> fiftyRules(std::int64_t addedAt)
{
    std::vector<AlertRule> rules;
    for (int k = 0; k < 50; ++k) {
        AlertRule r;
        r.signal = static_cast<SignalName>(k % static_cast<int>(kSignalNames.size()));
        r.test = static_cast<AlertTest>(k % static_cast<int>(kAlertTestNames.size()));
        r.threshold = k % 2 == 0 ? -1e9 : 1e9;
        r.addedAt = addedAt;
        rules.push_back(r);
    }
    return rules;
}

void BM_AlertsAfterStore(benchmark::State& state)
{
    const std::string path = (benchFolder() / "alerts.sqlite").string();
    removeHistory(path);
    HistoryStore store(path, HistoryStore::Access::Write);
    storeSnapshots(store, 500);
    AlertLog log(path, HistoryStore::Access::Write);
    const SnapshotRow newest = store.list(PairFilter::only(1), 1).front();
    const std::vector<AlertRule> rules = fiftyRules(newest.takenAt);
    const ProfileSet profiles = store.load(newest.id, HistoryStore::Pictures::Without)->reading.profiles;
    std::size_t fired = 0;
    for (auto _ : state)
        fired = checkAlertsAfterStore(store, log, rules, newest, profiles).size();
    state.counters["fired"] = static_cast<double>(fired);
    removeHistory(path);
}

} // namespace

BENCHMARK(BM_SignalsCsv)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Study)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlertsAfterStore)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

namespace {

class GoalReporter : public pelmora::bench::MedianTimesReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.aggregate_name == "median" && r.counters.contains("peakGrowthMB"))
                peakGrowth_ = r.counters.at("peakGrowthMB");
        MedianTimesReporter::ReportRuns(runs);
    }

    bool printGoals() const
    {
        bool ok = true;
        auto line = [&](const char* what, double value, double limit, const char* unit) {
            std::printf("%-58s %9.3f %s%s\n", what, value, unit,
                        limit <= 0 ? "" : (value <= limit ? " (goal met)" : "  OVER"));
            ok = ok && (limit <= 0 || value <= limit);
        };
        line("signals CSV of 100,000 snapshots", realMs("BM_SignalsCsv"), 3000, "ms");
        line("peak memory growth, 10,000 to 100,000 snapshots", peakGrowth_, 0, "MB");
        line("study of 100,000 snapshots, 4h horizon", realMs("BM_Study"), 2000, "ms");
        line("50 alert rules evaluated after a store", realMs("BM_AlertsAfterStore"), 5, "ms");
        return ok;
    }

private:
    double peakGrowth_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    GoalReporter reporter;
    if (!pelmora::bench::runBenchmarks(argc, argv, reporter))
        return 1;
    return reporter.printGoals() ? 0 : 1;
}
