// SPDX-License-Identifier: GPL-3.0-or-later
#include "png_writer.h"
#include "program_checks.h"
#include "run_program.h"
#include "test_system.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace pelmora::test {
namespace {

// Ends with a slash because sample and file names are appended directly.
const std::string kPictures = std::string(PELMORA_TEST_DATA) + "/pictures/";

std::string trades(const std::string& sample) { return kPictures + sample + "/trades.png"; }
std::string orders(const std::string& sample) { return kPictures + sample + "/orders.png"; }

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
struct UsageCase {
    std::string name;
    std::vector<std::string> args;
    std::string says;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class Usage : public ::testing::TestWithParam<UsageCase> {};

// Exit code 2 is for a wrong command line, 1 for pictures that cannot be read. Nothing may reach
// standard output, so a program taking the output as JSON gets no half result.
TEST_P(Usage, ExitTwoWithTheReasonAndAHintToHelp)
{
    const UsageCase& c = GetParam();
    const ProgramResult r = runReader(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    expectUsageError(r.err, "pelmora-read", c.says);
}

// Options are tried before, after and without the pictures, and values both as a separate word and
// after an equals sign. The same pair given twice is refused as well, although the two do not
// conflict.
INSTANTIATE_TEST_SUITE_P(
    Table, Usage,
    ::testing::Values(UsageCase{"NoArguments", {}, "expected two pictures"},
                      UsageCase{"OnePicture", {"a.png"}, "expected two pictures"},
                      UsageCase{"ThreePictures", {"a.png", "b.png", "c.png"}, "expected two pictures"},
                      UsageCase{"PairWithoutValue", {"a.png", "b.png", "--pair"}, "--pair needs a pair"},
                      UsageCase{"UnknownPair", {"--pair", "EUR/JPY", "a.png", "b.png"}, "unknown pair 'EUR/JPY'"},
                      UsageCase{"UnknownPairEquals", {"--pair=eurjpy", "a.png", "b.png"},
                                "unknown pair 'eurjpy': a pair is EUR/USD, USD/JPY, USD/CAD, USD/CHF or EUR/GBP"},
                      UsageCase{"SecondPair", {"--pair", "EUR/USD", "a.png", "b.png", "--pair", "EUR/USD"},
                                "--pair is given twice"},
                      UsageCase{"UnknownFetchPair", {"--fetch", "XAU/USD"}, "unknown pair 'XAU/USD': a pair is"},
                      UsageCase{"UnknownOption", {"--verbose", "a.png", "b.png"}, "unknown option '--verbose'"},
                      UsageCase{"WorkbookWithoutName", {"a.png", "b.png", "--xlsx"}, "--xlsx needs a file name"},
                      UsageCase{"WorkbookEmptyName", {"--xlsx=", "a.png", "b.png"}, "--xlsx needs a file name"}),
    [](const auto& tc) { return tc.param.name; });

TEST(Cli, Help)
{
    for (const char* flag : {"--help", "-h"}) {
        const ProgramResult r = runReader({flag});
        EXPECT_EQ(r.exitCode, 0);
        // A search backwards from position 0 can match only at the start, so this tests for a
        // prefix; text may follow the usage line.
        EXPECT_EQ(r.out.rfind("usage: pelmora-read [--pair PAIR] [--xlsx FILE] [--store [DB]] TRADES.png ORDERS.png\n", 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

TEST(Cli, ReadingErrorsExitOneWithTheTextOnStderr)
{
    const std::string missing = kPictures + "no_such.png";
    ProgramResult r = runReader({"--pair", "EUR/USD", missing, orders("eurusd_basic")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // The reason after the file name is the system's own text for a missing file.
    EXPECT_EQ(r.err, "Cannot open file \"" + missing + "\". No such file or directory\n");

    // Here both pictures can be opened and the failure comes from reading their content, yet it
    // ends in the same exit code and a bare message.
    r = runReader({"--pair", "EUR/USD", trades("missing_axis_labels"), orders("missing_axis_labels")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Integer overflow\n");

    const std::string bad = (std::filesystem::temp_directory_path() / "pelmora_cli_not_a_png.png").string();
    writeFile(bad, notAPng());
    // The first picture is good, so the message must name the second one.
    r = runReader({trades("eurusd_basic"), bad});
    // The result is already in r, so the file can go before the checks.
    std::filesystem::remove(bad);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "\"" + bad + "\" is not a PNG picture.\n");

    // A FIFO would keep the reader waiting for a writer, a device for ever;
    // Windows has devices under reserved names in every folder instead.
    std::vector<std::string> specials;
    const std::string fifo = (std::filesystem::temp_directory_path() / "pelmora_cli_fifo.png").string();
    // An ordinary if and not a preprocessor branch, so both halves are compiled on each system.
    if (kWindows) {
        specials = {"NUL", "CON", "\\\\.\\NUL", kPictures + "NUL"};
    } else {
        // Clears away a pipe that an interrupted run may have left under this fixed name, which
        // would stand in the way of a new one.
        std::filesystem::remove(fifo);
        ASSERT_TRUE(MakeFifo(fifo));
        specials = {fifo, "/dev/zero"};
    }
    // Each one must be turned down before it is read; otherwise the test would hang instead of
    // failing.
    for (const std::string& special : specials) {
        r = runReader({special, orders("eurusd_basic")});
        EXPECT_EQ(r.exitCode, 1) << special;
        EXPECT_EQ(r.err, "Cannot open file \"" + special + "\". Not a regular file\n");
    }
    // On Windows no pipe was made; removing a path that does not exist is no error.
    std::filesystem::remove(fifo);
}

class SampleThroughCli : public ::testing::TestWithParam<std::string> {};

// Each sample folder holds its two pictures and expected.json, which has the pair and either the
// whole expected output or an "error" text. The kind of sample is thus chosen by the data and not
// by the test.
TEST_P(SampleThroughCli, PrintsWhatIsExpected)
{
    const std::string dir = kPictures + GetParam() + "/";
    std::ifstream in(dir + "expected.json");
    nlohmann::json want = nlohmann::json::parse(in);
    const ProgramResult r = runReader({"--pair", want.at("pair").get<std::string>(), dir + "trades.png", dir + "orders.png"});
    if (want.contains("error")) {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, want.at("error").get<std::string>() + "\n");
        return;
    }
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    want.erase("PairKind");  // the file records it; the reader's output has no such key
    // Both sides are compared as parsed JSON, so spacing and the order of keys do not matter here.
    EXPECT_EQ(nlohmann::json::parse(r.out), want);
}

INSTANTIATE_TEST_SUITE_P(Pictures, SampleThroughCli,
                         ::testing::Values("eurusd_basic", "usdjpy_basic", "grey_runs", "missing_axis_labels"));

// The pair may be written with a slash, with an underscore or in lower case without either, and
// may stand before or after the pictures. One run is checked for success and the others are held
// to its exact output.
TEST(Cli, PairByCodeOrTextGivesTheSameOutput)
{
    const std::vector<std::string> files = {trades("usdjpy_basic"), orders("usdjpy_basic")};
    const ProgramResult byText = runReader({"--pair", "USD/JPY", files[0], files[1]});
    const ProgramResult byCode = runReader({"--pair", "USD_JPY", files[0], files[1]});
    const ProgramResult byEquals = runReader({files[0], files[1], "--pair=USD_JPY"});
    const ProgramResult lowerCase = runReader({"--pair", "usdjpy", files[0], files[1]});
    ASSERT_EQ(byText.exitCode, 0) << byText.err;
    EXPECT_EQ(byCode.out, byText.out);
    EXPECT_EQ(byEquals.out, byText.out);
    EXPECT_EQ(lowerCase.out, byText.out);
    // Shows that the pair really took effect: this one has two decimals in its price, not the four
    // read without a pair.
    EXPECT_EQ(nlohmann::json::parse(byText.out).at("currentPriceText"), "110.25");
}

TEST(Cli, NoPairReadsFourDecimals)
{
    const ProgramResult r = runReader({trades("eurusd_basic"), orders("eurusd_basic")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    // The key is there with null rather than left out, so readers of the output can rely on
    // finding it.
    EXPECT_TRUE(j.at("pair").is_null());
    // Exactly the documented keys, in the documented order.
    const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(r.out);
    std::vector<std::string> keys;
    for (const auto& item : ordered.items())
        keys.push_back(item.key());
    // The plain json type sorts its keys by name, so only the ordered one parsed above can show
    // the order in the output.
    EXPECT_EQ(keys, (std::vector<std::string>{"pair", "currentPrice", "currentPriceText", "scaleTrades", "scaleOrders",
                                              "profiles"}));
    EXPECT_EQ(j.at("currentPriceText"), "1.2345");
    EXPECT_EQ(j.at("scaleOrders"), 300);
}

} // namespace
} // namespace pelmora::test
