// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/start_up.h"
#include "base/utf8_locale.h"

#include <QApplication>

// Runs three preparations before QApplication exists, then hands the application to runPelmora,
// whose result becomes the exit code.
int main(int argc, char** argv)
{
    pelmora::prepareForTextOnlyRun(argc, argv);
    pelmora::preferUtf8CharacterSet();
    pelmora::leaveOutSilentSessionBus();
    QApplication app(argc, argv);
    return pelmora::runPelmora(app);
}
