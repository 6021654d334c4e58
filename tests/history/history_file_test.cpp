// SPDX-License-Identifier: GPL-3.0-or-later
// The history file as the system hands it over: names that look like URIs,
// and a file replaced at its path while another process has it open.
#include "base/error.h"
#include "history_samples.h"
#include "history/store/history_store.h"
#include "base/platform.h"
#include "full_disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include <fstream>
#include <vector>

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using test::sampleSnapshot;

// Puts history files into states that come from the file system rather than from the store: odd
// names, links, a file replaced while open, many makers at once, a full disk. A test stores
// samples from sampleSnapshot, usually in a block of its own so that the store closes, and then
// opens the file again to count what is there. Where a second process is needed it is forked and
// held back by a pipe. The full-disk tests pass a lambda to test::RunOnFullDisk and get their
// verdict as a string, which is empty on success.
constexpr std::int64_t kT0 = 1'260'785'133;

TEST(HistoryPath, AUriLikeNameIsAnOrdinaryFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows file names hold no ':' nor '?': no such name is a file there";
#endif
    const test::ScratchFolder scratch;
    const fs::path old = fs::current_path();
    // A name is taken as a URI only if it begins with "file:", so the names are used relative to
    // the scratch folder. With a folder in front the test would prove nothing.
    fs::current_path(scratch.path());
    // Declared after scratch and so destroyed before it: the process has left the folder by the
    // time scratch goes, also when a store throws.
    struct Back {
        fs::path to;
        ~Back() { fs::current_path(to); }
    } back{old};
    // Each would change what SQLite does, were the name taken as a URI.
    for (const std::string name : {"file:m.sqlite?mode=memory", "file:n.sqlite?vfs=unix-none", "file:o%41.sqlite#x"}) {
        {
            HistoryStore store(name, HistoryStore::Access::Write);
            EXPECT_TRUE(store.store(sampleSnapshot("eurusd_basic", 1, kT0)).added) << name;
        }
        // Read as URIs, the first name would make a database in memory and no file, and the third
        // would give "oA.sqlite", since %41 is an A and #x a fragment.
        EXPECT_TRUE(fs::is_regular_file(scratch.path() / name)) << name;
        HistoryStore again(name, HistoryStore::Access::Read);
        EXPECT_EQ(again.list(PairFilter::all(), 10).size(), 1u) << name;
    }
}

#ifndef _WIN32
// One pipe each way between the test and a child that holds the history.
struct Holder {
    // As pipe() fills them, index 0 is the end to read from and index 1 the end to write to.
    int toChild[2]{-1, -1};
    int fromChild[2]{-1, -1};
    pid_t pid = -1;

    // The byte's value means nothing, its arrival is the signal. A failed ASSERT leaves this
    // method only, not the test that called it.
    void tell(int fd) const
    {
        const char c = 'x';
        ASSERT_EQ(::write(fd, &c, 1), 1);
    }
    // Blocks until the other process has told. The byte itself is not looked at.
    static void await(int fd)
    {
        char c = 0;
        (void)::read(fd, &c, 1);
    }
};
#endif

// SQLite keeps the log beside the file a link leads to: folded there too.
TEST(HistoryPath, ALinkedHistoryLeavesNoSideFilesBesideItsFile)
{
    const test::ScratchFolder scratch;
    const fs::path target = scratch.path() / "target.sqlite";
    const fs::path link = scratch.path() / "link.sqlite";
    {
        // The target is made under its own name first, so that the link leads to a finished
        // history.
        HistoryStore store(target.string(), HistoryStore::Access::Write);
        store.store(sampleSnapshot("eurusd_basic", 1, kT0));
    }
    std::error_code ec;
    // With the error code a system that refuses links skips the test instead of failing it by an
    // exception.
    fs::create_symlink(target, link, ec);
    if (ec)
        GTEST_SKIP() << "no symbolic link here: " << ec.message();
    {
        HistoryStore store(link.string(), HistoryStore::Access::Write);
        store.store(sampleSnapshot("usdjpy_basic", 2, kT0 + 1));
    }
    // This reader is a temporary: it is closed at the end of the statement, before the folder is
    // listed. Two snapshots show that the write through the link reached the target.
    EXPECT_EQ(HistoryStore(link.string(), HistoryStore::Access::Read).list(PairFilter::all(), 10).size(), 2u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch.path()))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no promised order.
    std::sort(names.begin(), names.end());
    // The whole folder is compared, so that a log or shared memory file is seen whether it is
    // named after the link or after the target.
    EXPECT_EQ(names, (std::vector<std::string>{"link.sqlite", "target.sqlite"}));
}

// A child holds a history of 20 snapshots open while another file is renamed over its path. The
// log left at that path belongs to the replaced file, and mixing it into the new one would bring
// back old snapshots or damage the new file. The counts tell: 1 after the rename, then one more
// from each of two stores, 3 at the end.
TEST(HistoryPath, AFileMovedOverAnOpenHistoryKeepsItsOwnSnapshots)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows renames no file over one that SQLite holds open";
#else
    const test::ScratchFolder scratch;
    const std::string path = (scratch.path() / "history.sqlite").string();
    const std::string other = (scratch.path() / "other.sqlite").string();
    {
        HistoryStore store(other, HistoryStore::Access::Write);
        store.store(sampleSnapshot("eurusd_basic", 1, kT0));
    }
    Holder h;
    ASSERT_EQ(::pipe(h.toChild), 0);
    ASSERT_EQ(::pipe(h.fromChild), 0);
    // Forked while no store is open here, since an SQLite connection must not be carried across a
    // fork.
    h.pid = ::fork();
    ASSERT_GE(h.pid, 0);
    if (h.pid == 0) {
        // The window: a history with snapshots in its log, held open.
        int status = 0;
        try {
            HistoryStore store(path, HistoryStore::Access::Write);
            for (int i = 0; i < 20; ++i)
                store.store(sampleSnapshot(i % 2 ? "eurusd_basic" : "usdjpy_basic", i % 2 ? 1 : 2, kT0 + i, i));
            // Told only after the 20 stores and with the store still open, so the parent finds the
            // log in place.
            h.tell(h.fromChild[1]);
            Holder::await(h.toChild[0]);
        } catch (...) {
            status = 1;
        }
        // Leaves without running the destructors of the parent's objects, such as scratch, and
        // without returning into the test runner. The child's store has been closed by the end of
        // the try block.
        std::_Exit(status);
    }
    Holder::await(h.fromChild[0]);
    // With an empty log there would be nothing old to mix in, and the rest would pass without
    // testing anything.
    ASSERT_GT(fs::file_size(path + "-wal"), 0u) << "the holder's log should hold its snapshots";
    // The rename changes only what the path names. The child keeps the old file through its open
    // handles, and the side files stay beside the new one.
    fs::rename(other, path);
    {
        // Another program: the new file with its one snapshot, never the old log.
        HistoryStore store(path, HistoryStore::Access::Read);
        EXPECT_EQ(store.list(PairFilter::all(), 100).size(), 1u);
    }
    {
        HistoryStore store(path, HistoryStore::Access::Write);
        EXPECT_EQ(store.list(PairFilter::all(), 100).size(), 1u);
        EXPECT_TRUE(store.store(sampleSnapshot("usdjpy_basic", 2, kT0 + 100)).added);
        // The holder ends while this one still writes.
        h.tell(h.toChild[1]);
        int status = -1;
        // Waiting here lets the holder's closing, at which SQLite folds and removes a log, run to
        // its end while this store is still open.
        ASSERT_EQ(::waitpid(h.pid, &status, 0), h.pid);
        EXPECT_EQ(status, 0);
        // The variant 7 makes the pictures differ from those stored just before. The same bytes
        // for the same pair would not be added.
        EXPECT_TRUE(store.store(sampleSnapshot("usdjpy_basic", 2, kT0 + 101, 7)).added);
    }
    HistoryStore after(path, HistoryStore::Access::Read);
    EXPECT_EQ(after.list(PairFilter::all(), 100).size(), 3u);
    const HistoryStore::CheckReport report = after.check();
    // The message after << is built only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(report.faults.empty()) << report.faults.front();
    EXPECT_EQ(report.snapshots, 3);
    for (int fd : {h.toChild[0], h.toChild[1], h.fromChild[0], h.fromChild[1]})
        ::close(fd);
#endif
}

// Eight processes race to make the same new file, and each opens and closes the store six times,
// so making, opening, writing and closing all overlap. One lost snapshot or one failed open fails
// the round.
TEST(HistoryPath, ManyProcessesMakingANewHistoryAtOnceAllStore)
{
#ifdef _WIN32
    GTEST_SKIP() << "the processes are forked";
#else
    const test::ScratchFolder scratch;
    // Whether the processes collide is a matter of timing, so the race is run three times, each
    // with a new path.
    for (int round = 0; round < 3; ++round) {
        const std::string path = (scratch.path() / ("h" + std::to_string(round) + ".sqlite")).string();
        constexpr int kWriters = 8;
        constexpr int kStores = 6;
        // No byte is sent through this pipe. The children's reads end together when the last
        // writing end is closed, so each child must close its own copy first, or it would wait for
        // itself.
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> writers;
        for (int w = 0; w < kWriters; ++w) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(go[1]);
                char c = 0;
                (void)::read(go[0], &c, 1);  // all start together
                int failed = 0;
                HistoryHealth health;
                for (int i = 0; i < kStores; ++i) {
                    try {
                        HistoryStore store(path, HistoryStore::Access::Write, &health);
                        // Writer 2's store 3 gets 203 both as its offset in time and as its
                        // variant. No two writers share a number, so nothing is dropped as a
                        // picture already kept.
                        store.store(sampleSnapshot("eurusd_basic", 1, kT0 + w * 100 + i, w * 100 + i));
                    } catch (const std::exception& e) {
                        std::fprintf(stderr, "writer %d: %s\n", w, e.what());
                        ++failed;
                    }
                }
                // A writer that set another's live side files aside says so.
                failed += static_cast<int>(health.takeNotices().size());
                std::_Exit(failed);
            }
            writers.push_back(pid);
        }
        ::close(go[0]);
        ::close(go[1]);
        int failures = 0;
        for (const pid_t pid : writers) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            // A writer killed by a signal has no exit status of its own. It counts as 100, so that
            // a crash is not taken for success.
            failures += WIFEXITED(status) ? WEXITSTATUS(status) : 100;
        }
        EXPECT_EQ(failures, 0) << "round " << round;
        HistoryStore after(path, HistoryStore::Access::Read);
        // 8 writers with 6 stores each: 48 snapshots.
        EXPECT_EQ(after.list(PairFilter::all(), 1000).size(), static_cast<std::size_t>(kWriters * kStores)) << "round " << round;
    }
#endif
}

TEST(HistoryPath, AHistoryOnAFullDiskIsStillRead)
{
    const test::ScratchFolder scratch;
    const fs::path disk = scratch.path() / "disk";
    fs::create_directory(disk);
    std::vector<std::uint8_t> history;
    {
        // Made on the ordinary disk and closed again, so that the one file holds both snapshots
        // before its bytes are read.
        const std::string made = (scratch.path() / "made.sqlite").string();
        HistoryStore store(made, HistoryStore::Access::Write);
        store.store(sampleSnapshot("eurusd_basic", 1, kT0));
        store.store(sampleSnapshot("usdjpy_basic", 2, kT0 + 1));
    }
    std::ifstream in(scratch.path() / "made.sqlite", std::ios::binary);
    history.assign(std::istreambuf_iterator<char>(in), {});
    const test::FullDiskRun run = test::RunOnFullDisk(disk, [&](const fs::path& folder) -> std::string {
#ifndef _WIN32
        // Room for the history, then none at all.
        if (::mount("pelmora-full", folder.c_str(), "tmpfs", MS_REMOUNT, "size=1m") != 0)
            return "cannot make the disk larger";
#endif
        const std::string path = (folder / "history.sqlite").string();
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(history.data()), static_cast<std::streamsize>(history.size()));
            // The flush brings a write error to light here. Without it the stream could still hold
            // bytes that do not fit.
            if (!out.flush())
                return "cannot copy the history in";
        }
        std::ofstream filler(folder / "filler", std::ios::binary);
        const std::vector<char> block(4096, 'x');
        // Flushed block by block: the first one that finds no room puts the stream into a failed
        // state, and the next write ends the loop.
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
            filler.flush();
        try {
            // No room is left for a log or shared memory file, and the reader has to manage
            // without making one.
            HistoryStore store(path, HistoryStore::Access::Read);
            if (store.list(PairFilter::all(), 10).size() != 2)
                return "the list does not hold both snapshots";
            if (!store.load(1))
                return "snapshot 1 does not load";
            const HistoryStore::CheckReport report = store.check();
            if (!report.faults.empty() || report.snapshots != 2)
                return "check: " + (report.faults.empty() ? std::to_string(report.snapshots) : report.faults[0]);
        } catch (const std::exception& e) {
            // An exception becomes the verdict, so its text shows up in the final comparison.
            return e.what();
        }
        return {};
    });
    if (run.skipped)
        GTEST_SKIP() << run.message;
    EXPECT_EQ(run.message, "");
}

// A backup or a salvage onto a full disk names that disk and leaves no file
// there, so that the same command may be tried again once there is room.
TEST(HistoryPath, ACopyOntoAFullDiskNamesThatDiskAndLeavesNothing)
{
    const test::ScratchFolder scratch;
    const fs::path disk = scratch.path() / "disk";
    fs::create_directory(disk);
    const std::string history = (scratch.path() / "history.sqlite").string();
    {
        HistoryStore store(history, HistoryStore::Access::Write);
        store.store(sampleSnapshot("eurusd_basic", 1, kT0));
        store.store(sampleSnapshot("usdjpy_basic", 2, kT0 + 1));
    }
    const test::FullDiskRun run = test::RunOnFullDisk(disk, [&](const fs::path& folder) -> std::string {
#ifndef _WIN32
        // Room for a first page or two, then none.
        if (::mount("pelmora-full", folder.c_str(), "tmpfs", MS_REMOUNT, "size=256k") != 0)
            return "cannot make the disk larger";
#endif
        {
            std::ofstream filler(folder / "filler", std::ios::binary);
            const std::vector<char> block(512, 'x');
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
                filler.flush();
        }
        // The filler first takes all the room, then gives back 12 KiB, three pages of 4 KiB. A
        // copy can begin and then runs out, which is the moment when a half-written file could
        // stay behind.
        fs::resize_file(folder / "filler", fs::file_size(folder / "filler") - 12 * 1024);
        const std::string target = (folder / "b.sqlite").string();
        std::string wrong;
        const std::pair<const char*, std::function<void(HistoryStore&)>> cases[] = {
            {"backup", [&](HistoryStore& s) { s.backup(target); }},
            {"salvage", [&](HistoryStore& s) { s.salvage(target); }},
        };
        for (const auto& [name, copy] : cases) {
            // The second attempt shows that the first left nothing in the way: both must fail with
            // the same kind of message.
            for (int attempt = 1; attempt <= 2; ++attempt) {
                try {
                    HistoryStore store(history, HistoryStore::Access::Read);
                    copy(store);
                    wrong += std::string(name) + " succeeded; ";
                } catch (const std::exception& e) {
                    const std::string what = e.what();
                    // The message has to speak of the disk and name the target. The history being
                    // read lies on another disk, which has room.
                    if (what.find("disk holding the") == std::string::npos || what.find(target) == std::string::npos)
                        wrong += std::string(name) + " said: " + what + "; ";
                }
                // Looked at after each attempt. Side files of the target would be found as well as
                // the target itself.
                for (const auto& entry : fs::directory_iterator(folder))
                    if (entry.path().filename() != "filler")
                        wrong += std::string(name) + " left " + entry.path().filename().string() + "; ";
            }
        }
        return wrong;
    });
    if (run.skipped)
        GTEST_SKIP() << run.message;
    EXPECT_EQ(run.message, "");
}

} // namespace
} // namespace pelmora
