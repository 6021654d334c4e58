// SPDX-License-Identifier: GPL-3.0-or-later
// `pelmora-history grid` on a small hand-made history: its CSV, its bounds,
// and its errors.
#include "cli/grid_output.h"
#include "history_samples.h"
#include "history/store/history_store.h"
#include "program_checks.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <sstream>

namespace pelmora::test {
namespace {

// Checks the rows that the grid command prints, the errors it gives and the parser for its time
// arguments. GridCli fills a scratch database with three snapshots whose few non-zero bins are
// known and closes it; the tests then run the command, mostly through grid(), and compare its
// lines. The expected prices follow from that small data: a bin lies its index times the column
// width away from the snapshot's price. GridCliErrors reuses the fixture for a table of bad
// command lines, while GridTimes needs no database.
constexpr std::int64_t kT0 = 1'260'785'133;  // 2009-12-14T10:05:33Z

// A newline at the end of the text gives no extra entry and empty text gives an empty vector, so
// size() is the number of printed rows, header included.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Matches a whole line, not a part of one: a row ending in 90 does not pass for one ending in 9.
bool has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class GridCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store is local to SetUp, so it is closed before a command opens the same file.
        HistoryStore store(db, HistoryStore::Access::Write);
        // Orders scale 180: one column a pip, one bin each.
        auto add = [&](std::int16_t pair, std::int64_t at, double price, auto fill) {
            Snapshot s;
            s.takenAt = at;
            s.reading.pairKind = pair;
            s.reading.currentPrice = price;
            s.reading.scaleOrders = 180;
            s.reading.scaleTrades = 360;
            fill(s.reading.profiles);
            // The remainder gives the two EUR/USD snapshots different picture bytes: their times
            // lie 1200 s apart, and 1200 % 251 is 196, not 0.
            s.tradesPng = {static_cast<std::uint8_t>(at % 251)};
            s.ordersPng = {1};
            store.store(s);
        };
        // The later snapshot is stored first, so rows that come out oldest first were ordered by
        // time and not by insertion.
        add(1, kT0 + 1200, 1.2510, [](ProfileSet& p) { p.OrderBuyAbove[1] = 9; });
        add(1, kT0, 1.25, [](ProfileSet& p) {
            p.OrderBuyAbove[1] = 7;
            p.OrderSellBelow[2] = 3;
            p.TradeBuyAbove[1] = 4;
        });
        add(2, kT0 + 600, 110.25, [](ProfileSet& p) { p.OrderBuyAbove[3] = 5; });
    }

    ProgramResult grid(std::vector<std::string> args)
    {
        // The global option and the command go in front, so a test passes just what follows grid.
        args.insert(args.begin(), {"--db", db, "grid"});
        return runHistory(args);
    }

    // Must stay above db, whose initializer asks it for the path; members are initialised in the
    // order of declaration.
    ScratchFolder scratch;
    const std::string db = (scratch.path() / "history.sqlite").string();
};

TEST_F(GridCli, OneRowPerSnapshotAndBinOldestFirstByAscendingPrice)
{
    const ProgramResult r = grid({"--pair", "EUR/USD", "--series", "orders-buy"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> out = lines(r.out);
    // One header, then 358 bins for either snapshot: 179 columns below the price and 179 above.
    // The indexes used below rely on this size, hence the ASSERT.
    ASSERT_EQ(out.size(), 1u + 2 * 358);
    EXPECT_EQ(out[0], "takenAt,pair,price,value");
    EXPECT_EQ(out[1], "2009-12-14T10:05:33Z,EUR/USD,1.2321,0");
    // The bins step over the snapshot's own price: 1.2499 is followed by 1.2501, with no row for
    // 1.2500. The lowest is 1.2500 - 0.0179 = 1.2321, the highest 1.2500 + 0.0179 = 1.2679.
    EXPECT_EQ(out[179], "2009-12-14T10:05:33Z,EUR/USD,1.2499,0");
    EXPECT_EQ(out[180], "2009-12-14T10:05:33Z,EUR/USD,1.2501,7");
    EXPECT_EQ(out[358], "2009-12-14T10:05:33Z,EUR/USD,1.2679,0");
    EXPECT_EQ(out[359], "2009-12-14T10:25:33Z,EUR/USD,1.2331,0");
    EXPECT_TRUE(has(out, "2009-12-14T10:25:33Z,EUR/USD,1.2511,9"));

    // The trades with their own scale, 2 pips a column; sells as read.
    const std::vector<std::string> trades = lines(grid({"--pair=EUR_USD", "--series=trades-buy"}).out);
    EXPECT_TRUE(has(trades, "2009-12-14T10:05:33Z,EUR/USD,1.2502,4"));
    const std::vector<std::string> sells = lines(grid({"--pair", "EUR/USD", "--series", "orders-sell"}).out);
    EXPECT_TRUE(has(sells, "2009-12-14T10:05:33Z,EUR/USD,1.2498,3"));
}

TEST_F(GridCli, TwoDecimalsForUsdJpyAndTheIncrementalStep)
{
    const std::vector<std::string> absolute = lines(grid({"--pair", "USD/JPY", "--series", "orders-net"}).out);
    ASSERT_EQ(absolute.size(), 1u + 358);
    EXPECT_TRUE(has(absolute, "2009-12-14T10:15:33Z,USD/JPY,110.28,5"));
    EXPECT_TRUE(has(absolute, "2009-12-14T10:15:33Z,USD/JPY,110.29,0"));
    const std::vector<std::string> steps =
        lines(grid({"--pair", "USD/JPY", "--series", "orders-net", "--mode", "incremental"}).out);
    EXPECT_TRUE(has(steps, "2009-12-14T10:15:33Z,USD/JPY,110.28,5"));
    // An incremental value is the bin less the one below it: 5 - 0 at 110.28, then 0 - 5 at
    // 110.29.
    EXPECT_TRUE(has(steps, "2009-12-14T10:15:33Z,USD/JPY,110.29,-5"));
}

TEST_F(GridCli, ChangeSinceThePreviousSnapshot)
{
    // The second EUR/USD snapshot, 10 pips higher: the order at 1.2501 is
    // pulled, one at 1.2511 appears. The first has nothing before it: all of
    // it is new, as the Timeline counts it, unless the range starts after it.
    const std::vector<std::string> mode{"--pair", "EUR/USD", "--series", "orders-buy", "--mode"};
    auto run = [&](const char* name, std::vector<std::string> range) {
        std::vector<std::string> args = mode;
        args.push_back(name);
        args.insert(args.end(), range.begin(), range.end());
        const ProgramResult r = grid(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return lines(r.out);
    };
    std::vector<std::string> first;
    // The end of the range is exclusive, so stopping at the second snapshot's time leaves the
    // first one's rows; the prefix test then drops the header.
    for (const std::string& line : run("absolute", {"--to", "2009-12-14T10:25:33Z"}))
        if (line.starts_with("2009-12-14T10:05:33Z,"))
            first.push_back(line);
    ASSERT_FALSE(first.empty());
    for (const bool whole : {true, false}) {
        const std::vector<std::string> out =
            run("change", whole ? std::vector<std::string>{} : std::vector<std::string>{"--from", "2009-12-14T10:25:33Z"});
        const std::size_t before = whole ? first.size() : 0;
        // The bins run from 1.2321 to 1.2679 and from 1.2331 to 1.2689. Together they cover 369
        // prices from 1.2321 to 1.2689, because each snapshot has a bin at the price the other one
        // steps over. With the whole range the first snapshot's 358 rows come before them.
        ASSERT_EQ(out.size(), 1u + before + 369) << "each bin of either snapshot once after the first";
        EXPECT_EQ(std::vector<std::string>(out.begin() + 1, out.begin() + 1 + static_cast<std::ptrdiff_t>(before)),
                  whole ? first : std::vector<std::string>{});
        EXPECT_EQ(out[1 + before], "2009-12-14T10:25:33Z,EUR/USD,1.2321,0");
        // Without the first snapshot in the range the change is still taken against it: 0 - 7
        // gives -7 here too.
        EXPECT_TRUE(has(out, "2009-12-14T10:25:33Z,EUR/USD,1.2501,-7"));
        EXPECT_TRUE(has(out, "2009-12-14T10:25:33Z,EUR/USD,1.2511,9"));
    }
}

TEST_F(GridCli, BinsAndTimeBounds)
{
    // From inclusive: only the second snapshot; five-pip bins sum +1..+2 pips into 1.2510.
    const ProgramResult r =
        grid({"--pair", "EUR/USD", "--series", "orders-net", "--bin-pips", "5", "--from", "2009-12-14T10:25:33Z"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> out = lines(r.out);
    ASSERT_GT(out.size(), 1u);
    for (std::size_t k = 1; k < out.size(); ++k)
        EXPECT_EQ(out[k].rfind("2009-12-14T10:25:33Z,EUR/USD,", 0), 0u) << out[k];
    EXPECT_TRUE(has(out, "2009-12-14T10:25:33Z,EUR/USD,1.2510,9"));
    // To exclusive.
    EXPECT_EQ(grid({"--pair", "EUR/USD", "--series", "orders-net", "--to", "2009-12-14T10:05:33Z"}).out,
              "takenAt,pair,price,value\n");
    // A bare day starts at midnight, so it takes in 10:05:33; one second later as the end is just
    // enough to keep that snapshot.
    EXPECT_EQ(lines(grid({"--pair", "EUR/USD", "--series", "orders-net", "--from", "2009-12-14", "--to",
                          "2009-12-14T10:05:34Z"})
                        .out)
                  .size(),
              1u + 358);
}

struct GridErrorCase {
    std::string name;
    std::vector<std::string> args;  // after grid
    int exitCode;
    std::string says;
};

// GoogleTest finds this by the argument's type and shows the case's name in place of its raw
// bytes.
void PrintTo(const GridErrorCase& c, std::ostream* os) { *os << c.name; }

class GridCliErrors : public GridCli, public ::testing::WithParamInterface<GridErrorCase> {};

TEST_P(GridCliErrors, ExitCodeAndTextOnStderr)
{
    // Nothing may reach stdout on failure, so a script never takes half a table for a whole one.
    // Code 2 also has to have the form of a usage error.
    const GridErrorCase& c = GetParam();
    const ProgramResult r = grid(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, "");
    if (c.exitCode == 2)
        expectUsageError(r.err, "pelmora-history", c.says);
    else
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
}

// Each row has one thing wrong, so the message can be tied to it. The names become part of the
// test names and must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, GridCliErrors,
    ::testing::Values(
        GridErrorCase{"UnknownPair", {"--pair", "EUR/JPY", "--series", "orders-buy"}, 2, "unknown pair 'EUR/JPY'"},
        GridErrorCase{"UnknownSeries", {"--pair", "EUR/USD", "--series", "orders"}, 2, "unknown series 'orders'"},
        GridErrorCase{"UnknownMode", {"--pair", "EUR/USD", "--series", "orders-buy", "--mode", "net"}, 2,
                      "unknown mode 'net': absolute, incremental or change"},
        GridErrorCase{"BadDate", {"--pair", "EUR/USD", "--series", "orders-buy", "--from", "2009-02-30"}, 2,
                      "--from needs a time"},
        GridErrorCase{"BadTime", {"--pair", "EUR/USD", "--series", "orders-buy", "--to", "2009-12-14T24:00:00Z"}, 2,
                      "--to needs a time"},
        GridErrorCase{"ZeroBin", {"--pair", "EUR/USD", "--series", "orders-buy", "--bin-pips", "0"}, 2,
                      "--bin-pips needs a whole number of pips from 1"},
        GridErrorCase{"NoSeries", {"--pair", "EUR/USD"}, 2, "grid needs --series"},
        GridErrorCase{"NoPair", {"--series", "orders-buy"}, 2, "grid needs --pair"},
        GridErrorCase{"NoValue", {"--pair", "EUR/USD", "--series"}, 2, "--series needs a value"},
        GridErrorCase{"FromAfterTo",
                      {"--pair", "EUR/USD", "--series", "orders-buy", "--from", "2009-12-15", "--to", "2009-12-14"},
                      2,
                      "--from must come before --to"}),
    [](const auto& tc) { return tc.param.name; });

TEST_F(GridCli, AHistoryThatCannotBeReadIsAnError)
{
    const ProgramResult missing =
        runHistory({"--db", (scratch.path() / "none.sqlite").string(), "grid", "--pair", "EUR/USD", "--series",
                    "orders-buy"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("does not exist yet."), std::string::npos) << missing.err;
    // The temporary stream is flushed and closed at the end of this statement, before the command
    // reads the file. The 8192 equal bytes lack SQLite's header.
    std::ofstream(db, std::ios::binary | std::ios::trunc) << std::string(8192, '\x5a');
    const ProgramResult corrupt = grid({"--pair", "EUR/USD", "--series", "orders-buy"});
    EXPECT_EQ(corrupt.exitCode, 1);
    EXPECT_EQ(corrupt.err, "The history \"" + db + "\" cannot be read: file is not a database\n");
}

TEST(GridTimes, IsoUtcAsListPrintsItOrADay)
{
    EXPECT_EQ(parseIsoUtc("2009-12-14T10:05:33Z"), kT0);
    // A bare day is its midnight: 36'333 seconds less than 10:05:33.
    EXPECT_EQ(parseIsoUtc("2009-12-14"), kT0 - (10 * 3600 + 5 * 60 + 33));
    EXPECT_EQ(parseIsoUtc("1970-01-01T00:00:00Z"), 0);
    // Near misses: no Z, a space for the T, a short year, a day or minute out of range, 29
    // February in a common year, a letter among the digits, and nothing at all.
    for (const char* bad : {"2009-12-14T10:05:33", "2009-12-14 10:05:33Z", "09-12-14", "2009-12-32", "2010-02-29",
                            "2009-12-14T10:60:00Z", "2009-1x-14", ""})
        EXPECT_FALSE(parseIsoUtc(bad)) << bad;
    EXPECT_EQ(parseIsoUtc("2008-02-29"), 1'204'243'200);
}

} // namespace
} // namespace pelmora::test
