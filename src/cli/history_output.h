// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What pelmora-history prints. Every number is written with a point, whatever
// the C library's locale says.
#include "history/store/snapshot.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace pelmora {

// "2009-12-14T10:05:33Z"
std::string isoUtc(std::int64_t secondsSinceEpoch);

// id, pair, takenAt, source, currentPrice, scaleTrades, scaleOrders, and
// "hidden": true for a hidden snapshot.
nlohmann::ordered_json rowJson(const SnapshotRow& row);
// The same as one line of text, ended by a newline, written without building
// the object: a list of many snapshots spends its time here.
void appendRowJson(std::string& out, const SnapshotRow& row);

// The reader's JSON of the snapshot's reading, after its id, takenAt and source.
nlohmann::ordered_json snapshotJson(const Snapshot& snapshot);

inline constexpr const char* kCsvHeader = "takenAt,pair,currentPrice,series,i,value\n";

// One line per profile element: 8 x 180 lines.
void appendCsvRows(std::string& out, const SnapshotRow& row, const ProfileSet& profiles);

} // namespace pelmora
