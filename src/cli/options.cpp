// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/options.h"

#include "base/pairs.h"
#include "base/picture_server.h"

#include <algorithm>

namespace pelmora {

// Splits a command line into options and positional arguments by a command's table of options, and
// builds the usage and help text from those same options. parseArguments fills an Arguments in one
// pass, after which has, value and values answer questions about it. They find an option by the
// address of its Option object, not by its name, so callers must ask with the very object the
// table points to. Whatever the user got wrong leaves as a thrown UsageError.
bool Arguments::has(const Option& option) const
{
    return std::any_of(options.begin(), options.end(), [&](const GivenOption& g) { return g.option == &option; });
}

// The first match wins. nullopt also comes back for an option given without its optional value;
// has() tells that case from an absent option.
std::optional<std::string> Arguments::value(const Option& option) const
{
    for (const GivenOption& g : options)
        if (g.option == &option)
            return g.value;
    return std::nullopt;
}

// Occurrences without a value are skipped, so the result can be shorter than the number of times
// the option was given.
std::vector<std::string> Arguments::values(const Option& option) const
{
    std::vector<std::string> out;
    for (const GivenOption& g : options)
        if (g.option == &option && g.value)
            out.push_back(*g.value);
    return out;
}

Arguments parseArguments(std::span<const OptionUse> uses, std::span<const std::string_view> args,
                         std::string_view who)
{
    Arguments out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (!arg.starts_with("-") || arg == "-") {
            out.positional.emplace_back(arg);
            continue;
        }
        // Without '=', eq is npos and the name is the whole argument. Only the first '=' splits:
        // "--a=b=c" gives the name "--a" and the value "b=c".
        const std::size_t eq = arg.find('=');
        const std::string_view name = arg.substr(0, eq);
        const auto use = std::find_if(uses.begin(), uses.end(), [&](const OptionUse& u) { return u.option->name == name; });
        if (!arg.starts_with("--") || use == uses.end())
            throw UsageError{"unknown option '" + std::string(name) + "'"};
        const Option& option = *use->option;
        // The current option is pushed only at the end of the round, so has() sees earlier ones
        // alone.
        if (use->times != OptionUse::Times::Repeated && out.has(option))
            throw UsageError{std::string(name) + " is given twice; " + std::string(who) + " takes one"};
        // Both facts are taken before a value is consumed, so for an option that needs one,
        // followedByArgument describes the argument that becomes its value.
        GivenOption given{&option, std::nullopt, out.positional.size(),
                          i + 1 < args.size() && !args[i + 1].starts_with("-")};
        // An optional value is read only after '='. For "--store DB" the value stays unset and DB
        // becomes positional; followedByArgument lets the caller notice it.
        if (eq != std::string_view::npos) {
            if (option.value == Option::Value::None)
                throw UsageError{std::string(name) + " takes no value"};
            given.value = std::string(arg.substr(eq + 1));
        } else if (option.value == Option::Value::Needed) {
            if (i + 1 >= args.size())
                throw UsageError{std::string(name) + " needs " + std::string(option.needs)};
            // Moving i on keeps the value from being parsed again. It is taken as it stands, even
            // when it begins with "-".
            given.value = std::string(args[++i]);
        }
        // Catches "--pair=" as well as an empty next argument. An option with an optional value
        // keeps the empty string.
        if (option.value == Option::Value::Needed && given.value->empty())
            throw UsageError{std::string(name) + " needs " + std::string(option.needs)};
        out.options.push_back(std::move(given));
    }
    for (const OptionUse& use : uses)
        if (use.times == OptionUse::Times::Required && !out.has(*use.option))
            throw UsageError{std::string(who) + " needs " + std::string(use.option->name)};
    return out;
}

std::string optionSynopsis(const OptionUse& use)
{
    const Option& o = *use.option;
    std::string text(o.name);
    if (o.value == Option::Value::Needed)
        text += " " + std::string(o.valueName);
    else if (o.value == Option::Value::Optional)
        text += " [" + std::string(o.valueName) + "]";
    if (use.times == OptionUse::Times::Required)
        return text;
    return "[" + text + "]" + (use.times == OptionUse::Times::Repeated ? "..." : "");
}

std::string wrapWords(const std::vector<std::string>& words, std::size_t column, std::size_t indent)
{
    constexpr std::size_t kWidth = 79;
    std::string text;
    std::size_t at = column;
    for (const std::string& word : words) {
        // The first word gets neither blank nor break, however long it is. The 1 counts the blank:
        // at 75, a word of 3 ends at 79 and fits, while one of 4 starts a new line.
        if (at > column && at + 1 + word.size() > kWidth) {
            text += "\n" + std::string(indent, ' ');
            at = indent;
        } else if (at > column) {
            text += ' ';
            ++at;
        }
        text += word;
        at += word.size();
    }
    return text + "\n";
}

std::string wrapText(std::string_view text, std::size_t column, std::size_t indent)
{
    std::vector<std::string> words;
    for (std::size_t from = 0; from < text.size();) {
        // The minimum turns npos into the end of the text, so the last word needs no blank after
        // it. Runs of blanks give no empty words.
        const std::size_t blank = std::min(text.find(' ', from), text.size());
        if (blank > from)
            words.emplace_back(text.substr(from, blank - from));
        from = blank + 1;
    }
    return wrapWords(words, column, indent);
}

std::string optionHelpLine(const Option& option, std::size_t column, std::string_view help)
{
    std::string line = "  " + std::string(option.name);
    if (!option.valueName.empty())
        line += option.value == Option::Value::Optional ? " [" + std::string(option.valueName) + "]"
                                                        : " " + std::string(option.valueName);
    // At least two blanks part the name from its help. "  --pair PAIR" has 13 characters: column
    // 22 pads it to 22, column 14 to 15.
    line.resize(std::max(column, line.size() + 2), ' ');
    return line + wrapText(help.empty() ? option.help : help, line.size(), column);
}

std::int16_t pairOption(std::string_view name)
{
    const PairInfo* pair = findPairLeniently(name);
    if (!pair)
        throw UsageError{"unknown pair '" + std::string(name) + "': a pair is " + pairNamesText() +
                         ", in any case and form (eur/usd, EURUSD, eur_usd)"};
    return pair->kind;
}

std::string serverOption(std::string_view address)
{
    const ServerAddressCheck check = CheckServerAddress(address);
    if (!check.problem.empty())
        throw UsageError{"--server " + ShownAddress(address) + ": " + check.problem};
    // The checked form of the address is returned, not the text as typed.
    return check.address;
}

} // namespace pelmora
