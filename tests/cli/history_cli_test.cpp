// SPDX-License-Identifier: GPL-3.0-or-later
// pelmora-history on a small history: what each command prints, its errors,
// and the same output whatever the C library's locale.
#include "history_output.h"
#include "history_samples.h"
#include "history_store.h"
#include "locale_scope.h"
#include "program_checks.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>

namespace pelmora::test {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kT0 = 1'260'785'133;  // 2009-12-14T10:05:33Z

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::string fileBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class HistoryCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        HistoryStore store(db, HistoryStore::Access::Write);
        eurusd = sampleSnapshot("eurusd_basic", 1, kT0);
        usdjpy = sampleSnapshot("usdjpy_basic", 2, kT0 + 1200);
        usdjpy.source = SnapshotSource{SourceKind::Download, "http://127.0.0.1:8080/t.png", "http://127.0.0.1:8080/o.png"};
        eurusd.id = store.store(eurusd).id;
        usdjpy.id = store.store(usdjpy).id;
    }
    ProgramResult history(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--db", db});
        return runHistory(args);
    }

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
    EXPECT_EQ(filtered.out, out[1] + "\n");
    EXPECT_EQ(history({"list", "--pair=USD/CHF"}).out, "");
}

TEST_F(HistoryCli, ShowPrintsTheReadersJsonWithIdTimeAndSource)
{
    const ProgramResult r = history({"show", std::to_string(usdjpy.id)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    nlohmann::ordered_json shown = nlohmann::ordered_json::parse(r.out);
    EXPECT_EQ(shown.at("id"), usdjpy.id);
    EXPECT_EQ(shown.at("takenAt"), "2009-12-14T10:25:33Z");
    EXPECT_EQ(shown.at("source").at("orders"), "http://127.0.0.1:8080/o.png");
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
    const fs::path out = dir / "new" / "folder";
    const ProgramResult r = history({"export", std::to_string(eurusd.id), out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string pictures = std::string(PELMORA_TEST_DATA) + "/pictures/eurusd_basic/";
    EXPECT_EQ(fileBytes(out / "trades.png"), fileBytes(pictures + "trades.png"));
    EXPECT_EQ(fileBytes(out / "orders.png"), fileBytes(pictures + "orders.png"));
}

TEST_F(HistoryCli, CsvHasOneRowPerProfileValue)
{
    const ProgramResult r = history({"csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 1u + 2 * 8 * 180);
    EXPECT_EQ(out[0], "takenAt,pair,currentPrice,series,i,value");
    // Newest first; within a snapshot the profiles in the reader's order.
    EXPECT_EQ(out[1], "2009-12-14T10:25:33Z,USD/JPY,110.25,TradeBuyAbove,0,0");
    const std::string last = "2009-12-14T10:05:33Z,EUR/USD,1.2345,OrderSellBelow,179," +
                                 std::to_string(eurusd.reading.profiles.OrderSellBelow[179]);
    EXPECT_EQ(out.back(), last);
    EXPECT_EQ(out[1 + 1440 + 180 + 7],
              "2009-12-14T10:05:33Z,EUR/USD,1.2345,TradeSellAbove,7," +
                  std::to_string(eurusd.reading.profiles.TradeSellAbove[7]));

    const ProgramResult one = history({"csv", "--pair", "USD/JPY"});
    EXPECT_EQ(lines(one.out).size(), 1u + 1440);
}

struct ErrorCase {
    std::string name;
    std::vector<std::string> args;  // after --db <the small history>
    int exitCode;
    std::string says;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class HistoryCliErrors : public HistoryCli, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(HistoryCliErrors, ExitCodeAndTextOnStderr)
{
    const ErrorCase& c = GetParam();
    const ProgramResult r = history(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    if (c.exitCode == 2)
        expectUsageError(r.err, "pelmora-history", c.says);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HistoryCliErrors,
    ::testing::Values(ErrorCase{"NoCommand", {}, 2, "no command given"},
                      ErrorCase{"UnknownCommand", {"purge"}, 2, "unknown command 'purge'"},
                      ErrorCase{"UnknownOption", {"--verbose", "list"}, 2, "unknown option '--verbose'"},
                      ErrorCase{"UnknownPair", {"list", "--pair", "EUR/JPY"}, 2, "unknown pair 'EUR/JPY'"},
                      ErrorCase{"ListExtra", {"list", "extra"}, 2, "unexpected 'extra'"},
                      ErrorCase{"ShowNoId", {"show"}, 2, "show needs a snapshot id"},
                      ErrorCase{"ShowBadId", {"show", "12abc"}, 2, "'12abc' is not a snapshot id"},
                      ErrorCase{"ExportNoFolder", {"export", "1"}, 2, "export needs a snapshot id and a folder"},
                      ErrorCase{"ShowMissing", {"show", "999"}, 1, "There is no snapshot 999 in the history"},
                      ErrorCase{"ExportMissing", {"export", "999", "/tmp"}, 1, "There is no snapshot 999"},
                      ErrorCase{"NoSuchHistory", {"--db", "/nonexistent/h.sqlite", "list"}, 1,
                                "The history \"/nonexistent/h.sqlite\" does not exist yet."}),
    [](const auto& tc) { return tc.param.name; });

TEST_F(HistoryCli, ACorruptHistoryIsAnErrorForEveryCommand)
{
    std::ofstream(db, std::ios::binary | std::ios::trunc) << std::string(8192, '\x5a');
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list"}, {"csv"}, {"show", "1"}}) {
        const ProgramResult r = history(args);
        EXPECT_EQ(r.exitCode, 1) << args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "The history \"" + db + "\" cannot be read: file is not a database\n");
    }
}

TEST_F(HistoryCli, HelpGoesToStdout)
{
    const ProgramResult r = runHistory({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("usage: pelmora-history [--db DB] COMMAND\n", 0), 0u) << r.out;
}

// Qt sets the C library's locale from the environment; a decimal comma there
// must change no number a script reads.
TEST_F(HistoryCli, NumbersKeepTheirPointInACommaLocale)
{
    HistoryStore store(db, HistoryStore::Access::Read);
    auto render = [&] {
        std::string out;
        store.forEach(0, true, [&](const SnapshotRow& row, const ProfileSet* profiles) {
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
        ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
        inGerman = render();
    }
    EXPECT_EQ(inGerman, inC);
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
        const std::optional<Snapshot> s = store.load(out.at("id").get<std::int64_t>());
        ASSERT_TRUE(s);
        EXPECT_EQ(s->reading.pairKind, 4);
        EXPECT_EQ(s->source.trades, trades);
        EXPECT_EQ(s->tradesPng, eurusd.tradesPng);
        EXPECT_EQ(s->reading.profiles, eurusd.reading.profiles);
    }
    // The first run stored them; the last two found them in `other`.
    EXPECT_EQ(HistoryStore(db, HistoryStore::Access::Read).count(0), 3);
    EXPECT_EQ(HistoryStore(other, HistoryStore::Access::Read).count(0), 1);
    const ProgramResult again = runReader({"--pair", "USD/CHF", "--store", db, trades, orders});
    EXPECT_FALSE(nlohmann::json::parse(again.out).at("stored").get<bool>());

    // Without a name, the history of the environment.
    ::setenv("PELMORA_HISTORY", other.c_str(), 1);
    const ProgramResult byEnvironment = runReader({"--pair", "EUR/GBP", "--store", trades, orders});
    ::unsetenv("PELMORA_HISTORY");
    ASSERT_EQ(byEnvironment.exitCode, 0) << byEnvironment.err;
    EXPECT_EQ(HistoryStore(other, HistoryStore::Access::Read).count(5), 1);
}

TEST_F(HistoryCli, ReaderSaysWhenItCannotStore)
{
    std::ofstream(db, std::ios::binary | std::ios::trunc) << std::string(8192, '\x5a');
    const std::string pictures = std::string(PELMORA_TEST_DATA) + "/pictures/eurusd_basic/";
    const ProgramResult r = runReader({"--store", db, pictures + "trades.png", pictures + "orders.png"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "The history \"" + db + "\" could not be written: file is not a database\n");
}

} // namespace
} // namespace pelmora::test
