// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/signals_output.h"

#include "cli/history_output.h"
#include "base/pairs.h"
#include "history/analysis/study.h"

#include <cstdio>

namespace pelmora {

// Formats snapshot figures as CSV fields and fired alerts as JSON. The append functions add to the
// caller's string, and each field brings its own trailing comma, so they can be chained; only
// appendSignalsCsv ends the line. A missing figure still writes its comma, which keeps later
// columns in place.
void appendShare(std::string& out, const std::optional<double>& share)
{
    if (share) {
        // The rounding the study uses, so that a script can redo it from these lines.
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.1f", roundedSignal(*share));
        out += buffer;
    }
    out += ',';
}

void appendCluster(std::string& out, const std::optional<StopCluster>& cluster, std::int16_t pair)
{
    // A cluster is two fields, so both branches must end up with two commas: "price,value," or
    // ",,".
    if (cluster)
        out += formatPrice(cluster->price, pair, FormatSettings{'.', ':'}) + "," + std::to_string(cluster->value);
    else
        out += ',';
    out += ',';
}

void appendSnapshotFigures(std::string& out, double price, std::int16_t pairKind, const SnapshotSignals& s)
{
    out += formatPrice(price, pairKind, FormatSettings{'.', ':'});
    out += ',';
    appendShare(out, s.longShare);
    appendShare(out, s.buyOrderShare);
    appendShare(out, s.losingLongShare);
    appendShare(out, s.losingShortShare);
    appendCluster(out, s.buyStops, pairKind);
    appendCluster(out, s.sellStops, pairKind);
}

void appendSignalsCsv(std::string& out, const SnapshotRow& row, const SnapshotSignals& s)
{
    const PairInfo* pair = findPair(row.pairKind);
    // The order of the appends must match kSignalsCsvHeader.
    out += isoUtc(row.takenAt);
    out += ',';
    out += pair ? pair->text : "";
    out += ',';
    appendSnapshotFigures(out, row.currentPrice, row.pairKind, s);
    appendShare(out, s.longShareChange);
    // The last field left a comma at the end; the newline takes its place.
    out.back() = '\n';
}

nlohmann::ordered_json firedAlertJson(const FiredAlert& a)
{
    const PairInfo* pair = findPair(a.pairKind);
    nlohmann::ordered_json out;
    out["rule"] = a.rule;
    // A pair kind that findPair does not know gives an empty text, not a missing key.
    out["pair"] = pair ? pair->text : "";
    out["snapshot"] = a.snapshotId;
    out["takenAt"] = isoUtc(a.takenAt);
    out["value"] = a.value;
    return out;
}

// The rule is written first under "alert", then the other keys follow in firedAlertJson's order.
nlohmann::ordered_json FiredAlertRecord(const FiredAlert& alert)
{
    nlohmann::ordered_json record;
    record["alert"] = alert.rule;
    const nlohmann::ordered_json fired = firedAlertJson(alert);
    for (const auto& [key, value] : fired.items())
        if (key != "rule")
            record[key] = value;
    return record;
}

} // namespace pelmora
