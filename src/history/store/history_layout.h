// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The layouts of a history file, each made from the one before by a step of
// its own. Not for use outside src/history/store/.
#include <cstdint>

namespace SQLite {
class Database;
}

namespace pelmora::store {

// How a file stands, read in one statement.
struct Layout {
    int version = 0;
    std::int32_t applicationId = 0;
    int objects = 0;  // tables, indexes and triggers
    bool layout1 = false;  // the columns of layout 1, as the first Pelmoras wrote it
};
Layout layoutOf(SQLite::Database& db);
// Ours: our id, or no id and layout 1 as the first Pelmoras wrote it (they
// set no id). A new file is empty with neither.
bool isOurs(const Layout& l);

// Makes layout 1 in an empty file, then takes it (or a file of layout
// `from`) step by step to this program's layout, inside the caller's
// transaction: all or nothing.
void makeLayout(SQLite::Database& db, int from);

} // namespace pelmora::store
