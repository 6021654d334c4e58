// SPDX-License-Identifier: GPL-3.0-or-later
// Test main for widget tests: a real QApplication on the offscreen platform
// unless another platform is asked for.
#include "base/utf8_locale.h"

#include <QApplication>
#include <QDir>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
#ifdef _WIN32
    // Wine hands no QT_* variable to a Windows program: ctest gives them as
    // PELMORA_TEST_QT_*, set here before Qt reads them.
    for (const QString& entry : QProcessEnvironment::systemEnvironment().toStringList()) {
        static const QString kBridge = QStringLiteral("PELMORA_TEST_QT_");
        const qsizetype equals = entry.indexOf('=');
        if (entry.startsWith(kBridge, Qt::CaseInsensitive) && equals > 0)
            qputenv(("QT_" + entry.mid(kBridge.size(), equals - kBridge.size())).toUtf8().constData(),
                    entry.mid(equals + 1).toUtf8());
    }
#endif
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    // The user's own picture server never reaches a test; the tests that
    // need the variable set it themselves.
    qunsetenv("PELMORA_PICTURE_SERVER");
    // What the program keeps in the user's folders by itself (alert rules,
    // the recording's watch) goes to a folder of this run, never the real ones.
    const QTemporaryDir userFolders;
    if (!userFolders.isValid())
        qFatal("no temporary folder for the user's folders");
#ifdef _WIN32
    for (const char* variable : {"APPDATA", "LOCALAPPDATA"})
        qputenv(variable, QDir::toNativeSeparators(userFolders.path() + '/' + variable).toUtf8());
#else
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"})
        qputenv(variable, (userFolders.path() + '/' + variable).toUtf8());
#endif
    // As the program starts: a C locale becomes C.UTF-8 without Qt's warning.
    pelmora::preferUtf8CharacterSet();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
