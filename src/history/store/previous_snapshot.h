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

// Up to `n` snapshots of the pairs asked for before `at` (taken time, then
// id), newest first, with their profiles; hidden ones only when asked for.
std::vector<StoredProfiles> snapshotsBefore(HistoryStore& store, PairFilter pairs, const ListCursor& at,
                                            std::size_t n, bool includeHidden = false);

// The newest snapshot of the pairs asked for taken before `before`.
std::optional<StoredProfiles> snapshotBefore(HistoryStore& store, PairFilter pairs, std::int64_t before,
                                             bool includeHidden = false);

} // namespace pelmora
