// SPDX-License-Identifier: GPL-3.0-or-later
// pelmora-history on a small history: what each command prints, its errors,
// and the same output whatever the C library's locale.
#include "env_scope.h"
#include "cli/history_output.h"
#include "history_samples.h"
#include "history/store/history_store.h"
#include "locale_scope.h"
#include "program_checks.h"
#include "run_program.h"
#include "test_system.h"
#include "silent_bus.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <sstream>
#include <thread>

namespace pelmora::test {
namespace {

namespace fs = std::filesystem;

// Runs pelmora-history and pelmora-read on a scratch history and compares exit codes, output and
// error text. HistoryCli stores two sample snapshots, EUR/USD and, 20 minutes later, USD/JPY, and
// keeps them in memory so that expected rows can be built from their ids and readings. Tests that
// need damage change the closed file with raw SQL or overwrite it, then run the commands on it.
// Exit code 0 stands for success, 2 for a command line that is wrong in itself, and 1 for a
// request that could not be met in full.
constexpr std::int64_t kT0 = 1'260'785'133;  // 2009-12-14T10:05:33Z

// Rows come back without their newline. Empty output gives no rows, so a size of 0 means that
// nothing at all was printed.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Binary mode keeps line ends as they are on Windows too, so equal results mean equal files byte
// for byte. A file that cannot be opened gives an empty string.
std::string fileBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class HistoryCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Closed at the end of SetUp, before a test runs a command or opens the file again.
        HistoryStore store(db, HistoryStore::Access::Write);
        eurusd = sampleSnapshot("eurusd_basic", 1, kT0);
        usdjpy = sampleSnapshot("usdjpy_basic", 2, kT0 + 1200);
        // The source is replaced so that the history holds both kinds, a download here and files
        // in the other snapshot, and the list test can check how either is printed.
        usdjpy.source = SnapshotSource{SourceKind::Download, "http://127.0.0.1:8080/t.png", "http://127.0.0.1:8080/o.png"};
        // The id is known only once the row is stored. It is written back into the member so that
        // the tests can name the snapshot on a command line.
        eurusd.id = store.store(eurusd).id;
        usdjpy.id = store.store(usdjpy).id;
    }
    // Puts the fixture's history in front of the arguments. A test that needs another file calls
    // runHistory directly, as a second --db on the line would be a usage error.
    ProgramResult history(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--db", db});
        return runHistory(args);
    }

    // The order of these three members matters: dir refers to the path inside scratch, and db is
    // built from dir.
    ScratchFolder scratch;
    const fs::path& dir = scratch.path();
    const std::string db = (dir / "history.sqlite").string();
    Snapshot eurusd;
    Snapshot usdjpy;
};

TEST_F(HistoryCli, ListPrintsOneObjectPerSnapshotNewestFirst)
{
    const ProgramResult r = history({"list"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 2u);
    const nlohmann::ordered_json first = nlohmann::ordered_json::parse(out[0]);
    // Compared as ordered_json, so the order of the keys counts as well as their values. The
    // scales come from the sample's own reading.
    EXPECT_EQ(first, nlohmann::ordered_json::parse(
                         R"({"id":)" + std::to_string(usdjpy.id) +
                         R"(,"pair":"USD/JPY","takenAt":"2009-12-14T10:25:33Z","source":{"kind":"download",)"
                         R"("trades":"http://127.0.0.1:8080/t.png","orders":"http://127.0.0.1:8080/o.png"},)"
                         R"("currentPrice":110.25,"scaleTrades":)" +
                         std::to_string(usdjpy.reading.scaleTrades) +
                         R"(,"scaleOrders":)" + std::to_string(usdjpy.reading.scaleOrders) + "}"));
    const nlohmann::json second = nlohmann::json::parse(out[1]);
    EXPECT_EQ(second.at("id"), eurusd.id);
    EXPECT_EQ(second.at("takenAt"), "2009-12-14T10:05:33Z");
    EXPECT_EQ(second.at("source").at("kind"), "files");
    EXPECT_EQ(second.at("source").at("trades"), eurusd.source.trades);

    const ProgramResult filtered = history({"list", "--pair", "EUR_USD"});
    ASSERT_EQ(filtered.exitCode, 0) << filtered.err;
    // The filter must leave the row itself untouched, so the text is compared byte for byte with
    // the unfiltered one, final newline included.
    EXPECT_EQ(filtered.out, out[1] + "\n");
    // A known pair without snapshots is no error: the output is simply empty.
    EXPECT_EQ(history({"list", "--pair=USD/CHF"}).out, "");
}

// Rules live in the settings folder; a store by the reader checks them, and
// `alerts fired` lists what fired, oldest first.
TEST_F(HistoryCli, AlertRulesAreKeptCheckedAfterAStoreAndListedWhenFired)
{
    // The rules and the state are kept under the scratch folder, so the test neither sees nor
    // changes those of whoever runs it.
    EnvScope config(kConfigHomeVariable, (dir / "config").string());
    EnvScope state(kStateHomeVariable, (dir / "state").string());
    EnvScope bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* says;  // in the output or the error
    };
    // The cases run in this order on one set of rules and build on each other: the two successful
    // adds become rules 1 and 2, and the later duplicate is refused by pointing to rule 2 although
    // its case, spacing and number are written differently. A rule may come as separate words or
    // as one argument. Code 1 is for a rule that is refused or not there, 2 for a wrong use of the
    // command.
    const Case cases[] = {
        {{"alerts"}, 0, ""},
        {{"alerts", "add", "eurusd", "losingLongShare", "above", "1"}, 0, "Added rule 1: EUR/USD losingLongShare above 1"},
        {{"alerts", "add", "EUR/USD longShare crosses-above 70"}, 0, "Added rule 2: EUR/USD longShare crosses-above 70"},
        {{"alerts", "add", "EUR/USD", "longShare", "beside", "70"}, 1, "beside"},
        {{"alerts", "add"}, 2, "alerts add needs a rule"},
        {{"alerts", "remove", "7"}, 1, "There is no rule 7"},
        {{"alerts", "remove", "x"}, 2, "'x' is not the number of a rule"},
        {{"alerts", "sound"}, 2, "alerts takes list, add, remove or fired"},
        {{"alerts", "list", "x"}, 2, "alerts list takes nothing more"},
        {{"alerts", "remove", "1", "2"}, 2, "alerts remove needs the number of one rule"},
        {{"alerts", "list", "--pair", "EUR/USD"}, 2, "--pair goes with alerts fired"},
        {{"alerts", "add", "EUR-USD  LONGSHARE crosses-above 70.0"}, 1, "is kept already, as rule 2"},
        {{"alerts", "add", "EUR/USD longShare above 100"}, 1, "can never hold"},
        {{"alerts", "list"}, 0, "2  EUR/USD longShare crosses-above 70"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = history(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back() << ": " << r.err;
        // The text may be on either stream, so both are searched together. For the first case the
        // text is empty and is found anywhere; there the exit code is the check.
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << c.args.back() << ": " << r.out << r.err;
    }
    // The sample's losing longs are well above 1 %: the store fires the first rule only.
    const std::string fresh = (dir / "fresh.sqlite").string();
    // A new history is used because the fixture's one already holds these pictures as EUR/USD.
    const ProgramResult stored = runReader({"--pair", "EUR/USD", "--store", fresh, std::string(PELMORA_TEST_DATA) +
                                            "/pictures/eurusd_basic/trades.png", std::string(PELMORA_TEST_DATA) +
                                            "/pictures/eurusd_basic/orders.png"});
    ASSERT_EQ(stored.exitCode, 0) << stored.err;
    const nlohmann::json reading = nlohmann::json::parse(stored.out);
    ASSERT_EQ(reading["alerts"].size(), 1u) << stored.out;
    EXPECT_EQ(reading["alerts"][0]["alert"], "EUR/USD losingLongShare above 1");
    const std::vector<std::string> fired =
        lines(runHistory({"--db", fresh, "alerts", "fired", "--pair", "EUR/USD"}).out);
    ASSERT_EQ(fired.size(), 1u);
    // The entry in the fired list points back to the snapshot by the id that the reader printed
    // when it stored it.
    EXPECT_EQ(nlohmann::json::parse(fired[0])["snapshot"], reading["id"]);
    EXPECT_EQ(history({"alerts", "remove", "1"}).out, "Removed rule 1: EUR/USD losingLongShare above 1\n");
    // The numbers are places in the list, not lasting ids: once rule 1 is gone, the former rule 2
    // is listed as 1. A script that removes several rules has to count with that.
    EXPECT_EQ(history({"alerts", "list"}).out, "1  EUR/USD longShare crosses-above 70\n");
    // Kept, with a word on stderr: no USD/CAD snapshot yet, a level far from every EUR/USD price.
    const ProgramResult none = history({"alerts", "add", "usdcad losingShortShare above 60"});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.err, "Warning: There is no USD/CAD snapshot yet to compare 'USD/CAD losingShortShare above 60' "
                        "with; the rule is kept.\n");
    const ProgramResult far = history({"alerts", "add", "EUR/USD buyStopsPrice above 150"});
    EXPECT_EQ(far.exitCode, 0);
    EXPECT_EQ(far.err, "Warning: 150 is further from every stored EUR/USD price than its pictures reach; the rule "
                       "'EUR/USD buyStopsPrice above 150' is kept.\n");
    EXPECT_EQ(lines(history({"alerts", "list"}).out).size(), 3u);
}

// The store is done before the desktop is asked; a bus that never answers
// costs the notice its bound and is said once.
TEST_F(HistoryCli, AStoreThatFiresOnASilentBusEndsWithinTheBoundAndSaysSoOnce)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no session bus; its notices go to the window's tray";
#else
    EnvScope config(kConfigHomeVariable, (dir / "config").string());
    // Two rules are set so that one store fires twice; a message printed per notice would then
    // appear two times.
    for (const char* rule : {"EUR/USD losingLongShare above 1", "EUR/USD losingLongShare above 2"})
        ASSERT_EQ(history({"alerts", "add", rule}).exitCode, 0);
    SilentBus bus(dir / "bus", SilentBus::Answers::GreetingOnly);
    // Without a bound socket the reader would fail to connect at once, and the wait would not be
    // tested.
    ASSERT_TRUE(bus.bound());
    EnvScope address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult stored = runReader({"--pair", "EUR/USD", "--store", (dir / "fresh.sqlite").string(),
                                            std::string(PELMORA_TEST_DATA) + "/pictures/eurusd_basic/trades.png",
                                            std::string(PELMORA_TEST_DATA) + "/pictures/eurusd_basic/orders.png"});
    // The 5 s leave room for one wait of 2 s and for reading the pictures. Two waits would fit as
    // well, so the single message is proved by the exact error text below and not by the time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // A notice that could not be shown does not spoil the store: the exit code is 0 and both
    // alerts are in the JSON.
    ASSERT_EQ(stored.exitCode, 0) << stored.err;
    EXPECT_EQ(nlohmann::json::parse(stored.out)["alerts"].size(), 2u);
    EXPECT_EQ(stored.err, "A desktop notice was not shown: the session bus did not answer within 2 s\n");
#endif
}

TEST_F(HistoryCli, RulesAddedAtOnceByManyProgramsAreAllKept)
{
    EnvScope config(kConfigHomeVariable, (dir / "config").string());
    constexpr int kPrograms = 20;
    std::vector<std::thread> programs;
    std::atomic<int> failed{0};
    // Each thread adds a rule with its own level, 1 to 20, so no add can be refused as a
    // duplicate. A program that read the rules, added its own and wrote them back without regard
    // to the others would lose some, and the count would fall short of 20.
    for (int k = 0; k < kPrograms; ++k)
        programs.emplace_back([&, k] {
            // The failures are counted in an atomic and checked after the join, because the
            // threads run this at the same time.
            if (history({"alerts", "add", "EUR/USD longShare above " + std::to_string(k + 1)}).exitCode != 0)
                ++failed;
        });
    for (std::thread& t : programs)
        t.join();
    EXPECT_EQ(failed, 0);
    const std::string listed = history({"alerts", "list"}).out;
    EXPECT_EQ(lines(listed).size(), static_cast<std::size_t>(kPrograms));
    // The newline is part of the search: "above 1" alone would also be found in "above 10".
    for (int k = 0; k < kPrograms; ++k)
        EXPECT_NE(listed.find("above " + std::to_string(k + 1) + "\n"), std::string::npos) << k;
}

TEST_F(HistoryCli, ListGoesOnPastADamagedRowMarksItAndExits1AtTheEnd)
{
    {
        HistoryStore store(db, HistoryStore::Access::Write);
        // The new rows get the ids 3, 4 and 5 at one, two and three hours after kT0. Newest first,
        // the list then runs 5, 4, 3, 2, 1, which makes id 4 the second row.
        for (int k = 0; k < 3; ++k)
            store.store(sampleSnapshot(k % 2 ? "usdjpy_basic" : "eurusd_basic", k % 2 ? 2 : 1, kT0 + 3600 * (k + 1), k + 1));
    }
    // Taken before the damage, to compare the other four rows with afterwards.
    const std::vector<std::string> whole = lines(history({"list"}).out);
    ASSERT_EQ(whole.size(), 5u);
    {
        // The second newest row holds a value no Pelmora writes.
        SQLite::Database raw(db, SQLite::OPEN_READWRITE);
        // Written past the store with plain SQL, on a connection of its own that closes with the
        // block before the list is run.
        raw.exec("UPDATE snapshot SET source_kind = 'bogus' WHERE id = 4");
    }
    const ProgramResult listed = history({"list"});
    EXPECT_EQ(listed.exitCode, 1);
    const std::vector<std::string> rows = lines(listed.out);
    ASSERT_EQ(rows.size(), 5u) << listed.out;
    EXPECT_EQ(rows[0], whole[0]);
    // The damaged row keeps its place and is still a JSON object with its id, so a script can go
    // on reading line by line. The failure shows in that row, in the exit code and in the count on
    // stderr.
    EXPECT_EQ(nlohmann::json::parse(rows[1])["id"], 4);
    EXPECT_NE(rows[1].find("Snapshot 4 cannot be read"), std::string::npos) << rows[1];
    EXPECT_EQ(std::vector(rows.begin() + 2, rows.end()), std::vector(whole.begin() + 2, whole.end()));
    EXPECT_NE(listed.err.find("1 snapshot could not be read. \"pelmora-history check\""), std::string::npos)
        << listed.err;
}

TEST_F(HistoryCli, ShowPrintsTheReadersJsonWithIdTimeAndSource)
{
    const ProgramResult r = history({"show", std::to_string(usdjpy.id)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    nlohmann::ordered_json shown = nlohmann::ordered_json::parse(r.out);
    EXPECT_EQ(shown.at("id"), usdjpy.id);
    EXPECT_EQ(shown.at("takenAt"), "2009-12-14T10:25:33Z");
    EXPECT_EQ(shown.at("source").at("orders"), "http://127.0.0.1:8080/o.png");
    // These three keys belong to the stored snapshot and not to the reading; a plain run of the
    // reader does not print them, so they go before the comparison.
    shown.erase("id");
    shown.erase("takenAt");
    shown.erase("source");
    // The rest is what pelmora-read prints for the same pictures.
    const std::string pictures = std::string(PELMORA_TEST_DATA) + "/pictures/usdjpy_basic/";
    const ProgramResult read = runReader({"--pair", "USD/JPY", pictures + "trades.png", pictures + "orders.png"});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(shown, nlohmann::ordered_json::parse(read.out));
}

TEST_F(HistoryCli, ExportGivesBackTheExactFiles)
{
    // Neither of the two folders exists yet, so the export has to create both levels.
    const fs::path out = dir / "new" / "folder";
    const ProgramResult r = history({"export", std::to_string(eurusd.id), out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // The exported files are compared with the sample pictures on disk, which shows that the
    // database keeps the bytes as they came and does not encode the pictures again.
    const std::string pictures = std::string(PELMORA_TEST_DATA) + "/pictures/eurusd_basic/";
    EXPECT_EQ(fileBytes(out / "trades.png"), fileBytes(pictures + "trades.png"));
    EXPECT_EQ(fileBytes(out / "orders.png"), fileBytes(pictures + "orders.png"));
}

// A place for a picture that is no regular file is refused before either
// picture is written, and at once: a FIFO is never opened.
TEST_F(HistoryCli, ExportRefusesAPlaceThatIsNoFileAndWritesNothing)
{
    struct Case {
        const char* name;
        const char* taken;  // the picture whose place is taken
        bool fifo;          // else a folder
        const char* why;
    };
    const Case cases[] = {
        {"FifoForOrders", "orders.png", true, "not a regular file"},
        {"FolderForTrades", "trades.png", false, "it is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / c.name;
        fs::create_directories(out);
        const fs::path taken = out / c.taken;
        // The FIFO is made here, before the command runs, and MakeFifo says whether the system
        // could do it.
        if (c.fifo && !MakeFifo(taken))
            continue;  // Windows has no FIFOs; the folder case stands for both there
        if (!c.fifo)
            fs::create_directory(taken);
        const ProgramResult r = history({"export", std::to_string(eurusd.id), out.string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "Cannot write \"" + taken.string() + "\": " + c.why + ". Nothing was written.\n");
        // The folder is listed to see that the picture whose place was free is not there either.
        // With the FIFO at orders.png, for example, a trades.png left behind would be a second
        // entry and fail the comparison.
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(out))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{c.taken});
    }
}

// A workbook over the history would replace it: refused, by any name.
TEST_F(HistoryCli, TheWorkbookMayNotBeTheHistory)
{
    // The whole file is kept in memory; equal bytes afterwards show that neither a workbook nor a
    // new snapshot was written.
    const std::string before = fileBytes(db);
    const std::string pictures = std::string(PELMORA_TEST_DATA) + "/pictures/eurusd_basic/";
    const fs::path link = dir / "link.sqlite";
    // The second name has an extra "." folder in it, so it differs from the first as text but
    // leads to the same file. Comparing the two option values as strings would miss it, and the
    // link below as well.
    std::vector<std::string> names{db, (dir / "." / fs::path(db).filename()).string()};
    // Where the system makes no link (Wine), the other two names stand.
    if (MakeSymlink(db, link).empty())
        names.push_back(link.string());
    for (const std::string& workbook : names) {
        SCOPED_TRACE(workbook);
        const ProgramResult r = runReader({"--pair", "EUR/USD", "--xlsx", workbook, "--store", db,
                                           pictures + "trades.png", pictures + "orders.png"});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("--xlsx names the history that --store keeps the reading in"), std::string::npos)
            << r.err;
        EXPECT_EQ(fileBytes(db), before);
    }
}

TEST_F(HistoryCli, CsvHasOneRowPerProfileValue)
{
    const ProgramResult r = history({"csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> out = lines(r.out);
    // One header, then 8 profiles of 180 values for each of the two snapshots: 1 + 2 * 1440 = 2881
    // rows. There is a row for a value of 0 too.
    ASSERT_EQ(out.size(), 1u + 2 * 8 * 180);
    EXPECT_EQ(out[0], "takenAt,pair,currentPrice,series,i,value");
    // Newest first; within a snapshot the profiles in the reader's order.
    EXPECT_EQ(out[1], "2009-12-14T10:25:33Z,USD/JPY,110.25,TradeBuyAbove,0,0");
    const std::string last = "2009-12-14T10:05:33Z,EUR/USD,1.2345,OrderSellBelow,179," +
                                 std::to_string(eurusd.reading.profiles.OrderSellBelow[179]);
    EXPECT_EQ(out.back(), last);
    // Past the header, the 1440 rows of the newer snapshot and the 180 of the older one's first
    // profile, index 7 of its second profile is out[1628]. This pins down the order of the
    // profiles in between and not just both ends.
    EXPECT_EQ(out[1 + 1440 + 180 + 7],
              "2009-12-14T10:05:33Z,EUR/USD,1.2345,TradeSellAbove,7," +
                  std::to_string(eurusd.reading.profiles.TradeSellAbove[7]));

    const ProgramResult one = history({"csv", "--pair", "USD/JPY"});
    EXPECT_EQ(lines(one.out).size(), 1u + 1440);
}

struct ErrorCase {
    std::string name;
    std::vector<std::string> args;  // after --db <the small history>, unless they name one
    int exitCode;
    std::string says;
};

// Lets GoogleTest print a failing case by its name; it has to be in the namespace of ErrorCase to
// be found.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Inherits the fixture, so every case starts on its own new history with the two snapshots.
class HistoryCliErrors : public HistoryCli, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(HistoryCliErrors, ExitCodeAndTextOnStderr)
{
    const ErrorCase& c = GetParam();
    // A case that begins with --db brings its own history; the others get the fixture's. The test
    // for empty comes first because NoCommand has no args[0] to look at. SecondDb starts with
    // "list", so it gets the fixture's --db as well, and that makes its own the second one.
    const ProgramResult r = !c.args.empty() && c.args[0] == "--db" ? runHistory(c.args) : history(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // A wrong command line must also be reported in the common form of a usage error; the errors
    // with code 1 are checked for their text alone.
    if (c.exitCode == 2)
        expectUsageError(r.err, "pelmora-history", c.says);
}

// Code 2 covers what can be seen from the words alone, such as "12abc" for an id. Code 1 needs a
// look at the history: 999 is a well-formed id that no snapshot has. The names must be unique,
// since each becomes part of a test name.
INSTANTIATE_TEST_SUITE_P(
    Table, HistoryCliErrors,
    ::testing::Values(ErrorCase{"NoCommand", {}, 2, "no command given"},
                      ErrorCase{"UnknownCommand", {"purge"}, 2, "unknown command 'purge'"},
                      ErrorCase{"UnknownOption", {"--verbose", "list"}, 2, "unknown option '--verbose'"},
                      ErrorCase{"UnknownPair", {"list", "--pair", "EUR/JPY"}, 2,
                                "unknown pair 'EUR/JPY': a pair is EUR/USD, USD/JPY, USD/CAD, USD/CHF or EUR/GBP"},
                      ErrorCase{"SecondPair", {"list", "--pair", "EUR/USD", "--pair=usdjpy"}, 2,
                                "--pair is given twice; list takes one"},
                      ErrorCase{"SecondDb", {"list", "--db", "other.sqlite"}, 2, "--db is given twice"},
                      ErrorCase{"OptionNotTaken", {"show", "1", "--pair", "EUR/USD"}, 2, "unknown option '--pair'"},
                      ErrorCase{"FlagWithValue", {"list", "--include-hidden=yes"}, 2, "--include-hidden takes no value"},
                      ErrorCase{"HelpUnknown", {"help", "purge"}, 2, "unknown command 'purge'"},
                      ErrorCase{"HideNoId", {"hide"}, 2, "hide needs one or more snapshot ids"},
                      ErrorCase{"UnhideBadId", {"unhide", "1", "x"}, 2, "'x' is not a snapshot id"},
                      ErrorCase{"HideMissing", {"hide", "1", "999"}, 1, "There is no snapshot 999 in the history"},
                      ErrorCase{"ListExtra", {"list", "extra"}, 2, "unexpected 'extra'"},
                      ErrorCase{"ShowNoId", {"show"}, 2, "show needs a snapshot id"},
                      ErrorCase{"ShowBadId", {"show", "12abc"}, 2, "'12abc' is not a snapshot id"},
                      ErrorCase{"ExportNoFolder", {"export", "1"}, 2, "export needs a snapshot id and a folder"},
                      ErrorCase{"BackupNoFile", {"backup"}, 2, "backup needs the file to write"},
                      ErrorCase{"CheckExtra", {"check", "x"}, 2, "check takes no arguments"},
                      ErrorCase{"SalvageNoFile", {"salvage"}, 2, "salvage needs the new history's file"},
                      ErrorCase{"ShowMissing", {"show", "999"}, 1, "There is no snapshot 999 in the history"},
                      ErrorCase{"ExportMissing", {"export", "999", "/tmp"}, 1, "There is no snapshot 999"},
                      ErrorCase{"NoSuchHistory", {"--db", "/nonexistent/h.sqlite", "list"}, 1,
                                "The history \"/nonexistent/h.sqlite\" does not exist yet."},
                      ErrorCase{"HideInNoHistory", {"--db", "/nonexistent/h.sqlite", "hide", "1"}, 1,
                                "The history \"/nonexistent/h.sqlite\" does not exist yet."}),
    [](const auto& tc) { return tc.param.name; });

TEST_F(HistoryCli, ACorruptHistoryIsAnErrorForEveryCommand)
{
    // Overwrites the whole file with bytes that are no SQLite header. The temporary stream closes
    // at the end of the statement, so the commands see the final content.
    std::ofstream(db, std::ios::binary | std::ios::trunc) << std::string(8192, '\x5a');
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list"}, {"csv"}, {"show", "1"}}) {
        const ProgramResult r = history(args);
        EXPECT_EQ(r.exitCode, 1) << args[0];
        // Not even the header row of csv may come out before the history is known to be readable.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "The history \"" + db + "\" cannot be read: file is not a database\n");
    }
}

// What a copy of the history file alone lists: the log beside it left behind.
std::string listOfTheFileAlone(const std::string& db)
{
    // The copy gets a folder of its own because SQLite looks for a log beside the database, under
    // its name. Here it finds none, so rows that were still only in the log would be missing from
    // the list.
    const ScratchFolder copy;
    const std::string alone = (copy.path() / "history.sqlite").string();
    fs::copy_file(db, alone);
    return runHistory({"--db", alone, "list"}).out;
}

TEST_F(HistoryCli, AfterEachCommandTheFileAloneHoldsEverything)
{
    const std::string pictures = std::string(PELMORA_TEST_DATA) + "/pictures/eurusd_basic/";
    const std::string full = history({"list"}).out;
    ASSERT_EQ(lines(full).size(), 2u);
    EXPECT_EQ(listOfTheFileAlone(db), full);
    // The same pictures under another pair are a new snapshot, so the history grows from two to
    // three.
    const ProgramResult stored =
        runReader({"--pair", "EUR/GBP", "--store", db, pictures + "trades.png", pictures + "orders.png"});
    ASSERT_EQ(stored.exitCode, 0) << stored.err;
    // Commands that only read are tried as well: opening the history for them must not leave the
    // file dependent on a log. After each one the copy has to list all three snapshots.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list"}, {"csv"}, {"check"},
                                                 {"show", std::to_string(eurusd.id)}}) {
        const ProgramResult r = history(args);
        EXPECT_EQ(r.exitCode, 0) << args[0] << ": " << r.err;
        EXPECT_EQ(lines(listOfTheFileAlone(db)).size(), 3u) << args[0];
    }
}

TEST_F(HistoryCli, ABackupWhileARecordingWritesIsWholeAndAsTheHistoryWas)
{
    std::atomic<bool> done{false};
    std::vector<std::int64_t> ids;
    // The thread opens its own store and adds up to 30 snapshots while the backup runs. Their
    // times rise and are all later than the fixture's two, so each new one goes to the top of the
    // list.
    std::thread recording([&] {
        HistoryStore store(db, HistoryStore::Access::Write);
        for (int i = 1; i <= 30 && !done; ++i)
            ids.push_back(store.store(sampleSnapshot("eurusd_basic", 1, kT0 + 2400 + i, i)).id);
    });
    const std::string backup = (dir / "backup.sqlite").string();
    const ProgramResult r = history({"backup", backup});
    // Ends the recording early if it is still going. The join comes before the first ASSERT,
    // because leaving the test with a thread still joinable would end the whole program.
    done = true;
    recording.join();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const ProgramResult check = runHistory({"--db", backup, "check"});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    // The history as it stood at one moment: the older snapshots, each whole.
    const std::vector<std::string> copied = lines(runHistory({"--db", backup, "list"}).out);
    const std::vector<std::string> now = lines(history({"list"}).out);
    ASSERT_GE(copied.size(), 2u);
    ASSERT_LE(copied.size(), now.size());
    // New snapshots are listed first, so the history of an earlier moment is the tail of the
    // present list. If the backup holds 7 rows and the history now has 20, the 7 must equal the
    // last 7 of the 20. A row missing in the middle or only half copied would break this.
    EXPECT_EQ(copied, std::vector<std::string>(now.end() - static_cast<std::ptrdiff_t>(copied.size()), now.end()));
    // Never over a file that is there.
    const ProgramResult again = history({"backup", backup});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, "The backup \"" + backup + "\" exists already; a backup goes to a new file only.\n");
}

TEST_F(HistoryCli, CheckAndSalvageSayWhatTheyFound)
{
    const ProgramResult good = history({"check"});
    EXPECT_EQ(good.exitCode, 0);
    EXPECT_EQ(good.out, "Checked 2 snapshots in \"" + db + "\": nothing is wrong.\n");
    {
        // A stored reading that its pictures do not give.
        SQLite::Database raw(db, SQLite::OPEN_READWRITE);
        // The pictures stay as they are and the stored scale alone is changed, so the fault can
        // only be found by reading the pictures again and comparing.
        raw.exec("UPDATE snapshot SET scale_orders = 301 WHERE id = " + std::to_string(eurusd.id));
    }
    {
        // A time past any clock's.
        SQLite::Database raw(db, SQLite::OPEN_READWRITE);
        // The largest value of a signed 64-bit integer. The check must report the time as such; it
        // could not be turned into a four-digit year.
        raw.exec("UPDATE snapshot SET taken_at = 9223372036854775807 WHERE id = " + std::to_string(usdjpy.id));
    }
    const ProgramResult late = history({"check"});
    EXPECT_EQ(late.exitCode, 1);
    EXPECT_NE(late.out.find("Snapshot " + std::to_string(usdjpy.id) + ": its time, 9223372036854775807 seconds "
                            "since 1970, lies outside the years 1970 to 9999."),
              std::string::npos)
        << late.out;
    {
        SQLite::Database raw(db, SQLite::OPEN_READWRITE);
        // Puts the right time back, so the next check finds one fault, the changed scale, and the
        // full text of its report can be compared.
        raw.exec("UPDATE snapshot SET taken_at = " + std::to_string(kT0 + 1200) + " WHERE id = " +
                 std::to_string(usdjpy.id));
    }
    const ProgramResult bad = history({"check"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.out, "Snapshot " + std::to_string(eurusd.id) +
                           ": what is stored as read differs from a fresh reading of its pictures.\n"
                           "Checked 2 snapshots in \"" + db + "\": 1 fault. \"pelmora-history salvage NEW_FILE\" "
                           "copies every snapshot that can still be read into a new history.\n");
    const std::string saved = (dir / "saved.sqlite").string();
    const ProgramResult salvage = history({"salvage", saved});
    EXPECT_EQ(salvage.exitCode, 0) << salvage.err;
    // Both snapshots are saved: USD/JPY as it is stored and EUR/USD read again from its pictures.
    // The fault therefore does not travel into the new history, which passes its own check below.
    EXPECT_EQ(salvage.out,
              "Copied 2 snapshots into \"" + saved + "\" (1 read again from their pictures); 0 were lost.\n");
    const std::vector<std::string> left = lines(runHistory({"--db", saved, "list"}).out);
    ASSERT_EQ(left.size(), 2u);
    // The undamaged snapshot must be listed in the new history with the same text as in the old
    // one, id included.
    EXPECT_EQ(left[0], lines(history({"list"}).out)[0]);
    EXPECT_EQ(runHistory({"--db", saved, "check"}).exitCode, 0);
}

TEST_F(HistoryCli, AnEmptyFileIsAnEmptyHistoryAndOneWithoutTablesFailsTheCheck)
{
    const std::string empty = (dir / "empty.sqlite").string();
    // Creates a file of 0 bytes. To SQLite that is a valid database without tables, and the
    // commands treat it as a history without snapshots.
    std::ofstream(empty, std::ios::binary).close();
    const std::vector<std::vector<std::string>> commands = {
        {"list"}, {"grid", "--pair", "EUR/USD", "--series", "orders-buy"}, {"check"}};
    for (const std::vector<std::string>& command : commands) {
        std::vector<std::string> args{"--db", empty};
        args.insert(args.end(), command.begin(), command.end());
        const ProgramResult r = runHistory(args);
        EXPECT_EQ(r.exitCode, 0) << command[0] << ": " << r.err;
        EXPECT_EQ(r.err, "") << command[0];
    }
    {
        SQLite::Database raw(empty, SQLite::OPEN_READWRITE);
        // Creating a table makes SQLite write its header and pages; dropping it and VACUUM leave a
        // proper database without any table. The file is no longer empty, so the check counts it
        // as a fault where it accepted 0 bytes.
        raw.exec("CREATE TABLE t (x); DROP TABLE t; VACUUM");
    }
    const ProgramResult check = runHistory({"--db", empty, "check"});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.out.find("The file is a database without Pelmora's tables: it holds no snapshots."),
              std::string::npos)
        << check.out;
}

TEST_F(HistoryCli, HostileHistoriesGetAClearMessageAndTheRestStaysReadable)
{
    // A source name that is not UTF-8, and a stored picture over the limit.
    Snapshot odd = sampleSnapshot("eurusd_basic", 3, kT0 + 2400);
    // The byte 0xFF cannot occur in UTF-8, and JSON text has to be UTF-8. The list must therefore
    // print it as the visible characters \xFF instead of failing on the row.
    odd.source.trades = "/tmp/\xff" "x.png";
    std::int64_t huge = 0;
    {
        HistoryStore store(db, HistoryStore::Access::Write);
        store.store(odd);
        huge = store.store(sampleSnapshot("eurusd_basic", 4, kT0 + 3600)).id;
    }
    {
        SQLite::Database raw(db, SQLite::OPEN_READWRITE);
        // 20000000 bytes are over the limit of 16 MiB, which is 16777216. zeroblob makes the value
        // inside SQLite, so the test needs no such buffer itself.
        raw.exec("UPDATE snapshot_data SET orders_png = zeroblob(20000000) WHERE snapshot_id = " +
                 std::to_string(huge));
    }
    const ProgramResult list = history({"list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    ASSERT_EQ(lines(list.out).size(), 4u);
    // The oversized snapshot is the newest, at one hour after kT0, so the one with the odd name,
    // at 40 minutes, is the second row.
    EXPECT_EQ(nlohmann::json::parse(lines(list.out)[1]).at("source").at("trades"), "/tmp/\\xFFx.png");
    const ProgramResult show = history({"show", std::to_string(huge)});
    // show prints the reading and needs no picture, so it still works on this snapshot, while
    // export has to refuse it.
    EXPECT_EQ(show.exitCode, 0) << show.err;
    const ProgramResult exported = history({"export", std::to_string(huge), (dir / "out").string()});
    EXPECT_EQ(exported.exitCode, 1);
    EXPECT_EQ(exported.err, "The orders picture of snapshot " + std::to_string(huge) + " in the history \"" + db +
                                "\" is 20000000 bytes, more than a picture may be (16 MiB). It is not loaded.\n");
    const ProgramResult check = history({"check"});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.out.find("20000000 bytes"), std::string::npos) << check.out;

    // A FIFO named as the history, or a device (Windows' reserved names):
    // refused at once, nothing waits on it.
    std::vector<std::string> specials;
    if (kWindows) {
        specials = {"NUL", "CON", "\\\\.\\NUL", (dir / "NUL").string()};
    } else {
        specials = {(dir / "fifo.sqlite").string()};
        // Opening a FIFO for reading normally blocks until something opens it for writing, and
        // nothing here does. If the command opened it, this test would hang instead of failing.
        ASSERT_TRUE(MakeFifo(specials[0]));
    }
    for (const std::string& special : specials) {
        for (const char* command : {"list", "check"}) {
            const ProgramResult r = runHistory({"--db", special, command});
            EXPECT_EQ(r.exitCode, 1) << special;
            EXPECT_EQ(r.err, "The history \"" + special + "\" cannot be opened: not a regular file.\n");
        }
    }
}

TEST_F(HistoryCli, HelpGoesToStdout)
{
    const ProgramResult r = runHistory({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    // rfind with position 0 tests for a prefix: the usage must be the very start of the output.
    EXPECT_EQ(r.out.rfind("usage: pelmora-history [--db DB] COMMAND\n", 0), 0u) << r.out;
    // The commands with their summaries, then the shared options, then the server's note.
    const std::size_t list = r.out.find("\n  list ");
    const std::size_t help = r.out.find("\n  help ");
    const std::size_t pair = r.out.find("\n  --pair PAIR ");
    const std::size_t url = r.out.find("\nURL: ");
    // A text that is not found gives npos, the largest value, so a missing list, help or pair
    // breaks this chain of comparisons. A missing URL note would pass it, and for that reason gets
    // a check of its own.
    EXPECT_LT(list, help) << r.out;
    EXPECT_LT(help, pair) << r.out;
    EXPECT_LT(pair, url) << r.out;
    EXPECT_NE(url, std::string::npos) << r.out;
    EXPECT_EQ(runHistory({"help"}).out, r.out);
}

// Every command answers --help with its own usage, before anything else on
// its line is looked at, and `help COMMAND` says the same.
TEST_F(HistoryCli, EveryCommandAnswersHelp)
{
    struct Case {
        std::string command;
        std::string synopsis;  // the usage's first line after "[--db DB] "
    };
    const Case cases[] = {
        {"list", "list [--pair PAIR] [--include-hidden]"},
        {"show", "show ID"},
        {"export", "export ID DIR"},
        {"csv", "csv [--pair PAIR] [--include-hidden]"},
        {"grid", "grid --pair PAIR --series SERIES [--mode MODE] [--bin-pips W] [--from ISO] [--to ISO] [--include-hidden]"},
        {"signals", "signals [--pair PAIR] [--from ISO] [--to ISO] [--bin-pips W] [--include-hidden]"},
        {"crowd", "crowd [--bin-pips W] [--include-hidden] [--json]"},
        {"record", "record [--pair PAIR]... [--server URL]"},
        {"hide", "hide ID..."},
        {"unhide", "unhide ID..."},
        {"backup", "backup FILE"},
        {"check", "check"},
        {"salvage", "salvage NEW_FILE"},
        {"help", "help [COMMAND]"},
    };
    // The general usage is fetched once and searched for each command in the loop.
    const std::string general = runHistory({"--help"}).out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // A wrong option or a missing history does not stand in the way.
        const ProgramResult r = runHistory({"--db", "/nonexistent/h.sqlite", c.command, "--wrong", "--help"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // A long synopsis goes on over indented lines.
        const std::string flat = std::regex_replace(r.out, std::regex("\n +"), " ");
        EXPECT_EQ(flat.rfind("usage: pelmora-history [--db DB] " + c.synopsis + "\n", 0), 0u) << r.out;
        EXPECT_EQ(runHistory({c.command, "-h"}).out, r.out);
        const ProgramResult byHelp = runHistory({"help", c.command});
        EXPECT_EQ(byHelp.exitCode, 0);
        EXPECT_EQ(byHelp.out, r.out);
        // The general usage lists it.
        EXPECT_NE(general.find("\n  " + c.command + " "), std::string::npos);
    }
    EXPECT_NE(runHistory({"record", "--help"}).out.find("$PELMORA_PICTURE_SERVER"), std::string::npos);
    // A shared option says each command's own default.
    EXPECT_NE(runHistory({"grid", "--help"}).out.find("wide (default 1)"), std::string::npos);
    EXPECT_NE(runHistory({"signals", "--help"}).out.find("wide (default 10)"), std::string::npos);
}

TEST_F(HistoryCli, PairsInAnyCaseAndForm)
{
    const std::string eurusdOnly = history({"list", "--pair", "EUR/USD"}).out;
    ASSERT_EQ(lines(eurusdOnly).size(), 1u);
    // The last entry holds the option and its value in one word; the loop passes it on as it is,
    // while the others get --pair in front.
    for (const char* name : {"eur/usd", "EURUSD", "eur_usd", "Eur-Usd", "--pair=eurusd"}) {
        const std::vector<std::string> args = std::string(name).starts_with("--")
                                                  ? std::vector<std::string>{"list", name}
                                                  : std::vector<std::string>{"list", "--pair", name};
        const ProgramResult r = history(args);
        EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
        EXPECT_EQ(r.out, eurusdOnly) << name;
    }
    // An unknown pair, a known one with a letter too many, and one with the slash in the wrong
    // place: a separator is accepted between the two currencies, not anywhere. The error must name
    // all five pairs.
    for (const char* wrong : {"EUR/JPY", "EURUSDX", "EU/RUSD"}) {
        const ProgramResult r = history({"list", "--pair", wrong});
        EXPECT_EQ(r.exitCode, 2) << wrong;
        for (const char* pair : {"EUR/USD", "USD/JPY", "USD/CAD", "USD/CHF", "EUR/GBP"})
            EXPECT_NE(r.err.find(pair), std::string::npos) << wrong << ": " << r.err;
    }
}

TEST_F(HistoryCli, HiddenSnapshotsAreLeftOutUnlessAsked)
{
    const std::string both = history({"list"}).out;
    const std::string id = std::to_string(eurusd.id);
    const ProgramResult hid = history({"hide", id, id, id});
    ASSERT_EQ(hid.exitCode, 0) << hid.err;
    EXPECT_EQ(hid.out, "Hid 1 snapshot.\n") << "an id given three times is one snapshot";
    // Hiding again is no error; the answer counts what changed and what was hidden before.
    EXPECT_EQ(history({"hide", id}).out, "Hid 0 snapshots; 1 was hidden already.\n");

    struct Case {
        std::vector<std::string> args;
        std::size_t lines;
    };
    // EUR/USD is the hidden one. Without it csv has its header and the 1440 rows of USD/JPY, and
    // grid has no snapshot left for the pair, so it prints the header alone. With --include-hidden
    // the 358 bins come back.
    const Case cases[] = {
        {{"list"}, 1},
        {{"list", "--include-hidden"}, 2},
        {{"list", "--pair", "EUR/USD"}, 0},
        {{"csv"}, 1 + 1440},
        {{"csv", "--include-hidden"}, 1 + 2 * 1440},
        {{"grid", "--pair", "EUR/USD", "--series", "orders-buy"}, 1},
        {{"grid", "--pair", "EUR/USD", "--series", "orders-buy", "--include-hidden"}, 1 + 358},
    };
    for (const Case& c : cases) {
        const ProgramResult r = history(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(lines(r.out).size(), c.lines) << c.args[0] << " " << c.args.back();
    }
    // With them, a hidden one says so and reads as before otherwise.
    const std::vector<std::string> all = lines(history({"list", "--include-hidden"}).out);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], lines(both)[0]);
    // The expected row is the old one with its closing brace cut off and the new key put at the
    // end, so the mark may not move or change any other key.
    EXPECT_EQ(all[1], lines(both)[1].substr(0, lines(both)[1].size() - 1) + ",\"hidden\":true}");
    // A wrong id among them changes nothing.
    EXPECT_EQ(history({"unhide", id, "999"}).exitCode, 1);
    EXPECT_EQ(lines(history({"list"}).out).size(), 1u);

    const ProgramResult shown = history({"unhide", id, std::to_string(usdjpy.id)});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(shown.out, "Showed 1 snapshot again; 1 was not hidden.\n");
    // After hiding and showing again, the list is the same text as at the start.
    EXPECT_EQ(history({"list"}).out, both);
}

// Qt sets the C library's locale from the environment; a decimal comma there
// must change no number a script reads.
TEST_F(HistoryCli, NumbersKeepTheirPointInACommaLocale)
{
    HistoryStore store(db, HistoryStore::Access::Read);
    // Renders the rows with the functions in this process, because LocaleScope changes the locale
    // here. JSON and CSV are both included, as either could format its numbers in its own way.
    auto render = [&] {
        std::string out;
        store.forEach(PairFilter::all(), true, [&](const SnapshotRow& row, const ProfileSet* profiles) {
            out += rowJson(row).dump() + "\n";
            appendCsvRows(out, row, *profiles);
            return true;
        });
        return out;
    };
    const std::string inC = render();
    std::string inGerman;
    {
        const LocaleScope comma(kCommaLocale);
        if (!comma.ok())
            GTEST_SKIP() << "the locale " << kCommaLocale << " is not installed";
        // Makes sure that the comma is really in force; otherwise equal output would prove
        // nothing.
        ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
        inGerman = render();
    }
    EXPECT_EQ(inGerman, inC);
    // Guards against both renderings being equal but wrong: the number must be there with a point,
    // in the JSON and in the CSV.
    EXPECT_NE(inC.find("\"currentPrice\":1.2345"), std::string::npos);
    EXPECT_NE(inC.find(",1.2345,"), std::string::npos);
}

TEST_F(HistoryCli, ReaderStoresWhatItReadWhereverTheHistoryIsNamed)
{
    const std::string pictures = std::string(PELMORA_TEST_DATA) + "/pictures/eurusd_basic/";
    const std::string trades = pictures + "trades.png";
    const std::string orders = pictures + "orders.png";
    const std::string other = (dir / "other.sqlite").string();
    struct Case {
        std::vector<std::string> args;
        std::string db;
    };
    // The small history holds these pictures as EUR/USD already: as USD/CHF they are new.
    const Case cases[] = {
        {{"--pair", "USD/CHF", "--store", db, trades, orders}, db},
        {{"--store=" + other, "--pair", "USD/CHF", trades, orders}, other},
        {{"--pair", "USD/CHF", trades, orders, "--store", other}, other},
    };
    for (const Case& c : cases) {
        const ProgramResult r = runReader(c.args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const nlohmann::ordered_json out = nlohmann::ordered_json::parse(r.out);
        EXPECT_EQ(out.at("currentPriceText"), "1.2345");
        HistoryStore store(c.db, HistoryStore::Access::Read);
        // Loads by the id that the reader printed, so the JSON and the database are checked
        // against each other.
        const std::optional<Snapshot> s = store.load(out.at("id").get<std::int64_t>());
        ASSERT_TRUE(s);
        // The number under which USD/CHF is stored, the pair given on the command line.
        EXPECT_EQ(s->reading.pairKind, 4);
        EXPECT_EQ(s->source.trades, trades);
        EXPECT_EQ(s->tradesPng, eurusd.tradesPng);
        EXPECT_EQ(s->reading.profiles, eurusd.reading.profiles);
    }
    // The first run stored them; the last two found them in `other`.
    EXPECT_EQ(HistoryStore(db, HistoryStore::Access::Read).count(PairFilter::all()), 3);
    EXPECT_EQ(HistoryStore(other, HistoryStore::Access::Read).count(PairFilter::all()), 1);
    const ProgramResult again = runReader({"--pair", "USD/CHF", "--store", db, trades, orders});
    // A repeat is still a success, and the JSON says by "stored" that nothing was added.
    EXPECT_FALSE(nlohmann::json::parse(again.out).at("stored").get<bool>());

    // Without a name, the history of the environment.
    SetEnv("PELMORA_HISTORY", other);
    const ProgramResult byEnvironment = runReader({"--pair", "EUR/GBP", "--store", trades, orders});
    // Removed right after the run and before the ASSERT, so a failure cannot leave the variable
    // set for the tests that follow.
    UnsetEnv("PELMORA_HISTORY");
    ASSERT_EQ(byEnvironment.exitCode, 0) << byEnvironment.err;
    EXPECT_EQ(HistoryStore(other, HistoryStore::Access::Read).count(PairFilter::only(5)), 1);
}

TEST_F(HistoryCli, ReaderSaysWhenItCannotStore)
{
    std::ofstream(db, std::ios::binary | std::ios::trunc) << std::string(8192, '\x5a');
    const std::string pictures = std::string(PELMORA_TEST_DATA) + "/pictures/eurusd_basic/";
    const ProgramResult r = runReader({"--store", db, pictures + "trades.png", pictures + "orders.png"});
    EXPECT_EQ(r.exitCode, 1);
    // The pictures themselves can be read, yet no reading is printed when the store fails: a
    // script never gets a result that it believes to be kept.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "The history \"" + db + "\" could not be written: file is not a database\n");
}

} // namespace
} // namespace pelmora::test
