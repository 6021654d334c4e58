// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A picture as the readers see it: a grid of 24-bit colours 0x00BBGGRR.
#include "colours.h"

#include <cstdint>
#include <vector>

namespace pelmora {

// What a read outside the picture gives: no 24-bit colour equals it.
inline constexpr Colour kOutside = 0xFF000000;

class Picture {
public:
    Picture() = default;
    // All pixels white.
    Picture(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    Colour pixel(int x, int y) const
    {
        return contains(x, y) ? pixels_[index(x, y)] : kOutside;
    }
    // A write outside the picture changes nothing.
    void setPixel(int x, int y, Colour c)
    {
        if (contains(x, y))
            pixels_[index(x, y)] = c & 0xFFFFFFu;
    }

    // Row-major, top row first.
    const std::vector<Colour>& pixels() const { return pixels_; }

    friend bool operator==(const Picture&, const Picture&) = default;

private:
    std::size_t index(int x, int y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
    }

    int width_ = 0;
    int height_ = 0;
    std::vector<Colour> pixels_;
};

} // namespace pelmora
