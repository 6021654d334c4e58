// SPDX-License-Identifier: GPL-3.0-or-later
// `pelmora-history list`: one JSON object per snapshot, newest first.
#include "cli/commands/command_table.h"
#include "cli/commands/history_command.h"

#include "cli/history_output.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace pelmora {

namespace {

using namespace shared_option;
using Definition = HistoryCommand::Definition;

// Streams the snapshots of the shared filter as JSON lines. forEachReadable hands each readable
// row to the first callback and each damaged one to the second, so one bad snapshot doesn't end
// the listing. The count of damaged ones it returns decides the exit status.
class ListCommand : public HistoryCommand {
public:
    ListCommand()
        : HistoryCommand(Definition("list", "one JSON object per snapshot, newest first").take(kPair).take(kIncludeHidden))
    {
    }
    int run(CommandContext& c) override
    {
        const std::int64_t damaged = c.store().forEachReadable(
            c.shared.snapshots,
            [&](const SnapshotRow& row) {
                appendRowJson(c.out.buffer(), row);
                c.out.maybeFlush();
                return true;
            },
            [&](std::int64_t id, const std::string& why) {
                // Marked in the listing, where a script sees it.
                nlohmann::ordered_json mark;
                mark["id"] = id;
                mark["damaged"] = why;
                // Without the replace handler, dump would throw on a reason that is not valid
                // UTF-8; such bytes come out as U+FFFD instead.
                c.out.buffer() += mark.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
            });
        if (damaged == 0)
            return 0;
        // The list goes out first, so that on a shared terminal the advice on stderr stands below
        // it.
        c.out.flush();
        std::fprintf(stderr,
                     "%s could not be read. \"pelmora-history check\" lists what is wrong; \"pelmora-history "
                     "salvage NEW_FILE\" copies every snapshot that can still be read into a new history.\n",
                     counted(damaged, "snapshot").c_str());
        return 1;
    }
};

} // namespace

// The class is local to this file, so other files create the command through this function.
std::unique_ptr<HistoryCommand> makeListCommand()
{
    return std::make_unique<ListCommand>();
}

} // namespace pelmora
