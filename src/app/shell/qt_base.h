// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The base library's texts and clock readings in Qt's terms.
#include "dates.h"

#include <QDateTime>
#include <QString>

#include <string_view>

namespace pelmora {

inline QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// One reading of the clock, as the date and time texts take it.
inline DateTime toDateTime(const QDateTime& t)
{
    const QDate d = t.date();
    const QTime c = t.time();
    return {d.year(), d.month(), d.day(), c.hour(), c.minute(), c.second()};
}

} // namespace pelmora
