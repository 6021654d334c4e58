// SPDX-License-Identifier: GPL-3.0-or-later
// The side files: whatever stands at their name, a read ends at once, with
// the kind of thing named, and a writer's leftovers are cleared once it is gone.
#include "base/bounded_read.h"
#include "base/error.h"
#include "base/file_lock.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace pelmora {
namespace {

namespace fs = std::filesystem;

// Exercises the small side files on a real file system: reading within a bound, replacing whole,
// and taking the lock for a change. Each test works in a fresh temporary folder, which the fixture
// makes before the body and removes after it, so tests share no files. Refusals are judged by
// their wording: readError turns a thrown Error into its text for the tests to search. Leftovers
// are told apart by the process id in their names, which is why one test needs the id of an ended
// process.
class SideFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable string and is
        // copied to dir only after the call.
        std::string pattern = (fs::temp_directory_path() / "pelmora-side-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        // With an error_code, remove_all reports a failure there instead of throwing out of the
        // clean-up.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // Gives "(read)" whenever nothing is thrown, so also for a missing file, for which
    // ReadSmallFile returns nullopt.
    std::string readError(const fs::path& file, std::size_t limit = kSmallFileLimit)
    {
        try {
            ReadSmallFile(file.string(), "The alert rules", limit);
        } catch (const Error& e) {
            return e.what();
        }
        return "(read)";
    }

    fs::path dir;
};

// A process id no process has: a child that has ended.
pid_t endedProcess()
{
    // The child leaves by _exit so that it runs none of the test program's exit handlers and
    // flushes none of its buffers. Waiting for it matters: until then it is a zombie, and its id
    // still counts as taken.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST_F(SideFileTest, AnythingButARegularFileIsRefusedUnreadWithItsKindNamed)
{
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The null device's numbers, in the test's own folder.
    const fs::path device = dir / "null";
    // On Linux making a device node needs the privilege for it; without that the test stops here
    // and prints the reason.
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0) << std::strerror(errno);
    const fs::path socket = dir / "socket";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The struct starts zeroed and the last byte is never copied to, so the path stays
    // null-terminated. The bind below is what creates the socket's file.
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const fs::path folder = dir / "folder";
    fs::create_directory(folder);
    const struct {
        fs::path file;
        const char* kind;
    } cases[] = {{fifo, "a FIFO"}, {device, "a character device"}, {socket, "a socket"}, {folder, "a folder"}};
    for (const auto& c : cases) {
        // An ordinary blocking open of a FIFO for reading waits for a writer, and none comes here.
        const auto start = std::chrono::steady_clock::now();
        const std::string why = readError(c.file);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.kind;
        EXPECT_NE(why.find("The alert rules \"" + c.file.string() + "\" cannot be read: it is " + c.kind), std::string::npos)
            << why;
    }
    ::close(fd);
}

TEST_F(SideFileTest, ARegularFileIsReadWholeWithinItsBoundAndNoFileIsNothing)
{
    const fs::path file = dir / "rules";
    EXPECT_EQ(ReadSmallFile(file.string(), "The alert rules"), std::nullopt);
    std::ofstream(file) << "12345678";
    // The bound is inclusive: 8 bytes pass a limit of 8 and are refused at 7.
    EXPECT_EQ(ReadSmallFile(file.string(), "The alert rules", 8), "12345678");
    EXPECT_NE(readError(file, 7).find("it is 8 bytes, more than such a file may be (7 bytes)"), std::string::npos);
    // Growing the file by resizing puts it one byte over the default limit without writing a
    // mebibyte.
    fs::resize_file(file, kSmallFileLimit + 1);
    EXPECT_NE(readError(file).find("more than such a file may be (1 MiB)"), std::string::npos) << readError(file);
}

TEST_F(SideFileTest, AWriteReplacesWholeAndClearsWhatEndedWritersLeft)
{
    const fs::path file = dir / "state" / "recording-watch";
    const std::string dead = std::to_string(endedProcess());
    // The parent serves as a writer that is still running.
    const std::string alive = std::to_string(::getppid());
    fs::create_directories(file.parent_path());
    const std::string base = file.string();
    for (const std::string& left : {base + ".new" + dead, base + ".new-" + dead, base + ".part-" + dead + "-3",
                                    base + ".new" + alive, base + ".newest"})
        std::ofstream(left) << "left";
    EXPECT_EQ(WriteSmallFile(base, "EUR/USD 1 0\n"), "");
    EXPECT_EQ(ReadSmallFile(base, "The state"), "EUR/USD 1 0\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order. Of the five leftovers the three with the dead id
    // go, which leaves two and the new file.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"recording-watch", "recording-watch.new" + alive,
                                               "recording-watch.newest"}))
        << "a running writer's file and one not ours stay";
}

TEST_F(SideFileTest, ALockHeldElsewhereIsWaitedForWithinItsBound)
{
    const std::string rules = (dir / "alerts.conf").string();
    const FileLock held(rules, "The alert rules");
    // flock locks belong to the open file: a second one in the same process
    // waits as another program would.
    try {
        const FileLock second(rules, "The alert rules", std::chrono::milliseconds(100));
        ADD_FAILURE() << "locked twice";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot be changed: another program has held their lock"),
                  std::string::npos)
            << e.what();
    }
    // The FIFO stands where the lock file for "other" belongs, so taking that lock has to fail
    // rather than wait on it.
    const fs::path fifo = dir / "other.lock";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(FileLock((dir / "other").string(), "The alert rules"), Error);
}

} // namespace
} // namespace pelmora
