// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// `pelmora-history grid`: its times and its CSV.
#include "history/analysis/timeline_grid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// "2009-12-14T10:05:33Z" as `list` prints it, or a day "2009-12-14" (its
// start in UTC); nullopt for anything else.
std::optional<std::int64_t> parseIsoUtc(std::string_view text);

inline constexpr const char* kGridCsvHeader = "takenAt,pair,price,value\n";

// One line per bin of the column, by ascending price.
void appendGridCsv(std::string& out, const TimelineGrid& grid, const GridColumn& column);

} // namespace pelmora
