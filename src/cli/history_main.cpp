// SPDX-License-Identifier: GPL-3.0-or-later
// pelmora-history: the snapshot history for scripts. Lists, shows and exports
// snapshots, writes every profile as CSV, prints the price grid, records a
// round, hides snapshots, backs the history up, checks it and salvages a
// damaged one. The commands are in commands/, one file each.
#include "cli/history_tool.h"
#include "base/platform.h"

int main(int argc, char** argv)
{
    const pelmora::Utf8Arguments utf8(argc, argv);
    pelmora::BinaryStandardStreams();
    return pelmora::runHistoryTool(argc, argv);
}
