// SPDX-License-Identifier: GPL-3.0-or-later
// Alert rules: parsing and its errors, the file of rules, when a rule fires,
// and the fired alerts kept in the history.
#include "history/alerts/alert_log.h"
#include "history/alerts/alert_rules.h"
#include "history/analysis/timeline_map.h"
#include "history_samples.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

namespace pelmora::test {
namespace {

// The raw SQL in the older-history test repeats this number as a literal. The two must stay equal:
// there the new alert is expected last, after a row of the same time.
constexpr std::int64_t kT0 = 1'260'785'133;  // 2009-12-14T10:05:33Z

// Reading drops blanks around the rule and takes a tab as a separator. The last field of the
// parsed rule is the time it was added, 0 until someone sets it.
TEST(AlertRules, ParseAndWriteBack)
{
    // Blanks at both ends and a tab between two words, so that splitting on single spaces would
    // not pass.
    const AlertRule rule = parseAlertRule("  EUR/USD longShare\tcrosses-above 70 ");
    EXPECT_EQ(rule, (AlertRule{1, SignalName::LongShare, AlertTest::CrossesAbove, 70, 0}));
    // Each text is already in the written form, so parsing and writing must give it back character
    // for character: 400 gains no decimals, and 0.8512 and -2.5 lose none.
    for (std::string_view text : {"USD/JPY losingShortShare above 60", "EUR/USD buyStopsValue crosses-above 400",
                                  "EUR/GBP sellStopsPrice below 0.8512", "EUR/USD longShareChange crosses-below -2.5"})
        EXPECT_EQ(alertRuleText(parseAlertRule(text)), text);
    // The pair is also read with an underscore, and gives the same number as EUR/USD.
    EXPECT_EQ(parseAlertRule("EUR_USD buyOrderShare below 30").pairKind, 1);
}

struct RefusedCase {
    const char* text;
    const char* reason;  // a part of the message
};

// GoogleTest finds this by argument-dependent lookup and names a failing case by its rule text.
// Without it the struct would be printed as raw bytes.
std::ostream& operator<<(std::ostream& os, const RefusedCase& c) { return os << c.text; }

class RefusedRules : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedRules, SayWhy)
{
    // An exception of another type is not caught here and fails the test, so a bad rule has to be
    // reported as AlertRuleError.
    try {
        parseAlertRule(GetParam().text);
        // FAIL records the failure and returns from the test, so the handler below is not entered
        // for it.
        FAIL() << "accepted";
    } catch (const AlertRuleError& e) {
        // A part of the message is enough, which leaves the rest of the wording free to change.
        // The full message is printed when the part is missing.
        EXPECT_NE(std::string(e.what()).find(GetParam().reason), std::string::npos) << e.what();
    }
}

// The cases go from the shape of the rule to its words, its number and the range of its signal.
// 'nan' is listed because common number parsers accept it. Ranges depend on the signal: -1 is out
// of reach for a share, while a change may go down to -100, and a value or price has a lower bound
// of 0.
INSTANTIATE_TEST_SUITE_P(
    Errors, RefusedRules,
    ::testing::Values(RefusedCase{"", "a pair, a signal, a test and a number"},
                      RefusedCase{"EUR/USD longShare above", "a pair, a signal, a test and a number"},
                      RefusedCase{"EUR/USD longShare above 70 80", "a pair, a signal, a test and a number"},
                      RefusedCase{"GBP/USD longShare above 70", "There is no pair 'GBP/USD'; the pairs are EUR/USD"},
                      RefusedCase{"EUR/USD longshares above 70", "no signal 'longshares'; the signals are longShare"},
                      RefusedCase{"EUR/USD longShare over 70", "or crosses-below"},
                      RefusedCase{"EUR/USD longShare above 70%", "'70%' is no number"},
                      RefusedCase{"EUR/USD longShare above nan", "'nan' is no number"},
                      RefusedCase{"EUR/USD longShare crosses-above 170",
                                  "'170' is out of reach: longShare is a share in percent, from 0 to 100."},
                      RefusedCase{"EUR/USD losingShortShare below -1", "'-1' is out of reach"},
                      RefusedCase{"EUR/USD longShareChange crosses-below -150",
                                  "longShareChange is a change in points, from -100 to 100"},
                      RefusedCase{"USD/JPY buyStopsValue above -5", "buyStopsValue is never below 0"}));

// A rule to add is read as leniently as a kept one, and refused when it is
// one of them or can never hold.
TEST(AlertRules, ANewRuleThatIsKeptOrCanNeverHoldIsRefused)
{
    // The refusals name a kept rule by its place in this list, counted from 1, so the order here
    // decides the numbers expected below.
    const std::vector<AlertRule> kept{parseAlertRule("EUR/USD longShare above 70"),
                                      parseAlertRule("USD/JPY sellStopsPrice crosses-below 150.25")};
    struct Case {
        const char* text;
        const char* refused;  // a part of the reason; nullptr: taken
    };
    // Duplicates are found on the parsed rule, not on its text: 70.0 equals 70 and 150.250 equals
    // 150.25, whatever the case or the pair's separator. Another number, test or pair makes
    // another rule. The edge cases pass the parser, as 100 is within 0 to 100, but a share above
    // 100 cannot occur. Above 0 and below 100 can both hold and are taken.
    const Case cases[] = {
        {"eurusd longShare above 70", "is kept already, as rule 1"},
        {"  EUR-USD   LONGSHARE   Above 70.0 ", "is kept already, as rule 1"},
        {"USD_JPY sellstopsprice CROSSES-BELOW 150.250", "is kept already, as rule 2"},
        {"EUR/USD longShare above 70.5", nullptr},
        {"EUR/USD longShare below 70", nullptr},
        {"USD/JPY longShare above 70", nullptr},
        {"EUR/USD longShare above 100", "can never hold: longShare is a share in percent, from 0 to 100."},
        {"EUR/USD losingShortShare crosses-above 100", "can never hold"},
        {"EUR/USD buyOrderShare below 0", "can never hold"},
        {"EUR/USD losingLongShare crosses-below 0", "can never hold"},
        {"EUR/USD longShareChange above 100", "can never hold: longShareChange is a change in points"},
        {"EUR/USD longShareChange below -100", "can never hold"},
        {"EUR/USD buyStopsPrice below 0", "can never hold: buyStopsPrice is never below 0."},
        {"EUR/USD longShare above 0", nullptr},
        {"EUR/USD longShare below 100", nullptr},
    };
    for (const Case& c : cases) {
        try {
            // Parsing and checking throw the same type, so a text that fails to parse also lands
            // in the handler, where the expected reason tells the two apart.
            checkNewAlertRule(parseAlertRule(c.text), kept);
            // Reached when nothing was thrown, which is right only for a case without an expected
            // reason.
            EXPECT_EQ(c.refused, nullptr) << c.text << ": taken";
        } catch (const AlertRuleError& e) {
            // This has to stop the test when no refusal was expected, as the next line would
            // otherwise search for a null pointer.
            ASSERT_NE(c.refused, nullptr) << c.text << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.refused), std::string::npos) << c.text << ": " << e.what();
        }
    }
}

// Kept, but warned of: a pair with nothing stored, a price level no stored
// picture reaches, and a history that cannot be read.
TEST(AlertRules, ANewRuleFarFromWhatIsStoredIsWarnedOf)
{
    ScratchFolder scratch;
    const std::string db = (scratch.path() / "history.sqlite").string();
    const AlertRule shares = parseAlertRule("EUR/USD longShare above 60");
    // Asked before any history file has been written: a missing history is answered like one
    // without snapshots of the pair, not with an exception.
    EXPECT_NE(newAlertRuleWarning(shares, db).find("There is no EUR/USD snapshot yet"), std::string::npos);
    // Declared outside the block so the row outlives the store. The block closes the writer before
    // the warnings open the file themselves.
    std::optional<SnapshotRow> row;
    {
        HistoryStore store(db, HistoryStore::Access::Write);
        const Snapshot s = sampleSnapshot("eurusd_basic", 1, kT0, 1);
        store.store(s);
        row = store.list(SnapshotFilter(PairFilter::only(1)), 1).front();
    }
    const PricedSnapshot priced = pricedSnapshot(*row);
    // The threshold is put into a parsed rule directly, so the price under test is not rounded by
    // a trip through text. The 1 in the rule is only a placeholder.
    const auto level = [&](double price) {
        AlertRule rule = parseAlertRule("EUR/USD buyStopsPrice above 1");
        rule.threshold = price;
        return newAlertRuleWarning(rule, db);
    };
    EXPECT_EQ(newAlertRuleWarning(shares, db), "") << "a share is no price";
    // The reach is measured from the stored price: the price itself and 0.9 of the span away are
    // quiet, 1.1 of the span away brings the warning. Testing close to both sides of 1.0 pins the
    // limit.
    EXPECT_EQ(level(priced.price), "");
    EXPECT_EQ(level(priced.price + 0.9 * priced.spanPrice), "");
    EXPECT_NE(level(priced.price + 1.1 * priced.spanPrice).find("is further from every stored EUR/USD price than its "
                                                                "pictures reach"),
              std::string::npos);
    // The warning repeats the rule and says it is kept, as this check advises and does not refuse.
    EXPECT_NE(level(150).find("the rule 'EUR/USD buyStopsPrice above 150' is kept"), std::string::npos);
    EXPECT_NE(newAlertRuleWarning(parseAlertRule("USD/JPY longShare above 60"), db).find("no USD/JPY snapshot"),
              std::string::npos);
    // The history becomes 4096 bytes that lack SQLite's file header, so the file exists but
    // reading it fails. That has to come back as a warning text rather than as an exception.
    std::filesystem::remove(db);
    std::ofstream(db, std::ios::binary) << std::string(4096, 'x');
    EXPECT_NE(newAlertRuleWarning(shares, db).find("cannot be read"), std::string::npos)
        << newAlertRuleWarning(shares, db);
}

TEST(AlertRules, FileKeepsRulesWithTheirTimeAndNamesABadLine)
{
    ScratchFolder scratch;
    // The test creates neither of the two folders on this path, so saving has to make them, while
    // loading treats their absence as an empty list.
    const std::string path = (scratch.path() / "config" / "pelmora" / "alerts.conf").string();
    EXPECT_TRUE(loadAlertRules(path).empty()) << "no file, no rule";
    std::vector<AlertRule> rules{parseAlertRule("EUR/USD longShare crosses-above 70"),
                                 parseAlertRule("USD/JPY losingShortShare above 60.5")};
    // One rule gets a time and the other keeps 0, so the round trip through the file covers both.
    rules[0].addedAt = kT0;
    saveAlertRules(path, rules);
    EXPECT_EQ(loadAlertRules(path), rules);
    // A count of one means that saving left nothing but the rules file, such as a temporary copy.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path() / "config" / "pelmora"), {}), 1)
        << "no file left beside it";

    // The number in the message counts lines of the file, not rules. Two rules are kept, so
    // counting rules would give 3, but blank lines, notes and whatever else the save wrote bring
    // the bad line to 7.
    std::ofstream(path, std::ios::app) << "\n# a note\nEUR/USD longShare sideways 3\n";
    try {
        loadAlertRules(path);
        FAIL() << "accepted";
    } catch (const AlertRuleError& e) {
        EXPECT_NE(std::string(e.what()).find("Line 7 of the alert rules"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("no test 'sideways'"), std::string::npos) << e.what();
    }
    // A folder in the way: refused, and nothing lost.
    const std::string blocked = (scratch.path() / "blocked").string();
    // The folder in the way has a child, so it is not empty and a plain remove cannot clear it.
    // The child's survival shows below that the failed save removed nothing.
    std::filesystem::create_directories(blocked + "/x");
    EXPECT_THROW(saveAlertRules(blocked, rules), Error);
    EXPECT_TRUE(std::filesystem::is_directory(blocked + "/x"));
}

// Builds the snapshot of round n, 20 minutes after the one before. Its id is the round number, so
// the ids of fired alerts can be compared with rounds directly. An empty long share stands for a
// figure that could not be worked out.
AlertPoint point(std::int64_t n, std::optional<double> longShare)
{
    AlertPoint p;
    p.snapshotId = n;
    p.takenAt = kT0 + 1200 * n;
    p.figures.longShare = longShare;
    return p;
}

struct FiringCase {
    const char* what;
    const char* rule;
    std::int64_t addedAt;  // in rounds after the first snapshot
    // The long share of each round, in order; nullopt is a snapshot without that figure.
    std::vector<std::optional<double>> values;
    std::vector<std::int64_t> fired;  // the rounds it fires on
};

std::ostream& operator<<(std::ostream& os, const FiringCase& c) { return os << c.what; }

class Firing : public ::testing::TestWithParam<FiringCase> {};

// Plays the rounds one by one as the program would after each store, handing the rule the present
// snapshot and the one before it, and collects the rounds it fires on.
TEST_P(Firing, OncePerCrossingOrWhenTheTestStartsToHold)
{
    const FiringCase& c = GetParam();
    AlertRule rule = parseAlertRule(c.rule);
    // One second before the snapshot of its round, so that snapshot comes after the rule and the
    // one before it does not. With 2, the rule dates from kT0 + 2399 and round 2 from kT0 + 2400.
    rule.addedAt = kT0 + 1200 * c.addedAt - 1;
    // The second rule would hold for every share used here, but it belongs to another pair. If it
    // fired for pair 1, the comparison of the rule text would fail.
    const std::vector<AlertRule> rules{rule, parseAlertRule("USD/JPY longShare above 0")};
    std::vector<std::int64_t> fired;
    std::optional<AlertPoint> previous;
    for (std::size_t n = 0; n < c.values.size(); ++n) {
        const AlertPoint now = point(static_cast<std::int64_t>(n), c.values[n]);
        // Rules are evaluated after the stores that come once they are there.
        if (static_cast<std::int64_t>(n) >= c.addedAt)
                for (const FiredAlert& a : firedAlerts(rules, 1, now, previous)) {
                EXPECT_EQ(a.rule, c.rule);
                EXPECT_EQ(a.value, *c.values[n]);
                fired.push_back(a.snapshotId);
            }
        // Kept up in the skipped rounds too, so the first evaluated round sees a real predecessor
        // from before the rule was added.
        previous = now;
    }
    EXPECT_EQ(fired, c.fired);
}

// In the first case 65 to 71 crosses, 72 is still above, 69 falls back and 75 crosses again, hence
// rounds 1 and 4. A crossing needs a figure on both sides: after an empty one, 20 fires nothing,
// and 25 was preceded by 20, already below 30. The plain tests differ: they also fire on the first
// snapshot, after an empty figure, or when the snapshot before is older than the rule.
INSTANTIATE_TEST_SUITE_P(
    Rounds, Firing,
    ::testing::Values(
        FiringCase{"crosses-above on the crossing snapshot, not the next", "EUR/USD longShare crosses-above 70", 0,
                   {65, 71, 72, 69, 75}, {1, 4}},
        FiringCase{"on the number is not above it", "EUR/USD longShare crosses-above 70", 0, {69, 70, 71}, {2}},
        FiringCase{"no crossing without a snapshot before", "EUR/USD longShare crosses-above 70", 0, {75, 80}, {}},
        FiringCase{"an empty figure crosses nothing", "EUR/USD longShare crosses-below 30", 0,
                   {40, std::nullopt, 20, 25}, {}},
        FiringCase{"crosses-below", "EUR/USD longShare crosses-below 30", 0, {40, 20, 25, 35, 29}, {1, 4}},
        FiringCase{"above once when it starts to hold", "EUR/USD longShare above 60", 0, {55, 61, 65, 50, 62}, {1, 4}},
        FiringCase{"above on the first snapshot after the rule was added", "EUR/USD longShare above 60", 2,
                   {61, 62, 63, 64}, {2}},
        FiringCase{"below, held from the start", "EUR/USD longShare below 40", 0, {30, 35, 45, std::nullopt, 30},
                   {0, 4}}));

// The signal decides the decimals and the unit, and for prices the pair does too: four decimals
// for EUR/USD, two for USD/JPY. Shares and changes get one decimal, so 72.44 reads 72.4 % and
// -6.26 reads -6.3 points, and stop values are whole px. A rule that cannot be parsed keeps its
// text, and its value gets no unit.
TEST(AlertRules, ValuesAndLevelsReadAsTheirFigureIs)
{
    const FormatSettings point{'.', ':'};
    const struct {
        const char* rule;
        double value;
        FormatSettings format;
        const char* ruleText;
        const char* valueText;
    } cases[] = {
        {"EUR/USD buyStopsPrice above 1.2", 1.248, point, "EUR/USD buyStopsPrice above 1.2000", "1.2480"},
        {"USD/JPY sellStopsPrice below 150", 149.5, {',', ':'}, "USD/JPY sellStopsPrice below 150,00", "149,50"},
        {"EUR/USD longShare crosses-above 70", 72.44, point, "EUR/USD longShare crosses-above 70.0 %", "72.4 %"},
        {"EUR/GBP longShareChange below -5", -6.26, point, "EUR/GBP longShareChange below -5.0 points",
         "-6.3 points"},
        {"USD/CAD buyStopsValue crosses-above 400", 410, point, "USD/CAD buyStopsValue crosses-above 400 px",
         "410 px"},
        // Not a rule this program writes: kept as it is.
        {"EUR/USD longShare beside 70", 72.44, point, "EUR/USD longShare beside 70", "72.4"},
    };
    for (const auto& c : cases) {
        // The pair number is 1 in each case, even for the USD/JPY and USD/CAD rules, so the format
        // has to follow from the rule's text.
        const FiredAlert alert{c.rule, 1, 7, kT0, c.value};
        EXPECT_EQ(firedRuleText(alert, c.format), c.ruleText);
        EXPECT_EQ(firedValueText(alert, c.format), c.valueText);
    }
}

// Stores a EUR/USD snapshot whose long share is longBars percent, as the long and short bars add
// up to 100, and returns its row.
SnapshotRow storeSnapshot(HistoryStore& store, std::int64_t n, int longBars)
{
    Snapshot s;
    s.takenAt = kT0 + 1200 * n;
    s.reading.pairKind = 1;
    s.reading.currentPrice = 1.25;
    s.reading.scaleOrders = 180;
    s.reading.scaleTrades = 180;
    s.reading.profiles.TradeBuyAbove[1] = longBars;
    s.reading.profiles.TradeSellAbove[1] = 100 - longBars;
    // A different byte for each n, so that no two snapshots of a test carry the same picture.
    s.tradesPng = {static_cast<std::uint8_t>(n)};
    s.id = store.store(s).id;
    // The row is filled by hand, not read back, so a field that alert checking comes to need must
    // be set here too.
    SnapshotRow r;
    r.id = s.id;
    r.pairKind = 1;
    r.takenAt = s.takenAt;
    r.currentPrice = 1.25;
    r.scaleOrders = r.scaleTrades = 180;
    return r;
}

TEST(AlertLog, KeepsWhatFiredAfterEachStoreOldestFirst)
{
    ScratchFolder scratch;
    const std::string path = (scratch.path() / "h.sqlite").string();
    HistoryStore store(path, HistoryStore::Access::Write);
    {
        AlertLog reader(path, HistoryStore::Access::Read);
        int seen = 0;
        // The callback counts and returns true to keep the listing going; the other callbacks here
        // use the same comma form.
        reader.forEach(PairFilter::all(), [&](const FiredAlert&) { return ++seen, true; });
        EXPECT_EQ(seen, 0) << "a history without the table lists nothing";
    }
    AlertLog log(path, HistoryStore::Access::Write);
    // The second rule tests the limit itself: the change of exactly 15 in round 1 is not above 15,
    // while 20 in round 4 is.
    const std::vector<AlertRule> rules{parseAlertRule("EUR/USD longShare crosses-above 70"),
                                       parseAlertRule("EUR/USD longShareChange above 15")};
    // Long shares 60, 75, 80, 65, 85: changes -, 15, 5, -15, 20.
    std::vector<FiredAlert> all;
    std::int64_t n = 0;
    for (int longs : {60, 75, 80, 65, 85}) {
        // Stored first and checked after, the order the check is meant for: the change is measured
        // against an earlier snapshot in the store.
        const SnapshotRow row = storeSnapshot(store, n++, longs);
        // Has to repeat the bars storeSnapshot wrote, or the figures checked would differ from
        // those kept in the history.
        ProfileSet p;
        p.TradeBuyAbove[1] = longs;
        p.TradeSellAbove[1] = 100 - longs;
        for (const FiredAlert& a : checkAlertsAfterStore(store, log, rules, row, p))
            all.push_back(a);
    }
    // Checked with ASSERT as the lines below index into the list. The last snapshot fires both
    // rules, and they come in the order of the rules.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].rule, "EUR/USD longShare crosses-above 70");
    EXPECT_EQ(all[0].takenAt, kT0 + 1200);
    EXPECT_EQ(all[1].rule, "EUR/USD longShare crosses-above 70");
    EXPECT_EQ(all[1].takenAt, kT0 + 4 * 1200);
    EXPECT_EQ(all[2].rule, "EUR/USD longShareChange above 15");
    EXPECT_DOUBLE_EQ(all[2].value, 20);

    std::vector<FiredAlert> kept;
    // A second log, opened for reading, has to list what the first one wrote, in the order it
    // fired.
    AlertLog(path, HistoryStore::Access::Read).forEach(PairFilter::only(1), [&](const FiredAlert& a) { return kept.push_back(a), true; });
    EXPECT_EQ(kept, all);
    int otherPair = 0;
    log.forEach(PairFilter::only(2), [&](const FiredAlert&) { return ++otherPair, true; });
    EXPECT_EQ(otherPair, 0);
    // Bounded by the snapshot's time, from inclusive, to exclusive.
    std::vector<FiredAlert> inPeriod;
    // The start equals the time of the first alert, which is kept, and the end equals that of the
    // other two, which are left out.
    log.forEach(PairFilter::only(1), [&](const FiredAlert& a) { return inPeriod.push_back(a), true; }, kT0 + 1200, kT0 + 4 * 1200);
    EXPECT_EQ(inPeriod, std::vector{all[0]});
    inPeriod.clear();
    // Without an end the listing runs to the newest alert, and the two that share the start time
    // both count.
    log.forEach(PairFilter::only(1), [&](const FiredAlert& a) { return inPeriod.push_back(a), true; }, kT0 + 4 * 1200);
    EXPECT_EQ(inPeriod, (std::vector{all[1], all[2]}));
    // The history reads as before with the table in it.
    EXPECT_EQ(HistoryStore(path, HistoryStore::Access::Read).list(PairFilter::only(1), 10).size(), 5u);
}

TEST(AlertLog, AnOlderHistoryGetsItsTableOfFiredAlertsByTheFirstWriter)
{
    // Layout 4 without the table, and with the one an earlier alert log made.
    for (const bool earlierLog : {false, true}) {
        SCOPED_TRACE(earlierLog ? "an earlier log's table" : "no table");
        ScratchFolder scratch;
        const std::string path = (scratch.path() / "h.sqlite").string();
        {
            // The store is closed at the end of this block, before the file is changed by plain
            // SQL.
            HistoryStore store(path, HistoryStore::Access::Write);
            storeSnapshot(store, 0, 60);
        }
        // Opens its own connection for each call, read-only by SQLiteCpp's default, so looking at
        // the layout number cannot change it.
        auto layout = [&] { return SQLite::Database(path).execAndGet("PRAGMA user_version").getInt(); };
        {
            SQLite::Database db(path, SQLite::OPEN_READWRITE);
            // Takes the new history back to layout 4: the table goes and the number is lowered.
            // Both are needed, as the number tells a writer which layout it finds.
            db.exec("DROP TABLE fired_alerts; PRAGMA user_version = 4");
            if (earlierLog)
                db.exec("CREATE TABLE fired_alerts (id INTEGER PRIMARY KEY, rule TEXT NOT NULL, pair INTEGER NOT NULL, "
                        "snapshot_id INTEGER NOT NULL, taken_at INTEGER NOT NULL, value REAL NOT NULL); "
                        "INSERT INTO fired_alerts (rule, pair, snapshot_id, taken_at, value) "
                        "VALUES ('EUR/USD longShare above 50', 1, 1, 1260785133, 60)");
        }
        // Opens a new log for reading on each call, so what it lists comes from the file and not
        // from a log opened earlier.
        auto fired = [&] {
            std::vector<FiredAlert> all;
            AlertLog(path, HistoryStore::Access::Read).forEach(PairFilter::all(), [&](const FiredAlert& a) {
                return all.push_back(a), true;
            });
            return all;
        };
        // Read as it is: nothing made, what is there listed.
        EXPECT_EQ(fired().size(), earlierLog ? 1u : 0u);
        // Still 4 after a read: upgrading is left to a writer.
        EXPECT_EQ(layout(), 4);
        const FiredAlert now{"EUR/USD longShare crosses-above 70", 1, 1, kT0, 75};
        // The first writer raises the layout and adds its alert. A row of the earlier log has to
        // survive this, hence two alerts in the second round of the loop.
        AlertLog(path, HistoryStore::Access::Write).add(std::vector{now});
        EXPECT_EQ(layout(), kHistorySchemaVersion);
        const std::vector<FiredAlert> all = fired();
        ASSERT_EQ(all.size(), earlierLog ? 2u : 1u);
        EXPECT_EQ(all.back(), now);
        // Both alerts name snapshot 1, so asking the store by that id has to give the same list in
        // the same order as the log.
        const std::vector<std::int64_t> ids{1};
        EXPECT_EQ(HistoryStore(path, HistoryStore::Access::Read).firedAlertsOf(ids), all);
    }
}

} // namespace
} // namespace pelmora::test
