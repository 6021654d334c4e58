// SPDX-License-Identifier: GPL-3.0-or-later
#include "chart/title_text.h"

#include "base/error.h"

#include "zone_scope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace pelmora {
namespace {

const FormatSettings kPoint{'.', ':'};

// Gives each test a complete input of which it changes only what it is about. The stamp minute is
// "30", so times at other minutes take no snapshot.
StampInput input(std::int16_t kind, double price, DateTime time)
{
    StampInput in;
    in.kind = kind;
    in.price = price;
    in.time = time;
    in.utcOffsetHours = 2;
    in.normOrder = "800";
    in.normTrade = "800";
    in.stampMinute = "30";
    return in;
}

TEST(StampTexts, ThreeLinesFromPairDateZoneScalesPriceAndTime)
{
    StampInput in = input(1, 1.4567, {2009, 12, 14, 10, 5, 33});
    in.normOrder = "300";
    // A scale padded with a blank keeps it, which is where the gap in "Scale trades : 25" comes
    // from.
    in.normTrade = " 25";
    const ChartStamp s = stampTexts(in, kPoint);
    // The first line starts with a blank and has two between pair and date; the year is cut to two
    // digits.
    EXPECT_EQ(s.lines[0], " EUR/USD  14-12-09 (GMT+2)");
    EXPECT_EQ(s.lines[1], "Scale orders :300 Scale trades : 25");
    EXPECT_EQ(s.lines[2], "Current Price: 1.4567   10:05:33");
    // Minute 05 is not the stamp minute "30", so this stamp asks for no picture.
    EXPECT_FALSE(s.snapshot);
}

TEST(StampTexts, LocaleSeparatorsAndFourDecimalsForEveryPair)
{
    StampInput in = input(2, 110.25, {2024, 3, 1, 9, 7, 5});
    in.utcOffsetHours = -5;
    const ChartStamp s = stampTexts(in, FormatSettings{',', '.'});
    // The plus sign is fixed text with the number put after it, so an offset of -5 reads "+-5".
    EXPECT_EQ(s.lines[0], " USD/JPY  01-03-24 (GMT+-5)");
    // The price follows the decimal separator and the time the time separator, while the dashes of
    // the date stay.
    EXPECT_EQ(s.lines[2], "Current Price: 110,2500   09.07.05");
}

// 0 and 6 lie just outside the known kinds and -1 checks that a negative one is not used as an
// index. The pair and its blanks drop out; the rest of the line stays.
TEST(StampTexts, PairKindOutsideTheTableStartsWithTheDate)
{
    for (const std::int16_t kind : {std::int16_t{0}, std::int16_t{6}, std::int16_t{-1}})
        EXPECT_EQ(stampTexts(input(kind, 1.4567, {2009, 12, 14, 10, 5, 33}), kPoint).lines[0], " 14-12-09 (GMT+2)")
            << kind;
}

TEST(StampTexts, EditTextsGoInUnparsed)
{
    StampInput in = input(1, 1.2, {2009, 12, 14, 10, 5, 33});
    // The scale is copied into the line as typed, so a text that is no number raises no error
    // here.
    in.normOrder = "abc";
    EXPECT_EQ(stampTexts(in, kPoint).lines[1], "Scale orders :abc Scale trades :800");
}

struct MinuteCase {
    int minute, second;
    bool snapshot;
};

void PrintTo(const MinuteCase& c, std::ostream* os) { *os << "minute " << c.minute << ", second " << c.second; }

class StampMinute : public ::testing::TestWithParam<MinuteCase> {};

// The rows round second 2 of minute 30 show that both parts must match: seconds 1 and 3 miss, and
// so do minutes 31 and 0 at second 2. The folder name is built from the stamp's time, 2009-12-14
// 10:30 giving 09_12_14_10_30, and is empty without a snapshot.
TEST_P(StampMinute, OnlyTheStampMinuteAtSecondTwoTakesASnapshot)
{
    const MinuteCase& c = GetParam();
    const ChartStamp s = stampTexts(input(1, 1.45678, {2009, 12, 14, 10, c.minute, c.second}), kPoint);
    EXPECT_EQ(s.snapshot, c.snapshot);
    if (c.snapshot)
        EXPECT_EQ(s.snapshotFolder, "pics/09_12_14_10_30");
    else
        EXPECT_EQ(s.snapshotFolder, "");
    // The price text is filled in whether or not there is a snapshot, rounded from 1.45678 to four
    // decimals.
    EXPECT_EQ(s.priceText, "1.4568");
}

INSTANTIATE_TEST_SUITE_P(Table, StampMinute,
                         ::testing::Values(MinuteCase{30, 2, true}, MinuteCase{30, 1, false},
                                           MinuteCase{30, 3, false}, MinuteCase{31, 2, false},
                                           MinuteCase{0, 2, false}));

TEST(StampTexts, StampMinuteIsComparedAsText)
{
    StampInput in = input(1, 1.2, {2009, 12, 14, 10, 5, 2});
    in.stampMinute = "5";  // the clock's minute is "05"
    EXPECT_FALSE(stampTexts(in, kPoint).snapshot);
    in.stampMinute = "05";
    EXPECT_TRUE(stampTexts(in, kPoint).snapshot);
}

TEST(WhatIfTitle, CaptionAfterThreeBlanks)
{
    EXPECT_EQ(whatIfTitle("EUR/USD"), "What if price will rise?   EUR/USD");
}

TEST(UtcOffset, FromBiasTruncatesTowardZero)
{
    EXPECT_EQ(utcOffsetFromBias(-120), 2);
    EXPECT_EQ(utcOffsetFromBias(300), -5);
    EXPECT_EQ(utcOffsetFromBias(-330), 5);
    EXPECT_EQ(utcOffsetFromBias(210), -3);
    EXPECT_EQ(utcOffsetFromBias(0), 0);
    try {
        // The positive counterpart of LONG_MIN does not fit in a long, so turning the sign must
        // raise the overflow error.
        utcOffsetFromBias(LONG_MIN);
        FAIL() << "negation of the smallest bias passed";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), kIntegerOverflow);
    }
}


struct ZoneCase {
    const char* zone;
    int hours;
};

void PrintTo(const ZoneCase& c, std::ostream* os) { *os << c.zone; }

// Zones with half hours show the cut towards zero: +5:30 gives 5 and -3:30 gives -3. Zones on both
// halves of the globe are listed so that, whatever the date, some of them are likely to be in
// summer time.
const ZoneCase kZones[] = {{"EST5EDT", -5}, {"UTC", 0}, {"Asia/Kolkata", 5}, {"America/St_Johns", -3},
                           {"Europe/Berlin", 1}, {"America/New_York", -5},
                           // Winter counted as the daylight period in the zone data.
                           {"Europe/Dublin", 0},
                           // Summer time in January.
                           {"Australia/Sydney", 10}, {"Pacific/Auckland", 12}};

// Summer time all year round, so the clock is in summer whatever today is.
constexpr ZoneCase kAlwaysSummer{"CET-1CEST,J1/0,J365/25", 1};

class Zones : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(Zones, StandardOffsetInWholeHours)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows takes its zone from its own settings, not from TZ: "
                    "ctest runs UtcOffset.StandardOffsetOfTheProcessZone in each zone instead";
#else
    // A named variable, so that the zone scope lasts beyond the call below; a temporary would end
    // with its own statement.
    const test::ZoneScope scope(GetParam().zone);
    EXPECT_EQ(UtcOffsetHours(), GetParam().hours);
#endif
}

INSTANTIATE_TEST_SUITE_P(Table, Zones, ::testing::ValuesIn(kZones));

#ifdef _WIN32
// Windows' zone is the process's own: Wine takes it from TZ as it starts the
// program, and ctest starts this case once in each zone above, the one of
// summer all year too (see CMakeLists.txt), naming it in PELMORA_TEST_ZONE.
TEST(UtcOffset, StandardOffsetOfTheProcessZone)
{
    const char* zone = std::getenv("PELMORA_TEST_ZONE");
    if (!zone)
        GTEST_SKIP() << "ctest runs it with PELMORA_TEST_ZONE, once in each zone";
    std::vector<ZoneCase> all(std::begin(kZones), std::end(kZones));
    all.push_back(kAlwaysSummer);
    // Turned into a std::string so that the characters are compared; two plain char pointers would
    // compare addresses.
    const auto c = std::find_if(all.begin(), all.end(), [&](const ZoneCase& z) { return z.zone == std::string(zone); });
    // ASSERT leaves the test here, since the next line reads through c.
    ASSERT_NE(c, all.end()) << zone << " is not in the table";
    EXPECT_EQ(UtcOffsetHours(), c->hours) << zone;
}
#else
// In this zone the clock runs two hours ahead of UTC under the summer rule, but the answer must be
// the standard 1.
TEST(UtcOffset, SummerTimeInEffectStillGivesTheStandardOffset)
{
    const test::ZoneScope scope(kAlwaysSummer.zone);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Without summer time in effect the check below would pass even for code that returns the
    // current offset, so this is made sure of first.
    ASSERT_GT(local.tm_isdst, 0);
    EXPECT_EQ(UtcOffsetHours(), kAlwaysSummer.hours);
}
#endif

} // namespace
} // namespace pelmora
