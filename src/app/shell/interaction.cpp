// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/interaction.h"

#include "app/shell/app_settings.h"
#include "app/shell/work_progress.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

namespace pelmora {

namespace {

// Carries out the modal exchanges with the user. The base class supplies fallbacks that lead
// warnings and failures to showError, while the desktop class shows a message box for each kind.
// Both file dialogs share this function, which starts from the name kept in the state and changes
// it only on confirmation. Progress is handled in two stages, a silent wait and then a dialog.
bool runFileDialog(FileDialogState& state, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(QApplication::activeWindow(), state.title);
    dialog.setAcceptMode(mode);
    // A typed name is taken as it is, whether the file exists or not.
    dialog.setFileMode(QFileDialog::AnyFile);
    // No question about an existing file: the chart save writes to the chosen
    // name with ".png" appended, which the dialog never sees.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilter(state.filter);
    // Added to a name typed without a suffix: with "txt", "a" comes back as "a.txt".
    dialog.setDefaultSuffix(state.defaultSuffix);
    if (!state.fileName.isEmpty()) {
        const QFileInfo last(state.fileName);
        // The folder is set first because the bare file name selected next is looked up in it.
        dialog.setDirectory(last.absolutePath());
        dialog.selectFile(last.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    state.fileName = dialog.selectedFiles().constFirst();
    return true;
}

} // namespace

// For implementations with a single text: both parts are joined by a blank line, or the text
// stands alone when there are no details.
void Interaction::showFailure(const QString& text, const QString& informative)
{
    showError(informative.isEmpty() ? text : text + "\n\n" + informative);
}

int Interaction::execDialog(QDialog& dialog)
{
    return dialog.exec();
}

void Interaction::runProgress(WorkProgress& progress)
{
    // Work that has already ended will not signal again, so waiting for it would last the full
    // delay.
    if (!progress.ended()) {
        // A short download shows no dialog; what the user does meanwhile
        // waits for the dialog, which then refuses it, or for the end.
        QEventLoop wait;
        // Whichever comes first ends the wait. Both are bound to the loop, so a late signal or
        // timer is dropped once the loop is gone.
        QObject::connect(&progress, &WorkProgress::workEnded, &wait, &QEventLoop::quit);
        QTimer::singleShot(WorkProgress::kShowAfter, &wait, &QEventLoop::quit);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // Still running here means the delay ran out first.
    if (!progress.ended())
        progress.exec();
}

// Goes through the virtual showFailure, so an implementation that overrides only that one receives
// warnings there too.
void Interaction::showWarning(const QString& text, const QString& informative)
{
    showFailure(text, informative);
}

bool DesktopInteraction::askOpenFile(FileDialogState& dialog)
{
    return runFileDialog(dialog, QFileDialog::AcceptOpen);
}

bool DesktopInteraction::askSaveFile(FileDialogState& dialog)
{
    return runFileDialog(dialog, QFileDialog::AcceptSave);
}

void DesktopInteraction::showError(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

void DesktopInteraction::showFailure(const QString& text, const QString& informative)
{
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setInformativeText(informative);
    box.exec();
}

void DesktopInteraction::showWarning(const QString& text, const QString& informative)
{
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kApplicationTitle), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setInformativeText(informative);
    box.exec();
}

bool DesktopInteraction::askYesNo(const QString& question)
{
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(kApplicationTitle), question,
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    // Enter answers No, and so does closing the box with Escape, since No is its reject button.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool DesktopInteraction::openUrl(const QUrl& url)
{
    // True means that the desktop accepted the request, not that the page opened.
    return QDesktopServices::openUrl(url);
}

} // namespace pelmora
