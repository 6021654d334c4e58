// SPDX-License-Identifier: GPL-3.0-or-later
// The workbook file: written, then read back as a spreadsheet would see it.
#include "export/xlsx_writer.h"

#include "base/error.h"
#include "full_disk.h"
#include "locale_scope.h"
#include "workbook_reader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>

namespace pelmora {
namespace {

using test::CellRef;
using test::ReadWorkbook;

const DateTime kClick{2009, 12, 14, 10, 5, 33};

// Prices around 1234.5 so that column A's longest text is a price ("1234.6790"),
// step values with a long negative one in column E.
Sheet sample()
{
    ProfileSet p;
    for (int i = 1; i < kProfileSize; ++i) {
        p.OrderBuyAbove[static_cast<std::size_t>(i)] = i;
        p.TradeBuyBelow[static_cast<std::size_t>(i)] = 3 * i;
    }
    p.TradeSellAbove[100] = -1234567;  // steps -1234567 then 1234567
    const SheetPrices prices{[](int i, int dir) { return 1234.5 + dir * i / 1000.0; },
                             [](int i, int dir) { return 1234.5 + dir * i / 4000.0; }};
    return BuildSheet(p, prices, 1234.5, 1, kClick);
}

class Writer : public ::testing::Test {
protected:
    std::string file(const char* name) const { return QDir(dir.path()).filePath(name).toStdString(); }
    QTemporaryDir dir;
};

TEST_F(Writer, OneSheetWithTheNameAndEveryCellTyped)
{
    const Sheet sheet = sample();
    WriteWorkbook(sheet, file("a.xlsx"));
    const test::Workbook book = ReadWorkbook(file("a.xlsx"));

    EXPECT_EQ(book.sheetNames, std::vector<std::string>{"EUR_USD 10-05  14.12.09"});
    EXPECT_EQ(book.cells.size(), std::size_t{kSheetRows * kSheetColumns - 3});  // C181..E181 stay empty
    for (int row = 1; row <= kSheetRows; ++row) {
        for (int column = 1; column <= kSheetColumns; ++column) {
            const std::string ref = CellRef(row, column);
            const CellValue& want = sheet.at(row, column);
            const auto got = book.cell(ref);
            if (std::holds_alternative<std::monostate>(want)) {
                EXPECT_FALSE(got) << ref;
            } else if (const auto* text = std::get_if<std::string>(&want)) {
                ASSERT_TRUE(got) << ref;
                EXPECT_EQ(got->type, "s") << ref;
                EXPECT_EQ(got->value, *text) << ref;
            } else if (const auto* price = std::get_if<double>(&want)) {
                EXPECT_EQ(book.number(ref), *price) << ref;  // exactly, no rounding on the way
            } else {
                const double step = book.number(ref);
                EXPECT_EQ(step, std::get<std::int32_t>(want)) << ref;
                EXPECT_EQ(got->value.find_first_of(".eE"), std::string::npos) << ref << " " << got->value;
            }
        }
    }
    EXPECT_EQ(book.number("E81"), -1234567);
    EXPECT_EQ(book.number("E80"), 1234567);
}

TEST_F(Writer, PriceFormatAndVerticalCentring)
{
    WriteWorkbook(sample(), file("a.xlsx"));
    const test::Workbook book = ReadWorkbook(file("a.xlsx"));
    const auto styleOf = [&](int index) { return book.styles.at(static_cast<std::size_t>(index)); };

    // Every written cell is centred; column A's cells show four decimals.
    for (const auto& [ref, cell] : book.cells) {
        EXPECT_EQ(styleOf(cell.style).vertical, "center") << ref;
        EXPECT_EQ(styleOf(cell.style).numberFormat, ref[0] == 'A' || ref[0] == 'F' ? "0.0000" : "General") << ref;
    }
    // The empty cells of A..F take their column's style (C181, and below row 360).
    for (const int column : {1, 2, 3, 4, 5, 6}) {
        const test::ReadColumn* col = book.column(column);
        ASSERT_NE(col, nullptr) << column;
        EXPECT_EQ(styleOf(col->style).vertical, "center") << column;
        EXPECT_EQ(styleOf(col->style).numberFormat, IsPriceColumn(column) ? "0.0000" : "General") << column;
    }
}

TEST_F(Writer, ColumnWidthsFitTheLongestText)
{
    WriteWorkbook(sample(), file("a.xlsx"));
    const test::Workbook book = ReadWorkbook(file("a.xlsx"));
    struct Case {
        int column;
        const char* longest;
    };
    const Case cases[] = {
        {1, "1234.6790"},      // a price as shown, longer than "Price"
        {2, "Current Price"},  // longer than the header and the steps
        {3, "Sell Orders"},
        {4, "Buy Trades"},
        {5, "-1234567"},       // "Sell Trades" is longer still
        {6, "Trades Price"},   // longer than its prices
    };
    for (const Case& c : cases) {
        const test::ReadColumn* col = book.column(c.column);
        ASSERT_NE(col, nullptr) << c.column;
        EXPECT_EQ(col->min, c.column);
        EXPECT_EQ(col->max, c.column);
        const double chars = static_cast<double>(std::string(c.longest).size());
        if (c.column == 5) {
            EXPECT_GE(col->width, 11 + 0.5) << c.column;  // "Sell Trades"
            EXPECT_LE(col->width, 11 + 3.0) << c.column;
        } else {
            EXPECT_GE(col->width, chars + 0.5) << c.longest;
            EXPECT_LE(col->width, chars + 3.0) << c.longest;
        }
    }
}

// Each kind of cell counted as shown: step values with their minus, prices
// with four decimals after rounding, characters rather than bytes, and no
// column wider than a spreadsheet allows.
TEST(ColumnWidth, CountsWhatEachCellShows)
{
    struct Case {
        const char* what;
        CellValue value;
        double width;  // characters + 1
    };
    const Case cases[] = {
        {"empty", std::monostate{}, 1},
        {"text of two-byte characters", std::string("Prix \xc3\xa0 terme"), 13},
        {"step 9", std::int32_t{9}, 2},
        {"step 10", std::int32_t{10}, 3},
        {"step -1", std::int32_t{-1}, 3},
        {"least step", std::numeric_limits<std::int32_t>::min(), 12},
        {"greatest step", std::numeric_limits<std::int32_t>::max(), 11},
        {"price rounded up a digit", 9.99996, 8},  // "10.0000"
        {"negative zero price", -0.00004, 8},      // "-0.0000"
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 4},
        {"minus infinity", -std::numeric_limits<double>::infinity(), 5},
        {"price of 301 digits", 1e300, 255},
    };
    for (const Case& c : cases) {
        Sheet sheet;
        sheet.at(2, 3) = c.value;
        EXPECT_EQ(ColumnWidth(sheet, 3), c.width) << c.what;
    }
}

TEST_F(Writer, FailuresAreClearAndWriteNothing)
{
    Sheet badName = sample();
    badName.name = "a/b";
    Sheet infinite = sample();
    infinite.at(2, 1) = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        Sheet sheet;
        std::string path;
        std::string message;
    };
    const std::string missing = file("no such folder/a.xlsx");
    const Case cases[] = {
        {"missing folder", sample(), missing, "Cannot write the workbook \"" + missing + "\": "},
        {"bad sheet name", badName, file("b.xlsx"), "'a/b' is not a valid sheet name"},
        {"infinite price", infinite, file("c.xlsx"),
         "Cannot write the workbook \"" + file("c.xlsx") + "\": the price in row 2 is not a finite number"},
    };
    for (const Case& c : cases) {
        try {
            WriteWorkbook(c.sheet, c.path);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message) << c.what << ": " << e.what();
        }
        EXPECT_FALSE(QFile::exists(QString::fromStdString(c.path))) << c.what;
    }
}

// The library tells a full disk as a zip error of its own; the user reads
// which disk is full.
TEST_F(Writer, FullDiskIsToldInPlainWords)
{
    const std::filesystem::path disk = file("disk");
    std::filesystem::create_directory(disk);
    const test::FullDiskRun run = test::RunOnFullDisk(disk, [](const std::filesystem::path& folder) -> std::string {
        const std::string path = (folder / "a.xlsx").string();
        try {
            WriteWorkbook(sample(), path, "chosen.xlsx");
            return "no error";
        } catch (const Error& e) {
            return e.what() == std::string("The disk holding \"chosen.xlsx\" is full") ? std::string() : e.what();
        }
    });
    if (run.skipped)
        GTEST_SKIP() << run.message;
    EXPECT_EQ(run.message, "");
}

// The archive's parts are the same bytes whatever locale the process runs
// in; only the creation time in the document properties may differ.
TEST_F(Writer, CommaLocaleWritesTheSameParts)
{
    const Sheet sheet = sample();
    WriteWorkbook(sheet, file("c.xlsx"));
    {
        const test::LocaleScope comma(test::kCommaLocale);
        if (!comma.ok())
            GTEST_SKIP() << test::kCommaLocale << " is not available";
        WriteWorkbook(sheet, file("comma.xlsx"));
    }
    EXPECT_EQ(test::PartsDiffer(file("c.xlsx"), file("comma.xlsx")), "");

    const test::Workbook book = ReadWorkbook(file("comma.xlsx"));
    EXPECT_EQ(book.number("A2"), std::get<double>(sheet.at(2, 1)));
    EXPECT_EQ(book.column(1)->width, ReadWorkbook(file("c.xlsx")).column(1)->width);
}

} // namespace
} // namespace pelmora
