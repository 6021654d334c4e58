// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// pelmora-history as a whole: the command line parsed against the table of
// commands, the shared options checked once, the history opened as the
// command declared, and the usage texts.
#include "cli/commands/command_table.h"

#include <string>

namespace pelmora {

// The usage of the whole program, and of one command.
std::string historyUsage(const HistoryCommands& commands);
std::string commandUsage(const HistoryCommand& command);

// The whole program.
int runHistoryTool(int argc, char** argv);

} // namespace pelmora
