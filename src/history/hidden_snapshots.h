// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's reading of hidden snapshots: the Timeline walks without them
// unless asked, the History window lists them all to show them marked.
#include "history_store.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pelmora {

// Returns how many changed.
inline int setSnapshotsHidden(HistoryStore& store, std::span<const std::int64_t> ids, bool hidden)
{
    return store.setHidden(ids, hidden);
}

template <typename Visit>
void forEachTakenOf(HistoryStore& store, std::int16_t pair, std::optional<std::int64_t> from,
                    std::optional<std::int64_t> to, bool includeHidden, Visit&& visit)
{
    store.forEachTaken(SnapshotFilter(pair, from, to, includeHidden), std::forward<Visit>(visit));
}

// Newest first, the hidden ones too.
inline std::vector<SnapshotRow> listWithHidden(HistoryStore& store, std::int16_t pair, std::size_t limit,
                                               const std::optional<ListCursor>& after)
{
    return store.list(SnapshotFilter(pair, std::nullopt, std::nullopt, true), limit, after);
}

inline std::int64_t countWithHidden(HistoryStore& store, std::int16_t pair)
{
    return store.count(SnapshotFilter(pair, std::nullopt, std::nullopt, true));
}

inline bool isHidden(const SnapshotRow& row)
{
    return row.hidden;
}

} // namespace pelmora
