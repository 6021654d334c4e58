// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the benchmark programs share: a thread CPU clock for measuring two
// things by turns, and reporters that print ratios from the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pelmora::bench {

// This thread's CPU time: a busy machine slows both sides of a ratio alike.
inline double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Collects the "ratio" counter of one benchmark's median per argument and
// prints it against a goal: "<label> <what> = 0.870 (goal <= 1.0)".
class MedianRatioReporter : public benchmark::ConsoleReporter {
public:
    MedianRatioReporter(std::string function, std::vector<std::string> labels, std::string what, double goal)
        : function_(std::move(function)), labels_(std::move(labels)), what_(std::move(what)), goal_(goal)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.aggregate_name == "median" && r.run_name.function_name == function_) {
                const auto c = r.counters.find("ratio");
                if (c != r.counters.end())
                    ratios_[r.run_name.args] = c->second;
            }
        ConsoleReporter::ReportRuns(runs);
    }

    // False when a ratio is over its goal.
    bool printRatios() const
    {
        bool ok = true;
        for (std::size_t i = 0; i < labels_.size(); ++i) {
            const auto found = ratios_.find(std::to_string(i));
            if (found == ratios_.end())
                continue;
            const double ratio = found->second;
            std::printf("%-16s %s = %.3f (goal <= %g)%s\n", labels_[i].c_str(), what_.c_str(), ratio, goal_,
                        ratio <= goal_ ? "" : "  OVER");
            ok = ok && ratio <= goal_;
        }
        return ok;
    }

private:
    std::string function_;
    std::vector<std::string> labels_;
    std::string what_;
    double goal_;
    std::map<std::string, double> ratios_;
};

// Collects named counters of benchmarks' medians and prints them against
// their goals: "<what> = 1.210 (goal <= 1.5)"; a goal of 0 is none.
class MedianCounterReporter : public benchmark::ConsoleReporter {
public:
    struct Line {
        std::string function;
        std::string counter;
        std::string what;
        double goal;
    };
    explicit MedianCounterReporter(std::vector<Line> lines) : lines_(std::move(lines)) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.aggregate_name == "median")
                for (const auto& [name, counter] : r.counters)
                    values_[{r.run_name.function_name, name}] = counter;
        ConsoleReporter::ReportRuns(runs);
    }

    // False when a value is over its goal.
    bool printRatios() const
    {
        bool ok = true;
        for (const Line& l : lines_) {
            const auto found = values_.find({l.function, l.counter});
            if (found == values_.end())
                continue;
            const double v = found->second;
            const bool over = l.goal > 0 && v > l.goal;
            if (l.goal > 0)
                std::printf("%-44s = %.3f (goal <= %g)%s\n", l.what.c_str(), v, l.goal, over ? "  OVER" : "");
            else
                std::printf("%-44s = %.3f\n", l.what.c_str(), v);
            ok = ok && !over;
        }
        return ok;
    }

private:
    std::vector<Line> lines_;
    std::map<std::pair<std::string, std::string>, double> values_;
};

// Prints each listed benchmark's CPU time against its base at the end of
// the run: on a shared machine the CPU time holds where the wall clock does not.
class TimeRatioReporter : public benchmark::ConsoleReporter {
public:
    // {benchmark, base, how the base reads}
    struct Line {
        std::string name;
        std::string base;
        std::string baseText;
    };
    explicit TimeRatioReporter(std::vector<Line> lines) : ConsoleReporter(OO_None), lines_(std::move(lines)) {}

    // Google Benchmark 1.8 (Debian 13) replaced the run's error flag by a
    // skip state; 1.7 (Debian 12) has the flag.
    template <typename R>
    static bool completed(const R& r)
    {
        if constexpr (requires { r.error_occurred; })
            return !r.error_occurred;
        else
            return static_cast<int>(r.skipped) == 0;
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && completed(r))
                times_[r.run_name.function_name] = r.GetAdjustedCPUTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const Line& l : lines_) {
            const auto a = times_.find(l.name);
            const auto b = times_.find(l.base);
            if (a != times_.end() && b != times_.end() && b->second > 0)
                std::printf("%-24s %7.2f x %s\n", l.name.c_str(), a->second / b->second, l.baseText.c_str());
        }
    }

private:
    std::vector<Line> lines_;
    std::map<std::string, double> times_;
};

// Keeps each benchmark's median real and CPU time in milliseconds, by name,
// for a program that prints them against its goals at the end (0 when absent).
class MedianTimesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.aggregate_name == "median") {
                const double ms = benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                                  benchmark::GetTimeUnitMultiplier(r.time_unit);
                realMs_[r.run_name.function_name] = r.GetAdjustedRealTime() * ms;
                cpuMs_[r.run_name.function_name] = r.GetAdjustedCPUTime() * ms;
            }
        ConsoleReporter::ReportRuns(runs);
    }

    double realMs(const std::string& name) const { return at(realMs_, name); }
    double cpuMs(const std::string& name) const { return at(cpuMs_, name); }

private:
    static double at(const std::map<std::string, double>& m, const std::string& name)
    {
        const auto found = m.find(name);
        return found == m.end() ? 0 : found->second;
    }
    std::map<std::string, double> realMs_;
    std::map<std::string, double> cpuMs_;
};

// Runs what the command line selects through the reporter.
inline bool runBenchmarks(int& argc, char** argv, benchmark::BenchmarkReporter& reporter)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

} // namespace pelmora::bench
