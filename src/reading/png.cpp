// SPDX-License-Identifier: GPL-3.0-or-later
#include "png.h"

#include "error.h"

#include <spng.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace pelmora {

namespace {

struct CtxFree {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

std::string describe(int err)
{
    switch (err) {
    case SPNG_IO_EOF:
    case SPNG_EIDAT_TOO_SHORT:
    case SPNG_EOF:
        return "is truncated";
    case SPNG_ESIGNATURE:
        return "is not a PNG picture";
    case SPNG_ECHUNK_CRC:
        return "is corrupt: a chunk checksum does not match";
    case SPNG_EUSER_WIDTH:
    case SPNG_EUSER_HEIGHT:
    case SPNG_EOVERFLOW:
    case SPNG_ECHUNK_LIMITS:
        return "is too large";
    default:
        return std::string("is corrupt: ") + spng_strerror(err);
    }
}

[[noreturn]] void fail(const std::string& name, const std::string& what)
{
    throw Error(name + " " + what + ".");
}

void check(int err, const std::string& name)
{
    if (err != 0)
        fail(name, describe(err));
}

std::uint32_t be32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

// Bytes of image data (IDAT contents) actually present in the file.
std::uint64_t imageDataBytes(std::span<const std::uint8_t> data)
{
    std::uint64_t total = 0;
    std::uint64_t at = 8;
    while (at + 8 <= data.size()) {
        const std::uint64_t len = be32(data.data() + at);
        const std::uint8_t* type = data.data() + at + 4;
        if (std::memcmp(type, "IDAT", 4) == 0)
            total += std::min<std::uint64_t>(len, data.size() - at - 8);
        else if (std::memcmp(type, "IEND", 4) == 0)
            break;
        at += 12 + len;
    }
    return total;
}

// The least the decompressed image data can be: the pixels alone.
std::uint64_t minimumRawBytes(const spng_ihdr& h)
{
    int channels = 1;
    switch (h.color_type) {
    case SPNG_COLOR_TYPE_TRUECOLOR:
        channels = 3;
        break;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
        channels = 2;
        break;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
        channels = 4;
        break;
    default:
        break;
    }
    const std::uint64_t bits = std::uint64_t(h.width) * h.height * static_cast<std::uint64_t>(channels) * h.bit_depth;
    return bits / 8;
}

} // namespace

Picture decodePng(std::span<const std::uint8_t> data, const std::string& name)
{
    if (data.empty())
        fail(name, "is empty");
    // Too short to hold the signature, the decoder would call any file
    // truncated; only the start of a real signature is.
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!std::equal(data.begin(), data.begin() + std::min<std::size_t>(data.size(), 8), kSignature))
        fail(name, "is not a PNG picture");

    std::unique_ptr<spng_ctx, CtxFree> ctx(spng_ctx_new(0));
    if (!ctx)
        throw Error("Out of memory");
    spng_ctx* c = ctx.get();
    // Every checksum counts, ancillary chunks included.
    check(spng_set_crc_action(c, SPNG_CRC_ERROR, SPNG_CRC_ERROR), name);
    check(spng_set_image_limits(c, kMaxPictureSide, kMaxPictureSide), name);
    check(spng_set_chunk_limits(c, 16u * 1024 * 1024, 64u * 1024 * 1024), name);
    check(spng_set_png_buffer(c, data.data(), data.size()), name);

    spng_ihdr ihdr{};
    check(spng_get_ihdr(c, &ihdr), name);
    if (static_cast<std::uint64_t>(ihdr.width) * ihdr.height > kMaxPicturePixels)
        fail(name, "is too large: " + std::to_string(ihdr.width) + " x " + std::to_string(ihdr.height) + " pixels");

    // Deflate packs at most 1032 bytes into one. Image data too short for the
    // size the header claims is turned away before anything that size is
    // allocated: a few bytes must not cost hundreds of megabytes.
    if (imageDataBytes(data) * 1032 + 1024 < minimumRawBytes(ihdr))
        fail(name, "is truncated");

    std::size_t size = 0;
    check(spng_decoded_image_size(c, SPNG_FMT_RGB8, &size), name);
    std::vector<std::uint8_t> rgb(size);
    // No SPNG_DECODE_GAMMA, no SPNG_DECODE_TRNS: the stored colours as they are.
    check(spng_decode_image(c, rgb.data(), rgb.size(), SPNG_FMT_RGB8, 0), name);
    // Read on to IEND so that a corrupt chunk after the image is seen too.
    check(spng_decode_chunks(c), name);

    Picture pic(static_cast<int>(ihdr.width), static_cast<int>(ihdr.height));
    const std::uint8_t* p = rgb.data();
    for (int y = 0; y < pic.height(); ++y)
        for (int x = 0; x < pic.width(); ++x, p += 3)
            pic.setPixel(x, y, Colour(p[0]) | (Colour(p[1]) << 8) | (Colour(p[2]) << 16));
    return pic;
}

std::vector<std::uint8_t> readPngFile(const std::string& path)
{
    const std::string name = "\"" + path + "\"";
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw Error("Cannot open file " + name + ". " + std::strerror(EISDIR));
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Error("Cannot open file " + name + ". " + std::strerror(errno));
    in.seekg(0, std::ios::end);
    const std::streamoff len = in.tellg();
    if (len < 0)
        throw Error("Cannot read file " + name + ".");
    if (static_cast<std::uint64_t>(len) > kMaxPngFileBytes)
        fail(name, "is too large");
    in.seekg(0, std::ios::beg);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(len));
    if (len > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), len))
        throw Error("Cannot read file " + name + ".");
    return bytes;
}

Picture loadPngFile(const std::string& path)
{
    return decodePng(readPngFile(path), "\"" + path + "\"");
}

} // namespace pelmora
