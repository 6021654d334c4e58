// SPDX-License-Identifier: GPL-3.0-or-later
// `pelmora-history csv`: every profile value of every snapshot as CSV.
#include "cli/commands/command_table.h"
#include "cli/commands/history_command.h"

#include "cli/history_output.h"

namespace pelmora {

namespace {

using namespace shared_option;
using Definition = HistoryCommand::Definition;

// Streams the profile values of the chosen snapshots as CSV rows, after one header line. Rows
// gather in the output buffer, which is offered for flushing after each snapshot, so a long
// history needn't fit in memory. What remains at the end is left in the buffer when run returns.
class CsvCommand : public HistoryCommand {
public:
    CsvCommand()
        : HistoryCommand(Definition("csv", "every profile value of every snapshot as CSV, newest first")
                             .take(kPair)
                             .take(kIncludeHidden))
    {
    }
    int run(CommandContext& c) override
    {
        c.out.buffer() += kCsvHeader;
        // The callback reads profiles unchecked, so every row must come with a set.
        c.store().forEach(c.shared.snapshots, true, [&](const SnapshotRow& row, const ProfileSet* profiles) {
            appendCsvRows(c.out.buffer(), row, *profiles);
            c.out.maybeFlush();
            return true;
        });
        return 0;
    }
};

} // namespace

std::unique_ptr<HistoryCommand> makeCsvCommand()
{
    return std::make_unique<CsvCommand>();
}

} // namespace pelmora
