// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/pairs.h"

#include <algorithm>
#include <array>

namespace pelmora {

namespace {

// Other code relies on the shape of these rows: findPairLeniently needs each code to be three
// letters, a separator and three letters, pipSizeText falls back on the first row, and
// pairNamesText lists them in this order.
constexpr std::array<PairInfo, 5> kPairs{{
    {1, "EUR/USD", "EUR_USD", "EuroUS1", "EURUSD1", "0001", 4, " EUR/USD ", "EUR_USD ", DigitLayout::FourDecimals},
    {2, "USD/JPY", "USD_JPY", "USDJPY1", "USD1", "01", 2, " USD/JPY ", "USD_JPY ", DigitLayout::TwoDecimals},
    {3, "USD/CAD", "USD_CAD", "USDCAD1", "USDCAD2", "0001", 4, " USD/CAD ", "USD_CAD ", DigitLayout::FourDecimals},
    {4, "USD/CHF", "USD_CHF", "USDCHF1", "USDCHF2", "0001", 4, " USD/CHF ", "USD_CHF ", DigitLayout::FourDecimals},
    {5, "EUR/GBP", "EUR_GBP", "EURGBP1", "USDGBP1", "0001", 4, " EUR/GBP ", "EUR_GBP ", DigitLayout::FourDecimals},
}};

constexpr std::string_view kPicturePath = "/resources/trastats/";

} // namespace

std::string PairInfo::ordersPath() const
{
    return std::string(kPicturePath) + "orders_" + std::string(code) + ".png";
}

std::string PairInfo::tradesPath() const
{
    return std::string(kPicturePath) + "posentryprice_" + std::string(code) + ".png";
}

// The table is static, so the span stays valid for the whole run, as do the row pointers that the
// find functions return.
std::span<const PairInfo> pairTable() { return kPairs; }

const PairInfo* findPair(std::int16_t kind)
{
    for (const PairInfo& p : kPairs)
        if (p.kind == kind)
            return &p;
    return nullptr;
}

namespace {

// Indexed by the number of decimals. The inverses are literals too, which makes each the double
// nearest to its power of ten.
constexpr std::array<double, 9> kTenToThe{1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
constexpr std::array<double, 9> kTenToMinus{1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8};

std::size_t decimalsOf(std::int16_t kind)
{
    const PairInfo* p = findPair(kind);
    // An unknown kind counts as four decimals, and the minimum keeps the index within the tables'
    // 0..8.
    return std::min<std::size_t>(p ? static_cast<std::size_t>(p->priceDecimals) : 4, kTenToThe.size() - 1);
}

} // namespace

// USD/JPY gives 100 and the other pairs 10000, so a EUR/USD price of 1.4725 is about 14725 pips.
double priceScale(std::int16_t kind) { return kTenToThe[decimalsOf(kind)]; }

double priceUnit(std::int16_t kind) { return kTenToMinus[decimalsOf(kind)]; }

// Exact and case-sensitive; findPairLeniently takes looser spellings.
const PairInfo* findPairByName(std::string_view name)
{
    for (const PairInfo& p : kPairs)
        if (p.text == name || p.code == name)
            return &p;
    return nullptr;
}

const PairInfo* findPairLeniently(std::string_view name)
{
    // Six letters, upper case, the separator taken out. ASCII by hand: the
    // C library's case rules follow the locale (a Turkish 'i').
    std::string letters;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        const bool separator = c == '/' || c == '_' || c == '-' || c == ' ';
        // A separator is skipped only in the middle of seven characters. In "EU/RUSD" it falls
        // through to the letter test below, which refuses it.
        if (separator && i == 3 && name.size() == 7)
            continue;
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        // A seventh letter is refused here, so the text never grows past six.
        if (c < 'A' || c > 'Z' || letters.size() == 6)
            return nullptr;
        letters += c;
    }
    // Catches names that are too short, such as "EUR" or an empty one.
    if (letters.size() != 6)
        return nullptr;
    // Position 3 of the code is its underscore, so the second currency starts at 4. The order
    // counts: "USDEUR" finds nothing.
    for (const PairInfo& p : kPairs)
        if (p.code.substr(0, 3) == std::string_view(letters).substr(0, 3) &&
            p.code.substr(4) == std::string_view(letters).substr(3))
            return &p;
    return nullptr;
}

std::string pairNamesText()
{
    std::string text;
    for (std::size_t i = 0; i < kPairs.size(); ++i) {
        // The last name gets " or " in place of a comma.
        if (i > 0)
            text += i + 1 == kPairs.size() ? " or " : ", ";
        text += kPairs[i].text;
    }
    return text;
}

DigitLayout digitLayoutFor(std::int16_t kind)
{
    const PairInfo* p = findPair(kind);
    return p ? p->layout : DigitLayout::FourDecimals;
}

std::string_view titleTextFor(std::int16_t kind)
{
    const PairInfo* p = findPair(kind);
    return p ? p->titleText : std::string_view{};
}

std::string_view sheetPrefixFor(std::int16_t kind)
{
    const PairInfo* p = findPair(kind);
    return p ? p->sheetPrefix : std::string_view{};
}

// With a comma as the separator, EUR/USD gives "0,0001" and USD/JPY "0,01".
std::string pipSizeText(std::int16_t kind, const FormatSettings& fs)
{
    const PairInfo* p = findPair(kind);
    const std::string_view digits = p ? p->pipDigits : kPairs[0].pipDigits;
    return "0" + std::string(1, fs.decimalSeparator) + std::string(digits);
}

// The price is rounded to the pair's decimals: 89.567 becomes "89.57" for USD/JPY. An unknown kind
// gets four decimals.
std::string formatPrice(double price, std::int16_t kind, const FormatSettings& fs)
{
    const PairInfo* p = findPair(kind);
    return formatFixed(price, p ? p->priceDecimals : 4, fs);
}

} // namespace pelmora
