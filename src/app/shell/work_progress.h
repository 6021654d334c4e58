// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Long work on a thread of its own, with a modal dialog that says what is
// being fetched and offers Cancel. The windows keep repainting meanwhile;
// the dialog, modal, lets no other command start, so commands still run one
// at a time and in their order.
#include "acquire/download.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class QLabel;
class QPushButton;

namespace pelmora {

class WorkProgress : public QDialog {
    Q_OBJECT
public:
    // The dialog comes up once the work has taken this long.
    static constexpr std::chrono::milliseconds kShowAfter{300};

    explicit WorkProgress(const QString& title, QWidget* parent = nullptr);
    // Cancels work still running and waits for its end.
    ~WorkProgress() override;

    // Runs on the worker thread. An exception it raises is kept for the
    // caller (see rethrowError).
    using Work = std::function<void(WorkProgress&)>;
    void start(Work work);

    // From the work, any thread: what is being fetched now.
    void setStep(const QString& what);
    // The work's downloads report their bytes here and end on a cancel.
    DownloadWatch& watch() { return watch_; }

    // As the Cancel button: the work is asked to end; the dialog closes when it has.
    void cancel();
    bool cancelled() const { return watch_.cancelled(); }
    // True once the work has ended and its thread is joined (window thread).
    bool ended() const { return ended_; }
    // Returns once the work has ended; what the user does meanwhile waits.
    void waitForEnd();
    // Raises what the work raised, if anything.
    void rethrowError() const;

    // The lines as they read now: step, bytes, seconds.
    QLabel* stepLabel;
    QLabel* bytesLabel;
    QLabel* timeLabel;
    QPushButton* cancelButton;

signals:
    void workEnded();

public slots:
    // Escape and the close box cancel, as the button does.
    void reject() override;

private:
    void refresh();
    void workDone();

    DownloadWatch watch_;
    std::thread worker_;
    QTimer refreshTimer_;
    QElapsedTimer clock_;
    mutable std::mutex mutex_;
    QString step_;
    std::exception_ptr error_;
    bool ended_ = false;
};

} // namespace pelmora
