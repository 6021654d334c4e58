// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the Timeline draws: time cut into cells, at most one per pixel of a
// wide screen, each holding the snapshots taken in it averaged bin by bin so
// that it reads like one snapshot. Filled as the store streams the
// snapshots, oldest first: memory follows the cells drawn, not the length of
// the history. In the change mode a cell holds instead the change from the
// last snapshot before it to the last one in it. Each cell also keeps the
// crowd's shares and the stop clusters of its newest snapshot. Also the
// rules that keep one misread snapshot from taking over the view, and the
// bin width that leaves no bin without a column.
#include "history/analysis/signals.h"
#include "history/analysis/timeline_grid.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace pelmora {

// About a wide screen's width: more cells than pixels show nothing more.
inline constexpr int kMaxTimeCells = 2000;

// The shares of the crowd a cell keeps, as in SnapshotSignals.
enum class CellShare { Long, BuyOrder, LosingLong, LosingShort };
inline constexpr std::size_t kCellShares = 4;

// A share over the snapshots of a cell that have one.
struct ShareSum {
    double sum = 0;
    std::int64_t count = 0;

    void add(const std::optional<double>& share);
    void merge(const ShareSum& other);
    // NaN when no snapshot of the cell had the share.
    double mean() const;
};

// The snapshots taken within one time cell, summed.
struct TimeCell {
    std::int64_t snapshots = 0;
    std::int64_t firstTaken = 0;
    std::int64_t lastTaken = 0;
    std::int64_t lastId = 0;  // the newest snapshot in the cell
    double priceSum = 0;
    std::array<ShareSum, kCellShares> shares;
    // The stop clusters of the newest snapshot.
    std::optional<StopCluster> buyStops;
    std::optional<StopCluster> sellStops;
    // Ascending. Summed over the snapshots; in the change mode the changes
    // summed, which is the change across the cell.
    std::vector<GridCell> bins;
    bool change = false;

    double price() const;
    double share(CellShare which) const { return shares[static_cast<std::size_t>(which)].mean(); }
    // What the cell shows of a bin: one snapshot's worth (the mean), or in
    // the change mode the change across the cell.
    double value(const GridCell& bin) const;
    // The same by bin number; NaN when no snapshot reached that bin.
    double valueAt(std::int64_t bin) const;
};

struct TimelineMap {
    GridRequest request;
    double pipSize = 0;
    double interval = 0;  // seconds between recording rounds
    double begin = 0;     // seconds since 1970 of cell 0's start
    double step = 0;      // seconds a cell
    std::vector<TimeCell> cells;
    std::int64_t snapshots = 0;
    // The newest snapshot's price and the span of its pictures, in price
    // units: the axis takes it in whatever the older ones agree on.
    double newestPrice = 0;
    double newestSpan = 0;
    std::int32_t widestScale = 0;  // the largest scale of the series' pictures
    // How many snapshots were priced at each price, in pips, and how many
    // had each scale: few distinct values however long the history. A
    // suspect snapshot's price is not counted.
    std::map<std::int64_t, std::int64_t> prices;
    std::map<std::int32_t, std::int64_t> scales;

    // The cell under a time, or -1 outside the cells.
    int cellAt(double seconds) const;
    // Per cell, the cell whose snapshots are drawn there: itself when it has
    // any; across a gap the last one before, reaching to the next snapshot
    // but no further than one and a half intervals (the newest: one
    // interval); -1 where the recording has a gap.
    std::vector<int> shownCells() const;
    // The newest snapshot drawn at a time; 0 for none.
    std::int64_t snapshotAt(double seconds) const;

    double binPrice(std::int64_t bin) const;
    std::int64_t binOf(double price) const;
    // The lowest and highest bin of any cell; {0, -1} when there is none.
    std::pair<std::int64_t, std::int64_t> binRange() const;
};

// The price span of a snapshot's pictures: from its price to the outermost
// column, in pips.
double pictureSpanPips(std::int32_t scale);

// The prices most snapshots agree on: the 1st to the 99th percentile of the
// prices (in pips, with their counts), widened on both sides by `spanPips`.
// {0, -1} for no price.
std::pair<double, double> agreedPriceRange(const std::map<std::int64_t, std::int64_t>& pricePips, double spanPips);

// The price range the Timeline's price axis spans, in price units: the
// agreed prices widened by the pictures' span of most snapshots, and the
// newest price with its pictures' span.
std::pair<double, double> priceAxisRange(const TimelineMap& map);

// The values most cells agree on, by the rule of the prices: the 1st to
// the 99th percentile, at least 0 to 1. Centred: from -m to m, m the 99th
// percentile of the sizes. The values are reordered. {0, 1} for none.
std::pair<double, double> agreedValueRange(std::vector<double>& values, bool centred);

// The least whole number of pips that gives every bin at least one picture
// column of a snapshot whose columns lie scale/180 pips apart, for the
// widest scale in view; 1 for none.
int leastFullBinPips(std::int32_t widestScale);

// A snapshot is suspect when its price lies further from both neighbours'
// prices than its own pictures reach. The ends, with one neighbour, are
// never suspect: there is no telling which of two is wrong.
struct PricedSnapshot {
    double price = 0;
    double spanPrice = 0;  // how far its pictures reach, in price units
};
std::vector<bool> suspectSnapshots(std::span<const PricedSnapshot> inOrder);
// A row's price and the reach of the wider of its two pictures.
PricedSnapshot pricedSnapshot(const SnapshotRow& row);
bool isSuspect(const PricedSnapshot& before, const PricedSnapshot& self, const PricedSnapshot& after);

// Fills a map from snapshots given oldest first.
class TimelineMapBuilder {
public:
    TimelineMapBuilder(const GridRequest& request, double intervalSeconds, int maxCells = kMaxTimeCells);
    // In the change mode: the snapshot before the first one added, which
    // the first cell is compared with. Without one every bin was 0 before.
    void follow(const SnapshotRow& row, const ProfileSet& profiles);
    void followSnapshotBefore(HistoryStore& store);
    void add(const SnapshotRow& row, const ProfileSet& profiles);
    // So far; the newest cell's stop clusters come with take().
    const TimelineMap& map() const { return map_; }
    TimelineMap take();

private:
    // Counts the price before the newest once its neighbours are known.
    void countPrice(const std::optional<PricedSnapshot>& after);

    // Cells twice as long, each pair of neighbours merged.
    void widen();
    std::size_t cellOf(std::int64_t takenAt) const;
    // The stop clusters of the newest snapshot, set on its cell once the
    // cell is complete: only the last snapshot of a cell shows them.
    void settleStops();

    TimelineMap map_;
    TimelineGrid column_;  // one snapshot's bins at a time
    int maxCells_;
    // The last price counted, and the newest one, not counted yet.
    std::optional<PricedSnapshot> counted_;
    std::optional<PricedSnapshot> pending_;
    struct NewestStops {
        SnapshotRow row;
        Profile buyAbove;
        Profile sellBelow;
    };
    std::optional<NewestStops> newestStops_;
};

// Streams the snapshots of the request from the store.
// `goOn`, asked before each snapshot, stops the walk when it says no: the
// map is then left unfinished.
TimelineMap buildTimelineMap(HistoryStore& store, const GridRequest& request, double intervalSeconds,
                             int maxCells = kMaxTimeCells,
                             const std::function<bool()>& goOn = {});

} // namespace pelmora
