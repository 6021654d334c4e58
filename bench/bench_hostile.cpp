// SPDX-License-Identifier: GPL-3.0-or-later
// Each hostile picture file, given as both pictures of a pair, through
// pelmora-read and through the window's file command, each run in a child
// process of its own: wall time and peak memory (the child's maximum resident
// set). Budget: 1 s and 100 MB per run, whether the file is read or refused.
// Reported next to the same runs on a good pair, from the same run.
#include "png_writer.h"
#include "app/session.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace pelmora;
using namespace pelmora::test;

namespace {

constexpr double kBudgetSeconds = 1.0;
// Compared with ru_maxrss divided by 1024, so these are units of 1024 kB: a child that peaks at
// 102,400 kB counts as exactly 100.0, which is still within budget.
constexpr double kBudgetMegabytes = 100.0;

// The window's side: both open requests answered with the files given.
class Answers final : public Interaction {
public:
    Answers(QString trades, QString orders) : files_{std::move(trades), std::move(orders)} {}
    // The order of the requests decides which picture is which: the first call gets the trades
    // file, the second the orders file. Later calls return false and leave the dialog state
    // untouched.
    bool askOpenFile(FileDialogState& dialog) override
    {
        if (next_ >= 2)
            return false;
        dialog.fileName = files_[next_++];
        return true;
    }
    bool askSaveFile(FileDialogState&) override { return false; }
    void showError(const QString& text) override { std::fprintf(stderr, "%s\n", text.toUtf8().constData()); }
    bool openUrl(const QUrl&) override { return false; }

private:
    QString files_[2];
    int next_ = 0;
};

int runWindow(int argc, char** argv)
{
    QApplication app(argc, argv);
    Answers answers(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    Session session(answers, FormatSettings{}, AppSettings::fromBuild());
    session.Form1->show();
    session.Form1->findChild<QAction*>("EURUSD1")->trigger();
    // Painted once, as the user would see them: the pictures window's own copies too.
    session.Form2->show();
    session.Form2->grab();
    return 0;
}

struct Case {
    std::string name;
    // Called once per case from main, before the benchmarks run. An empty result stands for the
    // sample pair, which has two different pictures.
    std::function<std::string(const fs::path& dir)> make;  // the file to give as both pictures
};

std::string written(const fs::path& dir, const std::string& name, const Bytes& bytes)
{
    const std::string path = (dir / name).string();
    writeFile(path, bytes);
    return path;
}

// The picture itself is only 64 x 32, so the cost of reading the file comes from the count copies
// of the chunk placed ahead of the image data.
Bytes withChunks(const PngChunk& chunk, std::size_t count)
{
    PngOptions o;
    o.beforeImage.assign(count, chunk);
    return encodePng(Picture(64, 32), o);
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> c = {
        {"good_pair", [](const fs::path&) { return std::string(); }},
        {"size_bomb_16384x4096", [](const fs::path& d) { return written(d, "bomb.png", pngClaimingSize(16384, 4096)); }},
        {"black_4096x1024", [](const fs::path& d) { return written(d, "black.png", blackPng(4096, 1024)); }},
        {"100000_tiny_chunks", [](const fs::path& d) { return written(d, "tiny.png", withChunks({"prVt", {}}, 100000)); }},
        {"2000_text_chunks",
         [](const fs::path& d) { return written(d, "texts.png", withChunks(textChunk("k", "v"), 2000)); }},
        {"15MiB_private_chunk",
         [](const fs::path& d) { return written(d, "private.png", withChunks({"prVt", Bytes(15u << 20, 7)}, 1)); }},
        {"zTXt_bomb_64MiB",
         [](const fs::path& d) { return written(d, "ztxt.png", withChunks(packedChunk("zTXt", 64u << 20), 1)); }},
        {"sparse_1GiB_file",
         [](const fs::path& d) {
             const std::string p = written(d, "sparse.png", encodePng(Picture(8, 8)));
             // Growing the file adds zeros after a complete 8 x 8 PNG. The size becomes
             // 1,073,741,824 bytes, while a file system with sparse files stores hardly more than
             // the PNG.
             fs::resize_file(p, 1u << 30);
             return p;
         }},
        {"dev_zero", [](const fs::path&) { return std::string("/dev/zero"); }},
        {"fifo",
         [](const fs::path& d) {
             // Nothing here opens the writing end, so a plain blocking open for reading would wait
             // for a writer that doesn't come.
             const std::string p = (d / "fifo.png").string();
             ::mkfifo(p.c_str(), 0600);
             return p;
         }},
    };
    return c;
}

fs::path gDir;

struct Measured {
    double seconds = 0;
    double megabytes = 0;
};

// args[0] must be a full path, because execv does not search PATH and the child changes folder
// first. The argv pointers refer into args, which stays alive through the call.
Measured runChild(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Taken before fork, so the time covers process creation and program loading as well as the
    // reading, up to the child's exit.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only the costs count here, not what the runs print.
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        // The window makes its folders where it starts.
        if (::chdir(gDir.c_str()) != 0)
            ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    // wait4 fills this for the one child it waits for; RUSAGE_CHILDREN would instead keep the
    // largest peak of all children so far, and one heavy case would hide the later ones.
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return {took.count(), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

std::string gSelf;
std::map<std::string, std::string> gFiles;
// Sorted by key, so the report lists the pelmora-read rows before the window rows.
std::map<std::string, Measured> gWorst;

void BM_Hostile(benchmark::State& state, const std::string& name, bool window)
{
    const std::string file = gFiles.at(name);
    const std::string trades = file.empty() ? PELMORA_SAMPLE_PICTURES "/trades.png" : file;
    const std::string orders = file.empty() ? PELMORA_SAMPLE_PICTURES "/orders.png" : file;
    const std::vector<std::string> args =
        window ? std::vector<std::string>{gSelf, "--window", trades, orders}
               : std::vector<std::string>{PELMORA_READ_PROGRAM, "--pair", "EUR/USD", trades, orders};
    Measured worst;
    for (auto _ : state) {
        const Measured m = runChild(args);
        state.SetIterationTime(m.seconds);
        // The two maxima are kept apart and may come from different runs: 0.2 s with 90 MB and 0.7
        // s with 60 MB give 0.7 s and 90 MB.
        worst.seconds = std::max(worst.seconds, m.seconds);
        worst.megabytes = std::max(worst.megabytes, m.megabytes);
    }
    state.counters["peak_MB"] = worst.megabytes;
    gWorst[(window ? "window   " : "pelmora-read ") + name] = worst;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--window") {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return runWindow(argc, argv);
    }
    gSelf = fs::canonical("/proc/self/exe").string();
    std::string pattern = (fs::temp_directory_path() / "pelmora-hostile-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    gDir = pattern;
    for (const Case& c : cases())
        gFiles[c.name] = c.make(gDir);
    // A child's peak counts what it shares with this process until its exec:
    // give back what making the files took, and report what is left as the floor.
    ::malloc_trim(0);
    const Measured floor = runChild({"/bin/true"});
    for (const Case& c : cases()) {
        for (bool window : {false, true})
            benchmark::RegisterBenchmark(((window ? "window/" : "pelmora-read/") + c.name).c_str(),
                                         [name = c.name, window](benchmark::State& s) { BM_Hostile(s, name, window); })
                ->UseManualTime()
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(gDir);

    bool ok = true;
    std::printf("\nworst of 3 runs (budget %.0f s, %.0f MB; /bin/true started the same way: %.1f MB)\n",
                kBudgetSeconds, kBudgetMegabytes, floor.megabytes);
    for (const auto& [name, m] : gWorst) {
        const bool over = m.seconds > kBudgetSeconds || m.megabytes > kBudgetMegabytes;
        std::printf("%-40s %7.3f s %7.1f MB%s\n", name.c_str(), m.seconds, m.megabytes, over ? "  OVER" : "");
        ok = ok && !over;
    }
    return ok ? 0 : 1;
}
