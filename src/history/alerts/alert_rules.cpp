// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/alerts/alert_rules.h"

#include "base/bounded_read.h"
#include "base/file_lock.h"
#include "base/pairs.h"
#include "base/platform.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <algorithm>
#include <cctype>


namespace pelmora {

namespace {

// Parses, stores and evaluates alert rules, and turns them back into text. A line is split into
// words and parsed into an AlertRule, whose text form parses back to the same rule; loading,
// saving and showing fired alerts all rest on that round trip. Evaluation takes a figure out of a
// snapshot, tests it against the threshold, and compares with the previous snapshot to decide
// whether the rule fires now. Bad rules raise AlertRuleError with a text meant for the user. The
// enums and their name arrays are matched by position, so they must keep the same order.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (true) {
        // Counting \r as a blank lets a file with Windows line ends parse like any other.
        at = text.find_first_not_of(" \t\r", at);
        if (at == std::string_view::npos)
            return out;
        // With no blank after the last word, find_first_of gives npos, which min turns into the
        // end of the text.
        const std::size_t end = std::min(text.find_first_of(" \t\r", at), text.size());
        out.push_back(text.substr(at, end - at));
        at = end;
    }
}

// Joins names with commas and a final "or": the four tests become "above, below, crosses-above or
// crosses-below".
template <std::size_t N>
std::string choices(const std::array<std::string_view, N>& names)
{
    std::string out;
    for (std::size_t k = 0; k < N; ++k)
        out += std::string(k == 0 ? "" : k + 1 == N ? " or " : ", ") + std::string(names[k]);
    return out;
}

bool sameLetters(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values, which a plain char can hold for bytes
               // outside ASCII, hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Names are taken in any case, as pairs are.
template <std::size_t N>
std::optional<std::size_t> indexOf(const std::array<std::string_view, N>& names, std::string_view name)
{
    for (std::size_t k = 0; k < N; ++k)
        if (sameLetters(names[k], name))
            return k;
    return std::nullopt;
}

// Both ends are inclusive. `what` completes a sentence of the form "longShare is ...", so its
// wording must fit after "is".
struct Reach {
    double least;
    double most;
    const char* what;
};

// The values a signal can take.
Reach reachOf(SignalName signal)
{
    switch (signal) {
    case SignalName::LongShare:
    case SignalName::BuyOrderShare:
    case SignalName::LosingLongShare:
    case SignalName::LosingShortShare:
        return {0, 100, "a share in percent, from 0 to 100"};
    case SignalName::LongShareChange:
        return {-100, 100, "a change in points, from -100 to 100"};
    default:
        return {0, std::numeric_limits<double>::max(), "never below 0"};
    }
}


// from_chars ignores the locale, so the decimal point is always ".". The whole word must be used
// up: "1,0850" stops at the comma and is refused. It also accepts "inf" and "nan", which the
// isfinite test turns away.
std::optional<double> number(std::string_view text)
{
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Without a precision, to_chars writes the shortest text that reads back as the same double, so
// 70.0 becomes "70". sameAlertRule relies on this when it compares a reloaded threshold with ==.
std::string numberText(double value)
{
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::to_string(value);
}

AlertRule parseWords(std::span<const std::string_view> w)
{
    // Exactly four words are expected, so a caller with the two "added" words of a saved line must
    // cut them off first.
    if (w.size() != 4)
        throw AlertRuleError("An alert rule is a pair, a signal, a test and a number, as in "
                             "'EUR/USD longShare crosses-above 70'.");
    AlertRule rule;
    const PairInfo* pair = findPairLeniently(w[0]);
    if (!pair) {
        std::string pairs;
        for (const PairInfo& p : pairTable())
            pairs += (pairs.empty() ? "" : ", ") + std::string(p.text);
        throw AlertRuleError("There is no pair '" + escapedText(w[0]) + "'; the pairs are " + pairs + ".");
    }
    rule.pairKind = pair->kind;
    const std::optional<SignalName> signal = signalNamed(w[1]);
    if (!signal)
        throw AlertRuleError("There is no signal '" + escapedText(w[1]) + "'; the signals are " +
                             choices(kSignalNames) + ".");
    rule.signal = *signal;
    const std::optional<std::size_t> test = indexOf(kAlertTestNames, w[2]);
    if (!test)
        throw AlertRuleError("There is no test '" + escapedText(w[2]) + "'; the tests are " +
                             choices(kAlertTestNames) + ".");
    // The position in kAlertTestNames is the enum's value; reordering one without the other would
    // change what a rule means.
    rule.test = static_cast<AlertTest>(*test);
    const std::optional<double> threshold = number(w[3]);
    if (!threshold)
        throw AlertRuleError("'" + escapedText(w[3]) + "' is no number; a rule ends with one, as in 70 or 1.0850.");
    rule.threshold = *threshold;
    // A number the signal can never reach would make a rule that never fires.
    const auto [least, most, what] = reachOf(rule.signal);
    // The limits themselves pass here, so "longShare above 100" still loads from a file;
    // checkNewAlertRule is stricter for rules being added.
    if (rule.threshold < least || rule.threshold > most)
        throw AlertRuleError("'" + escapedText(w[3]) + "' is out of reach: " + escapedText(w[1]) + " is " + what + ".");
    return rule;
}

constexpr std::string_view kAdded = "added";

} // namespace

bool isPriceLevel(SignalName signal)
{
    return signal == SignalName::BuyStopsPrice || signal == SignalName::SellStopsPrice;
}

std::string_view signalName(SignalName signal)
{
    return kSignalNames[static_cast<std::size_t>(signal)];
}

std::optional<SignalName> signalNamed(std::string_view name)
{
    const std::optional<std::size_t> k = indexOf(kSignalNames, name);
    return k ? std::optional(static_cast<SignalName>(*k)) : std::nullopt;
}

std::optional<double> signalValue(const SnapshotSignals& s, SignalName signal)
{
    // Price and value come from the same optional cluster, so a snapshot without that cluster has
    // neither figure.
    const auto price = [](const std::optional<StopCluster>& c) { return c ? std::optional(c->price) : std::nullopt; };
    const auto value = [](const std::optional<StopCluster>& c) {
        return c ? std::optional(static_cast<double>(c->value)) : std::nullopt;
    };
    switch (signal) {
    case SignalName::LongShare:
        return s.longShare;
    case SignalName::BuyOrderShare:
        return s.buyOrderShare;
    case SignalName::LosingLongShare:
        return s.losingLongShare;
    case SignalName::LosingShortShare:
        return s.losingShortShare;
    case SignalName::BuyStopsValue:
        return value(s.buyStops);
    case SignalName::SellStopsValue:
        return value(s.sellStops);
    case SignalName::BuyStopsPrice:
        return price(s.buyStops);
    case SignalName::SellStopsPrice:
        return price(s.sellStops);
    case SignalName::LongShareChange:
        // Leaves the switch for the return below it, which also gives the function a result on
        // every path.
        break;
    }
    return s.longShareChange;
}

AlertRule parseAlertRule(std::string_view text)
{
    // The words are views into `text` and must not outlive it; the rule returned holds no view.
    const std::vector<std::string_view> w = words(text);
    return parseWords(w);
}

namespace {

// "EUR/USD longShare crosses-above ": the rule before its level.
std::string ruleWords(const AlertRule& rule)
{
    const PairInfo* pair = findPair(rule.pairKind);
    return std::string(pair ? pair->text : "?") + " " + std::string(signalName(rule.signal)) + " " +
           std::string(kAlertTestNames[static_cast<std::size_t>(rule.test)]) + " ";
}

} // namespace

std::string alertRuleText(const AlertRule& rule)
{
    return ruleWords(rule) + numberText(rule.threshold);
}

std::string defaultAlertRulesPath()
{
#ifdef _WIN32
    const std::string folder = UserFolder(UserFolderKind::Config);
    return folder.empty() ? folder : folder + "\\alerts.conf";
#else
    // A variable that is set but empty counts as unset, otherwise the path would begin at the root
    // folder.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::string(config) + "/pelmora/alerts.conf";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config/pelmora/alerts.conf";
    return {};
#endif
}

std::vector<AlertRule> loadAlertRules(const std::string& path)
{
    // `text` must live through the whole loop, as each line and word is a view into it.
    const std::optional<std::string> text = ReadSmallFile(path, "The alert rules");
    if (!text)
        return {};
    std::vector<AlertRule> rules;
    std::string_view rest = *text;
    // The number goes up for blank and comment lines too, so an error names the line as an editor
    // counts it.
    for (int number = 1; !rest.empty(); ++number) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        // The last line may lack a newline; then end + 1 would pass the end of the view, and
        // remove_prefix must not be given more than its size.
        rest.remove_prefix(std::min(end + 1, rest.size()));
        std::vector<std::string_view> w = words(line);
        if (w.empty() || w[0].starts_with('#'))
            continue;
        try {
            // A rule as saved: its words, then "added" and the time it was added.
            std::int64_t addedAt = 0;
            // A line written by hand has just four words and keeps addedAt at 0, so an earlier
            // snapshot taken at any time since 1970 counts as previous for it.
            if (w.size() == 6 && w[4] == kAdded) {
                const auto [at, ec] = std::from_chars(w[5].data(), w[5].data() + w[5].size(), addedAt);
                if (ec != std::errc() || at != w[5].data() + w[5].size())
                    throw AlertRuleError("'" + escapedText(w[5]) + "' is no time in seconds since 1970.");
                w.resize(4);
            }
            AlertRule rule = parseWords(w);
            rule.addedAt = addedAt;
            rules.push_back(rule);
        } catch (const AlertRuleError& e) {
            // One bad line ends the load: the caller gets an exception and no partial list, so
            // changeAlertRules never writes back a file with rules dropped.
            throw AlertRuleError("Line " + std::to_string(number) + " of the alert rules " + quotedFileName(path) +
                                 ": " + e.what());
        }
    }
    return rules;
}

void saveAlertRules(const std::string& path, std::span<const AlertRule> rules)
{
    std::string text = "# Pelmora alert rules: PAIR SIGNAL TEST NUMBER, then when the rule was added\n"
                       "# (seconds since 1970 UTC).\n";
    // The text is built from the rules alone, so comments and blank lines of the old file are not
    // carried over.
    for (const AlertRule& rule : rules)
        text += alertRuleText(rule) + " " + std::string(kAdded) + " " + std::to_string(rule.addedAt) + "\n";
    if (const std::string failure = WriteSmallFile(path, text); !failure.empty())
        throw Error("The alert rules " + quotedFileName(path) + " cannot be written (" + failure +
                    "). The rules there are unchanged.");
}

std::vector<AlertRule> changeAlertRules(const std::string& path,
                                        const std::function<bool(std::vector<AlertRule>&)>& change)
{
    // The lock is taken before reading and held until the return. Locking only around the write
    // would let two programs read the same rules and the later one undo the other's change.
    const FileLock lock(path, "The alert rules");
    std::vector<AlertRule> rules = loadAlertRules(path);
    // If `change` throws or returns false, nothing is written.
    if (change(rules))
        saveAlertRules(path, rules);
    return rules;
}

bool sameAlertRule(const AlertRule& a, const AlertRule& b)
{
    // Leaves out addedAt, unlike operator==, so adding the same rule at a later time still counts
    // as a duplicate.
    return a.pairKind == b.pairKind && a.signal == b.signal && a.test == b.test && a.threshold == b.threshold;
}

void checkNewAlertRule(const AlertRule& rule, std::span<const AlertRule> kept)
{
    const std::string text = alertRuleText(rule);
    const Reach reach = reachOf(rule.signal);
    const bool above = rule.test == AlertTest::Above || rule.test == AlertTest::CrossesAbove;
    // The tests are strict, so a threshold at the limit is refused: no share satisfies "above 100"
    // or "below 0". The same number with the opposite test is fine, as in "below 100".
    if (above ? rule.threshold >= reach.most : rule.threshold <= reach.least)
        throw AlertRuleError("'" + text + "' can never hold: " + std::string(signalName(rule.signal)) + " is " +
                             reach.what + ".");
    const auto same =
        std::find_if(kept.begin(), kept.end(), [&](const AlertRule& k) { return sameAlertRule(k, rule); });
    // Rules are counted from 1 for the user, so a match at index 0 is reported as rule 1.
    if (same != kept.end())
        throw AlertRuleError("'" + text + "' is kept already, as rule " + std::to_string(same - kept.begin() + 1) + ".");
}

std::string newAlertRuleWarning(const AlertRule& rule, std::int64_t storedOfPair, bool levelReached)
{
    const PairInfo* pair = findPair(rule.pairKind);
    const std::string name = pair ? std::string(pair->text) : "?";
    // This comes before the price check, since with nothing stored levelReached is false for lack
    // of data and would give the wrong reason.
    if (storedOfPair == 0)
        return "There is no " + name + " snapshot yet to compare '" + alertRuleText(rule) +
               "' with; the rule is kept.";
    if (isPriceLevel(rule.signal) && !levelReached)
        return numberText(rule.threshold) + " is further from every stored " + name +
               " price than its pictures reach; the rule '" + alertRuleText(rule) + "' is kept.";
    return {};
}

bool alertHolds(const AlertRule& rule, const std::optional<double>& value)
{
    // A missing figure satisfies no test, neither above nor below.
    if (!value)
        return false;
    const bool above = rule.test == AlertTest::Above || rule.test == AlertTest::CrossesAbove;
    // A value equal to the threshold holds for neither side: 70 is not above 70 and not below 70.
    return above ? *value > rule.threshold : *value < rule.threshold;
}

bool alertFires(const AlertRule& rule, const AlertPoint& now, const std::optional<AlertPoint>& previous)
{
    if (!alertHolds(rule, signalValue(now.figures, rule.signal)))
        return false;
    const bool crossing = rule.test == AlertTest::CrossesAbove || rule.test == AlertTest::CrossesBelow;
    // A crossing needs a figure on both sides, so a first snapshot or a previous one without the
    // figure does not fire. For crosses-above 70, going from 70 to 70.5 fires and from 71 to 72
    // does not. addedAt plays no part here.
    if (crossing)
        return previous && signalValue(previous->figures, rule.signal) &&
               !alertHolds(rule, signalValue(previous->figures, rule.signal));
    // Stays quiet while the test goes on holding. Take "above 70" added at time 1000, with 75
    // before and 76 now: a previous snapshot taken at 1050 keeps it quiet, one taken at 900 is
    // ignored and the rule fires.
    return !(previous && previous->takenAt >= rule.addedAt && alertHolds(rule, signalValue(previous->figures, rule.signal)));
}

std::vector<FiredAlert> firedAlerts(std::span<const AlertRule> rules, std::int16_t pairKind, const AlertPoint& now,
                                    const std::optional<AlertPoint>& previous)
{
    std::vector<FiredAlert> fired;
    // The value can be dereferenced because alertFires returns true only when the current figure
    // exists; the && order keeps that check first.
    for (const AlertRule& rule : rules)
        if (rule.pairKind == pairKind && alertFires(rule, now, previous))
            fired.push_back({alertRuleText(rule), pairKind, now.snapshotId, now.takenAt,
                             *signalValue(now.figures, rule.signal)});
    return fired;
}

std::string figureText(SignalName signal, double value, std::int16_t pairKind, const FormatSettings& fs)
{
    switch (signal) {
    case SignalName::LongShare:
    case SignalName::BuyOrderShare:
    case SignalName::LosingLongShare:
    case SignalName::LosingShortShare:
        return formatFixed(value, 1, fs) + " %";
    case SignalName::LongShareChange:
        return formatFixed(value, 1, fs) + " points";
    case SignalName::BuyStopsValue:
    case SignalName::SellStopsValue:
        return formatFixed(value, 0, fs) + " px";
    case SignalName::BuyStopsPrice:
    case SignalName::SellStopsPrice:
        // Prices leave the switch for formatPrice, which needs the pair to choose the decimals;
        // the other figures do not use pairKind.
        break;
    }
    return formatPrice(value, pairKind, fs);
}

namespace {

// A fired alert keeps its rule as text, so the signal needed for formatting is parsed back out of
// it. A text that does not parse gives an empty result instead of an exception, so one such entry
// cannot stop a list from being shown.
std::optional<AlertRule> ruleOf(const FiredAlert& alert)
{
    try {
        return parseAlertRule(alert.rule);
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace

std::string firedValueText(const FiredAlert& alert, const FormatSettings& fs)
{
    const std::optional<AlertRule> rule = ruleOf(alert);
    // Without a parsed rule the unit is unknown, so the bare number is shown.
    return rule ? figureText(rule->signal, alert.value, rule->pairKind, fs) : formatFixed(alert.value, 1, fs);
}

std::string firedRuleText(const FiredAlert& alert, const FormatSettings& fs)
{
    const std::optional<AlertRule> rule = ruleOf(alert);
    if (!rule)
        return alert.rule;
    // Only the level is reformatted, so a threshold kept as "70" for longShare is shown with one
    // decimal and the percent sign.
    return ruleWords(*rule) + figureText(rule->signal, rule->threshold, rule->pairKind, fs);
}

} // namespace pelmora
