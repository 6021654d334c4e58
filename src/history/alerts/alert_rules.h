// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Alert rules: a pair, a signal, a test and a number, as a user writes them
// ("EUR/USD longShare crosses-above 70"), kept one a line in a file of the
// user's settings folder, and evaluated after each store of a snapshot.
#include "base/error.h"
#include "base/numbers.h"
#include "history/analysis/signals.h"
#include "history/store/fired_alert.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

enum class SignalName {
    LongShare,
    BuyOrderShare,
    LosingLongShare,
    LosingShortShare,
    BuyStopsValue,
    SellStopsValue,
    BuyStopsPrice,
    SellStopsPrice,
    LongShareChange,
};
inline constexpr std::array<std::string_view, 9> kSignalNames{
    "longShare",     "buyOrderShare",  "losingLongShare", "losingShortShare", "buyStopsValue",
    "sellStopsValue", "buyStopsPrice", "sellStopsPrice",  "longShareChange"};
std::string_view signalName(SignalName signal);
std::optional<SignalName> signalNamed(std::string_view name);
// The named figure of a snapshot; empty where it has none.
std::optional<double> signalValue(const SnapshotSignals& figures, SignalName signal);

enum class AlertTest { Above, Below, CrossesAbove, CrossesBelow };
inline constexpr std::array<std::string_view, 4> kAlertTestNames{"above", "below", "crosses-above", "crosses-below"};

struct AlertRule {
    std::int16_t pairKind = 1;
    SignalName signal = SignalName::LongShare;
    AlertTest test = AlertTest::Above;
    double threshold = 0;
    // Seconds since 1970 UTC: an above or below rule fires on the first
    // snapshot that holds from then on.
    std::int64_t addedAt = 0;

    friend bool operator==(const AlertRule&, const AlertRule&) = default;
};

// A rule refused, with the reason.
class AlertRuleError : public Error {
public:
    using Error::Error;
};

// "PAIR SIGNAL TEST NUMBER", words separated by blanks; the pair as
// "EUR/USD" or "EUR_USD". The rule's addedAt stays 0.
AlertRule parseAlertRule(std::string_view text);
// The same rule, whenever it was added: pair, signal, test and number.
bool sameAlertRule(const AlertRule& a, const AlertRule& b);
// Refuses, with the reason, a rule to be added that is the same as one kept
// (pair, signal, test and number) or one that can never hold.
void checkNewAlertRule(const AlertRule& rule, std::span<const AlertRule> kept);
// What to warn of a new rule that is kept all the same, or empty: a pair with
// no snapshot stored yet, or a price level that no stored snapshot of the
// pair reaches with its pictures.
std::string newAlertRuleWarning(const AlertRule& rule, std::int64_t storedOfPair, bool levelReached);
// A price level alone looks at the prices stored.
bool isPriceLevel(SignalName signal);

// The rule as parseAlertRule reads it: "EUR/USD longShare crosses-above 70".
std::string alertRuleText(const AlertRule& rule);

// $XDG_CONFIG_HOME/pelmora/alerts.conf, else ~/.config/pelmora/alerts.conf;
// empty when neither is set.
std::string defaultAlertRulesPath();

// The rules of the file, in its order; no file is no rule. Blank lines and
// lines starting with # are skipped. A line that is no rule raises, naming
// the file and the line.
std::vector<AlertRule> loadAlertRules(const std::string& path);
// Writes all rules to a new file beside `path` and renames it over `path`,
// so that a reader sees the old rules or the new ones, never a part. Makes
// the folder when missing.
void saveAlertRules(const std::string& path, std::span<const AlertRule> rules);

// Reads the rules, lets `change` change them and writes them back when it
// returns true, all under an advisory lock of the rules (see FileLock), so
// that programs changing them at once keep every change. Returns the rules
// as written (or as read, when nothing changed).
std::vector<AlertRule> changeAlertRules(const std::string& path,
                                        const std::function<bool(std::vector<AlertRule>&)>& change);

// The figures of a snapshot as a rule sees them.
struct AlertPoint {
    std::int64_t snapshotId = 0;
    std::int64_t takenAt = 0;
    SnapshotSignals figures;
};

// Whether the rule's test holds for a value: above and crosses-above hold
// above the number, below and crosses-below under it.
bool alertHolds(const AlertRule& rule, const std::optional<double>& value);

// Whether the rule fires on `now`, given the previous snapshot of the pair.
// A crossing fires when the test starts to hold between the two; above and
// below fire when the test holds now but did not hold on a previous
// snapshot taken since the rule was added (none such counts as not held).
bool alertFires(const AlertRule& rule, const AlertPoint& now, const std::optional<AlertPoint>& previous);

// A figure's value or level as it is: a price with the pair's decimals, a
// share with one decimal and " %", a change of the long share in points, a
// stop value as the bar length it is, in pixels. What the notices, the
// History window and the Timeline show of an alert.
std::string figureText(SignalName signal, double value, std::int16_t pairKind, const FormatSettings& fs);
// A fired alert's value, and its rule with the level written as its figure
// is ("EUR/USD buyStopsPrice above 1.2000"). A rule this program did not
// write keeps its text, and its value one decimal.
std::string firedValueText(const FiredAlert& alert, const FormatSettings& fs);
std::string firedRuleText(const FiredAlert& alert, const FormatSettings& fs);

// The rules of the pair that fire on `now`, in the rules' order.
std::vector<FiredAlert> firedAlerts(std::span<const AlertRule> rules, std::int16_t pairKind, const AlertPoint& now,
                                    const std::optional<AlertPoint>& previous);

} // namespace pelmora
