// SPDX-License-Identifier: GPL-3.0-or-later
#include "start_up.h"

#include "app_settings.h"
#include "build_settings.h"
#include "command_line.h"
#include "icons.h"
#include "interaction.h"
#include "session.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace pelmora {

namespace {

constexpr const char* kProgram = "pelmora";

bool isHelpOrVersion(std::string_view arg)
{
    return arg == "-h" || arg == "--help" || arg == "--help-all" || arg == "-v" || arg == "--version";
}

// The exit code when the command line ends the program before any window.
std::optional<int> readCommandLine()
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Reads a broker's order and position pictures and charts them by price.\n"
        "The manual: man pelmora");
    parser.addHelpOption();
    parser.addVersionOption();
    const QStringList arguments = QCoreApplication::arguments();
    if (!parser.parse(arguments)) {
        std::fputs(usageErrorText(kProgram, parser.errorText().toStdString()).c_str(), stderr);
        return kUsageExitCode;
    }
    if (!parser.positionalArguments().isEmpty()) {
        const std::string why = "unexpected argument '" + parser.positionalArguments().first().toStdString() + "'";
        std::fputs(usageErrorText(kProgram, why).c_str(), stderr);
        return kUsageExitCode;
    }
    if (parser.isSet("version")) {
        std::fputs(versionText(kProgram).c_str(), stdout);
        return 0;
    }
    // Qt lists its own options (-platform, -style, ...) only for --help-all;
    // a user reaches for --help, so that prints them as well. It exits.
    if (parser.isSet("help") || parser.isSet("help-all"))
        parser.process(QStringList{arguments.value(0, kProgram), "--help-all"});
    return std::nullopt;
}

} // namespace

void prepareForTextOnlyRun(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (isHelpOrVersion(argv[i])) {
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
            return;
        }
    }
}

int runPelmora(QApplication& app)
{
    QApplication::setApplicationName(kProgram);
    QApplication::setApplicationVersion(PELMORA_VERSION);
    if (const std::optional<int> exitCode = readCommandLine())
        return *exitCode;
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
