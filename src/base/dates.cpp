// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/dates.h"

#include "base/platform.h"

#include <ctime>

namespace pelmora {

namespace {

// A four-digit year loses its century here: 2009 % 100 is 9, written "09". The sign goes only
// after the remainder is taken, so the negation cannot overflow and both characters are digits for
// any int.
void appendTwoDigits(std::string& out, int value)
{
    value %= 100;
    if (value < 0)
        value = -value;
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
}

// Seconds from 1970-01-01 of a calendar time, whatever its zone.
std::int64_t civilSeconds(const std::tm& t)
{
    // Days from civil (H. Hinnant's algorithm), March-based years.
    const std::int64_t y = t.tm_year + 1900 - (t.tm_mon < 2 ? 1 : 0);
    // Division rounds toward zero, so negative years are shifted first to round down: -1 gives (-1
    // - 399) / 400 = -1.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t m = t.tm_mon + 1;
    // Counting from March puts the leap day last, so no month start depends on it: 1 April gives
    // (153 + 2) / 5 + 0 = 31.
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + t.tm_mday - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day number of 1970-01-01 counted from 0000-03-01, so that date comes out as
    // day 0.
    const std::int64_t days = era * 146097 + doe - 719468;
    return days * 86400 + t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

} // namespace

std::string localTimeWithZone(std::int64_t secondsSinceEpoch, const FormatSettings& fs)
{
    const auto at = static_cast<std::time_t>(secondsSinceEpoch);
    const std::tm local = LocalTimeOf(at);
    // The offset in force then, summer time included: local minus UTC.
    const std::int64_t offset = civilSeconds(local) - civilSeconds(UtcTimeOf(at));
    const DateTime t{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
    // The sign is written separately, so the split works on the magnitude: -12600 s gives 210
    // minutes, then 3 and 30, shown as "-03:30".
    const std::int64_t minutes = (offset < 0 ? -offset : offset) / 60;
    const DateTime zone{2000, 1, 1, static_cast<int>(minutes / 60), static_cast<int>(minutes % 60), 0};
    // "yy" would cut the year to two digits, so the full year is put in front of the pattern.
    return std::to_string(t.year) + formatDateTime("-mm-dd hh:nn:ss", t, fs) + " UTC" + (offset < 0 ? "-" : "+") +
           formatDateTime("hh:nn", zone, fs);
}

std::string formatDateTime(std::string_view pattern, const DateTime& time, const FormatSettings& fs)
{
    std::string out;
    out.reserve(pattern.size());
    std::size_t i = 0;
    while (i < pattern.size()) {
        // At the last character this is a single character, which matches no field and is copied.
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
