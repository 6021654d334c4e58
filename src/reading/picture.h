// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A picture as the readers see it: a grid of 24-bit colours 0x00BBGGRR.
#include "base/colours.h"

#include <cstdint>
#include <cstddef>
#include <memory>
#include <span>

namespace pelmora {

// What a read outside the picture gives: no 24-bit colour equals it.
inline constexpr Colour kOutside = 0xFF000000;

// `count` pixels from `pixels` on set to `c`.
void FillPixels(Colour* pixels, std::size_t count, Colour c);

class Picture {
public:
    struct Unfilled {};

    Picture() = default;
    // All pixels white.
    Picture(int width, int height);
    // Pixels left as they happen to be: for a decoder that writes each one
    // through row() before anyone reads the picture.
    Picture(int width, int height, Unfilled);

    // A plain array rather than a vector: copies and frees are one call,
    // with no loop over every pixel (which a fuzz build would trace).
    Picture(const Picture& other);
    Picture& operator=(const Picture& other);
    Picture(Picture&& other) noexcept;
    Picture& operator=(Picture&& other) noexcept;
    ~Picture() = default;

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
    std::span<const Colour> pixels() const { return {pixels_.get(), count()}; }
    // Row y for a decoder; whatever it writes there must be 24-bit colours.
    Colour* row(int y) { return pixels_.get() + index(0, y); }

    friend bool operator==(const Picture& a, const Picture& b);

private:
    std::size_t count() const { return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_); }
    std::size_t index(int x, int y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
    }

    int width_ = 0;
    int height_ = 0;
    std::unique_ptr<Colour[]> pixels_;
};

} // namespace pelmora
