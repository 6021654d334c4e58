// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What `pelmora-history signals`, `alerts fired` and `record` print of the figures and the alerts. Every number is
// written with a point, whatever the C library's locale says.
#include "history/alerts/alert_rules.h"
#include "history/analysis/signals.h"

#include <nlohmann/json.hpp>

#include <string>

namespace pelmora {

inline constexpr const char* kSignalsCsvHeader =
    "takenAt,pair,price,longShare,buyOrderShare,losingLongShare,losingShortShare,buyStopsPrice,buyStopsValue,"
    "sellStopsPrice,sellStopsValue,longShareChange\n";

// One line: shares to one decimal, prices with the pair's decimals, values
// whole; an empty field where a figure has none.
void appendSignalsCsv(std::string& out, const SnapshotRow& row, const SnapshotSignals& signals);

// One field and its comma: a share (or a change of one) to one decimal, a
// stop cluster as its price and its value; empty where there is none.
void appendShare(std::string& out, const std::optional<double>& share);
// The price and the figures of one snapshot that signals and crowd share,
// each followed by a comma: price, the four shares, the two stop clusters.
void appendSnapshotFigures(std::string& out, double price, std::int16_t pairKind, const SnapshotSignals& s);
void appendCluster(std::string& out, const std::optional<StopCluster>& cluster, std::int16_t pair);

// rule, pair, snapshot, takenAt, value.
nlohmann::ordered_json firedAlertJson(const FiredAlert& alert);
// A fired alert as `record` prints it and pelmora-read lists it: "alert"
// (the rule), then what fired it.
nlohmann::ordered_json FiredAlertRecord(const FiredAlert& alert);

} // namespace pelmora
