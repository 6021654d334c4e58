// SPDX-License-Identifier: GPL-3.0-or-later
#include "title_text.h"

#include "checked.h"
#include "pairs.h"

#include <algorithm>
#include <ctime>

namespace pelmora {

ChartStamp stampTexts(const StampInput& in, const FormatSettings& fs)
{
    ChartStamp stamp;
    const std::string price = formatFixed(in.price, 4, fs);
    stamp.lines[0] = std::string(titleTextFor(in.kind)) + formatDateTime(" dd-mm-yy ", in.time, fs) + "(GMT+"
                     + std::to_string(in.utcOffsetHours) + ")";
    stamp.snapshot = formatDateTime("nn", in.time, fs) == in.stampMinute && formatDateTime("ss", in.time, fs) == "02";
    if (stamp.snapshot)
        stamp.snapshotFolder = "pics/" + formatDateTime("yy_mm_dd_hh_nn", in.time, fs);
    stamp.priceText = price;
    stamp.lines[1] = "Scale orders :" + in.normOrder + " Scale trades :" + in.normTrade;
    stamp.lines[2] = "Current Price: " + price + formatDateTime("   hh:nn:ss", in.time, fs);
    return stamp;
}

std::string whatIfTitle(std::string_view pairCaption)
{
    return "What if price will rise?   " + std::string(pairCaption);
}

int utcOffsetFromBias(long biasMinutes)
{
    return rangeChecked<int>(checkedSub(0L, biasMinutes) / 60);
}

int UtcOffsetHours()
{
    // The standard offset, even while summer time is on. `timezone` alone is
    // wrong where the zone data counts winter as the daylight period (Dublin:
    // +1 in winter), so take the smaller of the January and July offsets of
    // this year, which is right in both hemispheres, and of the declared
    // standard offset, for a rule with summer time all year round.
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    gmtime_r(&now, &today);
    long offsetSeconds = -timezone;
    for (const int month : {0, 6}) {
        std::tm day{};
        day.tm_year = today.tm_year;
        day.tm_mon = month;
        day.tm_mday = 1;
        day.tm_hour = 12;
        const std::time_t at = timegm(&day);
        std::tm local{};
        if (at != static_cast<std::time_t>(-1) && localtime_r(&at, &local))
            offsetSeconds = std::min(offsetSeconds, static_cast<long>(local.tm_gmtoff));
    }
    return utcOffsetFromBias(-offsetSeconds / 60);
}

} // namespace pelmora
