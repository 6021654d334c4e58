// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/runtime_library.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// A library every system has, with the C library's cos, and a name no
// system has.
#ifdef _WIN32
constexpr const char* kMaths = "msvcrt.dll";
constexpr const char* kMissing = "pelmora-no-such-library.dll";
#else
constexpr const char* kMaths = "libm.so.6";
constexpr const char* kMissing = "libpelmora-no-such-library.so.1";
#endif

TEST(RuntimeLibrary, FunctionsOfALoadedLibraryWork)
{
    RuntimeLibrary maths(kMaths);
    // The pointer's type is the only statement of the signature. A library exports just the name,
    // so a wrong type here would go unnoticed until the call.
    double (*cosine)(double) = nullptr;
    maths.resolve(cosine, "cos");
    // Both checks are ASSERTs because calling a null pointer would end the whole test program.
    ASSERT_TRUE(maths.error().empty()) << maths.error();
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
}

TEST(RuntimeLibrary, AMissingLibrarySaysWhichAndWhy)
{
    RuntimeLibrary missing(kMissing);
    int (*function)() = nullptr;
    // The failed load does not throw: the pointer stays null, and the message is about the
    // library, not the function asked for.
    missing.resolve(function, "anything");
    EXPECT_EQ(function, nullptr);
    // rfind with position 0 looks only at the start, so this is a prefix test.
    EXPECT_EQ(missing.error().rfind(std::string(kMissing) + " could not be loaded: ", 0), 0u) << missing.error();
#ifdef _WIN32
    // The system's own sentence, not a bare number.
    EXPECT_GT(missing.error().size(), std::string(kMissing).size() + 30) << missing.error();
    EXPECT_EQ(missing.error().find("Windows error"), std::string::npos) << missing.error();
#else
    EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
#endif
}

TEST(RuntimeLibrary, AMissingFunctionIsNamedAndTheFirstFailureKept)
{
    RuntimeLibrary maths(kMaths);
    double (*function)(double) = nullptr;
    maths.resolve(function, "pelmora_no_such_function");
    EXPECT_EQ(function, nullptr);
    // One failed lookup does not spoil the object: later names are still looked up in the same
    // library.
    maths.resolve(function, "cos");
    EXPECT_NE(function, nullptr);
    maths.resolve(function, "pelmora_another_missing_one");
    EXPECT_EQ(maths.error(), std::string(kMaths) + " has no function pelmora_no_such_function");
}

} // namespace
} // namespace pelmora
