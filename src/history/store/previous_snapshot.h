// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The snapshots a snapshot or a range is compared with: the change figures
// of the grid, the signals and the alerts start from them.
#include "history/store/history_store.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace pelmora {

struct StoredProfiles {
    SnapshotRow row;
    ProfileSet profiles;
};

// Up to `n` snapshots of the pair before `at` (taken time, then id), newest
// first, with their profiles; hidden ones only when asked for.
std::vector<StoredProfiles> snapshotsBefore(HistoryStore& store, std::int16_t pairKind, const ListCursor& at,
                                            std::size_t n, bool includeHidden = false);

// The newest snapshot of the pair taken before `before`.
std::optional<StoredProfiles> snapshotBefore(HistoryStore& store, std::int16_t pairKind, std::int64_t before,
                                             bool includeHidden = false);

} // namespace pelmora
