// SPDX-License-Identifier: GPL-3.0-or-later
#include "reading/picture.h"

#include "base/fuzz_tracing.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace pelmora {

namespace {

// Gives pictures their storage and value semantics: one heap array of width times height pixels,
// owned by one picture. Both sizing and copying go through the Unfilled constructor, which
// allocates and leaves the writing to its caller. A negative side becomes 0, and an empty picture
// holds no array.
int side(int n) { return n < 0 ? 0 : n; }

} // namespace

// A few pixels one by one, then copies of what is done: an address-checked
// build checks each copy once rather than each pixel.
PELMORA_NOT_TRACED void FillPixels(Colour* pixels, std::size_t count, Colour c)
{
    constexpr std::size_t kFirst = 8;
    constexpr std::size_t kMostCopied = 4096;  // stays in the nearest cache
    const std::size_t first = std::min(count, kFirst);
    std::fill_n(pixels, first, c);
    for (std::size_t done = first; done < count;) {
        // Never more than is already done, so source and target cannot overlap: 100 pixels grow 8,
        // 16, 32, 64, then 36 more.
        const std::size_t n = std::min(std::min(done, kMostCopied), count - done);
        std::memcpy(pixels + done, pixels, n * sizeof(Colour));
        done += n;
    }
}

Picture::Picture(int width, int height) : Picture(width, height, Unfilled{})
{
    FillPixels(pixels_.get(), count(), clWhite);
}

// count() reads both sides, so they must stay declared before pixels_.
Picture::Picture(int width, int height, Unfilled)
    : width_(side(width))
    , height_(side(height))
    , pixels_(count() > 0 ? new Colour[count()] : nullptr)
{
}

Picture::Picture(const Picture& other) : Picture(other.width_, other.height_, Unfilled{})
{
    std::copy_n(other.pixels_.get(), count(), pixels_.get());
}

Picture& Picture::operator=(const Picture& other)
{
    // The copy is complete before anything is replaced: a failed allocation leaves this picture
    // unchanged.
    if (this != &other)
        *this = Picture(other);
    return *this;
}

Picture::Picture(Picture&& other) noexcept
    : width_(std::exchange(other.width_, 0))
    , height_(std::exchange(other.height_, 0))
    , pixels_(std::move(other.pixels_))
{
}

Picture& Picture::operator=(Picture&& other) noexcept
{
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    pixels_ = std::move(other.pixels_);
    return *this;
}

bool operator==(const Picture& a, const Picture& b)
{
    // Equal sides come first, so both arrays are known to hold count() pixels.
    return a.width_ == b.width_ && a.height_ == b.height_ &&
           std::equal(a.pixels_.get(), a.pixels_.get() + a.count(), b.pixels_.get());
}

} // namespace pelmora
