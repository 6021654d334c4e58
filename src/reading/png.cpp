// SPDX-License-Identifier: GPL-3.0-or-later
#include "png.h"

#include "error.h"

#include <spng.h>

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
    case SPNG_EWIDTH:
    case SPNG_EHEIGHT:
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

} // namespace

Picture decodePng(std::span<const std::uint8_t> data, const std::string& name)
{
    if (data.empty())
        fail(name, "is empty");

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

Picture loadPngFile(const std::string& path)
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
    return decodePng(bytes, name);
}

} // namespace pelmora
