// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads a written .xlsx back for tests: the sheet names, the first sheet's
// cells with their style, the column settings and the cell formats.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelmora::test {

struct CellStyle {
    std::string numberFormat;  // the format code; "General" for the built-in default
    std::string vertical;      // the vertical alignment; empty when not set
};

struct ReadCell {
    std::string type;   // the cell's t attribute: "s" shared text, "" a number...
    std::string value;  // the text (shared strings resolved) or the number as stored
    int style = 0;      // index into Workbook::styles
};

struct ReadColumn {
    int min = 0;  // 1-based, as the file counts
    int max = 0;
    double width = 0;
    int style = 0;
};

struct Workbook {
    std::vector<std::string> sheetNames;
    std::map<std::string, ReadCell> cells;  // by reference, "A1".."E360"
    std::vector<ReadColumn> columns;
    std::vector<CellStyle> styles;

    std::optional<ReadCell> cell(const std::string& ref) const;
    const ReadColumn* column(int index) const;  // the <col> covering a 1-based column
    double number(const std::string& ref) const;  // throws unless a number cell
};

// Throws std::runtime_error when the file or one of its parts cannot be read.
Workbook ReadWorkbook(const std::string& path);

// Empty when both files hold the same parts with the same bytes, apart from
// the creation time in the document properties; else where they first differ.
std::string PartsDiffer(const std::string& path, const std::string& otherPath);

// "A1" for row 1, column 1.
std::string CellRef(int row, int column);

} // namespace pelmora::test
