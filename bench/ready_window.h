// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window as a user has it after reading the sample pair and
// applying its price, for the benchmarks that time what the window does.
#include "app/session.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <string>

namespace pelmora::bench {

// The folder of the sample pair, trades.png and orders.png.
inline const std::string kSamplePair = PELMORA_BENCH_PICTURES;

// Answers every open request with the sample pair, takes every link.
class Answers final : public Interaction {
public:
    bool askOpenFile(FileDialogState& dialog) override
    {
        dialog.fileName = QString::fromStdString(kSamplePair + ((next_++ % 2 == 0) ? "/trades.png" : "/orders.png"));
        return true;
    }
    bool askSaveFile(FileDialogState&) override { return false; }
    void showError(const QString& text) override { std::fprintf(stderr, "error box: %s\n", text.toUtf8().constData()); }
    bool openUrl(const QUrl&) override { return true; }

private:
    int next_ = 0;
};

inline void settle() { QCoreApplication::processEvents(); }

// Shown and exposed, as at start.
inline void showExposed(QWidget& w)
{
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        std::fprintf(stderr, "%s was not exposed\n", w.metaObject()->className());
}

// A window with the sample pair read and its price applied.
struct ReadyWindow {
    Answers answers;
    QTemporaryDir exports;
    std::unique_ptr<Session> session;

    ReadyWindow()
    {
        session = std::make_unique<Session>(answers, FormatSettings{}, AppSettings::fromBuild());
        TForm1& f = *session->Form1;
        f.exportFolder = exports.path();
        showExposed(f);
        control<QAction>("EURUSD1")->trigger();
        f.activateWindow();
        QTest::mouseDClick(control<QLineEdit>("currentPrice"), Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    TForm1& form() { return *session->Form1; }
    // A control of the main window or a menu item, found by its name.
    template <class T>
    T* control(const char* name)
    {
        return form().findChild<T*>(name);
    }
};

} // namespace pelmora::bench
