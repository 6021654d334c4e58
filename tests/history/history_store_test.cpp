// SPDX-License-Identifier: GPL-3.0-or-later
#include "error.h"
#include "history_samples.h"
#include "history_store.h"
#include "unprivileged_scope.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <thread>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using test::sampleSnapshot;

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kT0 = 1'260'785'133;  // 2009-12-14 10:05:33 UTC

class Store : public ::testing::Test {
protected:
    std::string fileBytes(const std::string& file) const
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    test::ScratchFolder scratch;
    const fs::path& dir = scratch.path();
    const std::string path = (dir / "history.sqlite").string();
};

TEST_F(Store, RoundTripKeepsBytesReadingsTimeAndSource)
{
    for (const auto& [sample, kind] : {std::pair{"eurusd_basic", 1}, std::pair{"usdjpy_basic", 2}}) {
        Snapshot s = sampleSnapshot(sample, static_cast<std::int16_t>(kind), kT0 + kind);
        s.source = SnapshotSource{SourceKind::Download, "http://127.0.0.1/a.png?x='1';--", "http://h/ü.png"};
        std::int64_t id = 0;
        {
            HistoryStore store(path, HistoryStore::Access::Write);
            const auto r = store.store(s);
            EXPECT_TRUE(r.added);
            id = r.id;
        }
        HistoryStore store(path, HistoryStore::Access::Read);
        const std::optional<Snapshot> back = store.load(id);
        ASSERT_TRUE(back) << sample;
        EXPECT_EQ(back->id, id);
        EXPECT_EQ(back->takenAt, s.takenAt);
        EXPECT_EQ(back->source, s.source);
        EXPECT_EQ(back->tradesPng, s.tradesPng);
        EXPECT_EQ(back->ordersPng, s.ordersPng);
        EXPECT_EQ(back->reading.pairKind, s.reading.pairKind);
        EXPECT_EQ(back->reading.currentPrice, s.reading.currentPrice);
        EXPECT_EQ(back->reading.scaleTrades, s.reading.scaleTrades);
        EXPECT_EQ(back->reading.scaleOrders, s.reading.scaleOrders);
        EXPECT_EQ(back->reading.profiles, s.reading.profiles);
    }
    HistoryStore store(path, HistoryStore::Access::Read);
    EXPECT_FALSE(store.load(999));
}

TEST_F(Store, TheSamePicturesOfAPairAreKeptOnce)
{
    HistoryStore store(path, HistoryStore::Access::Write);
    const auto first = store.store(sampleSnapshot("eurusd_basic", 1, kT0));
    // Later, from elsewhere, the same bytes: nothing new.
    Snapshot again = sampleSnapshot("eurusd_basic", 1, kT0 + 1200);
    again.source = SnapshotSource{SourceKind::Download, "http://a/t.png", "http://a/o.png"};
    const auto second = store.store(again);
    EXPECT_TRUE(first.added);
    EXPECT_FALSE(second.added);
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(store.load(first.id)->takenAt, kT0);

    // Other bytes with the same pixels, or the same bytes for another pair, are new.
    EXPECT_TRUE(store.store(sampleSnapshot("eurusd_basic", 1, kT0 + 2400, 1)).added);
    EXPECT_TRUE(store.store(sampleSnapshot("eurusd_basic", 3, kT0 + 2400)).added);
    // Only one of the two pictures changed: new as well.
    Snapshot half = sampleSnapshot("eurusd_basic", 1, kT0 + 3600);
    half.ordersPng = test::pngVariant(half.ordersPng, 7);
    EXPECT_TRUE(store.store(half).added);
    EXPECT_EQ(store.count(0), 4);
}

TEST_F(Store, ListsNewestFirstByPairAndPage)
{
    HistoryStore store(path, HistoryStore::Access::Write);
    // Taken times out of order, two in the same second.
    const std::vector<std::pair<std::int16_t, std::int64_t>> stored = {
        {1, kT0}, {2, kT0 + 3 * kDay}, {1, kT0 + 2 * kDay}, {1, kT0 + 2 * kDay}, {2, kT0 + kDay}};
    std::vector<std::int64_t> ids;
    int variant = 1;
    for (const auto& [kind, at] : stored)
        ids.push_back(store.store(sampleSnapshot(kind == 2 ? "usdjpy_basic" : "eurusd_basic", kind, at, variant++)).id);

    auto idsOf = [](const std::vector<SnapshotRow>& rows) {
        std::vector<std::int64_t> out;
        for (const SnapshotRow& r : rows)
            out.push_back(r.id);
        return out;
    };
    EXPECT_EQ(idsOf(store.list(0, 10)), (std::vector<std::int64_t>{ids[1], ids[3], ids[2], ids[4], ids[0]}));
    EXPECT_EQ(idsOf(store.list(1, 10)), (std::vector<std::int64_t>{ids[3], ids[2], ids[0]}));
    EXPECT_EQ(store.count(0), 5);
    EXPECT_EQ(store.count(1), 3);
    EXPECT_EQ(store.count(5), 0);

    // Page by page, nothing lost or repeated, also between rows of the same second.
    std::vector<std::int64_t> paged;
    std::optional<ListCursor> after;
    for (std::vector<SnapshotRow> page; !(page = store.list(0, 2, after)).empty();) {
        EXPECT_LE(page.size(), 2u);
        for (const SnapshotRow& r : page)
            paged.push_back(r.id);
        after = ListCursor{page.back().takenAt, page.back().id};
    }
    EXPECT_EQ(paged, idsOf(store.list(0, 10)));

    const SnapshotRow row = store.list(2, 1).front();
    EXPECT_EQ(row.pairKind, 2);
    EXPECT_EQ(row.takenAt, kT0 + 3 * kDay);
    EXPECT_EQ(row.scaleTrades, sampleSnapshot("usdjpy_basic", 2, 0).reading.scaleTrades);

    // forEach visits the same rows, with the profiles when asked for.
    std::vector<std::int64_t> visited;
    store.forEach(1, true, [&](const SnapshotRow& r, const ProfileSet* profiles) {
        EXPECT_NE(profiles, nullptr);
        EXPECT_EQ(*profiles, sampleSnapshot("eurusd_basic", 1, 0).reading.profiles);
        visited.push_back(r.id);
        return true;
    });
    EXPECT_EQ(visited, idsOf(store.list(1, 10)));
}

TEST_F(Store, RemovesTheGivenSnapshots)
{
    HistoryStore store(path, HistoryStore::Access::Write);
    const std::int64_t a = store.store(sampleSnapshot("eurusd_basic", 1, kT0, 1)).id;
    const std::int64_t b = store.store(sampleSnapshot("eurusd_basic", 1, kT0, 2)).id;
    const std::int64_t c = store.store(sampleSnapshot("eurusd_basic", 1, kT0, 3)).id;
    const std::vector<std::int64_t> gone{a, c, 999};
    EXPECT_EQ(store.remove(gone), 2);
    EXPECT_EQ(store.count(0), 1);
    EXPECT_FALSE(store.load(a));
    EXPECT_TRUE(store.load(b));
    // Gone pictures may come again.
    EXPECT_TRUE(store.store(sampleSnapshot("eurusd_basic", 1, kT0, 1)).added);
}

TEST_F(Store, TwoWritersAtOnceLoseNothing)
{
    constexpr int kEach = 15;
    auto writer = [this](int first) {
        HistoryStore store(path, HistoryStore::Access::Write);
        for (int i = 0; i < kEach; ++i)
            store.store(sampleSnapshot("eurusd_basic", 1, kT0 + first + i, first + i + 1));
    };
    std::thread other(writer, 1000);
    writer(0);
    other.join();
    EXPECT_EQ(HistoryStore(path, HistoryStore::Access::Read).count(1), 2 * kEach);
}

struct BadFileCase {
    const char* name;
    // Makes the file at the path; returns what the error must say.
    std::string (*make)(const std::string& path);
    HistoryStore::Access access;
};

void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }

std::string writeGarbage(const std::string& path)
{
    std::ofstream(path, std::ios::binary) << std::string(4096, 'x');
    return "file is not a database";
}

std::string newerLayout(const std::string& path)
{
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE snapshot (id INTEGER PRIMARY KEY); PRAGMA user_version = 2");
    return "was written by a newer Pelmora (layout 2; this one knows up to 1). It is left as it is.";
}

std::string otherDatabase(const std::string& path)
{
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE notes (text TEXT)");
    return "is not a Pelmora history. It is left as it is.";
}

std::string nothing(const std::string&) { return "does not exist yet."; }

class BadFile : public Store, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(BadFile, ClearMessageAndTheFileUntouched)
{
    const std::string says = GetParam().make(path);
    const std::string before = fileBytes(path);
    try {
        HistoryStore store(path, GetParam().access);
        FAIL() << "opened";
    } catch (const Error& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("\"" + path + "\""), std::string::npos) << text;
        EXPECT_NE(text.find(says), std::string::npos) << text;
    }
    EXPECT_EQ(fileBytes(path), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadFile,
    ::testing::Values(BadFileCase{"GarbageRead", writeGarbage, HistoryStore::Access::Read},
                      BadFileCase{"GarbageWrite", writeGarbage, HistoryStore::Access::Write},
                      BadFileCase{"NewerLayoutRead", newerLayout, HistoryStore::Access::Read},
                      BadFileCase{"NewerLayoutWrite", newerLayout, HistoryStore::Access::Write},
                      BadFileCase{"OtherDatabaseWrite", otherDatabase, HistoryStore::Access::Write},
                      BadFileCase{"MissingRead", nothing, HistoryStore::Access::Read}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(Store, AReadOnlyHistoryIsReadButNotWritten)
{
    {
        HistoryStore store(path, HistoryStore::Access::Write);
        store.store(sampleSnapshot("eurusd_basic", 1, kT0));
    }
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    const test::UnprivilegedScope asUser;
    if (!asUser.active())
        GTEST_SKIP() << asUser.reason();
    // Read where nothing can be written beside it.
    EXPECT_EQ(HistoryStore(path, HistoryStore::Access::Read).list(0, 10).size(), 1u);
    try {
        HistoryStore store(path, HistoryStore::Access::Write);
        store.store(sampleSnapshot("eurusd_basic", 1, kT0, 1));
        FAIL() << "stored";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The history \"" + path + "\" could not be written: attempt to write a readonly database");
    }
}

TEST(HistoryPath, OwnVariableFirstThenDataHomeThenHome)
{
    struct Case {
        const char* own;
        const char* dataHome;
        const char* home;
        std::string path;
    };
    const Case cases[] = {
        {"/x/h.sqlite", "/data", "/home/u", "/x/h.sqlite"},
        {"", "/data", "/home/u", "/data/pelmora/history.sqlite"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/share/pelmora/history.sqlite"},
        {nullptr, nullptr, nullptr, ""},
    };
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    auto set = [](const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    for (const Case& c : cases) {
        set("PELMORA_HISTORY", c.own);
        set("XDG_DATA_HOME", c.dataHome);
        set("HOME", c.home);
        EXPECT_EQ(defaultHistoryPath(), c.path);
    }
    set("PELMORA_HISTORY", nullptr);
    set("XDG_DATA_HOME", nullptr);
    set("HOME", savedHome.c_str());
}

} // namespace
} // namespace pelmora
