// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer entry: the sheet model and the workbook writer on any profiles,
// prices, pair and time.
// Errors are fine; crashes, leaks and undefined behaviour are not.
#include "base/error.h"
#include "export/sheet.h"
#include "export/xlsx_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using namespace pelmora;

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    template <typename T>
    T take()
    {
        T v{};
        const std::size_t n = std::min(sizeof v, size);
        std::memcpy(&v, data, n);
        data += n;
        size -= n;
        return v;
    }
};

// Every input builds the sheet and its column widths; one in kWriteEvery is
// also written, the first of all included, so that an input run alone is.
// The file goes to a memory file system where there is one, and is removed
// after each writing.
constexpr unsigned kWriteEvery = 16;

const std::string& workbookPath()
{
    static const std::string path = [] {
        std::error_code ec;
        const std::filesystem::path shm = "/dev/shm";
        const bool inMemory = std::filesystem::is_directory(shm, ec) && ::access(shm.c_str(), W_OK) == 0;
        const std::filesystem::path folder = inMemory ? shm : std::filesystem::temp_directory_path();
        return (folder / ("pelmora-fuzz-sheet-" + std::to_string(::getpid()) + ".xlsx")).string();
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in{data, size};
    const auto pairKind = in.take<std::int16_t>();
    DateTime time;
    time.year = in.take<std::int16_t>();
    time.month = in.take<std::int8_t>();
    time.day = in.take<std::int8_t>();
    time.hour = in.take<std::int8_t>();
    time.minute = in.take<std::int8_t>();
    time.second = in.take<std::int8_t>();
    const auto basePrice = in.take<double>();
    const auto ordersStep = in.take<double>();
    const auto tradesStep = in.take<double>();
    // Any double a price function may give: NaN, infinities, huge, tiny.
    const SheetPrices prices{[&](int i, int dir) { return basePrice + ordersStep * i * dir; },
                             [&](int i, int dir) { return basePrice + tradesStep * i * dir; }};

    ProfileSet profiles;
    // As many values as the input holds, the rest left at zero.
    for (Profile* p : {&profiles.TradeBuyAbove, &profiles.TradeSellAbove, &profiles.TradeBuyBelow,
                       &profiles.TradeSellBelow, &profiles.OrderBuyAbove, &profiles.OrderSellAbove,
                       &profiles.OrderBuyBelow, &profiles.OrderSellBelow})
        for (std::size_t i = 1; i < p->size() && in.size > 0; ++i)
            (*p)[i] = in.take<std::int32_t>();

    static unsigned inputs = 0;
    const bool write = inputs++ % kWriteEvery == 0;
    try {
        const Sheet sheet = BuildSheet(profiles, prices, basePrice, pairKind, time);
        for (int column = 1; column <= kSheetColumns; ++column)
            if (!(ColumnWidth(sheet, column) >= 0))
                std::abort();
        if (write)
            WriteWorkbook(sheet, workbookPath());
    } catch (const Error&) {
    }
    if (write)
        std::remove(workbookPath().c_str());
    return 0;
}
