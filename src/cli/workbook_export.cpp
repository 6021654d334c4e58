// SPDX-License-Identifier: GPL-3.0-or-later
#include "workbook_export.h"

#include "error.h"
#include "numbers.h"
#include "pairs.h"
#include "price_mapping.h"
#include "xlsx_writer.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace pelmora {

Sheet SheetForReading(const PairReading& reading, const DateTime& localTime)
{
    const FormatSettings point{};
    const std::int16_t kind = reading.pairKind;
    const std::string price = formatPrice(reading.currentPrice, kind, point);
    const std::string pip = pipSizeText(kind, point);
    const std::string orders = format3d(reading.scaleOrders);
    const std::string trades = format3d(reading.scaleTrades);
    const SheetPrices prices{
        [&](int i, int dir) { return ColumnPrice(i, dir, {orders, pip, price}, point); },
        [&](int i, int dir) { return ColumnPrice(i, dir, {trades, pip, price}, point); },
    };
    const auto basePrice = static_cast<double>(parseFloat(price, point));
    return BuildSheet(reading.profiles, prices, basePrice, kind, localTime);
}

void WriteWorkbookFile(const Sheet& sheet, const std::string& path)
{
    const std::string part = path + ".part-" + std::to_string(::getpid());
    try {
        WriteWorkbook(sheet, part);
        std::filesystem::rename(part, path);
    } catch (const std::filesystem::filesystem_error& e) {
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        throw Error("Cannot write the workbook \"" + path + "\": " + e.code().message());
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        throw;
    }
}

} // namespace pelmora
