// SPDX-License-Identifier: GPL-3.0-or-later
// Replacing a file the user names: the earlier file's permissions stay (on
// Windows a read-only one is refused), a link is written through (also one
// that leads nowhere yet), what is no file is refused, and a full disk is
// told in plain words.
#include "base/write_target.h"

#include "full_disk.h"
#include "test_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pelmora {
namespace {

namespace fs = std::filesystem;

// Writes these three bytes over existing files, through links and onto a full disk, then looks at
// what is left on disk. Each test works in a fresh temporary folder that is removed afterwards.
// The earlier contents are "old", so the text read back tells which version survived.
const std::vector<std::uint8_t> kBytes{'n', 'e', 'w'};

std::string readAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WriteTargetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = test::MakeTemporaryFolder("pelmora-write-");
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    fs::path dir;
};

TEST_F(WriteTargetTest, EarlierFileIsReplaced)
{
    const fs::path file = dir / "out.png";
    for (int round = 0; round < 2; ++round) {
        { std::ofstream(file) << "old"; }
        ASSERT_FALSE(WriteFileReplacing(file.string(), kBytes).failed()) << round;
        EXPECT_EQ(readAll(file), "new");
    }
    ASSERT_FALSE(WriteFileReplacing(file.string(), kBytes).failed());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

#ifdef _WIN32
// Windows keeps no permission bits, only the read-only attribute: such a
// file is refused and stays as it was.
TEST_F(WriteTargetTest, ReadOnlyEarlierFileIsRefusedAndStays)
{
    if (const std::string why = test::ReadOnlyFilesStay(dir); !why.empty())
        GTEST_SKIP() << why;
    const fs::path file = dir / "out.png";
    { std::ofstream(file) << "old"; }
    fs::permissions(file, fs::perms::owner_read);
    const WriteFailure failure = WriteFileReplacing(file.string(), kBytes);
    EXPECT_TRUE(failure.failed());
    EXPECT_NE(failure.text.find(file.string()), std::string::npos) << failure.text;
    EXPECT_EQ(readAll(file), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::permissions(file, fs::perms::owner_all);
}
#else
TEST_F(WriteTargetTest, EarlierFileKeepsItsPermissions)
{
    for (const fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0755)}) {
        const fs::path file = dir / "out.png";
        { std::ofstream(file) << "old"; }
        fs::permissions(file, mode);
        ASSERT_FALSE(WriteFileReplacing(file.string(), kBytes).failed());
        EXPECT_EQ(readAll(file), "new");
        EXPECT_EQ(fs::status(file).permissions(), mode);
    }
}
#endif

// A folder, a FIFO, a device (on Windows its reserved names, in any folder):
// refused before a byte is written, with no temporary file left.
TEST_F(WriteTargetTest, WhatIsNoFileIsRefused)
{
    fs::create_directory(dir / "folder");
    struct Case {
        std::string path;
        std::string says;
    };
    std::vector<Case> cases{{(dir / "folder").string(), "it is a folder"}};
#ifdef _WIN32
    for (const std::string& device : {std::string("NUL"), std::string("CON"), std::string("\\\\.\\NUL"),
                                      (dir / "NUL").string()})
        cases.push_back({device, "not a regular file"});
#else
    ASSERT_TRUE(test::MakeFifo(dir / "fifo"));
    cases.push_back({(dir / "fifo").string(), "not a regular file"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const WriteFailure failure = WriteFileReplacing(c.path, kBytes);
        EXPECT_EQ(failure.text, "cannot write " + c.path + ": " + c.says);
        EXPECT_FALSE(failure.diskFull);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), test::kWindows ? 1 : 2);
}

TEST_F(WriteTargetTest, LinksAreWrittenThroughAndStayLinks)
{
    // A link to a file, a link that leads nowhere yet (relative), and a
    // chain of two links to a missing file.
    fs::create_directory(dir / "real");
    if (const std::string why = test::MakeSymlink(dir / "real" / "a.png", dir / "to-file"); !why.empty())
        GTEST_SKIP() << why;
    { std::ofstream(dir / "real" / "a.png") << "old"; }
    fs::create_symlink("real/b.png", dir / "dangling");
    fs::create_symlink("middle", dir / "chain");
    fs::create_symlink(dir / "real" / "c.png", dir / "middle");
    const struct {
        const char* link;
        const char* file;
    } cases[] = {{"to-file", "a.png"}, {"dangling", "b.png"}, {"chain", "c.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        ASSERT_FALSE(WriteFileReplacing((dir / c.link).string(), kBytes).failed());
        EXPECT_TRUE(fs::is_symlink(dir / c.link));
        EXPECT_EQ(readAll(dir / "real" / c.file), "new");
    }
    // A loop of links is refused, and stays as it was.
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    EXPECT_TRUE(WriteFileReplacing((dir / "loop-a").string(), kBytes).failed());
    EXPECT_TRUE(fs::is_symlink(dir / "loop-a"));
}

TEST_F(WriteTargetTest, FullDiskIsToldAndTheEarlierFileStays)
{
    const fs::path disk = dir / "disk";
    fs::create_directory(disk);
    // The steps report by text: an empty string means that all went well, anything else names the
    // first check that failed and comes back in run.message.
    const test::FullDiskRun run = test::RunOnFullDisk(disk, [](const fs::path& folder) -> std::string {
        const fs::path file = folder / "chart.png";
        { std::ofstream(file) << "old"; }
        const std::vector<std::uint8_t> large(64 * 1024, 'x');
        const WriteFailure failure = WriteFileReplacing(file.string(), large);
        if (failure.text != "The disk holding \"" + file.string() + "\" is full")
            return "said: " + failure.text;
        if (!failure.diskFull)
            return "not marked as a full disk";
        if (readAll(file) != "old")
            return "the earlier file changed";
        // Exactly one entry may remain, chart.png itself.
        if (std::distance(fs::directory_iterator(folder), fs::directory_iterator()) != 1)
            return "a temporary file was left";
        if (!DiskFull(file.string()))
            return "the full disk is not seen as full";
        return {};
    });
    // This comes before the message is compared, because after a skip the message holds the reason
    // for it.
    if (run.skipped)
        GTEST_SKIP() << run.message;
    EXPECT_EQ(run.message, "");
}

} // namespace
} // namespace pelmora
