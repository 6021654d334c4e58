// SPDX-License-Identifier: GPL-3.0-or-later
// The snapshot history, all in one run:
// - storing one snapshot, against reading its picture pair (goal: at most
//   5 ms, and at most two readings of the pair);
// - opening the History window on 1,000,000 snapshots until its first rows
//   are drawn (goal: at most 100 ms), against the same on 100,000 (the count
//   is kept, so the time must not grow with the history);
// - the same with a fired alert on every tenth snapshot, which the window
//   reads a page at a time (goal: at most 1.5 times the window without);
// - on 1,000,000 snapshots, Ctrl+End to the oldest (goal: at most 100 ms)
//   and the scroll bar to the middle, the farthest from both ends (goal: at
//   most 200 ms), each until the rows there are drawn;
// - what `pelmora-history list` does for 100,000 snapshots with none of the
//   file in the page cache (goal: under 1 s);
// - every profile of 100,000 snapshots walked oldest first, as the Timeline
//   reads them, with none of the file in the page cache (goal: under half of
//   the Timeline's 1.5 s).
// Runs on the offscreen platform unless another one is set.
#include "history/alerts/alert_log.h"
#include "app/history/history_controller.h"
#include "app/history/history_window.h"
#include "cli/history_output.h"
#include "history/store/history_store.h"
#include "reading/png.h"
#include "ratio_reporter.h"
#include "app/shell/guard.h"
#include "app/shell/interaction.h"

#include <QApplication>
#include <QPixmap>
#include <QScrollBar>
#include <QTableView>
#include <QKeyEvent>

#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace pelmora;
namespace fs = std::filesystem;

constexpr std::int64_t kLargeHistory = 100'000;
constexpr std::int64_t kHugeHistory = 1'000'000;
const std::string kTrades = PELMORA_SAMPLE_PICTURES "/trades.png";
const std::string kOrders = PELMORA_SAMPLE_PICTURES "/orders.png";

fs::path benchFolder()
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "pelmora_bench_history";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

Snapshot samplePair()
{
    const std::int16_t kind = 1;
    return readSnapshot(readPngFile(kTrades), readPngFile(kOrders), kind, {SourceKind::Files, kTrades, kOrders},
                        1'260'785'133);
}

// Each stored snapshot needs other bytes, or the store keeps it only once.
void makeUnique(Snapshot& s, std::int64_t n)
{
    s.ordersPng.resize(s.ordersPng.size() - (n > 0 ? 8 : 0));
    for (int i = 0; i < 8; ++i)
        s.ordersPng.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
}

// Gone at once, so that writing its pages back to disk does not slow the
// benchmarks after it.
void removeHistory(const std::string& path)
{
    for (const char* end : {"", "-wal", "-shm"})
        fs::remove(path + end);
}

void BM_ReadPicturePair(benchmark::State& state)
{
    for (auto _ : state) {
        PairReading r = readPicturePair(kTrades, kOrders, 1);
        benchmark::DoNotOptimize(r);
    }
}

void BM_StoreSnapshot(benchmark::State& state)
{
    const std::string path = (benchFolder() / "store.sqlite").string();
    removeHistory(path);
    auto store = std::make_unique<HistoryStore>(path, HistoryStore::Access::Write);
    Snapshot s = samplePair();
    std::int64_t n = 0;
    for (auto _ : state) {
        makeUnique(s, n++);
        s.takenAt += 1200;
        benchmark::DoNotOptimize(store->store(s));
    }
    store.reset();
    removeHistory(path);
}

// What a pair command adds: the profiles read from copies of the pictures
// shown (scales and price are read already), and the store.
void BM_PairCommandStores(benchmark::State& state)
{
    const std::string path = (benchFolder() / "command.sqlite").string();
    removeHistory(path);
    auto store = std::make_unique<HistoryStore>(path, HistoryStore::Access::Write);
    const Picture trades = loadPngFile(kTrades);
    const Picture orders = loadPngFile(kOrders);
    Snapshot s = samplePair();
    std::int64_t n = 0;
    for (auto _ : state) {
        makeUnique(s, n++);
        Picture tradesCopy = trades;
        Picture ordersCopy = orders;
        ReadProfiles(tradesCopy, ordersCopy, s.reading.profiles);
        benchmark::DoNotOptimize(store->store(s));
    }
    store.reset();
    removeHistory(path);
}

// A history of `rows` snapshots in the bench folder, made by `make` once and
// kept between runs.
std::string keptHistory(const char* name, std::int64_t rows, void (*make)(const std::string& path))
{
    const std::string path = (benchFolder() / name).string();
    try {
        // Opened to write: a history of an older layout is upgraded first.
        if (HistoryStore(path, HistoryStore::Access::Write).count(PairFilter::all()) == rows)
            return path;
    } catch (const std::exception&) {
    }
    removeHistory(path);
    make(path);
    return path;
}

// 100,000 snapshots of the five pairs, stored one by one.
std::string largeHistory()
{
    return keptHistory("large.sqlite", kLargeHistory, [](const std::string& path) {
        HistoryStore store(path, HistoryStore::Access::Write);
        Snapshot s = samplePair();
        // Small pictures: a list never reads them, and the file stays small.
        s.tradesPng.assign(64, 1);
        s.ordersPng.assign(64, 2);
        for (std::int64_t i = 0; i < kLargeHistory; ++i) {
            makeUnique(s, i);
            s.reading.pairKind = static_cast<std::int16_t>(1 + i % 5);
            s.takenAt = 1'260'785'133 + 240 * i;
            store.store(s);
        }
    });
}

// 1,000,000 rows, years of recording, made with one statement from a stored
// snapshot: storing them one by one would take most of an hour. The rows
// hold empty pictures and profiles, which the window never reads.
std::string hugeHistory()
{
    return keptHistory("huge.sqlite", kHugeHistory, [](const std::string& path) {
        HistoryStore(path, HistoryStore::Access::Write).store(samplePair());
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        SQLite::Transaction tx(db);
        db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                std::to_string(kHugeHistory - 1) +
                ") INSERT INTO snapshot (pair, taken_at, source_kind, trades_source, orders_source, current_price, "
                "scale_trades, scale_orders, content_hash) SELECT 1 + i % 5, taken_at + 240 * i, source_kind, "
                "trades_source, orders_source, current_price, scale_trades, scale_orders, content_hash + i "
                "FROM snapshot, n");
        db.exec("INSERT INTO snapshot_data SELECT id, x'', x'', x'' FROM snapshot WHERE id > 1");
        tx.commit();
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    });
}

// The huge history with 100,000 fired alerts, a tenth of its snapshots.
std::string hugeHistoryWithAlerts()
{
    static std::string huge;
    huge = hugeHistory();
    return keptHistory("huge_alerts.sqlite", kHugeHistory, [](const std::string& path) {
        fs::copy_file(huge, path);
        // The table and its index as the recording makes them.
        AlertLog(path, HistoryStore::Access::Write);
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        SQLite::Transaction tx(db);
        db.exec("INSERT INTO fired_alerts (rule, pair, snapshot_id, taken_at, value) "
                "SELECT 'EUR/USD longShare crosses-above 70', pair, id, taken_at, 71.5 FROM snapshot "
                "WHERE id % 10 = 0");
        tx.commit();
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    });
}

class NoPrompts final : public Interaction {
public:
    bool askOpenFile(FileDialogState&) override { return false; }
    bool askSaveFile(FileDialogState&) override { return false; }
    void showError(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    bool openUrl(const QUrl&) override { return false; }
};

void openHistoryWindow(benchmark::State& state, const std::string& path)
{
    NoPrompts prompts;
    Guard guard(prompts);
    for (auto _ : state) {
        HistoryController history(path);
        HistoryWindow window(guard, FormatSettings{}, history, nullptr);
        window.refresh();
        window.show();
        // Drawn: the first rows are on the screen.
        QPixmap drawn = window.snapshotList->viewport()->grab();
        benchmark::DoNotOptimize(drawn);
        if (window.snapshotList->model()->rowCount() == 0)
            state.SkipWithError("no rows");
    }
}

void BM_OpenHistoryWindow(benchmark::State& state)
{
    openHistoryWindow(state, largeHistory());
}

void BM_OpenHugeHistoryWindow(benchmark::State& state)
{
    openHistoryWindow(state, hugeHistory());
}

void BM_OpenHugeHistoryWindowWithAlerts(benchmark::State& state)
{
    openHistoryWindow(state, hugeHistoryWithAlerts());
}

// The window open on 1,000,000 snapshots; each run a jump that a key or the
// scroll bar makes, until the rows there are drawn.
void pressKey(QWidget& widget, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&widget, &press);
}

void jumpInHugeHistoryWindow(benchmark::State& state, const std::function<void(QTableView&)>& jump)
{
    NoPrompts prompts;
    Guard guard(prompts);
    HistoryController history(hugeHistory());
    HistoryWindow window(guard, FormatSettings{}, history, nullptr);
    window.refresh();
    window.show();
    QTableView& list = *window.snapshotList;
    for (auto _ : state) {
        state.PauseTiming();
        // From the newest each time, only the pages there read.
        static_cast<SnapshotListModel*>(list.model())->reload(PairFilter::all());
        pressKey(list, Qt::Key_Home, Qt::ControlModifier);
        QPixmap top = list.viewport()->grab();
        benchmark::DoNotOptimize(top);
        state.ResumeTiming();
        jump(list);
        QPixmap drawn = list.viewport()->grab();
        benchmark::DoNotOptimize(drawn);
    }
    if (list.model()->rowCount() != kHugeHistory)
        state.SkipWithError("not every snapshot counted");
}

void BM_HugeHistoryWindowToOldest(benchmark::State& state)
{
    jumpInHugeHistoryWindow(state, [](QTableView& list) { pressKey(list, Qt::Key_End, Qt::ControlModifier); });
}

void BM_HugeHistoryWindowToMiddle(benchmark::State& state)
{
    jumpInHugeHistoryWindow(state, [](QTableView& list) {
        QScrollBar* bar = list.verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
    });
}

// None of the file in the page cache: as the first list after a start.
void dropFromCache(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// Each run from a store opened with none of the file in the page cache; the
// walk returns how many snapshots it visited.
void walkCold(benchmark::State& state, const std::function<std::int64_t(HistoryStore&)>& walk)
{
    const std::string path = largeHistory();
    for (auto _ : state) {
        state.PauseTiming();
        dropFromCache(path);
        state.ResumeTiming();
        HistoryStore store(path, HistoryStore::Access::Read);
        if (walk(store) != kLargeHistory)
            state.SkipWithError("not every snapshot visited");
    }
}

void BM_ListAll(benchmark::State& state)
{
    walkCold(state, [](HistoryStore& store) {
        std::string out;
        std::int64_t rows = 0;
        store.forEach(PairFilter::all(), false, [&](const SnapshotRow& row, const ProfileSet*) {
            appendRowJson(out, row);
            if (out.size() >= (1u << 16))
                out.clear();  // the program writes each full buffer out here
            ++rows;
            return true;
        });
        return rows;
    });
}

void BM_WalkProfiles(benchmark::State& state)
{
    walkCold(state, [](HistoryStore& store) {
        std::int64_t rows = 0;
        std::int64_t bars = 0;
        store.forEachTaken(PairFilter::all(), [&](const SnapshotRow&, const ProfileSet& p) {
            bars += p.OrderBuyAbove[1];
            ++rows;
            return true;
        });
        benchmark::DoNotOptimize(bars);
        return rows;
    });
}

BENCHMARK(BM_ReadPicturePair)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreSnapshot)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairCommandStores)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenHistoryWindow)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenHugeHistoryWindow)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenHugeHistoryWindowWithAlerts)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugeHistoryWindowToOldest)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugeHistoryWindowToMiddle)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListAll)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkProfiles)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// Medians of the real time, against the goals.
class GoalReporter : public pelmora::bench::MedianTimesReporter {
public:
    bool printGoals() const
    {
        bool ok = true;
        auto goal = [&](const char* what, double value, double limit, const char* unit) {
            std::printf("%-48s %9.3f %s (goal <= %g)%s\n", what, value, unit, limit, value <= limit ? "" : "  OVER");
            ok = ok && value <= limit;
        };
        const double read = realMs("BM_ReadPicturePair");
        const double store = realMs("BM_StoreSnapshot");
        goal("store one snapshot", store, 5, "ms");
        goal("store one snapshot / reading its pair twice", store / (2 * read), 1, "");
        goal("pair command's store (profiles + store)", realMs("BM_PairCommandStores"), 5, "ms");
        goal("pair command's store / reading its pair twice", realMs("BM_PairCommandStores") / (2 * read), 1, "");
        goal("History window on 1,000,000 snapshots, first rows", realMs("BM_OpenHugeHistoryWindow"), 100, "ms");
        goal("History window, 1,000,000 / 100,000 snapshots",
             realMs("BM_OpenHugeHistoryWindow") / realMs("BM_OpenHistoryWindow"), 1.5, "");
        goal("History window with fired alerts / without",
             realMs("BM_OpenHugeHistoryWindowWithAlerts") / realMs("BM_OpenHugeHistoryWindow"), 1.5, "");
        goal("History window on 1,000,000 snapshots, Ctrl+End", realMs("BM_HugeHistoryWindowToOldest"), 100, "ms");
        goal("History window on 1,000,000 snapshots, to the middle", realMs("BM_HugeHistoryWindowToMiddle"), 200,
             "ms");
        goal("list of 100,000 snapshots, cold cache", realMs("BM_ListAll"), 1000, "ms");
        goal("profiles of 100,000 snapshots walked, cold cache", realMs("BM_WalkProfiles"), 750, "ms");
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
