// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>
#include <vector>

namespace pelmora::test {

struct ProgramResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the program with the arguments (no shell) and collects both streams.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args);

// pelmora-read with the arguments.
ProgramResult runReader(const std::vector<std::string>& args);

// pelmora-history with the arguments.
ProgramResult runHistory(const std::vector<std::string>& args);

} // namespace pelmora::test
