// SPDX-License-Identifier: GPL-3.0-or-later
// pelmora-read: reads a trades and an orders picture (two files, or a pair
// fetched from the picture server) as the program does after a pair command
// and prints what it found as one JSON object; with --store it also keeps
// them in the snapshot history, as the window does.
#include "base/command_line.h"
#include "base/error.h"
#include "history/store/history_store.h"
#include "cli/json_output.h"
#include "cli/signals_output.h"
#include "cli/options.h"
#include "base/pairs.h"
#include "base/platform.h"
#include "reading/png.h"
#include "cli/server_fetch.h"
#include "cli/tool_notices.h"
#include "history/intake.h"
#include "cli/workbook_export.h"
#include "base/write_target.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace pelmora;

const Option kPair{"--pair", "PAIR",
                   "the pictures' pair: EUR/USD, USD/JPY, USD/CAD, USD/CHF or EUR/GBP, in any case and form "
                   "(eur_usd, EURUSD)",
                   Option::Value::Needed, "a pair"};
const Option kFetch{"--fetch", "PAIR", "read the pair's two pictures straight from the picture server",
                    Option::Value::Needed, "a pair"};
const Option kServer{"--server", "URL",
                     "the picture server; default $PELMORA_PICTURE_SERVER, else the address saved in "
                     "$XDG_CONFIG_HOME/pelmora/pelmora.conf, else the build's",
                     Option::Value::Needed, "an address"};
const Option kXlsx{"--xlsx", "FILE", "also write the workbook the window's export writes, the price read applied",
                   Option::Value::Needed, "a file name"};
// The value is optional, so parsing alone cannot tell whether the next argument is a history or a
// picture; parseCommandLine settles that by counting the file names.
const Option kStore{"--store", "DB",
                    "keep the pictures and the reading in the history DB; default $PELMORA_HISTORY, else "
                    "$XDG_DATA_HOME/pelmora/history.sqlite",
                    Option::Value::Optional};

const OptionUse kOptions[] = {{&kPair}, {&kFetch}, {&kServer}, {&kXlsx}, {&kStore}};

std::string usage()
{
    // Puts a space before each option, so the result can follow the program's name or another
    // option directly.
    auto synopsis = [](std::initializer_list<const Option*> options) {
        std::string text;
        for (const Option* o : options)
            text += " " + optionSynopsis({o});
        return text;
    };
    std::string text = "usage: pelmora-read" + synopsis({&kPair, &kXlsx, &kStore}) + " TRADES.png ORDERS.png\n" +
                       "       pelmora-read " + optionSynopsis({&kFetch, OptionUse::Times::Required}) +
                       synopsis({&kServer, &kXlsx, &kStore}) + "\n" +
                       "       pelmora-read --help | --version\n";
    for (const OptionUse& use : kOptions)
        text += optionHelpLine(*use.option, 20);
    return text;
}

// What the command line asks for, checked.
struct ReadRequest {
    // 0 means that no --pair was given. The tests on pair and fetch rely on 0 not being the kind
    // of a real pair.
    std::int16_t pair = 0;
    std::int16_t fetch = 0;              // the pair to fetch from the picture server
    std::optional<std::string> server;
    std::optional<std::string> workbook;
    bool store = false;
    std::string db;                      // empty: the default history
    std::vector<std::string> files;
};

// Runs to its end before any picture is read. Whatever it returns has either a pair to fetch and
// no files, or exactly two files, and readAndPrint relies on that when it indexes files.
ReadRequest parseCommandLine(std::span<const std::string_view> args)
{
    const Arguments given = parseArguments(kOptions, args, "pelmora-read");
    ReadRequest r;
    if (const auto pair = given.value(kPair))
        r.pair = pairOption(*pair);
    if (const auto fetch = given.value(kFetch))
        r.fetch = pairOption(*fetch);
    if (const auto server = given.value(kServer))
        r.server = serverOption(*server);
    r.workbook = given.value(kXlsx);
    r.files = given.positional;
    // How many names should be left once the history's name, if there is one among them, has been
    // taken out.
    const std::size_t pictureFiles = r.fetch ? 0 : 2;
    for (const GivenOption& g : given.options) {
        if (g.option != &kStore)
            continue;
        r.store = true;
        // `--store DB`: the argument after --store is the history when one name too many is given.
        if (g.value)
            r.db = *g.value;
        else if (g.followedByArgument && r.files.size() == pictureFiles + 1) {
            r.db = r.files[g.positionalBefore];
            r.files.erase(r.files.begin() + static_cast<std::ptrdiff_t>(g.positionalBefore));
        }
    }
    // Naming the same pair in both options is allowed; only a contradiction is an error.
    if (r.fetch && r.pair && r.pair != r.fetch)
        throw UsageError{"--pair names another pair than --fetch"};
    if (r.server && !r.fetch)
        throw UsageError{"--server goes with --fetch"};
    // Comes before the count below, so that a file given beside --fetch gets this message and not
    // the one asking for two pictures.
    if (r.fetch && !r.files.empty())
        throw UsageError{"--fetch reads from the picture server: no picture files"};
    if (r.files.size() != pictureFiles)
        throw UsageError{"expected two pictures, the trades picture and the orders picture"};
    // The workbook would be written over the history.
    if (r.workbook && r.store && NamesSameFile(*r.workbook, r.db.empty() ? defaultHistoryPath() : r.db))
        throw UsageError{"--xlsx names the history that --store keeps the reading in: the workbook needs a file of "
                         "its own"};
    return r;
}

// Everything that can fail is done before the reading is printed, so an error in reading,
// exporting or storing leaves standard output empty.
int readAndPrint(const ReadRequest& r)
{
    ToolNotices notices;
    Snapshot s;
    std::int16_t kind = r.pair;
    // How the errors name each picture: as given on the command line, or its address.
    std::string tradesName = r.fetch ? std::string() : r.files[0];
    std::string ordersName = r.fetch ? std::string() : r.files[1];
    if (r.fetch) {
        kind = r.fetch;
        // The pointer is used without a test because fetch comes from pairOption, which has to
        // return a kind that findPair knows.
        const PairInfo& pair = *findPair(r.fetch);
        const std::string base = ToolPictureServer(r.server);
        // The addresses are put together once, so the one fetched, the one named in errors and the
        // one kept in the history are the same.
        s.source = SnapshotSource{SourceKind::Download, base + pair.tradesPath(), base + pair.ordersPath()};
        s.tradesPng = FetchToolPicture(s.source.trades);
        s.ordersPng = FetchToolPicture(s.source.orders);
        tradesName = s.source.trades;
        ordersName = s.source.orders;
    } else {
        s.tradesPng = readPngFile(r.files[0]);
        s.ordersPng = readPngFile(r.files[1]);
        // Absolute paths, so that the source kept in the history does not depend on the directory
        // the program was started in.
        s.source = SnapshotSource{SourceKind::Files, std::filesystem::absolute(r.files[0]).string(),
                                  std::filesystem::absolute(r.files[1]).string()};
    }
    // The pictures are decoded from the same bytes that are kept in the snapshot, so a stored
    // reading belongs to exactly the pictures stored with it. Without --pair or --fetch, kind is 0
    // here.
    s.reading = readPictures(decodePng(s.tradesPng, quotedFileName(tradesName)),
                             decodePng(s.ordersPng, quotedFileName(ordersName)), kind);
    // Written before the history is opened: if the workbook cannot be written, the exception
    // leaves the history without this snapshot.
    if (r.workbook)
        WriteWorkbookFile(SheetForReading(s.reading, LocalNow()), *r.workbook);
    nlohmann::ordered_json out = toJson(s.reading);
    if (r.store) {
        s.takenAt =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        // Declared before the store, which is given its address, so that it is destroyed after it.
        HistoryHealth health;
        HistoryStore history(r.db.empty() ? defaultHistoryPath() : r.db, HistoryStore::Access::Write, &health);
        const IntakeOutcome taken = TakeIn(history, s, defaultAlertRulesPath());
        // Notices go to standard error, so that standard output holds one JSON object and nothing
        // else.
        for (const std::string& notice : health.takeNotices())
            std::cerr << notice << "\n";
        out["id"] = taken.id;
        // False for any result other than Stored; the id is written in either case. Both keys come
        // after those of the reading, and "alerts" appears only when at least one alert fired.
        out["stored"] = taken.result == IntakeResult::Stored;
        if (!taken.alerts.empty()) {
            nlohmann::ordered_json alerts = nlohmann::ordered_json::array();
            for (const FiredAlert& alert : taken.alerts)
                alerts.push_back(FiredAlertRecord(alert));
            out["alerts"] = alerts;
        }
        notices.after(taken);
    }
    // The reading first: a slow desktop never holds it back.
    std::cout << formatReading(out) << std::flush;
    notices.finish();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const pelmora::Utf8Arguments utf8(argc, argv);
    pelmora::BinaryStandardStreams();
    // The views point into argv, so the list is made after utf8 has been given the arguments, and
    // utf8 stays alive until main ends.
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    // Looked for ahead of parsing, so that either option is answered even beside a wrong command
    // line. If both are given, the first one wins.
    for (const std::string_view arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::cout << usage();
            return 0;
        }
        if (arg == "--version") {
            std::cout << versionText("pelmora-read");
            return 0;
        }
    }
    try {
        return readAndPrint(parseCommandLine(args));
    } catch (const UsageError& e) {
        std::cerr << usageErrorText("pelmora-read", e.why);
        return kUsageExitCode;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
