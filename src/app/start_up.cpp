// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/start_up.h"
#include "app/shell/qt_base.h"

#include "build_settings.h"
#include "notify/bus_probe.h"
#include "base/command_line.h"
#include "app/main_window/viewer.h"
#include "notify/notice_delivery.h"
#include "base/pairs.h"
#include "base/platform.h"
#include "app/session.h"
#include "app/shell/app_settings.h"
#include "app/shell/icons.h"
#include "app/shell/interaction.h"
#include "app/timeline/period_words.h"
#ifdef _WIN32
#include "app/shell/tray_notices.h"
#endif

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#endif

namespace pelmora {

namespace {

constexpr const char* kProgram = "pelmora";

bool isHelpOrVersion(std::string_view arg)
{
    return arg == "-h" || arg == "--help" || arg == "--help-all" || arg == "-v" || arg == "--version";
}

// The program's own options, one row each.
const QCommandLineOption kDataFolderOption(
    "data-folder", "Works in a folder of its own, pelmora/work in the user's data folder (made when missing), "
                   "instead of the current one: trade.png, order.png and pics/ go there. The desktop menu "
                   "starts Pelmora so.");

struct StartChoices {
    std::optional<int> exitCode;  // set when the command line ends the program before any window
    bool dataFolder = false;
    std::int16_t timelinePair = 0;  // the Timeline to show beside the main window
    bool crowd = false;             // the Crowd window beside it
    QString period;
};

StartChoices endingWith(int exitCode)
{
    StartChoices choices;
    choices.exitCode = exitCode;
    return choices;
}

StartChoices readCommandLine()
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
    const QCommandLineOption timelineOption(
        "timeline", "Opens the Timeline of PAIR (" + pairs.join(", ") + ") beside the window.", "PAIR");
    const QCommandLineOption periodOption(
        "period", QString("The Timeline's period: %1 (default: 7d).").arg(kPeriodWordsText), "PERIOD");
    const QCommandLineOption crowdOption("crowd", "Opens the Crowd window, the newest figures of all five pairs, "
                                                  "beside the window.");
    for (const QCommandLineOption& option : {kDataFolderOption, timelineOption, periodOption, crowdOption})
        parser.addOption(option);
    StartChoices choices;
    const QStringList arguments = QCoreApplication::arguments();
    if (!parser.parse(arguments)) {
        std::fputs(usageErrorText(kProgram, parser.errorText().toStdString()).c_str(), stderr);
        return endingWith(kUsageExitCode);
    }
    if (!parser.positionalArguments().isEmpty()) {
        const std::string why = "unexpected argument '" + parser.positionalArguments().first().toStdString() + "'";
        std::fputs(usageErrorText(kProgram, why).c_str(), stderr);
        return endingWith(kUsageExitCode);
    }
    if (parser.isSet(timelineOption)) {
        const PairInfo* pair = findPairLeniently(parser.value(timelineOption).toStdString());
        if (!pair) {
            const std::string why = "no pair '" + parser.value(timelineOption).toStdString() + "'; the pairs are " +
                                    pairs.join(", ").toStdString();
            std::fputs(usageErrorText(kProgram, why).c_str(), stderr);
            return endingWith(kUsageExitCode);
        }
        choices.timelinePair = pair->kind;
    }
    if (parser.isSet(periodOption)) {
        choices.period = parser.value(periodOption).toLower();
        if (!periodWordIndex(choices.period) || !parser.isSet(timelineOption)) {
            const std::string why = parser.isSet(timelineOption) ? std::string("the period is ") + kPeriodWordsText +
                                                                       ", not '" +
                                                                   parser.value(periodOption).toStdString() + "'"
                                                             : "--period needs --timeline";
            std::fputs(usageErrorText(kProgram, why).c_str(), stderr);
            return endingWith(kUsageExitCode);
        }
    }
    if (parser.isSet("version")) {
        std::fputs(versionText(kProgram).c_str(), stdout);
        return endingWith(0);
    }
    // Qt lists its own options (-platform, -style, ...) only for --help-all;
    // a user reaches for --help, so that prints them as well. It exits.
    if (parser.isSet("help") || parser.isSet("help-all"))
        parser.process(QStringList{arguments.value(0, kProgram), "--help-all"});
    choices.dataFolder = parser.isSet(kDataFolderOption);
    choices.crowd = parser.isSet(crowdOption);
    return choices;
}

} // namespace

void leaveOutSilentSessionBus()
{
#ifndef _WIN32
    const std::string address = sessionBusAddress();
    if (address.empty())
        return;
    const std::string silence = SessionBusSilence(address, kNoticeBound);
    if (silence.empty())
        return;
    // An address of no known kind fails at once, where Qt would wait; the
    // desktop notices then say they were not shown.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    std::fprintf(stderr, "%s: the session bus does not answer (%s): the window starts without it, and shows no "
                         "desktop notices.\n", kProgram, silence.c_str());
#endif
}

QString DataWorkFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#ifdef _WIN32
    return data.isEmpty() ? QString() : data + "/Pelmora/work";
#else
    return data.isEmpty() ? QString() : data + "/pelmora/work";
#endif
}

QString EnterWorkFolder(const QString& folder)
{
    if (folder.isEmpty())
        return "Pelmora finds no data folder to work in: neither HOME nor XDG_DATA_HOME is set.";
    const QString shown = QDir::toNativeSeparators(folder);
    const std::filesystem::path path = PathFromUtf8(corePath(folder));
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (!error)
        std::filesystem::current_path(path, error);
    if (error)
        return QString("Pelmora cannot work in the folder \"%1\": %2.")
            .arg(shown, QString::fromStdString(error.message()));
    return {};
}

void prepareForTextOnlyRun(int argc, char** argv)
{
#ifdef _WIN32
    // A window program has no console of its own: what it prints goes to
    // the console it was started from, unless its output is sent elsewhere.
    if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (::GetStdHandle(STD_OUTPUT_HANDLE) == nullptr)
            (void)std::freopen("CONOUT$", "w", stdout);
        if (::GetStdHandle(STD_ERROR_HANDLE) == nullptr)
            (void)std::freopen("CONOUT$", "w", stderr);
    }
    BinaryStandardStreams();
#endif
    for (int i = 1; i < argc; ++i) {
        if (isHelpOrVersion(argv[i])) {
#ifdef _WIN32
            if (std::getenv("QT_QPA_PLATFORM") == nullptr)
                ::_putenv_s("QT_QPA_PLATFORM", "offscreen");
#else
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
            return;
        }
    }
}

int runPelmora(QApplication& app)
{
    QApplication::setApplicationName(kProgram);
    QApplication::setApplicationVersion(PELMORA_VERSION);
    const StartChoices choices = readCommandLine();
    if (choices.exitCode)
        return *choices.exitCode;
    // Before the window: it makes pics/ in the working folder. Started from
    // the desktop menu, the home folder stays clean; from a terminal,
    // without the option, the terminal's folder is the working folder.
    const QString folderProblem = choices.dataFolder ? EnterWorkFolder(DataWorkFolder()) : QString();
    // No display name: the platform would append it to every window title,
    // and "Trades and Orders" must read as it stands. The task-bar button
    // shows the main window's title, "Pelmora 1.10".
    // The desktop entry's name, so that the desktop matches windows to it.
    QGuiApplication::setDesktopFileName(PELMORA_APP_ID);
    QApplication::setWindowIcon(programIcon());

    DesktopInteraction interaction;
    Session session(interaction, systemFormatSettings(), AppSettings::fromBuild());
    session.Form1->show();
#ifdef _WIN32
    const TrayNotices tray;
#endif
    if (!folderProblem.isEmpty())
        interaction.showFailure(folderProblem, "Pelmora works in \"" + QDir::toNativeSeparators(QDir::currentPath()) +
                                                   "\" instead.");
    if (choices.timelinePair != 0)
        session.guard.run([&] { session.Form1->ShowTimeline(choices.timelinePair, choices.period); });
    if (choices.crowd)
        session.guard.run([&] { session.Form1->Crowd1Click(nullptr); });
    return app.exec();
}

} // namespace pelmora
