// SPDX-License-Identifier: GPL-3.0-or-later
// `pelmora-history backup`: a whole copy of the history in a new file.
#include "cli/commands/command_table.h"
#include "cli/commands/history_command.h"

namespace pelmora {

namespace {

using Definition = HistoryCommand::Definition;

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

} // namespace

std::unique_ptr<HistoryCommand> makeBackupCommand()
{
    return std::make_unique<BackupCommand>();
}

} // namespace pelmora
