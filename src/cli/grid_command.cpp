// SPDX-License-Identifier: GPL-3.0-or-later
#include "grid_command.h"

#include "history_output.h"
#include "pairs.h"

#include <charconv>
#include <chrono>

namespace pelmora {

namespace {

// The digits of text[at, at + n) as a number; nullopt when any is no digit.
std::optional<int> digitsAt(std::string_view text, std::size_t at, std::size_t n)
{
    // The caller makes sure that at + n lies within the text; the loop doesn't check it. "2009"
    // builds up as 2, 20, 200, 2009, and with at most four digits the int can't overflow.
    int value = 0;
    for (std::size_t k = at; k < at + n; ++k) {
        // Signs and blanks are refused too, which a library parser might let through.
        if (text[k] < '0' || text[k] > '9')
            return std::nullopt;
        value = value * 10 + (text[k] - '0');
    }
    return value;
}

int parseBinPips(std::string_view text)
{
    int w = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), w);
    // The whole text must be the number: "12x" stops before the x, and an empty text gives an
    // error code. Both are refused like a width out of range.
    if (ec != std::errc() || end != text.data() + text.size() || w < 1 || w > kMaxBinPips)
        throw GridArgumentError{"--bin-pips needs a whole number of pips from 1 to " + std::to_string(kMaxBinPips) +
                                ", not '" + std::string(text) + "'"};
    return w;
}

std::int64_t parseTime(std::string_view option, std::string_view text)
{
    const std::optional<std::int64_t> t = parseIsoUtc(text);
    if (!t)
        throw GridArgumentError{std::string(option) + " needs a time as 2009-12-14T10:05:33Z or a day as 2009-12-14, not '" +
                                std::string(text) + "'"};
    return *t;
}

} // namespace

// Seconds since 1970-01-01 UTC, or nullopt for anything but the two exact forms. A day alone means
// its midnight; fractions and offsets other than Z are not accepted.
std::optional<std::int64_t> parseIsoUtc(std::string_view text)
{
    // YYYY-MM-DD, then optionally Thh:mm:ssZ.
    if (text.size() != 10 && text.size() != 20)
        return std::nullopt;
    // The length check above keeps these fixed positions inside the text; the separators between
    // them are compared afterwards.
    const auto y = digitsAt(text, 0, 4);
    const auto mo = digitsAt(text, 5, 2);
    const auto d = digitsAt(text, 8, 2);
    if (!y || !mo || !d || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    int h = 0, mi = 0, s = 0;
    if (text.size() == 20) {
        const auto hh = digitsAt(text, 11, 2);
        const auto mm = digitsAt(text, 14, 2);
        const auto ss = digitsAt(text, 17, 2);
        // 24:00:00 and a leap second's :60 are refused as well.
        if (!hh || !mm || !ss || text[10] != 'T' || text[13] != ':' || text[16] != ':' || text[19] != 'Z' ||
            *hh > 23 || *mm > 59 || *ss > 59)
            return std::nullopt;
        h = *hh, mi = *mm, s = *ss;
    }
    using namespace std::chrono;
    const year_month_day day{year{*y}, month{static_cast<unsigned>(*mo)}, std::chrono::day{static_cast<unsigned>(*d)}};
    // The digits alone would allow month 13 or 2009-02-30; the calendar check refuses them.
    if (!day.ok())
        return std::nullopt;
    // Dividing the days by one second gives a plain count of seconds. 2009-12-14 is day 14592, or
    // 1260748800 s; 10:05:33 adds 36333, which makes 1260785133.
    return sys_days{day}.time_since_epoch() / seconds{1} + h * 3600 + mi * 60 + s;
}

// Reads the options from left to right and throws GridArgumentError at the first bad one. A
// repeated option overrides the earlier value. What must be present, and the order of the two
// times, is checked after the loop, so options may come in any order.
GridRequest parseGridArguments(const std::vector<std::string_view>& args)
{
    GridRequest request;
    bool pairGiven = false;
    bool seriesGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        std::string_view option = arg;
        std::string_view value;
        // "--mode=change" is split at the first '=', so a later one stays in the value. "--mode="
        // gives an empty value, which is left to the option's own check.
        if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            option = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        } else if (arg.starts_with("--")) {
            if (i + 1 >= args.size())
                throw GridArgumentError{std::string(arg) + " needs a value"};
            // The next argument is taken as the value even when it begins with "--", and the loop
            // then skips it.
            value = args[++i];
        } else {
            throw GridArgumentError{"unexpected '" + std::string(arg) + "'"};
        }
        if (option == "--pair") {
            const PairInfo* pair = findPairByName(value);
            if (!pair)
                throw GridArgumentError{"unknown pair '" + std::string(value) + "'"};
            request.pairKind = pair->kind;
            pairGiven = true;
        } else if (option == "--series") {
            const std::optional<GridSeries> series = gridSeriesNamed(value);
            if (!series)
                throw GridArgumentError{"unknown series '" + std::string(value) +
                                        "': orders-buy, orders-sell, orders-net, trades-buy, trades-sell or trades-net"};
            request.series = *series;
            seriesGiven = true;
        } else if (option == "--mode") {
            if (!setGridMode(request, value))
                throw GridArgumentError{"unknown mode '" + std::string(value) + "': absolute, incremental or change"};
        } else if (option == "--bin-pips") {
            request.binPips = parseBinPips(value);
        } else if (option == "--from") {
            request.from = parseTime(option, value);
        } else if (option == "--to") {
            request.to = parseTime(option, value);
        } else {
            throw GridArgumentError{"unknown option '" + std::string(option) + "'"};
        }
    }
    if (!pairGiven)
        throw GridArgumentError{"grid needs --pair"};
    if (!seriesGiven)
        throw GridArgumentError{"grid needs --series"};
    // Equal times are refused too; with only one of them given there is nothing to compare.
    if (request.from && request.to && *request.from >= *request.to)
        throw GridArgumentError{"--from must come before --to"};
    return request;
}

// Appends one line per cell of the column: time, pair, price, value. It writes no header, and a
// column without cells adds nothing.
void appendGridCsv(std::string& out, const TimelineGrid& grid, const GridColumn& column)
{
    const FormatSettings point{'.', ':'};
    const std::int16_t pair = grid.request.pairKind;
    // Time and pair are the same for the whole column, so they are built once. The pair must be
    // one findPair knows, as its result is dereferenced; parseGridArguments sets it only from a
    // pair it found.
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
