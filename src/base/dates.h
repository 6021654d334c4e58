// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Date and time texts from short patterns ("dd-mm-yy", "hh:nn:ss",
// "mmddhhnnss", "yy_mm_dd_hh_nn").
#include "base/numbers.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pelmora {

// One reading of the local clock.
struct DateTime {
    int year = 2000;
    int month = 1;   // 1..12
    int day = 1;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;
    int second = 0;
};

// "dd", "mm", "yy": two-digit day, month, year; "hh", "nn", "ss": two-digit
// hour of 24, minute, second; ":" the time separator; anything else copied.
std::string formatDateTime(std::string_view pattern, const DateTime& time, const FormatSettings& fs);

// A moment in the local zone with the zone's offset at that moment:
// "2009-12-14 10:05:33 UTC+01:00".
std::string localTimeWithZone(std::int64_t secondsSinceEpoch, const FormatSettings& fs);

} // namespace pelmora
