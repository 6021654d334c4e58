// SPDX-License-Identifier: GPL-3.0-or-later
// The export's sheet: name, layout, step values and the order prices are asked in.
#include "export/sheet.h"

#include "base/error.h"

#include <gtest/gtest.h>

#include <climits>
#include <tuple>
#include <utility>
#include <vector>

namespace pelmora {
namespace {

// Checks how BuildSheet turns a profile set, two price functions, a base price, a pair kind and a
// time into a named grid of cells. The shared inputs here are built so that each cell's expected
// value can be worked out by hand. Level i above the current price sits in row 181 - i and level i
// below it in row 181 + i, so levels 179 to 1 fill rows 2 to 180 and levels 1 to 179 fill rows 182
// to 360. Further tests pin the order of the price calls, the errors that come out of the build,
// and the sheet names.
const DateTime kClick{2009, 12, 14, 10, 5, 33};

// Every profile a[i] = k * i * i, with its own k, so a step is k * (2i - 1)
// and a mixed-up profile or a value written instead of a step shows.
ProfileSet squares()
{
    ProfileSet p;
    // The factors run in sheet order: 1 to 4 are columns 2 to 5 above the current price, 5 to 8
    // the same columns below it. A wrong number in a cell therefore tells which profile it came
    // from.
    const std::pair<Profile ProfileSet::*, int> factors[] = {
        {&ProfileSet::OrderBuyAbove, 1}, {&ProfileSet::OrderSellAbove, 2}, {&ProfileSet::TradeBuyAbove, 3},
        {&ProfileSet::TradeSellAbove, 4}, {&ProfileSet::OrderBuyBelow, 5}, {&ProfileSet::OrderSellBelow, 6},
        {&ProfileSet::TradeBuyBelow, 7}, {&ProfileSet::TradeSellBelow, 8},
    };
    // Element 0 is left alone, so the step of level 1 is the first element itself. The largest
    // value at level 179 is 8 * 179 * 179 = 256328, well within 32 bits.
    for (const auto& [member, k] : factors)
        for (int i = 1; i < kProfileSize; ++i)
            (p.*member)[static_cast<std::size_t>(i)] = k * i * i;
    return p;
}

// Prices from the current price text 1.25, one thousandth per column; the
// applied basePrice (1.2) is older than that text.
double price(int i, int dir)
{
    // dir is +1 above and -1 below: price(179, +1) is 1.429 and price(179, -1) is 1.071.
    return 1.25 + dir * i / 1000.0;
}
// The trades picture's own scale: half the orders picture's range.
double tradesPrice(int i, int dir)
{
    return 1.25 + dir * i / 2000.0;
}
const SheetPrices kPrices{price, tradesPrice};
// Differs from what either price function gives at level 0 (1.25), so row 181 shows whether it was
// filled from the base price.
constexpr double kBasePrice = 1.2;

// The difference k * i * i - k * (i - 1) * (i - 1); for k = 2 and i = 179 that is 2 * 357 = 714.
std::int32_t step(int k, int i)
{
    return k * (2 * i - 1);
}

// One expected row, a to f being columns 1 to 6; {} expects an empty cell.
struct LayoutCase {
    int row;
    CellValue a, b, c, d, e, f;
};

TEST(Sheet, Layout)
{
    const Sheet sheet = BuildSheet(squares(), kPrices, kBasePrice, 1, kClick);
    const std::string none;
    const LayoutCase cases[] = {
        {1, std::string("Price"), std::string("Buy Orders"), std::string("Sell Orders"), std::string("Buy Trades"),
         std::string("Sell Trades"), std::string("Trades Price")},
        // Farthest above: level 179.
        {2, price(179, +1), step(1, 179), step(2, 179), step(3, 179), step(4, 179), tradesPrice(179, +1)},
        // Level 1 holds the profiles' first elements themselves.
        {180, price(1, +1), 1, 2, 3, 4, tradesPrice(1, +1)},
        {181, kBasePrice, std::string("Current Price"), {}, {}, {}, kBasePrice},
        {182, price(1, -1), 5, 6, 7, 8, tradesPrice(1, -1)},
        {270, price(89, -1), step(5, 89), step(6, 89), step(7, 89), step(8, 89), tradesPrice(89, -1)},
        {360, price(179, -1), step(5, 179), step(6, 179), step(7, 179), step(8, 179), tradesPrice(179, -1)},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row));
        // Variants are equal only when they hold the same alternative, so a step stored as a
        // double fails even if its number is right.
        EXPECT_EQ(sheet.at(c.row, 1), c.a);
        EXPECT_EQ(sheet.at(c.row, 2), c.b);
        EXPECT_EQ(sheet.at(c.row, 3), c.c);
        EXPECT_EQ(sheet.at(c.row, 4), c.d);
        EXPECT_EQ(sheet.at(c.row, 5), c.e);
        EXPECT_EQ(sheet.at(c.row, 6), c.f);
    }
}

TEST(Sheet, EveryLevelRowHoldsTwoPricesAndFourSteps)
{
    const Sheet sheet = BuildSheet(squares(), kPrices, kBasePrice, 1, kClick);
    for (int row = 2; row <= kSheetRows; ++row) {
        // This row holds text and empty cells between its two prices, so the type checks below
        // would fail on it.
        if (row == kCurrentPriceRow)
            continue;
        ASSERT_TRUE(std::holds_alternative<double>(sheet.at(row, 1))) << row;
        ASSERT_TRUE(std::holds_alternative<double>(sheet.at(row, kTradesPriceColumn))) << row;
        for (int column = 2; column <= 5; ++column)
            ASSERT_TRUE(std::holds_alternative<std::int32_t>(sheet.at(row, column))) << row << "/" << column;
    }
}

TEST(Sheet, BeforeAnyPicturesEveryStepIsZero)
{
    const Sheet sheet = BuildSheet(ProfileSet{}, kPrices, 0, 0, kClick);
    EXPECT_EQ(sheet.at(kCurrentPriceRow, 1), CellValue(0.0));
    for (const int row : {2, 180, 182, 360})
        for (int column = 2; column <= 5; ++column)
            EXPECT_EQ(sheet.at(row, column), CellValue(std::int32_t{0})) << row << "/" << column;
}

TEST(Sheet, StepsMayBeNegative)
{
    ProfileSet p;
    p.OrderBuyAbove[5] = 40;
    p.OrderBuyAbove[6] = 25;
    p.TradeSellBelow[1] = 7;  // back to 0 at level 2
    const Sheet sheet = BuildSheet(p, kPrices, 0, 0, kClick);
    // Level 5 rises from 0 to 40; level 6 falls from 40 to 25, a step of -15. Below the price,
    // level 1 gives 7 and level 2 gives 0 - 7 = -7.
    EXPECT_EQ(sheet.at(181 - 5, 2), CellValue(40));
    EXPECT_EQ(sheet.at(181 - 6, 2), CellValue(-15));
    EXPECT_EQ(sheet.at(181 + 1, 5), CellValue(7));
    EXPECT_EQ(sheet.at(181 + 2, 5), CellValue(-7));
}

TEST(Sheet, StepOverflowIsAnError)
{
    ProfileSet p;
    // The 1 is needed: INT_MIN - 1 does not fit in 32 bits, whereas INT_MIN - 0 would.
    p.TradeBuyBelow[1] = 1;
    p.TradeBuyBelow[2] = INT_MIN;
    try {
        BuildSheet(p, kPrices, 0, 0, kClick);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Integer overflow");
    }
}

TEST(Sheet, PricesAreAskedAboveThenBelowLevelByLevelOrdersFirst)
{
    // Both functions append to this one list, which keeps the interleaving between them. The
    // expected order starts o 1 +1, t 1 +1, o 1 -1, t 1 -1, then level 2, 179 * 4 = 716 calls in
    // all.
    std::vector<std::tuple<char, int, int>> asked;
    const SheetPrices noting{
        [&](int i, int dir) { asked.emplace_back('o', i, dir); return 1.0; },
        [&](int i, int dir) { asked.emplace_back('t', i, dir); return 1.0; },
    };
    BuildSheet(ProfileSet{}, noting, 0, 0, kClick);
    std::vector<std::tuple<char, int, int>> expected;
    for (int i = 1; i <= 179; ++i)
        for (const int dir : {+1, -1})
            for (const char picture : {'o', 't'})
                expected.emplace_back(picture, i, dir);
    EXPECT_EQ(asked, expected);
}

TEST(Sheet, BadPriceTextStopsAtTheFirstPrice)
{
    int calls = 0;
    // Captures the counter by reference, so the copies given for orders and trades count together.
    // A total of 1 means that the first exception ended the build, and its text must arrive
    // unchanged.
    const auto failing = [&](int, int) -> double {
        ++calls;
        throw Error("'abc' is not a valid floating point value");
    };
    try {
        BuildSheet(squares(), SheetPrices{failing, failing}, kBasePrice, 1, kClick);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
    }
    EXPECT_EQ(calls, 1);
}

TEST(Sheet, Name)
{
    struct Case {
        std::int16_t kind;
        DateTime time;
        const char* name;
    };
    // Kinds 0, 6 and -1 give a name without a pair. Seconds are dropped, not rounded: 00:09:59
    // becomes 00-09. The dash and underscore stand where a colon and slash would make the name
    // invalid.
    const Case cases[] = {
        {0, kClick, "10-05  14.12.09"},
        {1, kClick, "EUR_USD 10-05  14.12.09"},
        {2, {2024, 2, 3, 0, 9, 59}, "USD_JPY 00-09  03.02.24"},
        {5, {2010, 11, 30, 23, 59, 0}, "EUR_GBP 23-59  30.11.10"},
        {6, kClick, "10-05  14.12.09"},
        {-1, kClick, "10-05  14.12.09"},
    };
    for (const Case& c : cases) {
        const Sheet sheet = BuildSheet(ProfileSet{}, kPrices, 0, c.kind, c.time);
        EXPECT_EQ(sheet.name, c.name) << c.kind;
        EXPECT_TRUE(IsValidSheetName(sheet.name)) << sheet.name;
    }
}

TEST(Sheet, ValidSheetNames)
{
    // 31 characters pass and 32 do not; an apostrophe is refused at either end but allowed inside.
    const std::pair<const char*, bool> cases[] = {
        {"EUR_USD 10-05  14.12.09", true},
        {"x", true},
        {"1234567890123456789012345678901", true},  // 31
        {"12345678901234567890123456789012", false},
        {"", false},
        {"a[b", false}, {"a]b", false}, {"a:b", false}, {"a*b", false},
        {"a?b", false}, {"a/b", false}, {"a\\b", false},
        {"'quoted", false}, {"quoted'", false}, {"it's", true},
    };
    for (const auto& [name, valid] : cases)
        EXPECT_EQ(IsValidSheetName(name), valid) << name;
}

} // namespace
} // namespace pelmora
