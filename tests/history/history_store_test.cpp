// SPDX-License-Identifier: GPL-3.0-or-later
#include "error.h"
#include "history_samples.h"
#include "history_store.h"
#include "picture_limits.h"
#include "unprivileged_scope.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <thread>

#include <sys/stat.h>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using test::sampleSnapshot;

// Runs the history store on real SQLite files, each test in a scratch folder of its own. Tests
// open one or more stores on the same path, and some a plain SQLite connection beside them, to
// look at the file or to spoil it. Since a pair's pictures are kept once, tests that need several
// snapshots pass sampleSnapshot a variant number, which changes the picture bytes but not the
// readings. The order runs from storing, listing, hiding and removing to foreign, old, blocked and
// damaged files, and ends with the choice of the default path.
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kT0 = 1'260'785'133;  // 2009-12-14 10:05:33 UTC

class Store : public ::testing::Test {
protected:
    // Reads the file byte for byte, with no skipping of white space. A file that is not there
    // gives an empty string, so the missing-file case can use the same comparison as the others.
    std::string fileBytes(const std::string& file) const
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    test::ScratchFolder scratch;
    // Members are initialised in the order they are declared: the folder must come before this
    // reference to its path, and both before the file name made from them.
    const fs::path& dir = scratch.path();
    const std::string path = (dir / "history.sqlite").string();
};

TEST_F(Store, RoundTripKeepsBytesReadingsTimeAndSource)
{
    for (const auto& [sample, kind] : {std::pair{"eurusd_basic", 1}, std::pair{"usdjpy_basic", 2}}) {
        Snapshot s = sampleSnapshot(sample, static_cast<std::int16_t>(kind), kT0 + kind);
        // Quotes, a comment mark and a letter outside ASCII would break or change a statement that
        // had the text pasted into it; they must come back unchanged.
        s.source = SnapshotSource{SourceKind::Download, "http://127.0.0.1/a.png?x='1';--", "http://h/ü.png"};
        std::int64_t id = 0;
        {
            // The inner scope closes the writer, so the reading below comes from the file and not
            // from anything the writer still holds.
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
    // An unknown id gives an empty result, not an exception.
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
    // For known pictures the caller gets the id of the snapshot already there, and that snapshot
    // keeps its first time: kT0, not kT0 + 1200.
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(store.load(first.id)->takenAt, kT0);

    // Other bytes with the same pixels, or the same bytes for another pair, are new.
    EXPECT_TRUE(store.store(sampleSnapshot("eurusd_basic", 1, kT0 + 2400, 1)).added);
    EXPECT_TRUE(store.store(sampleSnapshot("eurusd_basic", 3, kT0 + 2400)).added);
    // Only one of the two pictures changed: new as well.
    Snapshot half = sampleSnapshot("eurusd_basic", 1, kT0 + 3600);
    // The trades picture still has the bytes of the first snapshot, so a comparison of that
    // picture alone would take this one for a repeat.
    half.ordersPng = test::pngVariant(half.ordersPng, 7);
    EXPECT_TRUE(store.store(half).added);
    // Counted are the first snapshot, the variant, the one for pair 3 and the half-changed one;
    // the repeat is not.
    EXPECT_EQ(store.count(0), 4);
}

TEST_F(Store, ListsNewestFirstByPairAndPage)
{
    HistoryStore store(path, HistoryStore::Access::Write);
    // Taken times out of order, two in the same second.
    const std::vector<std::pair<std::int16_t, std::int64_t>> stored = {
        {1, kT0}, {2, kT0 + 3 * kDay}, {1, kT0 + 2 * kDay}, {1, kT0 + 2 * kDay}, {2, kT0 + kDay}};
    std::vector<std::int64_t> ids;
    // Without a new variant each time, the three EUR/USD samples would collapse into one row.
    int variant = 1;
    for (const auto& [kind, at] : stored)
        ids.push_back(store.store(sampleSnapshot(kind == 2 ? "usdjpy_basic" : "eurusd_basic", kind, at, variant++)).id);

    auto idsOf = [](const std::vector<SnapshotRow>& rows) {
        std::vector<std::int64_t> out;
        for (const SnapshotRow& r : rows)
            out.push_back(r.id);
        return out;
    };
    // Newest time first, and within the same second the later stored first: ids[3] stands before
    // ids[2], both taken on day 2.
    EXPECT_EQ(idsOf(store.list(0, 10)), (std::vector<std::int64_t>{ids[1], ids[3], ids[2], ids[4], ids[0]}));
    EXPECT_EQ(idsOf(store.list(1, 10)), (std::vector<std::int64_t>{ids[3], ids[2], ids[0]}));
    // As a filter, 0 stands for all pairs; a pair without snapshots counts 0.
    EXPECT_EQ(store.count(0), 5);
    EXPECT_EQ(store.count(1), 3);
    EXPECT_EQ(store.count(5), 0);

    // Page by page, nothing lost or repeated, also between rows of the same second.
    std::vector<std::int64_t> paged;
    std::optional<ListCursor> after;
    // An empty cursor starts at the newest row and an empty page ends the loop. Five rows come as
    // pages of 2, 2 and 1.
    for (std::vector<SnapshotRow> page; !(page = store.list(0, 2, after)).empty();) {
        EXPECT_LE(page.size(), 2u);
        for (const SnapshotRow& r : page)
            paged.push_back(r.id);
        // The time alone would not do as a cursor: the first page ends with ids[3], and the second
        // must begin with ids[2] of the same second.
        after = ListCursor{page.back().takenAt, page.back().id};
    }
    EXPECT_EQ(paged, idsOf(store.list(0, 10)));

    const SnapshotRow row = store.list(2, 1).front();
    EXPECT_EQ(row.pairKind, 2);
    EXPECT_EQ(row.takenAt, kT0 + 3 * kDay);
    EXPECT_EQ(row.scaleTrades, sampleSnapshot("usdjpy_basic", 2, 0).reading.scaleTrades);

    // forEach visits the same rows, with the profiles when asked for.
    std::vector<std::int64_t> visited;
    // With true as second argument the profiles come along, so the pointer must be set.
    store.forEach(1, true, [&](const SnapshotRow& r, const ProfileSet* profiles) {
        EXPECT_NE(profiles, nullptr);
        EXPECT_EQ(*profiles, sampleSnapshot("eurusd_basic", 1, 0).reading.profiles);
        visited.push_back(r.id);
        return true;
    });
    EXPECT_EQ(visited, idsOf(store.list(1, 10)));
}

TEST_F(Store, HiddenSnapshotsAreLeftOutUnlessAskedFor)
{
    HistoryStore store(path, HistoryStore::Access::Write);
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(store.store(sampleSnapshot("eurusd_basic", 1, kT0 + i * kDay, i + 1)).id);
    const std::int64_t jpy = store.store(sampleSnapshot("usdjpy_basic", 2, kT0)).id;

    // One id is given twice and one does not exist. The result counts the snapshots that changed,
    // so it is 2 for four ids.
    const std::vector<std::int64_t> hide{ids[1], ids[2], ids[1], 999};
    EXPECT_EQ(store.setHidden(hide, true), 2);
    EXPECT_EQ(store.setHidden(hide, true), 0);  // hidden already

    auto idsOf = [](const std::vector<SnapshotRow>& rows) {
        std::vector<std::int64_t> out;
        for (const SnapshotRow& r : rows)
            out.push_back(r.id);
        return out;
    };
    // A filter made from a pair alone leaves hidden snapshots out; the last argument of the next
    // one lets them in.
    const SnapshotFilter shown(1);
    const SnapshotFilter all(1, std::nullopt, std::nullopt, true);
    EXPECT_EQ(idsOf(store.list(shown, 10)), (std::vector<std::int64_t>{ids[3], ids[0]}));
    EXPECT_EQ(idsOf(store.list(all, 10)), (std::vector<std::int64_t>{ids[3], ids[2], ids[1], ids[0]}));
    for (const SnapshotRow& r : store.list(all, 10))
        EXPECT_EQ(r.hidden, r.id == ids[1] || r.id == ids[2]) << r.id;
    EXPECT_EQ(store.count(shown), 2);
    EXPECT_EQ(store.count(all), 4);
    // Two shown EUR/USD snapshots and the USD/JPY one. With the hidden ones let in it is 5.
    EXPECT_EQ(store.count(0), 3);
    EXPECT_EQ(store.count({0, std::nullopt, std::nullopt, true}), 5);
    // Within a time range, and walked either way.
    EXPECT_EQ(store.count({1, kT0 + kDay, kT0 + 3 * kDay}), 0);
    // The range takes in its start but not its end: ids[1] lies exactly on the start and counts,
    // while ids[3] lies on the end and does not, which is why the count of shown ones above is 0.
    EXPECT_EQ(store.count({1, kT0 + kDay, kT0 + 3 * kDay, true}), 2);
    std::vector<std::int64_t> walked;
    store.forEachTaken(shown, [&](const SnapshotRow& r, const ProfileSet&) {
        walked.push_back(r.id);
        return true;
    });
    store.forEach(shown, false, [&](const SnapshotRow& r, const ProfileSet*) {
        walked.push_back(r.id);
        return true;
    });
    // forEachTaken goes from the oldest to the newest and forEach the other way, so the shown pair
    // appears once in each order.
    EXPECT_EQ(walked, (std::vector<std::int64_t>{ids[0], ids[3], ids[3], ids[0]}));

    // Kept counts follow hiding, removal and showing again.
    const std::vector<std::int64_t> gone{ids[2], jpy};
    // One of the two is hidden and the other belongs to pair 2. For pair 1 the count with hidden
    // ones drops from 4 to 3, and the count of shown ones stays at 2.
    EXPECT_EQ(store.remove(gone), 2);
    EXPECT_EQ(store.count(all), 3);
    EXPECT_EQ(store.count(shown), 2);
    EXPECT_TRUE(store.check().faults.empty());
    const std::vector<std::int64_t> back{ids[1], ids[2]};
    // ids[2] has been removed, so ids[1] is the one snapshot that changes.
    EXPECT_EQ(store.setHidden(back, false), 1);
    EXPECT_EQ(store.count(shown), 3);
    EXPECT_TRUE(store.check().faults.empty());
}

TEST_F(Store, RemovesTheGivenSnapshots)
{
    HistoryStore store(path, HistoryStore::Access::Write);
    // All three share pair and time and differ in their picture bytes alone, so removal has to go
    // by id.
    const std::int64_t a = store.store(sampleSnapshot("eurusd_basic", 1, kT0, 1)).id;
    const std::int64_t b = store.store(sampleSnapshot("eurusd_basic", 1, kT0, 2)).id;
    const std::int64_t c = store.store(sampleSnapshot("eurusd_basic", 1, kT0, 3)).id;
    const std::vector<std::int64_t> gone{a, c, 999};
    // The unknown id 999 is passed over: it raises no error and is not counted.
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
    // Each thread opens a store of its own, so the two meet at the file and not inside a shared
    // object.
    auto writer = [this](int first) {
        HistoryStore store(path, HistoryStore::Access::Write);
        // The starting numbers 0 and 1000 keep the variants apart, 1 to 15 and 1001 to 1015. An
        // overlap would be taken for a repeat and lower the count.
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

// GoogleTest looks for this function when it prints a parameter.
void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }

// The text returned is SQLite's own message, which the store's error has to pass on.
std::string writeGarbage(const std::string& path)
{
    std::ofstream(path, std::ios::binary) << std::string(4096, 'x');
    return "file is not a database";
}

// Table name and application id are those of a real history, so the version, one above the known,
// is the reason left to refuse it.
std::string newerLayout(const std::string& path)
{
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE snapshot (id INTEGER PRIMARY KEY); PRAGMA user_version = " +
            std::to_string(kHistorySchemaVersion + 1) + "; PRAGMA application_id = " +
            std::to_string(kHistoryApplicationId));
    const std::string newer = std::to_string(kHistorySchemaVersion + 1);
    return "was written by a newer Pelmora (layout " + newer + "; this one knows up to " +
           std::to_string(kHistorySchemaVersion) + "). It is left as it is.";
}

// Neither version nor application id is set here, and the table is not one of a history.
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
    // Version and table name fit the first layout but the columns do not, so those two marks alone
    // must not be enough to accept the file.
    db.exec("CREATE TABLE snapshot (id INTEGER PRIMARY KEY, note TEXT); PRAGMA user_version = 1");
    return "is not a Pelmora history. It is left as it is.";
}

std::string otherApplication(const std::string& path)
{
    // The file has no tables at all; the foreign application id has to be reason enough to leave
    // it alone.
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("PRAGMA application_id = 42");
    return "is not a Pelmora history. It is left as it is.";
}

// Makes no file. This is an error for reading, whereas opening for writing creates a new history.
std::string nothing(const std::string&) { return "does not exist yet."; }

class BadFile : public Store, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(BadFile, ClearMessageAndTheFileUntouched)
{
    const std::string says = GetParam().make(path);
    // Taken after the maker has closed its database, so a difference later can come from the store
    // alone.
    const std::string before = fileBytes(path);
    try {
        HistoryStore store(path, GetParam().access);
        FAIL() << "opened";
    } catch (const Error& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("\"" + path + "\""), std::string::npos) << text;
        EXPECT_NE(text.find(says), std::string::npos) << text;
    }
    // The refusal has to come before the first write. Even a changed version or journal mode would
    // show in the bytes of the header.
    EXPECT_EQ(fileBytes(path), before);
}

// The last argument names each test after its case; such names must be unique and may hold only
// letters, digits and underscores.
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

TEST_F(Store, AReadOnlyHistoryIsReadButNotWritten)
{
    {
        HistoryStore store(path, HistoryStore::Access::Write);
        store.store(sampleSnapshot("eurusd_basic", 1, kT0));
    }
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Others may still enter the folder and read it, but not create files there, such as the log
    // and shared memory files SQLite puts beside a database.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    // Permission bits do not hold back root, so the checks below mean something only while this
    // scope is active; otherwise the test is skipped.
    const test::UnprivilegedScope asUser;
    if (!asUser.active())
        GTEST_SKIP() << asUser.reason();
    // Read where nothing can be written beside it.
    EXPECT_EQ(HistoryStore(path, HistoryStore::Access::Read).list(0, 10).size(), 1u);
    try {
        HistoryStore store(path, HistoryStore::Access::Write);
        // Either opening or storing may throw. The variant gives new pictures, so the store cannot
        // simply answer that it has them already.
        store.store(sampleSnapshot("eurusd_basic", 1, kT0, 1));
        FAIL() << "stored";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The history \"" + path + "\" could not be written: attempt to write a readonly database");
    }
}

TEST_F(Store, AFileOfTheFirstLayoutIsReadAsItIsAndUpgradedByTheFirstWriter)
{
    const std::string fixture = PELMORA_TEST_DATA "/history/layout1.sqlite";
    // The upgrade works on a copy, and the fixture stays as the reference for the byte comparison
    // below.
    fs::copy_file(fixture, path);
    auto idsOf = [](const std::vector<SnapshotRow>& rows) {
        std::vector<std::int64_t> out;
        for (const SnapshotRow& r : rows)
            out.push_back(r.id);
        return out;
    };
    {
        HistoryStore store(path, HistoryStore::Access::Read);
        EXPECT_EQ(idsOf(store.list(0, 10)), (std::vector<std::int64_t>{3, 2, 1}));
        EXPECT_EQ(store.count(0), 3);
        // Counts the snapshots that have no pair, unlike 0, which counts them all.
        EXPECT_EQ(store.count(kNoPairOnly), 1);
    }
    EXPECT_EQ(fileBytes(path), fileBytes(fixture));  // a reader changes nothing

    // Opening for writing is enough to upgrade the file; the marks are read below before anything
    // is stored.
    HistoryStore store(path, HistoryStore::Access::Write);
    {
        // A plain connection reads the marks from the file itself, while the store is still open.
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), kHistorySchemaVersion);
        EXPECT_EQ(db.execAndGet("PRAGMA application_id").getInt(), kHistoryApplicationId);
    }
    EXPECT_EQ(idsOf(store.list(0, 10)), (std::vector<std::int64_t>{3, 2, 1}));
    EXPECT_EQ(store.count(0), 3);
    EXPECT_EQ(store.count(2), 1);
    EXPECT_EQ(store.count(kNoPairOnly), 1);
    const std::optional<Snapshot> jpy = store.load(2);
    ASSERT_TRUE(jpy);
    EXPECT_EQ(jpy->tradesPng, test::samplePng("usdjpy_basic", "trades.png"));
    EXPECT_EQ(jpy->reading.profiles, sampleSnapshot("usdjpy_basic", 2, 0).reading.profiles);
    EXPECT_EQ(jpy->source.orders, "tests/data/pictures/usdjpy_basic/orders.png");
    // Counted from here on, as a new history is.
    EXPECT_TRUE(store.store(sampleSnapshot("eurusd_basic", 1, kT0, 1)).added);
    const std::vector<std::int64_t> one{1};
    store.remove(one);
    // Pair 1 had one snapshot, got a second and lost the first, which leaves 1. The total goes
    // from 3 to 4 and back to 3.
    EXPECT_EQ(store.count(1), 1);
    EXPECT_EQ(store.count(0), 3);
    EXPECT_TRUE(store.check().faults.empty());
}

TEST_F(Store, NamesThatAreNotFilesAreRefusedAtOnce)
{
    // Opening a FIFO for reading normally waits for a writer, so a store that tried to open it
    // before looking at its kind could hang here.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    for (const auto access : {HistoryStore::Access::Read, HistoryStore::Access::Write}) {
        try {
            HistoryStore store(path, access);
            FAIL() << "opened";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "The history \"" + path + "\" cannot be opened: not a regular file.");
        }
    }
    try {
        // A folder is refused with the system's own words for it, not with the text used for the
        // FIFO.
        HistoryStore store(dir.string(), HistoryStore::Access::Write);
        FAIL() << "opened";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "The history \"" + dir.string() + "\" cannot be opened: Is a directory.");
    }
}

TEST_F(Store, HostileRowsCostNothingAndSpoilNoOtherRow)
{
    HistoryStore store(path, HistoryStore::Access::Write);
    const std::int64_t good = store.store(sampleSnapshot("eurusd_basic", 1, kT0)).id;
    Snapshot odd = sampleSnapshot("usdjpy_basic", 2, kT0 + 1);
    // Two bytes that are not valid UTF-8. The literal is split because b, a and d are hex digits
    // and would otherwise be read as part of the escape before them.
    odd.source.trades = "/tmp/\xff\xfe" "bad.png";
    const std::int64_t huge = store.store(odd).id;
    {
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        // Goes round the store, which is open on the same file, to make a row with an outsized
        // picture. zeroblob lets SQLite fill in the zeros, so the test needs no buffer of that
        // size.
        SQLite::Statement grow(db, "UPDATE snapshot_data SET trades_png = zeroblob(?) WHERE snapshot_id = ?");
        // One byte over the limit: 16 MiB are 16777216 bytes, and the message must name 16777217.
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
    // Without the pictures the same row loads: its readings and the odd source text are still to
    // be had.
    const std::optional<Snapshot> reading = store.load(huge, HistoryStore::Pictures::Without);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->source.trades, odd.source.trades);
    EXPECT_TRUE(reading->tradesPng.empty());
    EXPECT_EQ(store.list(0, 10).size(), 2u);
    EXPECT_EQ(store.load(good)->tradesPng, test::samplePng("eurusd_basic", "trades.png"));
    const HistoryStore::CheckReport report = store.check();
    // Just the outsized picture is a fault; the source name with its odd bytes is not.
    ASSERT_EQ(report.faults.size(), 1u);
    EXPECT_NE(report.faults[0].find("16777217 bytes"), std::string::npos) << report.faults[0];
}

TEST_F(Store, ALargeRemovalGivesTheSpaceBack)
{
    HistoryStore store(path, HistoryStore::Access::Write);
    std::vector<std::int64_t> ids;
    for (int i = 1; i <= 150; ++i)
        ids.push_back(store.store(sampleSnapshot("eurusd_basic", 1, kT0 + i, i)).id);
    // What the history takes, in its file and its log.
    auto onDisk = [this] { return fs::file_size(path) + fs::file_size(path + "-wal"); };
    // Taken while the store is open. The log counts as well, since a removal that merely moved the
    // bytes from the file into the log would free nothing.
    const auto full = onDisk();
    // The last snapshot is kept, so 149 of 150 go, and what is left must take less than a quarter
    // of the space.
    ids.pop_back();
    EXPECT_EQ(store.remove(ids), 149);
    EXPECT_LT(onDisk() * 4, full) << full;
    EXPECT_EQ(store.count(0), 1);
    EXPECT_TRUE(store.check().faults.empty());
}

TEST_F(Store, ClosingPutsEverythingIntoTheOneFile)
{
    {
        HistoryStore writer(path, HistoryStore::Access::Write);
        // Declared after the writer and so closed before it. The writer is then the last
        // connection, which in SQLite is the one that moves the log into the file on closing.
        HistoryStore reader(path, HistoryStore::Access::Read);  // as the History window holds one
        writer.store(sampleSnapshot("eurusd_basic", 1, kT0));
        // Reading between the two writes makes the reader a real user of the log and not just an
        // open handle.
        reader.list(0, 10);
        writer.store(sampleSnapshot("usdjpy_basic", 2, kT0 + 1));
    }
    const test::ScratchFolder copy;
    const std::string alone = (copy.path() / "history.sqlite").string();
    // The file is copied without anything beside it, so a snapshot left in the log would be
    // missing from the count.
    fs::copy_file(path, alone);
    EXPECT_EQ(HistoryStore(alone, HistoryStore::Access::Read).list(0, 10).size(), 2u);
}

// Pages overwritten in the middle of the file: the check names what is
// wrong, and the salvage gives back every snapshot that still reads, as it was.
TEST_F(Store, CheckAndSalvageADamagedHistory)
{
    constexpr int kSnapshots = 24;
    std::map<std::int64_t, Snapshot> kept;
    {
        HistoryStore store(path, HistoryStore::Access::Write);
        for (int i = 1; i <= kSnapshots; ++i) {
            Snapshot s = sampleSnapshot(i % 2 ? "eurusd_basic" : "usdjpy_basic", static_cast<std::int16_t>(1 + i % 2),
                                        kT0 + i, i);
            s.id = store.store(s).id;
            // Kept under its id, so that each salvaged row can be compared with what was stored.
            kept[s.id] = s;
        }
        EXPECT_TRUE(store.check().faults.empty());
    }
    const auto size = fs::file_size(path);
    {
        // Opened for reading as well, because a stream opened for output alone would empty the
        // file first.
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        const std::string junk(3 * 4096, '\x5a');
        // Rounds the middle down to a multiple of 4096. With 1000000 bytes, half is 500000 and
        // writing starts at 122 * 4096 = 499712, so the junk covers three whole blocks.
        f.seekp(static_cast<std::streamoff>(size / 2 / 4096 * 4096));
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    // The start of the file is untouched, so it still opens; the damage comes to light in the
    // check.
    HistoryStore damaged(path, HistoryStore::Access::Read);
    const HistoryStore::CheckReport report = damaged.check();
    EXPECT_FALSE(report.faults.empty());

    const std::string saved = (dir / "saved.sqlite").string();
    const HistoryStore::SalvageReport salvage = damaged.salvage(saved);
    EXPECT_GE(salvage.lost, 1);
    EXPECT_GE(salvage.copied, kSnapshots / 2);
    // Each of the 24 snapshots must be accounted for, either copied or lost, and the checks above
    // demand at least one lost and twelve copied.
    EXPECT_EQ(salvage.copied + salvage.lost, kSnapshots);
    HistoryStore back(saved, HistoryStore::Access::Read);
    EXPECT_TRUE(back.check().faults.empty());
    EXPECT_EQ(back.count(0), salvage.copied);
    for (const SnapshotRow& row : back.list(0, 100)) {
        // The salvage keeps the ids. at() throws for an id that was never stored, where [] would
        // quietly add an empty snapshot.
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

TEST(HistoryPath, OwnVariableFirstThenDataHomeThenHome)
{
    struct Case {
        const char* own;
        const char* dataHome;
        const char* home;
        std::string path;
    };
    // From top to bottom: the own variable wins; an empty one counts as not set; without a data
    // home the path is built from HOME; and with none of the three the result is empty.
    const Case cases[] = {
        {"/x/h.sqlite", "/data", "/home/u", "/x/h.sqlite"},
        {"", "/data", "/home/u", "/data/pelmora/history.sqlite"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/share/pelmora/history.sqlite"},
        {nullptr, nullptr, nullptr, ""},
    };
    // The environment belongs to the whole process, so HOME is saved here and put back after the
    // loop. A null from getenv must not reach std::string, hence the test for it.
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    // Null removes the variable, while an empty string sets it to nothing; the cases need both.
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
