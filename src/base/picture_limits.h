// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a picture may cost, in one place: the decoder, the file loader and the
// download all follow these. A broker picture is 511 x 256 pixels in under
// 10 KB, so every limit leaves wide headroom; together they keep a hostile
// picture pair far below 100 MB.
#include <cstddef>
#include <cstdint>

namespace pelmora {

inline constexpr std::uint32_t kMaxPictureSide = 4096;
inline constexpr std::uint64_t kMaxPicturePixels = 4ull << 20;  // 16 MB as 32-bit colours
// Checked from the file's size before a byte is read; also the download cap.
inline constexpr std::uint64_t kMaxPictureFileBytes = 16ull << 20;
// Every chunk but the image data (text, colour profiles, private chunks):
// the size of one, and of all of them together, as stored; compressed text
// and profiles are also held to them once unpacked.
inline constexpr std::size_t kMaxExtraChunkBytes = std::size_t{4} << 20;
inline constexpr std::size_t kMaxExtraChunksTotal = std::size_t{8} << 20;

} // namespace pelmora
