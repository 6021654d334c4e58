// SPDX-License-Identifier: GPL-3.0-or-later
// `pelmora-history crowd`: one CSV row a pair whose figures are those that
// `signals` prints for the pair's newest snapshot, the same as JSON lines,
// and a pair without snapshots as empty fields and nulls.
#include "cli/commands/crowd_command.h"
#include "cli/signals_output.h"
#include "history_samples.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <sstream>

namespace pelmora::test {
namespace {

constexpr std::int64_t kT0 = 1'260'785'133;  // 2009-12-14T10:05:33Z

// Cuts the text at each separator and keeps empty parts. An empty text gives an empty list, not
// one empty part.
std::vector<std::string> split(const std::string& text, char at)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, at);)
        out.push_back(part);
    // getline reports no last part when the text ends in the separator. "a,b," would give two
    // parts; this adds the empty third, without which a row with an empty last field would look
    // one field short.
    if (!text.empty() && text.back() == at)
        out.emplace_back();
    return out;
}

// A CSV text (no quoted fields) as one map a line, by the header's names.
std::vector<std::map<std::string, std::string>> csvRecords(const std::string& text)
{
    const std::vector<std::string> lines = split(text, '\n');
    EXPECT_FALSE(lines.empty());
    // If there is no line at all, at() throws and ends the test, as the check before it only
    // records a failure.
    const std::vector<std::string> names = split(lines.at(0), ',');
    std::vector<std::map<std::string, std::string>> out;
    for (std::size_t k = 1; k < lines.size(); ++k) {
        // The newline that ends the last row leaves an empty part behind, which is no record.
        if (lines[k].empty())
            continue;
        const std::vector<std::string> fields = split(lines[k], ',');
        EXPECT_EQ(fields.size(), names.size()) << lines[k];
        std::map<std::string, std::string> record;
        // Stops at the shorter of the two lists, so a row of the wrong length is reported above
        // without reading past its end.
        for (std::size_t f = 0; f < names.size() && f < fields.size(); ++f)
            record[names[f]] = fields[f];
        out.push_back(record);
    }
    return out;
}

class CrowdCommandTest : public ::testing::Test {
protected:
    // Stores 9 * 72 = 648 snapshots of EUR/USD, numbered 0 to 647 with 72 a day, three of USD/JPY
    // 20 minutes apart, and none of the other pairs. The store and the alert log are both local,
    // so they are destroyed before a test starts the program on the same database.
    void SetUp() override
    {
        HistoryStore store(db, HistoryStore::Access::Write);
        storeCrowdedLongHistory(store, kT0, 9 * 72);
        for (int n = 0; n < 3; ++n)
            store.store(sampleSnapshot("usdjpy_basic", 2, kT0 + n * 1200, n + 1));
        // The newer alert is put in first, so taking the one added last would give the wrong row.
        AlertLog(db, HistoryStore::Access::Write)
            .add(std::vector{FiredAlert{"USD/JPY buyStopsPrice above 110", 2, 3, kT0 + 2400, 110.3},
                             FiredAlert{"USD/JPY longShare above 40", 2, 2, kT0 + 1200, 61.25}});
    }
    // Takes the arguments by value, as it puts the database option in front of the command.
    ProgramResult history(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--db", db});
        return runHistory(args);
    }

    ScratchFolder scratch;
    // Must stay below scratch: members are initialised in the order of declaration, and this one
    // asks scratch for its path.
    const std::string db = (scratch.path() / "h.sqlite").string();
};

TEST_F(CrowdCommandTest, EachPairsRowHasTheSignalsOfItsNewestSnapshot)
{
    // Runs once without the option, where the bin width must come out as 10, and once with a width
    // of 1. The same option goes to both commands, as their figures can agree only for equal
    // widths.
    for (const std::vector<std::string>& binPips : {std::vector<std::string>{}, {"--bin-pips", "1"}}) {
        std::vector<std::string> args{"crowd"};
        args.insert(args.end(), binPips.begin(), binPips.end());
        const ProgramResult r = history(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(r.out.rfind(kCrowdCsvHeader, 0), 0u) << r.out;
        const auto crowd = csvRecords(r.out);
        ASSERT_EQ(crowd.size(), 5u) << r.out;
        const std::string width = binPips.empty() ? "10" : "1";
        // This is also the order the rows must come in, and a pair without snapshots still has its
        // row.
        const char* pairs[] = {"EUR/USD", "USD/JPY", "USD/CAD", "USD/CHF", "EUR/GBP"};
        for (std::size_t k = 0; k < 5; ++k) {
            SCOPED_TRACE(pairs[k]);
            EXPECT_EQ(crowd[k].at("pair"), pairs[k]);
            EXPECT_EQ(crowd[k].at("binPips"), width);
            std::vector<std::string> signalsArgs{"signals", "--pair", pairs[k]};
            signalsArgs.insert(signalsArgs.end(), binPips.begin(), binPips.end());
            const auto signals = csvRecords(history(signalsArgs).out);
            // With no snapshot, `signals` prints a header and no rows, so there is no newest row
            // to compare with.
            if (signals.empty()) {
                // No snapshot: every figure empty.
                for (const auto& [name, value] : crowd[k]) {
                    if (name != "pair" && name != "binPips") {
                        EXPECT_EQ(value, "") << name;
                    }
                }
                continue;
            }
            // The last row is the newest snapshot. Going through the names that `signals` has
            // means that a column added there must appear in `crowd` as well, or at() throws.
            for (const auto& [name, value] : signals.back()) {
                // Left out because `crowd` gives the change over a day and over a week under names
                // of their own, checked by hand below.
                if (name != "longShareChange") {
                    EXPECT_EQ(crowd[k].at(name), value) << name;
                }
            }
        }
        // EUR/USD's figures by hand: snapshot k has 40 + (37 k mod 41) % longs;
        // the newest, 647, has 76 %, a day before (575) 77 %, a week before (143) 42 %.
        EXPECT_EQ(crowd[0].at("longShare"), "76.0");
        // 37 * 647 = 23939 leaves 36 when divided by 41, so the newest share is 40 + 36 = 76. In
        // the same way 575 leaves 37 and gives 77, and 143 leaves 2 and gives 42. The changes are
        // 76 - 77 = -1 and 76 - 42 = 34.
        EXPECT_EQ(crowd[0].at("longShareChange24h"), "-1.0");
        EXPECT_EQ(crowd[0].at("longShareChange7d"), "34.0");
        EXPECT_EQ(crowd[0].at("alertRule"), "");
        // The newest alert, its value written as its figure is: a price with the pair's decimals.
        EXPECT_EQ(crowd[1].at("alertRule"), "USD/JPY buyStopsPrice above 110");
        // 2400 seconds after the first snapshot at 10:05:33.
        EXPECT_EQ(crowd[1].at("alertTakenAt"), "2009-12-14T10:45:33Z");
        EXPECT_EQ(crowd[1].at("alertValue"), "110.30");
        EXPECT_NE(crowd[1].at("buyStopsPrice"), "");
    }
}

TEST_F(CrowdCommandTest, JsonLinesHaveTheCsvNamesNumbersAsNumbersAndNullWhereNone)
{
    const ProgramResult csv = history({"crowd"});
    const ProgramResult json = history({"crowd", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const auto records = csvRecords(csv.out);
    // The header text ends in a newline, so its first part is the bare list of names.
    const std::vector<std::string> names = split(split(kCrowdCsvHeader, '\n')[0], ',');
    const std::vector<std::string> lines = split(json.out, '\n');
    ASSERT_EQ(lines.size(), 6u) << json.out;  // five and the end's empty one
    EXPECT_EQ(lines.back(), "");
    for (std::size_t k = 0; k < 5; ++k) {
        const nlohmann::ordered_json object = nlohmann::ordered_json::parse(lines[k]);
        std::vector<std::string> keys;
        for (const auto& [key, value] : object.items())
            keys.push_back(key);
        // Compared as lists, so a missing, extra or misplaced key fails; the ordered type keeps
        // the keys as printed.
        EXPECT_EQ(keys, names);
        for (const std::string& name : names) {
            SCOPED_TRACE(lines[k] + " " + name);
            // The CSV row of the same pair is the measure: an empty field must be null, the four
            // text columns must be equal strings, and the rest must be real JSON numbers and not
            // quoted ones, equal in value to the field.
            const std::string& field = records[k].at(name);
            const nlohmann::ordered_json& value = object.at(name);
            if (field.empty())
                EXPECT_TRUE(value.is_null());
            else if (name == "takenAt" || name == "pair" || name == "alertRule" || name == "alertTakenAt")
                EXPECT_EQ(value, field);
            else
                EXPECT_TRUE(value.is_number() && value.get<double>() == std::stod(field));
        }
    }
}

TEST(CrowdCsv, ARuleWithACommaIsQuoted)
{
    // Only the pair and the alert are set. The time and the figures therefore come out as empty
    // fields, while the bin width is printed as its default of 10.
    CrowdRow row;
    row.pairKind = 5;
    row.alert = FiredAlert{"EUR/GBP longShare above 7,5", 5, 1, kT0, 7.5};
    std::string out;
    appendCrowdCsv(out, row);
    // Only the rule is quoted, since its comma would otherwise split it into two fields. The value
    // has one decimal because the rule is about a share, not a price.
    EXPECT_EQ(out, ",EUR/GBP,,,,,,,,,,10,,,\"EUR/GBP longShare above 7,5\",2009-12-14T10:05:33Z,7.5\n");
}

} // namespace
} // namespace pelmora::test
