// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/error.h"
#include "reading/labels.h"
#include "picture_builder.h"
#include "reading/png.h"
#include "png_writer.h"
#include "reading/profiles.h"
#include "test_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <vector>

// The replacement operators below pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// The largest single allocation while a test watches: a bad file must be
// turned away before the decoder allocates for the size its header claims.
// A test may also make every allocation above a size fail, as a machine
// short of memory would.
namespace {
std::atomic<bool> gWatching{false};
std::atomic<std::size_t> gLargest{0};
std::atomic<std::size_t> gFailAbove{SIZE_MAX};
} // namespace

void* operator new(std::size_t n)
{
    if (n > gFailAbove.load(std::memory_order_relaxed))
        throw std::bad_alloc();
    if (gWatching.load(std::memory_order_relaxed)) {
        std::size_t seen = gLargest.load(std::memory_order_relaxed);
        while (n > seen && !gLargest.compare_exchange_weak(seen, n)) {
        }
    }
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace pelmora {
namespace {

using namespace test;
namespace fs = std::filesystem;

class PngFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A table case's name holds a slash: one folder, not two, so that
        // TearDown leaves nothing behind.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir_ = fs::temp_directory_path() /
               ("pelmora_png_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" + name);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const Bytes& bytes) const
    {
        const std::string path = (dir_ / name).string();
        writeFile(path, bytes);
        return path;
    }

    fs::path dir_;
};

// A broker picture with every colour the readers know, grey edges and labels.
PictureDescription brokerSpec()
{
    PictureDescription s;
    for (int i = 1; i < kProfileSize; ++i) {
        s.above.buy[i] = (i * 7) % 76;
        s.above.sell[i] = (i * 11) % 78 - 1;
        s.below.buy[i] = (i * 13) % 76;
        s.below.sell[i] = (i * 5) % 78 - 1;
    }
    s.greyEdges = true;
    s.currentPrice = "1.2345";
    s.labels = {{"1.2300", 100}, {"1.2400", 160}, {"1.2500", 220}};
    return s;
}

// The same picture in greys only, for the grey colour types, on the levels
// that `bits` bits can hold.
Picture greyVersion(const Picture& p, int bits)
{
    const Colour step = 255u / ((1u << bits) - 1u);
    Picture g(p.width(), p.height());
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            const Colour c = p.pixel(x, y);
            const Colour mean = ((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF)) / 3;
            const Colour v = (mean + step / 2) / step * step;
            g.setPixel(x, y, v | (v << 8) | (v << 16));
        }
    return g;
}

struct Reading {
    ProfileSet profiles;
    std::int32_t scale;
    double price;
    friend bool operator==(const Reading&, const Reading&) = default;
};

Reading readAll(Picture p)
{
    Reading r{};
    r.scale = ReadScale(p, DigitLayout::FourDecimals);
    r.price = ReadCurrentPrice(p, DigitLayout::FourDecimals);
    Picture copy = p;
    ReadProfiles(p, copy, r.profiles);
    return r;
}

struct FormatCase {
    std::string name;
    PngOptions options;
    int greyBits;  // 0: the colour picture; otherwise its grey version on levels of that many bits
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

std::vector<FormatCase> formatCases()
{
    using T = PngColourType;
    std::vector<FormatCase> cases;
    const auto add = [&](std::string name, T type, int depth, bool interlace, int greyBits) {
        PngOptions o;
        o.colourType = type;
        o.bitDepth = depth;
        o.interlace = interlace;
        cases.push_back({std::move(name), o, greyBits});
    };
    add("Rgb8", T::RGB, 8, false, 0);
    add("Rgb16", T::RGB, 16, false, 0);
    add("Rgba8", T::RGBA, 8, false, 0);
    add("Rgba16", T::RGBA, 16, false, 0);
    add("Palette", T::Palette, 8, false, 0);
    add("Rgb8Interlaced", T::RGB, 8, true, 0);
    add("Rgba16Interlaced", T::RGBA, 16, true, 0);
    add("PaletteInterlaced", T::Palette, 8, true, 0);
    add("Grey8", T::Grey, 8, false, 8);
    add("Grey16", T::Grey, 16, false, 8);
    add("GreyAlpha8", T::GreyAlpha, 8, false, 8);
    add("GreyAlpha16Interlaced", T::GreyAlpha, 16, true, 8);
    // Packed samples: the palette entry itself, and grey levels widened to
    // 8 bits by repeating their bits (0x55 for 1 of 3), as stored.
    add("Palette4", T::Palette, 4, false, 0);
    add("Palette4Interlaced", T::Palette, 4, true, 0);
    add("Palette2", T::Palette, 2, false, 2);
    add("Palette1", T::Palette, 1, false, 1);
    add("Grey4", T::Grey, 4, false, 4);
    add("Grey2Interlaced", T::Grey, 2, true, 2);
    add("Grey1", T::Grey, 1, false, 1);
    for (int low : {0x00, 0xFF}) {
        // The colour is the high byte of a 16-bit sample, whatever the low byte.
        FormatCase c{"Rgb16LowByte" + std::to_string(low), {}, 0};
        c.options.bitDepth = 16;
        c.options.lowByte = low;
        cases.push_back(c);
    }
    {
        FormatCase c{"PaletteTransparent", {}, 0};
        c.options.colourType = T::Palette;
        c.options.paletteTransparency = true;
        cases.push_back(c);
    }
    {
        // Tags that ask for gamma or colour-space conversion change nothing.
        FormatCase c{"GammaAndSrgb", {}, 0};
        c.options.beforeImage = {gamaChunk(45455), srgbChunk()};
        cases.push_back(c);
    }
    {
        FormatCase c{"OddGamma", {}, 0};
        c.options.beforeImage = {gamaChunk(220000)};
        cases.push_back(c);
    }
    {
        FormatCase c{"IccProfile", {}, 0};
        c.options.beforeImage = {iccpChunk()};
        cases.push_back(c);
    }
    {
        FormatCase c{"TextAndSplitImageData", {}, 0};
        c.options.beforeImage = {textChunk("Title", "orders")};
        c.options.afterImage = {textChunk("Comment", "after the image")};
        c.options.idatChunks = 5;
        cases.push_back(c);
    }
    return cases;
}

class PngFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PngFormats, DecodeToTheStoredColours)
{
    const FormatCase& c = GetParam();
    const Picture colour = buildPicture(brokerSpec());
    const Picture picture = c.greyBits ? greyVersion(colour, c.greyBits) : colour;
    const Picture decoded = decodePng(encodePng(picture, c.options));
    ASSERT_EQ(decoded.width(), 511);
    ASSERT_EQ(decoded.height(), 256);
    EXPECT_EQ(decoded, picture);
    EXPECT_EQ(readAll(decoded), readAll(picture));
}

INSTANTIATE_TEST_SUITE_P(Table, PngFormats, ::testing::ValuesIn(formatCases()),
                         [](const auto& tc) { return tc.param.name; });

// Indices beyond a two-entry palette have no stored colour: black, whether
// the rows come plain or interlaced (4 x 1 in Adam7: pixel 0, then 2, then 1 and 3).
TEST(PngFormats, PaletteIndexBeyondTheEntriesIsBlack)
{
    const Bytes plte{10, 20, 30, 40, 50, 60};
    for (const bool interlace : {false, true}) {
        const Bytes raw = interlace ? Bytes{0, 0, 0, 2, 0, 1, 255} : Bytes{0, 0, 1, 2, 255};
        const Picture p = decodePng(makePng({{"IHDR", ihdrData(4, 1, 8, PngColourType::Palette, interlace)},
                                             {"PLTE", plte},
                                             {"IDAT", zlibCompress(raw)},
                                             {"IEND", {}}}));
        ASSERT_EQ(p.width(), 4) << interlace;
        EXPECT_EQ(p.pixel(0, 0), 0x1E140Au) << interlace;
        EXPECT_EQ(p.pixel(1, 0), 0x3C3228u) << interlace;
        EXPECT_EQ(p.pixel(2, 0), clBlack) << interlace;
        EXPECT_EQ(p.pixel(3, 0), clBlack) << interlace;
    }
}

TEST(PngFormats, BrokerReadingOfTheSpec)
{
    // The reference reading itself is what the picture was drawn with.
    const Reading r = readAll(buildPicture(brokerSpec()));
    EXPECT_EQ(r.scale, 300);
    EXPECT_DOUBLE_EQ(r.price, 1.2345);
    EXPECT_EQ(r.profiles, expectedProfiles(brokerSpec(), brokerSpec()));
}

TEST_F(PngFiles, LoadsAFile)
{
    const Picture picture = buildPicture(brokerSpec());
    EXPECT_EQ(loadPngFile(write("ok.png", encodePng(picture))), picture);
}

// A small picture with `count` copies of a chunk before its image data.
Bytes withChunks(const PngChunk& chunk, std::size_t count)
{
    PngOptions o;
    o.beforeImage.assign(count, chunk);
    return encodePng(Picture(64, 32), o);
}

struct BadCase {
    std::string name;
    Bytes bytes;
    std::string says;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

std::vector<BadCase> badCases()
{
    PngOptions tagged;
    tagged.beforeImage = {gamaChunk()};
    tagged.afterImage = {textChunk("Comment", "after the image"), {"prVt", {1, 2, 3}}};
    const Picture picture = buildPicture(brokerSpec());
    const Bytes good = encodePng(picture, tagged);
    // Image data whose chunk checksum is right but whose deflate checksum is not.
    Bytes raw;
    for (int y = 0; y < 4; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), 12, 0xFF);
    }
    Bytes badAdler = zlibCompress(raw);
    badAdler.back() ^= 0x5A;
    badAdler = makePng({{"IHDR", ihdrData(4, 4, 8, PngColourType::RGB, false)}, {"IDAT", badAdler}, {"IEND", {}}});
    Bytes badDeflate = makePng({{"IHDR", ihdrData(511, 256, 8, PngColourType::RGB, false)},
                                {"IDAT", Bytes(2000, 0xAB)},
                                {"IEND", {}}});
    Bytes badHeader = makePng({{"IHDR", ihdrData(511, 256, 7, PngColourType::RGB, false)}, {"IEND", {}}});
    return {
        {"Empty", {}, "is empty"},
        {"NotAPng", notAPng(), "is not a PNG picture"},
        {"ShorterThanASignature", truncatedPng(notAPng(), 5), "is not a PNG picture"},
        {"SignatureCut", truncatedPng(good, 5), "is truncated"},
        {"SignatureOnly", truncatedPng(good, 8), "is truncated"},
        {"CutInHeader", truncatedPng(good, 20), "is truncated"},
        {"CutInImageData", truncatedPng(good, good.size() / 2), "is truncated"},
        {"CutBeforeEnd", truncatedPng(good, good.size() - 12), "is truncated"},
        {"BadHeaderChecksum", withBadCrc(good, "IHDR"), "checksum"},
        {"BadImageDataChecksum", withBadCrc(good, "IDAT"), "checksum"},
        {"BadAncillaryChecksumBeforeImage", withBadCrc(good, "gAMA"), "checksum"},
        {"BadAncillaryChecksumAfterImage", withBadCrc(good, "tEXt"), "checksum"},
        {"BadPrivateChunkChecksumAfterImage", withBadCrc(good, "prVt"), "checksum"},
        {"BadEndChecksum", withBadCrc(good, "IEND"), "checksum"},
        {"BadDeflateChecksum", badAdler, "is corrupt"},
        {"CorruptImageData", badDeflate, "is corrupt"},
        {"BadBitDepth", badHeader, "is corrupt"},
        // No PNG has an empty side: not a size problem but a broken header.
        {"ZeroWidth", pngClaimingSize(0, 256), "is corrupt"},
        {"ZeroHeight", pngClaimingSize(511, 0), "is corrupt"},
        {"Huge", pngClaimingSize(100000, 100000), "is too large"},
        // Size bombs: a few bytes claiming hundreds of megabytes.
        {"SizeBomb", pngClaimingSize(16384, 4096), "is too large"},
        {"WiderThanTheLimit", pngClaimingSize(kMaxPictureSide + 1, 1), "is too large"},
        {"TallerThanTheLimit", pngClaimingSize(1, kMaxPictureSide + 1), "is too large"},
        {"MorePixelsThanTheLimit", pngClaimingSize(2048, 2049), "is too large: 2048 x 2049 pixels"},
        {"LargeWithTinyData", pngClaimingSize(kMaxPictureSide, 1024), "is truncated"},
        {"WideWithTinyData", pngClaimingSize(kMaxPictureSide, 1), "is truncated"},
        // Extra chunks that would have to be kept in memory.
        {"ThousandsOfTextChunks", withChunks(textChunk("k", "v"), 2000), "too much text or other extra data"},
        {"HugeTextChunk", withChunks(textChunk("k", std::string(kMaxExtraChunksTotal, 'v')), 1),
         "too much text or other extra data"},
        // Past the limit of one chunk, and of all together, with room in the file.
        {"TextChunkOverTheLimitOfOne", withChunks(textChunk("k", std::string(kMaxExtraChunkBytes + (1 << 20), 'v')), 1),
         "too much text or other extra data"},
        {"HugePrivateChunk", withChunks({"prVt", Bytes(15u << 20, 7)}, 1), "too much text or other extra data"},
        {"PrivateChunksOverTheLimitOfAll", withChunks({"prVt", Bytes(kMaxExtraChunkBytes - 16, 7)}, 3),
         "too much text or other extra data"},
        {"PackedTextBomb", withChunks(packedChunk("zTXt", 2 * kMaxExtraChunksTotal), 1),
         "too much text or other extra data"},
        {"PackedProfileBomb", withChunks(packedChunk("iCCP", 2 * kMaxExtraChunksTotal), 1),
         "too much text or other extra data"},
    };
}

class BadPngFiles : public PngFiles, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadPngFiles, ClearErrorNamingTheFile)
{
    const BadCase& c = GetParam();
    const std::string path = write("bad.png", c.bytes);
    gLargest = 0;
    gWatching = true;
    std::string message;
    try {
        loadPngFile(path);
    } catch (const Error& e) {
        message = e.what();
    }
    gWatching = false;
    ASSERT_FALSE(message.empty()) << "accepted";
    EXPECT_EQ(message.rfind("\"" + path + "\" ", 0), 0u) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    // A broker picture decodes in well under a megabyte.
    EXPECT_LT(gLargest.load(), 4u * 1024 * 1024);
}

INSTANTIATE_TEST_SUITE_P(Table, BadPngFiles, ::testing::ValuesIn(badCases()),
                         [](const auto& tc) { return tc.param.name; });

// Hostile files that are still pictures: read, within the same budget.
struct HostileCase {
    std::string name;
    std::function<Bytes()> bytes;
    int width;
    int height;
    std::size_t largestAllocation;  // a bound on the largest single allocation
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostilePngFiles : public PngFiles, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostilePngFiles, ReadWithinBudget)
{
    const HostileCase& c = GetParam();
    const std::string path = write("hostile.png", c.bytes());
    gLargest = 0;
    gWatching = true;
    const Picture picture = loadPngFile(path);
    gWatching = false;
    EXPECT_EQ(picture.width(), c.width);
    EXPECT_EQ(picture.height(), c.height);
    EXPECT_LE(gLargest.load(), c.largestAllocation);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostilePngFiles,
    ::testing::Values(
        // Nothing but the picture itself is allocated at its size.
        HostileCase{"BlackAtThePixelLimit", [] { return blackPng(kMaxPictureSide, 1024); }, 4096, 1024,
                    kMaxPicturePixels * sizeof(Colour)},
        HostileCase{"TinyChunksByTheHundredThousand",
                    [] { return withChunks({"prVt", {}}, 100000); }, 64, 32, 256 * 1024}),
    [](const auto& tc) { return tc.param.name; });

// Bytes after the last chunk are never read as a chunk: what looks like a
// huge one there is passed over, from memory as from a file.
TEST_F(PngFiles, WhatFollowsTheLastChunkIsNoChunk)
{
    Bytes bytes = blackPng(8, 4);
    const Bytes trailing{0x7F, 0xFF, 0xFF, 0xFF, 't', 'E', 'X', 't', 1, 2, 3};
    bytes.insert(bytes.end(), trailing.begin(), trailing.end());
    const Picture fromMemory = decodePng(bytes);
    EXPECT_EQ(fromMemory.width(), 8);
    EXPECT_EQ(loadPngFile(write("trailing.png", bytes)), fromMemory);
}

TEST_F(PngFiles, OutOfMemorySaysSo)
{
#ifdef _WIN32
    GTEST_SKIP() << "this runner's own operator new, which fails the allocation, is not the one MinGW's C++ "
                    "library DLL allocates with";
#endif
    const std::string path = write("large.png", blackPng(1024, 1024));
    gFailAbove = 1u << 20;
    std::string message;
    try {
        loadPngFile(path);
    } catch (const Error& e) {
        message = e.what();
    }
    gFailAbove = SIZE_MAX;
    EXPECT_EQ(message, "Out of memory while reading \"" + path + "\".");
}

// Whatever is not a regular file is refused at once, before anything is read:
// a FIFO would wait for a writer, a device never ends.
struct SpecialCase {
    std::string name;
    std::function<std::string(const fs::path& dir)> make;  // gives the path to load
    std::string says;                                      // after "Cannot open file \"<path>\". "
};

void PrintTo(const SpecialCase& c, std::ostream* os) { *os << c.name; }

class SpecialFiles : public PngFiles, public ::testing::WithParamInterface<SpecialCase> {};

TEST_P(SpecialFiles, RefusedWithoutWaiting)
{
    const SpecialCase& c = GetParam();
    const std::string path = c.make(dir_);
    if (path.empty())
        GTEST_SKIP() << "cannot make it here";
    try {
        loadPngFile(path);
        FAIL() << "accepted";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + path + "\". " + c.says);
    }
}

const SpecialCase kSpecialCases[] = {
#ifdef _WIN32
    // Windows has no FIFOs nor endless devices, but devices' reserved names
    // that name a device in any folder.
    {"Nul", [](const fs::path&) { return std::string("NUL"); }, "Not a regular file"},
    {"Console", [](const fs::path&) { return std::string("CON"); }, "Not a regular file"},
    {"DevicePath", [](const fs::path&) { return std::string("\\\\.\\NUL"); }, "Not a regular file"},
    {"NulInAFolder", [](const fs::path& dir) { return (dir / "NUL").string(); }, "Not a regular file"},
#else
    {"Fifo",
     [](const fs::path& dir) {
         const fs::path p = dir / "x.png";
         return test::MakeFifo(p) ? p.string() : std::string();
     },
     "Not a regular file"},
    {"EndlessDevice", [](const fs::path&) { return std::string("/dev/zero"); }, "Not a regular file"},
#endif
    {"Folder", [](const fs::path& dir) { return dir.string(); }, "Is a directory"},
    {"Missing", [](const fs::path& dir) { return (dir / "missing.png").string(); }, "No such file or directory"},
};

INSTANTIATE_TEST_SUITE_P(Table, SpecialFiles, ::testing::ValuesIn(kSpecialCases),
                         [](const auto& tc) { return tc.param.name; });

TEST_F(PngFiles, FileAboveTheCapIsRefusedUnread)
{
    // Sparse: its size says too large before a byte of it is read.
    const std::string path = write("big.png", encodePng(Picture(8, 8)));
    fs::resize_file(path, kMaxPictureFileBytes + 1);
    gLargest = 0;
    gWatching = true;
    std::string message;
    try {
        loadPngFile(path);
    } catch (const Error& e) {
        message = e.what();
    }
    gWatching = false;
    EXPECT_EQ(message, "\"" + path + "\" is too large.");
    EXPECT_LT(gLargest.load(), 64u * 1024);
}

// Bytes from memory (a stored snapshot, a download) meet the file's cap too.
TEST(DecodePng, DataAboveTheFileCapIsRefused)
{
    Bytes big = encodePng(Picture(8, 8));
    big.resize(kMaxPictureFileBytes + 1);
    try {
        decodePng(big, "The trades picture");
        FAIL() << "accepted";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "The trades picture is too large.");
    }
}

TEST_F(PngFiles, ControlBytesAndBytesThatAreNotUtf8InTheNameAreEscaped)
{
    if (test::kWindows)
        GTEST_SKIP() << "Windows file names hold no control characters nor bytes that are not UTF-8";
    const std::string path = write("bad\x1b[2J\n\xff\xc3.png", notAPng());
    try {
        loadPngFile(path);
        FAIL() << "accepted";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "\"" + dir_.string() + "/bad\\x1B[2J\\x0A\\xFF\\xC3.png\" is not a PNG picture.");
    }
}

TEST(DecodePng, NamesTheData)
{
    try {
        decodePng(notAPng(), "The orders picture");
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "The orders picture is not a PNG picture.");
    }
}

} // namespace
} // namespace pelmora
