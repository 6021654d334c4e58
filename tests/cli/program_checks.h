// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <gtest/gtest.h>

#include <string>

namespace pelmora::test {

// A wrong command line gives two lines: "PROGRAM: <why>" and the hint to
// --help, never the whole usage.
inline void expectUsageError(const std::string& err, const std::string& program, const std::string& why)
{
    const std::string hint = "Try '" + program + " --help' for more information.\n";
    const std::size_t firstEnd = err.find('\n');
    ASSERT_NE(firstEnd, std::string::npos) << err;
    const std::string first = err.substr(0, firstEnd);
    EXPECT_EQ(first.rfind(program + ": ", 0), 0u) << err;
    EXPECT_NE(first.find(why), std::string::npos) << err;
    EXPECT_EQ(err.substr(firstEnd + 1), hint) << err;
}

} // namespace pelmora::test
