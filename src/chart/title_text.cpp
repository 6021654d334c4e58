// SPDX-License-Identifier: GPL-3.0-or-later
#include "chart/title_text.h"

#include "base/checked.h"
#include "base/pairs.h"
#include "base/platform.h"

#include <algorithm>
#include <ctime>

namespace pelmora {

// Builds the title texts of an applied price from a single clock reading and works out the local
// offset in whole hours. The price is formatted once, so the title and the price edit show the
// same digits.
ChartStamp stampTexts(const StampInput& in, const FormatSettings& fs)
{
    ChartStamp stamp;
    const std::string price = formatFixed(in.price, 4, fs);
    stamp.lines[0] = std::string(titleTextFor(in.kind)) + formatDateTime(" dd-mm-yy ", in.time, fs) + "(GMT+"
                     + std::to_string(in.utcOffsetHours) + ")";
    // Compared as text: stampMinute "05" matches at 10:05:02, while "5" would not match.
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
    // A bias of -330 gives 330 / 60 = 5, and 210 gives -3.
    return rangeChecked<int>(checkedSub(0L, biasMinutes) / 60);
}

int UtcOffsetHours()
{
    // Negated to form a bias, which utcOffsetFromBias negates back.
    return utcOffsetFromBias(-StandardZoneOffsetMinutes());
}

} // namespace pelmora
