// SPDX-License-Identifier: GPL-3.0-or-later
// pelmora-history's commands, one class each, and their table. A new command
// is a class here (or in a file of its own) and one line in the table.
#include "history/alerts/alert_log.h"
#include "history/alerts/alert_rules.h"
#include "base/error.h"
#include "cli/grid_command.h"
#include "cli/history_command.h"
#include "cli/history_output.h"
#include "cli/json_output.h"
#include "base/platform.h"
#include "cli/server_fetch.h"
#include "history/analysis/signals.h"
#include "cli/signals_output.h"
#include "history/analysis/study.h"
#include "base/write_target.h"
#ifdef PELMORA_STUDY_PICTURE
#include "draw/study_plot.h"
#endif

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

namespace {

using namespace shared_option;
using Times = OptionUse::Times;
using Opens = HistoryCommand::Opens;
using Definition = HistoryCommand::Definition;

// Loads a snapshot or throws an Error that names the id and the history, so callers never handle a
// missing one. The pictures come along unless the caller asks for Pictures::Without.
Snapshot loadSnapshot(HistoryStore& store, std::int64_t id,
                      HistoryStore::Pictures pictures = HistoryStore::Pictures::With)
{
    std::optional<Snapshot> s = store.load(id, pictures);
    if (!s)
        throw Error("There is no snapshot " + std::to_string(id) + " in the history \"" + store.path() + "\".");
    // The function returns a Snapshot, not the optional, so without the move the snapshot and its
    // picture bytes would be copied out of it.
    return std::move(*s);
}

// "1 snapshot", "2 snapshots".
std::string counted(std::int64_t n, const char* noun)
{
    // Only an "s" is added, so the noun must have a regular plural. Zero takes the plural too: "0
    // snapshots".
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// Walks the history with two callbacks, one for rows that can be read and one for damaged ones.
// Both write JSON lines to the same output, so a damaged snapshot shows up in the listing instead
// of ending it.
class ListCommand : public HistoryCommand {
public:
    ListCommand()
        : HistoryCommand(Definition("list", "one JSON object per snapshot, newest first").take(kPair).take(kIncludeHidden))
    {
    }
    int run(CommandContext& c) override
    {
        const std::int64_t damaged = c.store().forEachReadable(
            c.shared.filter(),
            [&](const SnapshotRow& row) {
                appendRowJson(c.out.buffer(), row);
                c.out.maybeFlush();
                return true;
            },
            [&](std::int64_t id, const std::string& why) {
                // Marked in the listing, where a script sees it.
                nlohmann::ordered_json mark;
                mark["id"] = id;
                mark["damaged"] = why;
                // The reason may hold bytes that are not valid UTF-8. With its default handler
                // dump would throw on them; replace puts U+FFFD in their place, and the listing
                // goes on.
                c.out.buffer() += mark.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
            });
        if (damaged == 0)
            return 0;
        // The listing goes out before the message, so the two keep their order where stdout and
        // stderr end up in the same place.
        c.out.flush();
        std::fprintf(stderr,
                     "%s could not be read. \"pelmora-history check\" lists what is wrong; \"pelmora-history "
                     "salvage NEW_FILE\" copies every snapshot that can still be read into a new history.\n",
                     counted(damaged, "snapshot").c_str());
        // The readable rows have been printed all the same; the status tells a script that the
        // listing has damaged entries.
        return 1;
    }
};

// The id is parsed in prepare and kept in id_ for run, so a malformed id is refused before run
// asks for the store.
class ShowCommand : public HistoryCommand {
public:
    ShowCommand()
        : HistoryCommand(Definition("show", "the reading of one snapshot as JSON, with its id, time and source")
                             .takeArguments("ID", 1, 1, "a snapshot id"))
    {
    }
    void prepare(CommandContext& c) override { id_ = snapshotIdArgument(c.arguments.positional[0]); }
    int run(CommandContext& c) override
    {
        // The JSON is built without the stored pictures, so they are left out of the load. An
        // unknown id ends in loadSnapshot's Error with nothing added to the output.
        c.out.buffer() +=
            formatReading(snapshotJson(loadSnapshot(c.store(), id_, HistoryStore::Pictures::Without)));
        return 0;
    }

private:
    std::int64_t id_ = 0;
};

// Works in an order that leaves little behind on failure: load the snapshot, make the folder,
// check both targets, and only then write the two files.
class ExportCommand : public HistoryCommand {
public:
    ExportCommand()
        : HistoryCommand(Definition("export", "writes DIR/trades.png and DIR/orders.png as they were stored")
                             .takeArguments("ID DIR", 2, 2, "a snapshot id and a folder"))
    {
    }
    void prepare(CommandContext& c) override { id_ = snapshotIdArgument(c.arguments.positional[0]); }
    int run(CommandContext& c) override
    {
        // Loaded before the folder is made, so an unknown id creates no folder. The default
        // Pictures::With matters here, as the picture bytes are what gets written.
        const Snapshot s = loadSnapshot(c.store(), id_);
        const std::filesystem::path dir(c.arguments.positional[1]);
        std::error_code ec;
        // A folder that exists already is no error, and missing parents are made too. With the
        // error_code overload a failure is reported below as an Error with the folder's name, not
        // as a filesystem exception.
        std::filesystem::create_directories(dir, ec);
        if (ec)
            throw Error("Cannot make the folder \"" + dir.string() + "\": " + ec.message());
        // Both places checked before either file is written: a FIFO, a device
        // or a folder there is refused unopened. Each file is written whole
        // beside its place and renamed into it.
        const std::pair<std::string, const PngBytes*> files[] = {
            {Utf8FromPath(dir / "trades.png"), &s.tradesPng}, {Utf8FromPath(dir / "orders.png"), &s.ordersPng}};
        // This loop has to finish for both files before the next one starts: that is what makes
        // "Nothing was written" true when the second target is refused.
        for (const auto& [file, bytes] : files)
            if (const WriteTarget target = ResolveWriteTarget(file); !target.problem.empty())
                throw Error("Cannot write " + quotedFileName(file) + ": " + target.problem + ". Nothing was written.");
        // The files are replaced one after the other, not as a pair: if orders.png fails, the new
        // trades.png stays. A full disk has a message of its own, which is used as it stands.
        for (const auto& [file, bytes] : files)
            if (const WriteFailure failure = WriteFileReplacing(file, *bytes); failure.failed())
                throw Error(failure.diskFull ? failure.text
                                             : "Cannot write " + quotedFileName(file) + ": " + failure.reason + ".");
        return 0;
    }

private:
    std::int64_t id_ = 0;
};

// Streams the rows snapshot by snapshot from forEach into the output buffer. An empty history
// still gives the header line.
class CsvCommand : public HistoryCommand {
public:
    CsvCommand()
        : HistoryCommand(Definition("csv", "every profile value of every snapshot as CSV, newest first")
                             .take(kPair)
                             .take(kIncludeHidden))
    {
    }
    int run(CommandContext& c) override
    {
        c.out.buffer() += kCsvHeader;
        // The true asks for the profiles along with each row; the callback dereferences the
        // pointer without a check and depends on it.
        c.store().forEach(c.shared.filter(), true, [&](const SnapshotRow& row, const ProfileSet* profiles) {
            appendCsvRows(c.out.buffer(), row, *profiles);
            c.out.maybeFlush();
            return true;
        });
        return 0;
    }
};

// The help text is also the end of the error for an unknown series, so it has to stay a plain list
// of the names.
const Option kSeries{"--series", "SERIES",
                     "orders-buy, orders-sell, orders-net, trades-buy, trades-sell or trades-net"};
// The message for an unknown mode in GridCommand lists these names again, apart from this text: a
// new mode has to be added in both places as well as in setGridMode.
const Option kMode{"--mode", "MODE",
                   "absolute (the default), incremental (the step between neighbouring bins) or change (since the "
                   "previous snapshot)"};

// prepare turns the options into a GridRequest, refusing unknown names; run builds the grid a
// column at a time from it, printing and dropping each column before the next.
class GridCommand : public HistoryCommand {
public:
    GridCommand()
        : HistoryCommand(Definition("grid", "the snapshots of a pair as a price grid, oldest first, as CSV")
                             .take(kPair, Times::Required)
                             .take(kSeries, Times::Required)
                             .take(kMode)
                             .take(kBinPips, Times::Optional, "bins W whole pips wide (default 1)")
                             .take(kFrom)
                             .take(kTo)
                             .take(kIncludeHidden)
                             .withNotes("CSV: takenAt,pair,price,value; a row per snapshot and bin, by ascending "
                                        "price.\n"))
    {
    }
    void prepare(CommandContext& c) override
    {
        GridRequest& request = request_;
        request.pairKind = c.shared.pair;
        request.binPips = c.shared.binPips;
        request.from = c.shared.from;
        request.to = c.shared.to;
        // The value can be taken without a check because the definition makes --series required.
        const std::string series = *c.arguments.value(kSeries);
        const std::optional<GridSeries> named = gridSeriesNamed(series);
        if (!named)
            throw UsageError{"unknown series '" + series + "': " + std::string(kSeries.help)};
        request.series = *named;
        // Without --mode the request keeps the mode it was constructed with.
        if (const auto mode = c.arguments.value(kMode)) {
            if (!setGridMode(request, *mode))
                throw UsageError{"unknown mode '" + *mode + "': absolute, incremental or change"};
        }
    }
    int run(CommandContext& c) override
    {
        const GridRequest& request = request_;
        c.out.buffer() += kGridCsvHeader;
        // One snapshot's column at a time: the whole grid is never held.
        TimelineGrid grid = emptyGrid(request);
        // Has to come before the walk: in mode change the first snapshot of the range is compared
        // with one that lies before the range. It gets the same hidden flag as the walk, so both
        // leave out the same snapshots.
        followSnapshotBefore(c.store(), grid, c.shared.includeHidden);
        c.store().forEachTaken(c.shared.filter(), [&](const SnapshotRow& row, const ProfileSet& profiles) {
            addGridColumn(grid, row, profiles);
            // back() is the column addGridColumn has just appended; this relies on every call
            // appending one.
            appendGridCsv(c.out.buffer(), grid, grid.columns.back());
            // Columns and cells are emptied together and only after the printing, since a column
            // is read through the grid's cells. Whatever a later column needs of an earlier one
            // must therefore be kept in the grid outside these two.
            grid.columns.clear();
            grid.cells.clear();
            c.out.maybeFlush();
            return true;
        });
        return 0;
    }

private:
    GridRequest request_;
};

// Builds a SignalRequest from the shared options and prints a line for each snapshot
// forEachSignals hands over. It has no prepare, as the options it uses are shared ones or have a
// default.
class SignalsCommand : public HistoryCommand {
public:
    SignalsCommand()
        : HistoryCommand(Definition("signals", "the crowd's figures of each snapshot, oldest first, as CSV")
                             .take(kPair)
                             .take(kFrom)
                             .take(kTo)
                             .take(kBinPips, Times::Optional, "stop clusters in bins W whole pips wide (default 10)")
                             .take(kIncludeHidden)
                             .withNotes("CSV: takenAt,pair,price,longShare,buyOrderShare,losingLongShare,"
                                        "losingShortShare,buyStopsPrice,buyStopsValue,sellStopsPrice,sellStopsValue,"
                                        "longShareChange; shares in percent to one decimal, stop clusters in bins "
                                        "of W pips, an empty field where a figure has none.\n"))
    {
    }
    int run(CommandContext& c) override
    {
        SignalRequest request;
        request.pairKind = c.shared.pair;
        request.from = c.shared.from;
        request.to = c.shared.to;
        // The shared bin width cannot tell an omitted option from a given one, and grid's default
        // of 1 pip differs from the 10 wanted here. So the command line itself is asked: no
        // --bin-pips gives the signals' default, while --bin-pips 1 gives 1.
        request.binPips = c.arguments.value(kBinPips) ? c.shared.binPips : kDefaultSignalBinPips;
        request.includeHidden = c.shared.includeHidden;
        c.out.buffer() += kSignalsCsvHeader;
        forEachSignals(c.store(), request, [&](const SnapshotRow& row, const SnapshotSignals& s) {
            appendSignalsCsv(c.out.buffer(), row, s);
            c.out.maybeFlush();
            return true;
        });
        return 0;
    }
};

// The alert rules in the user's settings folder, and the alerts that fired.
class AlertsCommand : public HistoryCommand {
public:
    AlertsCommand()
        : HistoryCommand(Definition("alerts", "lists, adds and removes alert rules; lists the alerts that fired")
                             .take(kPair)
                             .takeArguments("[list | add RULE | remove N | fired]", 0, kAnyNumber,
                                            "list, add RULE, remove N or fired")
                             .opening(Opens::Nothing)
                             .withNotes("RULE: PAIR SIGNAL TEST NUMBER, e.g. \"EUR/USD longShare crosses-above 70\";\n"
                                        "SIGNAL: longShare, buyOrderShare, losingLongShare, losingShortShare,\n"
                                        "buyStopsValue, sellStopsValue, buyStopsPrice, sellStopsPrice, longShareChange;\n"
                                        "TEST: above, below, crosses-above, crosses-below. Rules are kept in\n"
                                        "$XDG_CONFIG_HOME/pelmora/alerts.conf. fired: one JSON object a line, oldest\n"
                                        "first, of the pair given with --pair or of all.\n"))
    {
    }
    // Settles the action and the shape of its arguments, leaving action_, rule_ or number_ for
    // run. Whether the rule makes sense, or a rule of that number exists, is found out in run,
    // where the rules are at hand.
    void prepare(CommandContext& c) override
    {
        const std::vector<std::string>& a = c.arguments.positional;
        action_ = a.empty() ? "list" : a[0];
        // The arguments after the action. The empty case is kept apart because size() - 1 on an
        // empty vector would wrap round to a huge number.
        const std::size_t rest = a.empty() ? 0 : a.size() - 1;
        if (action_ == "list" || action_ == "fired") {
            if (rest != 0)
                throw UsageError{"alerts " + action_ + " takes nothing more"};
        } else if (action_ == "add") {
            if (rest == 0)
                throw UsageError{"alerts add needs a rule, e.g. \"EUR/USD longShare crosses-above 70\""};
            // The words are joined with single spaces, so the rule may be quoted or not: EUR/USD
            // longShare crosses-above 70 as four arguments gives the same text as one quoted
            // argument.
            for (std::size_t k = 1; k < a.size(); ++k)
                rule_ += (k > 1 ? " " : "") + a[k];
        } else if (action_ == "remove") {
            if (rest != 1)
                throw UsageError{"alerts remove needs the number of one rule"};
            const std::string& text = a[1];
            // The whole text must be a number from 1 up. "2x" stops short of the end, "0" is below
            // 1, and "-1" fails because number_ is unsigned; a number too large for it comes back
            // as an error code.
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number_);
            if (ec != std::errc() || end != text.data() + text.size() || number_ < 1)
                throw UsageError{"'" + text + "' is not the number of a rule"};
        } else {
            throw UsageError{"alerts takes list, add, remove or fired, not '" + action_ + "'"};
        }
        // A pair of 0 means none was given. The other actions refuse the option rather than ignore
        // it, so that nobody takes a full list of rules for a filtered one.
        if (action_ != "fired" && c.shared.pair != 0)
            throw UsageError{"--pair goes with alerts fired"};
    }
    int run(CommandContext& c) override
    {
        const std::string path = defaultAlertRulesPath();
        if (path.empty())
            throw Error("No settings folder for the alert rules: neither XDG_CONFIG_HOME nor HOME is set.");
        std::string& out = c.out.buffer();
        if (action_ == "fired") {
            // The command is defined with Opens::Nothing, so the log is opened here from the path
            // of the history, for reading, and only for this action.
            AlertLog log(c.db, HistoryStore::Access::Read);
            // The pair goes in as it is: 0, when --pair was left out, stands for the alerts of all
            // pairs.
            log.forEach(c.shared.pair, [&](const FiredAlert& alert) {
                out += firedAlertJson(alert).dump() + "\n";
                c.out.maybeFlush();
                return true;
            });
            return 0;
        }
        if (action_ == "add") {
            AlertRule rule = parseAlertRule(rule_);
            rule.addedAt = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
            // The check and the append both happen inside the callback, on the list that is about
            // to be changed. If the check throws, push_back is never reached.
            const std::vector<AlertRule> rules = changeAlertRules(path, [&](std::vector<AlertRule>& r) {
                checkNewAlertRule(rule, r);
                r.push_back(rule);
                return true;
            });
            // The new rule went to the end, so the size of the list is also its number: added to
            // two rules, it is rule 3, the number remove expects.
            out += "Added rule " + std::to_string(rules.size()) + ": " + alertRuleText(rule) + "\n";
            // Only a warning: the rule has been added by now and the exit status stays 0. It goes
            // to stderr, apart from the confirmation.
            if (const std::string warning = newAlertRuleWarning(rule, c.db); !warning.empty())
                std::fprintf(stderr, "Warning: %s\n", warning.c_str());
        } else if (action_ == "remove") {
            // Keeps a copy of the rule for the confirmation, since it is erased from the list
            // before the message is made.
            AlertRule gone;
            changeAlertRules(path, [&](std::vector<AlertRule>& rules) {
                // Only here is the length of the list known. number_ is at least 1 after prepare,
                // so this upper bound is all the index below still needs.
                if (number_ > rules.size())
                    throw Error("There is no rule " + std::to_string(number_) + ": " +
                                counted(static_cast<std::int64_t>(rules.size()), "rule") + " in " +
                                quotedFileName(path) + ".");
                gone = rules[number_ - 1];
                // Numbers count from 1, positions from 0. The later rules move up: after removing
                // 2 of 3, the former rule 3 is rule 2, so numbers from an older list no longer
                // hold.
                rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(number_ - 1));
                return true;
            });
            out += "Removed rule " + std::to_string(number_) + ": " + alertRuleText(gone) + "\n";
        } else {
            const std::vector<AlertRule> rules = loadAlertRules(path);
            // Prints the numbers remove takes, by position from 1. Without rules the output is
            // empty and the status is still 0.
            for (std::size_t k = 0; k < rules.size(); ++k)
                out += std::to_string(k + 1) + "  " + alertRuleText(rules[k]) + "\n";
        }
        return 0;
    }

private:
    std::string action_;
    std::string rule_;
    std::size_t number_ = 0;
};

// The help text doubles as the list of names in the error for a signal a study does not take, so
// it must read well after "a study takes".
const Option kSignal{"--signal", "NAME",
                     "longShare, buyOrderShare, losingLongShare, losingShortShare or longShareChange",
                     Option::Value::Needed, "a signal"};
// Goes with a single study only; a scan refuses it and takes --horizons.
const Option kHorizon{"--horizon", "H", "the move after each snapshot: minutes, hours or days, as 30m, 4h or 1d",
                      Option::Value::Needed, "a horizon"};
const Option kBuckets{"--buckets", "B", "B buckets of the signal, of equal count (default 5)", Option::Value::Needed,
                      "a number"};
const Option kJson{"--json", "", "the figures as one JSON object (a scan: one a line), not a table",
                   Option::Value::None};
const Option kScan{"--scan", "", "every signal against every horizon, with Holm-adjusted p-values",
                   Option::Value::None};
// Goes with --scan only. Without it the scan uses defaultScanHorizons(), which this text has to
// agree with.
const Option kHorizons{"--horizons", "LIST", "the scan's horizons, as 1h,4h,24h (the default)", Option::Value::Needed,
                       "horizons"};
const Option kPng{"--png", "FILE", "also a picture of the samples and the buckets as a PNG file",
                  Option::Value::Needed, "a file"};

// The upper limit of --buckets, used for both the check and its message.
constexpr int kMostBuckets = 1000;

// Does the signal tell anything about the price that followed?
class StudyCommand : public HistoryCommand {
public:
    StudyCommand()
        : HistoryCommand(Definition("study", "whether a signal of a pair was followed by a price move, with intervals")
                             .take(kPair, Times::Required)
                             .take(kSignal)
                             .take(kHorizon)
                             .take(kScan)
                             .take(kHorizons)
                             .take(kFrom)
                             .take(kTo)
                             .take(kBuckets)
                             .take(kIncludeHidden)
                             .take(kJson)
                             .take(kPng)
                             .withNotes("A study takes --signal and --horizon; --scan takes neither. Each snapshot's\n"
                                        "signal, as signals prints it, is paired with the price move H later (to the\n"
                                        "first snapshot within H + max(20 min, H/4)); every snapshot with a partner\n"
                                        "counts. Printed: the rank correlation with a 95% interval from a moving-block\n"
                                        "bootstrap (999 resamples, seeded, blocks as long as the moves overlap and the\n"
                                        "signal and moves persist), the same for each half of the period, whether all\n"
                                        "three agree (evidence), and the buckets of the signal with their moves, their\n"
                                        "share of moves down (of moves not 0) against the other buckets', and a\n"
                                        "chi-square test across them. Exit status 1 when the picture cannot be\n"
                                        "written; the figures are printed all the same.\n"))
    {
    }
    // Checks the whole command line before anything is read: first what a scan or a single study
    // may take, then what they share. Contradicting options are refused, never dropped silently.
    void prepare(CommandContext& c) override
    {
        request_.pairKind = c.shared.pair;
        request_.from = c.shared.from;
        request_.to = c.shared.to;
        request_.includeHidden = c.shared.includeHidden;
        scan_ = c.arguments.has(kScan);
        if (scan_) {
            if (c.arguments.has(kSignal) || c.arguments.has(kHorizon))
                throw UsageError{"--scan studies every signal against every horizon: it takes neither --signal nor "
                                 "--horizon (--horizons names the scan's)"};
            if (c.arguments.has(kPng))
                throw UsageError{"--png draws one study, not a scan"};
            // The default is set first and replaced only when a list was given.
            horizons_ = defaultScanHorizons();
            if (const auto list = c.arguments.value(kHorizons)) {
                try {
                    horizons_ = parseHorizons(*list);
                } catch (const Error& e) {
                    // A horizon that cannot be parsed is a mistake in the command line, so the
                    // parser's Error is passed on as a UsageError, like the other refusals in this
                    // method.
                    throw UsageError{e.what()};
                }
            }
        } else {
            if (c.arguments.has(kHorizons))
                throw UsageError{"--horizons goes with --scan; a study takes one --horizon"};
            if (!c.arguments.has(kSignal))
                throw UsageError{"study needs --signal (or --scan)"};
            if (!c.arguments.has(kHorizon))
                throw UsageError{"study needs --horizon (or --scan)"};
            const std::string name = *c.arguments.value(kSignal);
            const std::optional<SignalName> signal = signalNamed(name);
            // Two tests, because a name can be a known signal and still not be one a study takes.
            // Both end in the same message with the accepted names.
            if (!signal || !isStudySignal(*signal))
                throw UsageError{"a study takes " + std::string(kSignal.help) + ", not '" + name + "'"};
            request_.signal = *signal;
            try {
                request_.horizon = parseHorizon(*c.arguments.value(kHorizon));
            } catch (const Error& e) {
                throw UsageError{e.what()};
            }
        }
        if (const auto text = c.arguments.value(kBuckets)) {
            // Outside the branches above, so a scan's --buckets is checked as well. The number is
            // written straight into the request: "0", "1001" and "12x" are all refused, and
            // without the option the request keeps its own default.
            const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), request_.buckets);
            if (ec != std::errc() || end != text->data() + text->size() || request_.buckets < 1 ||
                request_.buckets > kMostBuckets)
                throw UsageError{"--buckets needs a whole number from 1 to " + std::to_string(kMostBuckets) +
                                 ", not '" + *text + "'"};
        }
        // Empty for a scan, which has refused --png above, so run looks at it only for a single
        // study.
        picture_ = c.arguments.value(kPng);
        // The picture would be written over the history it is drawn from.
        if (picture_ && NamesSameFile(*picture_, c.db))
            throw UsageError{"--png names the history the study reads: the picture needs a file of its own"};
#ifndef PELMORA_STUDY_PICTURE
        // --png is part of the definition in every build, so a build without the drawing code has
        // to refuse it here; run has no picture step there that could report it.
        if (picture_)
            throw UsageError{"this build draws no pictures: --png needs the build with the windows"};
#endif
    }
    int run(CommandContext& c) override
    {
        if (scan_) {
            // The request's signal and horizon are not set for a scan; the horizons come from the
            // list beside it. All lines are collected before the first is printed.
            const std::vector<StudyScanLine> lines = runStudyScan(c.store(), request_, horizons_);
            if (c.arguments.has(kJson))
                for (const StudyScanLine& line : lines)
                    c.out.buffer() += scanLineJson(line).dump() + "\n";
            else
                c.out.buffer() += scanTable(request_, lines);
            return 0;
        }
        std::vector<StudySample> samples;
        // The samples are needed for the picture alone; a null pointer tells runStudy that nobody
        // wants them.
        const StudyResult result = runStudy(c.store(), request_, picture_ ? &samples : nullptr);
        // The figures go out whatever becomes of the picture: they are whole
        // without it, and the exit status tells a script the picture failed.
        if (c.arguments.has(kJson))
            c.out.buffer() += studyJson(request_, result).dump() + "\n";
        else
            c.out.buffer() += studyTable(request_, result);
        // Must stay ahead of the picture step, so that the throw below finds no figures still
        // waiting in the buffer.
        c.out.flush();
#ifdef PELMORA_STUDY_PICTURE
        if (picture_) {
            const WriteFailure failure = writeStudyPicture(*picture_, request_, result, samples);
            if (failure.failed())
                throw Error("The picture was not written: " + failure.text);
        }
#endif
        return 0;
    }

private:
    // Filled by prepare and only read by run.
    StudyRequest request_;
    bool scan_ = false;
    // Used by a scan alone; a single study has its horizon in request_.
    std::vector<std::int64_t> horizons_;
    std::optional<std::string> picture_;
};

const Option kServer{"--server", "URL", "the picture server (URL below)", Option::Value::Needed, "an address"};

// Only parses the options: the round itself is the function RecordCommand, which gets the path of
// the history rather than an open store.
class RecordCommandLine : public HistoryCommand {
public:
    RecordCommandLine()
        : HistoryCommand(Definition("record", "one recording round: fetches, reads and stores each pair")
                             .take(kPair, Times::Repeated)
                             .take(kServer)
                             .opening(Opens::Nothing)  // the round opens the history for each pair
                             .withNotes("All five pairs unless --pair names some; one JSON line a pair. Exit status 1\n"
                                        "when a pair failed.\n"
                                        "URL: default $PELMORA_PICTURE_SERVER, else the address saved in\n"
                                        "     $XDG_CONFIG_HOME/pelmora/pelmora.conf, else the build's\n"))
    {
    }
    void prepare(CommandContext& c) override
    {
        // Without --server the field stays empty, and ToolPictureServer is left to choose among
        // the other sources named in the usage.
        if (const auto address = c.arguments.value(kServer))
            server_ = serverOption(*address);
    }
    int run(CommandContext& c) override
    {
        // The list of pairs is passed, not the single pair, since --pair can be repeated here. The
        // round writes to stdout directly, past c.out, and its result is the exit status.
        return RecordCommand(c.db, c.shared.pairs, ToolPictureServer(server_), stdout);
    }

private:
    std::optional<std::string> server_;
};

// Hands the file name to the store and ends with status 0 whenever backup returns, so a failed
// copy has to come as an exception.
class BackupCommand : public HistoryCommand {
public:
    BackupCommand()
        : HistoryCommand(Definition("backup", "a whole copy of the history in a new FILE, also while it is written")
                             .takeArguments("FILE", 1, 1, "the file to write"))
    {
    }
    int run(CommandContext& c) override
    {
        c.store().backup(c.arguments.positional[0]);
        return 0;
    }
};

// Sends progress to stderr and the findings to stdout, so redirected output holds only the report.
// The exit status follows from the list of faults alone.
class CheckCommand : public HistoryCommand {
public:
    CheckCommand()
        : HistoryCommand(Definition("check", "checks every snapshot; prints what is wrong, exit 1 if anything is"))
    {
    }
    int run(CommandContext& c) override
    {
        // A line redrawn on a terminal; none in a pipe or a file.
        const bool terminal = IsTerminal(stderr);
        // The line starts with a carriage return and has no newline, so each call draws over the
        // one before it.
        const HistoryStore::CheckReport report = c.store().check([terminal](std::int64_t done, std::int64_t total) {
            if (terminal)
                std::fprintf(stderr, "\rChecking: %lld of %lld snapshots", static_cast<long long>(done),
                             static_cast<long long>(total));
        });
        // Blanks the progress line with 60 spaces and returns to its start. The fixed words take
        // 24 columns, which leaves 36 for the two numbers. With no snapshots there is no line to
        // wipe.
        if (terminal && report.snapshots > 0)
            std::fprintf(stderr, "\r%*s\r", 60, "");
        std::string& out = c.out.buffer();
        for (const std::string& fault : report.faults)
            out += fault + "\n";
        const std::string checked =
            "Checked " + counted(report.snapshots, "snapshot") + " in " + quotedFileName(c.db);
        if (report.faults.empty())
            out += checked + ": nothing is wrong.\n";
        else
            out += checked + ": " + counted(static_cast<std::int64_t>(report.faults.size()), "fault") +
                   ". \"pelmora-history salvage NEW_FILE\" copies every snapshot that can still be read "
                   "into a new history.\n";
        // A history without snapshots has no faults to list and ends with 0 as well, unless check
        // reports a fault of another kind.
        return report.faults.empty() ? 0 : 1;
    }
};

// Copies through the store's salvage, then builds the summary from its report: how the snapshots
// were got, how many were lost, and the extras only where their count is above 0.
class SalvageCommand : public HistoryCommand {
public:
    SalvageCommand()
        : HistoryCommand(Definition("salvage", "copies every snapshot that can still be read into a new history")
                             .takeArguments("NEW_FILE", 1, 1, "the new history's file"))
    {
    }
    int run(CommandContext& c) override
    {
        const std::string& to = c.arguments.positional[0];
        // A line redrawn on a terminal, as check's.
        const bool terminal = IsTerminal(stderr);
        // Remembers whether a progress line was ever drawn, so the wiping below neither runs in a
        // pipe nor after a salvage that reported no progress.
        bool drawn = false;
        const HistoryStore::SalvageReport report =
            c.store().salvage(to, [terminal, &drawn](std::int64_t done, std::int64_t total) {
                if (!terminal)
                    return;
                std::fprintf(stderr, "\rSalvaging: %lld of %lld snapshots", static_cast<long long>(done),
                             static_cast<long long>(total));
                drawn = true;
            });
        if (drawn)
            std::fprintf(stderr, "\r%*s\r", 60, "");
        // Holds at most two parts, and the sentence below is written for just that: a third would
        // be left out of it unless the joining changes too.
        std::vector<std::string> how;
        if (report.reread > 0)
            how.push_back(std::to_string(report.reread) + " read again from their pictures");
        if (report.recovered > 0)
            how.push_back(std::to_string(report.recovered) + " found by SQLite's recovery");
        std::string& out = c.out.buffer();
        // With 12 copied, 2 reread, 1 recovered and 1 lost, the line ends "(2 read again from
        // their pictures, 1 found by SQLite's recovery); 1 was lost." Without the first two counts
        // the brackets disappear.
        out += "Copied " + counted(report.copied, "snapshot") + " into " + quotedFileName(to) +
               (how.empty() ? std::string() : " (" + how[0] + (how.size() > 1 ? ", " + how[1] : std::string()) + ")") + "; " + std::to_string(report.lost) +
               (report.lost == 1 ? " was" : " were") + " lost.\n";
        if (report.alerts > 0)
            out += "With them " + counted(report.alerts, "fired alert") + ".\n";
        // The limit is divided by 1024 in whole numbers, so the KiB shown are exact only while
        // kMaxSourceName is a multiple of 1024.
        if (report.shortened > 0)
            out += counted(report.shortened, "source name") + " longer than " + std::to_string(kMaxSourceName / 1024) +
                   " KiB " + (report.shortened == 1 ? "was" : "were") + " shortened to it.\n";
        // The summary is flushed first, then the reason goes to stderr. What was copied stays
        // copied; the status is 1 because recovery did not run. Lost snapshots alone do not change
        // the status.
        if (!report.recoveryFailure.empty()) {
            c.out.flush();
            std::fprintf(stderr,
                         "The history is damaged, and SQLite's recovery, which reads around damaged pages, did not "
                         "run: %s. Only what reads directly was copied.\n",
                         escapedText(report.recoveryFailure).c_str());
            return 1;
        }
        return 0;
    }
};

// hide and unhide: the same command with the flag the other way round.
class HiddenFlagCommand : public HistoryCommand {
public:
    // The flag picks the name, the help and later the wording. Opens::Change is needed because run
    // writes to the history, unlike the commands that only read it.
    explicit HiddenFlagCommand(bool hide)
        : HistoryCommand(Definition(hide ? "hide" : "unhide",
                                 hide ? "leaves snapshots out of list, csv, grid and the windows"
                                      : "shows hidden snapshots again")
                                .takeArguments("ID...", 1, kAnyNumber, "one or more snapshot ids")
                                .opening(Opens::Change))
        , hide_(hide)
    {
    }
    void prepare(CommandContext& c) override
    {
        // An id given twice is one snapshot: counted once.
        for (const std::string& text : c.arguments.positional)
            if (const std::int64_t id = snapshotIdArgument(text); std::find(ids_.begin(), ids_.end(), id) == ids_.end())
                ids_.push_back(id);
    }
    int run(CommandContext& c) override
    {
        const std::vector<std::int64_t>& ids = ids_;
        // Every id must name a snapshot before any flag changes.
        for (const std::int64_t id : ids)
            loadSnapshot(c.store(), id, HistoryStore::Pictures::Without);
        // Reached only when every id was found: loadSnapshot throws on the first unknown one,
        // before a single flag has changed.
        const int changed = c.store().setHidden(ids, hide_);
        // Right only because prepare dropped the duplicates. For "4 4 7" with 7 hidden already,
        // ids holds two, one changes and one is the same; counting 4 twice would give two.
        const std::int64_t same = static_cast<std::int64_t>(ids.size()) - changed;
        // Hiding those gives "Hid 1 snapshot; 1 was hidden already."; the reverse reads "Showed 1
        // snapshot again; 1 was not hidden."
        c.out.buffer() += (hide_ ? "Hid " : "Showed ") + counted(changed, "snapshot") + (hide_ ? "" : " again");
        if (same > 0)
            c.out.buffer() += "; " + std::to_string(same) + (same == 1 ? " was" : " were") +
                              (hide_ ? " hidden already" : " not hidden");
        c.out.buffer() += ".\n";
        // Asking for a state the snapshots are already in is no failure: "Hid 0 snapshots; 2 were
        // hidden already." ends with 0 too.
        return 0;
    }

private:
    bool hide_;
    std::vector<std::int64_t> ids_;
};

// Prints the usage from the same definitions the commands are built with, so the help needs no
// text of its own. It opens no history and therefore works without one.
class HelpCommand : public HistoryCommand {
public:
    HelpCommand()
        : HistoryCommand(Definition("help", "this text, or the usage of one command")
                             .takeArguments("[COMMAND]", 0, 1, "at most one command")
                             .opening(Opens::Nothing))
    {
    }
    int run(CommandContext& c) override
    {
        if (c.arguments.positional.empty()) {
            // The table is built here, in run. Doing it in the constructor would never end, as the
            // table holds a HelpCommand itself.
            c.out.buffer() += historyUsage(makeHistoryCommands());
            return 0;
        }
        const std::string& name = c.arguments.positional[0];
        // Kept in a variable for the rest of the method, because the pointer found below refers to
        // a command the table owns.
        const HistoryCommands commands = makeHistoryCommands();
        const HistoryCommand* command = findHistoryCommand(commands, name);
        if (!command)
            throw UsageError{"unknown command '" + name + "'"};
        c.out.buffer() += commandUsage(*command);
        return 0;
    }
};

} // namespace

// Builds a new table of new objects on each call, owned by the caller. The commands keep what
// prepare parsed in their fields, so a fresh table carries nothing over from an earlier command
// line.
HistoryCommands makeHistoryCommands()
{
    HistoryCommands t;
    t.push_back(std::make_unique<ListCommand>());
    t.push_back(std::make_unique<ShowCommand>());
    t.push_back(std::make_unique<ExportCommand>());
    t.push_back(std::make_unique<CsvCommand>());
    t.push_back(std::make_unique<GridCommand>());
    t.push_back(std::make_unique<SignalsCommand>());
    t.push_back(std::make_unique<StudyCommand>());
    t.push_back(std::make_unique<AlertsCommand>());
    t.push_back(std::make_unique<RecordCommandLine>());
    // One class stands in the table twice, the flag making it hide here and unhide in the next
    // entry.
    t.push_back(std::make_unique<HiddenFlagCommand>(true));
    t.push_back(std::make_unique<HiddenFlagCommand>(false));
    t.push_back(std::make_unique<BackupCommand>());
    t.push_back(std::make_unique<CheckCommand>());
    t.push_back(std::make_unique<SalvageCommand>());
    t.push_back(std::make_unique<HelpCommand>());
    return t;
}

} // namespace pelmora
