// SPDX-License-Identifier: GPL-3.0-or-later
// How much the readers add to decoding: the whole reading of a picture pair
// (both files decoded, both scales, the price, the profiles) against decoding
// the two files alone, measured in the same run. Goal: a ratio of at most 1.10.
// --return_freed_memory measures as glibc leaves it, with the page faults.
#include "reading/pair_reading.h"
#include "reading/png.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <malloc.h>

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

// Both measured by turns within each iteration, on this thread's CPU clock;
// the ratio is reported as a counter.
void BM_WholeOverDecode(benchmark::State& state)
{
    const PairFiles& f = pairs()[static_cast<std::size_t>(state.range(0))];
    double whole = 0;
    double decode = 0;
    for (auto _ : state) {
        // Each side whole, the pictures freed at its end as the reading frees
        // its own: the decoding alone must not leave its freeing to the other.
        const double t0 = pelmora::bench::threadSeconds();
        {
            pelmora::Picture t = pelmora::loadPngFile(f.trades);
            pelmora::Picture o = pelmora::loadPngFile(f.orders);
            benchmark::DoNotOptimize(t);
            benchmark::DoNotOptimize(o);
        }
        const double t1 = pelmora::bench::threadSeconds();
        {
            pelmora::PairReading r = pelmora::readPicturePair(f.trades, f.orders, f.kind);
            benchmark::DoNotOptimize(r);
        }
        const double t2 = pelmora::bench::threadSeconds();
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

} // namespace

int main(int argc, char** argv)
{
    // A freed picture is half a megabyte: glibc hands such blocks back to
    // the system, and the next iteration pays page faults for them, which
    // measures the allocator more than the code. Unless asked to return
    // them, the process keeps what it frees.
    bool returnFreed = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--return_freed_memory") == 0) {
            returnFreed = true;
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            break;
        }
    if (!returnFreed) {
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
    }
    std::printf("freed memory: %s\n", returnFreed ? "returned to the system" : "kept by the process");
    pelmora::bench::MedianRatioReporter reporter("BM_WholeOverDecode", {"sample_rgb", "example_palette"},
                                                 "whole reading / decoding alone", 1.10);
    if (!pelmora::bench::runBenchmarks(argc, argv, reporter))
        return 1;
    return reporter.printRatios() ? 0 : 1;
}
