// SPDX-License-Identifier: GPL-3.0-or-later
// pelmora-read --xlsx: the window's workbook for the pictures read, the price
// read applied; written whole or not at all.
#include "env_scope.h"
#include "locale_scope.h"
#include "run_program.h"
#include "test_system.h"
#include "workbook_reader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

namespace pelmora::test {
namespace {

namespace fs = std::filesystem;

const std::string kSample = std::string(PELMORA_TEST_DATA) + "/pictures/eurusd_basic/";

class ReaderWorkbook : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("pelmora_cli_xlsx_" + std::to_string(CurrentProcessId()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    ProgramResult read(const std::string& workbook)
    {
        return runReader({"--pair", "EUR/USD", "--xlsx", workbook, kSample + "trades.png", kSample + "orders.png"});
    }

    fs::path dir;
};

TEST_F(ReaderWorkbook, WritesTheWindowsSheetForThePriceRead)
{
    const std::string file = (dir / "eurusd.xlsx").string();
    const ProgramResult r = read(file);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);  // the JSON still comes
    const double price = std::stod(j.at("currentPriceText").get<std::string>());
    const int scaleOrders = j.at("scaleOrders");
    const int scaleTrades = j.at("scaleTrades");
    ASSERT_NE(scaleOrders, scaleTrades);

    const Workbook book = ReadWorkbook(file);
    ASSERT_EQ(book.sheetNames.size(), 1u);
    EXPECT_EQ(book.sheetNames[0].rfind("EUR_USD ", 0), 0u) << book.sheetNames[0];
    EXPECT_EQ(book.number("A181"), price);
    EXPECT_EQ(book.number("F181"), price);
    EXPECT_EQ(book.cell("B181")->value, "Current Price");
    // Column 179 lies 179/180 of a scale from the centre.
    EXPECT_NEAR(book.number("A2"), price + scaleOrders * 0.0001 * 179 / 180, 1e-9);
    EXPECT_NEAR(book.number("F2"), price + scaleTrades * 0.0001 * 179 / 180, 1e-9);
    EXPECT_NEAR(book.number("F360"), price - scaleTrades * 0.0001 * 179 / 180, 1e-9);
    const auto& p = j.at("profiles");
    EXPECT_EQ(book.number("B180"), p.at("OrderBuyAbove").at(1).get<int>());
    EXPECT_EQ(book.number("E182"), p.at("TradeSellBelow").at(1).get<int>());
    EXPECT_EQ(book.number("C2"),
              p.at("OrderSellAbove").at(179).get<int>() - p.at("OrderSellAbove").at(178).get<int>());
    EXPECT_EQ(fs::directory_iterator(dir)->path(), fs::path(file));  // no temporary left
}

// The second workbook under the same name takes the first one's place (a
// rename that does not replace would fail here).
TEST_F(ReaderWorkbook, ASecondWorkbookReplacesTheFirst)
{
    const std::string file = (dir / "twice.xlsx").string();
    ASSERT_EQ(read(file).exitCode, 0);
    const ProgramResult again = read(file);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.err, "");
    EXPECT_NO_THROW(ReadWorkbook(file));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// A decimal-comma locale in the environment changes no byte of the file.
TEST_F(ReaderWorkbook, CommaLocaleWritesTheSameWorkbook)
{
    const std::string point = (dir / "point.xlsx").string();
    const std::string comma = (dir / "comma.xlsx").string();
    ASSERT_EQ(read(point).exitCode, 0);
    {
        const LocaleScope available(kCommaLocale);
        if (!available.ok())
            GTEST_SKIP() << kCommaLocale << " is not available";
    }
    ProgramResult r;
    {
        // Windows takes the user's locale from its settings, Wine from the
        // POSIX name in the environment of the program it starts.
        const EnvScope inEnvironment("LC_ALL", kWindows ? "de_DE.UTF-8" : kCommaLocale);
        r = read(comma);
    }
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The sheet name carries the minute of the run.
    const Workbook a = ReadWorkbook(point);
    const Workbook b = ReadWorkbook(comma);
    if (a.sheetNames == b.sheetNames) {
        EXPECT_EQ(PartsDiffer(point, comma), "");
    }
    EXPECT_EQ(b.number("A181"), a.number("A181"));
}

TEST_F(ReaderWorkbook, UnwritableTargetExitsOneAndLeavesNothing)
{
    const std::string file = (dir / "no such folder" / "a.xlsx").string();
    const ProgramResult r = read(file);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // The user's name, in plain words, and none of the library's own lines.
    EXPECT_EQ(r.err, "Cannot write the workbook \"" + file + "\": No such file or directory\n");
    EXPECT_TRUE(fs::is_empty(dir));

    // A folder in the way of the name: the earlier entry stays as it was.
    const fs::path taken = dir / "taken.xlsx";
    fs::create_directory(taken);
    const ProgramResult again = read(taken.string());
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(fs::is_directory(taken));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// A FIFO, a folder and a character device under the name (on Windows a
// device's reserved name): refused, and left as they were; the workbook is
// never written into or over them.
TEST_F(ReaderWorkbook, TargetThatIsNoRegularFileIsRefused)
{
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> make;
        const char* says;
    };
#ifdef _WIN32
    const auto device = [](const fs::path&) { return true; };
    const Case cases[] = {
        {"folder", [](const fs::path& p) { return fs::create_directory(p); }, "it is a folder"},
        {"NUL", device, "not a regular file"},
        {"nul", device, "not a regular file"},
    };
#else
    const Case cases[] = {
        {"fifo", [](const fs::path& p) { return MakeFifo(p); }, "not a regular file"},
        {"folder", [](const fs::path& p) { return fs::create_directory(p); }, "it is a folder"},
        // The device numbers of /dev/null, made here: never the real node.
        {"device", [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0; },
         "not a regular file"},
    };
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = dir / c.name;
        if (!c.make(target)) {
            if (std::string(c.name) == "device") {
                std::cout << "[  SKIPPED ] cannot make a device node here (no CAP_MKNOD)\n";
                continue;
            }
            FAIL() << "cannot make " << target;
        }
        const fs::file_status before = fs::symlink_status(target);
        const ProgramResult r = read(target.string());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Cannot write the workbook \"" + target.string() + "\": " + c.says + "\n");
        EXPECT_EQ(fs::symlink_status(target).type(), before.type());
        // Nothing beside it either: no temporary file left.
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
        // Through a link, the same.
        const fs::path link = dir / (std::string(c.name) + "-link");
        if (const std::string why = MakeSymlink(target, link); !why.empty()) {
            std::cout << "[  SKIPPED ] " << why << "\n";
            continue;
        }
        EXPECT_EQ(read(link.string()).exitCode, 1);
        EXPECT_TRUE(fs::is_symlink(link));
    }
}

#ifdef _WIN32
// A workbook the spreadsheet program holds open: refused in plain words, and
// the open one stays as it was, with nothing left beside it.
TEST_F(ReaderWorkbook, AWorkbookHeldOpenIsLeftAsItWas)
{
    if (const std::string why = HeldFilesStay(dir); !why.empty())
        GTEST_SKIP() << why;
    const fs::path file = dir / "open.xlsx";
    { std::ofstream(file) << "old"; }
    const HeldFile held(file);
    ASSERT_TRUE(held.held());
    const ProgramResult r = read(file.string());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Cannot write the workbook \"" + file.string() + "\": ", 0), 0u) << r.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    EXPECT_EQ(fs::file_size(file), 3u);
}
#endif

// An earlier workbook keeps its permission bits; a link that leads to no
// file yet is followed, and the workbook appears where it leads.
TEST_F(ReaderWorkbook, EarlierPermissionsStayADanglingLinkIsFollowed)
{
    // Windows keeps no permission bits, only the read-only attribute, which
    // refuses the workbook: the earlier file stays.
    if (const std::string why = ReadOnlyFilesStay(dir); kWindows && !why.empty()) {
        std::cout << "[  SKIPPED ] " << why << "\n";
    } else if (kWindows) {
        const fs::path file = dir / "read-only.xlsx";
        { std::ofstream(file) << "old"; }
        fs::permissions(file, fs::perms::owner_read);
        const ProgramResult r = read(file.string());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.rfind("Cannot write the workbook \"" + file.string() + "\": ", 0), 0u) << r.err;
        EXPECT_EQ(fs::file_size(file), 3u);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
        fs::permissions(file, fs::perms::owner_all);
    } else {
        const fs::path file = dir / "private.xlsx";
        { std::ofstream(file) << "old"; }
        fs::permissions(file, fs::perms(0600));
        ASSERT_EQ(read(file.string()).exitCode, 0);
        EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
        EXPECT_NO_THROW(ReadWorkbook(file.string()));
    }

    const fs::path link = dir / "dangling.xlsx";
    if (const std::string why = MakeSymlink("later.xlsx", link); !why.empty())
        GTEST_SKIP() << why;
    const ProgramResult r = read(link.string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NO_THROW(ReadWorkbook((dir / "later.xlsx").string()));
}

TEST_F(ReaderWorkbook, LinkToAFileIsWrittenThrough)
{
    const fs::path file = dir / "real.xlsx";
    { std::ofstream(file) << "old"; }
    const fs::path link = dir / "link.xlsx";
    if (const std::string why = MakeSymlink(file, link); !why.empty())
        GTEST_SKIP() << why;
    const ProgramResult r = read(link.string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), file);
    EXPECT_GT(fs::file_size(file), 1000u);
    EXPECT_NO_THROW(ReadWorkbook(file.string()));
}

} // namespace
} // namespace pelmora::test
