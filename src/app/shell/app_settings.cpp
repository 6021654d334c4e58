// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/app_settings.h"

#include "build_settings.h"
#include "base/picture_server.h"

#include <QLocale>

namespace pelmora {

AppSettings AppSettings::fromBuild()
{
    return AppSettings{
        .pictureServer = PELMORA_PICTURE_SERVER,
        .configFile = PictureServerConfigPath(),
        .contactLabel = PELMORA_CONTACT_LABEL,
        .messengerCaption = PELMORA_MESSENGER_CAPTION,
        .messengerUrl = PELMORA_MESSENGER_URL,
        .mailCaption = PELMORA_MAIL_CAPTION,
        .mailUrl = PELMORA_MAIL_URL,
        .siteCaption = PELMORA_SITE_CAPTION,
        .siteUrl = PELMORA_SITE_URL,
        .footLine1 = PELMORA_FOOT_LINE1,
        .footLine2 = PELMORA_FOOT_LINE2,
        .recordInterval = std::chrono::seconds(PELMORA_RECORD_INTERVAL_SECONDS),
    };
}

FormatSettings systemFormatSettings()
{
    const QLocale locale = QLocale::system();
    FormatSettings fs;
    // Our number texts are single-byte; a separator outside ASCII is kept as
    // the point rather than cut into a broken byte.
    const QString decimal = locale.decimalPoint();
    if (decimal.size() == 1 && decimal.at(0).unicode() < 0x80)
        fs.decimalSeparator = static_cast<char>(decimal.at(0).unicode());
    // The time separator is what follows the hours in the short time format.
    const QString time = locale.timeFormat(QLocale::ShortFormat);
    for (qsizetype i = 0; i + 1 < time.size(); ++i) {
        const QChar c = time.at(i);
        const QChar next = time.at(i + 1);
        if ((c == u'h' || c == u'H') && next != u'h' && next != u'H') {
            if (!next.isLetter() && next.unicode() < 0x80 && next != u' ')
                fs.timeSeparator = static_cast<char>(next.unicode());
            break;
        }
    }
    return fs;
}

} // namespace pelmora
