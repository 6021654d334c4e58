// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The exported worksheet as plain data: its name and 360 x 6 typed cells,
// built from the bar profiles and the column prices. No file, no Qt.
#include "base/dates.h"
#include "reading/profiles.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace pelmora {

inline constexpr int kSheetRows = 360;
inline constexpr int kSheetColumns = 6;
// Column F: the price of the trades values of each row, in the trades
// picture's own scale (column A holds the orders picture's prices).
inline constexpr int kTradesPriceColumn = 6;
inline constexpr int kCurrentPriceRow = 181;

// An empty cell, a text, a price or a step value.
using CellValue = std::variant<std::monostate, std::string, double, std::int32_t>;

struct Sheet {
    std::string name;
    std::array<std::array<CellValue, kSheetColumns>, kSheetRows> cells{};

    // Row 1..360, column 1..6 (A..F), as the spreadsheet counts them.
    const CellValue& at(int row, int column) const;
    CellValue& at(int row, int column);
};

// Price of the picture column i right (dir = +1) or left (dir = -1) of the centre.
using SheetPriceFn = std::function<double(int i, int dir)>;

// The column prices of each picture, with its own scale.
struct SheetPrices {
    SheetPriceFn orders;
    SheetPriceFn trades;
};

// Columns A and F hold prices, shown with four decimals.
bool IsPriceColumn(int column);

// The pair's prefix ("EUR_USD ", empty outside 1..5) and the time as "hh-nn  dd.mm.yy".
std::string SheetName(std::int16_t pairKind, const DateTime& time);

// Characters of a UTF-8 text, as the spreadsheet counts them: continuation
// bytes are not counted.
std::size_t CharacterCount(std::string_view text);

// "'<name>' is not a valid sheet name"
std::string InvalidSheetNameText(std::string_view name);

// A name a spreadsheet accepts for a sheet: 1..31 characters, none of []:*?/\,
// not starting or ending with an apostrophe.
bool IsValidSheetName(std::string_view name);

// step(a, i) = a[i] - a[i-1], checked ("Integer overflow").
std::int32_t StepValue(const Profile& profile, int i);

// Row 1 the headers, rows 2..180 the levels above (row 181 - i for level i),
// row 181 basePrice (A and F) and "Current Price", rows 182..360 the levels
// below (row 181 + i). Prices are asked for level by level, the one above
// before the one below, the orders price before the trades price, so a price
// text that does not parse stops at the first price.
// Raises if the name would not be a valid sheet name.
Sheet BuildSheet(const ProfileSet& profiles, const SheetPrices& prices, double basePrice,
                 std::int16_t pairKind, const DateTime& clickTime);

} // namespace pelmora
