// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// `pelmora-history crowd`: the newest figures of every pair, one row a pair,
// as CSV or as one JSON object a line. Numbers are written with a point,
// whatever the C library's locale says.
#include "cli/commands/history_command.h"
#include "history/analysis/crowd.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace pelmora {

// The names of signals where the figure is the same.
inline constexpr const char* kCrowdCsvHeader =
    "takenAt,pair,price,longShare,buyOrderShare,losingLongShare,losingShortShare,buyStopsPrice,buyStopsValue,"
    "sellStopsPrice,sellStopsValue,binPips,longShareChange24h,longShareChange7d,alertRule,alertTakenAt,alertValue\n";

// One line: the figures as signals writes them, an empty field where a
// figure has none.
void appendCrowdCsv(std::string& out, const CrowdRow& row);
// The same fields under the header's names: the numbers as the line writes
// them, an empty field as null.
nlohmann::ordered_json crowdJson(const CrowdRow& row);

// The command's work, given what the command line asked for: 0 done.
int runCrowd(CommandContext& context);

} // namespace pelmora
