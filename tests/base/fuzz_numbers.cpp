// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer entry: number and date texts. The first bytes choose the settings,
// the decimals and a time; the rest is the text to parse and the pattern.
// Errors are fine; crashes, undefined behaviour and a formatted number that
// does not read back are not.
#include "base/dates.h"
#include "base/error.h"
#include "base/numbers.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using namespace pelmora;

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t byte() { return size ? (--size, *data++) : 0; }
    int integer()
    {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v = (v << 8) | byte();
        int out = 0;
        std::memcpy(&out, &v, sizeof out);
        return out;
    }
    std::string_view rest() const { return {reinterpret_cast<const char*>(data), size}; }
};

void require(bool ok)
{
    if (!ok)
        std::abort();
}

// The text of formatFixed: an optional minus, digits, and exactly `decimals`
// digits after the separator.
void checkShape(const std::string& text, int decimals, char separator)
{
    std::size_t i = text[0] == '-' ? 1 : 0;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i, ++digits;
    require(digits > 0);
    if (decimals == 0) {
        require(i == text.size());
        return;
    }
    require(i < text.size() && text[i] == separator);
    require(text.size() - i - 1 == static_cast<std::size_t>(decimals));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in{data, size};
    const std::uint8_t settings = in.byte();
    const FormatSettings fs{(settings & 1) ? ',' : '.', (settings & 2) ? '.' : ':'};
    const int decimals = static_cast<std::int8_t>(in.byte());
    DateTime time;
    time.year = in.integer();
    time.month = in.byte();
    time.day = in.byte();
    time.hour = in.byte();
    time.minute = in.byte();
    time.second = in.byte();
    const int whole = in.integer();
    const std::string_view text = in.rest();

    require(format3d(whole).size() >= 3);
    const std::string date = formatDateTime(text, time, fs);
    require(date.size() <= text.size());

    long double parsed = 0;
    try {
        parsed = parseFloat(text, fs);
    } catch (const Error&) {
        return 0;
    }
    const double value = static_cast<double>(parsed);
    require(std::isfinite(value));
    std::string formatted;
    try {
        formatted = formatFixed(value, decimals, fs);
    } catch (const Error&) {
        require(decimals < 0 || decimals > kMaxFixedDecimals);
        return 0;
    }
    require(decimals >= 0 && decimals <= kMaxFixedDecimals);
    checkShape(formatted, decimals, fs.decimalSeparator);
    require(fixedLength(value, decimals) == formatted.size());
    // It reads back to the value, rounded to the decimals shown.
    const long double back = parseFloat(formatted, fs);
    const long double tolerance =
        0.5L * std::pow(10.0L, -decimals) + std::fabs(static_cast<long double>(value)) * 0x1p-52L;
    require(std::fabs(back - static_cast<long double>(value)) <= tolerance);
    return 0;
}
