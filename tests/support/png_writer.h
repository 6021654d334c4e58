// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small PNG encoder for tests: every colour type and bit depth, optional Adam7
// interlace and extra chunks, and helpers that spoil a file.
#include "reading/picture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pelmora::test {

using Bytes = std::vector<std::uint8_t>;

enum class PngColourType : std::uint8_t { Grey = 0, RGB = 2, Palette = 3, GreyAlpha = 4, RGBA = 6 };

struct PngChunk {
    std::string type;  // four letters, e.g. "gAMA"
    Bytes data;
};

struct PngOptions {
    PngColourType colourType = PngColourType::RGB;
    int bitDepth = 8;        // 8; 16 but for Palette; 1, 2, 4 for Grey and Palette
    bool interlace = false;  // Adam7
    std::vector<PngChunk> beforeImage;  // written between IHDR (and PLTE) and IDAT
    std::vector<PngChunk> afterImage;   // written between IDAT and IEND
    int idatChunks = 1;      // the image data split over this many IDAT chunks
    bool paletteTransparency = false;  // Palette: a tRNS chunk making every other entry transparent
    int lowByte = -1;  // 16-bit: the low byte of every sample; -1 repeats the high byte
};

// Grey needs a picture whose pixels are all grey (R = G = B), below 8 bits on
// levels the depth can hold (0x55 steps for 2 bits); Palette needs at most
// 2^depth colours. Alpha, where present, varies from pixel to pixel (some
// pixels fully transparent): the decoder must ignore it. 16-bit samples are the
// 8-bit value repeated (v * 257), so their high byte is the colour.
Bytes encodePng(const Picture& picture, const PngOptions& options = {});

// One chunk: length, type, data, CRC.
Bytes makeChunk(const std::string& type, const Bytes& data);
// The signature followed by the chunks as given, IHDR and IEND included.
Bytes makePng(const std::vector<PngChunk>& chunks);
Bytes ihdrData(std::uint32_t width, std::uint32_t height, int bitDepth, PngColourType type, bool interlace);
Bytes zlibCompress(const Bytes& raw);

// Tagging chunks that a decoder must not act on.
PngChunk gamaChunk(std::uint32_t gammaTimes100000 = 100000);
PngChunk srgbChunk();
PngChunk iccpChunk();
PngChunk textChunk(const std::string& key, const std::string& value);

// zTXt or iCCP: a key, then `unpackedBytes` bytes that deflate to almost nothing.
PngChunk packedChunk(const std::string& type, std::size_t unpackedBytes);

// Hostile files.
// A valid width x height RGB picture, every pixel black: megabytes of
// pixels from a few kilobytes.
Bytes blackPng(std::uint32_t width, std::uint32_t height);

// Bad files.
Bytes withBadCrc(Bytes png, const std::string& chunkType);  // the first chunk of that type
Bytes truncatedPng(const Bytes& png, std::size_t keepBytes);
// A valid header claiming width x height RGB pixels, with a few bytes of data.
Bytes pngClaimingSize(std::uint32_t width, std::uint32_t height);
Bytes notAPng();

// `path` in UTF-8, on every system.
void writeFile(const std::string& path, const Bytes& bytes);

} // namespace pelmora::test
