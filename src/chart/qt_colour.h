// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "base/colours.h"

#include <QColor>
#include <QRgb>

namespace pelmora {

// 0x00BBGGRR as Qt's opaque 0xAARRGGBB.
inline QRgb toQRgb(Colour c)
{
    return qRgb(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

inline QColor fromBgr(Colour c)
{
    return QColor(toQRgb(c));
}

} // namespace pelmora
