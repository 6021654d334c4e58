// SPDX-License-Identifier: GPL-3.0-or-later
#include "reading/pair_reading.h"

#include "reading/labels.h"
#include "base/pairs.h"
#include "reading/png.h"

namespace pelmora {

// Chains the scale, price and profile readers over one pair of pictures, all with the layout
// chosen by the pair kind.
PairReading readPictures(Picture trades, Picture orders, std::int16_t pairKind)
{
    const DigitLayout layout = digitLayoutFor(pairKind);
    PairReading r;
    r.pairKind = pairKind;
    r.scaleTrades = ReadScale(trades, layout);
    r.scaleOrders = ReadScale(orders, layout);
    r.currentPrice = ReadCurrentPrice(orders, layout);
    ReadProfiles(trades, orders, r.profiles);
    return r;
}

PairReading readPicturePair(const std::string& tradesFile, const std::string& ordersFile, std::int16_t pairKind)
{
    // The decoded temporaries become the parameters without a pixel copy; which file loads first
    // is unspecified.
    return readPictures(loadPngFile(tradesFile), loadPngFile(ordersFile), pairKind);
}

} // namespace pelmora
