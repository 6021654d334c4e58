// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PNG decoding with every pixel's stored colour exactly: no gamma, no colour
// space, alpha dropped, 16-bit samples cut to their high byte. Pictures above
// the limits of picture_limits.h are refused before anything their size is
// allocated.
#include "reading/picture.h"
#include "base/picture_limits.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pelmora {

// `name` is how the error texts call the data, e.g. the quoted file name.
Picture decodePng(std::span<const std::uint8_t> data, const std::string& name = "The picture");

// Reads a whole picture file as it is, under the same rules as loadPngFile
// (a regular file, no larger than a picture file may be); errors name the file.
std::vector<std::uint8_t> readPngFile(const std::string& path);

// Decodes a file as it is read; errors name the file. Only a regular file is
// opened for reading: a FIFO or a device is refused without waiting on it.
Picture loadPngFile(const std::string& path);

} // namespace pelmora
