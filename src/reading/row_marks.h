// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pixels of a row that can end a bar scan, found several to a compare:
// as many as the processor takes, the same marks at every width.
#include "base/colours.h"

#include <array>
#include <cstdint>

namespace pelmora {

inline constexpr int kMarkColumns = 360;  // the measured columns of both halves and the centre
inline constexpr int kMarkWords = (kMarkColumns + 63) / 64;
using MarkWords = std::array<std::uint64_t, kMarkWords>;

enum class MarkWidth { One, Four, Eight, Sixteen };

// The widest this processor has.
MarkWidth WidestMarks();
bool HasMarks(MarkWidth width);

// Bit k % 64 of word k / 64 set where pixels[k] is `colour` or grey and
// the same bit of `going` is set, for k below kMarkColumns; false when
// none is. `width` must be one the processor has.
bool MarkRow(MarkWidth width, const Colour* pixels, Colour colour, const MarkWords& going, MarkWords& marked);

} // namespace pelmora
