// SPDX-License-Identifier: GPL-3.0-or-later
// pelmora-history: the snapshot history for scripts. Lists, shows and exports
// snapshots, writes every profile as CSV, prints the price grid, backs the
// history up, checks it and salvages a damaged one; `record` adds to the
// history what the picture server shows now, as the window's recording does.
#include "command_line.h"
#include "error.h"
#include "grid_command.h"
#include "history_output.h"
#include "history_store.h"
#include "json_output.h"
#include "pairs.h"
#include "picture_server.h"
#include "server_fetch.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace pelmora;

constexpr const char* kUsage =
    "usage: pelmora-history [--db DB] COMMAND\n"
    "       pelmora-history --help | --version\n"
    "  list [--pair PAIR]   one JSON object per snapshot, newest first\n"
    "  show ID              the reading of one snapshot as JSON\n"
    "  export ID DIR        writes DIR/trades.png and DIR/orders.png as they were stored\n"
    "  csv [--pair PAIR]    every profile value of every snapshot as CSV\n"
    "  grid --pair PAIR --series SERIES [--mode absolute|incremental|change] [--bin-pips W]\n"
    "       [--from ISO] [--to ISO]\n"
    "                       the snapshots as a price grid, CSV: takenAt,pair,price,value\n"
    "  record [--pair PAIR]... [--server URL]\n"
    "                       one recording round: fetches, reads and stores each pair (all five\n"
    "                       by default), one JSON line per pair; exit 1 when a pair failed\n"
    "  URL: the picture server; default $PELMORA_PICTURE_SERVER, else the address saved in\n"
    "       $XDG_CONFIG_HOME/pelmora/pelmora.conf, else the build's\n"
    "  backup FILE          a consistent copy of the whole history in the new FILE, also while it is written\n"
    "  check                checks every snapshot; prints what is wrong and exits with 1 if anything is\n"
    "  salvage NEW_FILE     copies every snapshot that can still be read into a new history\n"
    "  DB: the history file; default $PELMORA_HISTORY, else $XDG_DATA_HOME/pelmora/history.sqlite\n"
    "  PAIR: EUR/USD, USD/JPY, USD/CAD, USD/CHF or EUR/GBP (or EUR_USD, ...)\n"
    "  SERIES: orders-buy, orders-sell, orders-net, trades-buy, trades-sell, trades-net\n"
    "  W: bin width in pips (1); ISO: 2009-12-14T10:05:33Z or 2009-12-14, --from inclusive, --to exclusive\n";

struct UsageError {
    std::string why;
};

// Output goes out in large pieces: a list of many snapshots is one stream.
class Out {
public:
    std::string& buffer() { return buffer_; }
    void maybeFlush()
    {
        if (buffer_.size() >= (1u << 16))
            flush();
    }
    void flush()
    {
        if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), stdout) != buffer_.size())
            throw Error(std::string("Cannot write the output: ") + std::strerror(errno));
        buffer_.clear();
    }

private:
    std::string buffer_;
};

std::int64_t parseId(std::string_view text)
{
    std::int64_t id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || end != text.data() + text.size() || id <= 0)
        throw UsageError{"'" + std::string(text) + "' is not a snapshot id"};
    return id;
}

// [--pair PAIR] and nothing else.
std::int16_t parsePairFilter(const std::vector<std::string_view>& args)
{
    std::int16_t kind = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view name;
        if (args[i] == "--pair") {
            if (i + 1 >= args.size())
                throw UsageError{"--pair needs a pair"};
            name = args[++i];
        } else if (args[i].starts_with("--pair=")) {
            name = args[i].substr(7);
        } else {
            throw UsageError{"unexpected '" + std::string(args[i]) + "'"};
        }
        const PairInfo* pair = findPairByName(name);
        if (!pair)
            throw UsageError{"unknown pair '" + std::string(name) + "'"};
        kind = pair->kind;
    }
    return kind;
}

void expectCount(const std::vector<std::string_view>& args, std::size_t n, const char* what)
{
    if (args.size() != n)
        throw UsageError{what};
}

Snapshot loadSnapshot(HistoryStore& store, std::int64_t id,
                      HistoryStore::Pictures pictures = HistoryStore::Pictures::With)
{
    std::optional<Snapshot> s = store.load(id, pictures);
    if (!s)
        throw Error("There is no snapshot " + std::to_string(id) + " in the history \"" + store.path() + "\".");
    return std::move(*s);
}

// "1 snapshot", "2 snapshots".
std::string counted(std::int64_t n, const char* noun)
{
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

void writeBytes(const std::filesystem::path& file, const PngBytes& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (out)
        out.close();
    if (!out)
        throw Error("Cannot write \"" + file.string() + "\": " + std::strerror(errno));
}

int run(const std::string& db, std::string_view command, const std::vector<std::string_view>& args)
{
    Out out;
    if (command == "list" || command == "csv") {
        const std::int16_t pair = parsePairFilter(args);
        HistoryStore store(db, HistoryStore::Access::Read);
        const bool csv = command == "csv";
        if (csv)
            out.buffer() += kCsvHeader;
        store.forEach(pair, csv, [&](const SnapshotRow& row, const ProfileSet* profiles) {
            if (csv)
                appendCsvRows(out.buffer(), row, *profiles);
            else
                appendRowJson(out.buffer(), row);
            out.maybeFlush();
            return true;
        });
        out.flush();
        return 0;
    }
    if (command == "show") {
        expectCount(args, 1, "show needs a snapshot id");
        const std::int64_t id = parseId(args[0]);
        HistoryStore store(db, HistoryStore::Access::Read);
        out.buffer() += formatReading(snapshotJson(loadSnapshot(store, id, HistoryStore::Pictures::Without)));
        out.flush();
        return 0;
    }
    if (command == "export") {
        expectCount(args, 2, "export needs a snapshot id and a folder");
        const std::int64_t id = parseId(args[0]);
        HistoryStore store(db, HistoryStore::Access::Read);
        const Snapshot s = loadSnapshot(store, id);
        const std::filesystem::path dir(args[1]);
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec)
            throw Error("Cannot make the folder \"" + dir.string() + "\": " + ec.message());
        writeBytes(dir / "trades.png", s.tradesPng);
        writeBytes(dir / "orders.png", s.ordersPng);
        return 0;
    }
    if (command == "backup") {
        expectCount(args, 1, "backup needs the file to write");
        HistoryStore(db, HistoryStore::Access::Read).backup(std::string(args[0]));
        return 0;
    }
    if (command == "check") {
        expectCount(args, 0, "check takes no arguments");
        const HistoryStore::CheckReport report = HistoryStore(db, HistoryStore::Access::Read).check();
        for (const std::string& fault : report.faults)
            out.buffer() += fault + "\n";
        const std::string checked = "Checked " + counted(report.snapshots, "snapshot") + " in " + quotedFileName(db);
        if (report.faults.empty())
            out.buffer() += checked + ": nothing is wrong.\n";
        else
            out.buffer() += checked + ": " + counted(static_cast<std::int64_t>(report.faults.size()), "fault") +
                            ". \"pelmora-history salvage NEW_FILE\" copies every snapshot that can still be read "
                            "into a new history.\n";
        out.flush();
        return report.faults.empty() ? 0 : 1;
    }
    if (command == "salvage") {
        expectCount(args, 1, "salvage needs the new history's file");
        const std::string to(args[0]);
        const HistoryStore::SalvageReport report = HistoryStore(db, HistoryStore::Access::Read).salvage(to);
        out.buffer() += "Copied " + counted(report.copied, "snapshot") + " into " + quotedFileName(to) + "; " +
                        std::to_string(report.lost) + (report.lost == 1 ? " was" : " were") + " lost.\n";
        out.flush();
        return 0;
    }
    if (command == "record") {
        std::vector<std::int16_t> pairs;
        std::optional<std::string> server;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string_view arg = args[i];
            const bool pair = arg == "--pair" || arg.starts_with("--pair=");
            const bool address = arg == "--server" || arg.starts_with("--server=");
            if (!pair && !address)
                throw UsageError{"unexpected '" + std::string(arg) + "'"};
            std::string_view value;
            if (arg == "--pair" || arg == "--server") {
                if (i + 1 >= args.size())
                    throw UsageError{std::string(arg) + (pair ? " needs a pair" : " needs an address")};
                value = args[++i];
            } else {
                value = arg.substr(arg.find('=') + 1);
            }
            if (pair) {
                const PairInfo* info = findPairByName(value);
                if (!info)
                    throw UsageError{"unknown pair '" + std::string(value) + "'"};
                pairs.push_back(info->kind);
            } else {
                const ServerAddressCheck check = CheckServerAddress(value);
                if (!check.problem.empty())
                    throw UsageError{"--server " + std::string(value) + ": " + check.problem};
                server = check.address;
            }
        }
        return RecordCommand(db, pairs, ToolPictureServer(server), stdout);
    }
    if (command == "grid") {
        GridRequest request;
        try {
            request = parseGridArguments(args);
        } catch (const GridArgumentError& e) {
            throw UsageError{e.why};
        }
        HistoryStore store(db, HistoryStore::Access::Read);
        out.buffer() += kGridCsvHeader;
        // One snapshot's column at a time: the whole grid is never held.
        TimelineGrid grid = emptyGrid(request);
        followSnapshotBefore(store, grid);
        store.forEachTaken({request.pairKind, request.from, request.to},
                           [&](const SnapshotRow& row, const ProfileSet& profiles) {
                               addGridColumn(grid, row, profiles);
                               appendGridCsv(out.buffer(), grid, grid.columns.back());
                               grid.columns.clear();
                               grid.cells.clear();
                               out.maybeFlush();
                               return true;
                           });
        out.flush();
        return 0;
    }
    throw UsageError{command.empty() ? "no command given" : "unknown command '" + std::string(command) + "'"};
}

} // namespace

int main(int argc, char** argv)
{
    std::string db;
    std::string_view command;
    std::vector<std::string_view> args;
    try {
        int i = 1;
        for (; i < argc; ++i) {
            const std::string_view arg = argv[i];
            if (arg == "--help" || arg == "-h") {
                std::fputs(kUsage, stdout);
                return 0;
            }
            if (arg == "--version") {
                std::fputs(versionText("pelmora-history").c_str(), stdout);
                return 0;
            }
            if (arg == "--db") {
                if (++i >= argc)
                    throw UsageError{"--db needs a file"};
                db = argv[i];
            } else if (arg.starts_with("--db=")) {
                db = arg.substr(5);
            } else if (arg.starts_with("-")) {
                throw UsageError{"unknown option '" + std::string(arg) + "'"};
            } else {
                break;
            }
        }
        if (i < argc)
            command = argv[i++];
        for (; i < argc; ++i)
            args.emplace_back(argv[i]);
        if (db.empty())
            db = defaultHistoryPath();
        return run(db, command, args);
    } catch (const UsageError& e) {
        std::fputs(usageErrorText("pelmora-history", e.why).c_str(), stderr);
        return kUsageExitCode;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
