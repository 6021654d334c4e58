// SPDX-License-Identifier: GPL-3.0-or-later
// `pelmora-history salvage`: every snapshot that can still be read, copied into a new history.
#include "cli/commands/command_table.h"
#include "cli/commands/history_command.h"

#include "base/platform.h"
#include "cli/history_output.h"
#include "history/store/snapshot.h"

#include <cstdio>
#include <string>
#include <vector>

namespace pelmora {

namespace {

using Definition = HistoryCommand::Definition;

// Copies what can be read into the file named on the command line, through the store's salvage,
// which reports its progress to a callback and its counts in a report. The counts become a summary
// on standard output; progress and a failed recovery go to stderr.
class SalvageCommand : public HistoryCommand {
public:
    SalvageCommand()
        : HistoryCommand(Definition("salvage", "copies every snapshot that can still be read into a new history")
                             .takeArguments("NEW_FILE", 1, 1, "the new history's file"))
    {
    }
    int run(CommandContext& c) override
    {
        // The definition asks for exactly one argument, so index 0 exists once the count is
        // checked.
        const std::string& to = c.arguments.positional[0];
        // A line redrawn on a terminal, as check's.
        const bool terminal = IsTerminal(stderr);
        // Stays false when stderr is no terminal or no progress came, and then nothing has to be
        // wiped.
        bool drawn = false;
        const HistoryStore::SalvageReport report =
            c.store().salvage(to, [terminal, &drawn](std::int64_t done, std::int64_t total) {
                if (!terminal)
                    return;
                std::fprintf(stderr, "\rSalvaging: %lld of %lld snapshots", static_cast<long long>(done),
                             static_cast<long long>(total));
                drawn = true;
            });
        // Returns to the line's start, overwrites it with 60 blanks and returns again. "Salvaging:
        // 1234 of 5678 snapshots" takes 33 columns.
        if (drawn)
            std::fprintf(stderr, "\r%*s\r", 60, "");
        // Holds none, one or two parts: with 2 reread and 3 recovered the summary has " (2 read
        // again from their pictures, 3 found by SQLite's recovery)", with neither no brackets at
        // all.
        std::vector<std::string> how;
        if (report.reread > 0)
            how.push_back(std::to_string(report.reread) + " read again from their pictures");
        if (report.recovered > 0)
            how.push_back(std::to_string(report.recovered) + " found by SQLite's recovery");
        std::string& out = c.out.buffer();
        out += "Copied " + counted(report.copied, "snapshot") + " into " + quotedFileName(to) +
               (how.empty() ? std::string() : " (" + how[0] + (how.size() > 1 ? ", " + how[1] : std::string()) + ")") + "; " + std::to_string(report.lost) +
               (report.lost == 1 ? " was" : " were") + " lost.\n";
        if (report.alerts > 0)
            out += "With them " + counted(report.alerts, "fired alert") + ".\n";
        if (report.shortened > 0)
            out += counted(report.shortened, "source name") + " longer than " + std::to_string(kMaxSourceName / 1024) +
                   " KiB " + (report.shortened == 1 ? "was" : "were") + " shortened to it.\n";
        // Status 1 even though snapshots may have been copied; the summary is flushed first, so it
        // precedes the explanation.
        if (!report.recoveryFailure.empty()) {
            c.out.flush();
            std::fprintf(stderr,
                         "The history is damaged, and SQLite's recovery, which reads around damaged pages, did not "
                         "run: %s. Only what reads directly was copied.\n",
                         escapedText(report.recoveryFailure).c_str());
            return 1;
        }
        // Lost snapshots alone leave the status at 0; their number is in the summary.
        return 0;
    }
};

} // namespace

std::unique_ptr<HistoryCommand> makeSalvageCommand()
{
    return std::make_unique<SalvageCommand>();
}

} // namespace pelmora
