// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/session.h"

namespace pelmora {

// Sets up the state both windows share, shows the history's two signals to the user as boxes, and
// then builds and links the windows. Both are built last because they are handed the guard,
// document and history.
Session::Session(Interaction& interaction, const FormatSettings& format, const AppSettings& settings,
                 const std::string& historyFile)
    : guard(interaction)
    , history(historyFile)
{
    // Queued: the watch's tick ends before a box waits for the user.
    QObject::connect(
        &history, &HistoryController::historyNotice, &history,
        [&interaction](const QString& text) { interaction.showWarning(text, "Recording goes on in the new file."); },
        Qt::QueuedConnection);
    QObject::connect(
        &history, &HistoryController::alertsNotChecked, &history,
        [&interaction](const QString& why) { interaction.showError("The alert rules were not checked: " + why); },
        Qt::QueuedConnection);
    Form1 = std::make_unique<TForm1>(guard, interaction, format, settings, document, history);
    Form2 = std::make_unique<TForm2>(guard, document);
    Form1->setPicturesWindow(Form2.get());
}

Session::~Session()
{
    // Unlinked first, so Form1 is never left with a pointer to a destroyed window. Both windows
    // then go while the history, document and guard still exist.
    Form1->setPicturesWindow(nullptr);
    Form2.reset();
    Form1.reset();
}

} // namespace pelmora
