// SPDX-License-Identifier: GPL-3.0-or-later
// pelmora-history record and pelmora-read --fetch against a picture server on
// loopback that serves the example pictures, and the order in which the
// command-line tools choose their picture server.
#include "env_scope.h"
#include "loopback_server.h"
#include "run_program.h"
#include "silent_bus.h"
#include "test_system.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::test {
namespace {

namespace fs = std::filesystem;

// The root of the example pictures, set at build time. It is a std::string so that tests can
// append a path to it with +.
const std::string kExamples = PELMORA_EXAMPLES;

// Binary mode keeps the picture bytes unchanged on every platform. A file that cannot be opened
// gives an empty string, not an error.
std::string readAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Parses one JSON value per line, as the history tool prints them. Empty text gives an empty
// vector; a line that is not JSON, a blank one included, makes parse throw and so fails the test.
std::vector<nlohmann::json> jsonLines(const std::string& text)
{
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// Gives each test a loopback server that holds the example pictures, plus a scratch folder for the
// history, the settings and any exports. The tools run as separate programs, so a test steers them
// only through arguments, environment variables and files under dir, and judges them by exit code,
// stdout and stderr.
class ServerTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time apart. Tests within one
        // process share the path, so the folder is emptied before each test as well as after it.
        dir = fs::temp_directory_path() / ("pelmora_cli_record_" + std::to_string(CurrentProcessId()));
        fs::remove_all(dir);
        fs::create_directories(dir / "config" / "pelmora");
        for (const auto& entry : fs::directory_iterator(kExamples + "/resources/trastats"))
            bodies["/resources/trastats/" + entry.path().filename().string()] = readAll(entry.path());
        // The server answers from this same map, so a test can still change what is served after
        // start(): erasing an entry turns its address into a 404.
        server.servePictures(bodies, mutex);
        server.start();
    }
    void TearDown() override
    {
        // The server stops first, while the map and the mutex it uses still exist.
        server.stop();
        fs::remove_all(dir);
    }

    // Only the path: the file appears when a tool first creates the history, and one test relies
    // on it being absent until then.
    std::string db() const { return (dir / "history.sqlite").string(); }
    void saveServer(const std::string& address)
    {
        // The temporary stream closes at the end of this statement, so the settings are on disk
        // before the next tool starts. Opening truncates the file, so a second call replaces the
        // saved server.
        std::ofstream(dir / "config" / "pelmora" / "pelmora.conf") << "[General]\npictureServer=" << address << "\n";
    }

    // Filled in SetUp, which runs after the member initialisers. That is why config below builds
    // the same path again and cannot use dir; change both together.
    fs::path dir;
    // The mutex and the map are declared before the server, so they are destroyed after it.
    std::mutex mutex;
    std::map<std::string, std::string> bodies;
    LoopbackServer server;
    // An address where a fetch fails, for tests that must see which server was chosen.
    RefusedAddress nobody;
    // Never the user's own settings or environment.
    EnvScope config{kConfigHomeVariable, (fs::temp_directory_path() / ("pelmora_cli_record_" + std::to_string(CurrentProcessId())) / "config").string()};
    // Unset by default, so that the saved setting counts; tests that need the variable set it in
    // an inner scope.
    EnvScope variable{"PELMORA_PICTURE_SERVER", std::nullopt};
};

// Two rounds against unchanged pictures: the first stores all five pairs, the second recognises
// each of them.
TEST_F(ServerTools, RecordStoresEveryPairThenFindsThemTheSame)
{
    const ProgramResult first = runHistory({"--db", db(), "record", "--server", server.base()});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.err, "");
    const std::vector<nlohmann::json> stored = jsonLines(first.out);
    ASSERT_EQ(stored.size(), 5u);
    const std::vector<std::string> pairs{"EUR/USD", "USD/JPY", "USD/CAD", "USD/CHF", "EUR/GBP"};
    for (std::size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(stored[i]["pair"], pairs[i]);
        EXPECT_EQ(stored[i]["result"], "stored");
        // Ids start at 1 in a new history and follow the order of the pairs, so index 1, USD/JPY,
        // gets id 2. The export below depends on that.
        EXPECT_EQ(stored[i]["id"], static_cast<int>(i + 1));
        EXPECT_TRUE(stored[i]["reason"].is_null());
    }
    EXPECT_EQ(jsonLines(runHistory({"--db", db(), "list"}).out).size(), 5u);

    const ProgramResult second = runHistory({"--db", db(), "record", "--server", server.base()});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    for (const nlohmann::json& line : jsonLines(second.out))
        EXPECT_EQ(line["result"], "same") << line;

    // What was stored is what the server served, byte for byte.
    const fs::path out = dir / "export";
    ASSERT_EQ(runHistory({"--db", db(), "export", "2", out.string()}).exitCode, 0);
    EXPECT_EQ(readAll(out / "trades.png"), bodies.at("/resources/trastats/posentryprice_USD_JPY.png"));
    EXPECT_EQ(readAll(out / "orders.png"), bodies.at("/resources/trastats/orders_USD_JPY.png"));
}

// Five pairs fire on a desktop that never answers: more notices than the
// end of the round waits for, and the user is told once.
TEST_F(ServerTools, NoticesNotShownAreSaidOnceAtTheEndOfARound)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no session bus; its notices go to the window's tray";
#else
    const EnvScope state("XDG_STATE_HOME", (dir / "state").string());
    {
        // The inner block closes the stream, so the rules are written out before the tool reads
        // them.
        std::ofstream rules(dir / "config" / "pelmora" / "alerts.conf");
        for (const char* pair : {"EUR/USD", "USD/JPY", "USD/CAD", "USD/CHF", "EUR/GBP"})
            rules << pair << " longShare above 0\n";
    }
    SilentBus bus(dir / "bus", SilentBus::Answers::GreetingOnly);
    ASSERT_TRUE(bus.bound());
    const EnvScope address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    const ProgramResult round = runHistory({"--db", db(), "record", "--server", server.base()});
    ASSERT_EQ(round.exitCode, 0) << round.err;
    // Five lines for the stored pairs and five more for the rules that fired.
    EXPECT_EQ(jsonLines(round.out).size(), 10u) << round.out;
    const std::string_view said = "A desktop notice was not shown";
    // Position 0 means that nothing comes before the message on stderr; the search from position 1
    // then shows that it is not repeated.
    EXPECT_EQ(round.err.find(said), 0u) << round.err;
    EXPECT_EQ(round.err.find(said, 1), std::string::npos) << round.err;
#endif
}

// One missing picture fails its own pair only: the exit code becomes 1, yet the other four pairs
// are stored.
TEST_F(ServerTools, OnePairFailingIsReportedAndTheOthersAreStored)
{
    bodies.erase("/resources/trastats/orders_USD_CAD.png");
    const ProgramResult r = runHistory({"--db", db(), "record", "--server", server.base()});
    EXPECT_EQ(r.exitCode, 1);
    const std::vector<nlohmann::json> lines = jsonLines(r.out);
    ASSERT_EQ(lines.size(), 5u);
    for (const nlohmann::json& line : lines) {
        if (line["pair"] == "USD/CAD") {
            EXPECT_EQ(line["result"], "failed");
            EXPECT_TRUE(line["id"].is_null());
            EXPECT_EQ(line["reason"], "Download of " + server.base() +
                                          "/resources/trastats/orders_USD_CAD.png failed: "
                                          "the server answered with HTTP status 404");
        } else {
            EXPECT_EQ(line["result"], "stored") << line;
        }
    }
    // The failed pair leaves no row behind, so four are listed, not five.
    EXPECT_EQ(jsonLines(runHistory({"--db", db(), "list"}).out).size(), 4u);
}

// Covers both spellings of a pair, USD_JPY and EUR/GBP, and both option forms, "--pair X" and
// "--pair=X". The output uses the slash in either case.
TEST_F(ServerTools, RecordChosenPairsOnly)
{
    const ProgramResult r =
        runHistory({"--db", db(), "record", "--pair", "USD_JPY", "--pair=EUR/GBP", "--server=" + server.base()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<nlohmann::json> lines = jsonLines(r.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["pair"], "USD/JPY");
    EXPECT_EQ(lines[1]["pair"], "EUR/GBP");
}

// Reads the same pictures once from disk and once from the server; stdout must match exactly, so
// the JSON cannot depend on where the pictures came from.
TEST_F(ServerTools, FetchGivesTheJsonOfTheServedFiles)
{
    for (const char* pair : {"EUR/USD", "USD/JPY"}) {
        SCOPED_TRACE(pair);
        // The first letter is enough to tell these two pairs apart; a further pair in the loop
        // would need a real conversion.
        const std::string code = pair[0] == 'E' ? "EUR_USD" : "USD_JPY";
        const std::string served = kExamples + "/resources/trastats/";
        const ProgramResult files = runReader(
            {"--pair", pair, served + "posentryprice_" + code + ".png", served + "orders_" + code + ".png"});
        ASSERT_EQ(files.exitCode, 0) << files.err;
        const ProgramResult fetched = runReader({"--fetch", pair, "--server", server.base()});
        ASSERT_EQ(fetched.exitCode, 0) << fetched.err;
        EXPECT_EQ(fetched.out, files.out);
    }

    // With --store and --xlsx: the same reading, kept as a download, and the workbook.
    const fs::path workbook = dir / "eurusd.xlsx";
    const ProgramResult both = runReader(
        {"--fetch", "EUR/USD", "--server", server.base(), "--xlsx", workbook.string(), "--store", db()});
    ASSERT_EQ(both.exitCode, 0) << both.err;
    EXPECT_EQ(nlohmann::json::parse(both.out)["stored"], true);
    EXPECT_TRUE(fs::is_regular_file(workbook));
    // Parsing the whole output as one value works only because this history holds a single row; a
    // second line would make parse throw.
    const nlohmann::json row = nlohmann::json::parse(runHistory({"--db", db(), "list"}).out);
    EXPECT_EQ(row["source"]["kind"], "download") << row;
    EXPECT_EQ(row["source"]["trades"], server.base() + "/resources/trastats/posentryprice_EUR_USD.png") << row;

    // A failed fetch says where and why, and writes nothing.
    const ProgramResult missing = runReader({"--fetch", "EUR/USD", "--server", nobody.base(), "--store", db()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("Download of " + nobody.base() + "/resources/trastats/posentryprice_EUR_USD.png failed: "),
              std::string::npos)
        << missing.err;
}

// --server, then the environment, then the saved setting, then the build's
// (a placeholder here, which no tool ever tries).
TEST_F(ServerTools, ServerPrecedence)
{
    // Fetches always ask for EUR/USD, so the server chosen is the only thing that varies between
    // the calls.
    const auto fetch = [](std::vector<std::string> extra) {
        std::vector<std::string> args{"--fetch", "EUR/USD"};
        args.insert(args.end(), extra.begin(), extra.end());
        return runReader(args);
    };
    {
        const ProgramResult r = fetch({});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("No picture server is set yet"), std::string::npos) << r.err;
        const ProgramResult record = runHistory({"--db", db(), "record"});
        EXPECT_EQ(record.exitCode, 1);
        EXPECT_EQ(record.out, "");
        EXPECT_NE(record.err.find("No picture server is set yet"), std::string::npos) << record.err;
        // A round without a server ends before it creates the history file.
        EXPECT_FALSE(fs::exists(db()));
    }
    saveServer(server.base());
    EXPECT_EQ(fetch({}).exitCode, 0) << "the saved setting";
    {
        const EnvScope env("PELMORA_PICTURE_SERVER", nobody.base());
        const ProgramResult r = fetch({});
        EXPECT_EQ(r.exitCode, 1) << "the environment before the saved setting";
        EXPECT_NE(r.err.find(nobody.base()), std::string::npos) << r.err;
        EXPECT_EQ(fetch({"--server", server.base()}).exitCode, 0) << "--server before the environment";
    }
    saveServer(nobody.base());
    {
        const EnvScope env("PELMORA_PICTURE_SERVER", server.base());
        EXPECT_EQ(fetch({}).exitCode, 0) << "the environment before the saved setting";
    }
    // Only server requests came; none went to the placeholder.
    EXPECT_EQ(server.targets().size(), 6u);
}

// A FIFO would hang the round after its stores, a device feed it without end:
// each is refused at once, named, and the round goes on.
TEST_F(ServerTools, SideFilesThatAreNoFilesEndTheRoundAtOnceWithTheirNames)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no FIFOs or device nodes in its folders; device names are refused by name (SpecialFiles)";
#else
    const EnvScope state("XDG_STATE_HOME", (dir / "state").string());
    const EnvScope bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    fs::create_directories(dir / "state" / "pelmora");
    const fs::path rules = dir / "config" / "pelmora" / "alerts.conf";
    const fs::path settings = dir / "config" / "pelmora" / "pelmora.conf";
    const fs::path watch = dir / "state" / "pelmora" / "recording-watch";
    // Each kind is paired with the function that makes it, and the text is also what the error
    // message must say. The unary plus turns each lambda into a plain function pointer, so both
    // pairs have one type and fit in one list.
    for (const auto& [kind, make] : {std::pair{"a FIFO", +[](const char* p) { return ::mkfifo(p, 0600); }},
                                     std::pair{"a character device", +[](const char* p) {
                                                   return ::mknod(p, S_IFCHR | 0600, makedev(1, 3));
                                               }}}) {
        SCOPED_TRACE(kind);
        for (const fs::path& file : {rules, settings, watch}) {
            // Neither call replaces an existing path, so what the previous kind left must go
            // first. Removing a file that is not there is no error.
            fs::remove(file);
            ASSERT_EQ(make(file.c_str()), 0) << file;
        }
        fs::remove(db());
        const ProgramResult record = runHistory({"--db", db(), "record", "--server", server.base()});
        // Unreadable side files are reported but do not make the round fail: all five pairs still
        // get their line.
        EXPECT_EQ(record.exitCode, 0) << record.err;
        EXPECT_EQ(jsonLines(record.out).size(), 5u);
        for (const fs::path& file : {rules, watch})
            EXPECT_NE(record.err.find("\"" + file.string() + "\" cannot be read: it is " + kind), std::string::npos)
                << record.err;
        // Without --server the tool has to turn to the saved settings. As they cannot be read, it
        // names the file and then goes on as if no server were set.
        const ProgramResult fetch = runReader({"--fetch", "EUR/USD"});
        EXPECT_EQ(fetch.exitCode, 1);
        EXPECT_NE(fetch.err.find("The settings \"" + settings.string() + "\" cannot be read: it is " + kind),
                  std::string::npos)
            << fetch.err;
        EXPECT_NE(fetch.err.find("No picture server is set yet"), std::string::npos) << fetch.err;
    }
#endif
}

// Exit code 2 marks a wrong command line, as opposed to 1 for a download that failed.
TEST_F(ServerTools, WrongServerIsAUsageError)
{
    // In turn: a scheme other than HTTP, a path after the host, no scheme at all, and a port above
    // 65535.
    for (const char* address : {"ftp://host", "http://host/path", "host:8080", "http://host:99999"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(runReader({"--fetch", "EUR/USD", "--server", address}).exitCode, 2);
        EXPECT_EQ(runHistory({"--db", db(), "record", "--server", address}).exitCode, 2);
    }
    // Options that contradict each other: --server without --fetch, then --fetch together with
    // local pictures, then --fetch together with --pair.
    EXPECT_EQ(runReader({"--server", server.base(), "a.png", "b.png"}).exitCode, 2);
    EXPECT_EQ(runReader({"--fetch", "EUR/USD", "a.png", "b.png"}).exitCode, 2);
    EXPECT_EQ(runReader({"--fetch", "EUR/USD", "--pair", "USD/JPY"}).exitCode, 2);
}

} // namespace
} // namespace pelmora::test
