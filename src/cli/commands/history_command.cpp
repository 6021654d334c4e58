// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commands/history_command.h"

#include "base/error.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace pelmora {

namespace shared_option {
// Holds what the commands share: common options, buffered output, access to the store, and checks
// of arguments and ids. Commands append to Output's buffer, and flush hands it to stdout. Bad
// input on the command line throws UsageError, while a failed write, a missing store or an unknown
// snapshot throws Error.
const Option kDb{"--db", "DB", "the history file; default $PELMORA_HISTORY, else $XDG_DATA_HOME/pelmora/history.sqlite",
                 Option::Value::Needed, "a file"};
const Option kPair{"--pair", "PAIR",
                   "EUR/USD, USD/JPY, USD/CAD, USD/CHF or EUR/GBP, in any case and form (eur_usd, EURUSD)",
                   Option::Value::Needed, "a pair"};
const Option kFrom{"--from", "ISO", "from this time on (inclusive): 2009-12-14T10:05:33Z, or a day 2009-12-14",
                   Option::Value::Needed, "a time"};
const Option kTo{"--to", "ISO", "up to this time (exclusive), written as for --from", Option::Value::Needed, "a time"};
const Option kBinPips{"--bin-pips", "W", "bins W whole pips wide", Option::Value::Needed,
                      "a width in pips"};
const Option kIncludeHidden{"--include-hidden", "", "hidden snapshots too", Option::Value::None};
} // namespace shared_option

void Output::maybeFlush()
{
    // The threshold is 65536 bytes; one large append can take the buffer past it.
    if (buffer_.size() >= (1u << 16))
        flush();
}

void Output::flush()
{
    // A short write throws before the clear, so the buffer keeps its text.
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), stdout) != buffer_.size())
        throw Error(std::string("Cannot write the output: ") + std::strerror(errno));
    buffer_.clear();
}

HistoryStore& CommandContext::store()
{
    // Reached when a command that opens nothing asks for the store.
    if (!store_)
        throw Error("This command opens no history.");
    return *store_;
}

std::int64_t snapshotIdArgument(std::string_view text)
{
    std::int64_t id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    // The whole text must be a positive number: "12a" stops early, "+5" and an empty text don't
    // parse, "-3" fails the sign test, and a number too big for 64 bits sets ec.
    if (ec != std::errc() || end != text.data() + text.size() || id <= 0)
        throw UsageError{"'" + std::string(text) + "' is not a snapshot id"};
    return id;
}

void HistoryCommand::Definition::checkArguments(const std::vector<std::string>& positional) const
{
    if (positional.size() >= minArguments && positional.size() <= maxArguments)
        return;
    if (maxArguments == 0) {
        if (!refusal.empty())
            throw UsageError{std::string(name) + " " + std::string(refusal)};
        // With both limits at 0, getting here means at least one argument, so positional[0]
        // exists.
        throw UsageError{std::string(name) + " takes no arguments: unexpected '" + positional[0] + "'"};
    }
    throw UsageError{std::string(name) + " needs " + std::string(argumentsNeeded)};
}

Snapshot loadSnapshot(HistoryStore& store, std::int64_t id, HistoryStore::Pictures pictures)
{
    std::optional<Snapshot> s = store.load(id, pictures);
    if (!s)
        throw Error("There is no snapshot " + std::to_string(id) + " in the history \"" + store.path() + "\".");
    // Moved out of the optional so that the pictures aren't copied.
    return std::move(*s);
}

// counted(1, "fault") gives "1 fault" and counted(0, "fault") "0 faults"; the noun must form its
// plural with s.
std::string counted(std::int64_t n, const char* noun)
{
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

} // namespace pelmora
