// SPDX-License-Identifier: GPL-3.0-or-later
#include "hidden_snapshots.h"

namespace pelmora {

// Turns the commands' choices into a SnapshotFilter and leaves the reading and the flag changes to
// HistoryStore, keeping no state between calls.
void forEachSnapshot(HistoryStore& store, std::int16_t pairKind, bool withProfiles, bool includeHidden,
                     const std::function<bool(const SnapshotRow&, const ProfileSet*)>& visit)
{
    // The two nullopt bounds leave the time range open at both ends.
    store.forEach(SnapshotFilter(pairKind, std::nullopt, std::nullopt, includeHidden), withProfiles, visit);
}

void forEachSnapshotTaken(HistoryStore& store, std::int16_t pairKind, std::optional<std::int64_t> from,
                          std::optional<std::int64_t> to, bool includeHidden,
                          const std::function<bool(const SnapshotRow&, const ProfileSet&)>& visit)
{
    store.forEachTaken(SnapshotFilter(pairKind, from, to, includeHidden), visit);
}

int setSnapshotsHidden(HistoryStore& store, std::span<const std::int64_t> ids, bool hidden)
{
    // The count comes straight from the store, so callers can report it as it is.
    return store.setHidden(ids, hidden);
}

} // namespace pelmora
