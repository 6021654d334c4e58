// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers for window tests: a scripted Interaction that answers the prompts
// queued in advance, and a fixture that makes a fresh pair of windows.
#include "app/crowd/crowd_window.h"
#include "app/history/history_window.h"
#include "app/signals/signals_window.h"
#include "app/session.h"
#include "app/shell/work_progress.h"
#include "app/timeline/timeline_window.h"

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pelmora::testing {

// One answer to an open or save dialog: the name to confirm, or a cancel.
struct FileAnswer {
    QString expectedTitle;         // checked when not empty
    std::optional<QString> file;   // nullopt: the user cancels
};

class ScriptedInteraction : public Interaction {
public:
    std::deque<FileAnswer> openAnswers;
    std::deque<FileAnswer> saveAnswers;
    std::deque<bool> yesNoAnswers;  // true: Yes

    // What the program asked and showed, in order.
    std::vector<QString> openTitles;
    std::vector<QString> errors;
    // The informative text under each error, empty for a plain one.
    std::vector<QString> errorDetails;
    // The program's own dialogs: each answer works the real dialog and says
    // how it ended (QDialog::Accepted or Rejected).
    std::deque<std::function<int(QDialog&)>> dialogAnswers;
    std::vector<QString> dialogs;  // the object names of the dialogs run
    std::vector<QUrl> urls;
    std::vector<QString> questions;
    // Boxes with the warning icon: text and informative text.
    std::vector<std::pair<QString, QString>> warnings;
    // Long work's progress dialogs: each answer works the real dialog while
    // the work runs (it may show it, watch it, press Cancel). Without an
    // answer the work is waited for, the dialog never shown.
    std::deque<std::function<void(WorkProgress&)>> progressAnswers;
    std::vector<QString> progressTitles;  // the title of each progress dialog run

    bool askOpenFile(FileDialogState& dialog) override
    {
        openTitles.push_back(dialog.title);
        return answer(openAnswers, dialog, "open");
    }

    bool askSaveFile(FileDialogState& dialog) override { return answer(saveAnswers, dialog, "save"); }

    void showError(const QString& text) override { showFailure(text, {}); }
    void showFailure(const QString& text, const QString& informative) override
    {
        errors.push_back(text);
        errorDetails.push_back(informative);
    }
    void showWarning(const QString& text, const QString& informative) override
    {
        warnings.emplace_back(text, informative);
    }
    void runProgress(WorkProgress& progress) override
    {
        progressTitles.push_back(progress.windowTitle());
        if (!progressAnswers.empty()) {
            const auto answer = std::move(progressAnswers.front());
            progressAnswers.pop_front();
            answer(progress);
        }
        progress.waitForEnd();
        progress.hide();
    }
    int execDialog(QDialog& dialog) override
    {
        dialogs.push_back(dialog.objectName());
        if (dialogAnswers.empty()) {
            ADD_FAILURE() << "unexpected dialog " << dialog.objectName().toStdString();
            return QDialog::Rejected;
        }
        const auto answer = std::move(dialogAnswers.front());
        dialogAnswers.pop_front();
        return answer(dialog);
    }
    bool askYesNo(const QString& question) override
    {
        questions.push_back(question);
        if (yesNoAnswers.empty()) {
            ADD_FAILURE() << "unexpected question \"" << question.toStdString() << "\"";
            return false;
        }
        const bool yes = yesNoAnswers.front();
        yesNoAnswers.pop_front();
        return yes;
    }
    bool openUrl(const QUrl& url) override
    {
        urls.push_back(url);
        return desktopOpensUrls;
    }
    bool desktopOpensUrls = true;

private:
    static bool answer(std::deque<FileAnswer>& queue, FileDialogState& dialog, const char* kind)
    {
        if (queue.empty()) {
            ADD_FAILURE() << "unexpected " << kind << " dialog \"" << dialog.title.toStdString() << "\"";
            return false;
        }
        const FileAnswer a = queue.front();
        queue.pop_front();
        if (!a.expectedTitle.isEmpty()) {
            EXPECT_EQ(dialog.title.toStdString(), a.expectedTitle.toStdString());
        }
        if (!a.file)
            return false;
        dialog.fileName = *a.file;
        return true;
    }
};

// Until a window that draws on a worker (the Timeline) is done: control
// changes and news are drawn a moment later.
template <class Window>
void settle(Window& w)
{
    QElapsedTimer waited;
    waited.start();
    while (w.drawing() && waited.elapsed() < 30'000)
        QTest::qWait(2);
    EXPECT_FALSE(w.drawing());
}

inline QString testPicture(const char* sample, const char* file)
{
    return QString(PELMORA_TEST_DATA) + "/pictures/" + sample + "/" + file;
}

// The titles of the two open-dialog requests of a file command.
inline const QString kTradesTitle = "Locate \"Open Trades Entry Prices\"";
inline const QString kOrdersTitle = "Locate \"Open Orders\"";

inline AppSettings testSettings()
{
    AppSettings s = AppSettings::fromBuild();
    s.contactLabel = "Contact us";
    s.siteUrl = "https://pelmora.test/site";
    s.mailUrl = "mailto:dev@pelmora.test?subject=Pelmora";
    s.messengerUrl = "https://pelmora.test/messenger";
    // Never the user's own saved picture server.
    s.configFile.clear();
    return s;
}

// A fresh start for every case: the windows as start-up makes them.
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override { start(FormatSettings{'.', ':'}); }

    void TearDown() override
    {
        session.reset();
        EXPECT_TRUE(interaction.openAnswers.empty()) << "open dialogs left unasked";
        EXPECT_TRUE(interaction.saveAnswers.empty()) << "save dialogs left unasked";
        EXPECT_TRUE(interaction.dialogAnswers.empty()) << "dialogs left unasked";
        EXPECT_TRUE(interaction.yesNoAnswers.empty()) << "questions left unasked";
        EXPECT_TRUE(interaction.progressAnswers.empty()) << "progress dialogs left unrun";
    }

    // Starts over with other number settings.
    void start(const FormatSettings& format)
    {
        session.reset();
        format_ = format;
        // Every case has a history of its own, never the user's.
        session = std::make_unique<Session>(interaction, format, settings, historyPath());
        // Nor the user's alert rules.
        form1().alertRulesFile = historyDir.filePath("alerts.conf").toStdString();
    }

    std::string historyPath() const { return historyDir.filePath("history.sqlite").toStdString(); }

    // Shows the main window as the event loop would at start.
    void showMain()
    {
        form1().show();
        form1().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form1()));
        QCoreApplication::processEvents();
    }

    void trigger(QAction* action)
    {
        ASSERT_NE(action, nullptr);
        action->trigger();
    }

    TForm1& form1() { return *session->Form1; }
    TForm2& form2() { return *session->Form2; }
    // What the windows show.
    PairDocument& document() { return session->document; }
    const FormatSettings& format() const { return format_; }

    // A control of the main window or a menu item, found by its name.
    template <class T>
    T* widget(const char* name)
    {
        T* w = form1().findChild<T*>(name);
        EXPECT_NE(w, nullptr) << "no control " << name;
        return w;
    }
    QAction* action(const char* name) { return widget<QAction>(name); }
    std::vector<QAction*> actions(std::initializer_list<const char*> names)
    {
        std::vector<QAction*> found;
        for (const char* name : names)
            found.push_back(action(name));
        return found;
    }
    std::vector<QCheckBox*> boxes(std::initializer_list<const char*> names)
    {
        std::vector<QCheckBox*> found;
        for (const char* name : names)
            found.push_back(widget<QCheckBox>(name));
        return found;
    }
    PictureBox* pictureBox(const char* name)
    {
        auto* box = form2().findChild<PictureBox*>(name);
        EXPECT_NE(box, nullptr) << "no picture box " << name;
        return box;
    }
    // The windows the main window opened, once open.
    HistoryWindow* historyWindow() { return form1().findChild<HistoryWindow*>(); }
    TimelineWindow* timelineWindow() { return form1().findChild<TimelineWindow*>(); }
    SignalsWindow* signalsWindow() { return form1().findChild<SignalsWindow*>(); }
    CrowdWindow* crowdWindow() { return form1().findChild<CrowdWindow*>(); }

    ScriptedInteraction interaction;
    QTemporaryDir historyDir;
    AppSettings settings = testSettings();
    std::unique_ptr<Session> session;

private:
    FormatSettings format_;
};

} // namespace pelmora::testing
