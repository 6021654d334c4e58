// SPDX-License-Identifier: GPL-3.0-or-later
// pelmora-history study on a history whose answer is known: the table and
// --json give the same figures, the options reach the study, wrong command
// lines say why, and --png draws the samples without a display.
#include "env_scope.h"
#include "history_samples.h"
#include "history/store/history_store.h"
#include "reading/png.h"
#include "program_checks.h"
#include "run_program.h"
#include "history/analysis/study.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifdef PELMORA_DRAWS_PICTURES
#include "draw/study_plot.h"
#include "sample_shade.h"
#endif

namespace pelmora::test {
namespace {

namespace fs = std::filesystem;

// Runs the study command as a child process on a generated SQLite history and compares what it
// prints with the same study computed in this process from the same file. The comparison therefore
// covers option parsing, output and exit codes, while the statistics themselves are taken from the
// library on both sides. JSON output is compared value for value; the printed table is first read
// back into JSON and then compared within its rounding. The history must be completely written
// before a child starts, which the fixture's setup sees to. The picture tests count coloured
// pixels instead and are built only when PELMORA_DRAWS_PICTURES is defined.
constexpr std::int64_t kT0 = 1'260'785'133;  // 2009-12-14T10:05:33Z
// The periods in the cases below are offsets into these 80 hours, such as 12 to 60 hours after
// kT0. Changing the length or the spacing means checking them and their written-out dates again.
constexpr int kSnapshots = 240;              // 80 hours, one every 20 minutes

// GoogleTest builds a new fixture for each test, so each one works on its own folder and history
// and may write files there without disturbing the others.
class StudyCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store is local to this function, so it is closed before a test starts the tool on
        // the same file.
        HistoryStore store(db, HistoryStore::Access::Write);
        storeCrowdedLongHistory(store, kT0, kSnapshots);
        // One hidden snapshot that, shown, is a sample of its own.
        const std::vector<SnapshotRow> rows = store.list(PairFilter::only(1), kSnapshots);
        // Takes the id of the middle row of the list, which puts the hidden snapshot inside the
        // history rather than at an end. Runs with and without --include-hidden can then differ.
        const std::int64_t hidden[] = {rows[rows.size() / 2].id};
        store.setHidden(hidden, true);
    }
    ProgramResult study(std::vector<std::string> args)
    {
        // The argument list is a by-value copy, so callers can reuse theirs. The database option
        // goes before the subcommand, and the test's own options follow it.
        args.insert(args.begin(), {"--db", db, "study"});
        return runHistory(args);
    }
    StudyResult runStudyFor(const StudyRequest& request)
    {
        // Opens the history for reading on each call and closes it on return, so no handle is held
        // while a child process runs.
        HistoryStore store(db, HistoryStore::Access::Read);
        return runStudy(store, request);
    }
    nlohmann::json expected(const StudyRequest& request)
    {
        HistoryStore store(db, HistoryStore::Access::Read);
        // The result goes through text and back because the tool's output does too. Both sides
        // then hold numbers that were printed and parsed the same way, and can be compared with
        // plain equality.
        return nlohmann::json::parse(studyJson(request, runStudy(store, request)).dump());
    }

    // The order of these three members matters: dir refers into scratch, and db is built from dir.
    // Members are initialised in declaration order, so moving db up would read a path that does
    // not exist yet.
    ScratchFolder scratch;
    const fs::path& dir = scratch.path();
    const std::string db = (dir / "history.sqlite").string();
};

// The figures of a table as printed: its head and each bucket's row.
nlohmann::json tableFigures(const std::string& table)
{
    nlohmann::json out;
    std::istringstream in(table);
    std::string line;
    // A dash stands for a figure the study could not give and becomes null, as in the tool's JSON.
    // std::stod stops at the first character that is not part of a number and throws if there is
    // none at the start, so a reworded line tends to fail the test loudly.
    const auto optional = [](const std::string& word) -> nlohmann::json {
        if (word == "-")
            return nullptr;
        return std::stod(word);  // "55.0%" reads as 55
    };
    // Lines are told apart by their fixed beginnings, and figures are picked by word position, so
    // a change in the table's wording has to be followed here. Bucket rows come last in the chain:
    // they need thirteen words with a digit at the start of the third, the count, which keeps the
    // column headings out. Lines that match nothing are passed over.
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string a, b, c, d, e, f, g, h, i, j, k, l, m;
        if (line.rfind("samples: ", 0) == 0) {
            std::size_t n = 0;
            words >> a >> n;
            out["n"] = n;
        } else if (line.rfind("bootstrap: ", 0) == 0) {
            words >> a >> b >> c >> d >> e >> f >> g >> h >> i;  // bootstrap: B resamples in blocks of L samples (M
            out["bootstrap"] = std::stoi(b);
            out["blockSamples"] = std::stoul(g);
            // The ninth word begins with an opening bracket, which substr(1) drops before the
            // number is read.
            out["blockLength"] = std::stod(i.substr(1));
        } else if (line.rfind("Spearman: ", 0) == 0) {
            words >> a >> b >> c >> d >> e >> f >> g;  // Spearman: S 95% interval: L to H
            out["spearman"] = optional(b);
            out["spearmanLow"] = optional(e);
            out["spearmanHigh"] = optional(g);
        } else if (line.find(" half: ") != std::string::npos) {
            // Both halves land here, and push_back on the still null entry creates the array. The
            // first half printed is therefore index 0, the order in which the test compares them
            // with the JSON.
            std::size_t n = 0;
            words >> a >> b >> n >> c >> d >> e >> f >> g >> h >> i >> j;  // first half: N samples Spearman: S 95% interval: L to H
            out["halves"].push_back(
                {{"n", n}, {"spearman", optional(e)}, {"spearmanLow", optional(h)}, {"spearmanHigh", optional(j)}});
        } else if (line.rfind("evidence: ", 0) == 0) {
            words >> a >> b;
            out["evidence"] = b == "yes";
        } else if (line.rfind("moves down among moves that are not 0: ", 0) == 0) {
            words >> a >> b >> c >> d >> e >> f >> g >> h >> i;
            out["downShareAll"] = optional(i);
        } else if (words >> a >> b >> c >> d >> e >> f >> g >> h >> i >> j >> k >> l >> m && std::isdigit(c[0])) {
            // from to count mean low "to" high median down low "to" high rest
            out["buckets"].push_back({{"from", std::stod(a)}, {"to", std::stod(b)}, {"count", std::stoul(c)},
                                      {"meanMove", std::stod(d)}, {"meanLow", optional(e)}, {"meanHigh", optional(g)},
                                      {"medianMove", std::stod(h)}, {"downShare", optional(i)},
                                      {"downLow", optional(j)}, {"downHigh", optional(l)},
                                      {"restDownShare", optional(m)}});
        }
    }
    return out;
}

// A figure of the JSON as the table rounds it: shares in percent.
void expectNear(const nlohmann::json& table, const nlohmann::json& json, double scale, double slack,
                const std::string& what)
{
    // A figure missing from the JSON has to be a dash in the table as well; a zero there would
    // fail.
    if (json.is_null()) {
        EXPECT_TRUE(table.is_null()) << what;
        return;
    }
    ASSERT_TRUE(table.is_number()) << what << ": " << table;
    // The slack is half a unit of the last printed digit. A share of 0.5504 is 55.04 when scaled
    // by 100 and prints as 55.0, which is 0.04 away and within 0.05.
    EXPECT_NEAR(table.get<double>(), scale * json.get<double>(), slack) << what;
}

TEST_F(StudyCli, JsonAndTableGiveTheStudysFigures)
{
    // Pairs a command line with the request it should be parsed into. The two are written
    // separately, so an option that is ignored or misread shows up as differing figures.
    struct Case {
        std::vector<std::string> options;
        StudyRequest request;
    };
    // Pair and signal stay at the defaults of StudyRequest. The first case passes EUR/USD and
    // longShare explicitly, so it holds only while those defaults mean the same.
    StudyRequest fourHours;
    fourHours.horizon = 4 * 3600;
    StudyRequest threeBuckets = fourHours;
    threeBuckets.buckets = 3;
    // 12 and 60 hours after kT0 are 2009-12-14T22:05:33Z and 2009-12-16T22:05:33Z, the times on
    // the command line. That case also spells the pair as eurusd and the four hours as 240m.
    threeBuckets.snapshots.from = kT0 + 12 * 3600;
    threeBuckets.snapshots.to = kT0 + 60 * 3600;
    StudyRequest hiddenToo = fourHours;
    hiddenToo.snapshots.includeHidden = true;
    hiddenToo.signal = SignalName::LongShareChange;
    // 40 minutes are two steps of the 20-minute history.
    hiddenToo.horizon = 40 * 60;
    StudyRequest tooFew = fourHours;
    // Keeps only the first 20 of the 80 hours, so this study has far fewer samples to work with
    // than the first case.
    tooFew.snapshots.to = kT0 + 20 * 3600;
    const Case cases[] = {
        {{"--pair", "EUR/USD", "--signal", "longShare", "--horizon", "4h"}, fourHours},
        {{"--pair", "eurusd", "--signal", "longShare", "--horizon", "240m", "--buckets", "3", "--from",
          "2009-12-14T22:05:33Z", "--to", "2009-12-16T22:05:33Z"},
         threeBuckets},
        {{"--pair", "EUR/USD", "--signal", "longShareChange", "--horizon", "40m", "--include-hidden"}, hiddenToo},
        {{"--pair", "EUR/USD", "--signal", "longShare", "--horizon", "4h", "--to", "2009-12-15T06:05:33Z"}, tooFew},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& o : c.options)
            line += o + " ";
        SCOPED_TRACE(line);
        std::vector<std::string> withJson = c.options;
        withJson.push_back("--json");
        const ProgramResult json = study(withJson);
        ASSERT_EQ(json.exitCode, 0) << json.err;
        EXPECT_EQ(json.err, "");
        const nlohmann::json figures = nlohmann::json::parse(json.out);
        EXPECT_EQ(figures, expected(c.request));

        const ProgramResult table = study(c.options);
        ASSERT_EQ(table.exitCode, 0) << table.err;
        const nlohmann::json read = tableFigures(table.out);
        // These are printed without loss in the cases here and must match exactly. The
        // correlations below are compared to three decimals, and the moves and percentages to one.
        for (const char* key : {"n", "bootstrap", "blockSamples", "blockLength", "evidence"})
            EXPECT_EQ(read[key], figures[key]) << key;
        for (const char* key : {"spearman", "spearmanLow", "spearmanHigh"})
            expectNear(read[key], figures[key], 1, 0.0005, key);
        // Has to be an assertion that stops the test, since the loop indexes both halves. The
        // bucket count is guarded in the same way.
        ASSERT_EQ(read["halves"].size(), 2u) << table.out;
        for (std::size_t h = 0; h < 2; ++h) {
            EXPECT_EQ(read["halves"][h]["n"], figures["halves"][h]["n"]);
            for (const char* key : {"spearman", "spearmanLow", "spearmanHigh"})
                expectNear(read["halves"][h][key], figures["halves"][h][key], 1, 0.0005, key);
        }
        expectNear(read["downShareAll"], figures["downShareAll"], 100, 0.05, "downShareAll");
        ASSERT_EQ(read["buckets"].size(), figures["buckets"].size()) << table.out;
        for (std::size_t k = 0; k < figures["buckets"].size(); ++k) {
            const nlohmann::json& want = figures["buckets"][k];
            const nlohmann::json& got = read["buckets"][k];
            const std::string at = "bucket " + std::to_string(k) + " ";
            EXPECT_EQ(got["count"], want["count"]) << at;
            for (const char* key : {"from", "to", "meanMove", "meanLow", "meanHigh", "medianMove"})
                expectNear(got[key], want[key], 1, 0.05, at + key);
            for (const char* key : {"downShare", "downLow", "downHigh", "restDownShare"})
                expectNear(got[key], want[key], 100, 0.05, at + key);
        }
        // The sentence is built from a fresh run of the same request, so the table must contain
        // its wording and numbers unchanged.
        EXPECT_NE(table.out.find(studySentence(c.request, runStudyFor(c.request))), std::string::npos);
    }
}

TEST_F(StudyCli, ScanGivesEveryStudyWithHolmsAdjustment)
{
    struct Case {
        std::vector<std::string> options;
        std::vector<std::int64_t> horizons;
    };
    // Without --horizons the scan uses 1, 4 and 24 hours. The second case replaces that list:
    // 40m,2h becomes 2400 and 7200 seconds.
    const Case cases[] = {
        {{}, {3600, 4 * 3600, 86'400}},
        {{"--horizons", "40m,2h"}, {2400, 7200}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--pair", "EUR/USD", "--scan", "--json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProgramResult r = study(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        HistoryStore store(db, HistoryStore::Access::Read);
        const std::vector<StudyScanLine> want = runStudyScan(store, StudyRequest{}, c.horizons);
        // One line for each pairing of signal and horizon, so two horizons give twice as many
        // lines as there are signals.
        ASSERT_EQ(want.size(), kStudySignals.size() * c.horizons.size());
        std::istringstream lines(r.out);
        std::string line;
        std::size_t k = 0;
        for (; std::getline(lines, line); ++k) {
            // Stops before want is read past its end if the tool prints too many lines. The count
            // after the loop catches too few.
            ASSERT_LT(k, want.size()) << line;
            const nlohmann::json got = nlohmann::json::parse(line);
            EXPECT_EQ(got, nlohmann::json::parse(scanLineJson(want[k]).dump())) << line;
            // The equality above would still hold if both sides lost a key, so the names that
            // readers of the output rely on are checked separately.
            for (const char* key : {"signal", "horizon", "p", "pHolm"})
                EXPECT_TRUE(got.contains(key)) << key;
        }
        EXPECT_EQ(k, want.size());
        // The table says the same, and what many tries do.
        args.erase(std::find(args.begin(), args.end(), "--json"));
        const ProgramResult table = study(args);
        ASSERT_EQ(table.exitCode, 0) << table.err;
        EXPECT_NE(table.out.find("Holm"), std::string::npos);
        EXPECT_NE(table.out.find(std::string(studyManyTriesNote())), std::string::npos);
    }
    // The crowded long share 4 hours on is found after Holm too; its change is no signal.
    HistoryStore store(db, HistoryStore::Access::Read);
    // Scans a single horizon, so the adjustment covers fewer tries here than in the cases above.
    for (const StudyScanLine& l : runStudyScan(store, StudyRequest{}, {4 * 3600})) {
        if (l.signal == SignalName::LongShare) {
            ASSERT_TRUE(l.pHolm);
            EXPECT_LT(*l.pHolm, 0.05);
        }
    }
}

// A pair without any snapshot in the period gets that said, not a table of nothing.
TEST_F(StudyCli, APairWithoutSnapshotsSaysSo)
{
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    // The message depends on whether the pair is absent from the whole history or just from the
    // chosen period.
    const Case cases[] = {
        {{"--pair", "USD/CHF"}, "No snapshot of USD/CHF in the history: nothing to study.\n"},
        {{"--pair", "EUR/USD", "--from", "2030-01-01T00:00:00Z"},
         "No snapshot of EUR/USD in this period: nothing to study.\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--signal", "longShare", "--horizon", "4h"});
        const ProgramResult r = study(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Reads the pair from the second argument, so each case has to begin with --pair and its
        // value.
        const std::string pair = c.args[1];
        EXPECT_EQ(r.out, pair + " longShare, move 4h later, in pips\n" + c.said);
    }
    // Snapshots without a partner are a study of no sample, with its table.
    const ProgramResult partnerless =
        study({"--pair", "EUR/USD", "--signal", "longShare", "--horizon", "4h", "--to", "2009-12-14T12:00:00Z"});
    // The period ends less than two hours after the first snapshot, so no partner four hours later
    // lies inside it. Later snapshots do exist in the history but must not be used, and the table
    // still appears with a count of 0.
    EXPECT_NE(partnerless.out.find("samples: 0"), std::string::npos) << partnerless.out;
}

TEST_F(StudyCli, WrongCommandLinesSayWhy)
{
    // The second member is a piece of text the error message must contain, usually the option at
    // fault or the rejected value.
    struct Case {
        std::vector<std::string> args;
        std::string why;
    };
    // Several rows sit on a limit. 3650 days are 87600 hours, so 87601h is one hour too long, and
    // the twenty-digit number of minutes does not fit in 64 bits yet must get the same message
    // instead of wrapping round. 1h and 60m are both 3600 seconds, so they count as one horizon
    // named twice. buyStopsPrice is a column of the signals output but is not accepted as a study
    // signal. The last row would have the picture overwrite the database being read.
    const Case cases[] = {
        {{"--signal", "longShare", "--horizon", "4h"}, "--pair"},
        {{"--pair", "EUR/USD", "--horizon", "4h"}, "--signal"},
        {{"--pair", "EUR/USD", "--signal", "longShare"}, "--horizon"},
        {{"--pair", "EUR/USD", "--signal", "shortShare", "--horizon", "4h"}, "not 'shortShare'"},
        {{"--pair", "EUR/USD", "--signal", "buyStopsPrice", "--horizon", "4h"}, "not 'buyStopsPrice'"},
        {{"--pair", "EUR/USD", "--signal", "longShare", "--horizon", "4"}, "not '4'"},
        {{"--pair", "EUR/USD", "--signal", "longShare", "--horizon", "0h"}, "not '0h'"},
        {{"--pair", "EUR/USD", "--signal", "longShare", "--horizon", "10000d"},
         "at most 3650 days (ten years), not '10000d'"},
        {{"--pair", "EUR/USD", "--signal", "longShare", "--horizon", "87601h"},
         "at most 3650 days (ten years), not '87601h'"},
        {{"--pair", "EUR/USD", "--signal", "longShare", "--horizon", "99999999999999999999m"}, "at most 3650 days"},
        {{"--pair", "EUR/USD", "--signal", "longShare", "--horizon", "4h", "--buckets", "0"}, "--buckets"},
        {{"--pair", "EUR/USD", "--signal", "longShare", "--horizon", "4h", "--buckets", "five"}, "not 'five'"},
        {{"--pair", "EUR/GOLD", "--signal", "longShare", "--horizon", "4h"}, "EUR/GOLD"},
        {{"--pair", "EUR/USD", "--signal", "longShare", "--horizon", "4h", "--from", "2009-12-15", "--to",
          "2009-12-14"},
         "--from"},
        {{"--pair", "EUR/USD", "--scan", "--signal", "longShare"}, "takes neither --signal nor --horizon"},
        {{"--pair", "EUR/USD", "--scan", "--horizon", "4h"}, "takes neither --signal nor --horizon"},
        {{"--pair", "EUR/USD", "--scan", "--png", "x.png"}, "--png draws one study, not a scan"},
        {{"--pair", "EUR/USD", "--scan", "--horizons", "1h,x"}, "not 'x'"},
        {{"--pair", "EUR/USD", "--scan", "--horizons", "1h,60m"}, "named twice"},
        {{"--pair", "EUR/USD", "--signal", "longShare", "--horizon", "4h", "--horizons", "1h"},
         "--horizons goes with --scan"},
        {{"--pair", "EUR/USD", "--signal", "longShare", "--horizon", "4h", "--png", db},
         "--png names the history the study reads"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = study(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.why << ": " << r.err;
        // Nothing may reach standard output on a usage error, so a script reading the figures does
        // not mistake part of a message for data.
        EXPECT_EQ(r.out, "") << c.why;
        expectUsageError(r.err, "pelmora-history", c.why);
    }
    // A history that is not there is a failure, not a wrong command line.
    const ProgramResult missing = runHistory({"--db", (dir / "none.sqlite").string(), "study", "--pair", "EUR/USD",
                                              "--signal", "longShare", "--horizon", "4h"});
    // Exit code 1 separates a failure at run time from the 2 of a wrong command line, and the
    // message has to name the file.
    EXPECT_EQ(missing.exitCode, 1) << missing.err;
    EXPECT_NE(missing.err.find("none.sqlite"), std::string::npos) << missing.err;
}

#ifdef PELMORA_DRAWS_PICTURES

// Pixels of the samples' colour in the picture.
std::size_t pointPixels(const std::string& file)
{
    const Picture picture = decodePng(readPngFile(file));
    // The shift swaps red and blue, because isSampleShade is given the colour with red in the high
    // byte: 0x00112233 becomes 0x332211.
    std::size_t n = 0;
    // The picture's colours are 0x00BBGGRR.
    for (const Colour c : picture.pixels())
        n += isSampleShade(((c & 0xFF) << 16) | (c & 0xFF00) | (c >> 16)) ? 1 : 0;
    return n;
}

TEST_F(StudyCli, PngHoldsThePointsWithoutADisplay)
{
    // The child inherits this process's environment, so these scopes have to last until both runs
    // below are over.
    const EnvScope noX11("DISPLAY", nullptr);
    const EnvScope noWayland("WAYLAND_DISPLAY", nullptr);
    const EnvScope noPlatform("QT_QPA_PLATFORM", nullptr);
    // The legend shows points too: without samples they are all of the colour.
    const std::string empty = (dir / "empty.png").string();
    const ProgramResult none = study({"--pair", "EUR/USD", "--signal", "longShare", "--horizon", "4h", "--to",
                                      "2009-12-14T12:00:00Z", "--png", empty});
    ASSERT_EQ(none.exitCode, 0) << none.err;
    EXPECT_NE(none.out.find("samples: 0"), std::string::npos) << "the table is printed too";
    // Measures the legend in a picture without samples. The later count is compared against this
    // baseline, so legend pixels cannot pass for plotted points.
    const std::size_t legend = pointPixels(empty);
    EXPECT_LT(legend, 80u);  // the legend's two points: one sample and many

    const std::string png = (dir / "study.png").string();
    const ProgramResult r =
        study({"--pair", "EUR/USD", "--signal", "longShare", "--horizon", "4h", "--json", "--png", png});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::size_t n = nlohmann::json::parse(r.out)["n"];
    // With hardly any samples the pixel bound below would prove little.
    ASSERT_GE(n, 10u);
    // Each distinct sample a disc of some pixels, some of it under the bucket lines.
    std::vector<StudySample> samples;
    {
        HistoryStore store(db, HistoryStore::Access::Read);
        // The default request has to describe the same study as the command line above, since its
        // samples decide how many pixels are expected. They are returned through the pointer.
        runStudy(store, StudyRequest{}, &samples);
    }
    // Samples with equal signal and move are drawn on the same spot and add no pixels of their
    // own, so the set counts them once.
    std::set<std::pair<double, double>> spots;
    for (const StudySample& s : samples)
        spots.insert({s.signal, s.move});
    // Asks for three visible pixels per spot beyond the legend; 20 spots would need 60 more. The
    // bound is low to leave room for overlapping discs and covering lines.
    EXPECT_GE(pointPixels(png), legend + 3 * spots.size()) << spots.size() << " spots";
}

#ifndef _WIN32
// The recording runs every 20 minutes: pelmora-history loads no widget
// library, not even for the picture of study --png, which Qt Gui draws.
TEST_F(StudyCli, PelmoraHistoryLinksNoWidgetLibrary)
{
    if (!fs::exists("/usr/bin/ldd"))
        GTEST_SKIP() << "no ldd";
    // The tool is only an argument here, so runProgram is called directly with ldd as the program.
    const ProgramResult r = runProgram("/usr/bin/ldd", {PELMORA_HISTORY_TOOL});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Lower-casing lets one spelling match names such as libQt6Gui.
    std::string libraries = r.out;
    for (char& c : libraries)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Finding Qt Gui first shows that the output really is the library list. Without this, the
    // searches below would also succeed on empty or unrelated text.
    ASSERT_NE(libraries.find("libqt6gui"), std::string::npos) << "the list is ldd's: " << r.out;
    for (const char* widgets : {"libqt6widgets", "libqt6printsupport", "qcustomplot"})
        EXPECT_EQ(libraries.find(widgets), std::string::npos) << widgets << " in\n" << r.out;
}
#endif

TEST_F(StudyCli, APngThatCannotBeWrittenFailsAfterTheFigures)
{
    // Two ways for writing to fail: a folder that does not exist, and a target that is itself a
    // folder.
    for (const fs::path& target : {dir / "no folder" / "study.png", dir}) {
        const ProgramResult r = study(
            {"--pair", "EUR/USD", "--signal", "longShare", "--horizon", "4h", "--json", "--png", target.string()});
        // The command line is valid, so this is a failure with code 1, and the message must name
        // the target. The parse below throws if the JSON on standard output was cut short.
        EXPECT_EQ(r.exitCode, 1) << target;
        EXPECT_NE(r.err.find(target.string()), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("picture was not written"), std::string::npos) << r.err;
        // The figures are whole all the same.
        EXPECT_EQ(nlohmann::json::parse(r.out)["n"], expected(StudyRequest{})["n"]) << r.out;
    }
}

#endif

} // namespace
} // namespace pelmora::test
