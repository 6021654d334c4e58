// SPDX-License-Identifier: GPL-3.0-or-later
#include "hidden_snapshots.h"

#include "error.h"

namespace pelmora {

// This store keeps no hidden flag yet: nothing is hidden, so every read is
// already the whole history, and hiding is refused with a reason.

void forEachSnapshot(HistoryStore& store, std::int16_t pairKind, bool withProfiles, bool /*includeHidden*/,
                     const std::function<bool(const SnapshotRow&, const ProfileSet*)>& visit)
{
    store.forEach(pairKind, withProfiles, visit);
}

void forEachSnapshotTaken(HistoryStore& store, std::int16_t pairKind, std::optional<std::int64_t> from,
                          std::optional<std::int64_t> to, bool /*includeHidden*/,
                          const std::function<bool(const SnapshotRow&, const ProfileSet&)>& visit)
{
    store.forEachTaken(pairKind, from, to, visit);
}

int setSnapshotsHidden(HistoryStore& store, std::span<const std::int64_t> /*ids*/, bool /*hidden*/)
{
    throw Error("The history \"" + store.path() + "\" cannot hide snapshots in this version.");
}

} // namespace pelmora
