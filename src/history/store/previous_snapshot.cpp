// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/store/previous_snapshot.h"

#include <limits>

namespace pelmora {

// Lists the rows first, then loads each one for its profiles, leaving the pictures out. A row
// removed in between is skipped and not replaced, so fewer than n can come back although older
// ones exist.
std::vector<StoredProfiles> snapshotsBefore(HistoryStore& store, PairFilter pairs, const ListCursor& at,
                                            std::size_t n, bool includeHidden)
{
    std::vector<StoredProfiles> out;
    for (const SnapshotRow& row : store.list({pairs, std::nullopt, std::nullopt, includeHidden}, n, at))
        if (std::optional<Snapshot> s = store.load(row.id, HistoryStore::Pictures::Without))  // else removed meanwhile
            out.push_back({row, s->reading.profiles});
    return out;
}

std::optional<StoredProfiles> snapshotBefore(HistoryStore& store, PairFilter pairs, std::int64_t before,
                                             bool includeHidden)
{
    // The lowest possible id keeps out snapshots taken exactly at the limit: for 1000, (1000, 5)
    // does not sort before (1000, lowest), but (999, 8) does.
    std::vector<StoredProfiles> found =
        snapshotsBefore(store, pairs, {before, std::numeric_limits<std::int64_t>::min()}, 1, includeHidden);
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}

} // namespace pelmora
