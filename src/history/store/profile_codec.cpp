// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/store/profile_codec.h"

#include <bit>
#include <cstring>

namespace pelmora {

namespace {

// Marks a bar whose value is stored in full further on. Bytes 0 to 254 are left for the bars -1 to
// 253.
constexpr std::uint8_t kEscape = 255;

} // namespace

// Needs exactly the wide size. Otherwise it returns false before anything is written to the
// profiles.
bool unpackWideProfiles(const void* data, int size, ProfileSet& profiles)
{
    if (size != static_cast<int>(kWideProfileBytes) || data == nullptr)
        return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    if constexpr (std::endian::native == std::endian::little) {
        // Stored as this machine holds them: a grid reads ten thousand at once.
        for (const ProfileField& f : kProfileFields) {
            std::memcpy((profiles.*f.member).data(), p, kProfileSize * 4);
            p += kProfileSize * 4;
        }
        return true;
    }
    for (const ProfileField& f : kProfileFields)
        for (std::int32_t& v : profiles.*f.member) {
            // Puts each value together from its lowest byte up: 01 02 00 00 gives 513 on a machine
            // of any byte order.
            std::uint32_t u = 0;
            for (int shift = 0; shift < 32; shift += 8)
                u |= std::uint32_t{*p++} << shift;
            v = static_cast<std::int32_t>(u);
        }
    return true;
}

// Writes one byte for each bar, then the escaped values. The bars -1, 0, 253, 254 become 0, 1,
// 254, 255, with FE 00 00 00 after the last bar's byte.
std::vector<std::uint8_t> packProfiles(const ProfileSet& profiles)
{
    std::vector<std::uint8_t> out;
    out.reserve(kPackedProfileBars);
    std::vector<std::int32_t> escaped;
    for (const ProfileField& f : kProfileFields)
        for (const std::int32_t v : profiles.*f.member) {
            if (v >= -1 && v < kEscape - 1) {
                out.push_back(static_cast<std::uint8_t>(v + 1));
            } else {
                out.push_back(kEscape);
                escaped.push_back(v);
            }
        }
    for (const std::int32_t v : escaped) {
        const auto u = static_cast<std::uint32_t>(v);
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<std::uint8_t>(u >> shift));
    }
    return out;
}

// Walks two positions at once: one through the bar bytes, one through the exact values, which
// moves on four bytes at each escape. Both must follow the field order packProfiles used.
bool unpackProfiles(const void* data, int size, ProfileSet& profiles)
{
    if (data == nullptr || size < static_cast<int>(kPackedProfileBars))
        return false;
    const auto* bar = static_cast<const std::uint8_t*>(data);
    const std::uint8_t* exact = bar + kPackedProfileBars;
    const std::uint8_t* end = bar + size;
    for (const ProfileField& f : kProfileFields)
        for (std::int32_t& v : profiles.*f.member) {
            const std::uint8_t b = *bar++;
            if (b != kEscape) {
                v = static_cast<std::int32_t>(b) - 1;
                continue;
            }
            if (end - exact < 4)
                return false;
            std::uint32_t u = 0;
            for (int shift = 0; shift < 32; shift += 8)
                u |= std::uint32_t{*exact++} << shift;
            v = static_cast<std::int32_t>(u);
        }
    // Bytes left over are an error too: with two escapes only a size of 1448 passes.
    return exact == end;
}

} // namespace pelmora
