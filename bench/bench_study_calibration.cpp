// SPDX-License-Identifier: GPL-3.0-or-later
// Does the study fool its user? Planned histories of 2,000 snapshots (about
// four weeks every 20 minutes) whose answer is known, studied as the
// command studies them, the long share against the move 4 hours later:
// - independent: how often the interval holds 0 (goal 95% +/- 2%), and how
//   often the verdict claims evidence;
// - persistent but unrelated (the signal persists for days, the price has a
//   slow trend): how often the verdict claims evidence (goal at most 6%);
// - related with rho = -0.3: how often the verdict finds it (goal at least
//   90%), and how often the interval holds the true rho;
// - twenty tries on independent data (three signals that vary, seven
//   horizons): how often a scan claims anything after Holm.
// The histories are the plans' figures as the study reads them from the
// drawn pictures (a test checks that they are the same); seeds 1 to N.
#include "planned_history.h"
#include "ratio_reporter.h"
#include "history/analysis/study.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using namespace pelmora;
using test::PlanKind;

constexpr int kSnapshots = 2000;
constexpr std::int64_t kHorizon = 4 * 3600;
constexpr double kRelatedStrength = 0.88;  // pips a step per standard deviation of the signal: rho -0.30  // pips a step per standard deviation of the signal  // pips a step per standard deviation of the signal  // pips a step per standard deviation of the signal  // pips a step per standard deviation of the signal  // pips a step per standard deviation of the signal  // pips a step per standard deviation of the signal  // pips a step per standard deviation of the signal  // pips a step per standard deviation of the signal  // pips a step per standard deviation of the signal

constexpr double kSlowRelatedStrength = 0.35;  // the same with a signal of six hours' half-life

// Runs `histories` plans, each through `study`, on every core.
template <typename Study>
void acrossHistories(int histories, Study study)
{
    std::atomic<int> next{1};
    const auto work = [&] {
        for (int seed = next++; seed <= histories; seed = next++)
            study(seed);
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        pool.emplace_back(work);
    for (std::thread& t : pool)
        t.join();
}

StudyResult studyPlan(PlanKind kind, std::uint64_t seed, double strength = 0, double halfLife = 0)
{
    const auto snapshots = test::plannedSnapshots(test::makePlan(kind, kSnapshots, seed, strength, halfLife));
    return studyOf(studySamples(snapshots, SignalName::LongShare, kHorizon), kDefaultStudyBuckets, 1);
}

// The rank correlation the related plans are built to have, from one long plan.
double trueRho(PlanKind kind, double strength, double halfLife)
{
    const auto snapshots = test::plannedSnapshots(test::makePlan(kind, 400'000, 999'999, strength, halfLife));
    return spearman(studySamples(snapshots, SignalName::LongShare, kHorizon)).value_or(0);
}

struct Counts {
    std::atomic<int> studies{0}, covered{0}, evidence{0}, excluded{0}, halvesCovered{0}, halves{0};
    std::atomic<long> blocks{0};
};

void report(benchmark::State& state, const Counts& c)
{
    const double n = std::max(1, c.studies.load());
    state.counters["histories"] = n;
    state.counters["coverage"] = c.covered / n;
    state.counters["halfCoverage"] = c.halves > 0 ? static_cast<double>(c.halvesCovered) / c.halves : 0;
    state.counters["excludes0"] = c.excluded / n;
    state.counters["evidence"] = c.evidence / n;
    state.counters["meanBlock"] = static_cast<double>(c.blocks) / n;
}

void count(Counts& c, const StudyResult& r, double rho)
{
    ++c.studies;
    c.blocks += static_cast<long>(r.blockSamples);
    const auto holds = [rho](const StudyCorrelation& k) { return k.low && *k.low <= rho && rho <= *k.high; };
    c.covered += holds(r.whole);
    c.excluded += r.whole.side() != 0;
    c.evidence += r.evidence;
    for (const StudyHalf& h : r.halves) {
        ++c.halves;
        c.halvesCovered += holds(h.correlation);
    }
}

// Unrelated plans of the kind given as the second argument.
void BM_Unrelated(benchmark::State& state)
{
    const auto kind = static_cast<PlanKind>(state.range(1));
    for (auto _ : state) {
        Counts c;
        acrossHistories(static_cast<int>(state.range(0)), [&](int seed) { count(c, studyPlan(kind, seed), 0); });
        report(state, c);
    }
}

void BM_Related(benchmark::State& state)
{
    // The signal's half-life in steps: an hour (the goal's case), or six.
    const auto halfLife = static_cast<double>(state.range(1));
    const double strength = halfLife == 3 ? kRelatedStrength : kSlowRelatedStrength;
    const double rho = trueRho(PlanKind::Related, strength, halfLife);
    for (auto _ : state) {
        Counts c;
        acrossHistories(static_cast<int>(state.range(0)), [&](int seed) {
            // Seeds of their own, apart from the other cases'.
            count(c, studyPlan(PlanKind::Related, 100'000 + seed, strength, halfLife), rho);
        });
        report(state, c);
    }
    state.counters["trueRho"] = rho;
}

void BM_ScanOfTwenty(benchmark::State& state)
{
    const std::vector<std::int64_t> horizons{3600, 2 * 3600, 4 * 3600, 8 * 3600, 12 * 3600, 16 * 3600, 24 * 3600};
    for (auto _ : state) {
        std::atomic<int> histories{0}, anyRaw{0}, anyHolm{0}, tries{0}, anyEvidence{0};
        acrossHistories(static_cast<int>(state.range(0)), [&](int seed) {
            const auto snapshots =
                test::plannedSnapshots(test::makePlan(PlanKind::Independent, kSnapshots, 200'000 + seed));
            const std::vector<StudyScanLine> lines = studyScan(snapshots, kDefaultStudyBuckets, horizons, 1);
            bool raw = false, holm = false, evidence = false;
            int counted = 0;
            for (const StudyScanLine& l : lines) {
                counted += l.p.has_value();
                raw = raw || (l.p && *l.p < 0.05);
                holm = holm || (l.pHolm && *l.pHolm < 0.05);
                evidence = evidence || l.evidence;
            }
            ++histories;
            tries += counted;
            anyRaw += raw;
            anyHolm += holm;
            anyEvidence += evidence;
        });
        const double n = histories;
        state.counters["histories"] = n;
        state.counters["tries"] = tries / n;
        state.counters["anyP05"] = anyRaw / n;
        state.counters["anyEvidence"] = anyEvidence / n;
        state.counters["anyHolm05"] = anyHolm / n;
    }
}

// The bootstrap's share of the 2 s goal where the blocks are longest: 100,000
// snapshots of the persistent plan, read already (bench_signals times the
// whole study with the store).
void BM_PersistentHundredThousand(benchmark::State& state)
{
    const auto samples = studySamples(
        test::plannedSnapshots(test::makePlan(PlanKind::PersistentUnrelated, 100'000, 1)), SignalName::LongShare,
        kHorizon);
    for (auto _ : state) {
        const StudyResult r = studyOf(samples, kDefaultStudyBuckets);
        state.counters["blockSamples"] = static_cast<double>(r.blockSamples);
        benchmark::DoNotOptimize(r);
    }
}

} // namespace

BENCHMARK(BM_PersistentHundredThousand)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Independent (0) and persistent but unrelated (1).
BENCHMARK(BM_Unrelated)->Args({400, 0})->Args({400, 1})->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Related)->Args({400, 3})->Args({400, 18})->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ScanOfTwenty)->Arg(200)->Iterations(1)->Unit(benchmark::kSecond);

namespace {

class GoalReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            for (const auto& [name, counter] : r.counters)
                figures_[r.run_name.function_name + "/" + r.run_name.args + "." + name] = counter.value;
        ConsoleReporter::ReportRuns(runs);
    }
    bool printGoals() const
    {
        bool ok = true;
        const auto line = [&](const char* what, const std::string& key, double low, double high) {
            const auto found = figures_.find(key);
            if (found == figures_.end())
                return;
            const bool met = found->second >= low && found->second <= high;
            std::printf("%-58s %6.3f (goal %.2f to %.2f)%s\n", what, found->second, low, high, met ? "" : "  OVER");
            ok = ok && met;
        };
        line("independent: intervals that hold 0", "BM_Unrelated/400/0.coverage", 0.93, 0.97);
        line("persistent but unrelated: evidence claimed", "BM_Unrelated/400/1.evidence", 0, 0.06);
        line("related, rho -0.3: evidence found", "BM_Related/400/3.evidence", 0.90, 1);
        line("twenty tries on independent data: any after Holm", "BM_ScanOfTwenty/200.anyHolm05", 0, 0.10);
        return ok;
    }

private:
    std::map<std::string, double> figures_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.printGoals() ? 0 : 1;
}
