// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The texts of the chart title: the what-if line a download writes, and the
// three-line stamp of an applied price; the local zone's offset from UTC.
#include "base/dates.h"
#include "base/numbers.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelmora {

struct StampInput {
    std::int16_t kind = 0;     // PairKind; outside 1..5 no pair text
    double price = 0;
    DateTime time;             // one reading of the clock for every text
    int utcOffsetHours = 0;
    std::string normOrder;     // the edits' texts, as they stand
    std::string normTrade;
    std::string stampMinute;   // minute (two digits) that also takes a snapshot
};

struct ChartStamp {
    std::array<std::string, 3> lines;
    // The stamp-minute case: the clock shows stampMinute and second "02".
    bool snapshot = false;
    std::string snapshotFolder;  // "pics/yy_mm_dd_hh_nn", relative to the working folder
    std::string priceText;       // the price "%1.4f", written back into the price edit
};

ChartStamp stampTexts(const StampInput& in, const FormatSettings& fs);

// "What if price will rise?   " followed by the caption.
std::string whatIfTitle(std::string_view pairCaption);

// Bias in minutes (UTC = local + bias) to whole hours east of UTC,
// truncated toward zero; the negation is checked.
int utcOffsetFromBias(long biasMinutes);

// The local zone's standard offset from UTC in whole hours; summer time is
// not considered. Follows TZ.
int UtcOffsetHours();

} // namespace pelmora
