// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the crowd is doing in one snapshot, from its stored profiles: how it
// leans, how many of it are losing, and where stop orders cluster. The
// Signals window, the alerts, the study and `pelmora-history signals` share
// these figures. Every figure is computed over the picture columns 1..179 on
// both sides, a bar read as -1 counting as 0.
#include "history/store/history_store.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace pelmora {

inline constexpr int kDefaultSignalBinPips = 10;

// The bin of the grid with the largest sum of stop orders on one side of the price.
struct StopCluster {
    std::int64_t centrePips = 0;  // the bin's centre, in whole pips of the pair
    double price = 0;             // the same as a price
    std::int64_t value = 0;       // the sum of the bars in the bin
};

// A share whose denominator is 0 is empty.
struct SnapshotSignals {
    std::optional<double> longShare;         // trade buy bars of all trade bars, percent
    std::optional<double> buyOrderShare;     // the same over the orders picture
    std::optional<double> losingLongShare;   // longs entered above the price, of all longs
    std::optional<double> losingShortShare;  // shorts entered below the price, of all shorts
    std::optional<StopCluster> buyStops;     // above the price
    std::optional<StopCluster> sellStops;    // below the price
    std::optional<double> longShareChange;   // against the previous snapshot of the pair, from the bar counts; unrounded
};

// The figures of one snapshot; longShareChange stays empty. Raises for a
// bin width outside 1..kMaxBinPips or a price no picture can print.
SnapshotSignals snapshotSignals(const SnapshotRow& row, const ProfileSet& profiles,
                                int binPips = kDefaultSignalBinPips);

// The parts of it, for a caller that needs one without the other: the four
// shares, and the two stop clusters (which raise as snapshotSignals does).
SnapshotSignals snapshotShares(const ProfileSet& profiles);
void addStopClusters(SnapshotSignals& into, const SnapshotRow& row, const Profile& buyAbove, const Profile& sellBelow,
                     int binPips = kDefaultSignalBinPips);

// The trade buy bars and all trade bars: the long share's parts.
struct LongBars {
    std::int64_t longs = 0;
    std::int64_t whole = 0;
};
LongBars longBars(const ProfileSet& profiles);

// A share of bars in percent: 100 x part / whole, empty for a whole of 0.
std::optional<double> barShare(std::int64_t part, std::int64_t whole);

// How far the long share moved from `before` to `now`, in percentage
// points; empty where either has no trade bar.
std::optional<double> longShareChange(const LongBars& before, const LongBars& now);

// The figures of the snapshots of one pair, oldest first, each with the
// change of the long share since the one before.
class SignalSeries {
public:
    explicit SignalSeries(int binPips = kDefaultSignalBinPips);
    // The snapshot just before the first one added, where there is one.
    void follow(const SnapshotRow& row, const ProfileSet& profiles);
    SnapshotSignals next(const SnapshotRow& row, const ProfileSet& profiles);

private:
    int binPips_;
    bool hasPrevious_ = false;
    LongBars previous_;
};

struct SignalRequest {
    SnapshotFilter snapshots;  // times in seconds since 1970 UTC
    int binPips = kDefaultSignalBinPips;
};

// The signals of the request's snapshots, oldest first (taken time, then id)
// over all the pairs asked for; the first snapshot of each pair is compared
// with the one before the range where there is one. Streams: what it holds
// does not grow with the history. Stops when `visit` returns false.
void forEachSignals(HistoryStore& store, const SignalRequest& request,
                    const std::function<bool(const SnapshotRow&, const SnapshotSignals&)>& visit);

} // namespace pelmora
