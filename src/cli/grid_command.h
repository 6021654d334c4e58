// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// `pelmora-history grid`: its command line and its CSV.
#include "timeline_grid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// A command line the grid cannot run: the program says why, with its usage.
struct GridArgumentError {
    std::string why;
};

// --pair PAIR --series SERIES [--mode absolute|incremental] [--bin-pips W]
// [--from ISO] [--to ISO], each also as --name=value. Raises GridArgumentError.
GridRequest parseGridArguments(const std::vector<std::string_view>& args);

// "2009-12-14T10:05:33Z" as `list` prints it, or a day "2009-12-14" (its
// start in UTC); nullopt for anything else.
std::optional<std::int64_t> parseIsoUtc(std::string_view text);

inline constexpr const char* kGridCsvHeader = "takenAt,pair,price,value\n";

// One line per bin of the column, by ascending price.
void appendGridCsv(std::string& out, const TimelineGrid& grid, const GridColumn& column);

} // namespace pelmora
