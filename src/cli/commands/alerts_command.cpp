// SPDX-License-Identifier: GPL-3.0-or-later
// `pelmora-history alerts`: the alert rules in the user's settings folder,
// and the alerts that fired. Its actions are declared as commands are.
#include "cli/commands/command_table.h"
#include "cli/commands/history_command.h"

#include "base/error.h"
#include "cli/history_output.h"
#include "cli/signals_output.h"
#include "history/alerts/alert_log.h"
#include "history/alerts/alert_rules.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace pelmora {

namespace {

using namespace shared_option;
using Opens = HistoryCommand::Opens;
using Definition = HistoryCommand::Definition;

// Runs the alerts command by handing each call to one of four small action objects.
// AlertsCommand::prepare picks the action from the first argument, strips that word, checks the
// remaining arguments and options against the action's own definition, and then lets the action
// prepare. AlertsCommand::run supplies the path of the rules file and runs the chosen action, so
// prepare has to come first. Action names must start with this prefix, because word() cuts off its
// length to get what the user types.
constexpr std::string_view kAlerts = "alerts ";

// One action, named "alerts add" and so on; run with the rules' file.
class AlertsAction : public HistoryCommand {
public:
    using HistoryCommand::HistoryCommand;
    // "add": what the user types after alerts.
    std::string_view word() const { return definition().name.substr(kAlerts.size()); }
    // Set by AlertsCommand::run just before the action runs; it is still empty during prepare, so
    // file work belongs in run.
    std::string rulesPath;
};

class ListRules : public AlertsAction {
public:
    ListRules()
        : AlertsAction(Definition("alerts list", "the rules, numbered").refusingArguments("takes nothing more"))
    {
    }
    int run(CommandContext& c) override
    {
        // The number shown is just the position in the list, and it is what "alerts remove"
        // expects. Removing rule 2 of 3 therefore turns rule 3 into rule 2.
        const std::vector<AlertRule> rules = loadAlertRules(rulesPath);
        for (std::size_t k = 0; k < rules.size(); ++k)
            c.out.buffer() += std::to_string(k + 1) + "  " + alertRuleText(rules[k]) + "\n";
        return 0;
    }
};

class AddRule : public AlertsAction {
public:
    AddRule()
        : AlertsAction(Definition("alerts add", "adds a rule")
                           .takeArguments("RULE", 1, kAnyNumber,
                                          "a rule, e.g. \"EUR/USD longShare crosses-above 70\""))
    {
    }
    // Only joins the words; parsing waits for run. The text is appended to rule_, so prepare is
    // meant to be called once per object.
    void prepare(CommandContext& c) override
    {
        // The rule's words may come one an argument or in one.
        for (std::size_t k = 0; k < c.arguments.positional.size(); ++k)
            rule_ += (k > 0 ? " " : "") + c.arguments.positional[k];
    }
    int run(CommandContext& c) override
    {
        // Parsed before changeAlertRules is called, so text that fails to parse never gets as far
        // as the stored rules.
        AlertRule rule = parseAlertRule(rule_);
        rule.addedAt =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        // The new rule is checked inside the callback, against the very list it is appended to. As
        // it goes in last, the size of the returned list serves as its number in the message.
        const std::vector<AlertRule> rules = changeAlertRules(rulesPath, [&](std::vector<AlertRule>& r) {
            checkNewAlertRule(rule, r);
            r.push_back(rule);
            return true;
        });
        c.out.buffer() += "Added rule " + std::to_string(rules.size()) + ": " + alertRuleText(rule) + "\n";
        // The warning comes after the rule has been added and does not alter the result of 0. It
        // goes to stderr, apart from the action's normal output.
        if (const std::string warning = newAlertRuleWarning(rule, c.db); !warning.empty())
            std::fprintf(stderr, "Warning: %s\n", warning.c_str());
        return 0;
    }

private:
    std::string rule_;
};

class RemoveRule : public AlertsAction {
public:
    RemoveRule()
        : AlertsAction(Definition("alerts remove", "takes a rule out by its number")
                           .takeArguments("N", 1, 1, "the number of one rule"))
    {
    }
    void prepare(CommandContext& c) override
    {
        // Relies on the definition asking for exactly one argument, which checkArguments looks at
        // before this method is called.
        const std::string& text = c.arguments.positional[0];
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number_);
        // The whole text must be used up: "2x" stops at the x and is refused. "-1" and "+1" fail
        // to parse into an unsigned number, a number too large sets ec, and 0 is caught by the
        // last test.
        if (ec != std::errc() || end != text.data() + text.size() || number_ < 1)
            throw UsageError{"'" + text + "' is not the number of a rule"};
    }
    int run(CommandContext& c) override
    {
        AlertRule gone;
        // The upper bound can be tested only here, where the list is at hand. The throw comes
        // before the erase, so the list is untouched when the number is too high.
        changeAlertRules(rulesPath, [&](std::vector<AlertRule>& rules) {
            if (number_ > rules.size())
                throw Error("There is no rule " + std::to_string(number_) + ": " +
                            counted(static_cast<std::int64_t>(rules.size()), "rule") + " in " +
                            quotedFileName(rulesPath) + ".");
            // Copied before the erase because the message below still needs the rule's text.
            // Numbers start at 1 and indexes at 0, so rule 2 is rules[1].
            gone = rules[number_ - 1];
            rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(number_ - 1));
            return true;
        });
        c.out.buffer() += "Removed rule " + std::to_string(number_) + ": " + alertRuleText(gone) + "\n";
        return 0;
    }

private:
    std::size_t number_ = 0;
};

class FiredAlerts : public AlertsAction {
public:
    FiredAlerts()
        : AlertsAction(Definition("alerts fired", "the alerts that fired, oldest first")
                           .take(kPair)
                           .refusingArguments("takes nothing more"))
    {
    }
    int run(CommandContext& c) override
    {
        // Opened for reading, as this action only lists. The pair option narrows the listing.
        AlertLog log(c.db, HistoryStore::Access::Read);
        // Each alert becomes one line of JSON, with a chance to flush after it, so a long log need
        // not pile up in the buffer.
        log.forEach(c.shared.snapshots.pair, [&](const FiredAlert& alert) {
            c.out.buffer() += firedAlertJson(alert).dump() + "\n";
            c.out.maybeFlush();
            return true;
        });
        return 0;
    }
};

using Actions = std::vector<std::unique_ptr<AlertsAction>>;

// In the order the usage names them; the first is what `alerts` alone does.
Actions makeActions()
{
    // Added one by one because unique_ptr cannot be copied out of an initializer list.
    Actions actions;
    actions.push_back(std::make_unique<ListRules>());
    actions.push_back(std::make_unique<AddRule>());
    actions.push_back(std::make_unique<RemoveRule>());
    actions.push_back(std::make_unique<FiredAlerts>());
    return actions;
}

// "list, add, remove or fired"
std::string actionWords(const Actions& actions)
{
    std::string text;
    // The first word gets no separator, even if it is also the last. With four actions, the second
    // and third get a comma and the fourth gets " or ".
    for (std::size_t k = 0; k < actions.size(); ++k)
        text += std::string(k == 0 ? "" : k + 1 == actions.size() ? " or " : ", ") + std::string(actions[k]->word());
    return text;
}

// "[list | add RULE | remove N | fired]", kept for the program's life as a
// definition's texts are.
std::string_view actionSynopsis()
{
    // Built once, on first use, from a temporary set of actions. The words are copied into the
    // static string, so the returned view stays valid after those actions are gone.
    static const std::string text = [] {
        std::string s;
        for (const auto& action : makeActions()) {
            const Definition& d = action->definition();
            s += (s.empty() ? "[" : " | ") + std::string(action->word()) +
                 (d.arguments.empty() ? "" : " " + std::string(d.arguments));
        }
        return s + "]";
    }();
    return text;
}

class AlertsCommand : public HistoryCommand {
public:
    // Accepts any number of arguments and the pair option for all actions alike, since the action
    // is not yet known; prepare then applies the chosen action's narrower rules.
    AlertsCommand()
        : HistoryCommand(Definition("alerts", "lists, adds and removes alert rules; lists the alerts that fired")
                             .take(kPair)
                             .takeArguments(actionSynopsis(), 0, kAnyNumber, "an action")
                             .opening(Opens::Nothing)
                             .withNotes("RULE: PAIR SIGNAL TEST NUMBER, e.g. \"EUR/USD longShare crosses-above 70\";\n"
                                        "SIGNAL: longShare, buyOrderShare, losingLongShare, losingShortShare,\n"
                                        "buyStopsValue, sellStopsValue, buyStopsPrice, sellStopsPrice, longShareChange;\n"
                                        "TEST: above, below, crosses-above, crosses-below. Rules are kept in\n"
                                        "$XDG_CONFIG_HOME/pelmora/alerts.conf. fired: one JSON object a line, oldest\n"
                                        "first, of the pair given with --pair or of all.\n"))
        , actions_(makeActions())
    {
    }
    void prepare(CommandContext& c) override
    {
        // A reference, so erasing the action word below also changes what the action's own prepare
        // sees.
        std::vector<std::string>& a = c.arguments.positional;
        const std::string word = a.empty() ? std::string(actions_.front()->word()) : a.front();
        const auto found = std::find_if(actions_.begin(), actions_.end(),
                                        [&](const auto& action) { return action->word() == word; });
        if (found == actions_.end())
            throw UsageError{"alerts takes " + actionWords(actions_) + ", not '" + word + "'"};
        action_ = found->get();
        // After this, positional[0] is the action's own first argument. With no arguments the
        // default action was taken and there is no word to remove.
        if (!a.empty())
            a.erase(a.begin());
        action_->definition().checkArguments(a);
        // An option of another action: said which one takes it.
        for (const GivenOption& given : c.arguments.options) {
            // kDb is let through for every action without a look at its definition. Other options
            // must be listed by the chosen action.
            if (given.option == &kDb || takes(*action_, *given.option))
                continue;
            // Giving the pair option to "alerts list" names "alerts fired" here. An option added
            // to this command needs an action that takes it, or the message has nothing to name.
            std::string takers;
            for (const auto& action : actions_)
                if (takes(*action, *given.option))
                    takers += (takers.empty() ? "" : " or ") + std::string(action->definition().name);
            throw UsageError{std::string(given.option->name) + " goes with " + takers};
        }
        // Comes last, so the action can count on checked arguments.
        action_->prepare(c);
    }
    int run(CommandContext& c) override
    {
        action_->rulesPath = defaultAlertRulesPath();
        // Checked before the action runs, so none of them is started with an empty path.
        if (action_->rulesPath.empty())
            throw Error("No settings folder for the alert rules: neither XDG_CONFIG_HOME nor HOME is set.");
        return action_->run(c);
    }

private:
    static bool takes(const HistoryCommand& command, const Option& option)
    {
        // Options are matched by address, so both sides must refer to the same Option object, not
        // to an equal copy.
        const std::vector<OptionUse>& uses = command.definition().options;
        return std::any_of(uses.begin(), uses.end(), [&](const OptionUse& use) { return use.option == &option; });
    }

    Actions actions_;
    // Points into actions_, which owns the object and is not changed after construction. Null
    // until prepare has chosen.
    AlertsAction* action_ = nullptr;
};

} // namespace

// The one way in from outside: the classes themselves stay in the unnamed namespace, and callers
// see a HistoryCommand.
std::unique_ptr<HistoryCommand> makeAlertsCommand()
{
    return std::make_unique<AlertsCommand>();
}

} // namespace pelmora
