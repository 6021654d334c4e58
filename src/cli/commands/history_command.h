// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A command of pelmora-history as an object: it declares its name, summary,
// options and arguments and what it needs of the history; the program parses
// the command line against that, checks the options several commands share
// once, opens the history as declared and hands it to the command. The usage
// texts come from the same declarations. Each command is a file of its own
// in this folder and a line in the table (command_table.h).
#include "history/store/history_store.h"
#include "cli/options.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// The options that several commands share, declared once.
namespace shared_option {
extern const Option kDb;  // every command takes it, before or after its name
extern const Option kPair;
extern const Option kFrom;
extern const Option kTo;
extern const Option kBinPips;
extern const Option kIncludeHidden;
} // namespace shared_option

// What the shared options gave, checked.
struct SharedOptions {
    // The snapshots they name: of the first --pair (every pair without one),
    // taken from --from (inclusive) to --to (exclusive), the hidden ones
    // with --include-hidden.
    SnapshotFilter snapshots;
    std::vector<std::int16_t> pairs;    // every --pair, for a command that takes several
    int binPips = 1;                    // --bin-pips
};

// Standard output in large pieces: a list of many snapshots is one stream.
class Output {
public:
    std::string& buffer() { return buffer_; }
    void maybeFlush();
    void flush();

private:
    std::string buffer_;
};

class CommandContext {
public:
    std::string db;           // the history file
    SharedOptions shared;
    Arguments arguments;      // the command's own options and its positional arguments
    Output out;

    // The history, opened as the command declared; an Error for a command
    // that declared none.
    HistoryStore& store();

private:
    friend int runHistoryTool(int argc, char** argv);  // opens the history as declared
    std::unique_ptr<HistoryStore> store_;
};

class HistoryCommand {
public:
    enum class Opens {
        Nothing,  // the command opens what it needs itself
        Read,     // the history must exist; nothing is written
        Change,   // the history must exist; the command writes to it
    };
    static constexpr std::size_t kAnyNumber = std::numeric_limits<std::size_t>::max();

    // Built as Definition("list", "...").take(kPair).takeArguments(...).
    struct Definition {
        Definition(std::string_view commandName, std::string_view oneLine)
            : name(commandName)
            , summary(oneLine)
        {
        }
        Definition& take(const Option& option, OptionUse::Times times = OptionUse::Times::Optional,
                         std::string_view help = {})
        {
            options.push_back({&option, times, help});
            return *this;
        }
        // "ID DIR" in the usage; between min and max of them, else "NAME needs <needed>".
        Definition& takeArguments(std::string_view synopsis, std::size_t min, std::size_t max, std::string_view needed)
        {
            arguments = synopsis;
            minArguments = min;
            maxArguments = max;
            argumentsNeeded = needed;
            return *this;
        }
        Definition& opening(Opens how)
        {
            opens = how;
            return *this;
        }
        Definition& withNotes(std::string_view text)
        {
            notes = text;
            return *this;
        }
        // What one that takes no arguments says when given some, after its
        // name: "takes nothing more"; by default "takes no arguments: unexpected 'X'".
        Definition& refusingArguments(std::string_view text)
        {
            refusal = text;
            return *this;
        }
        // Raises UsageError when the count is not between min and max.
        void checkArguments(const std::vector<std::string>& positional) const;

        std::string_view name;
        std::string_view summary;            // one line in the command list
        std::vector<OptionUse> options;      // shared ones and its own
        std::string_view arguments;
        std::size_t minArguments = 0;
        std::size_t maxArguments = 0;        // kAnyNumber: no limit
        std::string_view argumentsNeeded;
        Opens opens = Opens::Read;
        std::string_view notes;              // further lines of its --help
        std::string_view refusal;
    };

    explicit HistoryCommand(Definition definition)
        : definition_(std::move(definition))
    {
    }
    virtual ~HistoryCommand() = default;
    HistoryCommand(const HistoryCommand&) = delete;
    HistoryCommand& operator=(const HistoryCommand&) = delete;

    const Definition& definition() const { return definition_; }
    // Checks the command's own options and arguments before the history is
    // opened; raises UsageError.
    virtual void prepare(CommandContext& /*context*/) {}
    // Exit status: 0 done, 1 failed. Raises UsageError or Error.
    virtual int run(CommandContext& context) = 0;

private:
    Definition definition_;
};

// A snapshot id as typed; raises UsageError.
std::int64_t snapshotIdArgument(std::string_view text);

// The snapshot of that id; an Error naming the history when there is none.
Snapshot loadSnapshot(HistoryStore& store, std::int64_t id,
                      HistoryStore::Pictures pictures = HistoryStore::Pictures::With);

// "1 snapshot", "2 snapshots".
std::string counted(std::int64_t n, const char* noun);

} // namespace pelmora
