// SPDX-License-Identifier: GPL-3.0-or-later
// `pelmora-history export`: the two pictures of a snapshot as they were stored.
#include "cli/commands/command_table.h"
#include "cli/commands/history_command.h"

#include "base/error.h"
#include "base/platform.h"
#include "base/write_target.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace pelmora {

namespace {

using Definition = HistoryCommand::Definition;

class ExportCommand : public HistoryCommand {
public:
    ExportCommand()
        : HistoryCommand(Definition("export", "writes DIR/trades.png and DIR/orders.png as they were stored")
                             .takeArguments("ID DIR", 2, 2, "a snapshot id and a folder"))
    {
    }
    void prepare(CommandContext& c) override { id_ = snapshotIdArgument(c.arguments.positional[0]); }
    int run(CommandContext& c) override
    {
        const Snapshot s = loadSnapshot(c.store(), id_);
        const std::filesystem::path dir(c.arguments.positional[1]);
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec)
            throw Error("Cannot make the folder \"" + dir.string() + "\": " + ec.message());
        // Both places checked before either file is written: a FIFO, a device
        // or a folder there is refused unopened. Each file is written whole
        // beside its place and renamed into it.
        const std::pair<std::string, const PngBytes*> files[] = {
            {Utf8FromPath(dir / "trades.png"), &s.tradesPng}, {Utf8FromPath(dir / "orders.png"), &s.ordersPng}};
        for (const auto& [file, bytes] : files)
            if (const WriteTarget target = ResolveWriteTarget(file); !target.problem.empty())
                throw Error("Cannot write " + quotedFileName(file) + ": " + target.problem + ". Nothing was written.");
        for (const auto& [file, bytes] : files)
            if (const WriteFailure failure = WriteFileReplacing(file, *bytes); failure.failed())
                throw Error(failure.diskFull ? failure.text
                                             : "Cannot write " + quotedFileName(file) + ": " + failure.reason + ".");
        return 0;
    }

private:
    std::int64_t id_ = 0;
};

} // namespace

std::unique_ptr<HistoryCommand> makeExportCommand()
{
    return std::make_unique<ExportCommand>();
}

} // namespace pelmora
