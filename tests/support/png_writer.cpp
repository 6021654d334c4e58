// SPDX-License-Identifier: GPL-3.0-or-later
#include "png_writer.h"
#include "test_system.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <stdexcept>

namespace pelmora::test {

namespace {

// Builds PNG files in memory, byte by byte, leaving deflate and checksums to zlib. encodePng turns
// a picture into raw rows, compresses them and lists the chunks; makePng puts the signature ahead
// of such a list and has makeChunk frame each entry with length and CRC. The small chunk makers
// return entries for that list, and the helpers that spoil a file work on finished bytes. No state
// is kept between calls, and numbers go out high byte first, as PNG wants.
void put32(Bytes& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// The reverse of put32. It reads four bytes from `at` unchecked, so the caller makes sure they are
// there.
std::uint32_t get32(const Bytes& b, std::size_t at)
{
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
           std::uint32_t(b[at + 3]);
}

// A Colour keeps red in its lowest byte, then green, then blue: 0x00332211 has red 0x11 and blue
// 0x33.
std::uint8_t red(Colour c) { return static_cast<std::uint8_t>(c); }
std::uint8_t green(Colour c) { return static_cast<std::uint8_t>(c >> 8); }
std::uint8_t blue(Colour c) { return static_cast<std::uint8_t>(c >> 16); }

// Varies over the picture and includes 0 and 255.
std::uint8_t alphaAt(int x, int y) { return static_cast<std::uint8_t>((x * 37 + y * 11) & 0xFF); }

// The first column and row of an interlace pass, and its steps across and down.
struct Pass {
    int x0, y0, dx, dy;
};
// The passes in the order a decoder expects them. Together they visit each pixel once: in an 8 x 8
// picture they take 1, 1, 2, 4, 8, 16 and 32 pixels, 64 in all.
constexpr std::array<Pass, 7> kAdam7{{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};

} // namespace

// The result is 12 bytes longer than the data: four each for length, type and CRC. The length
// field counts the data alone.
Bytes makeChunk(const std::string& type, const Bytes& data)
{
    if (type.size() != 4)
        throw std::invalid_argument("chunk type must have four letters");
    Bytes out;
    put32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0L, Z_NULL, 0);
    // The CRC covers type and data but not the length, hence the start at byte 4.
    crc = crc32(crc, out.data() + 4, static_cast<uInt>(out.size() - 4));
    put32(out, static_cast<std::uint32_t>(crc));
    return out;
}

// Neither order nor completeness of the chunks is checked, so a test can build odd files with it.
Bytes makePng(const std::vector<PngChunk>& chunks)
{
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const PngChunk& c : chunks) {
        const Bytes b = makeChunk(c.type, c.data);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Always 13 bytes. The values are not checked against each other here; encodePng does that for its
// own pictures.
Bytes ihdrData(std::uint32_t width, std::uint32_t height, int bitDepth, PngColourType type, bool interlace)
{
    Bytes d;
    put32(d, width);
    put32(d, height);
    d.push_back(static_cast<std::uint8_t>(bitDepth));
    d.push_back(static_cast<std::uint8_t>(type));
    d.push_back(0);  // deflate
    d.push_back(0);  // adaptive filtering
    d.push_back(interlace ? 1 : 0);
    return d;
}

Bytes zlibCompress(const Bytes& raw)
{
    // compressBound gives the worst case, so the buffer is large enough even for data that does
    // not shrink. compress2 then sets `size` to the bytes really used, and the buffer is cut to
    // that.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib compress failed");
    out.resize(size);
    return out;
}

// Throws invalid_argument for a depth the colour type does not have, and for a picture whose
// colours the format cannot hold exactly; nothing is rounded to fit.
Bytes encodePng(const Picture& pic, const PngOptions& o)
{
    const PngColourType type = o.colourType;
    const bool sixteen = o.bitDepth == 16;
    const bool packed = o.bitDepth == 1 || o.bitDepth == 2 || o.bitDepth == 4;
    const bool lowDepthType = type == PngColourType::Grey || type == PngColourType::Palette;
    if (!(o.bitDepth == 8 || (sixteen && type != PngColourType::Palette) || (packed && lowDepthType)))
        throw std::invalid_argument("unsupported bit depth for this colour type");
    // The largest sample at this depth: 3 for 2 bits, 15 for 4. Depth 16 is capped to 8 here
    // because the colours themselves have 8 bits, which gives 255.
    const int maxSample = (1 << std::min(o.bitDepth, 8)) - 1;

    // Entries are numbered in the order the colours first appear, so the same picture gives the
    // same palette.
    std::vector<Colour> palette;
    std::map<Colour, std::uint8_t> paletteIndex;
    if (type == PngColourType::Palette) {
        for (Colour c : pic.pixels()) {
            if (paletteIndex.count(c))
                continue;
            // At 2 bits the fifth distinct colour throws, since indices 0 to 3 are taken. The
            // limit also keeps the index within one byte.
            if (palette.size() == static_cast<std::size_t>(maxSample) + 1)
                throw std::invalid_argument("too many colours for a palette picture of this depth");
            paletteIndex[c] = static_cast<std::uint8_t>(palette.size());
            palette.push_back(c);
        }
    }
    // 255 / maxSample is the distance between two grey levels: 85 for 2 bits, so 0, 85, 170 and
    // 255 pass. At 8 and 16 bits it is 1 and any grey passes.
    if (type == PngColourType::Grey || type == PngColourType::GreyAlpha)
        for (Colour c : pic.pixels())
            if (red(c) != green(c) || red(c) != blue(c) || red(c) % (255 / maxSample) != 0)
                throw std::invalid_argument("a grey picture needs grey pixels the depth can hold");

    // The high byte goes first. With lowByte at -1, 0x80 becomes 0x8080; with lowByte 0 it becomes
    // 0x8000.
    const auto putSample = [&](Bytes& row, std::uint8_t v) {
        row.push_back(v);
        if (sixteen)
            row.push_back(o.lowByte < 0 ? v : static_cast<std::uint8_t>(o.lowByte));
    };
    // Appends the samples of one pixel in PNG order. Below 8 bits each sample still takes a byte
    // of its own here; putImage packs them afterwards.
    const auto putPixel = [&](Bytes& row, int x, int y) {
        const Colour c = pic.pixel(x, y);
        switch (type) {
        case PngColourType::Palette:
            row.push_back(paletteIndex.at(c));
            break;
        case PngColourType::Grey:
            // Scales the grey down to its level: at 2 bits 170 / 85 gives 2. The check above has
            // made sure the division leaves no remainder.
            if (packed)
                row.push_back(static_cast<std::uint8_t>(red(c) / (255 / maxSample)));
            else
                putSample(row, red(c));
            break;
        case PngColourType::GreyAlpha:
            putSample(row, red(c));
            putSample(row, alphaAt(x, y));
            break;
        case PngColourType::RGB:
            putSample(row, red(c));
            putSample(row, green(c));
            putSample(row, blue(c));
            break;
        case PngColourType::RGBA:
            putSample(row, red(c));
            putSample(row, green(c));
            putSample(row, blue(c));
            putSample(row, alphaAt(x, y));
            break;
        }
    };

    // Filter type 0 on every row: the decoder's unfiltering is not what we test.
    Bytes raw;
    // Appends the rows of one pass to `raw`; a picture without interlace is a single pass with
    // steps of 1.
    const auto putImage = [&](int x0, int y0, int dx, int dy) {
        // A pass without pixels must leave no trace, not even filter bytes. A picture four pixels
        // wide has no column for the second pass, which starts at column 4.
        if (x0 >= pic.width() || y0 >= pic.height())
            return;
        for (int y = y0; y < pic.height(); y += dy) {
            raw.push_back(0);
            Bytes row;
            for (int x = x0; x < pic.width(); x += dx)
                putPixel(row, x, y);
            if (!packed) {
                raw.insert(raw.end(), row.begin(), row.end());
                continue;
            }
            // Below 8 bits the samples are packed, leftmost in the high bits,
            // each row filled up to a whole byte.
            const std::size_t perByte = static_cast<std::size_t>(8 / o.bitDepth);
            // At 2 bits the samples 1, 2, 3 become 01 10 11 00, or 0x6C: the missing fourth sample
            // counts as 0.
            for (std::size_t i = 0; i < row.size(); i += perByte) {
                unsigned byte = 0;
                for (std::size_t k = 0; k < perByte; ++k)
                    byte = (byte << o.bitDepth) | (i + k < row.size() ? row[i + k] : 0u);
                raw.push_back(static_cast<std::uint8_t>(byte));
            }
        }
    };
    // Each pass is laid down as a small picture of its own, one behind the other in the same raw
    // data.
    if (o.interlace)
        for (const Pass& p : kAdam7)
            putImage(p.x0, p.y0, p.dx, p.dy);
    else
        putImage(0, 0, 1, 1);

    std::vector<PngChunk> chunks;
    chunks.push_back({"IHDR", ihdrData(static_cast<std::uint32_t>(pic.width()), static_cast<std::uint32_t>(pic.height()),
                                       o.bitDepth, type, o.interlace)});
    for (const PngChunk& c : o.beforeImage)
        chunks.push_back(c);
    // PLTE follows the extra chunks, because gAMA, sRGB and iCCP have to stand before it. tRNS
    // refers to palette entries and so comes after PLTE.
    if (type == PngColourType::Palette) {
        Bytes plte;
        for (Colour c : palette) {
            plte.push_back(red(c));
            plte.push_back(green(c));
            plte.push_back(blue(c));
        }
        chunks.push_back({"PLTE", plte});
        if (o.paletteTransparency) {
            Bytes trns;
            // Even entries are opaque, odd ones fully transparent, so the first colour of the
            // picture stays opaque.
            for (std::size_t i = 0; i < palette.size(); ++i)
                trns.push_back(i % 2 ? 0 : 255);
            chunks.push_back({"tRNS", trns});
        }
    }
    // All rows form one zlib stream, which is cut only after compression; the IDAT chunks make
    // sense only when joined in order.
    const Bytes z = zlibCompress(raw);
    const std::size_t parts = static_cast<std::size_t>(std::max(1, o.idatChunks));
    // Rounded up, so no bytes are left over: 10 bytes in 4 parts give 3, 3, 3 and 1. Small data
    // may fill fewer chunks, as 10 bytes in 6 parts give five of 2. The stream is never empty, so
    // the step is at least 1.
    const std::size_t step = (z.size() + parts - 1) / parts;
    for (std::size_t at = 0; at < z.size(); at += step)
        chunks.push_back({"IDAT", Bytes(z.begin() + static_cast<std::ptrdiff_t>(at),
                                        z.begin() + static_cast<std::ptrdiff_t>(std::min(z.size(), at + step)))});
    for (const PngChunk& c : o.afterImage)
        chunks.push_back(c);
    chunks.push_back({"IEND", {}});
    return makePng(chunks);
}

PngChunk gamaChunk(std::uint32_t gammaTimes100000)
{
    Bytes d;
    put32(d, gammaTimes100000);
    return {"gAMA", d};
}

PngChunk srgbChunk() { return {"sRGB", {0}}; }

PngChunk iccpChunk()
{
    // A profile name and a deflated body; its content does not matter, since
    // no colour conversion may happen.
    Bytes d{'t', 'e', 's', 't', 0, 0};
    Bytes body(128);
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<std::uint8_t>(i * 7);
    // The two zeros at the end of `d` close the profile name and select deflate; the stream has to
    // follow them directly.
    const Bytes z = zlibCompress(body);
    d.insert(d.end(), z.begin(), z.end());
    return {"iCCP", d};
}

// A zero byte parts key and value. The value has no end mark, since the chunk length bounds it.
PngChunk textChunk(const std::string& key, const std::string& value)
{
    Bytes d(key.begin(), key.end());
    d.push_back(0);
    d.insert(d.end(), value.begin(), value.end());
    return {"tEXt", d};
}

// The full unpacked size is held in memory while it is compressed. Both zTXt and iCCP have this
// layout: key, zero, compression method 0, stream.
PngChunk packedChunk(const std::string& type, std::size_t unpackedBytes)
{
    Bytes d{'k', 'e', 'y', 0, 0};
    const Bytes z = zlibCompress(Bytes(unpackedBytes, 'v'));
    d.insert(d.end(), z.begin(), z.end());
    return {type, d};
}

Bytes blackPng(std::uint32_t width, std::uint32_t height)
{
    // One filter byte and three bytes a pixel, so a width of 1000 takes 3001. Widening before the
    // multiplication keeps a large width from wrapping at 32 bits.
    const std::size_t rowBytes = 1 + std::size_t{width} * 3;
    return makePng({{"IHDR", ihdrData(width, height, 8, PngColourType::RGB, false)},
                    {"IDAT", zlibCompress(Bytes(rowBytes * height, 0))},
                    {"IEND", {}}});
}

// Works on its own copy and throws if no chunk has that type.
Bytes withBadCrc(Bytes png, const std::string& chunkType)
{
    // The walk begins behind the signature and goes from chunk to chunk by length, so type letters
    // that occur within image data are not mistaken for a chunk.
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::uint32_t len = get32(png, at);
        if (std::equal(chunkType.begin(), chunkType.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 4))) {
            // The last byte of the CRC. An XOR with a value other than 0 always changes it, while
            // length, type and data stay as they were.
            png[at + 8 + len + 3] ^= 0x5A;
            return png;
        }
        at += 12 + len;
    }
    throw std::invalid_argument("no chunk " + chunkType);
}

// Keeping more bytes than there are returns the whole file.
Bytes truncatedPng(const Bytes& png, std::size_t keepBytes)
{
    return Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(std::min(keepBytes, png.size())));
}

// Checksums and zlib stream are valid; the rows are just too few for a large size. The claimed
// size is not allocated here.
Bytes pngClaimingSize(std::uint32_t width, std::uint32_t height)
{
    const Bytes raw(64, 0);
    return makePng({{"IHDR", ihdrData(width, height, 8, PngColourType::RGB, false)},
                    {"IDAT", zlibCompress(raw)},
                    {"IEND", {}}});
}

Bytes notAPng()
{
    const std::string text = "GIF89a, or rather some text that is not a picture at all\n";
    return Bytes(text.begin(), text.end());
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    // Replaces an existing file. A failed open is not reported at once: the write then fails too,
    // and the check behind it throws.
    std::ofstream out(Utf8Path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace pelmora::test
