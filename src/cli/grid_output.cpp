// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/grid_output.h"

#include "cli/history_output.h"
#include "base/pairs.h"

#include <chrono>

namespace pelmora {

namespace {

// The digits of text[at, at + n) as a number; nullopt when any is no digit.
std::optional<int> digitsAt(std::string_view text, std::size_t at, std::size_t n)
{
    int value = 0;
    // The caller checks the length of the text first: nothing here stops at its end.
    for (std::size_t k = at; k < at + n; ++k) {
        if (text[k] < '0' || text[k] > '9')
            return std::nullopt;
        value = value * 10 + (text[k] - '0');
    }
    return value;
}

} // namespace

std::optional<std::int64_t> parseIsoUtc(std::string_view text)
{
    // YYYY-MM-DD, then optionally Thh:mm:ssZ.
    if (text.size() != 10 && text.size() != 20)
        return std::nullopt;
    const auto y = digitsAt(text, 0, 4);
    const auto mo = digitsAt(text, 5, 2);
    const auto d = digitsAt(text, 8, 2);
    if (!y || !mo || !d || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    // A bare day keeps these zeros and so means midnight.
    int h = 0, mi = 0, s = 0;
    if (text.size() == 20) {
        const auto hh = digitsAt(text, 11, 2);
        const auto mm = digitsAt(text, 14, 2);
        const auto ss = digitsAt(text, 17, 2);
        if (!hh || !mm || !ss || text[10] != 'T' || text[13] != ':' || text[16] != ':' || text[19] != 'Z' ||
            *hh > 23 || *mm > 59 || *ss > 59)
            return std::nullopt;
        h = *hh, mi = *mm, s = *ss;
    }
    using namespace std::chrono;
    // The type is written std::chrono::day because the variable day already hides the short name
    // inside its own initializer. ok() then refuses what the digits alone let through, such as
    // month 13 or 2009-02-29.
    const year_month_day day{year{*y}, month{static_cast<unsigned>(*mo)}, std::chrono::day{static_cast<unsigned>(*d)}};
    if (!day.ok())
        return std::nullopt;
    // Whole days become seconds, then the time of day is added: 2009-12-14T10:05:33Z is 14592
    // days, 1260748800 s, plus 36333 s, so 1260785133.
    return sys_days{day}.time_since_epoch() / seconds{1} + h * 3600 + mi * 60 + s;
}

void appendGridCsv(std::string& out, const TimelineGrid& grid, const GridColumn& column)
{
    // The price needs a decimal point here, as a decimal comma would split the CSV field.
    const FormatSettings point{'.', ':'};
    const std::int16_t pair = grid.request.pairKind();
    // Time and pair are the same for the whole column, so they are formatted once. A column
    // without cells adds nothing.
    const std::string head = isoUtc(column.takenAt) + "," + std::string(findPair(pair)->text) + ",";
    for (const GridCell& cell : grid.cellsOf(column)) {
        out += head;
        out += formatPrice(grid.binPrice(cell.bin), pair, point);
        out += ',';
        out += std::to_string(cell.value);
        out += '\n';
    }
}

} // namespace pelmora
