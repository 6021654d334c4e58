// SPDX-License-Identifier: GPL-3.0-or-later
// Test main for widget tests: a real QApplication on the offscreen platform
// unless another platform is asked for.
#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    // The user's own picture server never reaches a test; the tests that
    // need the variable set it themselves.
    qunsetenv("PELMORA_PICTURE_SERVER");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
