// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One snapshot of a pair: the two pictures as they came, where they came
// from, when, and what was read from them.
#include "reading/pair_reading.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

using PngBytes = std::vector<std::uint8_t>;

enum class SourceKind { Download, Files };

// "download" or "files": the word stored and printed for scripts.
std::string_view sourceKindName(SourceKind kind);

struct SnapshotSource {
    SourceKind kind = SourceKind::Files;
    std::string trades;  // the trades picture's address or file path
    std::string orders;

    friend bool operator==(const SnapshotSource&, const SnapshotSource&) = default;
};

// What a list of snapshots shows: everything but the pictures and the profiles.
struct SnapshotRow {
    std::int64_t id = 0;
    std::int16_t pairKind = 0;  // 0: no pair
    std::int64_t takenAt = 0;   // seconds since 1970-01-01 00:00 UTC
    SnapshotSource source;
    double currentPrice = 0;
    std::int32_t scaleTrades = 0;
    std::int32_t scaleOrders = 0;
    bool hidden = false;  // left out of lists, grids and the Timeline unless asked for
};

struct Snapshot {
    std::int64_t id = 0;  // given by the store
    std::int64_t takenAt = 0;
    SnapshotSource source;
    PairReading reading;
    PngBytes tradesPng;
    PngBytes ordersPng;
};

// Decodes both pictures and reads them as a pair command does. Raises the
// decoder's or the readers' error.
Snapshot readSnapshot(PngBytes tradesPng, PngBytes ordersPng, std::int16_t pairKind, SnapshotSource source,
                      std::int64_t takenAt);

} // namespace pelmora
