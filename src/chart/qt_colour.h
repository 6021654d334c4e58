// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "colours.h"

#include <QColor>

namespace pelmora {

inline QColor fromBgr(Colour c)
{
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

} // namespace pelmora
