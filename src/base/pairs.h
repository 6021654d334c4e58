// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The five currency pairs and everything that differs between them.
#include "base/numbers.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pelmora {

// How the picture readers read printed prices: d.dddd or ddd.dd.
enum class DigitLayout { FourDecimals, TwoDecimals };

struct PairInfo {
    std::int16_t kind;              // the PairKind value, 1..5
    std::string_view text;          // "EUR/USD"
    std::string_view code;          // "EUR_USD", forms the picture paths
    std::string_view downloadItem;  // menu item under "From Tarvesh"
    std::string_view fileItem;      // menu item under "From File"
    std::string_view pipDigits;     // the pip size is "0", separator, pipDigits
    int priceDecimals;              // "%1.4f" or "%1.2f"
    std::string_view titleText;     // " EUR/USD "
    std::string_view sheetPrefix;   // "EUR_USD "
    DigitLayout layout;

    std::string ordersPath() const;  // "/resources/trastats/orders_EUR_USD.png"
    std::string tradesPath() const;  // "/resources/trastats/posentryprice_EUR_USD.png"
};

std::span<const PairInfo> pairTable();

// The row of a PairKind value; nullptr for 0 or any other value outside 1..5.
const PairInfo* findPair(std::int16_t kind);

// The row whose pair text ("EUR/USD") or code ("EUR_USD") is given; nullptr if none.
const PairInfo* findPairByName(std::string_view name);

// The row for a pair as a user may type it: its two currencies in any case,
// with "/", "_", "-", a blank or nothing between them ("eur/usd", "EURUSD",
// "Eur_Usd"); nullptr if none.
const PairInfo* findPairLeniently(std::string_view name);

// "EUR/USD, USD/JPY, USD/CAD, USD/CHF or EUR/GBP": what a wrong name is told.
std::string pairNamesText();

// Only USD/JPY uses two decimals; 0 (no pair yet) reads as four decimals.
DigitLayout digitLayoutFor(std::int16_t kind);

// Empty outside 1..5.
std::string_view titleTextFor(std::int16_t kind);
std::string_view sheetPrefixFor(std::int16_t kind);

// The pip size text of a pair; 0 (no pair yet) gets that of EUR/USD.
std::string pipSizeText(std::int16_t kind, const FormatSettings& fs);

// 10 to the power of the pair's price decimals, and its inverse: a price in
// pips and back. Exact (no pow), since every snapshot of a long history
// asks. 0 (no pair yet) reads as four decimals.
double priceScale(std::int16_t kind);
double priceUnit(std::int16_t kind);

// The current price formatted as the pair writes it ("%1.4f", or "%1.2f" for USD/JPY).
std::string formatPrice(double price, std::int16_t kind, const FormatSettings& fs);

} // namespace pelmora
