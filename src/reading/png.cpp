// SPDX-License-Identifier: GPL-3.0-or-later
#include "reading/png.h"

#include "base/error.h"
#include "base/fuzz_tracing.h"
#include "base/platform.h"

#include <spng.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>


namespace pelmora {

namespace {

// The decoder writes R, G, B, A bytes straight into each 32-bit pixel, which
// on a little-endian machine reads 0xAABBGGRR: masking A gives the colour.
static_assert(std::endian::native == std::endian::little, "pixels are decoded as RGBA bytes into 0x00BBGGRR");

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

constexpr const char* kTooMuchExtra = "is too large: it holds too much text or other extra data";

struct CtxFree {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxFree>;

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
        return "is too large";
    case SPNG_ECHUNK_LIMITS:
        return kTooMuchExtra;
    default:
        return std::string("is corrupt: ") + spng_strerror(err);
    }
}

[[noreturn]] void fail(const std::string& name, const std::string& what)
{
    throw Error(name + " " + what + ".");
}

[[noreturn]] void outOfMemory(const std::string& name)
{
    throw Error("Out of memory while reading " + name + ".");
}

void check(int err, const std::string& name)
{
    if (err == SPNG_EMEM)
        outOfMemory(name);
    if (err != 0)
        fail(name, describe(err));
}

Ctx newContext(const std::string& name)
{
#ifdef PELMORA_FUZZING
    // Mutated data keeps wrong checksums: let the fuzzer get past them to the
    // pixels and the readers. Never in a build that users get.
    Ctx ctx(spng_ctx_new(SPNG_CTX_IGNORE_ADLER32));
#else
    Ctx ctx(spng_ctx_new(0));
#endif
    if (!ctx)
        outOfMemory(name);
    spng_ctx* c = ctx.get();
#ifdef PELMORA_FUZZING
    check(spng_set_crc_action(c, SPNG_CRC_USE, SPNG_CRC_USE), name);
#else
    // Every checksum counts, ancillary chunks included.
    check(spng_set_crc_action(c, SPNG_CRC_ERROR, SPNG_CRC_ERROR), name);
#endif
    check(spng_set_chunk_limits(c, kMaxExtraChunkBytes, kMaxExtraChunksTotal), name);
    return ctx;
}

// Too short to hold the signature, the decoder would call any data
// truncated; only the start of a real signature is.
void checkSignature(std::span<const std::uint8_t> head, const std::string& name)
{
    if (head.empty())
        fail(name, "is empty");
    if (!std::equal(head.begin(), head.begin() + std::min<std::size_t>(head.size(), 8), kSignature))
        fail(name, "is not a PNG picture");
}

// Follows the chunks as their bytes go by, from the signature on: every chunk
// but the image data counts against the extra chunks' limits, whether the
// decoder keeps it or passes over it.
class ChunkWatch {
public:
    // False once a chunk is past a limit.
    bool feed(const std::uint8_t* data, std::size_t size)
    {
        while (size > 0 && !over_ && !ended_) {
            if (skip_ > 0) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, size));
                skip_ -= n;
                data += n;
                size -= n;
                continue;
            }
            header_[got_++] = *data++;
            --size;
            if (got_ < sizeof header_)
                continue;
            got_ = 0;
            const std::uint32_t length = std::uint32_t{header_[0]} << 24 | std::uint32_t{header_[1]} << 16 |
                                         std::uint32_t{header_[2]} << 8 | header_[3];
            // What follows the last chunk is no chunk: the decoder never reads it.
            if (std::memcmp(header_ + 4, "IEND", 4) == 0) {
                ended_ = true;
                break;
            }
            if (std::memcmp(header_ + 4, "IDAT", 4) != 0) {
                total_ += length;
                over_ = length > kMaxExtraChunkBytes || total_ > kMaxExtraChunksTotal;
            }
            skip_ = std::uint64_t{length} + 4;  // the data and its checksum
        }
        return !over_;
    }
    bool over() const { return over_; }

private:
    std::uint64_t skip_ = sizeof kSignature;
    std::uint8_t header_[8] = {};
    std::size_t got_ = 0;
    std::uint64_t total_ = 0;
    bool over_ = false;
    bool ended_ = false;
};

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

PELMORA_NOT_TRACED void paletteRow(const std::uint8_t* s, const std::array<Colour, 256>& lookUp, Colour* row,
                                   std::uint32_t width)
{
    for (std::uint32_t x = 0; x < width; ++x)
        row[x] = lookUp[s[x]];
}

PELMORA_NOT_TRACED void rgbRow(const std::uint8_t* s, Colour* row, std::uint32_t width)
{
    for (std::uint32_t x = 0; x < width; ++x, s += 3)
        row[x] = Colour(s[0]) | (Colour(s[1]) << 8) | (Colour(s[2]) << 16);
}

PELMORA_NOT_TRACED void dropAlpha(Colour* row, std::uint32_t width)
{
    for (std::uint32_t x = 0; x < width; ++x)
        row[x] &= 0xFFFFFFu;
}

// The header, then the pixels row by row straight into the picture, then the
// chunks up to IEND. `totalBytes` is the size of the whole PNG.
Picture decodeImage(spng_ctx* c, std::uint64_t totalBytes, const std::string& name)
{
    spng_ihdr ihdr{};
    check(spng_get_ihdr(c, &ihdr), name);
    // Checked here rather than by the decoder's own limits, so that the
    // message can say what the header claims.
    if (ihdr.width > kMaxPictureSide || ihdr.height > kMaxPictureSide ||
        static_cast<std::uint64_t>(ihdr.width) * ihdr.height > kMaxPicturePixels)
        fail(name, "is too large: " + std::to_string(ihdr.width) + " x " + std::to_string(ihdr.height) + " pixels");

    // Deflate packs at most 1032 bytes into one. Data too short for the size
    // the header claims is turned away before the picture is allocated: a few
    // bytes must not cost megabytes.
    if (totalBytes * 1032 + 1024 < minimumRawBytes(ihdr))
        fail(name, "is truncated");

    // The broker's own formats, 8-bit palette and 8-bit RGB without
    // interlace, come as stored samples and are turned into colours here in
    // one step; every other format comes as RGBA from the decoder. No
    // SPNG_DECODE_GAMMA, no SPNG_DECODE_TRNS: the stored colours as they are.
    const bool plain = ihdr.bit_depth == 8 && ihdr.interlace_method == 0;
    const bool palette = plain && ihdr.color_type == SPNG_COLOR_TYPE_INDEXED;
    const bool rgb = plain && ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR;
    check(spng_decode_image(c, nullptr, 0, palette || rgb ? SPNG_FMT_PNG : SPNG_FMT_RGBA8, SPNG_DECODE_PROGRESSIVE),
          name);

    // An index beyond the palette's entries is black, as the decoder's own
    // expansion makes it.
    std::array<Colour, 256> lookUp{};
    if (palette) {
        spng_plte plte{};
        check(spng_get_plte(c, &plte), name);
        for (std::uint32_t i = 0; i < plte.n_entries && i < lookUp.size(); ++i)
            lookUp[i] = Colour(plte.entries[i].red) | (Colour(plte.entries[i].green) << 8) |
                        (Colour(plte.entries[i].blue) << 16);
    }

    Picture pic;
    std::vector<std::uint8_t> samples;
    try {
        pic = Picture(static_cast<int>(ihdr.width), static_cast<int>(ihdr.height), Picture::Unfilled{});
        samples.resize(palette ? ihdr.width : rgb ? std::size_t{ihdr.width} * 3 : 0);
    } catch (const std::bad_alloc&) {
        outOfMemory(name);
    }
    const std::uint32_t width = ihdr.width;
    for (;;) {
        spng_row_info info{};
        int err = spng_get_row_info(c, &info);
        if (err == SPNG_EOI)
            break;
        check(err, name);
        Colour* row = pic.row(static_cast<int>(info.row_num));
        // The last row comes with SPNG_EOI.
        if (palette || rgb) {
            err = spng_decode_row(c, samples.data(), samples.size());
            if (err != SPNG_EOI)
                check(err, name);
            if (palette)
                paletteRow(samples.data(), lookUp, row, width);
            else
                rgbRow(samples.data(), row, width);
        } else {
            // An interlaced picture comes in seven passes, each writing its
            // own pixels of a row; together they write every pixel once.
            err = spng_decode_row(c, row, std::size_t{width} * 4);
            if (err != SPNG_EOI)
                check(err, name);
            dropAlpha(row, width);
        }
        if (err == SPNG_EOI)
            break;
    }

    // Read on to IEND so that a corrupt chunk after the image is seen too.
    check(spng_decode_chunks(c), name);
    return pic;
}

// A regular file read in pieces, never more than a picture file may hold.
class FileReader {
public:
    explicit FileReader(int fd) : fd_(fd), buffer_(64 * 1024) {}

    // The first bytes, read ahead for the signature check.
    std::span<const std::uint8_t> head()
    {
        if (end_ == 0)
            fill();
        return {buffer_.data(), std::min<std::size_t>(end_, 8)};
    }

    static int read(spng_ctx*, void* user, void* dst, std::size_t length)
    {
        auto* self = static_cast<FileReader*>(user);
        auto* out = static_cast<std::uint8_t*>(dst);
        while (length > 0) {
            if (self->pos_ == self->end_ && !self->fill())
                return self->error_ || self->tooLarge_ ? SPNG_IO_ERROR : SPNG_IO_EOF;
            const std::size_t n = std::min(length, self->end_ - self->pos_);
            std::memcpy(out, self->buffer_.data() + self->pos_, n);
            if (!self->watch_.feed(out, n))
                return SPNG_IO_ERROR;
            self->pos_ += n;
            out += n;
            length -= n;
        }
        return 0;
    }

    int error() const { return error_; }
    // The file grew past the limit while it was read.
    bool tooLarge() const { return tooLarge_; }
    bool tooMuchExtra() const { return watch_.over(); }

private:
    bool fill()
    {
        pos_ = end_ = 0;
        if (total_ >= kMaxPictureFileBytes) {
            // One byte more than a picture may hold is enough to know.
            std::uint8_t probe = 0;
            tooLarge_ = ReadSome(fd_, &probe, 1) == 1;
            return false;
        }
        const std::size_t want = std::min<std::uint64_t>(buffer_.size(), kMaxPictureFileBytes - total_);
        const long long n = ReadSome(fd_, buffer_.data(), want);
        if (n < 0) {
            error_ = errno;
            return false;
        }
        end_ = static_cast<std::size_t>(n);
        total_ += end_;
        return n > 0;
    }

    int fd_;
    std::vector<std::uint8_t> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::uint64_t total_ = 0;
    int error_ = 0;
    bool tooLarge_ = false;
    ChunkWatch watch_;
};

// Owns an open file descriptor.
class FdClose {
public:
    explicit FdClose(int descriptor) : fd(descriptor) {}
    FdClose(FdClose&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    FdClose(const FdClose&) = delete;
    FdClose& operator=(const FdClose&) = delete;
    FdClose& operator=(FdClose&&) = delete;
    ~FdClose()
    {
        if (fd >= 0)
            CloseFile(fd);
    }
    int fd;
};

[[noreturn]] void cannotOpen(const std::string& name, const std::string& why)
{
    throw Error("Cannot open file " + name + ". " + why);
}

} // namespace

Picture decodePng(std::span<const std::uint8_t> data, const std::string& name)
{
    // Bytes from memory (the history, a download) obey the file limit too.
    if (data.size() > kMaxPictureFileBytes)
        fail(name, "is too large");
    checkSignature(data.first(std::min<std::size_t>(data.size(), 8)), name);
    if (ChunkWatch watch; !watch.feed(data.data(), data.size()))
        fail(name, kTooMuchExtra);
    const Ctx ctx = newContext(name);
    check(spng_set_png_buffer(ctx.get(), data.data(), data.size()), name);
    return decodeImage(ctx.get(), data.size(), name);
}

namespace {

// A picture file opened for reading: a regular file no larger than a picture
// file may be, else the error that says why.
struct OpenedPicture {
    FdClose fd;
    std::uint64_t size;
};

OpenedPicture openPicture(const std::string& path, const std::string& name)
{
    const int fd = OpenForReading(path);
    if (fd < 0)
        cannotOpen(name, SystemErrorText(errno));
    OpenedPicture file{FdClose{fd}, 0};
    const FileFacts info = FileFactsOfOpen(fd);
    if (!info.found)
        cannotOpen(name, SystemErrorText(info.error));
    if (info.folder)
        cannotOpen(name, SystemErrorText(EISDIR));
    if (!info.regular)
        cannotOpen(name, "Not a regular file");
    if (info.size > kMaxPictureFileBytes)
        fail(name, "is too large");
    file.size = info.size;
    return file;
}

} // namespace

std::vector<std::uint8_t> readPngFile(const std::string& path)
{
    const std::string name = quotedFileName(path);
    const OpenedPicture file = openPicture(path, name);
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(file.size));
    } catch (const std::bad_alloc&) {
        outOfMemory(name);
    }
    std::size_t got = 0;
    while (got < bytes.size()) {
        const long long n = ReadSome(file.fd.fd, bytes.data() + got, bytes.size() - got);
        if (n < 0)
            throw Error("Cannot read file " + name + ". " + SystemErrorText(errno));
        if (n == 0)
            break;  // shorter than it said: the decoder calls it truncated
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

Picture loadPngFile(const std::string& path)
{
    const std::string name = quotedFileName(path);
    const OpenedPicture file = openPicture(path, name);
    const int fd = file.fd.fd;

    try {
        FileReader reader(fd);
        const auto head = reader.head();
        if (reader.error() != 0)
            throw Error("Cannot read file " + name + ". " + std::strerror(reader.error()));
        checkSignature(head, name);
        const Ctx ctx = newContext(name);
        check(spng_set_png_stream(ctx.get(), &FileReader::read, &reader), name);
        try {
            return decodeImage(ctx.get(), file.size, name);
        } catch (const Error&) {
            if (reader.error() != 0)
                throw Error("Cannot read file " + name + ". " + std::strerror(reader.error()));
            if (reader.tooLarge())
                fail(name, "is too large");
            if (reader.tooMuchExtra())
                fail(name, kTooMuchExtra);
            throw;
        }
    } catch (const std::bad_alloc&) {
        outOfMemory(name);
    }
}

} // namespace pelmora
