// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A history whose figures are planned: one snapshot a row of a CSV
//   takenAt,pair,price,longShare,buyOrderShare
// drawn by the picture builder with trade and order bars whose shares are
// the given ones, read as the program reads a picture pair and kept through
// the store. The study's tests and its calibration plan their histories so;
// the plans of the calibration come from the makers below.
#include "history/store/history_store.h"
#include "history/analysis/study.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::test {

struct PlanRow {
    std::int64_t takenAt = 0;
    std::int16_t pairKind = 1;
    int priceUnits = 0;      // the price in units of its last digit
    int longTenths = 0;      // the long share in tenths of a percent, 0..1000
    int buyOrderTenths = 0;  // the buy order share likewise
};

// The CSV with its header; raises an Error naming the line for anything
// else: a time that is no ISO UTC time, an unknown pair, a price without
// the pair's decimals, a share outside 0 to 100 or with more than one decimal.
std::vector<PlanRow> parsePlan(std::string_view csv);
std::string planCsv(const std::vector<PlanRow>& rows);

// Stores one snapshot a row; two rows of the same figures give two
// snapshots, whose pictures differ in bytes only. Returns how many were stored.
int writePlannedHistory(HistoryStore& store, const std::vector<PlanRow>& rows);

// What a study reads of the history the rows make, without drawing it: the
// calibration studies thousands of histories.
std::vector<StudySnapshot> plannedSnapshots(const std::vector<PlanRow>& rows);

// Plans of EUR/USD every 20 minutes from 2009-12-14 on; the long share is the
// signal, the buy order share an independent one.
enum class PlanKind {
    Independent,           // a signal drawn anew each time, a price that wanders
    PersistentUnrelated,   // a signal that persists for days, a price with a slow trend, unrelated
    Related,               // a persistent signal, and a price that leans against it
};
// `strength`: how far the related price leans, in pips a step per standard
// deviation of the signal. `halfLife`: the signal's, in steps; 0: a day for
// the unrelated plan, an hour for the related one.
std::vector<PlanRow> makePlan(PlanKind kind, int snapshots, std::uint64_t seed, double strength = 0,
                              double halfLife = 0);

} // namespace pelmora::test
