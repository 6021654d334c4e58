// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/sheet.h"

#include "base/checked.h"
#include "base/error.h"
#include "base/fuzz_tracing.h"
#include "base/pairs.h"

#include <algorithm>
#include <stdexcept>

namespace pelmora {

namespace {

// Builds the export sheet in memory as a fixed grid of typed cells, with the price at the middle
// row and the levels mirrored around it. BuildSheet settles the name first, then writes the
// headers, then one row above and one below for each level, and last the middle row. Every write
// goes through Sheet::at, which turns the spreadsheet's 1-based row and column into array indexes
// after a range check.
constexpr std::array<const char*, kSheetColumns> kHeaders{"Price",      "Buy Orders",  "Sell Orders",
                                                          "Buy Trades", "Sell Trades", "Trades Price"};

// Columns B..E of a level, in their order.
struct LevelProfiles {
    const Profile* orderBuy;
    const Profile* orderSell;
    const Profile* tradeBuy;
    const Profile* tradeSell;
};

void writeLevel(Sheet& sheet, int row, const SheetPrices& prices, int dir, const LevelProfiles& p, int i)
{
    sheet.at(row, 1) = prices.orders(i, dir);
    sheet.at(row, kTradesPriceColumn) = prices.trades(i, dir);
    sheet.at(row, 2) = StepValue(*p.orderBuy, i);
    sheet.at(row, 3) = StepValue(*p.orderSell, i);
    sheet.at(row, 4) = StepValue(*p.tradeBuy, i);
    sheet.at(row, 5) = StepValue(*p.tradeSell, i);
}

void checkCell(int row, int column)
{
    // Checked before the callers subtract 1 and cast to an unsigned index, where row 0 would
    // become a huge number.
    if (row < 1 || row > kSheetRows || column < 1 || column > kSheetColumns)
        throw std::out_of_range("sheet cell out of range");
}

} // namespace

const CellValue& Sheet::at(int row, int column) const
{
    checkCell(row, column);
    return cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
}

CellValue& Sheet::at(int row, int column)
{
    checkCell(row, column);
    return cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
}

std::string SheetName(std::int16_t pairKind, const DateTime& time)
{
    return std::string(sheetPrefixFor(pairKind)) + formatDateTime("hh-nn  dd.mm.yy", time, FormatSettings{});
}

PELMORA_NOT_TRACED std::size_t CharacterCount(std::string_view text)
{
    // Continuation bytes have the top bits 10, so the mask leaves 0x80 for them: "é" is C3 A9 and
    // counts as one character.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string InvalidSheetNameText(std::string_view name)
{
    return "'" + std::string(name) + "' is not a valid sheet name";
}

bool IsValidSheetName(std::string_view name)
{
    if (name.find_first_of("[]:*?/\\") != std::string_view::npos)
        return false;
    const std::size_t characters = CharacterCount(name);
    // The length test comes first because front() and back() must not be called on an empty name.
    return characters >= 1 && characters <= 31 && name.front() != '\'' && name.back() != '\'';
}

std::int32_t StepValue(const Profile& profile, int i)
{
    const auto at = static_cast<std::size_t>(i);
    // Needs i of at least 1, as at 0 the index before it would wrap around. Entries of 5 and then
    // 8 give a step of 3.
    return checkedSub(profile.at(at), profile.at(at - 1));
}

bool IsPriceColumn(int column)
{
    return column == 1 || column == kTradesPriceColumn;
}

Sheet BuildSheet(const ProfileSet& profiles, const SheetPrices& prices, double basePrice,
                 std::int16_t pairKind, const DateTime& clickTime)
{
    Sheet sheet;
    sheet.name = SheetName(pairKind, clickTime);
    if (!IsValidSheetName(sheet.name))
        throw Error(InvalidSheetNameText(sheet.name));

    for (int column = 1; column <= kSheetColumns; ++column)
        sheet.at(1, column) = std::string(kHeaders[static_cast<std::size_t>(column - 1)]);

    // Filled by position, in the field order of LevelProfiles; all four have the same type, so the
    // compiler would accept a swapped pair.
    const LevelProfiles above{&profiles.OrderBuyAbove, &profiles.OrderSellAbove, &profiles.TradeBuyAbove,
                              &profiles.TradeSellAbove};
    const LevelProfiles below{&profiles.OrderBuyBelow, &profiles.OrderSellBelow, &profiles.TradeBuyBelow,
                              &profiles.TradeSellBelow};
    // Starts at 1 because a step needs the entry before it. Level 1 fills rows 180 and 182, level
    // 179 rows 2 and 360; a level 180 would overwrite the headers and then fail on row 361.
    for (int i = 1; i < kProfileSize; ++i) {
        writeLevel(sheet, kCurrentPriceRow - i, prices, +1, above, i);
        writeLevel(sheet, kCurrentPriceRow + i, prices, -1, below, i);
    }
    sheet.at(kCurrentPriceRow, 1) = basePrice;
    sheet.at(kCurrentPriceRow, kTradesPriceColumn) = basePrice;
    // Columns 3 to 5 of this row are left as empty cells.
    sheet.at(kCurrentPriceRow, 2) = std::string("Current Price");
    return sheet;
}

} // namespace pelmora
