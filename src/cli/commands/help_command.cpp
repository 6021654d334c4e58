// SPDX-License-Identifier: GPL-3.0-or-later
// `pelmora-history help`: the usage of the program or of one command.
#include "cli/commands/command_table.h"
#include "cli/commands/history_command.h"

#include "cli/history_tool.h"

namespace pelmora {

namespace {

using Opens = HistoryCommand::Opens;
using Definition = HistoryCommand::Definition;

// Prints the usage of the whole program or of one command, read from a newly built command table.
// That table holds a HelpCommand too, so it's built in run: building it in the constructor would
// recurse without end. The command opens nothing, so run must not call c.store().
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
            c.out.buffer() += historyUsage(makeHistoryCommands());
            return 0;
        }
        const std::string& name = c.arguments.positional[0];
        // Kept in a local because command points into it until commandUsage has returned.
        const HistoryCommands commands = makeHistoryCommands();
        const HistoryCommand* command = findHistoryCommand(commands, name);
        if (!command)
            throw UsageError{"unknown command '" + name + "'"};
        c.out.buffer() += commandUsage(*command);
        return 0;
    }
};

} // namespace

std::unique_ptr<HistoryCommand> makeHelpCommand()
{
    return std::make_unique<HelpCommand>();
}

} // namespace pelmora
