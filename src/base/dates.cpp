// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/dates.h"

namespace pelmora {

namespace {

void appendTwoDigits(std::string& out, int value)
{
    value %= 100;
    if (value < 0)
        value = -value;
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
}

} // namespace

std::string formatDateTime(std::string_view pattern, const DateTime& time, const FormatSettings& fs)
{
    std::string out;
    out.reserve(pattern.size());
    std::size_t i = 0;
    while (i < pattern.size()) {
        const std::string_view pair = pattern.substr(i, 2);
        const int* field = nullptr;
        if (pair == "dd")
            field = &time.day;
        else if (pair == "mm")
            field = &time.month;
        else if (pair == "yy")
            field = &time.year;
        else if (pair == "hh")
            field = &time.hour;
        else if (pair == "nn")
            field = &time.minute;
        else if (pair == "ss")
            field = &time.second;
        if (field) {
            appendTwoDigits(out, *field);
            i += 2;
            continue;
        }
        out += pattern[i] == ':' ? fs.timeSeparator : pattern[i];
        ++i;
    }
    return out;
}

} // namespace pelmora
