// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/numbers.h"

#include "base/error.h"
#include "base/fuzz_tracing.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <charconv>
#include <cmath>
#include <limits>
#include <cstdio>

namespace pelmora {

namespace {

bool isBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void notAFloat(std::string_view text)
{
    throw Error("'" + std::string(text) + "' is not a valid floating point value");
}

} // namespace

long double parseFloat(std::string_view text, const FormatSettings& fs)
{
    std::string_view s = text;
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);

    // Validate the shape ourselves and hand from_chars a point-separated copy:
    // it neither knows the locale's separator nor rejects "inf" and "nan".
    std::string canon;
    canon.reserve(s.size());
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-')
            canon += '-';
        ++i;
    }
    std::size_t mantissaDigits = 0;
    for (; i < s.size() && isDigit(s[i]); ++i, ++mantissaDigits)
        canon += s[i];
    if (i < s.size() && s[i] == fs.decimalSeparator) {
        canon += '.';
        for (++i; i < s.size() && isDigit(s[i]); ++i, ++mantissaDigits)
            canon += s[i];
    }
    if (mantissaDigits == 0)
        notAFloat(text);
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        canon += 'e';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            canon += s[i++];
        std::size_t expDigits = 0;
        for (; i < s.size() && isDigit(s[i]); ++i, ++expDigits)
            canon += s[i];
        if (expDigits == 0)
            notAFloat(text);
    }
    if (i != s.size())
        notAFloat(text);

    long double value = 0;
#ifdef _WIN32
    // MinGW's from_chars rounds a long double to a double's precision; its
    // strtold keeps all 80 bits, but takes the C locale's separator.
    if (const char* point = std::localeconv()->decimal_point; point && point[0] && point[0] != '.' && !point[1])
        std::replace(canon.begin(), canon.end(), '.', point[0]);
    errno = 0;
    char* stop = nullptr;
    value = std::strtold(canon.c_str(), &stop);
    const bool whole = stop == canon.c_str() + canon.size() && errno != ERANGE;
#else
    const auto [end, ec] = std::from_chars(canon.data(), canon.data() + canon.size(), value);
    const bool whole = ec == std::errc() && end == canon.data() + canon.size();
#endif
    // Every number ends up stored as a double; one that no double holds is refused here.
    if (!whole || std::fabs(value) > static_cast<long double>(std::numeric_limits<double>::max()))
        notAFloat(text);
    return value;
}

namespace {

PELMORA_NOT_TRACED void replacePoint(std::string& text, char separator)
{
    for (char& c : text)
        if (c == '.')
            c = separator;
}

// The largest double has 309 integer digits: sign, digits, point, decimals.
using FixedText = std::array<char, 1 + 309 + 1 + kMaxFixedDecimals>;

// formatFixed's text with a point, in `buf`.
std::string_view writeFixed(FixedText& buf, double value, int decimals)
{
    // "%1.<n>f" knows 0..20 decimals; anything else is a caller's mistake,
    // not a request for a default or for thousands of zeros.
    if (decimals < 0 || decimals > kMaxFixedDecimals)
        throw Error(kRangeCheckError);
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                         std::chars_format::fixed, decimals);
    if (ec != std::errc())
        throw Error(kRangeCheckError);
    return {buf.data(), static_cast<std::size_t>(end - buf.data())};
}

} // namespace

std::string formatFixed(double value, int decimals, const FormatSettings& fs)
{
    FixedText buf;
    std::string out(writeFixed(buf, value, decimals));
    replacePoint(out, fs.decimalSeparator);
    return out;
}

std::size_t fixedLength(double value, int decimals)
{
    FixedText buf;
    return writeFixed(buf, value, decimals).size();
}

std::string format3d(int value)
{
    std::array<char, 16> buf{};
    std::snprintf(buf.data(), buf.size(), "%3d", value);
    return buf.data();
}

} // namespace pelmora
