// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Named colours, written 0x00BBGGRR (red in the low byte) as the pictures and
// the window layout give them.
#include <cstdint>

namespace pelmora {

using Colour = std::uint32_t;

inline constexpr Colour clBlack = 0x000000;
inline constexpr Colour clMaroon = 0x000080;
inline constexpr Colour clGreen = 0x008000;
inline constexpr Colour clOlive = 0x008080;
inline constexpr Colour clPurple = 0x800080;
inline constexpr Colour clGray = 0x808080;
inline constexpr Colour clRed = 0x0000FF;
inline constexpr Colour clLime = 0x00FF00;
inline constexpr Colour clYellow = 0x00FFFF;
inline constexpr Colour clBlue = 0xFF0000;
inline constexpr Colour clWhite = 0xFFFFFF;

// Shades of the chart's pointers and the window's captions.
inline constexpr Colour clDarkPurple = 0x400040;
inline constexpr Colour clLightYellow = 0x80FFFF;
inline constexpr Colour clDarkYellow = 0x00B0B0;
inline constexpr Colour clDarkBlue = 0xA00000;

} // namespace pelmora
