// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a small history for the history fuzzer to start from:
//   pelmora_fuzz_history_seed CORPUS/seed.sqlite
#include "history/store/history_store.h"

#include <cstdio>

// Makes a fresh history at the path given as its one argument, replacing what was there, and
// stores three small snapshots with pair kinds 0, 1 and 2, the second marked as a download.
int main(int argc, char** argv)
{
    using namespace pelmora;
    if (argc != 2) {
        std::fputs("usage: pelmora_fuzz_history_seed FILE\n", stderr);
        return 2;
    }
    std::remove(argv[1]);
    HistoryStore store(argv[1], HistoryStore::Access::Write);
    for (std::int16_t kind = 0; kind <= 2; ++kind) {
        Snapshot s;
        s.takenAt = 1'260'785'133 + kind;
        s.source = {kind == 1 ? SourceKind::Download : SourceKind::Files, "trades", "orders"};
        s.reading.pairKind = kind;
        s.reading.currentPrice = 1.2345;
        s.reading.profiles.OrderBuyAbove[1] = kind;
        // The last byte follows the kind, so the three trades pictures differ. They are too short
        // to be real PNG files.
        s.tradesPng = {0x89, 'P', 'N', 'G', static_cast<std::uint8_t>(kind)};
        s.ordersPng = {0x89, 'P', 'N', 'G'};
        store.store(s);
    }
    return 0;
}
