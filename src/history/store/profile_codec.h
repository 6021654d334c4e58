// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a snapshot's profiles are kept as bytes in the history. Pure: no
// SQLite, no file.
#include "reading/profiles.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelmora {

// Layouts 1 to 3: four bytes a bar, little-endian whatever the machine.
inline constexpr std::size_t kWideProfileBytes = kProfileFields.size() * kProfileSize * 4;

// From layout 4: a byte a bar, the bar plus one, so that -1 (no bar) is 0.
// A bar outside -1..253 has an escape byte there and its exact value follows
// the 1,440 bytes in four bytes, little-endian, in the order of the bars.
inline constexpr std::size_t kPackedProfileBars = kProfileFields.size() * kProfileSize;
inline constexpr std::size_t kMaxPackedProfileBytes = kPackedProfileBars * 5;

std::vector<std::uint8_t> packProfiles(const ProfileSet& profiles);
// False, `profiles` partly written, when the bytes are no packed profiles.
bool unpackProfiles(const void* data, int size, ProfileSet& profiles);
bool unpackWideProfiles(const void* data, int size, ProfileSet& profiles);

} // namespace pelmora
