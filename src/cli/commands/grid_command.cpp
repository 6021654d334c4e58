// SPDX-License-Identifier: GPL-3.0-or-later
// `pelmora-history grid`: the snapshots of a pair as a price grid.
#include "cli/commands/command_table.h"
#include "cli/commands/history_command.h"

#include "cli/grid_output.h"
#include "history/analysis/timeline_grid.h"

#include <optional>
#include <string>

namespace pelmora {

namespace {

using namespace shared_option;
using Times = OptionUse::Times;
using Definition = HistoryCommand::Definition;

// Prints the snapshots of one pair as a price grid in CSV. prepare turns the command line into
// request_, and run reads it, so prepare has to come first. run then takes one snapshot at a time:
// it adds a column to the grid, writes that column's rows and empties the grid again. Memory use
// therefore doesn't grow with a column for every snapshot.
const Option kSeries{"--series", "SERIES",
                     "orders-buy, orders-sell, orders-net, trades-buy, trades-sell or trades-net"};
const Option kMode{"--mode", "MODE",
                   "absolute (the default), incremental (the step between neighbouring bins) or change (since the "
                   "previous snapshot)"};

class GridCommand : public HistoryCommand {
public:
    GridCommand()
        : HistoryCommand(Definition("grid", "the snapshots of a pair as a price grid, oldest first, as CSV")
                             .take(kPair, Times::Required)
                             .take(kSeries, Times::Required)
                             .take(kMode)
                             .take(kBinPips, Times::Optional, "bins W whole pips wide (default 1)")
                             .take(kFrom)
                             .take(kTo)
                             .take(kIncludeHidden)
                             .withNotes("CSV: takenAt,pair,price,value; a row per snapshot and bin, by ascending "
                                        "price.\n"))
    {
    }
    // Bad names are refused here as usage errors, before run writes the header or asks for the
    // store.
    void prepare(CommandContext& c) override
    {
        GridRequest& request = request_;
        request.snapshots = c.shared.snapshots;
        request.binPips = c.shared.binPips;
        // Read without a test because the definition takes this option as Required.
        const std::string series = *c.arguments.value(kSeries);
        const std::optional<GridSeries> named = gridSeriesNamed(series);
        if (!named)
            throw UsageError{"unknown series '" + series + "': " + std::string(kSeries.help)};
        request.series = *named;
        // Without the option, request.mode keeps the value GridRequest starts with.
        if (const auto mode = c.arguments.value(kMode)) {
            const std::optional<GridMode> named = gridModeNamed(*mode);
            if (!named)
                throw UsageError{"unknown mode '" + *mode + "': absolute, incremental or change"};
            request.mode = *named;
        }
    }
    int run(CommandContext& c) override
    {
        const GridRequest& request = request_;
        // Written before the walk, so a selection with no snapshots still gives the header.
        c.out.buffer() += kGridCsvHeader;
        // One snapshot's column at a time: the whole grid is never held.
        TimelineGrid grid = emptyGrid(request);
        followSnapshotBefore(c.store(), grid);
        c.store().forEachTaken(request.snapshots, [&](const SnapshotRow& row, const ProfileSet& profiles) {
            addGridColumn(grid, row, profiles);
            // back() is the column just added, as the columns were cleared after the previous
            // snapshot.
            appendGridCsv(c.out.buffer(), grid, grid.columns.back());
            // Columns and cells are emptied together, once their rows are in the buffer. The grid
            // object itself lives through the whole walk, so its other state carries over to the
            // next snapshot.
            grid.columns.clear();
            grid.cells.clear();
            c.out.maybeFlush();
            return true;
        });
        return 0;
    }

private:
    GridRequest request_;
};

} // namespace

std::unique_ptr<HistoryCommand> makeGridCommand()
{
    return std::make_unique<GridCommand>();
}

} // namespace pelmora
