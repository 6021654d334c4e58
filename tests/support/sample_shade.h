// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether a pixel of a study's picture is of the samples: their colour laid
// translucent over white, at any opacity a drawn point gives.
#include "draw/study_plot.h"

#include <cstdlib>

namespace pelmora::test {

inline bool isSampleShade(unsigned rgb)
{
    const int want[] = {static_cast<int>(kStudyPointRgb >> 16) & 0xFF, static_cast<int>(kStudyPointRgb >> 8) & 0xFF,
                        static_cast<int>(kStudyPointRgb) & 0xFF};
    const int got[] = {static_cast<int>(rgb >> 16) & 0xFF, static_cast<int>(rgb >> 8) & 0xFF,
                       static_cast<int>(rgb) & 0xFF};
    // The opacity from the channel that moves most, then each channel as it must be.
    const double opacity = (255.0 - got[0]) / (255 - want[0]);
    if (opacity < 0.15 || opacity > 1.02)
        return false;
    for (int c = 0; c < 3; ++c)
        if (std::abs(255 - opacity * (255 - want[c]) - got[c]) > 6)
            return false;
    return true;
}

} // namespace pelmora::test
