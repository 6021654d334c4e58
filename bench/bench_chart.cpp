// SPDX-License-Identifier: GPL-3.0-or-later
// What GetData costs on the chart side (drawing the orders, replotting with
// every profile series shown) next to reading the profiles of two pictures.
// Runs on the offscreen platform unless another one is set.
#include "chart1.h"
#include "plots.h"
#include "png.h"
#include "price_mapping.h"
#include "profiles.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <map>
#include <memory>

namespace pelmora {
namespace {

const std::string kPictures = PELMORA_BENCH_PICTURES;
const FormatSettings kFormat{'.', ':'};

struct Pictures {
    Picture trades = loadPngFile(kPictures + "/trades.png");
    Picture orders = loadPngFile(kPictures + "/orders.png");
};

const Pictures& pictures()
{
    static const Pictures p;
    return p;
}

ProfileSet readProfiles()
{
    Picture t = pictures().trades;
    Picture o = pictures().orders;
    ProfileSet set;
    ReadProfiles(t, o, set);
    return set;
}

// The texts a freshly read EUR/USD pair leaves in the window.
double columnPrice(int i, int dir)
{
    return ColumnPrice(i, dir, {"800", "0.0001", "1.25"}, kFormat);
}

std::unique_ptr<Chart1> makeChart()
{
    ChartSettings s;
    s.numbers = kFormat;
    s.footLine1 = "Pelmora";
    auto chart = std::make_unique<Chart1>(nullptr, s);
    chart->resize(201, 505);
    chart->show();
    SetPriceAxisRange(chart->priceLimits(), 1.25, "0.0001", 70, kFormat);
    return chart;
}

void BM_ReadProfiles(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Picture t = pictures().trades;  // the reading repaints grey edges
        Picture o = pictures().orders;
        ProfileSet set;
        state.ResumeTiming();
        ReadProfiles(t, o, set);
        benchmark::DoNotOptimize(set);
    }
}
BENCHMARK(BM_ReadProfiles)->Unit(benchmark::kMicrosecond);

void BM_DrawOrders(benchmark::State& state)
{
    const ProfileSet set = readProfiles();
    auto chart = makeChart();
    for (auto _ : state) {
        chart->clearSlot(kSlotOrderBuyers);
        chart->clearSlot(kSlotOrderSellers);
        chart->setBarThickness(4);
        PlotBuyersAndSellers(*chart, kSlotOrderBuyers, kSlotOrderSellers, orderProfiles(set), AnalysisMode::Incremental,
                             columnPrice);
    }
    state.counters["points"] = chart->pointCount(kSlotOrderBuyers) + chart->pointCount(kSlotOrderSellers);
}
BENCHMARK(BM_DrawOrders)->Unit(benchmark::kMicrosecond);

void BM_ReplotSixSeries(benchmark::State& state)
{
    const ProfileSet set = readProfiles();
    auto chart = makeChart();
    const AnalysisMode mode = AnalysisMode::Absolute;
    PlotBuyersAndSellers(*chart, kSlotOrderBuyers, kSlotOrderSellers, orderProfiles(set), mode, columnPrice);
    PlotBuyersAndSellers(*chart, kSlotTradeBuyers, kSlotTradeSellers, tradeProfiles(set), mode, columnPrice);
    PlotDifferences(*chart, kSlotOrderDiff, orderProfiles(set), mode, columnPrice);
    PlotDifferences(*chart, kSlotTradeDiff, tradeProfiles(set), mode, columnPrice);
    for (auto _ : state)
        chart->replot(QCustomPlot::rpImmediateRefresh);
}
BENCHMARK(BM_ReplotSixSeries)->Unit(benchmark::kMicrosecond);

// Prints each benchmark's time against reading the profiles, from this run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times_[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto base = times_.find("BM_ReadProfiles");
        if (base == times_.end() || base->second <= 0)
            return;
        for (const auto& [name, t] : times_)
            if (name != base->first)
                std::printf("%-20s %6.2f x reading the profiles\n", name.c_str(), t / base->second);
    }

private:
    std::map<std::string, double> times_;
};

} // namespace
} // namespace pelmora

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    pelmora::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
