// SPDX-License-Identifier: GPL-3.0-or-later
// The chart and the window, from one run on the offscreen platform (unless
// another one is set): drawing the orders and replotting every profile series
// against reading the profiles of two pictures; GetData to a drawn chart, a
// full replot, a crosshair move and the workbook export against reading the
// picture pair; the window's start-up against a bare Qt window's.
#include "chart/chart1.h"
#include "reading/pair_reading.h"
#include "chart/plots.h"
#include "reading/png.h"
#include "chart/price_mapping.h"
#include "reading/profiles.h"
#include "ratio_reporter.h"
#include "ready_window.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cstdio>
#include <memory>

namespace pelmora {
namespace {

using bench::Answers;
using bench::ReadyWindow;
using bench::settle;
using bench::showExposed;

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

void BM_ReadPicturePair(benchmark::State& state)
{
    for (auto _ : state) {
        PairReading r = readPicturePair(kPictures + "/trades.png", kPictures + "/orders.png", 1);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ReadPicturePair)->Unit(benchmark::kMicrosecond);

void BM_BareWindowStartUp(benchmark::State& state)
{
    for (auto _ : state) {
        QMainWindow w;
        w.resize(356, 508);
        showExposed(w);
        settle();
    }
}
BENCHMARK(BM_BareWindowStartUp)->Unit(benchmark::kMicrosecond);

void BM_PelmoraStartUp(benchmark::State& state)
{
    Answers answers;
    for (auto _ : state) {
        Session session(answers, FormatSettings{}, AppSettings::fromBuild());
        showExposed(*session.Form1);
        settle();
    }
}
BENCHMARK(BM_PelmoraStartUp)->Unit(benchmark::kMicrosecond);

// The GetData button: both pictures read again and the order bars drawn.
void BM_GetDataToADrawnChart(benchmark::State& state)
{
    ReadyWindow w;
    for (auto _ : state) {
        QTest::mouseClick(w.control<QPushButton>("button1"), Qt::LeftButton);
        w.control<Chart1>("chart1")->replot(QCustomPlot::rpImmediateRefresh);
    }
}
BENCHMARK(BM_GetDataToADrawnChart)->Unit(benchmark::kMicrosecond);

void BM_FullReplot(benchmark::State& state)
{
    ReadyWindow w;
    w.form().SetChecked(w.control<QCheckBox>("drawTrades"), true);
    w.form().SetChecked(w.control<QCheckBox>("differenceOrder"), true);
    w.form().SetChecked(w.control<QCheckBox>("differenceTrades"), true);
    for (auto _ : state)
        w.control<Chart1>("chart1")->replot(QCustomPlot::rpImmediateRefresh);
}
BENCHMARK(BM_FullReplot)->Unit(benchmark::kMicrosecond);

// A mouse move over the plot: the crosshair moves and the read-out follows.
void BM_CrosshairMove(benchmark::State& state)
{
    ReadyWindow w;
    Chart1& chart = *w.control<Chart1>("chart1");
    const QRect plot = chart.plotRect();
    int step = 0;
    for (auto _ : state) {
        const QPoint at(plot.left() + 10 + (step % 2) * 40, plot.top() + 10 + (step % 3) * 30);
        ++step;
        QMouseEvent event(QEvent::MouseMove, at, chart.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&chart, &event);
    }
}
BENCHMARK(BM_CrosshairMove)->Unit(benchmark::kMicrosecond);

// The export button: the sheet built, a new workbook written, handed on.
void BM_WorkbookExport(benchmark::State& state)
{
    ReadyWindow w;
    for (auto _ : state)
        QTest::mouseClick(w.control<QToolButton>("SpeedButton1"), Qt::LeftButton);
}
BENCHMARK(BM_WorkbookExport)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace pelmora

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The window makes its folders where it starts: somewhere that goes away.
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    const std::string profiles = "reading the profiles";
    const std::string pair = "reading the picture pair";
    pelmora::bench::TimeRatioReporter reporter({
        {"BM_DrawOrders", "BM_ReadProfiles", profiles},
        {"BM_ReplotSixSeries", "BM_ReadProfiles", profiles},
        {"BM_GetDataToADrawnChart", "BM_ReadPicturePair", pair},
        {"BM_FullReplot", "BM_ReadPicturePair", pair},
        {"BM_CrosshairMove", "BM_ReadPicturePair", pair},
        {"BM_WorkbookExport", "BM_ReadPicturePair", pair},
        {"BM_PelmoraStartUp", "BM_BareWindowStartUp", "a bare Qt window's start-up"},
    });
    return pelmora::bench::runBenchmarks(argc, argv, reporter) ? 0 : 1;
}
