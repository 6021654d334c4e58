// SPDX-License-Identifier: GPL-3.0-or-later
// `pelmora-history show`: the reading of one snapshot as JSON.
#include "cli/commands/command_table.h"
#include "cli/commands/history_command.h"

#include "cli/history_output.h"
#include "cli/json_output.h"

namespace pelmora {

namespace {

using Definition = HistoryCommand::Definition;

// Prints one stored reading. The id is parsed in prepare, so a malformed one is refused before the
// history is opened.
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
        // An id the history doesn't have raises an Error in loadSnapshot, before anything is added
        // to the output.
        c.out.buffer() +=
            formatReading(snapshotJson(loadSnapshot(c.store(), id_, HistoryStore::Pictures::Without)));
        return 0;
    }

private:
    // Set by prepare, which has to come before run.
    std::int64_t id_ = 0;
};

} // namespace

std::unique_ptr<HistoryCommand> makeShowCommand()
{
    return std::make_unique<ShowCommand>();
}

} // namespace pelmora
