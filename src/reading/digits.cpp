// SPDX-License-Identifier: GPL-3.0-or-later
#include "reading/digits.h"

namespace pelmora {

// Samples eight pixels and compares them with the ten patterns: all eight must match, and a sample
// outside the picture counts as no ink.
int ReadDigit(int x, int y, const Picture& picture, bool horizontal)
{
    DigitPattern samples{};
    for (int k = 0; k < 8; ++k) {
        const Colour c = horizontal ? picture.pixel(x + k, y) : picture.pixel(x, y + k);
        samples[k] = c == clBlack ? 1 : 0;
    }
    int digit = -1;
    for (int d = 0; d < 10; ++d)
        if (samples == DigitPatterns[d])
            digit = d;
    return digit;
}

} // namespace pelmora
