// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The table of pelmora-history's commands. A new command is a file in this
// folder with its make function, declared here, and one line in the table.
#include "cli/commands/history_command.h"

#include <memory>
#include <string_view>
#include <vector>

namespace pelmora {

using HistoryCommands = std::vector<std::unique_ptr<HistoryCommand>>;

// Every command, new, in the order the usage lists them.
HistoryCommands makeHistoryCommands();

HistoryCommand* findHistoryCommand(const HistoryCommands& commands, std::string_view name);

std::unique_ptr<HistoryCommand> makeListCommand();
std::unique_ptr<HistoryCommand> makeShowCommand();
std::unique_ptr<HistoryCommand> makeExportCommand();
std::unique_ptr<HistoryCommand> makeCsvCommand();
std::unique_ptr<HistoryCommand> makeGridCommand();
std::unique_ptr<HistoryCommand> makeSignalsCommand();
std::unique_ptr<HistoryCommand> makeCrowdCommand();
std::unique_ptr<HistoryCommand> makeStudyCommand();
std::unique_ptr<HistoryCommand> makeAlertsCommand();
std::unique_ptr<HistoryCommand> makeRecordCommand();
std::unique_ptr<HistoryCommand> makeHideCommand();
std::unique_ptr<HistoryCommand> makeUnhideCommand();
std::unique_ptr<HistoryCommand> makeBackupCommand();
std::unique_ptr<HistoryCommand> makeCheckCommand();
std::unique_ptr<HistoryCommand> makeSalvageCommand();
std::unique_ptr<HistoryCommand> makeHelpCommand();

} // namespace pelmora
