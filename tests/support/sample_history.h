// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A demo history as a recording would leave it: one pair every 20 minutes
// for some days, a drifting price, order clusters that build up and fade or
// are pulled, positions that gather where the price has been, and a pause in
// the recording. Each snapshot is a picture pair drawn by the picture
// builder, read as the program reads it and kept through the store.
#include "history/store/history_store.h"

#include <cstdint>

namespace pelmora::test {

struct SampleHistoryPlan {
    std::int16_t pairKind = 1;
    std::int64_t end = 0;           // when the newest snapshot is taken
    int days = 7;
    std::int64_t interval = 1200;   // seconds between two snapshots
    int pauseHours = 4;             // nothing recorded for this long, in the middle
    std::uint64_t seed = 1;
    // 0: every snapshot's pictures drawn anew. Else only this many are
    // drawn, and the later snapshots take them again, back and forth, each
    // at its own time and with bytes of its own (a text chunk naming the
    // time), so that a long history takes minutes, not hours.
    int distinctPictures = 0;
};

// Returns the number of snapshots stored.
int writeSampleHistory(HistoryStore& store, const SampleHistoryPlan& plan);

} // namespace pelmora::test
