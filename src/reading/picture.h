// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A picture as the readers see it: a grid of 24-bit colours 0x00BBGGRR.
#include "colours.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace pelmora {

// What a read outside the picture gives: no 24-bit colour equals it.
inline constexpr Colour kOutside = 0xFF000000;

// Leaves new elements uninitialised, so a decoder that writes every pixel
// does not first pay for a fill it overwrites.
template <typename T>
struct NoFillAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = NoFillAllocator<U>;
    };
    using std::allocator<T>::allocator;
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        std::allocator_traits<std::allocator<T>>::construct(*this, p, std::forward<Args>(args)...);
    }
};

class Picture {
public:
    using Pixels = std::vector<Colour, NoFillAllocator<Colour>>;
    struct Unfilled {};

    Picture() = default;
    // All pixels white.
    Picture(int width, int height);
    // Pixels left as they happen to be: for a decoder that writes each one
    // through row() before anyone reads the picture.
    Picture(int width, int height, Unfilled);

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
    const Pixels& pixels() const { return pixels_; }
    // Row y for a decoder; whatever it writes there must be 24-bit colours.
    Colour* row(int y) { return pixels_.data() + index(0, y); }

    friend bool operator==(const Picture&, const Picture&) = default;

private:
    std::size_t index(int x, int y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
    }

    int width_ = 0;
    int height_ = 0;
    Pixels pixels_;
};

} // namespace pelmora
