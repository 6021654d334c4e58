// SPDX-License-Identifier: GPL-3.0-or-later
// Replacing a file the user names: the earlier file's permissions stay, a
// link is written through (also one that leads nowhere yet), and a full
// disk is told in plain words.
#include "write_target.h"

#include "full_disk.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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
        // mkdtemp replaces the six X in place with a unique ending, so it needs a writable string
        // and not a literal.
        std::string pattern = (fs::temp_directory_path() / "pelmora-write-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        // With an error code given, a failed removal is not thrown out of the cleanup.
        fs::remove_all(dir, ignored);
    }

    fs::path dir;
};

TEST_F(WriteTargetTest, EarlierFileKeepsItsPermissions)
{
    // A fixed mode for new files could match only one of these three, so the mode must come from
    // the earlier file.
    for (const fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0755)}) {
        const fs::path file = dir / "out.png";
        { std::ofstream(file) << "old"; }
        fs::permissions(file, mode);
        ASSERT_FALSE(WriteFileReplacing(file.string(), kBytes).failed());
        EXPECT_EQ(readAll(file), "new");
        EXPECT_EQ(fs::status(file).permissions(), mode);
    }
}

TEST_F(WriteTargetTest, LinksAreWrittenThroughAndStayLinks)
{
    // A link to a file, a link that leads nowhere yet (relative), and a
    // chain of two links to a missing file.
    fs::create_directory(dir / "real");
    fs::create_symlink(dir / "real" / "a.png", dir / "to-file");
    { std::ofstream(dir / "real" / "a.png") << "old"; }
    // A relative target counts from the folder that holds the link, here dir, and not from the
    // working directory.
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
        // Moving a new file over the link's own name would pass the contents check by that name,
        // but would turn the link into a plain file.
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
