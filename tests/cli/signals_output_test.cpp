// SPDX-License-Identifier: GPL-3.0-or-later
// The lines of `pelmora-history signals` and `alerts fired`.
#include "history_samples.h"
#include "run_program.h"
#include "cli/signals_output.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Checks the text that signal rows and fired alerts turn into, first by calling the formatting
// functions on hand-made values, then by running the history tool on a small database. The
// database test goes through the store, the command line and the CSV writer together, so its
// expected rows also fix the row order and the effect of the options. The row helper stamps its
// rows with kT0, which is why that one time recurs in the expected text.
constexpr std::int64_t kT0 = 1'260'785'133;  // 2009-12-14T10:05:33Z

SnapshotRow row(std::int16_t pair, double price)
{
    SnapshotRow r;
    r.pairKind = pair;
    r.takenAt = kT0;
    r.currentPrice = price;
    r.scaleOrders = r.scaleTrades = 180;
    return r;
}

TEST(SignalsCsv, EveryFigureInItsFieldAndEmptyWhereNone)
{
    EXPECT_EQ(std::string(kSignalsCsvHeader),
              "takenAt,pair,price,longShare,buyOrderShare,losingLongShare,losingShortShare,buyStopsPrice,"
              "buyStopsValue,sellStopsPrice,sellStopsValue,longShareChange\n");
    // The values sit close to rounding edges: 66.67 prints as 66.7, 99.96 as 100.0, and -0.04 as
    // 0.0 without a minus sign. An empty SnapshotSignals must still leave its nine commas, so that
    // the columns stay aligned with the header.
    SnapshotSignals full;
    full.longShare = 200.0 / 3;
    full.buyOrderShare = 50;
    full.losingLongShare = 0.04;
    full.losingShortShare = 99.96;
    full.buyStops = StopCluster{11'030, 110.30, 412};
    full.sellStops = StopCluster{10'990, 109.90, 7};
    full.longShareChange = -0.04;
    std::string out;
    appendSignalsCsv(out, row(2, 110.254), full);
    appendSignalsCsv(out, row(1, 1.25), SnapshotSignals{});
    EXPECT_EQ(out, "2009-12-14T10:05:33Z,USD/JPY,110.25,66.7,50.0,0.0,100.0,110.30,412,109.90,7,0.0\n"
                   "2009-12-14T10:05:33Z,EUR/USD,1.2500,,,,,,,,,\n");
}

TEST(FiredAlertJson, RulePairSnapshotTimeValue)
{
    const FiredAlert a{"EUR/USD longShare crosses-above 70", 1, 42, kT0, 71.25};
    EXPECT_EQ(firedAlertJson(a).dump(), R"({"rule":"EUR/USD longShare crosses-above 70","pair":"EUR/USD",)"
                                        R"("snapshot":42,"takenAt":"2009-12-14T10:05:33Z","value":71.25})");
}

TEST(SignalsCommand, PrintsEachSnapshotOldestFirst)
{
    test::ScratchFolder scratch;
    const std::string db = (scratch.path() / "h.sqlite").string();
    {
        HistoryStore store(db, HistoryStore::Access::Write);
        // Stores the later snapshot first, so oldest-first output cannot come from insertion
        // order.
        for (int n = 1; n >= 0; --n) {
            Snapshot s;
            s.takenAt = kT0 + 1200 * n;
            s.reading.pairKind = 1;
            s.reading.currentPrice = 1.25;
            s.reading.scaleOrders = s.reading.scaleTrades = 180;
            s.reading.profiles.TradeBuyAbove[1] = 60 + 10 * n;
            s.reading.profiles.TradeSellAbove[1] = 40 - 10 * n;
            s.reading.profiles.OrderBuyAbove[12] = 5;
            s.tradesPng = {static_cast<std::uint8_t>(n)};
            store.store(s);
        }
    }
    const test::ProgramResult r = test::runHistory({"--db", db, "signals", "--pair", "EUR/USD"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kSignalsCsvHeader) +
                         "2009-12-14T10:05:33Z,EUR/USD,1.2500,60.0,100.0,100.0,0.0,1.2510,5,,,\n"
                         "2009-12-14T10:25:33Z,EUR/USD,1.2500,70.0,100.0,100.0,0.0,1.2510,5,,,10.0\n");
    // The change stays 10.0 (70 - 60) although --from excludes the earlier snapshot it is measured
    // against. One-pip bins move the stop price from 1.2510 to 1.2512.
    const test::ProgramResult oneBin = test::runHistory({"--db", db, "signals", "--bin-pips", "1", "--from", "2009-12-14T10:25:33Z"});
    EXPECT_EQ(oneBin.out, std::string(kSignalsCsvHeader) +
                              "2009-12-14T10:25:33Z,EUR/USD,1.2500,70.0,100.0,100.0,0.0,1.2512,5,,,10.0\n");
    EXPECT_EQ(test::runHistory({"--db", db, "signals", "--pair", "EUR/USD", "--pair", "USD/JPY"}).exitCode, 2);
}

} // namespace
} // namespace pelmora
