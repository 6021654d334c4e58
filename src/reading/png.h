// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PNG decoding with every pixel's stored colour exactly: no gamma, no colour
// space, alpha dropped, 16-bit samples cut to their high byte.
#include "picture.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pelmora {

// Far above a broker picture (511 x 256), far below what would hurt.
inline constexpr std::uint32_t kMaxPictureSide = 16384;
inline constexpr std::uint64_t kMaxPicturePixels = 64ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxPngFileBytes = 256ull * 1024 * 1024;

// `name` is how the error texts call the data, e.g. the quoted file name.
Picture decodePng(std::span<const std::uint8_t> data, const std::string& name = "The picture");

// Reads a whole file as it is, up to kMaxPngFileBytes; errors name the file.
std::vector<std::uint8_t> readPngFile(const std::string& path);

// Reads and decodes a whole file; errors name the file.
Picture loadPngFile(const std::string& path);

} // namespace pelmora
