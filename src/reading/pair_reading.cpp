// SPDX-License-Identifier: GPL-3.0-or-later
#include "pair_reading.h"

#include "labels.h"
#include "pairs.h"
#include "png.h"

namespace pelmora {

PairReading readPicturePair(const std::string& tradesFile, const std::string& ordersFile, std::int16_t pairKind)
{
    Picture trades = loadPngFile(tradesFile);
    Picture orders = loadPngFile(ordersFile);
    const DigitLayout layout = digitLayoutFor(pairKind);
    PairReading r;
    r.pairKind = pairKind;
    r.scaleTrades = ReadScale(trades, layout);
    r.scaleOrders = ReadScale(orders, layout);
    r.currentPrice = ReadCurrentPrice(orders, layout);
    ReadProfiles(trades, orders, r.profiles);
    return r;
}

} // namespace pelmora
