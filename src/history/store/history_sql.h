// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the store's own files share about SQLite: the one mapping of its
// errors to the texts the user reads, the one WHERE clause of a filter, and
// the blob helpers, and the guards of the store's calls. Not for use outside src/history/store/.
#include "history/store/history_store.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <string>
#include <string_view>

struct sqlite3;

namespace pelmora::store {

// The window, a recording round and a command-line run may all write at once:
// each waits this long for the others' transactions before it gives up.
inline constexpr int kBusyTimeoutMs = 10'000;

// Whether SQLite's failure (its primary code) and the system's error under it
// say the disk is full.
bool diskFull(int code, int systemError);

// Raises the failure of `doing` on `subject` ("The history \"...\"") as the
// user reads it: a full disk as such, damage as HistoryDamaged, anything
// else with SQLite's text; `end` closes the sentence.
[[noreturn]] void raiseSqliteFailure(const SQLite::Exception& e, sqlite3* db, const std::string& subject,
                                     std::string_view doing, std::string_view end = {});

template <typename F>
auto sqliteGuarded(sqlite3* db, const std::string& subject, std::string_view doing, std::string_view end, F&& f)
    -> decltype(f())
{
    try {
        return f();
    } catch (const SQLite::Exception& e) {
        raiseSqliteFailure(e, db, subject, doing, end);
    }
}

// The columns a filter names in one table; no hidden column: nothing hidden there.
struct FilterColumns {
    const char* pair;
    const char* takenAt;
    const char* hidden = nullptr;
    const char* id = nullptr;  // for the listing's cursor
};
inline constexpr FilterColumns kSnapshotColumns{"s.pair", "s.taken_at", "s.hidden", "s.id"};

// " WHERE ..." or nothing; the cursor's terms bind :at and :id.
std::string whereClause(const SnapshotFilter& filter, const FilterColumns& columns, bool afterCursor = false);
void bindFilter(SQLite::Statement& st, const SnapshotFilter& filter);

PngBytes blobOf(const SQLite::Column& c);
// A zero-length blob still binds as a blob, not as NULL.
void bindBlob(SQLite::Statement& st, int index, const std::vector<std::uint8_t>& bytes);
bool sameBlob(const SQLite::Column& c, const PngBytes& bytes);

} // namespace pelmora::store

namespace pelmora {

// The path as a URI that SQLite takes as nothing but a file name: no
// "mode=", "vfs=" or other parameter of the user's reaches it.
std::string historyFileUri(const std::string& path);
// Cuts `text` to at most `bytes`, never inside a UTF-8 character.
void shortenUtf8(std::string& text, std::size_t bytes);

// The store's calls, in whichever of its files.
template <typename F>
auto HistoryStore::guarded(const char* doing, F&& f) -> decltype(f())
{
    return store::sqliteGuarded(db_ ? db_->getHandle() : nullptr, subject(), doing, {}, std::forward<F>(f));
}

template <typename F>
auto HistoryStore::writing(F&& f) -> decltype(f())
{
    try {
        if (db_ && replaced())
            leaveReplacedFile();
        if (!db_)
            open();
        auto result = f();
        rememberSideFiles();
        if (health_)
            health_->noteWritten(path_);
        return result;
    } catch (const std::exception& e) {
        // The next call starts again from the file at the path.
        if (db_ && replaced())
            leaveReplacedFile();
        db_.reset();
        if (health_)
            health_->noteFailed(path_, e.what());
        throw;
    }
}

} // namespace pelmora
