// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer entry: any bytes through the decoder, and whatever decodes through
// every reader. Errors are fine; crashes, leaks and undefined behaviour are not.
#include "error.h"
#include "labels.h"
#include "png.h"
#include "profiles.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace pelmora;
    Picture picture;
    try {
        picture = decodePng(std::span<const std::uint8_t>(data, size));
    } catch (const Error&) {
        return 0;
    }
    for (DigitLayout layout : {DigitLayout::FourDecimals, DigitLayout::TwoDecimals}) {
        try {
            ReadScale(picture, layout);
        } catch (const Error&) {
        }
        ReadCurrentPrice(picture, layout);
    }
    Picture orders = picture;
    ProfileSet profiles;
    ReadProfiles(picture, orders, profiles);
    ReadProfiles(picture, orders, profiles);
    return 0;
}
