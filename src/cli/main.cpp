// SPDX-License-Identifier: GPL-3.0-or-later
// pelmora-read: reads a trades and an orders picture (two files, or a pair
// fetched from the picture server) as the program does after a pair command
// and prints what it found as one JSON object; with --store it also keeps
// them in the snapshot history, as the window does.
#include "command_line.h"
#include "error.h"
#include "history_store.h"
#include "json_output.h"
#include "pairs.h"
#include "picture_server.h"
#include "png.h"
#include "server_fetch.h"
#include "workbook_export.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: pelmora-read [--pair PAIR] [--xlsx FILE] [--store [DB]] TRADES.png ORDERS.png\n"
    "       pelmora-read --fetch PAIR [--server URL] [--xlsx FILE] [--store [DB]]\n"
    "       pelmora-read --help | --version\n"
    "  PAIR: EUR/USD, USD/JPY, USD/CAD, USD/CHF or EUR/GBP (or EUR_USD, ...)\n"
    "  --fetch: read the pair's two pictures straight from the picture server\n"
    "  --server: the picture server; default $PELMORA_PICTURE_SERVER, else the address\n"
    "            saved in $XDG_CONFIG_HOME/pelmora/pelmora.conf, else the build's\n"
    "  --xlsx: also write the workbook the window's export writes, the price read applied\n"
    "  --store: keep the pictures and the reading in the history DB; default\n"
    "           $PELMORA_HISTORY, else $XDG_DATA_HOME/pelmora/history.sqlite\n";

int usageError(const std::string& why)
{
    std::cerr << pelmora::usageErrorText("pelmora-read", why);
    return pelmora::kUsageExitCode;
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
    bool store = false;
    std::string db;
    std::int16_t fetch = 0;               // --fetch: the pair to fetch from the picture server
    std::optional<std::string> server;    // --server
    // `--store DB`: the argument after --store is the history when three names are given.
    std::optional<std::size_t> dbCandidate;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--version") {
            std::cout << pelmora::versionText("pelmora-read");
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
        if (arg == "--fetch" || arg.starts_with("--fetch=") || arg == "--server" || arg.starts_with("--server=")) {
            const bool isFetch = arg.starts_with("--fetch");
            std::string_view value;
            if (arg == "--fetch" || arg == "--server") {
                if (++i >= argc)
                    return usageError(std::string(arg) + (isFetch ? " needs a pair" : " needs an address"));
                value = argv[i];
            } else {
                value = arg.substr(arg.find('=') + 1);
            }
            if (isFetch) {
                const pelmora::PairInfo* pair = pelmora::findPairByName(value);
                if (!pair)
                    return usageError("unknown pair '" + std::string(value) + "'");
                fetch = pair->kind;
            } else {
                const pelmora::ServerAddressCheck check = pelmora::CheckServerAddress(value);
                if (!check.problem.empty())
                    return usageError("--server " + std::string(value) + ": " + check.problem);
                server = check.address;
            }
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
        if (arg == "--store" || arg.starts_with("--store=")) {
            store = true;
            if (arg != "--store")
                db = arg.substr(8);
            else if (i + 1 < argc && !std::string_view(argv[i + 1]).starts_with("-"))
                dbCandidate = files.size();
            continue;
        }
        if (arg.starts_with("-") && arg != "-")
            return usageError("unknown option '" + std::string(arg) + "'");
        files.emplace_back(arg);
    }
    const std::size_t pictureFiles = fetch ? 0 : 2;
    if (dbCandidate && db.empty() && files.size() == pictureFiles + 1) {
        db = files[*dbCandidate];
        files.erase(files.begin() + static_cast<std::ptrdiff_t>(*dbCandidate));
    }
    if (fetch && kind && kind != fetch)
        return usageError("--pair names another pair than --fetch");
    if (server && !fetch)
        return usageError("--server goes with --fetch");
    if (fetch && !files.empty())
        return usageError("--fetch reads from the picture server: no picture files");
    if (files.size() != pictureFiles)
        return usageError("expected two pictures, the trades picture and the orders picture");

    try {
        using namespace pelmora;
        Snapshot s;
        // How the errors name each picture: as given on the command line, or its address.
        std::string tradesName = fetch ? std::string() : files[0];
        std::string ordersName = fetch ? std::string() : files[1];
        if (fetch) {
            kind = fetch;
            const PairInfo& pair = *findPair(fetch);
            const std::string base = ToolPictureServer(server);
            s.source = SnapshotSource{SourceKind::Download, base + pair.tradesPath(), base + pair.ordersPath()};
            s.tradesPng = FetchToolPicture(s.source.trades);
            s.ordersPng = FetchToolPicture(s.source.orders);
            tradesName = s.source.trades;
            ordersName = s.source.orders;
        } else {
            s.tradesPng = readPngFile(files[0]);
            s.ordersPng = readPngFile(files[1]);
            s.source = SnapshotSource{SourceKind::Files, std::filesystem::absolute(files[0]).string(),
                                      std::filesystem::absolute(files[1]).string()};
        }
        s.reading = readPictures(decodePng(s.tradesPng, quotedFileName(tradesName)),
                                 decodePng(s.ordersPng, quotedFileName(ordersName)), kind);
        if (workbook)
            WriteWorkbookFile(SheetForReading(s.reading, localNow()), *workbook);
        nlohmann::ordered_json out = toJson(s.reading);
        if (store) {
            s.takenAt = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
            const HistoryStore::StoreResult stored =
                HistoryStore(db.empty() ? defaultHistoryPath() : db, HistoryStore::Access::Write).store(s);
            for (const std::string& notice : takeHistoryNotices())
                std::cerr << notice << "\n";
            out["id"] = stored.id;
            out["stored"] = stored.added;
        }
        std::cout << formatReading(out);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
