// SPDX-License-Identifier: GPL-3.0-or-later
// The three programs' --help, --version and wrong command lines, and their
// manual pages: every option and command that --help names is in the page,
// and the pages render without a warning.
#include "env_scope.h"
#include "history_samples.h"
#include "pelmora_version.h"
#include "program_checks.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace pelmora::test {
namespace {

struct Program {
    std::string name;
    std::string path;
    bool window = false;
};

std::vector<Program> programs()
{
    std::vector<Program> out{{"pelmora-read", PELMORA_READ}, {"pelmora-history", PELMORA_HISTORY_TOOL}};
#ifdef PELMORA_WINDOW
    out.push_back({"pelmora", PELMORA_WINDOW, true});
#endif
    return out;
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), {}};
}

// The page's source as a reader sees the words: "\-\-pair" is "--pair", and
// font changes are gone.
std::string manualWords(const std::string& program)
{
    std::string text = fileText(std::string(PELMORA_MAN_SOURCE) + "/" + program + ".1.in");
    text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
    return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

// Every long option --help names, and pelmora-history's commands (the
// lines "  list [--pair PAIR] ...").
std::set<std::string> namedInHelp(const std::string& help)
{
    std::set<std::string> out;
    const std::regex option(R"(--[a-z][a-z-]*)");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
        out.insert(it->str());
    const std::regex command(R"(\n  ([a-z]+)( |\n))");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), command); it != std::sregex_iterator(); ++it)
        out.insert((*it)[1].str());
    return out;
}

// The window's surroundings: a platform (none: no display at all) and a
// runtime folder of its own, so that Qt has no cause to warn.
class WindowEnvironment {
public:
    explicit WindowEnvironment(const char* platform)
        : platform_("QT_QPA_PLATFORM", platform)
    {
    }

private:
    EnvScope platform_;
    EnvScope x11_{"DISPLAY", nullptr};
    EnvScope wayland_{"WAYLAND_DISPLAY", nullptr};
    ScratchFolder runtime_;
    EnvScope runtimeDir_{"XDG_RUNTIME_DIR", runtime_.path().string()};
};

TEST(Programs, VersionPrintsTheNameAndTheVersion)
{
    // The window needs no display to answer --help and --version.
    WindowEnvironment noDisplay(nullptr);
    // Nor a UTF-8 locale: in the C locale, as under cron, nothing is said on stderr.
    const EnvScope cLocale[] = {{"LANG", std::nullopt}, {"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}};
    for (const Program& p : programs()) {
        std::vector<std::vector<std::string>> commandLines{{"--version"}};
        if (p.window)
            commandLines.push_back({"-v"});
        for (const auto& args : commandLines) {
            const ProgramResult r = runProgram(p.path, args);
            EXPECT_EQ(r.exitCode, 0) << p.name << " " << args[0] << ": " << r.err;
            EXPECT_EQ(r.out, p.name + " " PELMORA_VERSION "\n") << p.name << " " << args[0];
            EXPECT_EQ(r.err, "") << p.name << " " << args[0];
        }
    }
}

TEST(Programs, EverythingHelpNamesIsInTheManualPage)
{
    // The window needs no display to answer --help and --version.
    WindowEnvironment noDisplay(nullptr);
    for (const Program& p : programs()) {
        for (const char* flag : {"--help", "-h"}) {
            const ProgramResult r = runProgram(p.path, {flag});
            ASSERT_EQ(r.exitCode, 0) << p.name << " " << flag << ": " << r.err;
            EXPECT_EQ(r.err, "") << p.name << " " << flag;
            const std::set<std::string> named = namedInHelp(r.out);
            EXPECT_TRUE(named.contains("--help") && named.contains("--version")) << p.name << ":\n" << r.out;
            const std::string manual = manualWords(p.name);
            for (const std::string& word : named)
                EXPECT_NE(manual.find(word), std::string::npos) << p.name << " --help names " << word
                                                                << ", its manual page does not";
            if (p.window) {
                // Qt's own options too, as every Qt program lists them.
                EXPECT_TRUE(named.contains("--platform") && named.contains("--qwindowgeometry")) << r.out;
            }
        }
    }
}

#ifdef PELMORA_WINDOW
TEST(Programs, TheWindowRefusesAWrongCommandLineBeforeItOpens)
{
    WindowEnvironment offscreen("offscreen");
    struct Case {
        std::vector<std::string> args;
        std::string why;
    };
    for (const Case& c : {Case{{"--verbose"}, "Unknown option 'verbose'"}, Case{{"orders.png"}, "unexpected argument 'orders.png'"},
                          Case{{"-platform", "offscreen", "-x"}, "'x'"},
                          Case{{"--timeline", "XAU/USD"}, "no pair 'XAU/USD'"},
                          Case{{"--timeline", "eurusd", "--period", "1y"}, "the period is 24h, 7d, 30d or all, not '1y'"},
                          Case{{"--period", "all"}, "--period needs --timeline"}}) {
        const ProgramResult r = runProgram(PELMORA_WINDOW, c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
        expectUsageError(r.err, "pelmora", c.why);
    }
}
#endif

// Cron, the shell and man are the Linux build's.
#ifndef _WIN32
// The cron line of the README, the same in the manual page, run by a shell
// as cron runs it on a fresh account: it makes the log's folder and the log
// keeps why the round failed (here: no picture server set yet).
TEST(ManualPages, TheCronLineWorksOnAFreshAccount)
{
    const std::string readme = fileText(std::string(PELMORA_MAN_SOURCE) + "/../README.md");
    const std::string schedule = "*/20 * * * * ";
    const std::size_t at = readme.find("\n" + schedule);
    ASSERT_NE(at, std::string::npos);
    const std::string line = readme.substr(at + 1, readme.find('\n', at + 1) - at - 1);
    EXPECT_NE(manualWords("pelmora-history").find(line), std::string::npos) << line;

    const ScratchFolder home;
    const std::string tools = std::filesystem::path(PELMORA_HISTORY_TOOL).parent_path().string();
    const EnvScope environment[] = {
        {"HOME", home.path().string()},
        {"PATH", tools + ":/usr/bin:/bin"},
        {"XDG_DATA_HOME", std::nullopt},
        {"XDG_CONFIG_HOME", std::nullopt},
        {"PELMORA_HISTORY", std::nullopt},
        {"PELMORA_PICTURE_SERVER", std::nullopt},
    };
    const ProgramResult r = runProgram("/bin/sh", {"-c", line.substr(schedule.size())});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    const std::string log = fileText((home.path() / ".local/share/pelmora/record.log").string());
    EXPECT_NE(log.find("No picture server is set yet"), std::string::npos) << log;
}

TEST(ManualPages, RenderWithoutAWarning)
{
    EnvScope utf8("LC_ALL", "C.UTF-8");
    for (const Program& p : programs()) {
        const std::string page = std::string(PELMORA_MAN_BUILT) + "/" + p.name + ".1";
        // As lintian renders them.
        const ProgramResult r = runProgram("/usr/bin/man", {"--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page});
        EXPECT_EQ(r.exitCode, 0) << page;
        EXPECT_EQ(r.err, "") << page;
        EXPECT_NE(r.out.find("pelmora"), std::string::npos) << page;
    }
}
#endif

} // namespace
} // namespace pelmora::test
