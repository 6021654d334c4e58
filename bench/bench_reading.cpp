// SPDX-License-Identifier: GPL-3.0-or-later
// How much the readers add to decoding: the whole reading of a picture pair
// (both files decoded, both scales, the price, the profiles) against decoding
// the two files alone, measured in the same run. Goal: a ratio of at most 1.3.
#include "pair_reading.h"
#include "png.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

struct PairFiles {
    const char* name;
    std::string trades;
    std::string orders;
    std::int16_t kind;
};

const std::vector<PairFiles>& pairs()
{
    static const std::vector<PairFiles> p = {
        {"sample_rgb", PELMORA_SAMPLE_PICTURES "/trades.png", PELMORA_SAMPLE_PICTURES "/orders.png", 1},
        {"example_palette", PELMORA_EXAMPLES "/resources/trastats/posentryprice_EUR_USD.png",
         PELMORA_EXAMPLES "/resources/trastats/orders_EUR_USD.png", 1},
    };
    return p;
}

void BM_ReadPicturePair(benchmark::State& state)
{
    const PairFiles& f = pairs()[static_cast<std::size_t>(state.range(0))];
    for (auto _ : state) {
        pelmora::PairReading r = pelmora::readPicturePair(f.trades, f.orders, f.kind);
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel(f.name);
}

void BM_DecodeTwoPngs(benchmark::State& state)
{
    const PairFiles& f = pairs()[static_cast<std::size_t>(state.range(0))];
    for (auto _ : state) {
        pelmora::Picture t = pelmora::loadPngFile(f.trades);
        pelmora::Picture o = pelmora::loadPngFile(f.orders);
        benchmark::DoNotOptimize(t);
        benchmark::DoNotOptimize(o);
    }
    state.SetLabel(f.name);
}

// Both measured by turns within each iteration, on this thread's CPU clock, so
// that a busy machine slows both alike; the ratio is reported as a counter.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_WholeOverDecode(benchmark::State& state)
{
    const PairFiles& f = pairs()[static_cast<std::size_t>(state.range(0))];
    double whole = 0;
    double decode = 0;
    for (auto _ : state) {
        const double t0 = threadSeconds();
        pelmora::Picture t = pelmora::loadPngFile(f.trades);
        pelmora::Picture o = pelmora::loadPngFile(f.orders);
        const double t1 = threadSeconds();
        pelmora::PairReading r = pelmora::readPicturePair(f.trades, f.orders, f.kind);
        const double t2 = threadSeconds();
        benchmark::DoNotOptimize(t);
        benchmark::DoNotOptimize(o);
        benchmark::DoNotOptimize(r);
        decode += t1 - t0;
        whole += t2 - t1;
    }
    state.counters["ratio"] = decode > 0 ? whole / decode : 0;
    state.SetLabel(f.name);
}

// Medians of several repetitions of CPU time, so that one noisy stretch or
// another process on a shared machine does not decide.
BENCHMARK(BM_ReadPicturePair)->DenseRange(0, 1)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_DecodeTwoPngs)->DenseRange(0, 1)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_WholeOverDecode)->DenseRange(0, 1)->Repetitions(7)->ReportAggregatesOnly(true);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.aggregate_name == "median" && r.run_name.function_name == "BM_WholeOverDecode") {
                const auto c = r.counters.find("ratio");
                if (c != r.counters.end())
                    ratios_[r.run_name.args] = c->second;
            }
        ConsoleReporter::ReportRuns(runs);
    }

    bool printRatios() const
    {
        bool ok = true;
        for (std::size_t i = 0; i < pairs().size(); ++i) {
            const auto found = ratios_.find(std::to_string(i));
            if (found == ratios_.end())
                continue;
            const double ratio = found->second;
            std::printf("%-16s whole reading / decoding alone = %.3f (goal <= 1.3)%s\n", pairs()[i].name, ratio,
                        ratio <= 1.3 ? "" : "  OVER");
            ok = ok && ratio <= 1.3;
        }
        return ok;
    }

private:
    std::map<std::string, double> ratios_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.printRatios() ? 0 : 1;
}
