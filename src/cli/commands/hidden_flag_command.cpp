// SPDX-License-Identifier: GPL-3.0-or-later
// `pelmora-history hide` and `unhide`: snapshots left out of the lists and shown again.
#include "cli/commands/command_table.h"
#include "cli/commands/history_command.h"

#include <algorithm>
#include <vector>

namespace pelmora {

namespace {

using Opens = HistoryCommand::Opens;
using Definition = HistoryCommand::Definition;

// hide and unhide: the same command with the flag the other way round.
class HiddenFlagCommand : public HistoryCommand {
public:
    explicit HiddenFlagCommand(bool hide)
        : HistoryCommand(Definition(hide ? "hide" : "unhide",
                                 hide ? "leaves snapshots out of list, csv, grid and the windows"
                                      : "shows hidden snapshots again")
                                .takeArguments("ID...", 1, kAnyNumber, "one or more snapshot ids")
                                .opening(Opens::Change))
        , hide_(hide)
    {
    }
    void prepare(CommandContext& c) override
    {
        // An id given twice is one snapshot: counted once.
        for (const std::string& text : c.arguments.positional)
            if (const std::int64_t id = snapshotIdArgument(text); std::find(ids_.begin(), ids_.end(), id) == ids_.end())
                ids_.push_back(id);
    }
    int run(CommandContext& c) override
    {
        const std::vector<std::int64_t>& ids = ids_;
        // Every id must name a snapshot before any flag changes.
        for (const std::int64_t id : ids)
            loadSnapshot(c.store(), id, HistoryStore::Pictures::Without);
        const int changed = c.store().setHidden(ids, hide_);
        const std::int64_t same = static_cast<std::int64_t>(ids.size()) - changed;
        c.out.buffer() += (hide_ ? "Hid " : "Showed ") + counted(changed, "snapshot") + (hide_ ? "" : " again");
        if (same > 0)
            c.out.buffer() += "; " + std::to_string(same) + (same == 1 ? " was" : " were") +
                              (hide_ ? " hidden already" : " not hidden");
        c.out.buffer() += ".\n";
        return 0;
    }

private:
    bool hide_;
    std::vector<std::int64_t> ids_;
};

} // namespace

std::unique_ptr<HistoryCommand> makeHideCommand()
{
    return std::make_unique<HiddenFlagCommand>(true);
}

std::unique_ptr<HistoryCommand> makeUnhideCommand()
{
    return std::make_unique<HiddenFlagCommand>(false);
}

} // namespace pelmora
