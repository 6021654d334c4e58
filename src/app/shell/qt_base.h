// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The base library's texts and clock readings in Qt's terms.
#include "base/dates.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>

#include <string>
#include <string_view>

namespace pelmora {

inline QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A file name as the Qt-free core takes it: the system's bytes on POSIX,
// UTF-8 with Windows' separators on Windows.
inline std::string corePath(const QString& path)
{
#ifdef _WIN32
    return QDir::toNativeSeparators(path).toStdString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

inline QString qtPath(const std::string& path)
{
#ifdef _WIN32
    return QString::fromStdString(path);
#else
    return QFile::decodeName(path.c_str());
#endif
}

// One reading of the clock, as the date and time texts take it.
inline DateTime toDateTime(const QDateTime& t)
{
    const QDate d = t.date();
    const QTime c = t.time();
    return {d.year(), d.month(), d.day(), c.hour(), c.minute(), c.second()};
}

} // namespace pelmora
