// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes a sheet as a new workbook file (.xlsx) with that one worksheet.
#include "export/sheet.h"

#include <string>

namespace pelmora {

// The number format of column A as the file stores it. A workbook's format
// codes always use "." for the decimal point and the spreadsheet shows it with
// the reader's own separator, so this is "0,0000" in a comma locale.
inline constexpr const char* kPriceNumberFormat = "0.0000";

// Width of a column in the spreadsheet's character units, fitted to the
// longest text the column shows (what the application's own auto-fit does).
double ColumnWidth(const Sheet& sheet, int column);

// Writes `sheet` to `path`, replacing a file of that name. The cells of
// columns A..F, empty ones included, are centred vertically; columns A and F show
// prices with four decimals; A..F are fitted to their texts. Raises an Error
// with a readable text when the workbook cannot be made or written; the text
// names the file as `shownAs` (the name the user gave, when `path` is a
// temporary one), or `path` when that is empty. The library's own error
// lines never reach the terminal.
void WriteWorkbook(const Sheet& sheet, const std::string& path, const std::string& shownAs = {});

} // namespace pelmora
