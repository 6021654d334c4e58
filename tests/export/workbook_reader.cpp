// SPDX-License-Identifier: GPL-3.0-or-later
#include "workbook_reader.h"

#include <QString>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace pelmora::test {

namespace {

using Zip = std::unique_ptr<zip_t, decltype(&zip_discard)>;

// Reads one part whole: zip_stat gives the uncompressed size, the buffer is made that long, and a
// single read must fill it. Throws when the part is absent, cannot be opened or comes up short.
std::string readEntry(zip_t* archive, const char* name)
{
    zip_stat_t st;
    if (zip_stat(archive, name, 0, &st) != 0)
        throw std::runtime_error(std::string("no part ") + name);
    zip_file_t* file = zip_fopen(archive, name, 0);
    if (!file)
        throw std::runtime_error(std::string("cannot open part ") + name);
    std::string data(static_cast<std::size_t>(st.size), '\0');
    const zip_int64_t got = zip_fread(file, data.data(), st.size);
    // Closed before the result is checked, so the throw below does not leave the part open. A
    // failed read returns -1, which the comparison catches along with a short one.
    zip_fclose(file);
    if (got != static_cast<zip_int64_t>(st.size))
        throw std::runtime_error(std::string("cannot read part ") + name);
    return data;
}

// A missing attribute gives an empty string, the same as one that is present but empty.
std::string attr(const QXmlStreamReader& xml, const char* name)
{
    return xml.attributes().value(QString::fromLatin1(name)).toString().toStdString();
}

// Qt's number parsing ignores the C library's locale, which QApplication sets.
double toNumber(const std::string& text)
{
    // Empty text and trailing letters, as in "1.5x", leave ok false and so throw instead of
    // passing as 0 or 1.5.
    bool ok = false;
    const double v = QString::fromStdString(text).toDouble(&ok);
    if (!ok)
        throw std::runtime_error("'" + text + "' is no number");
    return v;
}

// An absent attribute counts as 0, which suits style indices: a cell without one uses the first
// cell format.
int intAttr(const QXmlStreamReader& xml, const char* name)
{
    const std::string v = attr(xml, name);
    return v.empty() ? 0 : std::stoi(v);
}

// The XML reader does not throw; on malformed data it reports its end just as for a complete
// document. The parsing loops therefore call this afterwards, or a truncated part would pass as a
// short one.
void checkXml(const QXmlStreamReader& xml, const char* part)
{
    if (xml.hasError())
        throw std::runtime_error(std::string(part) + ": " + xml.errorString().toStdString());
}

std::vector<std::string> readSheetNames(const std::string& data)
{
    std::vector<std::string> names;
    QXmlStreamReader xml(QByteArray::fromStdString(data));
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"sheet")
            names.push_back(attr(xml, "name"));
    }
    checkXml(xml, "workbook");
    return names;
}

// Cells refer to these texts by position, so each si element adds an entry even when it has no
// text. Text split into several t elements is joined: "Buy " and "Trades" become one "Buy Trades".
std::vector<std::string> readSharedStrings(const std::string& data)
{
    std::vector<std::string> strings;
    QXmlStreamReader xml(QByteArray::fromStdString(data));
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"si")
            strings.emplace_back();
        else if (xml.isStartElement() && xml.name() == u"t" && !strings.empty())
            strings.back() += xml.readElementText().toStdString();
    }
    checkXml(xml, "shared strings");
    return strings;
}

// Builds the list that a cell's style number indexes. It works in one pass because a styles part
// puts its custom number formats ahead of the cell formats that use them.
std::vector<CellStyle> readStyles(const std::string& data)
{
    std::map<int, std::string> formats{{0, "General"}};
    std::vector<CellStyle> styles;
    // The xf element also occurs under cellStyleXfs. Counting those would shift the indices, so xf
    // is taken only inside cellXfs.
    bool inCellXfs = false;
    QXmlStreamReader xml(QByteArray::fromStdString(data));
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == u"numFmt")
                formats[intAttr(xml, "numFmtId")] = attr(xml, "formatCode");
            else if (xml.name() == u"cellXfs")
                inCellXfs = true;
            else if (inCellXfs && xml.name() == u"xf") {
                const int id = intAttr(xml, "numFmtId");
                // An id with no declared format code is shown by number, as "built-in 2" for id 2.
                // The alignment element is nested in its xf and comes later, so vertical starts
                // empty and is filled in below.
                styles.push_back({formats.count(id) ? formats[id] : "built-in " + std::to_string(id), ""});
            } else if (inCellXfs && xml.name() == u"alignment" && !styles.empty())
                styles.back().vertical = attr(xml, "vertical");
        } else if (xml.isEndElement() && xml.name() == u"cellXfs")
            inCellXfs = false;
    }
    checkXml(xml, "styles");
    return styles;
}

// The shared strings must already be read, since text cells are resolved here as they are met.
void readSheet(const std::string& data, const std::vector<std::string>& strings, Workbook& book)
{
    QXmlStreamReader xml(QByteArray::fromStdString(data));
    // Carries the reference from a c element to the v element nested in it, which arrives as a
    // separate event.
    std::string ref;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"col") {
            book.columns.push_back({intAttr(xml, "min"), intAttr(xml, "max"), toNumber(attr(xml, "width")),
                                    intAttr(xml, "s") ? intAttr(xml, "s") : intAttr(xml, "style")});
        } else if (xml.name() == u"c") {
            ref = attr(xml, "r");
            // Stored before any value is seen, so a cell that has only a style is still in the
            // map, with an empty value.
            book.cells[ref] = {attr(xml, "t"), "", intAttr(xml, "s")};
        } else if (xml.name() == u"v") {
            ReadCell& c = book.cells[ref];
            c.value = xml.readElementText().toStdString();
            // For type "s" the stored value is an index: "3" stands for the fourth shared string.
            // An index past the end throws through at().
            if (c.type == "s")
                c.value = strings.at(static_cast<std::size_t>(std::stoi(c.value)));
        }
    }
    checkXml(xml, "sheet");
}

} // namespace

// Returns a copy, or nothing when the file has no such cell, which differs from a cell present
// with an empty value.
std::optional<ReadCell> Workbook::cell(const std::string& ref) const
{
    const auto it = cells.find(ref);
    if (it == cells.end())
        return std::nullopt;
    return it->second;
}

// Both ends of a range count, so min 2 and max 4 cover columns 2, 3 and 4. The pointer leads into
// columns and holds only while that vector is unchanged.
const ReadColumn* Workbook::column(int index) const
{
    for (const ReadColumn& c : columns)
        if (c.min <= index && index <= c.max)
            return &c;
    return nullptr;
}

double Workbook::number(const std::string& ref) const
{
    const auto c = cell(ref);
    // A number cell may omit its type or say "n". A styled cell without a value also has an empty
    // type; it passes here and is refused by toNumber.
    if (!c || (!c->type.empty() && c->type != "n"))
        throw std::runtime_error(ref + " is no number cell");
    return toNumber(c->value);
}

namespace {

// The archive is opened read-only and discarded, not closed with changes, when the returned
// pointer goes. On failure the pointer is null and the deleter does not run.
Zip openArchive(const std::string& path)
{
    int error = 0;
    Zip archive(zip_open(path.c_str(), ZIP_RDONLY, &error), &zip_discard);
    if (!archive)
        throw std::runtime_error("cannot open " + path + " as a zip archive (" + std::to_string(error) + ")");
    return archive;
}

// Every part of the archive by name, uncompressed.
std::map<std::string, std::string> ReadParts(const std::string& path)
{
    const Zip archive = openArchive(path);
    std::map<std::string, std::string> parts;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
        if (!name)
            throw std::runtime_error("cannot name part " + std::to_string(i) + " of " + path);
        parts[name] = readEntry(archive.get(), name);
    }
    return parts;
}

} // namespace

std::string PartsDiffer(const std::string& path, const std::string& otherPath)
{
    auto a = ReadParts(path);
    auto b = ReadParts(otherPath);
    // Holds the creation time. With it erased from both maps, neither its content nor its absence
    // counts as a difference.
    a.erase("docProps/core.xml");
    b.erase("docProps/core.xml");
    for (const auto& [name, bytes] : a) {
        const auto other = b.find(name);
        if (other == b.end())
            return name + " is missing from " + otherPath;
        // Given both ends, mismatch stops at the shorter part. For "abc" against "abcd" x is at
        // its end but y is not, so the difference is told at byte 3.
        const auto [x, y] = std::mismatch(bytes.begin(), bytes.end(), other->second.begin(), other->second.end());
        if (x != bytes.end() || y != other->second.end()) {
            const auto at = static_cast<std::size_t>(x - bytes.begin());
            // The excerpt starts up to 40 bytes before the difference: byte 100 shows bytes 60 to
            // 139. Since from is never past the difference, it lies within both parts and substr
            // cannot throw.
            const std::size_t from = at < 40 ? 0 : at - 40;
            return name + " differs at byte " + std::to_string(at) + ": \"" + bytes.substr(from, 80) + "\" against \"" +
                   other->second.substr(from, 80) + "\"";
        }
    }
    // Every name in the first file was found in the second by now, so unequal counts mean extra
    // parts in the second.
    if (a.size() != b.size())
        return otherPath + " has more parts";
    return {};
}

Workbook ReadWorkbook(const std::string& path)
{
    const Zip archive = openArchive(path);
    Workbook book;
    book.sheetNames = readSheetNames(readEntry(archive.get(), "xl/workbook.xml"));
    std::vector<std::string> strings;
    // The shared strings part may be absent, and the list then stays empty; readEntry would throw
    // for it. The other parts read here are required.
    if (zip_name_locate(archive.get(), "xl/sharedStrings.xml", 0) >= 0)
        strings = readSharedStrings(readEntry(archive.get(), "xl/sharedStrings.xml"));
    book.styles = readStyles(readEntry(archive.get(), "xl/styles.xml"));
    readSheet(readEntry(archive.get(), "xl/worksheets/sheet1.xml"), strings, book);
    return book;
}

// Makes a single letter, so column must be 1 to 26: row 360, column 6 gives "F360".
std::string CellRef(int row, int column)
{
    return std::string(1, static_cast<char>('A' + column - 1)) + std::to_string(row);
}

} // namespace pelmora::test
