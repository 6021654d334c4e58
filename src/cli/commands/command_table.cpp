// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commands/command_table.h"

namespace pelmora {

// Builds the command objects and finds one by name. The list owns them, so a pointer found in it
// dies with the list.
HistoryCommands makeHistoryCommands()
{
    HistoryCommands t;
    // The order here is the order of the list.
    for (auto make : {makeListCommand, makeShowCommand, makeExportCommand, makeCsvCommand, makeGridCommand,
                      makeSignalsCommand, makeCrowdCommand, makeStudyCommand, makeAlertsCommand, makeRecordCommand, makeHideCommand,
                      makeUnhideCommand, makeBackupCommand, makeCheckCommand, makeSalvageCommand, makeHelpCommand})
        t.push_back(make());
    return t;
}

// Exact match, case included; null when no command has the name.
HistoryCommand* findHistoryCommand(const HistoryCommands& commands, std::string_view name)
{
    for (const auto& command : commands)
        if (command->definition().name == name)
            return command.get();
    return nullptr;
}

} // namespace pelmora
