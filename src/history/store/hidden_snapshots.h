// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's reading of hidden snapshots: the Timeline walks without them
// unless asked, the History window lists them all to show them marked.
#include "history/store/history_store.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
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

// Newest first, the hidden ones too, going on past rows that cannot be read.
template <typename Visit, typename Damaged>
std::int64_t forEachReadableWithHidden(HistoryStore& store, std::int16_t pair, const std::optional<ListCursor>& after,
                                       Visit&& visit, Damaged&& damaged)
{
    return store.forEachReadable(SnapshotFilter(pair, std::nullopt, std::nullopt, true), std::forward<Visit>(visit),
                                 std::forward<Damaged>(damaged), after);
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
