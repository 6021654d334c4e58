// SPDX-License-Identifier: GPL-3.0-or-later
// Our PNG decode against QImage::loadFromData on the same bytes, for an RGB
// and a palette broker picture, measured in the same run. Goal: a ratio of at
// most 1.0.
#include "reading/png.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Decodes the same PNG bytes with Pelmora's decoder and with Qt's, both from memory, so that disk
// reads stay out of the times. samples holds the pictures, and a benchmark's argument is an index
// into it. Two benchmarks time each decoder alone; the third times both in each iteration and
// gives the ratio that the reporter in main holds against its limit.
struct Sample {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<Sample>& samples()
{
    // Read once, at the first call, and kept for all later ones. The order matters: index 0 is rgb
    // and 1 is palette, the range the registrations below run through.
    static const std::vector<Sample> s = {
        {"rgb", readFile(PELMORA_SAMPLE_PICTURES "/trades.png")},
        {"palette", readFile(PELMORA_EXAMPLES "/resources/trastats/posentryprice_EUR_USD.png")},
    };
    return s;
}

pelmora::Picture ours(const Sample& s) { return pelmora::decodePng(s.bytes); }

QImage qts(const Sample& s)
{
    QImage image;
    // Naming the format spares Qt from working it out from the data.
    image.loadFromData(s.bytes.data(), static_cast<int>(s.bytes.size()), "PNG");
    return image;
}

void BM_OurDecode(benchmark::State& state)
{
    const Sample& s = samples()[static_cast<std::size_t>(state.range(0))];
    for (auto _ : state) {
        pelmora::Picture p = ours(s);
        benchmark::DoNotOptimize(p);
    }
    state.SetLabel(s.name);
}

void BM_QImageLoadFromData(benchmark::State& state)
{
    const Sample& s = samples()[static_cast<std::size_t>(state.range(0))];
    for (auto _ : state) {
        QImage image = qts(s);
        benchmark::DoNotOptimize(image);
    }
    state.SetLabel(s.name);
}

// Both by turns within each iteration, on this thread's CPU clock, so that a
// busy machine slows both alike.
void BM_OursOverQImage(benchmark::State& state)
{
    const Sample& s = samples()[static_cast<std::size_t>(state.range(0))];
    double our = 0;
    double qt = 0;
    for (auto _ : state) {
        const double t0 = pelmora::bench::threadSeconds();
        pelmora::Picture p = ours(s);
        // One clock reading ends our decode and starts Qt's, so nothing falls between the two.
        // Keeping the results alive and destroying them comes after t2 and counts for neither.
        const double t1 = pelmora::bench::threadSeconds();
        QImage image = qts(s);
        const double t2 = pelmora::bench::threadSeconds();
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(image);
        our += t1 - t0;
        qt += t2 - t1;
    }
    // The ratio of the sums, not the mean of each iteration's ratio: 3 ms of ours against 4 ms of
    // Qt's gives 0.75. Without any measured Qt time it is 0 rather than a division by zero.
    state.counters["ratio"] = qt > 0 ? our / qt : 0;
    state.SetLabel(s.name);
}

BENCHMARK(BM_OurDecode)->DenseRange(0, 1)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_QImageLoadFromData)->DenseRange(0, 1)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_OursOverQImage)->DenseRange(0, 1)->Repetitions(7)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // Set before the application object is made, since its constructor picks the platform; a
    // platform already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // Qt's image plugins
    // The benchmark's name and the labels repeat those used above; rename them together.
    pelmora::bench::MedianRatioReporter reporter("BM_OursOverQImage", {"rgb", "palette"},
                                                 "our decode / QImage::loadFromData", 1.0);
    if (!pelmora::bench::runBenchmarks(argc, argv, reporter))
        return 1;
    return reporter.printRatios() ? 0 : 1;
}
