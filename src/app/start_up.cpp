// SPDX-License-Identifier: GPL-3.0-or-later
#include "start_up.h"

#include "app_settings.h"
#include "build_settings.h"
#include "icons.h"
#include "interaction.h"
#include "session.h"

#include <QApplication>

namespace pelmora {

int runPelmora(QApplication& app)
{
    QApplication::setApplicationName("pelmora");
    QApplication::setApplicationVersion("1.10");
    // No display name: the platform would append it to every window title,
    // and "Trades and Orders" must read as it stands. The task-bar button
    // shows the main window's title, "Pelmora 1.10".
    // The desktop entry's name, so that the desktop matches windows to it.
    QGuiApplication::setDesktopFileName(PELMORA_APP_ID);
    QApplication::setWindowIcon(programIcon());

    DesktopInteraction interaction;
    Session session(interaction, systemFormatSettings(), AppSettings::fromBuild());
    session.Form1->show();
    return app.exec();
}

} // namespace pelmora
