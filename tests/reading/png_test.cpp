// SPDX-License-Identifier: GPL-3.0-or-later
#include "error.h"
#include "labels.h"
#include "picture_builder.h"
#include "png.h"
#include "png_writer.h"
#include "profiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <ostream>
#include <string>
#include <vector>

// The replacement operators below pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// The largest single allocation while a test watches: a bad file must be
// turned away before the decoder allocates for the size its header claims.
namespace {
std::atomic<bool> gWatching{false};
std::atomic<std::size_t> gLargest{0};
} // namespace

void* operator new(std::size_t n)
{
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
        dir_ = fs::temp_directory_path() /
               ("pelmora_png_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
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
        {"AtTheSideLimit", pngClaimingSize(16384, 16384), "is too large"},
        {"LargeWithTinyData", pngClaimingSize(16384, 4000), "is truncated"},
        {"WideWithTinyData", pngClaimingSize(16384, 1), "is truncated"},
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

TEST_F(PngFiles, MissingFileAndFolder)
{
    const std::string missing = (dir_ / "missing.png").string();
    try {
        loadPngFile(missing);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + missing + "\". No such file or directory");
    }
    try {
        loadPngFile(dir_.string());
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + dir_.string() + "\". Is a directory");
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
