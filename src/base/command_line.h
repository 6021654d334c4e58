// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "base/error.h"
#include "pelmora_version.h"

#include <string>
#include <string_view>

namespace pelmora {

// What each program prints for --version: its name and the version.
inline std::string versionText(std::string_view program)
{
    return std::string(program) + " " + PELMORA_VERSION + "\n";
}

// A wrong command line: what is wrong, and where the whole usage is. The
// program then exits with kUsageExitCode.
inline std::string usageErrorText(std::string_view program, std::string_view why)
{
    const std::string name(program);
    // What the user typed is echoed in `why`: a control byte there could
    // rewrite the terminal's lines.
    return name + ": " + escapedText(why) + "\nTry '" + name + " --help' for more information.\n";
}

inline constexpr int kUsageExitCode = 2;

} // namespace pelmora
