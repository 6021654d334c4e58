// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer entry: every reader on a picture made straight from the input,
// with no PNG on the way. The input is the size (two little-endian 16-bit
// numbers, at most 1024 x 512), a palette (a count, then that many RGB
// triples) and runs of pixels (a palette index and a length less one) laid
// row by row from the top; what the runs leave is white. The seeds are the
// broker pictures written this way.
// Errors are fine; crashes, leaks and undefined behaviour are not.
#include "base/error.h"
#include "reading/labels.h"
#include "base/fuzz_tracing.h"
#include "reading/profiles.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace pelmora;

constexpr int kMaxWidth = 1024;
constexpr int kMaxHeight = 512;

// The picture the input describes, written into `p`, which keeps its
// pixels from one input to the next when the size stays: two fresh broker
// pictures an input would cost the allocator more than the readers.
PELMORA_NOT_TRACED void pictureFrom(const std::uint8_t* data, std::size_t size, Picture& p)
{
    const std::uint8_t* end = data + size;
    const auto byte = [&]() -> std::uint8_t { return data < end ? *data++ : 0; };
    const auto side = [&](int most) {
        const int lo = byte();
        return std::min(most, lo | (byte() << 8));
    };
    const int width = side(kMaxWidth);
    const int height = side(kMaxHeight);
    std::vector<Colour> palette(byte());
    for (Colour& c : palette) {
        const Colour r = byte();
        const Colour g = byte();
        c = r | (g << 8) | (Colour(byte()) << 16);
    }
    if (p.width() != width || p.height() != height)
        p = Picture(width, height, Picture::Unfilled{});
    const std::size_t total = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (total == 0)
        return;
    Colour* pixels = p.row(0);  // the rows lie one after another
    std::size_t at = 0;
    while (!palette.empty() && data < end && at < total) {
        const Colour c = palette[byte() % palette.size()];
        const std::size_t n = std::min<std::size_t>(byte() + 1u, total - at);
        FillPixels(pixels + at, n, c);
        at += n;
    }
    FillPixels(pixels + at, total - at, clWhite);
}

PELMORA_NOT_TRACED void copyPixels(const Picture& from, Picture& to)
{
    if (to.width() != from.width() || to.height() != from.height())
        to = Picture(from.width(), from.height(), Picture::Unfilled{});
    if (!from.empty())
        std::copy_n(from.pixels().data(), from.pixels().size(), to.row(0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Picture picture;
    static Picture orders;
    pictureFrom(data, size, picture);
    for (DigitLayout layout : {DigitLayout::FourDecimals, DigitLayout::TwoDecimals}) {
        try {
            ReadScale(picture, layout);
        } catch (const Error&) {
        }
        ReadCurrentPrice(picture, layout);
    }
    copyPixels(picture, orders);
    ProfileSet profiles;
    ReadProfiles(picture, orders, profiles);
    ReadProfiles(picture, orders, profiles);
    return 0;
}
