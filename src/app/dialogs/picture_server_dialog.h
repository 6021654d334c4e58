// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Config -> Picture Server...: the user's own picture server, checked as it
// is typed, tried with the Test button, and saved for the next runs.
#include "app/shell/app_settings.h"
#include "app/shell/interaction.h"

#include <QDateTime>
#include <QDialog>

#include <functional>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pelmora {

class WrappedText;

class PictureServerDialog : public QDialog {
    Q_OBJECT
public:
    PictureServerDialog(const AppSettings& settings, std::function<QDateTime()> clock, Interaction& interaction,
                        QWidget* parent = nullptr);

    // Above the field: why the dialog came up instead of a download.
    void setReason(const QString& reason);

    // Fetches both EUR/USD pictures from the address typed, as a download
    // command does (off the window's thread, with progress and Cancel), and
    // says in testResult what came back.
    void TestClick();

    QLabel* reasonLabel;
    QLineEdit* serverAddress;
    QLabel* addressProblem;
    QLabel* environmentNote;
    QPushButton* testButton;
    WrappedText* testResult;
    QDialogButtonBox* buttons;

public slots:
    // Saves the address typed; stays open when it cannot be saved.
    void accept() override;

private:
    void addressEdited();

    AppSettings settings_;
    std::function<QDateTime()> clock_;
    Interaction& interaction_;
};

// Writes the address into the settings file; raises an Error on failure.
void SavePictureServer(const std::string& configFile, const std::string& address);

} // namespace pelmora
