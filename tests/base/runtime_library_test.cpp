// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime_library.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Exercises loading a shared library at run time and looking up functions in it by name. A failure
// does not throw: the function pointer stays null and the reason is kept in error(), so callers
// can resolve several functions in a row and look at the error once.
TEST(RuntimeLibrary, FunctionsOfALoadedLibraryWork)
{
    RuntimeLibrary maths("libm.so.6");
    double (*cosine)(double) = nullptr;
    maths.resolve(cosine, "cos");
    ASSERT_TRUE(maths.error().empty()) << maths.error();
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
}

TEST(RuntimeLibrary, AMissingLibrarySaysWhichAndWhy)
{
    RuntimeLibrary missing("libpelmora-no-such-library.so.1");
    int (*function)() = nullptr;
    missing.resolve(function, "anything");
    EXPECT_EQ(function, nullptr);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // message begins with the library's name.
    EXPECT_EQ(missing.error().rfind("libpelmora-no-such-library.so.1 could not be loaded: ", 0), 0u) << missing.error();
    EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
}

TEST(RuntimeLibrary, AMissingFunctionIsNamedAndTheFirstFailureKept)
{
    RuntimeLibrary maths("libm.so.6");
    double (*function)(double) = nullptr;
    maths.resolve(function, "pelmora_no_such_function");
    EXPECT_EQ(function, nullptr);
    // A later success still fills in the pointer, but does not clear the error.
    maths.resolve(function, "cos");
    EXPECT_NE(function, nullptr);
    maths.resolve(function, "pelmora_another_missing_one");
    EXPECT_EQ(maths.error(), "libm.so.6 has no function pelmora_no_such_function");
}

} // namespace
} // namespace pelmora
