// SPDX-License-Identifier: GPL-3.0-or-later
// The picture server's address: how it is checked, the placeholder, the
// saved setting as QSettings writes it, and the order of the sources.
#include "base/picture_server.h"
#include "test_system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace pelmora {
namespace {

namespace fs = std::filesystem;

TEST(PictureServer, AddressCheck)
{
    // For a refused row, problem is a fragment the message has to contain, so the wording around
    // it may change. Accepted rows keep the default and are compared by address.
    struct Case {
        const char* typed;
        const char* address;  // nullptr: refused
        const char* problem = "";
    };
    const Case cases[] = {
        {"https://pictures.example.com", "https://pictures.example.com"},
        {"  HTTP://127.0.0.1:8080/ ", "http://127.0.0.1:8080"},
        {"http://[::1]:8080", "http://[::1]:8080"},
        {"", nullptr, "Type the server's address"},
        {"pictures.example.com", nullptr, "must begin with http:// or https://"},
        {"ftp://pictures.example.com", nullptr, "must begin with http:// or https://"},
        {"file:///etc", nullptr, "must begin with http:// or https://"},
        {"http://", nullptr, "no host name"},
        {"http://host/resources", nullptr, "no path"},
        {"http://host?x=1", nullptr, "no path"},
        {"http://user@host", nullptr, "no path, query or user name"},
        {"http://ho_st", nullptr, "is no host name"},
        {"http://host:", nullptr, "port must be a number"},
        {"http://host:0", nullptr, "port must be a number"},
        {"http://host:65536", nullptr, "port must be a number"},
        {"http://host:80a", nullptr, "port must be a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const ServerAddressCheck check = CheckServerAddress(c.typed);
        if (c.address) {
            EXPECT_EQ(check.problem, "");
            EXPECT_EQ(check.address, c.address);
        } else {
            // The whole message is printed on failure, since find alone would only show two
            // positions.
            EXPECT_NE(check.problem.find(c.problem), std::string::npos) << check.problem;
        }
    }
}

TEST(PictureServer, PlaceholderIsAnInvalidHost)
{
    // Only the last label of the host decides, whatever its case and port: a.b.INVALID:8080 is a
    // placeholder, invalid.example.com is not.
    EXPECT_TRUE(IsPlaceholderServer("http://pictures.invalid"));
    EXPECT_TRUE(IsPlaceholderServer("https://a.b.INVALID:8080"));
    EXPECT_TRUE(IsPlaceholderServer("http://invalid"));
    EXPECT_FALSE(IsPlaceholderServer("http://invalid.example.com"));
    EXPECT_FALSE(IsPlaceholderServer("http://127.0.0.1:8080"));
}

// Runs each test with its own folder and with the variable unset, because a value from the
// developer's shell would outrank the saved file.
class Sources : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time out of each other's folder.
        dir = fs::temp_directory_path() / ("pelmora_server_" + std::to_string(test::CurrentProcessId()));
        fs::create_directories(dir);
        // The value is copied into a string before the variable is unset, as the pointer from
        // getenv need not outlive a change of the environment.
        if (const char* old = std::getenv(kPictureServerVariable))
            oldEnv = old;
        test::UnsetEnv(kPictureServerVariable);
    }
    void TearDown() override
    {
        // The optional tells a variable that was not set from one that was set but empty.
        if (oldEnv)
            test::SetEnv(kPictureServerVariable, *oldEnv);
        else
            test::UnsetEnv(kPictureServerVariable);
        fs::remove_all(dir);
    }
    // Every call overwrites the same pelmora.conf, so a path from an earlier call leads to the
    // latest text. The temporary stream closes at the end of its statement, so the text is in the
    // file before the path is returned.
    std::string config(const std::string& text)
    {
        const fs::path file = dir / "pelmora.conf";
        std::ofstream(file) << text;
        return file.string();
    }

    fs::path dir;
    std::optional<std::string> oldEnv;
};

TEST_F(Sources, SavedSettingAsQSettingsWritesIt)
{
    EXPECT_EQ(ReadSavedPictureServer(config("[General]\npictureServer=http://127.0.0.1:8080\n")),
              "http://127.0.0.1:8080");
    // A key before any section header counts as well, and the blanks around the equals sign, the
    // quotes and the carriage return are dropped.
    EXPECT_EQ(ReadSavedPictureServer(config("pictureServer = \"https://a.example\"\r\n")), "https://a.example");
    EXPECT_EQ(ReadSavedPictureServer(config("[Other]\npictureServer=http://x\n")), std::nullopt);
    // A key without a value is no setting, not an empty address, so the next source gets its turn.
    EXPECT_EQ(ReadSavedPictureServer(config("[General]\npictureServer=\n")), std::nullopt);
    EXPECT_EQ(ReadSavedPictureServer((dir / "missing.conf").string()), std::nullopt);
    EXPECT_EQ(ReadSavedPictureServer(""), std::nullopt);
}

TEST_F(Sources, OptionThenEnvironmentThenSavedThenBuild)
{
    const std::string build = "http://pictures.invalid";
    // This file is not created, which leaves the build's address as the only source.
    const std::string none = (dir / "none.conf").string();
    const std::string saved = config("[General]\npictureServer=http://saved.example\n");

    PictureServerChoice c = ChoosePictureServer(std::nullopt, none, build);
    EXPECT_EQ(c.address, build);
    EXPECT_EQ(c.source, ServerSource::Build);
    EXPECT_NE(PictureServerProblem(c).find("No picture server is set yet"), std::string::npos);

    c = ChoosePictureServer(std::nullopt, saved, build);
    EXPECT_EQ(c.address, "http://saved.example");
    EXPECT_EQ(c.source, ServerSource::Saved);
    EXPECT_EQ(PictureServerProblem(c), "");

    // The variable stays set for the next step too, so there the option has to win over both the
    // environment and the saved file.
    test::SetEnv(kPictureServerVariable, "http://env.example");
    c = ChoosePictureServer(std::nullopt, saved, build);
    EXPECT_EQ(c.address, "http://env.example");
    EXPECT_EQ(c.source, ServerSource::Environment);

    c = ChoosePictureServer(std::string("http://option.example"), saved, build);
    EXPECT_EQ(c.address, "http://option.example");
    EXPECT_EQ(c.source, ServerSource::Option);

    // An empty variable counts as not set (Windows keeps none).
    test::SetEnv(kPictureServerVariable, "");
    EXPECT_EQ(ChoosePictureServer(std::nullopt, saved, build).source, ServerSource::Saved);

    // A malformed address names where it came from.
    test::SetEnv(kPictureServerVariable, "ftp://env.example");
    // The saved address is good, yet the problem is still reported: a malformed variable is not
    // passed over for the next source.
    EXPECT_NE(PictureServerProblem(ChoosePictureServer(std::nullopt, saved, build)).find(kPictureServerVariable),
              std::string::npos);
}

} // namespace
} // namespace pelmora
