// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The snapshot history: one SQLite file that the window, the recording and
// the command-line tools share. Every failure is an Error whose text names
// the file and says what went wrong.
#include "snapshot.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace SQLite {
class Database;
}

namespace pelmora {

// The layout this program reads and writes (PRAGMA user_version).
inline constexpr int kHistorySchemaVersion = 1;

// $PELMORA_HISTORY, else $XDG_DATA_HOME/pelmora/history.sqlite, else
// ~/.local/share/pelmora/history.sqlite. Empty when none of them is set.
std::string defaultHistoryPath();

// Where the listing starts: after this row, in newest-first order.
struct ListCursor {
    std::int64_t takenAt = 0;
    std::int64_t id = 0;
};

class HistoryStore {
public:
    enum class Access {
        Read,   // the file must exist; nothing is ever written
        Write,  // the file and its folder are made when missing
    };

    HistoryStore(const std::string& path, Access access);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    const std::string& path() const { return path_; }

    struct StoreResult {
        std::int64_t id = 0;
        bool added = false;  // false: the same pictures of the same pair were there already
    };
    // One transaction. The same two pictures (byte for byte) of the same pair
    // are kept once: storing them again gives the id of the first.
    StoreResult store(const Snapshot& snapshot);

    std::optional<Snapshot> load(std::int64_t id);

    // Newest first (taken time, then id); pairKind 0 lists every pair.
    std::vector<SnapshotRow> list(std::int16_t pairKind, std::size_t limit,
                                  const std::optional<ListCursor>& after = std::nullopt);
    std::int64_t count(std::int16_t pairKind);
    // Every row newest first, with its profiles when asked for; stops when
    // the callback returns false.
    void forEach(std::int16_t pairKind, bool withProfiles,
                 const std::function<bool(const SnapshotRow&, const ProfileSet*)>& visit);

    // The snapshots of one pair taken in [from, to), oldest first (taken
    // time, then id), each with its profiles; stops when the callback returns
    // false. A bound left out is open.
    void forEachTaken(std::int16_t pairKind, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                      const std::function<bool(const SnapshotRow&, const ProfileSet&)>& visit);

    // How many forEachTaken would visit.
    std::int64_t countTaken(std::int16_t pairKind, std::optional<std::int64_t> from, std::optional<std::int64_t> to);

    // Changes each time another connection has changed the file since the
    // last call; the same while nobody writes.
    std::int64_t dataVersion();

    // Removes the snapshots with these ids, in one transaction; returns how many were there.
    int remove(std::span<const std::int64_t> ids);

private:
    template <typename F>
    auto guarded(const char* doing, F&& f) -> decltype(f());
    void prepare(Access access);
    // The layout version and the number of tables, read together.
    std::pair<int, int> layout() const;
    // False when the file can be read only without its shared memory file.
    bool readable() const;
    [[noreturn]] void notOurs() const;
    [[noreturn]] void damaged(std::int64_t id) const;

    std::string path_;
    std::unique_ptr<SQLite::Database> db_;
};

} // namespace pelmora
