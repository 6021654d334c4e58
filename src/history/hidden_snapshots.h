// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hiding snapshots from the grid and the Timeline, and reading them back
// with or without the hidden ones: the only place that names the store's
// calls for it, so that a store without the flag still builds (it hides
// nothing and says so).
#include "error.h"
#include "history_store.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pelmora {

namespace hidden_detail {

template <typename Store>
int setHidden(Store& store, std::span<const std::int64_t> ids, bool hidden)
{
    if constexpr (requires { store.setHidden(ids, hidden); })
        return static_cast<int>(store.setHidden(ids, hidden));
    else
        throw Error("This history cannot hide snapshots.");
}

template <typename Store, typename Visit>
void forEachTaken(Store& store, std::int16_t pair, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                  bool includeHidden, Visit&& visit)
{
    if constexpr (requires { store.forEachTaken(pair, from, to, visit, includeHidden); })
        store.forEachTaken(pair, from, to, visit, includeHidden);
    else if constexpr (requires { store.forEachTaken(pair, from, to, includeHidden, visit); })
        store.forEachTaken(pair, from, to, includeHidden, visit);
    else
        store.forEachTaken(pair, from, to, visit);
}

template <typename Store>
std::vector<SnapshotRow> list(Store& store, std::int16_t pair, std::size_t limit,
                              const std::optional<ListCursor>& after, bool includeHidden)
{
    if constexpr (requires { store.list(pair, limit, after, includeHidden); })
        return store.list(pair, limit, after, includeHidden);
    else
        return store.list(pair, limit, after);
}

template <typename Store>
std::int64_t count(Store& store, std::int16_t pair, bool includeHidden)
{
    if constexpr (requires { store.count(pair, includeHidden); })
        return store.count(pair, includeHidden);
    else
        return store.count(pair);
}

template <typename Row>
bool isHidden(const Row& row)
{
    if constexpr (requires { row.hidden; })
        return row.hidden;
    else
        return false;
}

} // namespace hidden_detail

// Whether this build's store keeps the flag.
template <typename Store = HistoryStore>
inline constexpr bool kStoreCanHide = requires(Store& s, std::span<const std::int64_t> ids) { s.setHidden(ids, true); };

// Returns how many changed.
inline int setSnapshotsHidden(HistoryStore& store, std::span<const std::int64_t> ids, bool hidden)
{
    return hidden_detail::setHidden(store, ids, hidden);
}

template <typename Visit>
void forEachTakenOf(HistoryStore& store, std::int16_t pair, std::optional<std::int64_t> from,
                    std::optional<std::int64_t> to, bool includeHidden, Visit&& visit)
{
    hidden_detail::forEachTaken(store, pair, from, to, includeHidden, std::forward<Visit>(visit));
}

// Newest first, the hidden ones too.
inline std::vector<SnapshotRow> listWithHidden(HistoryStore& store, std::int16_t pair, std::size_t limit,
                                               const std::optional<ListCursor>& after)
{
    return hidden_detail::list(store, pair, limit, after, true);
}

inline std::int64_t countWithHidden(HistoryStore& store, std::int16_t pair)
{
    return hidden_detail::count(store, pair, true);
}

inline bool isHidden(const SnapshotRow& row)
{
    return hidden_detail::isHidden(row);
}

} // namespace pelmora
