// SPDX-License-Identifier: GPL-3.0-or-later
#include "start_up.h"

#include "app_settings.h"
#include "build_settings.h"
#include "command_line.h"
#include "icons.h"
#include "interaction.h"
#include "pairs.h"
#include "session.h"
#include "viewer.h"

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

// What the command line asks to show beside the main window.
struct StartChoice {
    std::int16_t timelinePair = 0;
    QString period;
};

// A pair as a user may write it: "EUR/USD", "eur/usd", "EURUSD", "eur_usd".
const PairInfo* pairNamed(const QString& name)
{
    const auto plain = [](QString s) { return s.remove('/').remove('_').toUpper(); };
    for (const PairInfo& pair : pairTable())
        if (plain(QString::fromStdString(std::string(pair.text))) == plain(name))
            return &pair;
    return nullptr;
}

// The exit code when the command line ends the program before any window.
std::optional<int> readCommandLine(StartChoice& choice)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Reads a broker's order and position pictures and charts them by price.\n"
        "The manual: man pelmora");
    parser.addHelpOption();
    parser.addVersionOption();
    QStringList pairs;
    for (const PairInfo& pair : pairTable())
        pairs << QString::fromStdString(std::string(pair.text));
    parser.addOption({"timeline", "Opens the Timeline of PAIR (" + pairs.join(", ") + ") beside the window.", "PAIR"});
    parser.addOption({"period", "The Timeline's period: 24h, 7d, 30d or all (default: 7d).", "PERIOD"});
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
    if (parser.isSet("timeline")) {
        const PairInfo* pair = pairNamed(parser.value("timeline"));
        if (!pair) {
            const std::string why = "no pair '" + parser.value("timeline").toStdString() + "'; the pairs are " +
                                    pairs.join(", ").toStdString();
            std::fputs(usageErrorText(kProgram, why).c_str(), stderr);
            return kUsageExitCode;
        }
        choice.timelinePair = pair->kind;
    }
    if (parser.isSet("period")) {
        choice.period = parser.value("period").toLower();
        if (!QStringList{"24h", "7d", "30d", "all"}.contains(choice.period) || !parser.isSet("timeline")) {
            const std::string why = parser.isSet("timeline") ? "the period is 24h, 7d, 30d or all, not '" +
                                                                   parser.value("period").toStdString() + "'"
                                                             : "--period needs --timeline";
            std::fputs(usageErrorText(kProgram, why).c_str(), stderr);
            return kUsageExitCode;
        }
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
    StartChoice choice;
    if (const std::optional<int> exitCode = readCommandLine(choice))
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
    if (choice.timelinePair != 0)
        session.guard.run([&] { session.Form1->ShowTimeline(choice.timelinePair, choice.period); });
    return app.exec();
}

} // namespace pelmora
