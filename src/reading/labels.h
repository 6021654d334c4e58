// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The printed prices: the current-price label and the axis labels that give a
// picture's scale (pips per 180 columns).
#include "base/pairs.h"
#include "reading/picture.h"

#include <cstdint>

namespace pelmora {

// The current price printed upright near the top of the orders picture.
double ReadCurrentPrice(const Picture& orders, DigitLayout layout);

// Pips that 180 columns span, from the first two axis labels. A label that is
// not there ends the scan at the right edge with "Integer overflow".
std::int32_t ReadScale(const Picture& picture, DigitLayout layout);

} // namespace pelmora
