// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The workbook the window's export writes for a picture pair, as if the
// price read had been applied: for scripts that record without the window.
#include "base/dates.h"
#include "reading/pair_reading.h"
#include "export/sheet.h"

#include <string>

namespace pelmora {

// The texts the pair command would write (price, pip size, "%3d" scales, all
// with a point) give the prices; basePrice is the price text applied.
Sheet SheetForReading(const PairReading& reading, const DateTime& localTime);

// Writes under a temporary name beside `path` and renames at the end, so a
// failure leaves no partial file and an earlier one whole.
void WriteWorkbookFile(const Sheet& sheet, const std::string& path);

} // namespace pelmora
