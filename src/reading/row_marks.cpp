// SPDX-License-Identifier: GPL-3.0-or-later
#include "reading/row_marks.h"

#include "base/fuzz_tracing.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// Both wide versions are compiled on x86-64 whatever processor the build targets, since each
// carries its own target attribute. Whether they may run is asked at run time in HasMarks.
#define PELMORA_WIDE_MARKS 1
#endif

namespace pelmora {

namespace {

// The last word covers columns 320 to 359, which is five loads of eight or ten of four. With
// another remainder the last unmasked load would read past the row's marked columns.
static_assert(kMarkColumns % 8 == 0, "a row is whole vectors of eight");

// Each word's bits from f(first, end), which marks columns first..end - 1.
template <typename F>
bool markWords(const MarkWords& going, MarkWords& marked, F&& f)
{
    std::uint64_t any = 0;
    for (std::size_t word = 0; word < marked.size(); ++word) {
        const int first = 64 * static_cast<int>(word);
        // For the last word the end is 360, not 384, so its bits 40 to 63 stay zero. The AND drops
        // columns whose scan has already ended, and since each word is assigned whole, old
        // contents of `marked` do not matter.
        const std::uint64_t bits = f(first, std::min(kMarkColumns, first + 64)) & going[word];
        marked[word] = bits;
        any |= bits;
    }
    return any != 0;
}

PELMORA_NOT_TRACED bool markOne(const Colour* pixels, Colour colour, const MarkWords& going, MarkWords& marked)
{
    return markWords(going, marked, [&](int first, int end) {
        std::uint64_t bits = 0;
        // The plain | evaluates both compares without a branch. The widening comes before the
        // shift because k - first runs up to 63.
        for (int k = first; k < end; ++k)
            bits |= static_cast<std::uint64_t>((pixels[k] == colour) | (pixels[k] == clGray)) << (k - first);
        return bits;
    });
}

#ifdef __SSE2__
PELMORA_NOT_TRACED bool markFour(const Colour* pixels, Colour colour, const MarkWords& going, MarkWords& marked)
{
    const __m128i c4 = _mm_set1_epi32(static_cast<int>(colour));
    const __m128i grey = _mm_set1_epi32(static_cast<int>(clGray));
    return markWords(going, marked, [&](int first, int end) {
        std::uint64_t bits = 0;
        for (int k = first; k < end; k += 4) {
            // The load must be an unaligned one: Band passes a pointer 75 pixels into the row.
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + k));
            const __m128i hit = _mm_or_si128(_mm_cmpeq_epi32(c, c4), _mm_cmpeq_epi32(c, grey));
            // A matching lane is all ones, so its sign bit gives one bit per pixel, lowest column
            // first. A hit at pixel 70 is lane 2 of the load at 68: mask 4, shifted by 4, sets bit
            // 6 of word 1.
            bits |= static_cast<std::uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(hit))) << (k - first);
        }
        return bits;
    });
}
#endif

#ifdef PELMORA_WIDE_MARKS
// The loop of markWords is written out here because a lambda's body would not take over this
// function's target attribute, which the AVX2 intrinsics need.
[[gnu::target("avx2")]] PELMORA_NOT_TRACED bool markEight(const Colour* pixels, Colour colour,
                                                          const MarkWords& going, MarkWords& marked)
{
    const __m256i c8 = _mm256_set1_epi32(static_cast<int>(colour));
    const __m256i grey = _mm256_set1_epi32(static_cast<int>(clGray));
    std::uint64_t any = 0;
    for (std::size_t word = 0; word < marked.size(); ++word) {
        const int first = 64 * static_cast<int>(word);
        const int end = std::min(kMarkColumns, first + 64);
        std::uint64_t bits = 0;
        for (int k = first; k < end; k += 8) {
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + k));
            const __m256i hit = _mm256_or_si256(_mm256_cmpeq_epi32(c, c8), _mm256_cmpeq_epi32(c, grey));
            const auto lanes = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(hit)));
            bits |= static_cast<std::uint64_t>(lanes) << (k - first);
        }
        bits &= going[word];
        marked[word] = bits;
        any |= bits;
    }
    return any != 0;
}

// The last few pixels of a row come by a masked load, which reads nothing
// beyond them.
[[gnu::target("avx512f")]] PELMORA_NOT_TRACED bool markSixteen(const Colour* pixels, Colour colour,
                                                               const MarkWords& going, MarkWords& marked)
{
    const __m512i c16 = _mm512_set1_epi32(static_cast<int>(colour));
    const __m512i grey = _mm512_set1_epi32(static_cast<int>(clGray));
    std::uint64_t any = 0;
    for (std::size_t word = 0; word < marked.size(); ++word) {
        const int first = 64 * static_cast<int>(word);
        const int end = std::min(kMarkColumns, first + 64);
        std::uint64_t bits = 0;
        for (int k = first; k < end; k += 16) {
            // In the last word the load at 352 has 8 pixels left, so the mask is 0xFF; full loads
            // use 0xFFFF.
            const auto lanes = static_cast<__mmask16>(end - k >= 16 ? 0xFFFFu : (1u << (end - k)) - 1);
            const __m512i c = _mm512_maskz_loadu_epi32(lanes, pixels + k);
            // Lanes left out are loaded as zero, so the compares take the same mask: otherwise a
            // colour of value zero would match them.
            const __mmask16 hit = _mm512_mask_cmpeq_epi32_mask(lanes, c, c16) | _mm512_mask_cmpeq_epi32_mask(lanes, c, grey);
            bits |= static_cast<std::uint64_t>(hit) << (k - first);
        }
        bits &= going[word];
        marked[word] = bits;
        any |= bits;
    }
    return any != 0;
}
#endif

} // namespace

// True only if the width was compiled in and, for the two wide ones, the running processor reports
// the instructions.
bool HasMarks(MarkWidth width)
{
    switch (width) {
    case MarkWidth::One:
        return true;
    case MarkWidth::Four:
#ifdef __SSE2__
        return true;
#else
        return false;
#endif
    case MarkWidth::Eight:
#ifdef PELMORA_WIDE_MARKS
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    case MarkWidth::Sixteen:
#ifdef PELMORA_WIDE_MARKS
        return __builtin_cpu_supports("avx512f");
#else
        return false;
#endif
    }
    return false;
}

MarkWidth WidestMarks()
{
    // Worked out on the first call and kept, so that each new Band gets it cheaply. Widths are
    // tried from the widest down, and One is left as it needs no special instructions.
    static const MarkWidth widest = [] {
        for (MarkWidth w : {MarkWidth::Sixteen, MarkWidth::Eight, MarkWidth::Four})
            if (HasMarks(w))
                return w;
        return MarkWidth::One;
    }();
    return widest;
}

// The width is not checked against the processor here: a wide one it lacks would stop the program
// on an illegal instruction, so callers take it from WidestMarks or ask HasMarks.
bool MarkRow(MarkWidth width, const Colour* pixels, Colour colour, const MarkWords& going, MarkWords& marked)
{
    switch (width) {
#ifdef PELMORA_WIDE_MARKS
    case MarkWidth::Sixteen:
        return markSixteen(pixels, colour, going, marked);
    case MarkWidth::Eight:
        return markEight(pixels, colour, going, marked);
#endif
#ifdef __SSE2__
    case MarkWidth::Four:
        return markFour(pixels, colour, going, marked);
#endif
    // Takes One, and also any width whose case was not compiled in; the marks are the same, only
    // found more slowly.
    default:
        return markOne(pixels, colour, going, marked);
    }
}

} // namespace pelmora
