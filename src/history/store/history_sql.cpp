// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/store/history_sql.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

namespace pelmora::store {

namespace {
#ifdef _WIN32
// Turns SQLite failures into the history's own errors, and builds and binds the filter that the
// queries share. whereClause writes placeholders and bindFilter fills them, so both have to agree
// on which terms a filter has. The blob helpers treat an empty blob with care, as SQLite hands it
// out as a null pointer.
constexpr int kDiskFullError = 112;  // ERROR_DISK_FULL: SQLite gives Windows' own code
#else
constexpr int kDiskFullError = ENOSPC;
#endif
} // namespace

bool diskFull(int code, int systemError)
{
    return code == SQLITE_FULL || (code == SQLITE_IOERR && systemError == kDiskFullError);
}

void raiseSqliteFailure(const SQLite::Exception& e, sqlite3* db, const std::string& subject, std::string_view doing,
                        std::string_view end)
{
    // The low byte is the primary code: 778, a failed write, becomes 10, SQLITE_IOERR.
    const int code = e.getErrorCode() & 0xFF;
    const int systemError = db ? sqlite3_system_errno(db) : 0;
    const std::string what = subject + " " + std::string(doing);
    if (diskFull(code, systemError)) {
        std::string inner = what;
        // The subject now follows a colon, so its capital is lowered.
        if (!inner.empty())
            inner[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(inner[0])));
        throw Error("The disk holding the history is full: " + inner + ".");
    }
    const std::string text = what + ": " + e.what() + std::string(end);
    // A type of its own, since forEachReadable goes on after damage but not after other errors.
    if (code == SQLITE_CORRUPT)
        throw HistoryDamaged(text);
    throw Error(text);
}

// The start is included and the end is not: 100 to 200 takes 100 up to 199. The result is empty or
// begins with a space.
std::string whereClause(const SnapshotFilter& filter, const FilterColumns& columns, bool afterCursor)
{
    std::vector<std::string> terms;
    if (!filter.pair.isAll())
        terms.push_back(std::string(columns.pair) + " = :pair");
    if (filter.from)
        terms.push_back(std::string(columns.takenAt) + " >= :from");
    if (filter.to)
        terms.push_back(std::string(columns.takenAt) + " < :to");
    if (!filter.includeHidden && columns.hidden)
        terms.push_back(std::string(columns.hidden) + " = 0");
    if (afterCursor && columns.id)
        terms.push_back("(" + std::string(columns.takenAt) + ", " + columns.id + ") < (:at, :id)");
    std::string where;
    for (const std::string& term : terms)
        where += (where.empty() ? " WHERE " : " AND ") + term;
    return where;
}

void bindFilter(SQLite::Statement& st, const SnapshotFilter& filter)
{
    if (const auto kind = filter.pair.storedKind())
        st.bind(":pair", *kind);
    if (filter.from)
        st.bind(":from", *filter.from);
    if (filter.to)
        st.bind(":to", *filter.to);
}

PngBytes blobOf(const SQLite::Column& c)
{
    const auto* p = static_cast<const std::uint8_t*>(c.getBlob());
    const int n = c.getBytes();
    return p && n > 0 ? PngBytes(p, p + n) : PngBytes{};
}

// Nothing is copied, so bytes has to live until the statement has run. An empty vector may give a
// null pointer, which would bind NULL; kNone makes it an empty blob.
void bindBlob(SQLite::Statement& st, int index, const std::vector<std::uint8_t>& bytes)
{
    static const std::uint8_t kNone = 0;
    st.bindNoCopy(index, bytes.empty() ? &kNone : bytes.data(), static_cast<int>(bytes.size()));
}

bool sameBlob(const SQLite::Column& c, const PngBytes& bytes)
{
    const auto n = static_cast<std::size_t>(c.getBytes());
    const auto* p = static_cast<const std::uint8_t*>(c.getBlob());
    return n == bytes.size() && (n == 0 || std::equal(bytes.begin(), bytes.end(), p));
}

} // namespace pelmora::store
