// SPDX-License-Identifier: GPL-3.0-or-later
// `pelmora-history signals`: the crowd's figures of each snapshot as CSV.
#include "cli/commands/command_table.h"
#include "cli/commands/history_command.h"

#include "cli/signals_output.h"
#include "history/analysis/signals.h"

namespace pelmora {

namespace {

using namespace shared_option;
using Times = OptionUse::Times;
using Definition = HistoryCommand::Definition;

// Writes a CSV header and then a line for each snapshot that forEachSignals delivers, computed
// from the shared filter and a bin width. Lines gather in the output buffer, which may be emptied
// between two of them, so a long history need not be held as text.
class SignalsCommand : public HistoryCommand {
public:
    SignalsCommand()
        : HistoryCommand(Definition("signals", "the crowd's figures of each snapshot, oldest first, as CSV")
                             .take(kPair)
                             .take(kFrom)
                             .take(kTo)
                             .take(kBinPips, Times::Optional, "stop clusters in bins W whole pips wide (default 10)")
                             .take(kIncludeHidden)
                             .withNotes("CSV: takenAt,pair,price,longShare,buyOrderShare,losingLongShare,"
                                        "losingShortShare,buyStopsPrice,buyStopsValue,sellStopsPrice,sellStopsValue,"
                                        "longShareChange; shares in percent to one decimal, stop clusters in bins "
                                        "of W pips, an empty field where a figure has none.\n"))
    {
    }
    int run(CommandContext& c) override
    {
        SignalRequest request;
        request.snapshots = c.shared.snapshots;
        // The shared width is 1 when the option is missing, which looks the same as a typed
        // "--bin-pips 1". Asking the arguments tells them apart: a typed 1 stays 1, and a missing
        // option gives this command's own default.
        request.binPips = c.arguments.value(kBinPips) ? c.shared.binPips : kDefaultSignalBinPips;
        // Added before the first row, so a filter that matches nothing still yields a header.
        c.out.buffer() += kSignalsCsvHeader;
        forEachSignals(c.store(), request, [&](const SnapshotRow& row, const SnapshotSignals& s) {
            appendSignalsCsv(c.out.buffer(), row, s);
            c.out.maybeFlush();
            return true;
        });
        return 0;
    }
};

} // namespace

std::unique_ptr<HistoryCommand> makeSignalsCommand()
{
    return std::make_unique<SignalsCommand>();
}

} // namespace pelmora
