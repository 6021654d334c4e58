// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/pairs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmora {
namespace {

// Pins down the table of five currency pairs and the lookups built on it. The rows below repeat
// the expected data in full, and one test compares every field and helper with them, by kind and
// by name. The other tests cover what happens without a valid pair, how freely a user may type a
// name, and how many decimals a price gets. Kinds run from 1 to 5, and anything else falls back to
// defaults rather than an error.
const FormatSettings kPoint{'.', ':'};
const FormatSettings kComma{',', ':'};

struct PairRow {
    std::int16_t kind;
    std::string text, code, downloadItem, fileItem, pipPoint, pipComma, title, sheet, orders, trades;
    DigitLayout layout;
};

// The item names follow no rule that could be worked out from the pair: EUR/USD downloads as
// EuroUS1, and USD/CAD has USDCAD1 for one item and USDCAD2 for the other. They are therefore
// spelled out, and so are the blanks: on both sides of a title, but only after a sheet prefix.
const std::vector<PairRow> kRows = {
    {1, "EUR/USD", "EUR_USD", "EuroUS1", "EURUSD1", "0.0001", "0,0001", " EUR/USD ", "EUR_USD ",
     "/resources/trastats/orders_EUR_USD.png", "/resources/trastats/posentryprice_EUR_USD.png", DigitLayout::FourDecimals},
    {2, "USD/JPY", "USD_JPY", "USDJPY1", "USD1", "0.01", "0,01", " USD/JPY ", "USD_JPY ",
     "/resources/trastats/orders_USD_JPY.png", "/resources/trastats/posentryprice_USD_JPY.png", DigitLayout::TwoDecimals},
    {3, "USD/CAD", "USD_CAD", "USDCAD1", "USDCAD2", "0.0001", "0,0001", " USD/CAD ", "USD_CAD ",
     "/resources/trastats/orders_USD_CAD.png", "/resources/trastats/posentryprice_USD_CAD.png", DigitLayout::FourDecimals},
    {4, "USD/CHF", "USD_CHF", "USDCHF1", "USDCHF2", "0.0001", "0,0001", " USD/CHF ", "USD_CHF ",
     "/resources/trastats/orders_USD_CHF.png", "/resources/trastats/posentryprice_USD_CHF.png", DigitLayout::FourDecimals},
    {5, "EUR/GBP", "EUR_GBP", "EURGBP1", "USDGBP1", "0.0001", "0,0001", " EUR/GBP ", "EUR_GBP ",
     "/resources/trastats/orders_EUR_GBP.png", "/resources/trastats/posentryprice_EUR_GBP.png", DigitLayout::FourDecimals},
};

TEST(PairTable, EveryRow)
{
    ASSERT_EQ(pairTable().size(), kRows.size());
    for (const PairRow& r : kRows) {
        SCOPED_TRACE(r.text);
        const PairInfo* p = findPair(r.kind);
        // An assertion that ends the test, because the lines below use the pointer.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->text, r.text);
        EXPECT_EQ(p->code, r.code);
        EXPECT_EQ(p->downloadItem, r.downloadItem);
        EXPECT_EQ(p->fileItem, r.fileItem);
        EXPECT_EQ(pipSizeText(r.kind, kPoint), r.pipPoint);
        EXPECT_EQ(pipSizeText(r.kind, kComma), r.pipComma);
        EXPECT_EQ(titleTextFor(r.kind), r.title);
        EXPECT_EQ(sheetPrefixFor(r.kind), r.sheet);
        EXPECT_EQ(p->ordersPath(), r.orders);
        EXPECT_EQ(p->tradesPath(), r.trades);
        EXPECT_EQ(digitLayoutFor(r.kind), r.layout);
        // Compares addresses, not contents: a search by text or by code has to lead to the very
        // entry that the kind gives.
        EXPECT_EQ(findPairByName(r.text), p);
        EXPECT_EQ(findPairByName(r.code), p);
    }
}

TEST(PairTable, OutsideOneToFive)
{
    // 0 and 6 lie just outside the range.
    for (std::int16_t kind : {std::int16_t{0}, std::int16_t{-1}, std::int16_t{6}, std::int16_t{32767}}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(findPair(kind), nullptr);
        EXPECT_EQ(titleTextFor(kind), "");
        EXPECT_EQ(sheetPrefixFor(kind), "");
        EXPECT_EQ(digitLayoutFor(kind), DigitLayout::FourDecimals);
    }
    // No pair yet: the pip size of EUR/USD and four decimals.
    EXPECT_EQ(pipSizeText(0, kPoint), "0.0001");
    EXPECT_EQ(pipSizeText(0, kComma), "0,0001");
    EXPECT_EQ(formatPrice(1.2345, 0, kPoint), "1.2345");
    // The strict search takes only the two stored spellings, with a slash or an underscore and in
    // capitals; other forms are left to findPairLeniently.
    EXPECT_EQ(findPairByName("EUR-USD"), nullptr);
    EXPECT_EQ(findPairByName("eur/usd"), nullptr);
    EXPECT_EQ(findPairByName(""), nullptr);
}

TEST(PairTable, LenientNamesAsAUserTypesThem)
{
    struct Case {
        const char* name;
        std::int16_t kind;  // 0: refused
    };
    // Case is ignored, and between the two currencies there may be one slash, underscore, dash or
    // blank, or nothing. Its place counts: "EU/RUSD" and "EURUSD " are seven characters long like
    // "EUR/USD" but have the separator elsewhere. The last row is seven bytes too, with the first
    // byte of a two-byte letter where the separator would be.
    const Case cases[] = {
        {"EUR/USD", 1}, {"eur/usd", 1}, {"EURUSD", 1}, {"eur_usd", 1}, {"Usd-Jpy", 2}, {"usd cad", 3},
        {"UsDcHf", 4},  {"EUR_GBP", 5},
        // Not a pair, or not one of the five.
        {"EUR/JPY", 0}, {"USD/EUR", 0}, {"EU/RUSD", 0}, {"EURUSD ", 0}, {"EUR//USD", 0}, {"EURUS", 0},
        {"EURUSDX", 0}, {"EUR.USD", 0}, {"", 0},        {"EUR\xc3\xa9SD", 0},
    };
    for (const Case& c : cases) {
        const PairInfo* p = findPairLeniently(c.name);
        // A null result counts as kind 0, which no pair has, so refused names fit the same
        // comparison.
        EXPECT_EQ(p ? p->kind : 0, c.kind) << c.name;
    }
    EXPECT_EQ(pairNamesText(), "EUR/USD, USD/JPY, USD/CAD, USD/CHF or EUR/GBP");
}

TEST(PairTable, PriceFormatPerPair)
{
    EXPECT_EQ(formatPrice(110.25, 2, kPoint), "110.25");
    EXPECT_EQ(formatPrice(110.25, 2, kComma), "110,25");
    // Kind 2 is left out because it has two decimals, as checked just above.
    for (const std::int16_t kind : {std::int16_t{1}, std::int16_t{3}, std::int16_t{4}, std::int16_t{5}}) {
        EXPECT_EQ(formatPrice(1.2345, kind, kPoint), "1.2345");
        EXPECT_EQ(formatPrice(1.2345, kind, kComma), "1,2345");
    }
}

} // namespace
} // namespace pelmora
