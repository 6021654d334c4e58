// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commands/crowd_command.h"
#include "cli/commands/command_table.h"

#include "base/pairs.h"
#include "cli/history_output.h"
#include "cli/signals_output.h"

#include <cmath>
#include <string_view>
#include <vector>

namespace pelmora {

namespace {

using namespace shared_option;

// Writes the newest figures of each pair as CSV or as JSON lines. Both forms go through
// crowdFields, which turns a row into named texts, so they can't differ in names, order or digits.
// appendCrowdCsv joins the texts and crowdJson parses the numeric ones back into numbers. runCrowd
// builds the request, picks the form and appends the rows to the output buffer.
const Option kCrowdJson{"--json", "", "one JSON object a line, not CSV", Option::Value::None};

// A text field as CSV writes it: quoted when it holds a comma, a quote or a line break.
std::string csvText(const std::string& text)
{
    // Plain text passes unchanged; otherwise inner quotes are doubled, so say"x becomes "say""x".
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// The alert's value as its figure is written: a price with the pair's
// decimals, a stop value whole, a share to one decimal.
std::string alertValueText(const CrowdRow& row)
{
    // Needs a row with an alert: the optional is read unchecked, and crowdFields tests it before
    // calling.
    const FiredAlert& alert = *row.alert;
    std::string out;
    if (row.alertSignal == SignalName::BuyStopsPrice || row.alertSignal == SignalName::SellStopsPrice)
        return formatPrice(alert.value, alert.pairKind, FormatSettings{'.', ':'});
    // llround takes halves away from zero, so 2.5 is written as 3.
    if (row.alertSignal == SignalName::BuyStopsValue || row.alertSignal == SignalName::SellStopsValue)
        return std::to_string(std::llround(alert.value));
    // A known signal that is neither a price nor a stop value is written as a share. appendShare
    // ends its text with a comma for use in a line, and pop_back takes that comma off.
    if (row.alertSignal) {
        appendShare(out, alert.value);
        out.pop_back();
        return out;
    }
    // Without a known signal the number is written as JSON writes it, with a point in every
    // locale.
    return nlohmann::json(alert.value).dump();
}

// A text with number set goes unquoted into CSV and through the JSON parser, so it must be a valid
// JSON number or empty.
struct Field {
    std::string_view name;
    std::string text;  // as the CSV line writes it; empty: no figure
    bool number = true;
};

// Gives 17 fields for each row, 2 + 12 + 3, in the order of kCrowdCsvHeader. A field added,
// removed or moved here needs the same change in the header.
std::vector<Field> crowdFields(const CrowdRow& row)
{
    // The figures of signals, in its order, cut at the commas of its line.
    std::string figures;
    const std::optional<SnapshotRow>& newest = row.newest;
    if (newest) {
        appendSnapshotFigures(figures, newest->currentPrice, row.pairKind, row.figures);
    } else {
        // One comma for each of the nine figures from price to sellStopsValue, so the later
        // figures keep their places. With binPips 10 the string starts ",,,,,,,,,10,": nine empty
        // fields, then "10".
        figures = std::string(9, ',');
    }
    // The width the clusters were looked for in, with or without them.
    figures += std::to_string(row.binPips) + ",";
    appendShare(figures, row.longShareChange24h);
    appendShare(figures, row.longShareChange7d);
    const PairInfo* pair = findPair(row.pairKind);
    std::vector<Field> fields{{"takenAt", newest ? isoUtc(newest->takenAt) : std::string(), false},
                              {"pair", pair ? std::string(pair->text) : std::string(), false}};
    constexpr std::string_view kFigures[] = {"price",          "longShare",     "buyOrderShare",      "losingLongShare",
                                             "losingShortShare", "buyStopsPrice", "buyStopsValue",      "sellStopsPrice",
                                             "sellStopsValue", "binPips",       "longShareChange24h", "longShareChange7d"};
    // Each name takes the text up to the next comma, and at moves just past it. This needs as many
    // commas in figures as there are names, and no comma inside a figure.
    std::size_t at = 0;
    for (const std::string_view name : kFigures) {
        const std::size_t comma = figures.find(',', at);
        fields.push_back({name, figures.substr(at, comma - at)});
        at = comma + 1;
    }
    const std::optional<FiredAlert>& alert = row.alert;
    fields.push_back({"alertRule", alert ? alert->rule : std::string(), false});
    fields.push_back({"alertTakenAt", alert ? isoUtc(alert->takenAt) : std::string(), false});
    fields.push_back({"alertValue", alert ? alertValueText(row) : std::string()});
    return fields;
}

class CrowdCommand : public HistoryCommand {
public:
    CrowdCommand()
        : HistoryCommand(Definition("crowd", "the newest figures of each of the five pairs, one row a pair, as CSV")
                             .take(kBinPips, OptionUse::Times::Optional,
                                   "stop clusters in bins W whole pips wide (default 10)")
                             .take(kIncludeHidden)
                             .take(kCrowdJson)
                             .withNotes("CSV: takenAt,pair,price,longShare,buyOrderShare,losingLongShare,"
                                        "losingShortShare,buyStopsPrice,buyStopsValue,sellStopsPrice,sellStopsValue,"
                                        "binPips,longShareChange24h,longShareChange7d,alertRule,alertTakenAt,"
                                        "alertValue; the figures of each pair's newest snapshot as signals prints "
                                        "them, the change of the long share in points since the snapshot a day and "
                                        "a week before, and the pair's newest fired alert; an empty field (null in "
                                        "JSON) where a figure has none.\n"))
    {
    }
    int run(CommandContext& c) override { return runCrowd(c); }
};

} // namespace

void appendCrowdCsv(std::string& out, const CrowdRow& row)
{
    for (const Field& field : crowdFields(row))
        out += (field.number ? field.text : csvText(field.text)) + ",";
    // Every field added a comma, and the last one becomes the line end.
    out.back() = '\n';
}

// ordered_json keeps the order of insertion, so the keys follow the CSV columns.
nlohmann::ordered_json crowdJson(const CrowdRow& row)
{
    nlohmann::ordered_json out;
    for (const Field& field : crowdFields(row)) {
        const std::string name(field.name);
        // Tested before the parse, which would throw on an empty text.
        if (field.text.empty())
            out[name] = nullptr;
        else if (field.number)
            out[name] = nlohmann::ordered_json::parse(field.text);
        else
            out[name] = field.text;
    }
    return out;
}

int runCrowd(CommandContext& c)
{
    CrowdRequest request;
    // The shared width counts when the option was given; otherwise this command uses its own
    // default.
    request.binPips = c.arguments.value(kBinPips) ? c.shared.binPips : kDefaultSignalBinPips;
    request.includeHidden = c.shared.snapshots.includeHidden;
    AlertLog alerts(c.store());
    const bool json = c.arguments.has(kCrowdJson);
    // JSON lines carry their names themselves, so the header belongs to CSV alone.
    if (!json)
        c.out.buffer() += kCrowdCsvHeader;
    for (const CrowdRow& row : crowdRows(c.store(), &alerts, request)) {
        if (json)
            c.out.buffer() += crowdJson(row).dump() + "\n";
        else
            appendCrowdCsv(c.out.buffer(), row);
    }
    return 0;
}

std::unique_ptr<HistoryCommand> makeCrowdCommand()
{
    return std::make_unique<CrowdCommand>();
}

} // namespace pelmora
