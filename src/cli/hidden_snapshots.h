// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The commands' way into the hidden flag of the snapshots: what they read
// leaves hidden snapshots out unless asked, and hide/unhide set the flag.
#include "history_store.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace pelmora {

// HistoryStore::forEach, hidden snapshots only when asked for.
void forEachSnapshot(HistoryStore& store, std::int16_t pairKind, bool withProfiles, bool includeHidden,
                     const std::function<bool(const SnapshotRow&, const ProfileSet*)>& visit);

// HistoryStore::forEachTaken, hidden snapshots only when asked for.
void forEachSnapshotTaken(HistoryStore& store, std::int16_t pairKind, std::optional<std::int64_t> from,
                          std::optional<std::int64_t> to, bool includeHidden,
                          const std::function<bool(const SnapshotRow&, const ProfileSet&)>& visit);

// Sets the flag of these snapshots; returns how many changed.
int setSnapshotsHidden(HistoryStore& store, std::span<const std::int64_t> ids, bool hidden);

} // namespace pelmora
