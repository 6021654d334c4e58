// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Number texts in the user's locale. Never depends on the C library's locale.
#include <cstddef>
#include <string>
#include <string_view>

namespace pelmora {

struct FormatSettings {
    char decimalSeparator = '.';
    char timeSeparator = ':';
};

// Skips leading and trailing blanks; accepts only the given decimal separator.
// Raises "'<text>' is not a valid floating point value" otherwise. The value
// is extended precision, so sums with it lose nothing before they are stored.
long double parseFloat(std::string_view text, const FormatSettings& fs);

inline constexpr int kMaxFixedDecimals = 20;

// "%1.<decimals>f": at least one character, exactly `decimals` decimals.
// Decimals outside 0..kMaxFixedDecimals raise "Range check error".
std::string formatFixed(double value, int decimals, const FormatSettings& fs);
// The length of formatFixed's text, without making it.
std::size_t fixedLength(double value, int decimals);

// "%3d": right-aligned in at least three characters, padded with blanks.
std::string format3d(int value);

} // namespace pelmora
