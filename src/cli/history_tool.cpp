// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/history_tool.h"

#include "cli/commands/command_table.h"
#include "cli/commands/history_command.h"

#include "base/command_line.h"
#include "base/error.h"
#include "cli/grid_output.h"
#include "history/analysis/timeline_grid.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <charconv>
#include <cstring>
#include <exception>

namespace pelmora {

namespace {

using namespace shared_option;

constexpr std::string_view kProgram = "pelmora-history";
constexpr std::size_t kHelpColumn = 22;

// The order here is the order in the program's help. The list serves historyUsage alone: what a
// command accepts comes from its own definition, with --db added in runHistoryTool.
const Option* const kSharedOptions[] = {&kDb, &kPair, &kFrom, &kTo, &kBinPips, &kIncludeHidden};

constexpr const char* kUsageHead = "usage: pelmora-history [--db DB] COMMAND\n"
                                   "       pelmora-history COMMAND --help | help [COMMAND]\n"
                                   "       pelmora-history --help | --version\n";

constexpr const char* kUsageTail =
    "URL: the picture server of record; default $PELMORA_PICTURE_SERVER, else the\n"
    "     address saved in $XDG_CONFIG_HOME/pelmora/pelmora.conf, else the build's\n"
    "Exit status: 0 done, 1 failed (the reason on standard error), 2 a wrong command line\n";

// Turns the option's text into seconds since the epoch. The option is passed along only so that
// the error can name it, --from or --to.
std::int64_t timeOption(const Option& option, std::string_view text)
{
    const std::optional<std::int64_t> t = parseIsoUtc(text);
    if (!t)
        throw UsageError{std::string(option.name) + " needs a time as 2009-12-14T10:05:33Z or a day as 2009-12-14, not '" +
                         std::string(text) + "'"};
    return *t;
}

int binPipsOption(std::string_view text)
{
    int w = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), w);
    // std::from_chars stops without an error at the first character that is no digit, so the end
    // is compared too: "5x" reads as 5 but leaves the x and is refused. Empty text fails through
    // ec.
    if (ec != std::errc() || end != text.data() + text.size() || w < 1 || w > kMaxBinPips)
        throw UsageError{"--bin-pips needs a whole number of pips from 1 to " + std::to_string(kMaxBinPips) + ", not '" +
                         std::string(text) + "'"};
    return w;
}

// Every shared option checked here, whichever command took it.
SharedOptions checkSharedOptions(const Arguments& arguments)
{
    SharedOptions shared;
    // Every --pair given is checked and kept in shared.pairs, in the order given, but the snapshot
    // filter below takes only the first. A command that accepts several pairs has to go through
    // shared.pairs itself.
    for (const std::string& name : arguments.values(kPair))
        shared.pairs.push_back(pairOption(name));
    SnapshotFilter& snapshots = shared.snapshots;
    if (!shared.pairs.empty())
        snapshots.pair = PairFilter::only(shared.pairs.front());
    if (const auto from = arguments.value(kFrom))
        snapshots.from = timeOption(kFrom, *from);
    if (const auto to = arguments.value(kTo))
        snapshots.to = timeOption(kTo, *to);
    // Equal times are refused as well: the same day given to both --from and --to is an error, not
    // a range of one day.
    if (snapshots.from && snapshots.to && *snapshots.from >= *snapshots.to)
        throw UsageError{"--from must come before --to"};
    if (const auto w = arguments.value(kBinPips))
        shared.binPips = binPipsOption(*w);
    snapshots.includeHidden = arguments.has(kIncludeHidden);
    return shared;
}

// The flush is part of the check: fwrite may only fill the buffer, so a full disk or a closed pipe
// can show up no earlier than here. The exception makes the program end with status 1.
void printText(const std::string& text)
{
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        throw Error(std::string("Cannot write the output: ") + std::strerror(errno));
}

} // namespace

std::string historyUsage(const HistoryCommands& commands)
{
    std::string text = kUsageHead;
    text += "Commands:\n";
    // A first pass finds the longest command name, so that the summaries line up. With a longest
    // name of 8 characters each line is padded to 12: two spaces, the name, and at least two more
    // spaces before the summary.
    std::size_t width = 0;
    for (const auto& command : commands)
        width = std::max(width, command->definition().name.size());
    for (const auto& command : commands) {
        std::string line = "  " + std::string(command->definition().name);
        line.resize(width + 4, ' ');
        text += line + wrapText(command->definition().summary, line.size(), line.size());
    }
    text += "Options that several commands take (\"pelmora-history help COMMAND\" tells which):\n";
    for (const Option* option : kSharedOptions)
        text += optionHelpLine(*option, kHelpColumn);
    return text + kUsageTail;
}

std::string commandUsage(const HistoryCommand& command)
{
    const HistoryCommand::Definition& definition = command.definition();
    // --db is written by hand because it goes with every command and is not taken from the
    // command's own options; runHistoryTool adds it in the same way when it parses.
    std::vector<std::string> words{"usage: pelmora-history", "[--db DB]", std::string(definition.name)};
    if (!definition.arguments.empty())
        words.emplace_back(definition.arguments);
    for (const OptionUse& use : definition.options)
        words.push_back(optionSynopsis(use));
    std::string text = wrapWords(words, 0, 8);
    text += wrapText(definition.summary, 0, 0);
    for (const OptionUse& use : definition.options)
        text += optionHelpLine(*use.option, kHelpColumn, use.help);
    text += definition.notes;
    return text;
}

int runHistoryTool(int argc, char** argv)
{
    // Said once, whatever the outcome: what the history's opening set aside.
    HistoryHealth health;
    // The destructor prints the notices on each way out of the function, the returns in the catch
    // blocks included, and so after any error message. It holds a reference, so health must be
    // declared before it and outlive it.
    struct PrintNotices {
        HistoryHealth& health;
        ~PrintNotices()
        {
            for (const std::string& notice : health.takeNotices())
                std::fprintf(stderr, "%s\n", notice.c_str());
        }
    } printNotices{health};
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    try {
        const HistoryCommands commands = makeHistoryCommands();
        // Before the command: --db, or a question to the program itself.
        std::size_t at = 0;
        // Finds the command: the first argument that is neither an option nor the value of --db.
        // For "--db X COMMAND --from Y" the loop passes 0 and 1 and stops with at = 2. Other
        // options are refused before the command, as it is not yet known which ones it takes.
        for (; at < args.size(); ++at) {
            const std::string_view arg = args[at];
            if (arg == "--help" || arg == "-h") {
                printText(historyUsage(commands));
                return 0;
            }
            if (arg == "--version") {
                printText(versionText(kProgram));
                return 0;
            }
            if (!arg.starts_with("-") || arg == "-")
                break;
            if (arg == kDb.name) {
                // Steps over the value as well, or it would be taken for the command. The value
                // itself is read later, by parseArguments.
                if (++at >= args.size())
                    throw UsageError{"--db needs " + std::string(kDb.needs)};
            } else if (!arg.starts_with(std::string(kDb.name) + "=")) {
                throw UsageError{"unknown option '" + std::string(arg.substr(0, arg.find('='))) + "'"};
            }
        }
        if (at >= args.size())
            throw UsageError{"no command given"};
        HistoryCommand* command = findHistoryCommand(commands, args[at]);
        if (!command)
            throw UsageError{"unknown command '" + std::string(args[at]) + "'"};
        const HistoryCommand::Definition& definition = command->definition();
        // Looked for before the arguments are parsed, so that help is given even when the rest of
        // the command line is wrong or incomplete.
        if (std::any_of(args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end(),
                        [](std::string_view a) { return a == "--help" || a == "-h"; })) {
            printText(commandUsage(*command));
            return 0;
        }

        // Joins what stands before and after the command, leaving out its name, so that --db works
        // in either place: "--db X COMMAND --from Y" becomes "--db X --from Y". The name must go,
        // or it would count as a positional argument.
        std::vector<std::string_view> line(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(at));
        line.insert(line.end(), args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end());
        std::vector<OptionUse> uses{{&kDb}};
        uses.insert(uses.end(), definition.options.begin(), definition.options.end());
        CommandContext context;
        context.arguments = parseArguments(uses, line, definition.name);
        // From here to prepare the command line is checked while the history is still closed, so a
        // usage error found in these steps leaves the history untouched. The shared options need
        // the parsed arguments, and prepare gets a context with everything but the store.
        definition.checkArguments(context.arguments.positional);
        context.shared = checkSharedOptions(context.arguments);
        context.db = context.arguments.value(kDb).value_or(defaultHistoryPath());
        command->prepare(context);

        // The one place that opens the history.
        switch (definition.opens) {
        // store_ stays unset here, so a command that declares Nothing must not use it in run.
        case HistoryCommand::Opens::Nothing:
            break;
        case HistoryCommand::Opens::Read:
            context.store_ = std::make_unique<HistoryStore>(context.db, HistoryStore::Access::Read, &health);
            break;
        // The temporary is destroyed at the end of this statement, so the reading store is closed
        // again before the writing one opens.
        case HistoryCommand::Opens::Change:
            // A missing history is an error, not a new empty one.
            HistoryStore(context.db, HistoryStore::Access::Read, &health);
            context.store_ = std::make_unique<HistoryStore>(context.db, HistoryStore::Access::Write, &health);
            break;
        }
        const int status = command->run(context);
        // Flushed inside the try block, so that an exception from the last of the output ends in
        // status 1 instead of the command's own status.
        context.out.flush();
        return status;
    } catch (const UsageError& e) {
        std::fputs(usageErrorText(kProgram, e.why).c_str(), stderr);
        return kUsageExitCode;
    } catch (const std::exception& e) {
        // Pushes out what was already written, so that the error message comes after it when both
        // streams go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

} // namespace pelmora
