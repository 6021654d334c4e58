// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/history_output.h"

#include "base/dates.h"
#include "base/error.h"
#include "cli/json_output.h"
#include "base/pairs.h"

#include <array>
#include <charconv>
#include <chrono>

namespace pelmora {

namespace {

// A kind that findPair does not know gives an empty string: appendRowJson then writes null for the
// pair, and appendCsvRows leaves the field empty.
std::string pairText(std::int16_t kind)
{
    const PairInfo* pair = findPair(kind);
    return pair ? std::string(pair->text) : std::string();
}

// The keys and their order must match the source object that appendRowJson writes by hand, so that
// a listed row and a full snapshot describe their source alike.
nlohmann::ordered_json sourceJson(const SnapshotSource& source)
{
    nlohmann::ordered_json out;
    out["kind"] = std::string(sourceKindName(source.kind));
    // Names as stored, which need not be UTF-8: a JSON text must be.
    out["trades"] = escapedText(source.trades, false);
    out["orders"] = escapedText(source.orders, false);
    return out;
}

// std::to_chars ignores the locale, so the decimal separator is a point everywhere. If the
// conversion fails, the range appended is empty and the text stays as it was.
template <typename T>
void appendNumber(std::string& out, T value)
{
    std::array<char, 32> buf{};
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    out.append(buf.data(), ec == std::errc() ? end : buf.data());
}

} // namespace

std::string isoUtc(std::int64_t secondsSinceEpoch)
{
    using namespace std::chrono;
    const sys_seconds t{seconds{secondsSinceEpoch}};
    // Rounds down, not towards zero, so the time of day is never negative: -1 second gives
    // 1969-12-31 and 23:59:59.
    const sys_days day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss hms{t - day};
    const DateTime dt{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                      static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(hms.hours().count()),
                      static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count())};
    // The year is put in front by std::to_string, which is why the pattern starts at the dash
    // after it.
    return std::to_string(dt.year) + formatDateTime("-mm-ddThh:nn:ssZ", dt, FormatSettings{});
}

void appendRowJson(std::string& out, const SnapshotRow& row)
{
    // Strings and the price go through the JSON library's own writer, so the
    // line reads exactly as the object's dump would.
    auto string = [&out](const std::string& text) { out += nlohmann::ordered_json(text).dump(); };
    out += "{\"id\":";
    appendNumber(out, row.id);
    out += ",\"pair\":";
    // The pair's text goes between quotes unescaped, so the pair table must hold no text that JSON
    // would need to escape.
    const std::string pair = pairText(row.pairKind);
    out += pair.empty() ? std::string("null") : "\"" + pair + "\"";
    out += ",\"takenAt\":\"" + isoUtc(row.takenAt) + "\",\"source\":{\"kind\":\"";
    out += sourceKindName(row.source.kind);
    out += "\",\"trades\":";
    string(escapedText(row.source.trades, false));
    out += ",\"orders\":";
    string(escapedText(row.source.orders, false));
    out += "},\"currentPrice\":";
    out += nlohmann::ordered_json(row.currentPrice).dump();
    out += ",\"scaleTrades\":";
    appendNumber(out, row.scaleTrades);
    out += ",\"scaleOrders\":";
    appendNumber(out, row.scaleOrders);
    // Only a hidden snapshot says so: a list without --include-hidden reads as before.
    out += row.hidden ? ",\"hidden\":true}\n" : "}\n";
}

// Parses the line appendRowJson writes, so the object and the text cannot drift apart. The newline
// at the end is plain whitespace to the parser.
nlohmann::ordered_json rowJson(const SnapshotRow& row)
{
    std::string line;
    appendRowJson(line, row);
    return nlohmann::ordered_json::parse(line);
}

nlohmann::ordered_json snapshotJson(const Snapshot& snapshot)
{
    nlohmann::ordered_json out;
    out["id"] = snapshot.id;
    out["takenAt"] = isoUtc(snapshot.takenAt);
    out["source"] = sourceJson(snapshot.source);
    const nlohmann::ordered_json reading = toJson(snapshot.reading);
    // The ordered object keeps insertion order, so the reading's keys follow the three above. A
    // reading key named like one of those would replace its value in place.
    for (const auto& [key, value] : reading.items())
        out[key] = value;
    return out;
}

void appendCsvRows(std::string& out, const SnapshotRow& row, const ProfileSet& profiles)
{
    // The part every line of this snapshot starts with.
    std::string head = isoUtc(row.takenAt) + "," + pairText(row.pairKind) + ",";
    appendNumber(head, row.currentPrice);
    head += ',';
    for (const ProfileField& f : kProfileFields) {
        // Each table entry carries a pointer to a ProfileSet member, so the series name and its
        // values come from the same entry.
        const Profile& values = profiles.*f.member;
        for (int i = 0; i < kProfileSize; ++i) {
            out += head;
            out += f.name;
            out += ',';
            appendNumber(out, i);
            out += ',';
            appendNumber(out, values[static_cast<std::size_t>(i)]);
            out += '\n';
        }
    }
}

} // namespace pelmora
