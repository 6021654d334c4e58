// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Everything modal that the windows ask of the user or the desktop. Tests
// answer through a scripted implementation, so no test waits on a dialog.
#include <QString>
#include <QUrl>

class QDialog;

namespace pelmora {

class WorkProgress;

// What a file dialog object keeps from one use to the next.
struct FileDialogState {
    QString title;
    QString defaultSuffix;  // without the dot
    QString filter;         // Qt name filter, e.g. "*.png"
    QString fileName;       // the name (with its folder) confirmed last; empty at first
};

class Interaction {
public:
    virtual ~Interaction() = default;

    // Runs the open dialog. On confirmation stores the chosen name in
    // dialog.fileName and returns true; a cancel returns false and leaves it.
    virtual bool askOpenFile(FileDialogState& dialog) = 0;
    // The same for a file name to save under.
    virtual bool askSaveFile(FileDialogState& dialog) = 0;
    // A modal box with the error icon and one OK button.
    virtual void showError(const QString& text) = 0;
    // The same with an informative text below the first: the details of why.
    virtual void showFailure(const QString& text, const QString& informative);
    // Runs one of the program's own dialogs modally; QDialog::Accepted or Rejected.
    virtual int execDialog(QDialog& dialog);
    // Waits for started work to end. Its progress dialog comes up modally once
    // the work has taken WorkProgress::kShowAfter, and closes at the end.
    // Meanwhile the windows repaint; what the user does to them waits.
    virtual void runProgress(WorkProgress& progress);
    // A box with the warning icon: something went wrong, the command goes on.
    virtual void showWarning(const QString& text, const QString& informative);
    // Hands a link to the desktop; false when nothing on the desktop took it.
    virtual bool openUrl(const QUrl& url) = 0;
    // A question with Yes and No; true for Yes. Asking nothing answers No.
    virtual bool askYesNo(const QString&) { return false; }
};

// The real one: Qt's dialogs, message box and desktop services.
class DesktopInteraction final : public Interaction {
public:
    bool askOpenFile(FileDialogState& dialog) override;
    bool askSaveFile(FileDialogState& dialog) override;
    void showError(const QString& text) override;
    void showFailure(const QString& text, const QString& informative) override;
    void showWarning(const QString& text, const QString& informative) override;
    bool openUrl(const QUrl& url) override;
    bool askYesNo(const QString& question) override;
};

} // namespace pelmora
