// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Digits of the broker's small bitmap font, recognised from one line of eight
// pixels across the glyph (down a column when upright, along a row when turned).
#include "reading/picture.h"

#include <array>

namespace pelmora {

using DigitPattern = std::array<int, 8>;

inline constexpr std::array<DigitPattern, 10> DigitPatterns{{
    {0, 0, 1, 1, 1, 1, 0, 0},
    {0, 0, 1, 0, 0, 0, 0, 1},
    {0, 1, 0, 0, 0, 0, 1, 1},
    {0, 1, 0, 0, 0, 0, 1, 0},
    {0, 0, 0, 1, 1, 1, 0, 0},
    {1, 1, 1, 1, 0, 0, 1, 0},
    {0, 0, 1, 1, 1, 1, 1, 0},
    {1, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, 1, 0, 1, 1, 1, 0},
    {0, 1, 1, 1, 0, 0, 0, 1},
}};

// The digit whose pattern the eight samples from (x, y) match, or -1.
// horizontal: samples (x..x+7, y); otherwise (x, y..y+7). Only pure black is ink.
int ReadDigit(int x, int y, const Picture& picture, bool horizontal);

} // namespace pelmora
