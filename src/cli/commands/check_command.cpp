// SPDX-License-Identifier: GPL-3.0-or-later
// `pelmora-history check`: checks every snapshot and says what is wrong.
#include "cli/commands/command_table.h"
#include "cli/commands/history_command.h"

#include "base/platform.h"
#include "cli/history_output.h"

#include <cstdio>

namespace pelmora {

namespace {

using Definition = HistoryCommand::Definition;

// Walks every snapshot through the store's check, counts progress on stderr, and puts the faults
// and a closing sentence in the output buffer. The exit code and the wording both come from the
// same fault list, so 1 means at least one fault was printed. Progress stays out of the buffer, so
// redirected output holds just the result.
class CheckCommand : public HistoryCommand {
public:
    CheckCommand()
        : HistoryCommand(Definition("check", "checks every snapshot; prints what is wrong, exit 1 if anything is"))
    {
    }
    int run(CommandContext& c) override
    {
        // A line redrawn on a terminal; none in a pipe or a file.
        const bool terminal = IsTerminal(stderr);
        // The carriage return puts each count over the one before it.
        const HistoryStore::CheckReport report = c.store().check([terminal](std::int64_t done, std::int64_t total) {
            if (terminal)
                std::fprintf(stderr, "\rChecking: %lld of %lld snapshots", static_cast<long long>(done),
                             static_cast<long long>(total));
        });
        // Blanks the progress line with a field 60 columns wide. The fixed words take 24 columns,
        // which leaves 36 for the two counts.
        if (terminal && report.snapshots > 0)
            std::fprintf(stderr, "\r%*s\r", 60, "");
        std::string& out = c.out.buffer();
        for (const std::string& fault : report.faults)
            out += fault + "\n";
        const std::string checked =
            "Checked " + counted(report.snapshots, "snapshot") + " in " + quotedFileName(c.db);
        if (report.faults.empty())
            out += checked + ": nothing is wrong.\n";
        else
            out += checked + ": " + counted(static_cast<std::int64_t>(report.faults.size()), "fault") +
                   ". \"pelmora-history salvage NEW_FILE\" copies every snapshot that can still be read "
                   "into a new history.\n";
        return report.faults.empty() ? 0 : 1;
    }
};

} // namespace

std::unique_ptr<HistoryCommand> makeCheckCommand()
{
    return std::make_unique<CheckCommand>();
}

} // namespace pelmora
