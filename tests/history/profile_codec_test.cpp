// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/store/profile_codec.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace pelmora {
namespace {

// Every bar `bar`, then `odd` written over the first bars of each profile.
ProfileSet barsOf(std::int32_t bar, const std::vector<std::int32_t>& odd = {})
{
    ProfileSet p;
    // Going through the field table gives each listed profile the same bars, so counts per profile
    // in the cases below hold for each of them.
    for (const ProfileField& f : kProfileFields) {
        (p.*f.member).fill(bar);
        // Odd values land at 0, 7, 14 and so on; seven of them reach index 42, so a profile must
        // be longer than that.
        for (std::size_t i = 0; i < odd.size(); ++i)
            (p.*f.member)[i * 7] = odd[i];
    }
    return p;
}

struct PackCase {
    const char* name;
    ProfileSet profiles;
    std::size_t escaped;  // bars outside -1..253, per profile
};

TEST(ProfileCodec, EveryBarComesBackExactlyInAByteUnlessItNeedsMore)
{
    // The values -1 to 253 take 255 of the 256 byte values, leaving 255 as the escape mark. The
    // cases sit on both sides of that range and at the limits of a 32-bit integer.
    const PackCase cases[] = {
        {"no bars", barsOf(-1), 0},
        {"zero", barsOf(0), 0},
        {"the largest in a byte", barsOf(253), 0},
        {"escaped", barsOf(5, {254, 255, 256, 70'000, -2, INT32_MIN, INT32_MAX}), 7},
        {"all escaped", barsOf(1'000'000), kProfileSize},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> packed = packProfiles(c.profiles);
        // One byte a bar, plus four for each escaped one: seven escapes add 28 bytes per profile.
        EXPECT_EQ(packed.size(), kPackedProfileBars + 4 * c.escaped * kProfileFields.size());
        EXPECT_LE(packed.size(), kMaxPackedProfileBytes);
        // No case uses 42 as a bar, so a bar that unpacking left unwritten would show up in the
        // comparison.
        ProfileSet back = barsOf(42);
        ASSERT_TRUE(unpackProfiles(packed.data(), static_cast<int>(packed.size()), back));
        EXPECT_EQ(back, c.profiles);
    }
}

TEST(ProfileCodec, BytesThatAreNoPackedProfilesAreRefused)
{
    // One escape per profile, so there are exact values to cut short.
    const std::vector<std::uint8_t> whole = packProfiles(barsOf(3, {300}));
    struct Bad {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> extra = whole;
    extra.push_back(0);
    std::vector<std::uint8_t> unescaped = packProfiles(barsOf(3));
    // Without escapes the buffer is just the bar bytes, so this mark has no four bytes to go with
    // it.
    unescaped[10] = 255;  // an escape whose exact value is missing
    const Bad bad[] = {
        {"empty", {}},
        {"short", std::vector<std::uint8_t>(whole.begin(), whole.begin() + kPackedProfileBars - 1)},
        {"an exact value cut", std::vector<std::uint8_t>(whole.begin(), whole.end() - 1)},
        {"a byte past the end", extra},
        {"an escape without its value", unescaped},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        ProfileSet p;
        EXPECT_FALSE(unpackProfiles(b.bytes.data(), static_cast<int>(b.bytes.size()), p));
    }
    ProfileSet p;
    // The length is a valid one, so only the null pointer can cause the refusal.
    EXPECT_FALSE(unpackProfiles(nullptr, static_cast<int>(kPackedProfileBars), p));
}

TEST(ProfileCodec, WideProfilesReadFourBytesABarLittleEndian)
{
    const ProfileSet odd = barsOf(7, {-1, 254, 70'000, INT32_MIN, INT32_MAX});
    std::vector<std::uint8_t> wide;
    // Builds the expected bytes by hand, lowest byte first, independently of the codec: 70'000 is
    // 0x00011170 and becomes 70 11 01 00 in hex. The cast to unsigned keeps the shift well defined
    // for negative bars, and -1 becomes four 255 bytes.
    for (const ProfileField& f : kProfileFields)
        for (const std::int32_t v : odd.*f.member)
            for (int shift = 0; shift < 32; shift += 8)
                wide.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> shift));
    ASSERT_EQ(wide.size(), kWideProfileBytes);
    ProfileSet back;
    ASSERT_TRUE(unpackWideProfiles(wide.data(), static_cast<int>(wide.size()), back));
    EXPECT_EQ(back, odd);
    // The wide form has one fixed length, so a single missing byte is enough to refuse it.
    EXPECT_FALSE(unpackWideProfiles(wide.data(), static_cast<int>(wide.size() - 1), back));
    EXPECT_FALSE(unpackWideProfiles(nullptr, static_cast<int>(kWideProfileBytes), back));
}

} // namespace
} // namespace pelmora
