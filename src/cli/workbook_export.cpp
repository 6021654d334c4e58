// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/workbook_export.h"

#include "base/error.h"
#include "base/numbers.h"
#include "base/pairs.h"
#include "chart/price_mapping.h"
#include "export/xlsx_writer.h"

#include "base/platform.h"
#include "base/write_target.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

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
    // A device, a FIFO or a folder is never replaced; a link to a file is
    // written through, and stays a link.
    const WriteTarget target = ResolveWriteTarget(path);
    if (!target.problem.empty())
        throw Error("Cannot write the workbook " + quotedFileName(path) + ": " + target.problem);
    const std::string part = target.path + ".part-" + std::to_string(ProcessId());
    // Made here first, so that a folder that takes no file is told in plain words.
#ifdef _WIN32
    std::FILE* made = OpenFileUtf8(part, "wb");
    if (!made)
        throw Error("Cannot write the workbook " + quotedFileName(path) + ": " + SystemErrorText(errno));
    std::fclose(made);
#else
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        throw Error("Cannot write the workbook " + quotedFileName(path) + ": " + std::strerror(errno));
    ::close(fd);
#endif
    try {
        WriteWorkbook(sheet, part, path);
        // An earlier file's permission bits stay.
        const std::string committed = CommitReplacement(part, target.path);
        if (!committed.empty())
            throw Error("Cannot write the workbook " + quotedFileName(path) + ": " + committed);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(PathFromUtf8(part), ignored);
        throw;
    }
}

} // namespace pelmora
