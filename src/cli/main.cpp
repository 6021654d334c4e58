// SPDX-License-Identifier: GPL-3.0-or-later
// pelmora-read: reads a trades and an orders picture as the program does after
// a pair command and prints what it found as one JSON object.
#include "json_output.h"
#include "pairs.h"
#include "workbook_export.h"

#include <nlohmann/json.hpp>

#include <ctime>
#include <exception>
#include <optional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: pelmora-read [--pair PAIR] [--xlsx FILE] TRADES.png ORDERS.png\n"
    "  PAIR: EUR/USD, USD/JPY, USD/CAD, USD/CHF or EUR/GBP (or EUR_USD, ...)\n"
    "  FILE: also write the workbook the window's export writes, the price read applied\n";

int usageError(const std::string& why)
{
    std::cerr << "pelmora-read: " << why << "\n" << kUsage;
    return 2;
}

pelmora::DateTime localNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

} // namespace

int main(int argc, char** argv)
{
    std::int16_t kind = 0;
    std::vector<std::string> files;
    std::optional<std::string> workbook;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--pair" || arg.starts_with("--pair=")) {
            std::string_view name;
            if (arg == "--pair") {
                if (++i >= argc)
                    return usageError("--pair needs a pair");
                name = argv[i];
            } else {
                name = arg.substr(7);
            }
            const pelmora::PairInfo* pair = pelmora::findPairByName(name);
            if (!pair)
                return usageError("unknown pair '" + std::string(name) + "'");
            kind = pair->kind;
            continue;
        }
        if (arg == "--xlsx" || arg.starts_with("--xlsx=")) {
            if (arg == "--xlsx" && ++i >= argc)
                return usageError("--xlsx needs a file name");
            workbook = arg == "--xlsx" ? std::string(argv[i]) : std::string(arg.substr(7));
            if (workbook->empty())
                return usageError("--xlsx needs a file name");
            continue;
        }
        if (arg.starts_with("-") && arg != "-")
            return usageError("unknown option '" + std::string(arg) + "'");
        files.emplace_back(arg);
    }
    if (files.size() != 2)
        return usageError("expected two pictures, the trades picture and the orders picture");

    try {
        const pelmora::PairReading r = pelmora::readPicturePair(files[0], files[1], kind);
        if (workbook)
            pelmora::WriteWorkbookFile(pelmora::SheetForReading(r, localNow()), *workbook);
        std::cout << pelmora::formatReading(pelmora::toJson(r));
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
