// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/xlsx_writer.h"

#include "base/error.h"
#include "base/numbers.h"
#include "runtime_libraries.h"
#include "base/runtime_library.h"
#include "base/write_target.h"

// The declarations only: the library is loaded at the first export.
#include <xlsxwriter.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pelmora {

namespace {

constexpr const char* kXlsxLibrary = PELMORA_XLSXWRITER_SONAME;

// The functions of libxlsxwriter the export uses, loaded at the first
// export: linked in, the library and its zip and crypto libraries would be
// loaded at every start of the window.
struct Xlsx {
    decltype(&workbook_new_opt) newWorkbook = nullptr;
    decltype(&lxw_workbook_free) freeWorkbook = nullptr;
    decltype(&workbook_close) closeWorkbook = nullptr;
    decltype(&workbook_validate_sheet_name) validateSheetName = nullptr;
    decltype(&workbook_add_worksheet) addWorksheet = nullptr;
    decltype(&workbook_add_format) addFormat = nullptr;
    decltype(&format_set_align) setAlign = nullptr;
    decltype(&format_set_num_format) setNumberFormat = nullptr;
    decltype(&worksheet_set_column) setColumn = nullptr;
    decltype(&worksheet_write_string) writeString = nullptr;
    decltype(&worksheet_write_number) writeNumber = nullptr;
    decltype(&lxw_strerror) errorText = nullptr;
    std::string failure;  // why no workbook can be written; empty when ready
};

Xlsx loadXlsx()
{
    Xlsx x;
    RuntimeLibrary library(kXlsxLibrary);
    library.resolve(x.newWorkbook, "workbook_new_opt");
    library.resolve(x.freeWorkbook, "lxw_workbook_free");
    library.resolve(x.closeWorkbook, "workbook_close");
    library.resolve(x.validateSheetName, "workbook_validate_sheet_name");
    library.resolve(x.addWorksheet, "workbook_add_worksheet");
    library.resolve(x.addFormat, "workbook_add_format");
    library.resolve(x.setAlign, "format_set_align");
    library.resolve(x.setNumberFormat, "format_set_num_format");
    library.resolve(x.setColumn, "worksheet_set_column");
    library.resolve(x.writeString, "worksheet_write_string");
    library.resolve(x.writeNumber, "worksheet_write_number");
    library.resolve(x.errorText, "lxw_strerror");
    if (!library.error().empty())
        x.failure = "the spreadsheet library " + library.error();
    return x;
}

const Xlsx& xlsxLibrary()
{
    static const Xlsx x = loadXlsx();
    return x;
}

constexpr double kMaxColumnWidth = 255;  // the spreadsheet's own limit
constexpr double kWidthPadding = 1;      // room for the cell's margins

// Digits of a step value, and its minus.
std::size_t decimalLength(std::int32_t value)
{
    std::uint32_t rest = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    std::size_t length = value < 0 ? 2 : 1;
    for (; rest >= 10; rest /= 10)
        ++length;
    return length;
}

// Characters of the text a cell shows (prices with four decimals, step
// values as integers), counted without making the text: the widths take
// every cell of the sheet.
std::size_t shownLength(const CellValue& value)
{
    struct Visitor {
        std::size_t operator()(std::monostate) const { return 0; }
        std::size_t operator()(const std::string& text) const { return CharacterCount(text); }
        std::size_t operator()(double price) const { return fixedLength(price, 4); }
        std::size_t operator()(std::int32_t step) const { return decimalLength(step); }
    };
    return std::visit(Visitor{}, value);
}

// The workbook's XML needs a point in every number, but libxlsxwriter formats
// them with the C library's printf, which follows the process's numeric
// locale (Qt sets it from the environment). Only this thread, only while
// writing, gets the C numeric rules; the window keeps the user's.
#ifdef _WIN32
// Windows' C library keeps the locale per thread once asked to.
class CNumericLocale {
public:
    CNumericLocale()
        : mode_(_configthreadlocale(_ENABLE_PER_THREAD_LOCALE))
    {
        if (const char* now = std::setlocale(LC_NUMERIC, nullptr))
            previous_ = now;
        if (!std::setlocale(LC_NUMERIC, "C"))
            throw Error("Cannot set up the number format for the workbook");
    }
    ~CNumericLocale()
    {
        std::setlocale(LC_NUMERIC, previous_.c_str());
        _configthreadlocale(mode_);
    }
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
    int mode_;
    std::string previous_ = "C";
};
#else
class CNumericLocale {
public:
    CNumericLocale()
        : c_(newlocale(LC_NUMERIC_MASK, "C", duplocale(LC_GLOBAL_LOCALE)))
    {
        if (c_ == locale_t{})
            throw Error("Cannot set up the number format for the workbook");
        previous_ = uselocale(c_);
    }
    ~CNumericLocale()
    {
        uselocale(previous_);
        freelocale(c_);
    }
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
    locale_t c_;
    locale_t previous_{};
};
#endif

// libxlsxwriter tells its own failures in "[ERROR]" lines on standard
// error; our exception already says what failed, in the user's words. While
// the library runs, standard error goes to a scratch file; afterwards
// everything in it but the library's lines goes on to the real one.
class LibraryErrorLines {
public:
    LibraryErrorLines()
    {
        std::fflush(stderr);
        scratch_ = std::tmpfile();
        saved_ = scratch_ ? ::dup(STDERR_FILENO) : -1;
        if (saved_ < 0 || ::dup2(::fileno(scratch_), STDERR_FILENO) < 0) {
            if (saved_ >= 0)
                ::close(saved_);
            saved_ = -1;
        }
    }
    ~LibraryErrorLines()
    {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            std::rewind(scratch_);
            char line[1024];
            while (std::fgets(line, sizeof line, scratch_))
                if (std::strncmp(line, "[ERROR]", 7) != 0 && std::strncmp(line, "[WARNING]", 9) != 0)
                    std::fputs(line, stderr);
        }
        if (scratch_)
            std::fclose(scratch_);
    }
    LibraryErrorLines(const LibraryErrorLines&) = delete;
    LibraryErrorLines& operator=(const LibraryErrorLines&) = delete;

private:
    std::FILE* scratch_ = nullptr;
    int saved_ = -1;
};

// Owns the workbook until workbook_close() takes it over.
class Workbook {
public:
    Workbook(const Xlsx& x, const std::string& path, const std::string& shownAs)
        : x_(x), path_(shownAs)
    {
        lxw_workbook_options options{};
        book_ = x_.newWorkbook(path.c_str(), &options);
        if (!book_)
            throw Error("Cannot create the workbook " + quotedFileName(path_));
    }
    ~Workbook()
    {
        if (book_)
            x_.freeWorkbook(book_);
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    lxw_workbook* get() { return book_; }

    void close()
    {
        lxw_workbook* book = book_;
        book_ = nullptr;
        check(x_.closeWorkbook(book));
    }

    void check(lxw_error result) const
    {
        if (result != LXW_NO_ERROR)
            throw Error("Cannot write the workbook " + quotedFileName(path_) + ": " + x_.errorText(result));
    }

private:
    const Xlsx& x_;
    std::string path_;
    lxw_workbook* book_ = nullptr;
};

} // namespace

double ColumnWidth(const Sheet& sheet, int column)
{
    std::size_t longest = 0;
    for (int row = 1; row <= kSheetRows; ++row)
        longest = std::max(longest, shownLength(sheet.at(row, column)));
    return std::min(static_cast<double>(longest) + kWidthPadding, kMaxColumnWidth);
}

namespace {

void writeSheet(const Sheet& sheet, const std::string& path, const std::string& shownAs);

} // namespace

void WriteWorkbook(const Sheet& sheet, const std::string& path, const std::string& shownAs)
{
    try {
        writeSheet(sheet, path, shownAs);
    } catch (const Error&) {
        // The library tells a full disk as a zip error of its own.
        if (DiskFull(path))
            throw Error(DiskFullText(shownAs.empty() ? path : shownAs));
        throw;
    }
}

namespace {

void writeSheet(const Sheet& sheet, const std::string& path, const std::string& shownAs)
{
    const std::string& shown = shownAs.empty() ? path : shownAs;
    const Xlsx& x = xlsxLibrary();
    if (!x.failure.empty())
        throw Error("Cannot write the workbook " + quotedFileName(shown) + ": " + x.failure);
    const CNumericLocale pointForNumbers;
    const LibraryErrorLines quiet;
    Workbook book(x, path, shown);

    if (x.validateSheetName(book.get(), sheet.name.c_str()) != LXW_NO_ERROR)
        throw Error(InvalidSheetNameText(sheet.name));
    lxw_worksheet* ws = x.addWorksheet(book.get(), sheet.name.c_str());
    if (!ws)
        throw Error("Cannot add the worksheet '" + sheet.name + "'");

    lxw_format* centred = x.addFormat(book.get());
    lxw_format* price = x.addFormat(book.get());
    if (!centred || !price)
        throw Error("Cannot add a cell format to the workbook");
    x.setAlign(centred, LXW_ALIGN_VERTICAL_CENTER);
    x.setAlign(price, LXW_ALIGN_VERTICAL_CENTER);
    x.setNumberFormat(price, kPriceNumberFormat);

    // Column formats reach the empty cells of A..F too. Columns after F keep
    // the default: a format on all 16384 columns makes the whole width the
    // sheet's used range, which some spreadsheet applications refuse to load.
    for (int column = 1; column <= kSheetColumns; ++column) {
        const auto col = static_cast<lxw_col_t>(column - 1);
        book.check(x.setColumn(ws, col, col, ColumnWidth(sheet, column), IsPriceColumn(column) ? price : centred));
    }

    for (int row = 1; row <= kSheetRows; ++row) {
        for (int column = 1; column <= kSheetColumns; ++column) {
            const auto r = static_cast<lxw_row_t>(row - 1);
            const auto c = static_cast<lxw_col_t>(column - 1);
            lxw_format* format = IsPriceColumn(column) ? price : centred;
            const CellValue& value = sheet.at(row, column);
            if (const auto* text = std::get_if<std::string>(&value))
                book.check(x.writeString(ws, r, c, text->c_str(), format));
            else if (const auto* number = std::get_if<double>(&value)) {
                // A workbook has no infinity or NaN: the file would be unreadable.
                if (!std::isfinite(*number))
                    throw Error("Cannot write the workbook " + quotedFileName(shown) + ": the price in row " +
                                std::to_string(row) + " is not a finite number");
                book.check(x.writeNumber(ws, r, c, *number, format));
            }
            else if (const auto* step = std::get_if<std::int32_t>(&value))
                book.check(x.writeNumber(ws, r, c, *step, format));
        }
    }
    book.close();
}

} // namespace

} // namespace pelmora
