// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command lines of the command-line tools: options declared as a table,
// parsed in one pass, and the usage text built from the same table.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// A command line the program cannot run: it says why and points to --help
// (exit kUsageExitCode).
struct UsageError {
    std::string why;
};

// One option: "--pair PAIR", a flag ("--include-hidden"), or one whose value
// may be left out ("--store [DB]": only "--store=DB" or the argument after it).
struct Option {
    enum class Value { Needed, None, Optional };
    std::string_view name;       // "--pair"
    std::string_view valueName;  // "PAIR" in the usage
    std::string_view help;       // one line for a command's --help
    Value value = Value::Needed;
    std::string_view needs = "a value";  // "--pair needs a pair"
};

// How a command takes an option.
struct OptionUse {
    enum class Times { Optional, Required, Repeated };
    const Option* option;
    Times times = Times::Optional;
    // What the option does for this command, where it differs from its own help.
    std::string_view help{};
};

// One option as given, with where it stood among the positional arguments.
struct GivenOption {
    const Option* option;
    std::optional<std::string> value;
    std::size_t positionalBefore = 0;  // how many positional arguments came before it
    bool followedByArgument = false;   // the next argument is not an option
};

struct Arguments {
    std::vector<GivenOption> options;
    std::vector<std::string> positional;

    bool has(const Option& option) const;
    // The value of an option given once; nullopt when it was not given.
    std::optional<std::string> value(const Option& option) const;
    // Every value given, in order.
    std::vector<std::string> values(const Option& option) const;
};

// Parses `args` ("--name value", "--name=value", positional arguments; "-" is
// positional). Raises UsageError on an option not in `uses`, a value left
// out, an option given twice that is taken once, and a required one missing
// (`who` names the command in that message).
Arguments parseArguments(std::span<const OptionUse> uses, std::span<const std::string_view> args,
                         std::string_view who);

// "--pair PAIR", "[--pair PAIR]", "[--pair PAIR]...", "[--store [DB]]".
std::string optionSynopsis(const OptionUse& use);

// The words joined by blanks into lines of at most 79 characters, the first
// going on from `column`, the later ones indented by `indent`; ends with a
// newline.
std::string wrapWords(const std::vector<std::string>& words, std::size_t column, std::size_t indent);
// The same for the words of a text.
std::string wrapText(std::string_view text, std::size_t column, std::size_t indent);

// "  --pair PAIR         its help", the help from `column` on, wrapped.
// `help`: the text for one command, where it differs from the option's own.
std::string optionHelpLine(const Option& option, std::size_t column, std::string_view help = {});

// A pair as the user may type it (findPairLeniently); raises UsageError
// naming the five pairs.
std::int16_t pairOption(std::string_view name);

// The picture server address of --server; raises UsageError when it cannot be used.
std::string serverOption(std::string_view address);

} // namespace pelmora
