// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/checked.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace pelmora {
namespace {

// Checks integer arithmetic, narrowing and rounding at the edges of their types. Bad input must
// raise an Error, and errorOf runs a call and hands back that message, or an empty text if nothing
// was thrown, so each refusal is one comparison.
template <typename F>
std::string errorOf(F f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST(Checked, OverflowRaisesIntegerOverflow)
{
    EXPECT_EQ(checkedAdd(kMax - 1, 1), kMax);
    EXPECT_EQ(checkedSub(kMin + 1, 1), kMin);
    // The square of 46340 is the last to fit; 46341 squared is 2147488281, above the maximum of
    // 2147483647.
    EXPECT_EQ(checkedMul(46340, 46340), 2147395600);
    EXPECT_EQ(errorOf([] { checkedAdd(kMax, 1); }), "Integer overflow");
    EXPECT_EQ(errorOf([] { checkedSub(kMin, 1); }), "Integer overflow");
    EXPECT_EQ(errorOf([] { checkedSub(0, kMin); }), "Integer overflow");
    EXPECT_EQ(errorOf([] { checkedMul(46341, 46341); }), "Integer overflow");
    // Both operands are promoted to int, where 32768 fits, so the sum has to be checked against
    // the 16-bit type.
    EXPECT_EQ(errorOf([] { checkedAdd<std::int16_t>(32767, 1); }), "Integer overflow");
}

TEST(Checked, NarrowingRaisesRangeCheckError)
{
    EXPECT_EQ(rangeChecked<std::uint8_t>(255), 255);
    EXPECT_EQ(rangeChecked<std::int16_t>(-32768), -32768);
    EXPECT_EQ(errorOf([] { rangeChecked<std::uint8_t>(256); }), "Range check error");
    EXPECT_EQ(errorOf([] { rangeChecked<std::uint8_t>(-1); }), "Range check error");
    EXPECT_EQ(errorOf([] { rangeChecked<std::int16_t>(40000); }), "Range check error");
}

TEST(Checked, RoundsHalvesToEven)
{
    const std::pair<long double, std::int32_t> cases[] = {
        {0.5L, 0}, {1.5L, 2}, {2.5L, 2}, {3.5L, 4}, {-0.5L, 0}, {-1.5L, -2}, {-2.5L, -2},
        {2.4999L, 2}, {2.5001L, 3}, {299.99999999L, 300}, {-37.5L, -38}, {62.5L, 62}};
    for (const auto& [v, want] : cases)
        EXPECT_EQ(roundHalfEven<std::int32_t>(v), want) << static_cast<double>(v);
    EXPECT_EQ(errorOf([] { roundHalfEven<std::int32_t>(3e9L); }), "Range check error");
    // NaN compares false with everything, so a test for "below or above the range" alone would let
    // it through.
    EXPECT_EQ(errorOf([] { roundHalfEven<std::int32_t>(std::numeric_limits<long double>::quiet_NaN()); }),
              "Range check error");
}

} // namespace
} // namespace pelmora
