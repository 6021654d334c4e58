// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The history of one pair as a price grid: every stored snapshot is one
// column, its picture columns priced as the chart prices them and summed into
// bins a whole number of pips wide. The Timeline window draws it and
// `pelmora-history grid` prints it.
#include "history/store/history_store.h"
#include "chart/plot_values.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pelmora {

enum class GridSeries { OrdersBuy, OrdersSell, OrdersNet, TradesBuy, TradesSell, TradesNet };

// "orders-buy", "orders-sell", "orders-net", "trades-buy", "trades-sell", "trades-net".
inline constexpr std::array<std::string_view, 6> kGridSeriesNames{
    "orders-buy", "orders-sell", "orders-net", "trades-buy", "trades-sell", "trades-net"};

std::string_view gridSeriesName(GridSeries series);
std::optional<GridSeries> gridSeriesNamed(std::string_view name);
// The bars as read, each bin minus the bin below it (as the chart's
// incremental mode), or each bin minus the same bin of the previous snapshot
// of the pair, a missing bin counting as 0: orders added and pulled. In the
// order of the Timeline's mode choice.
enum class GridMode { Absolute, Incremental, Change };

// The grid's modes by name: "absolute", "incremental" and "change".
inline constexpr std::array<std::string_view, 3> kGridModeNames{"absolute", "incremental", "change"};
std::string_view gridModeName(GridMode mode);
std::optional<GridMode> gridModeNamed(std::string_view name);

bool isNetSeries(GridSeries series);
bool isOrdersSeries(GridSeries series);

inline constexpr int kMaxBinPips = 10'000;

// Raises for a bin width outside 1..kMaxBinPips.
void checkBinPips(int binPips);

struct GridRequest {
    // One pair, whose pips the bins count; times in seconds since 1970 UTC.
    SnapshotFilter snapshots{PairFilter::only(1)};
    GridSeries series = GridSeries::OrdersNet;
    GridMode mode = GridMode::Absolute;
    int binPips = 1;                    // 1..kMaxBinPips

    // The pair the filter names; 0 when it names none.
    std::int16_t pairKind() const { return snapshots.pair.storedKind().value_or(0); }
};

// One bin of one snapshot: its price is bin x binPips x pip size.
struct GridCell {
    std::int64_t bin = 0;
    std::int64_t value = 0;
};

struct GridColumn {
    std::int64_t id = 0;
    std::int64_t takenAt = 0;
    double currentPrice = 0;
    std::size_t firstCell = 0;  // into TimelineGrid::cells
    std::size_t cellCount = 0;
    // Buyers' share of all order bars and longs' share of all trade bars, in
    // percent of the bars as read; NaN when a picture shows no bar at all.
    double orderBuyShare = 0;
    double tradeLongShare = 0;
};

struct TimelineGrid {
    GridRequest request;
    double pipSize = 0;
    std::vector<GridColumn> columns;  // oldest first
    std::vector<GridCell> cells;      // per column by ascending bin
    // In the change mode: the bins of the snapshot before the newest column,
    // by ascending bin; empty before the first unless one is followed.
    std::optional<std::vector<GridCell>> previousBins;

    std::span<const GridCell> cellsOf(const GridColumn& column) const
    {
        return std::span<const GridCell>(cells).subspan(column.firstCell, column.cellCount);
    }
    double binPrice(std::int64_t bin) const;
    // The bin a price falls in: floor(price / (binPips x pipSize) + 1/2).
    // Raises for a price no picture can print (a damaged history).
    std::int64_t binOf(double price) const;
    // The lowest and highest bin of any column; {0, -1} when there is none.
    std::pair<std::int64_t, std::int64_t> binRange() const;
};

// The pip size of a pair as a number: 0.0001, or 0.01 for USD/JPY.
double pipSizeOf(std::int16_t pairKind);

// A price as the pair prints it, in whole pips (1.0842 is 10842 for
// EUR/USD). Raises for a price no picture can print.
std::int64_t pricePips(double price, std::int16_t pairKind);

// The bin of picture column i on side dir (+1 above, -1 below) of a snapshot
// priced at `pricePips`, by exact arithmetic: the column lies dir x scale x i
// 1/180 pips from the price, and the bin is floor(offset / binPips + 1/2),
// a column on a bin edge going up.
std::int64_t columnBin(std::int64_t pricePips, std::int32_t scale, int i, int dir, int binPips);

// The bins of all columns of one side, leftmost first (n = 1..179 is column
// i = 180 - n below the price, i = n above it), as columnBin gives them:
// out[n - 1]. Steps from column to column without a division each, since a
// long history asks for every column of every snapshot.
using SideBins = std::array<std::int64_t, kProfileSize - 1>;
void sideBins(std::int64_t pricePips, std::int32_t scale, int dir, int binPips, SideBins& out);

// The profiles as the grid and the figures built on it count them: a lower
// bar read as -1 (no bar there) counts as 0.
ProfileSet countedBars(const ProfileSet& profiles);

// An empty grid for the request; raises on a bin width outside 1..kMaxBinPips
// or a kind that is no pair.
TimelineGrid emptyGrid(const GridRequest& request);

// Adds one snapshot as the newest column. In the change mode all bins of the
// first column are new unless the grid follows a snapshot before it.
void addGridColumn(TimelineGrid& grid, const SnapshotRow& row, const ProfileSet& profiles);

// The cells addGridColumn adds, appended to grid.cells, with no column (and
// none of its shares) made for them.
void appendGridCells(TimelineGrid& grid, const SnapshotRow& row, const ProfileSet& profiles);

// In the change mode: the snapshot just before the first column, which the
// first column is compared with. No column is added.
void followGridSnapshot(TimelineGrid& grid, const SnapshotRow& row, const ProfileSet& profiles);
// The same with the snapshot of the pair before the request's `from`, where
// there is one; nothing in another mode.
void followSnapshotBefore(HistoryStore& store, TimelineGrid& grid);

// Reads the snapshots of the request from the store: the stored profiles
// only, no picture is decoded. In the change mode the first column is
// compared with the snapshot before `from`, where there is one, else all
// its bins are new.
TimelineGrid buildTimelineGrid(HistoryStore& store, const GridRequest& request);

} // namespace pelmora
