// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Checked integer arithmetic: an overflow raises "Integer overflow",
// a narrowing that does not fit raises "Range check error".
#include "base/error.h"

#include <cmath>
#include <concepts>
#include <limits>
#include <utility>

namespace pelmora {

template <std::integral T>
T checkedAdd(T a, T b)
{
    T r;
    if (__builtin_add_overflow(a, b, &r))
        throw Error(kIntegerOverflow);
    return r;
}

template <std::integral T>
T checkedSub(T a, T b)
{
    T r;
    if (__builtin_sub_overflow(a, b, &r))
        throw Error(kIntegerOverflow);
    return r;
}

template <std::integral T>
T checkedMul(T a, T b)
{
    T r;
    if (__builtin_mul_overflow(a, b, &r))
        throw Error(kIntegerOverflow);
    return r;
}

template <std::integral To, std::integral From>
To rangeChecked(From v)
{
    if (!std::in_range<To>(v))
        throw Error(kRangeCheckError);
    return static_cast<To>(v);
}

// Nearest integer, halves to even (the default rounding mode), range-checked.
template <std::integral To>
To roundHalfEven(long double v)
{
    const long double r = std::nearbyint(v);
    if (!(r >= static_cast<long double>(std::numeric_limits<To>::min()) &&
          r <= static_cast<long double>(std::numeric_limits<To>::max())))
        throw Error(kRangeCheckError);
    return static_cast<To>(r);
}

} // namespace pelmora
