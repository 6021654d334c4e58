// SPDX-License-Identifier: GPL-3.0-or-later
// Salvage of a history damaged where SQLite can read around it: a page cut
// off the end, a table's interior page or root zeroed. What lies on pages
// that are still whole must come back, with its fired alerts.
#include "history/alerts/alert_log.h"
#include "env_scope.h"
#include "history_samples.h"
#include "history/store/history_store.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace pelmora {
namespace {

namespace fs = std::filesystem;

// Stores one history of 300 snapshots, damages copies of its bytes and compares what a salvage
// brings back with what the page layout says was left whole. Pages works out which pages each row
// needs from the raw bytes, without SQLite, so the expectation does not rest on the code under
// test. The history is built once for the suite and copied by each test before any byte is
// changed. Damaged and saved files go to a scratch folder of each test's own.
constexpr std::int64_t kT0 = 1'260'785'133;
// There have to be enough rows for both snapshot and snapshot_data to outgrow a single leaf page,
// as the test asserts that their roots are interior pages. Fewer rows could fail those assertions
// before any salvage runs.
constexpr int kSnapshots = 300;

std::string fileBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Which pages each row of a table lies on (its leaf and its overflow
// pages), read from the file's b-tree as SQLite's file format lays it out.
class Pages {
public:
    // The page size is a two-byte field, so 65536 does not fit and is written as 1. Byte 20 holds
    // the bytes reserved at the end of every page, which payload may not use.
    explicit Pages(std::string bytes)
        : b_(std::move(bytes))
    {
        const std::uint32_t size = be(16, 2);
        pageSize_ = size == 1 ? 65536 : size;
        usable_ = pageSize_ - static_cast<std::uint8_t>(b_[20]);
    }
    std::uint32_t pageSize() const { return pageSize_; }
    std::uint8_t type(std::uint32_t page) const { return static_cast<std::uint8_t>(b_[offset(page)]); }
    // Pages count from 1, and page 1 has its b-tree header after the 100-byte file header. With
    // pages of 4096 bytes, page 1 gives 100 and page 3 gives 8192.
    std::size_t offset(std::uint32_t page) const { return (page - 1) * std::size_t{pageSize_} + (page == 1 ? 100 : 0); }

    // rowid -> the pages its cell and payload use, for the table rooted at `root`.
    std::map<std::int64_t, std::set<std::uint32_t>> rows(std::uint32_t root) const
    {
        std::map<std::int64_t, std::set<std::uint32_t>> out;
        walk(root, out);
        return out;
    }

private:
    // SQLite stores its fixed-width numbers with the high byte first. The result holds 32 bits, so
    // n may be 4 at most.
    std::uint32_t be(std::size_t at, int n) const
    {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = v << 8 | static_cast<std::uint8_t>(b_[at + static_cast<std::size_t>(i)]);
        return v;
    }
    // Seven bits a byte, with the high bit set while more follow; a ninth byte gives all its eight
    // bits. The bytes 0x81 0x00 give 1 * 128 + 0 = 128. It moves `at` past the number, so that two
    // calls in a row read a cell's payload size and then its rowid.
    std::int64_t varint(std::size_t& at) const
    {
        std::uint64_t v = 0;
        for (int i = 0; i < 9; ++i) {
            const auto c = static_cast<std::uint8_t>(b_[at++]);
            if (i == 8)
                return static_cast<std::int64_t>(v << 8 | c);
            v = v << 7 | (c & 0x7f);
            if (!(c & 0x80))
                break;
        }
        return static_cast<std::int64_t>(v);
    }
    // Goes down through interior pages (type 0x05) and takes any other page for a table leaf, so
    // the root must be that of a table with rowids. Only leaves and overflow pages are put into a
    // row's set; interior pages never are.
    void walk(std::uint32_t page, std::map<std::int64_t, std::set<std::uint32_t>>& out) const
    {
        const std::size_t h = offset(page);
        const std::size_t start = (page - 1) * std::size_t{pageSize_};
        const std::uint8_t t = type(page);
        const std::uint32_t cells = be(h + 3, 2);
        // An interior page's header is four bytes longer, as it ends with the number of the
        // right-most child.
        const std::size_t pointers = h + (t == 0x05 ? 12 : 8);
        for (std::uint32_t i = 0; i < cells; ++i) {
            // Cell pointers count from the start of the page, not from the b-tree header; the two
            // differ on page 1.
            std::size_t at = start + be(pointers + 2 * i, 2);
            if (t == 0x05) {
                walk(be(at, 4), out);
                continue;
            }
            const std::int64_t payload = varint(at);
            const std::int64_t rowid = varint(at);
            std::set<std::uint32_t>& used = out[rowid];
            used.insert(page);
            const std::int64_t u = usable_;
            // The longest payload a leaf keeps whole: 4061 bytes when 4096 are usable.
            const std::int64_t x = u - 35;
            if (payload <= x)
                continue;
            // How much of a longer payload stays on the leaf. With 4096 usable, m is 489, and a
            // payload of 5000 gives k = 489 + 4511 % 4092 = 908. That is below 4061, so 908 bytes
            // stay and the other 4092 fill one overflow page exactly.
            const std::int64_t m = ((u - 12) * 32 / 255) - 23;
            const std::int64_t k = m + ((payload - m) % (u - 4));
            const std::int64_t local = k <= x ? k : m;
            // The number of the first overflow page follows the local bytes, and each overflow
            // page begins with the number of the next; 0 ends the chain.
            for (std::uint32_t next = be(at + static_cast<std::size_t>(local), 4); next != 0;
                 next = be((next - 1) * std::size_t{pageSize_}, 4))
                used.insert(next);
        }
        // The right-most child stands in the header and not among the cells. Without this step the
        // rows with the highest ids would be missing.
        if (t == 0x05)
            walk(be(h + 8, 4), out);
    }

    std::string b_;
    std::uint32_t pageSize_ = 4096;
    std::int64_t usable_ = 4096;
};

// One history made by the store, with fired alerts and an overlong source
// name, made once for every case.
class Salvage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        made_ = new test::ScratchFolder;
        const std::string path = (made_->path() / "history.sqlite").string();
        const Snapshot base = test::sampleSnapshot("eurusd_basic", 1, kT0);
        {
            HistoryStore store(path, HistoryStore::Access::Write);
            AlertLog log(path, HistoryStore::Access::Write);
            for (int i = 1; i <= kSnapshots; ++i) {
                Snapshot s = base;
                s.takenAt = kT0 + 1200 * i;
                s.tradesPng = test::pngVariant(base.tradesPng, i);
                s.ordersPng = test::pngVariant(base.ordersPng, i);
                // Only snapshot 7 gets the overlong name. The test expects it to be reported as
                // shortened exactly when its pages are whole, which relies on the ids being the
                // loop's numbers, as does the rule of every fifth.
                if (i == 7)
                    s.source.trades = std::string(5000, 'n');
                const std::int64_t id = store.store(s).id;
                if (i % 5 == 0) {
                    const FiredAlert fired{"EUR/USD long above 50", 1, id, s.takenAt, 61.5};
                    log.add(std::span(&fired, 1));
                }
            }
        }
        // Read after the inner scope has closed the store and the log, so that the bytes are those
        // of a database nobody is writing.
        history_ = new std::string(fileBytes(path));
    }
    static void TearDownTestSuite()
    {
        delete history_;
        delete made_;
    }

    // The root page of each table, as the whole file gives them.
    std::map<std::string, std::uint32_t> roots() const
    {
        // The damage is done in place or at the end and moves no page, so these numbers hold for
        // the damaged copies too.
        const fs::path whole = dir / "whole.sqlite";
        writeBytes(whole, *history_);
        std::map<std::string, std::uint32_t> found;
        SQLite::Database db(whole.string(), SQLite::OPEN_READONLY);
        SQLite::Statement st(db, "SELECT name, rootpage FROM sqlite_master WHERE type = 'table'");
        while (st.executeStep())
            found[st.getColumn(0).getString()] = static_cast<std::uint32_t>(st.getColumn(1).getInt64());
        return found;
    }

    static test::ScratchFolder* made_;
    static std::string* history_;
    test::ScratchFolder scratch;
    // Must stay below scratch, since members are initialised in the order they are declared.
    const fs::path& dir = scratch.path();
    test::EnvScope helper{"PELMORA_RECOVER", PELMORA_RECOVER_TOOL};
};

test::ScratchFolder* Salvage::made_ = nullptr;
std::string* Salvage::history_ = nullptr;

TEST_F(Salvage, SavesWhatLiesOnWholePagesWithItsFiredAlerts)
{
    const Pages pages(*history_);
    const std::map<std::string, std::uint32_t> root = roots();
    const std::uint32_t lastPage = static_cast<std::uint32_t>(history_->size() / pages.pageSize());
    ASSERT_EQ(pages.type(root.at("snapshot_data")), 0x05) << "the fixture's snapshot_data needs an interior root";
    ASSERT_EQ(pages.type(root.at("snapshot")), 0x05) << "the fixture's snapshot needs an interior root";

    struct Case {
        const char* name;
        std::uint32_t page;  // the page damaged
        std::size_t zeroed;  // bytes zeroed at its start; 0: the page cut off the end
    };
    // A b-tree header starts with the type (1 byte), the first free block (2) and the cell count
    // (2). Zeroing five bytes wipes all three; zeroing four leaves the low byte of the count.
    const Case cases[] = {
        {"the last page cut off", lastPage, 0},
        {"snapshot_data's interior page zeroed", root.at("snapshot_data"), 5},
        {"snapshot's root zeroed", root.at("snapshot"), 4},
    };
    std::map<std::string, std::map<std::int64_t, std::set<std::uint32_t>>> rows;
    for (const char* table : {"snapshot", "snapshot_data", "snapshot_profile"})
        rows[table] = pages.rows(root.at(table));
    // This also tests the page reader itself: a mistake in walking the tree would lose rows here.
    ASSERT_EQ(rows["snapshot"].size(), static_cast<std::size_t>(kSnapshots));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = *history_;
        if (c.zeroed == 0)
            bytes.resize(bytes.size() - pages.pageSize());
        else
            bytes.replace(pages.offset(c.page), c.zeroed, std::string(c.zeroed, '\0'));
        const fs::path damaged = dir / (std::string("damaged-") + std::to_string(c.page) + ".sqlite");
        const fs::path saved = dir / (std::string("saved-") + std::to_string(c.page) + ".sqlite");
        writeBytes(damaged, bytes);

        // A snapshot is whole when none of its row's, pictures' or profiles' pages is damaged.
        std::set<std::int64_t> whole;
        // A row's set holds no interior page, so in the two zeroed cases all 300 snapshots count
        // as whole. Only the cut page can take some out.
        for (const auto& [id, used] : rows["snapshot"]) {
            bool intact = true;
            for (const char* table : {"snapshot", "snapshot_data", "snapshot_profile"})
                intact = intact && rows[table].contains(id) && !rows[table].at(id).contains(c.page);
            if (intact)
                whole.insert(id);
        }
        ASSERT_GE(whole.size(), static_cast<std::size_t>(kSnapshots - 10));

        HistoryStore source(damaged.string(), HistoryStore::Access::Read);
        const HistoryStore::SalvageReport report = source.salvage(saved.string());
        EXPECT_EQ(report.recoveryFailure, "");
        EXPECT_EQ(report.shortened, whole.contains(7) ? 1 : 0);

        HistoryStore back(saved.string(), HistoryStore::Access::Read);
        const HistoryStore::CheckReport check = back.check();
        // The message is evaluated only on failure, so front() is not called on an empty list.
        EXPECT_TRUE(check.faults.empty()) << check.faults.front();
        std::set<std::int64_t> kept;
        for (const SnapshotRow& row : back.list(PairFilter::all(), 1000))
            kept.insert(row.id);
        EXPECT_EQ(static_cast<std::int64_t>(kept.size()), report.copied);
        std::size_t savedWhole = 0;
        for (const std::int64_t id : whole)
            savedWhole += kept.contains(id);
        // At least 99 of 100, kept in whole numbers: of 300 whole snapshots 297 pass and 296 do
        // not.
        EXPECT_GE(savedWhole * 100, whole.size() * 99) << savedWhole << " of " << whole.size();

        // Every fifth snapshot fired once: each one kept has its alert.
        std::set<std::int64_t> fired;
        AlertLog(back).forEach(PairFilter::all(), [&](const FiredAlert& a) {
            EXPECT_EQ(a.rule, "EUR/USD long above 50");
            fired.insert(a.snapshotId);
            return true;
        });
        // Built from what was kept and not from what was whole, so an alert left behind for a lost
        // snapshot fails as well as a missing one.
        std::set<std::int64_t> expected;
        for (const std::int64_t id : kept)
            if (id % 5 == 0)
                expected.insert(id);
        EXPECT_EQ(fired, expected);
        EXPECT_EQ(report.alerts, static_cast<std::int64_t>(expected.size()));
    }
}

// Without the recovery program the salvage copies what reads directly and
// says why it could not do more; a salvage that fails leaves no file.
TEST_F(Salvage, SaysWhenTheRecoveryCannotRun)
{
    std::string bytes = *history_;
    bytes.resize(bytes.size() - 4096);
    const fs::path damaged = dir / "damaged.sqlite";
    writeBytes(damaged, bytes);
    // Set after the fixture's own value for the same variable and before the salvage, which
    // therefore finds a path where no program is.
    test::EnvScope missing("PELMORA_RECOVER", (dir / "no-such-program").string().c_str());
    HistoryStore source(damaged.string(), HistoryStore::Access::Read);
    const HistoryStore::SalvageReport report = source.salvage((dir / "saved.sqlite").string());
    EXPECT_NE(report.recoveryFailure.find("could not be started"), std::string::npos) << report.recoveryFailure;
    EXPECT_GT(report.copied, 0);
}

} // namespace
} // namespace pelmora
