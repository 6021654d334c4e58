// SPDX-License-Identifier: GPL-3.0-or-later
#include "env_scope.h"
#include "base/error.h"
#include "history_samples.h"
#include "history/store/history_store.h"
#include "base/picture_limits.h"
#include "base/platform.h"
#include "test_system.h"
#include "unprivileged_scope.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <thread>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using test::sampleSnapshot;

// Checks what the history store promises through its public methods: what it keeps, how it lists,
// counts, hides and removes, and what it does with foreign, old or damaged files. Each Store test
// gets its own scratch folder, writes samples and reads them back, often through a second store so
// that the answer comes from the file. To reach states the store would not write itself, tests
// change the file with SQLiteCpp or overwrite its bytes. Since the same pictures of a pair are
// kept once, tests that need many snapshots pass a different variant number to sampleSnapshot for
// each. The last tests cover the default path taken from environment variables.
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kT0 = 1'260'785'133;  // 2009-12-14 10:05:33 UTC

// The fixture picks a path in a new folder but makes no file there, so each test decides how its
// history comes to be.
class Store : public ::testing::Test {
protected:
    // Read as binary, so that no line ends are changed on Windows. A file that is not there gives
    // an empty string, which the MissingRead case of BadFile relies on.
    std::string fileBytes(const std::string& file) const
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Members are built in the order they are declared: dir refers into scratch and path is made
    // from dir, so the three must stay in this order.
    test::ScratchFolder scratch;
    const fs::path& dir = scratch.path();
    const std::string path = (dir / "history.sqlite").string();
};

// Writes with one store and reads with another, so that nothing can come from the writer's memory.
// The second sample is added to the file of the first, and its id must lead to its own pictures.
TEST_F(Store, RoundTripKeepsBytesReadingsTimeAndSource)
{
    for (const auto& [sample, kind] : {std::pair{"eurusd_basic", 1}, std::pair{"usdjpy_basic", 2}}) {
        Snapshot s = sampleSnapshot(sample, static_cast<std::int16_t>(kind), kT0 + kind);
        // A quote, an SQL comment mark and a letter outside ASCII: a name pasted into a statement
        // or converted on its way would not come back equal.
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
        // Compared exactly, not within a tolerance: the price must come back as the very same
        // double.
        EXPECT_EQ(back->reading.currentPrice, s.reading.currentPrice);
        EXPECT_EQ(back->reading.scaleTrades, s.reading.scaleTrades);
        EXPECT_EQ(back->reading.scaleOrders, s.reading.scaleOrders);
        EXPECT_EQ(back->reading.profiles, s.reading.profiles);
    }
    HistoryStore store(path, HistoryStore::Access::Read);
    // An id that is not there gives an empty result and no exception.
    EXPECT_FALSE(store.load(999));
}

// What makes a snapshot new is its pair kind and the bytes of both pictures. The time and the
// source do not count.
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
    // The caller gets the id of the snapshot already kept, so it can go on with it as if it had
    // been stored.
    EXPECT_EQ(second.id, first.id);
    // The first taking wins: the later time does not replace kT0.
    EXPECT_EQ(store.load(first.id)->takenAt, kT0);

    // Other bytes with the same pixels, or the same bytes for another pair, are new.
    EXPECT_TRUE(store.store(sampleSnapshot("eurusd_basic", 1, kT0 + 2400, 1)).added);
    EXPECT_TRUE(store.store(sampleSnapshot("eurusd_basic", 3, kT0 + 2400)).added);
    // Only one of the two pictures changed: new as well.
    Snapshot half = sampleSnapshot("eurusd_basic", 1, kT0 + 3600);
    // Only the orders picture gets other bytes, the trades picture is that of the first snapshot.
    half.ordersPng = test::pngVariant(half.ordersPng, 7);
    EXPECT_TRUE(store.store(half).added);
    // The first one, the variant, the one for pair kind 3 and the half-changed one make 4. The
    // repeated one added nothing.
    EXPECT_EQ(store.count(PairFilter::all()), 4);
}

TEST_F(Store, ListsNewestFirstByPairAndPage)
{
    HistoryStore store(path, HistoryStore::Access::Write);
    // Taken times out of order, two in the same second.
    const std::vector<std::pair<std::int16_t, std::int64_t>> stored = {
        {1, kT0}, {2, kT0 + 3 * kDay}, {1, kT0 + 2 * kDay}, {1, kT0 + 2 * kDay}, {2, kT0 + kDay}};
    std::vector<std::int64_t> ids;
    // Three of the five have the same pair and sample. Without a new variant for each they would
    // be kept as one.
    int variant = 1;
    for (const auto& [kind, at] : stored)
        ids.push_back(store.store(sampleSnapshot(kind == 2 ? "usdjpy_basic" : "eurusd_basic", kind, at, variant++)).id);

    auto idsOf = [](const std::vector<SnapshotRow>& rows) {
        std::vector<std::int64_t> out;
        for (const SnapshotRow& r : rows)
            out.push_back(r.id);
        return out;
    };
    // Newest first, and within one second the higher id first: ids[1] of day 3, then ids[3] and
    // ids[2] of day 2, ids[4] of day 1 and ids[0] of day 0. Neither the order of storing nor the
    // time alone gives this.
    EXPECT_EQ(idsOf(store.list(PairFilter::all(), 10)), (std::vector<std::int64_t>{ids[1], ids[3], ids[2], ids[4], ids[0]}));
    EXPECT_EQ(idsOf(store.list(PairFilter::only(1), 10)), (std::vector<std::int64_t>{ids[3], ids[2], ids[0]}));
    EXPECT_EQ(store.count(PairFilter::all()), 5);
    EXPECT_EQ(store.count(PairFilter::only(1)), 3);
    EXPECT_EQ(store.count(PairFilter::only(5)), 0);

    // Page by page, nothing lost or repeated, also between rows of the same second.
    std::vector<std::int64_t> paged;
    // Empty for the first page, which starts at the newest snapshot.
    std::optional<ListCursor> after;
    // The pages hold 2, 2 and 1 rows. The empty page after them ends the loop.
    for (std::vector<SnapshotRow> page; !(page = store.list(PairFilter::all(), 2, after)).empty();) {
        EXPECT_LE(page.size(), 2u);
        for (const SnapshotRow& r : page)
            paged.push_back(r.id);
        // The cursor needs the id beside the time. The first page ends with ids[3] and the next
        // begins with ids[2], taken in the same second: going on from the time alone would either
        // skip ids[2] or give ids[3] again.
        after = ListCursor{page.back().takenAt, page.back().id};
    }
    EXPECT_EQ(paged, idsOf(store.list(PairFilter::all(), 10)));

    // With a limit of 1 the row must be the pair's newest, that of day 3 and not that of day 1.
    const SnapshotRow row = store.list(PairFilter::only(2), 1).front();
    EXPECT_EQ(row.pairKind, 2);
    EXPECT_EQ(row.takenAt, kT0 + 3 * kDay);
    EXPECT_EQ(row.scaleTrades, sampleSnapshot("usdjpy_basic", 2, 0).reading.scaleTrades);

    // forEach visits the same rows, with the profiles when asked for.
    std::vector<std::int64_t> visited;
    store.forEach(PairFilter::only(1), true, [&](const SnapshotRow& r, const ProfileSet* profiles) {
        EXPECT_NE(profiles, nullptr);
        EXPECT_EQ(*profiles, sampleSnapshot("eurusd_basic", 1, 0).reading.profiles);
        visited.push_back(r.id);
        return true;
    });
    // The walk keeps the order of the list, newest first.
    EXPECT_EQ(visited, idsOf(store.list(PairFilter::only(1), 10)));
}

// Hiding keeps a snapshot but takes it out of lists, counts and walks unless the filter asks for
// hidden ones. Four snapshots of pair 1 on four days and one of pair 2 are followed through
// hiding, removal and showing again.
TEST_F(Store, HiddenSnapshotsAreLeftOutUnlessAskedFor)
{
    HistoryStore store(path, HistoryStore::Access::Write);
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(store.store(sampleSnapshot("eurusd_basic", 1, kT0 + i * kDay, i + 1)).id);
    const std::int64_t jpy = store.store(sampleSnapshot("usdjpy_basic", 2, kT0)).id;

    const std::vector<std::int64_t> hide{ids[1], ids[2], ids[1], 999};
    // ids[1] is given twice and 999 does not exist, yet the answer is 2: it counts the snapshots
    // whose state changed, not the ids passed in.
    EXPECT_EQ(store.setHidden(hide, true), 2);
    EXPECT_EQ(store.setHidden(hide, true), 0);  // hidden already

    auto idsOf = [](const std::vector<SnapshotRow>& rows) {
        std::vector<std::int64_t> out;
        for (const SnapshotRow& r : rows)
            out.push_back(r.id);
        return out;
    };
    const SnapshotFilter shown(PairFilter::only(1));
    // The last argument asks for hidden snapshots too. The two empty ones before it leave the time
    // range open at both ends.
    const SnapshotFilter all(PairFilter::only(1), std::nullopt, std::nullopt, true);
    EXPECT_EQ(idsOf(store.list(shown, 10)), (std::vector<std::int64_t>{ids[3], ids[0]}));
    EXPECT_EQ(idsOf(store.list(all, 10)), (std::vector<std::int64_t>{ids[3], ids[2], ids[1], ids[0]}));
    for (const SnapshotRow& r : store.list(all, 10))
        EXPECT_EQ(r.hidden, r.id == ids[1] || r.id == ids[2]) << r.id;
    EXPECT_EQ(store.count(shown), 2);
    EXPECT_EQ(store.count(all), 4);
    // A plain pair filter leaves hidden ones out as well: two shown of pair 1 and the one of pair
    // 2.
    EXPECT_EQ(store.count(PairFilter::all()), 3);
    EXPECT_EQ(store.count({PairFilter::all(), std::nullopt, std::nullopt, true}), 5);
    // Within a time range, and walked either way.
    EXPECT_EQ(store.count({PairFilter::only(1), kT0 + kDay, kT0 + 3 * kDay}), 0);
    // The start of the range belongs to it and the end does not. ids[1] and ids[2] on days 1 and 2
    // are inside, while ids[3] at exactly day 3 is outside. Both inside are hidden, so the count
    // without them is 0.
    EXPECT_EQ(store.count({PairFilter::only(1), kT0 + kDay, kT0 + 3 * kDay, true}), 2);
    std::vector<std::int64_t> walked;
    // This walk goes from the oldest to the newest, the opposite of forEach. Returning true asks
    // for the next row.
    store.forEachTaken(shown, [&](const SnapshotRow& r, const ProfileSet&) {
        walked.push_back(r.id);
        return true;
    });
    store.forEach(shown, false, [&](const SnapshotRow& r, const ProfileSet*) {
        walked.push_back(r.id);
        return true;
    });
    // The first two ids come from forEachTaken, the last two from forEach, which turns the order
    // round.
    EXPECT_EQ(walked, (std::vector<std::int64_t>{ids[0], ids[3], ids[3], ids[0]}));

    // Kept counts follow hiding, removal and showing again.
    const std::vector<std::int64_t> gone{ids[2], jpy};
    // One of the two is hidden and the other is of pair 2. So pair 1 falls from 4 to 3 when hidden
    // ones are counted, and stays at 2 when they are not.
    EXPECT_EQ(store.remove(gone), 2);
    EXPECT_EQ(store.count(all), 3);
    EXPECT_EQ(store.count(shown), 2);
    EXPECT_TRUE(store.check().faults.empty());
    const std::vector<std::int64_t> back{ids[1], ids[2]};
    // ids[2] has been removed, so only ids[1] changes.
    EXPECT_EQ(store.setHidden(back, false), 1);
    EXPECT_EQ(store.count(shown), 3);
    EXPECT_TRUE(store.check().faults.empty());
}

// Three snapshots of the same second are told apart by their ids alone. The unknown id 999 is
// passed over and does not stop the removal of the others.
TEST_F(Store, RemovesTheGivenSnapshots)
{
    HistoryStore store(path, HistoryStore::Access::Write);
    const std::int64_t a = store.store(sampleSnapshot("eurusd_basic", 1, kT0, 1)).id;
    const std::int64_t b = store.store(sampleSnapshot("eurusd_basic", 1, kT0, 2)).id;
    const std::int64_t c = store.store(sampleSnapshot("eurusd_basic", 1, kT0, 3)).id;
    const std::vector<std::int64_t> gone{a, c, 999};
    EXPECT_EQ(store.remove(gone), 2);
    EXPECT_EQ(store.count(PairFilter::all()), 1);
    EXPECT_FALSE(store.load(a));
    EXPECT_TRUE(store.load(b));
    // Gone pictures may come again.
    EXPECT_TRUE(store.store(sampleSnapshot("eurusd_basic", 1, kT0, 1)).added);
}

// Each thread opens a store of its own on the same path, as two processes would. Neither may fail
// or lose a snapshot while the other holds the file.
TEST_F(Store, TwoWritersAtOnceLoseNothing)
{
    constexpr int kEach = 15;
    // The two calls use variants 1 to 15 and 1001 to 1015. They do not overlap, so all 30
    // snapshots are new to the file.
    auto writer = [this](int first) {
        HistoryStore store(path, HistoryStore::Access::Write);
        for (int i = 0; i < kEach; ++i)
            store.store(sampleSnapshot("eurusd_basic", 1, kT0 + first + i, first + i + 1));
    };
    std::thread other(writer, 1000);
    writer(0);
    other.join();
    // Counted by a fresh reader after join(), when both writers have closed.
    EXPECT_EQ(HistoryStore(path, HistoryStore::Access::Read).count(PairFilter::only(1)), 2 * kEach);
}

struct BadFileCase {
    const char* name;
    // Makes the file at the path; returns what the error must say.
    std::string (*make)(const std::string& path);
    HistoryStore::Access access;
};

// Names the case in test output. GoogleTest would otherwise print the raw bytes of the struct,
// pointers included.
void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }

// 4096 bytes without an SQLite header. The text returned is SQLite's own, which the store's
// message must carry on.
std::string writeGarbage(const std::string& path)
{
    std::ofstream(path, std::ios::binary) << std::string(4096, 'x');
    return "file is not a database";
}

std::string newerLayout(const std::string& path)
{
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // The application id is the right one, so the layout number alone stands in the way and the
    // message must be about that.
    db.exec("CREATE TABLE snapshot (id INTEGER PRIMARY KEY); PRAGMA user_version = " +
            std::to_string(kHistorySchemaVersion + 1) + "; PRAGMA application_id = " +
            std::to_string(kHistoryApplicationId));
    const std::string newer = std::to_string(kHistorySchemaVersion + 1);
    return "was written by a newer Pelmora (layout " + newer + "; this one knows up to " +
           std::to_string(kHistorySchemaVersion) + "). It is left as it is.";
}

// Neither a version nor an application id is set, and the one table is not Pelmora's.
std::string otherDatabase(const std::string& path)
{
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE notes (text TEXT)");
    return "is not a Pelmora history. It is left as it is.";
}

// Another program's file that happens to be at version 1, as our first files were.
std::string otherDatabaseAtVersion1(const std::string& path)
{
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // The version and the table's name both fit a first history file. Only its columns show that
    // it is not one, so looking at the first two is not enough.
    db.exec("CREATE TABLE snapshot (id INTEGER PRIMARY KEY, note TEXT); PRAGMA user_version = 1");
    return "is not a Pelmora history. It is left as it is.";
}

std::string otherApplication(const std::string& path)
{
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // No tables at all, but an application id of its own. That is enough to leave the file alone
    // even when opened for writing, although a file without tables can otherwise be taken as a
    // history yet to be made.
    db.exec("PRAGMA application_id = 42");
    return "is not a Pelmora history. It is left as it is.";
}

// Makes no file. Only reading is refused here, since a writer makes a missing history.
std::string nothing(const std::string&) { return "does not exist yet."; }

// Takes the scratch folder and path from Store and one row of the table below as its parameter.
class BadFile : public Store, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(BadFile, ClearMessageAndTheFileUntouched)
{
    const std::string says = GetParam().make(path);
    // Taken after make() has returned and closed its database, so that later changes can only come
    // from the store.
    const std::string before = fileBytes(path);
    try {
        HistoryStore store(path, GetParam().access);
        // Leaves the test as failed. It returns and does not throw, so the handler below does not
        // catch it.
        FAIL() << "opened";
    } catch (const Error& e) {
        const std::string text = e.what();
        // The path has to be in the message, in quotes, beside the reason.
        EXPECT_NE(text.find("\"" + path + "\""), std::string::npos) << text;
        EXPECT_NE(text.find(says), std::string::npos) << text;
    }
    // Byte for byte, also for the cases opened for writing: the store must find out what the file
    // is before it changes anything in it.
    EXPECT_EQ(fileBytes(path), before);
}

// The lambda at the end makes the names of the tests. GoogleTest wants them unique and made of
// letters, digits and underscores, which holds for new rows too.
INSTANTIATE_TEST_SUITE_P(
    Table, BadFile,
    ::testing::Values(BadFileCase{"GarbageRead", writeGarbage, HistoryStore::Access::Read},
                      BadFileCase{"GarbageWrite", writeGarbage, HistoryStore::Access::Write},
                      BadFileCase{"NewerLayoutRead", newerLayout, HistoryStore::Access::Read},
                      BadFileCase{"NewerLayoutWrite", newerLayout, HistoryStore::Access::Write},
                      BadFileCase{"OtherDatabaseWrite", otherDatabase, HistoryStore::Access::Write},
                      BadFileCase{"OtherDatabaseAtVersion1Read", otherDatabaseAtVersion1, HistoryStore::Access::Read},
                      BadFileCase{"OtherDatabaseAtVersion1Write", otherDatabaseAtVersion1, HistoryStore::Access::Write},
                      BadFileCase{"OtherApplicationWrite", otherApplication, HistoryStore::Access::Write},
                      BadFileCase{"MissingRead", nothing, HistoryStore::Access::Read}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Reading must work where neither the file nor its folder can be written, which means without
// making side files. Writing must fail with one clear message.
TEST_F(Store, AReadOnlyHistoryIsReadButNotWritten)
{
    {
        HistoryStore store(path, HistoryStore::Access::Write);
        store.store(sampleSnapshot("eurusd_basic", 1, kT0));
    }
    // On Windows the file's read-only attribute, which binds every user:
    // its folder stays writable (Windows ignores a folder's attribute).
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The folder too is closed to everyone but its owner, so that another user can make no side
    // files in it.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    // Writable again once the case is over, so that it can be removed.
    struct Writable {
        // Adds the one right and leaves the others as they are. It takes an error code because an
        // exception must not leave a destructor.
        ~Writable()
        {
            std::error_code ignored;
            fs::permissions(file, fs::perms::owner_write, fs::perm_options::add, ignored);
        }
        std::string file;
    } writableAgain{path};
    // Root is not bound by permission bits, and under it the write below would succeed. The scope
    // is declared after writableAgain and ends before it, so the file is made writable again with
    // the old rights back.
    const test::UnprivilegedScope asUser;
    if (!asUser.active() && !test::kWindows)
        GTEST_SKIP() << asUser.reason();
    if (const std::string why = test::ReadOnlyFilesStay(dir); test::kWindows && !why.empty())
        GTEST_SKIP() << why;
    // Read where nothing can be written beside it.
    EXPECT_EQ(HistoryStore(path, HistoryStore::Access::Read).list(PairFilter::all(), 10).size(), 1u);
    try {
        HistoryStore store(path, HistoryStore::Access::Write);
        // Variant 1 makes it a new snapshot, so that there is something to write. The pictures
        // already kept would need no new row.
        store.store(sampleSnapshot("eurusd_basic", 1, kT0, 1));
        FAIL() << "stored";
    } catch (const Error& e) {
        // The refusal may come from opening or from storing: the message expected is the same for
        // both and ends with SQLite's own words.
        EXPECT_EQ(std::string(e.what()),
                  "The history \"" + path + "\" could not be written: attempt to write a readonly database");
    }
}

// Follows a file of layout 1 through both ways of opening. A reader understands it without
// touching it, and a writer brings it to the current layout, after which its three snapshots
// behave like newly stored ones.
TEST_F(Store, AFileOfTheFirstLayoutIsReadAsItIsAndUpgradedByTheFirstWriter)
{
    const std::string fixture = PELMORA_TEST_DATA "/history/layout1.sqlite";
    // Works on a copy, so that the fixture stays at layout 1 for the next run.
    fs::copy_file(fixture, path);
    auto idsOf = [](const std::vector<SnapshotRow>& rows) {
        std::vector<std::int64_t> out;
        for (const SnapshotRow& r : rows)
            out.push_back(r.id);
        return out;
    };
    {
        HistoryStore store(path, HistoryStore::Access::Read);
        EXPECT_EQ(idsOf(store.list(PairFilter::all(), 10)), (std::vector<std::int64_t>{3, 2, 1}));
        EXPECT_EQ(store.count(PairFilter::all()), 3);
        EXPECT_EQ(store.count(PairFilter::none()), 1);
    }
    EXPECT_EQ(fileBytes(path), fileBytes(fixture));  // a reader changes nothing

    // Opening for writing is enough for the upgrade, nothing has to be stored first: the version
    // is read right after this line.
    HistoryStore store(path, HistoryStore::Access::Write);
    {
        // A plain SQLite connection reads the two numbers from the file itself, independent of
        // what the store says.
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), kHistorySchemaVersion);
        EXPECT_EQ(db.execAndGet("PRAGMA application_id").getInt(), kHistoryApplicationId);
    }
    EXPECT_EQ(idsOf(store.list(PairFilter::all(), 10)), (std::vector<std::int64_t>{3, 2, 1}));
    // The snapshots brought over must be counted by the upgrade: one for pair 1, one for pair 2
    // and one without a pair.
    EXPECT_EQ(store.count(PairFilter::all()), 3);
    EXPECT_EQ(store.count(PairFilter::only(2)), 1);
    EXPECT_EQ(store.count(PairFilter::none()), 1);
    const std::optional<Snapshot> jpy = store.load(2);
    ASSERT_TRUE(jpy);
    // Pictures, profiles and source names have to come through the upgrade unchanged, not only the
    // rows of the list.
    EXPECT_EQ(jpy->tradesPng, test::samplePng("usdjpy_basic", "trades.png"));
    EXPECT_EQ(jpy->reading.profiles, sampleSnapshot("usdjpy_basic", 2, 0).reading.profiles);
    EXPECT_EQ(jpy->source.orders, "tests/data/pictures/usdjpy_basic/orders.png");
    // Counted from here on, as a new history is.
    EXPECT_TRUE(store.store(sampleSnapshot("eurusd_basic", 1, kT0, 1)).added);
    const std::vector<std::int64_t> one{1};
    store.remove(one);
    // Pair 1 had one snapshot, got one and lost one. In the same way the whole history goes from 3
    // to 4 and back to 3.
    EXPECT_EQ(store.count(PairFilter::only(1)), 1);
    EXPECT_EQ(store.count(PairFilter::all()), 3);
    EXPECT_TRUE(store.check().faults.empty());
}

// Bars no reader gives but a damaged or hand-made history may hold: each
// kept exactly.
ProfileSet oddBars()
{
    // Starts from real profiles, so that the odd bars stand among ordinary ones.
    ProfileSet p = sampleSnapshot("eurusd_basic", 1, 0).reading.profiles;
    // Values on both sides of what one byte can hold, one too large for 16 bits, negative ones and
    // both ends of the 32-bit range. A packed form that cuts or mixes up any of them fails the
    // comparison.
    const std::int32_t odd[] = {-1, 0, 253, 254, 255, 256, 70'000, -2, INT32_MIN, INT32_MAX};
    // The ten values go to positions 0, 17, 34 and so on up to 153 of each array, with ordinary
    // bars between them.
    for (const ProfileField& f : kProfileFields)
        for (std::size_t i = 0; i < std::size(odd); ++i)
            (p.*f.member)[i * 17] = odd[i];
    return p;
}

// As layouts 1 to 3 kept them: four bytes a bar, little-endian.
std::vector<std::uint8_t> wideProfiles(const ProfileSet& p)
{
    std::vector<std::uint8_t> out;
    // Lowest byte first: 70'000 is 0x00011170 and becomes 70 11 01 00. The value is made unsigned
    // before the shift, so that a negative bar gives its plain bit pattern, fe ff ff ff for -2.
    for (const ProfileField& f : kProfileFields)
        for (const std::int32_t v : p.*f.member)
            for (int shift = 0; shift < 32; shift += 8)
                out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> shift));
    return out;
}

// The same odd bars are read back in three ways, by load, forEachTaken and forEach, and each must
// give them unchanged.
TEST_F(Store, EveryBarComesBackExactly)
{
    Snapshot s = sampleSnapshot("eurusd_basic", 1, kT0);
    s.reading.profiles = oddBars();
    HistoryStore store(path, HistoryStore::Access::Write);
    const std::int64_t id = store.store(s).id;
    EXPECT_EQ(store.load(id)->reading.profiles, s.reading.profiles);
    int visited = 0;
    store.forEachTaken(PairFilter::only(1), [&](const SnapshotRow&, const ProfileSet& p) {
        EXPECT_EQ(p, s.reading.profiles);
        // The comma counts the visit and still returns true, so that the walk goes on.
        return ++visited, true;
    });
    store.forEach(PairFilter::only(1), true, [&](const SnapshotRow&, const ProfileSet* p) {
        EXPECT_EQ(*p, s.reading.profiles);
        return ++visited, true;
    });
    // One visit by each walk. Without this a walk that found nothing would pass, since its
    // comparisons would never run.
    EXPECT_EQ(visited, 2);
}

// Puts odd bars and a damaged row into a layout 1 file, which the store's own writing could not
// give, and then upgrades it. The odd bars must survive the packing, and the damaged row must not
// stop the upgrade.
TEST_F(Store, WideProfilesArePackedByTheUpgradeExactly)
{
    fs::copy_file(PELMORA_TEST_DATA "/history/layout1.sqlite", path);
    const ProfileSet odd = oddBars();
    {
        // Done before a writer opens the file, while its profiles are still in the wide form. The
        // block closes this connection before the store comes.
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        const std::vector<std::uint8_t> wide = wideProfiles(odd);
        SQLite::Statement put(db, "UPDATE snapshot_data SET profiles = ? WHERE snapshot_id = 2");
        put.bind(1, wide.data(), static_cast<int>(wide.size()));
        put.exec();
        db.exec("UPDATE snapshot_data SET profiles = x'0102' WHERE snapshot_id = 3");  // damaged
    }
    // A reader does not upgrade, so here the wide form itself is decoded.
    EXPECT_EQ(HistoryStore(path, HistoryStore::Access::Read).load(2)->reading.profiles, odd);
    HistoryStore store(path, HistoryStore::Access::Write);
    {
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), kHistorySchemaVersion);
        // The longest row is the one with the odd bars: 1440 bytes, one for each bar, and 8 more
        // for each of the 7 bars in each of the 4 arrays that do not fit in a byte. 1440 + 224
        // makes 1664.
        EXPECT_EQ(db.execAndGet("SELECT max(length(bars)) FROM snapshot_profile").getInt(), 1440 + 4 * 8 * 7);  // seven escaped bars per array
    }
    EXPECT_EQ(store.load(2)->reading.profiles, odd);
    // An ordinary snapshot next to the changed ones is packed just as exactly.
    EXPECT_EQ(store.load(1)->reading.profiles, sampleSnapshot("eurusd_basic", 1, 0).reading.profiles);
    // The two bytes cannot be a set of profiles. The row stays in the file, and the damage is
    // reported when that snapshot is loaded.
    EXPECT_THROW(store.load(3), HistoryDamaged);
}

// Opening a FIFO can block until another process opens its other end. The store therefore has to
// look at what the name stands for before it opens it, or this test would hang.
TEST_F(Store, NamesThatAreNotFilesAreRefusedAtOnce)
{
    // A FIFO; on Windows, which has none, the names of its devices.
    std::vector<std::string> specials;
    if (test::kWindows) {
        specials = {"NUL", "CON", "\\\\.\\NUL", (dir / "NUL").string()};
    } else {
        ASSERT_TRUE(test::MakeFifo(path));
        specials = {path};
    }
    for (const std::string& special : specials) {
        for (const auto access : {HistoryStore::Access::Read, HistoryStore::Access::Write}) {
            try {
                HistoryStore store(special, access);
                // Unlike FAIL, this goes on with the next name and access, so that one run shows
                // all that go wrong.
                ADD_FAILURE() << special << " opened";
            } catch (const Error& e) {
                EXPECT_EQ(std::string(e.what()),
                          "The history \"" + special + "\" cannot be opened: not a regular file.");
            }
        }
    }
    try {
        HistoryStore store(dir.string(), HistoryStore::Access::Write);
        FAIL() << "opened";
    } catch (const Error& e) {
        // A folder gets its own reason, with the same opening words as the others.
        EXPECT_EQ(std::string(e.what()), "The history \"" + dir.string() + "\" cannot be opened: Is a directory.");
    }
}

// One snapshot has a name that is not UTF-8 and a picture above the limit. Loading its picture is
// refused by size, while its reading, the list and the other snapshot are still to be had.
TEST_F(Store, HostileRowsCostNothingAndSpoilNoOtherRow)
{
    HistoryStore store(path, HistoryStore::Access::Write);
    const std::int64_t good = store.store(sampleSnapshot("eurusd_basic", 1, kT0)).id;
    Snapshot odd = sampleSnapshot("usdjpy_basic", 2, kT0 + 1);
    // The bytes ff and fe do not occur in UTF-8. The literal is split because the b and a after
    // \xfe would otherwise be read as more hex digits.
    odd.source.trades = "/tmp/\xff\xfe" "bad.png";
    const std::int64_t huge = store.store(odd).id;
    {
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        // Changed behind the store's back, while it is open. zeroblob lets SQLite make the zeros,
        // so the test needs no such buffer.
        SQLite::Statement grow(db, "UPDATE snapshot_data SET trades_png = zeroblob(?) WHERE snapshot_id = ?");
        // One byte over the limit of 16 MiB: 16777216 + 1 = 16777217, the number the message
        // gives.
        grow.bind(1, static_cast<std::int64_t>(kMaxPictureFileBytes + 1));
        grow.bind(2, huge);
        grow.exec();
    }
    try {
        store.load(huge);
        FAIL() << "loaded";
    } catch (const HistoryDamaged& e) {
        EXPECT_EQ(std::string(e.what()), "The trades picture of snapshot " + std::to_string(huge) + " in the history \"" +
                                             path + "\" is 16777217 bytes, more than a picture may be (16 MiB). "
                                             "It is not loaded.");
    }
    // Without the pictures their size does not matter: the reading comes back whole, the odd bytes
    // of the name included.
    const std::optional<Snapshot> reading = store.load(huge, HistoryStore::Pictures::Without);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->source.trades, odd.source.trades);
    EXPECT_TRUE(reading->tradesPng.empty());
    EXPECT_EQ(store.list(PairFilter::all(), 10).size(), 2u);
    EXPECT_EQ(store.load(good)->tradesPng, test::samplePng("eurusd_basic", "trades.png"));
    const HistoryStore::CheckReport report = store.check();
    // A single fault: the good snapshot is not blamed, and the name that is not UTF-8 is no fault.
    ASSERT_EQ(report.faults.size(), 1u);
    EXPECT_NE(report.faults[0].find("16777217 bytes"), std::string::npos) << report.faults[0];
    // Bounded to the first snapshot by id, the check stops before the huge one.
    const HistoryStore::CheckReport first = store.check({}, 1, 1);
    EXPECT_EQ(first.snapshots, 1);
    EXPECT_TRUE(first.faults.empty()) << first.faults.front();
}

// A long name is kept as it came and given whole by load, but lists and walks shorten it and the
// check reports it. The two names lie just over and exactly at the limit.
TEST_F(Store, AHugeSourceNameIsShortenedInListsAndFlaggedByCheck)
{
    HistoryStore store(path, HistoryStore::Access::Write);
    Snapshot s = sampleSnapshot("eurusd_basic", 1, kT0);
    // Cut inside a two-byte character: the list keeps whole characters.
    s.source.trades = std::string(kMaxSourceName - 1, 'a') + "\u00e9" + std::string(20'000, 'b');
    // Exactly as long as a name may be: this one must be neither shortened nor reported.
    s.source.orders = std::string(kMaxSourceName, 'c');
    const std::int64_t id = store.store(s).id;
    const std::vector<SnapshotRow> rows = store.list(PairFilter::all(), 10);
    ASSERT_EQ(rows.size(), 1u);
    // With a limit of 4096 bytes, 4095 are letters a and the next character would take bytes 4096
    // and 4097. It is left out whole, and the note gives the full length, 4095 + 2 + 20'000 =
    // 24097.
    EXPECT_EQ(rows[0].source.trades,
              std::string(kMaxSourceName - 1, 'a') + "\u2026 (" + std::to_string(s.source.trades.size()) + " bytes in all)");
    EXPECT_EQ(rows[0].source.orders, s.source.orders);  // at the limit: whole
    // Walks must shorten names in the same way as lists.
    store.forEach(PairFilter::all(), false, [&](const SnapshotRow& r, const ProfileSet*) {
        EXPECT_EQ(r.source, rows[0].source);
        return true;
    });
    EXPECT_EQ(store.load(id)->source, s.source);  // stored as it came
    const HistoryStore::CheckReport report = store.check();
    // One fault, for the trades name. The orders name at the limit gives none.
    ASSERT_EQ(report.faults.size(), 1u);
    EXPECT_EQ(report.faults[0], "Snapshot " + std::to_string(id) + ": the source name of its trades picture is " +
                                    std::to_string(s.source.trades.size()) +
                                    " bytes long, more than a name may be (4 KiB).");
}

// SQLite keeps the pages of deleted rows in the file for later use, so a removal by itself does
// not make it smaller. The store has to give the pages back, and this measures that it does.
TEST_F(Store, ALargeRemovalGivesTheSpaceBack)
{
    HistoryStore store(path, HistoryStore::Access::Write);
    std::vector<std::int64_t> ids;
    for (int i = 1; i <= 150; ++i)
        ids.push_back(store.store(sampleSnapshot("eurusd_basic", 1, kT0 + i, i)).id);
    // What the history takes, in its file and its log.
    auto onDisk = [this] { return fs::file_size(path) + fs::file_size(path + "-wal"); };
    // The log is measured as well. While the store is open a part of the history may still be
    // there, and the file alone would give too small a number.
    const auto full = onDisk();
    // The last snapshot is kept, so 149 of 150 are removed.
    ids.pop_back();
    EXPECT_EQ(store.remove(ids), 149);
    // What is left must be less than a quarter of what was taken before. The log counts here too,
    // so space moved from the file into the log does not pass.
    EXPECT_LT(onDisk() * 4, full) << full;
    EXPECT_EQ(store.count(PairFilter::all()), 1);
    EXPECT_TRUE(store.check().faults.empty());
}

// A user may copy just the one file once the program has ended. So closing must fold the log into
// it, even when a reader was open at the same time.
TEST_F(Store, ClosingPutsEverythingIntoTheOneFile)
{
    {
        HistoryStore writer(path, HistoryStore::Access::Write);
        // Declared after the writer and so closed before it: the writer is the last to let go of
        // the file.
        HistoryStore reader(path, HistoryStore::Access::Read);  // as the History window holds one
        writer.store(sampleSnapshot("eurusd_basic", 1, kT0));
        // Reading between the two writes makes the reader use the log while it is still growing.
        reader.list(PairFilter::all(), 10);
        writer.store(sampleSnapshot("usdjpy_basic", 2, kT0 + 1));
    }
    const test::ScratchFolder copy;
    const std::string alone = (copy.path() / "history.sqlite").string();
    // Only the main file is copied, into a folder of its own. A snapshot still in the log would be
    // missing there.
    fs::copy_file(path, alone);
    EXPECT_EQ(HistoryStore(alone, HistoryStore::Access::Read).list(PairFilter::all(), 10).size(), 2u);
}

// Every file beside the history, by name.
std::vector<std::string> besides(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename() != "history.sqlite")
            names.push_back(entry.path().filename().string());
    // Sorted so that callers can use fixed places: the name with "-shm" comes before the one with
    // "-wal".
    std::sort(names.begin(), names.end());
    return names;
}

// Deletes the file while a writer and a reader have it open. The writer must notice, set the old
// side files aside, begin a new history at the same path and say so once. Going on with the old
// file would lose what is stored later, since that file no longer has a name.
TEST_F(Store, AHistoryDeletedWhileReadStartsAnewAndKeepsWhatIsStoredAfter)
{
    HistoryHealth health;
    // The test cannot be skipped from inside the callback, so it leaves a note here for after the
    // walk.
    bool deleted = true;
    {
        HistoryStore writer(path, HistoryStore::Access::Write, &health);
        writer.store(sampleSnapshot("eurusd_basic", 1, kT0, 1));
        HistoryStore reader(path, HistoryStore::Access::Read);
        // A read transaction open across a write, as an open window may hold one.
        reader.forEach(PairFilter::all(), false, [&](const SnapshotRow&, const ProfileSet*) {
            writer.store(sampleSnapshot("eurusd_basic", 1, kT0 + 1, 2));
            // Windows deletes no file SQLite holds open: nothing to start anew.
            std::error_code held;
            fs::remove(path, held);
            if (held && test::kWindows) {
                deleted = false;
                return false;
            }
            EXPECT_FALSE(held) << held.message();
            EXPECT_TRUE(writer.store(sampleSnapshot("eurusd_basic", 1, kT0 + 2, 3)).added);
            EXPECT_TRUE(writer.store(sampleSnapshot("usdjpy_basic", 2, kT0 + 3)).added);
            // Stops after the first row, as the deletion is to happen once.
            return false;
        });
    }
    if (!deleted)
        GTEST_SKIP() << "Windows deletes no history that is open";
    const std::vector<std::string> notices = health.takeNotices();
    // Two snapshots were stored after the deletion, but only the first of them started the history
    // anew.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("starts anew"), std::string::npos) << notices[0];
    // The old file's log and shared memory, kept under a name that says so.
    const std::vector<std::string> aside = besides(dir);
    ASSERT_EQ(aside.size(), 2u);
    EXPECT_TRUE(aside[0].starts_with("history.sqlite-shm.stale-")) << aside[0];
    EXPECT_TRUE(aside[1].starts_with("history.sqlite-wal.stale-")) << aside[1];
    // The notice names the log that was set aside, so that the user can find it.
    EXPECT_NE(notices[0].find(aside[1]), std::string::npos) << notices[0];

    // The main file alone holds both.
    const test::ScratchFolder copy;
    const std::string alone = (copy.path() / "history.sqlite").string();
    fs::copy_file(path, alone);
    HistoryStore store(alone, HistoryStore::Access::Read);
    // The two stored after the deletion. The two from before went with the old file and must not
    // turn up here.
    ASSERT_EQ(store.list(PairFilter::all(), 10).size(), 2u);
    EXPECT_EQ(store.list(PairFilter::all(), 10).front().takenAt, kT0 + 3);
    // The path itself is opened too: the side files set aside next to it must not disturb the new
    // history.
    const HistoryStore::CheckReport report = HistoryStore(path, HistoryStore::Access::Read).check();
    EXPECT_TRUE(report.faults.empty()) << report.faults.front();
    EXPECT_EQ(report.snapshots, 2);
}

// SQLite takes a file of no bytes as an empty database. A reader therefore accepts it and finds
// nothing in it, whereas a missing file is refused.
TEST_F(Store, AnEmptyFileIsANewEmptyHistory)
{
    std::ofstream(path, std::ios::binary).close();
    HistoryStore store(path, HistoryStore::Access::Read);
    EXPECT_TRUE(store.list(PairFilter::all(), 10).empty());
    EXPECT_EQ(store.count(PairFilter::all()), 0);
    EXPECT_FALSE(store.load(1));
    int visited = 0;
    store.forEachTaken(PairFilter::only(1), [&](const SnapshotRow&, const ProfileSet&) { return ++visited, true; });
    EXPECT_EQ(visited, 0);
    // Empty is not damaged: the check counts no snapshot and finds no fault.
    const HistoryStore::CheckReport report = store.check();
    EXPECT_TRUE(report.faults.empty());
    EXPECT_EQ(report.snapshots, 0);
}

// A file that the check must not call sound, with the plain reason it gives.
struct UnsoundCase {
    // Becomes a part of the test's name, see the lambda below.
    const char* name;
    void (*make)(const std::string& path);
    const char* says;
};

void PrintTo(const UnsoundCase& c, std::ostream* os) { *os << c.name; }

// A database with a header and no table: 4 KiB, as a cut-short making leaves it.
void tablesLess(const std::string& path)
{
    // Making and dropping a table makes SQLite write its header, and VACUUM leaves the file
    // without the table's page.
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE t (x); DROP TABLE t; VACUUM");
}

// An empty file with the log of another history beside it, holding all its snapshots.
void orphanedLog(const std::string& path)
{
    const std::string other = path + ".other";
    // The writer is still open when its log is copied. Closing it would fold the log into its own
    // file and leave nothing to copy.
    HistoryStore writer(other, HistoryStore::Access::Write);
    writer.store(sampleSnapshot("eurusd_basic", 1, kT0));
    fs::copy_file(other + "-wal", path + "-wal");
    std::ofstream(path, std::ios::binary).close();
}

class Unsound : public Store, public ::testing::WithParamInterface<UnsoundCase> {};

// Both files open and list as empty, which looks just like a new history. Only the check tells the
// user that something is wrong, so its words are what is tested.
TEST_P(Unsound, CheckSaysWhy)
{
    GetParam().make(path);
    HistoryStore store(path, HistoryStore::Access::Read);
    EXPECT_TRUE(store.list(PairFilter::all(), 10).empty());
    const HistoryStore::CheckReport report = store.check();
    ASSERT_EQ(report.faults.size(), 1u);
    EXPECT_NE(report.faults[0].find(GetParam().says), std::string::npos) << report.faults[0];
}

INSTANTIATE_TEST_SUITE_P(
    Table, Unsound,
    ::testing::Values(UnsoundCase{"TablesLess", tablesLess, "a database without Pelmora's tables"},
                      UnsoundCase{"OrphanedLog", orphanedLog, "the file beside it is empty: they cannot be folded"}),
    [](const auto& tc) { return std::string(tc.param.name); });

// What a first store killed before its tables leaves: Pelmora's first two
// settings and nothing else. A history yet to be made, and then made.
TEST_F(Store, AHistoryWhoseMakingWasCutShortIsNoForeignFile)
{
    {
        SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Set before the journal mode, which already writes the file's header. After that SQLite
        // would change auto_vacuum only by a VACUUM.
        db.exec("PRAGMA auto_vacuum = INCREMENTAL");
        db.exec("PRAGMA journal_mode = WAL");
    }
    // The reader is a temporary and is closed before the writer below opens the same file.
    const HistoryStore::CheckReport report = HistoryStore(path, HistoryStore::Access::Read).check();
    EXPECT_TRUE(report.faults.empty()) << report.faults.front();
    EXPECT_EQ(report.snapshots, 0);
    HistoryStore store(path, HistoryStore::Access::Write);
    EXPECT_TRUE(store.store(sampleSnapshot("eurusd_basic", 1, kT0)).added);
}

TEST_F(Store, AWriterSetsAsideTheLogBesideAnEmptyFile)
{
    orphanedLog(path);
    // Read before the store opens, to compare with what is kept afterwards.
    const std::string log = fileBytes(path + "-wal");
    HistoryHealth health;
    HistoryStore store(path, HistoryStore::Access::Write, &health);
    // The log holds a snapshot of another history. A count of 0 shows that it was not taken in.
    EXPECT_EQ(store.count(PairFilter::all()), 0);
    EXPECT_EQ(health.takeNotices().size(), 1u);
    // Searched by its beginning because the rest of the name is not fixed. The other history in
    // this folder has ".other" after "history.sqlite" and does not match.
    const auto kept = std::find_if(fs::directory_iterator(dir), fs::directory_iterator(), [](const auto& entry) {
        return entry.path().filename().string().starts_with("history.sqlite-wal.stale-");
    });
    ASSERT_NE(kept, fs::directory_iterator());
    // The log was set aside with its bytes unchanged, so what it holds is not lost.
    EXPECT_EQ(fileBytes(kept->path().string()), log);
}

// Pages overwritten in the middle of the file: the check names what is
// wrong, and the salvage gives back every snapshot that still reads, as it was.
TEST_F(Store, CheckAndSalvageADamagedHistory)
{
    constexpr int kSnapshots = 24;
    // Each snapshot as it was stored, by its id, to compare with after the salvage.
    std::map<std::int64_t, Snapshot> kept;
    {
        HistoryStore store(path, HistoryStore::Access::Write);
        for (int i = 1; i <= kSnapshots; ++i) {
            Snapshot s = sampleSnapshot(i % 2 ? "eurusd_basic" : "usdjpy_basic", static_cast<std::int16_t>(1 + i % 2),
                                        kT0 + i, i);
            s.id = store.store(s).id;
            kept[s.id] = s;
        }
        EXPECT_TRUE(store.check().faults.empty());
    }
    // Taken after the writer has closed, when the snapshots have moved from the log into this
    // file.
    const auto size = fs::file_size(path);
    {
        // Opened for reading and writing, as opening for writing alone would empty the file.
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        const std::string junk(3 * 4096, '\x5a');
        // Rounds the middle down to the start of a 4 KiB page: for 1'000'000 bytes, 500'000 / 4096
        // is 122 and the junk begins at 499'712. It covers three pages.
        f.seekp(static_cast<std::streamoff>(size / 2 / 4096 * 4096));
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    // Opening must still work, as the damage lies away from the start of the file.
    HistoryStore damaged(path, HistoryStore::Access::Read);
    const HistoryStore::CheckReport report = damaged.check();
    EXPECT_FALSE(report.faults.empty());

    const std::string saved = (dir / "saved.sqlite").string();
    const HistoryStore::SalvageReport salvage = damaged.salvage(saved);
    // Which snapshots lie on the spoilt pages is not fixed, so only bounds are given: at least one
    // is lost and at least 12 of 24 are copied. The sum must be exact, so that none goes missing
    // unreported.
    EXPECT_GE(salvage.lost, 1);
    EXPECT_GE(salvage.copied, kSnapshots / 2);
    EXPECT_EQ(salvage.copied + salvage.lost, kSnapshots);
    HistoryStore back(saved, HistoryStore::Access::Read);
    EXPECT_TRUE(back.check().faults.empty());
    EXPECT_EQ(back.count(PairFilter::all()), salvage.copied);
    for (const SnapshotRow& row : back.list(PairFilter::all(), 100)) {
        // The salvage keeps the ids. An id that was not stored makes at() throw and fails the
        // test.
        const Snapshot& was = kept.at(row.id);
        const std::optional<Snapshot> s = back.load(row.id);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->tradesPng, was.tradesPng) << row.id;
        EXPECT_EQ(s->ordersPng, was.ordersPng) << row.id;
        EXPECT_EQ(s->takenAt, was.takenAt);
        EXPECT_EQ(s->source, was.source);
        EXPECT_EQ(s->reading.profiles, was.reading.profiles);
    }
    // A salvage makes a new history only.
    EXPECT_THROW(damaged.salvage(saved), Error);
}

// A stored reading can be made again from its pictures, so damage to the reading alone costs
// nothing. Five snapshots are spoilt in five ways, and only the one that lost a picture cannot be
// saved.
TEST_F(Store, SalvageReadsAgainWhatItsPicturesStillGive)
{
    std::vector<Snapshot> kept;
    {
        HistoryStore store(path, HistoryStore::Access::Write);
        for (int i = 1; i <= 5; ++i) {
            Snapshot s = sampleSnapshot("eurusd_basic", 1, kT0 + i, i);
            s.id = store.store(s).id;
            kept.push_back(s);
        }
        // Hidden before it is damaged, to see that the mark survives as well.
        const std::vector<std::int64_t> hide{kept[0].id};
        store.setHidden(hide, true);
    }
    {
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        const auto id = [&](int i) { return std::to_string(kept[static_cast<std::size_t>(i)].id); };
        // One byte is too short for any set of profiles: this one cannot even be unpacked.
        db.exec("UPDATE snapshot_profile SET bars = x'00' WHERE snapshot_id = " + id(0));
        // A price that is well-formed but wrong. Nothing in the row gives it away, only a
        // comparison with the pictures does; the scale in the next line is the same case.
        db.exec("UPDATE snapshot SET current_price = 9.0962 WHERE id = " + id(1));
        db.exec("UPDATE snapshot SET scale_trades = 7 WHERE id = " + id(2));
        // Here the profiles are missing altogether, while the snapshot and its pictures are still
        // there.
        db.exec("DELETE FROM snapshot_profile WHERE snapshot_id = " + id(3));
        // Only four bytes are left of the orders picture, too few to read anything from, so this
        // snapshot is the lost one.
        db.exec("UPDATE snapshot_data SET orders_png = x'89504e47' WHERE snapshot_id = " + id(4));
    }
    HistoryStore damaged(path, HistoryStore::Access::Read);
    // One fault for each of the five, including the two that still load without complaint.
    EXPECT_EQ(damaged.check().faults.size(), 5u);
    const std::string saved = (dir / "saved.sqlite").string();
    const HistoryStore::SalvageReport report = damaged.salvage(saved);
    EXPECT_EQ(report.copied, 4);
    // Each of the four copied had a damaged reading, so each was read again from its pictures.
    EXPECT_EQ(report.reread, 4);
    EXPECT_EQ(report.lost, 1);
    HistoryStore back(saved, HistoryStore::Access::Read);
    EXPECT_TRUE(back.check().faults.empty());
    for (std::size_t i = 0; i < 4; ++i) {
        const std::optional<Snapshot> s = back.load(kept[i].id);
        ASSERT_TRUE(s) << i;
        EXPECT_EQ(s->reading.profiles, kept[i].reading.profiles);
        // The value from before the damage, not the 9.0962 written above.
        EXPECT_EQ(s->reading.currentPrice, kept[i].reading.currentPrice);
        EXPECT_EQ(s->reading.scaleTrades, kept[i].reading.scaleTrades);
        EXPECT_EQ(s->takenAt, kept[i].takenAt);
        EXPECT_EQ(s->source, kept[i].source);
    }
    EXPECT_EQ(back.count(PairFilter::all()), 3);  // the hidden one stays hidden
}

#ifdef _WIN32
// Windows' locks bind every handle, this process's own too: SQLite holding
// the file is seen, so that the log of a history being made stays its own.
TEST_F(Store, TheLockProbeSeesSQLiteHoldingTheFile)
{
    { SQLite::Database(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec("CREATE TABLE t (x)"); }
    // The database in the line above was a temporary and is closed by now, so no lock is left.
    EXPECT_FALSE(LockedByOthers(path));
    SQLite::Database holder(path, SQLite::OPEN_READWRITE);
    // Takes the write lock at once. A plain BEGIN would wait with it until the first write.
    holder.exec("BEGIN IMMEDIATE");
    holder.exec("INSERT INTO t VALUES (1)");
    EXPECT_TRUE(LockedByOthers(path));
    holder.exec("COMMIT");
    // The connection is still open: a lock is what the probe looks for, not an open handle.
    EXPECT_FALSE(LockedByOthers(path));
}

TEST(HistoryPath, OwnVariableFirstThenLocalApplicationData)
{
    // A null pointer stands for a variable that is not set, an empty string for one that is set to
    // nothing. Both must lead on to the next place to look.
    struct Case {
        const char* own;
        const char* localData;
        std::string path;
    };
    const Case cases[] = {
        {"C:\\x\\h.sqlite", "C:\\data", "C:\\x\\h.sqlite"},
        {"D:/x/h.sqlite", nullptr, "D:/x/h.sqlite"},
        {"", "C:\\data", "C:\\data\\Pelmora\\history.sqlite"},
        {nullptr, "C:\\Users\\u\\AppData\\Local", "C:\\Users\\u\\AppData\\Local\\Pelmora\\history.sqlite"},
    };
    const test::EnvScope keepOwn("PELMORA_HISTORY", std::getenv("PELMORA_HISTORY"));
    const test::EnvScope keepLocal("LOCALAPPDATA", std::getenv("LOCALAPPDATA"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Set anew in each round, so that no case sees the values of the one before.
        const test::EnvScope own("PELMORA_HISTORY", c.own);
        const test::EnvScope local("LOCALAPPDATA", c.localData);
        EXPECT_EQ(defaultHistoryPath(), c.path);
    }
    // Without the variable, the folder Windows names.
    const test::EnvScope own("PELMORA_HISTORY", nullptr);
    const test::EnvScope local("LOCALAPPDATA", nullptr);
    const std::string path = defaultHistoryPath();
    // The folder differs from one machine to the next, so only the end of the path and its being
    // absolute can be tested.
    EXPECT_TRUE(path.ends_with("\\Pelmora\\history.sqlite")) << path;
    EXPECT_TRUE(fs::path(path).is_absolute()) << path;
}
#else
TEST(HistoryPath, OwnVariableFirstThenDataHomeThenHome)
{
    // A null pointer means not set. The second case sets the own variable to an empty string,
    // which must count as not set, and the last has nothing to go by and expects an empty path.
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
    // Kept as a copy, because changing the environment may invalidate what getenv returned.
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    auto set = [](const char* name, const char* value) {
        if (value)
            test::SetEnv(name, value);
        else
            test::UnsetEnv(name);
    };
    // All three variables are set or removed in each round, so a case does not depend on the one
    // before it.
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

#endif

} // namespace
} // namespace pelmora
