// SPDX-License-Identifier: GPL-3.0-or-later
#include "start_up.h"

#include "app_settings.h"
#include "icons.h"
#include "interaction.h"
#include "session.h"

#include <QApplication>

namespace pelmora {

int runPelmora(QApplication& app)
{
    QApplication::setApplicationName("pelmora");
    QApplication::setApplicationVersion("1.10");
    QApplication::setApplicationDisplayName(kApplicationTitle);
    QGuiApplication::setDesktopFileName("pelmora");
    QApplication::setWindowIcon(programIcon());

    DesktopInteraction interaction;
    Session session(interaction, systemFormatSettings(), AppSettings::fromBuild());
    session.Form1->show();
    return app.exec();
}

} // namespace pelmora
