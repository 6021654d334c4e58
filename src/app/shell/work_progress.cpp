// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/work_progress.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelmora {

namespace {

// Runs a piece of work on a thread of its own while a modal dialog shows its step, bytes and time.
// start launches the thread, whose last act is to queue workDone to the dialog's thread, where the
// thread is joined and workEnded emitted. Both threads use step_ and error_, so these are touched
// under mutex_.
constexpr std::chrono::milliseconds kRefresh{100};

} // namespace

WorkProgress::WorkProgress(const QString& title, QWidget* parent)
    : QDialog(parent)
{
    setObjectName("WorkProgress");
    setWindowTitle(title);
    setModal(true);
    stepLabel = new QLabel(this);
    stepLabel->setObjectName("stepLabel");
    stepLabel->setWordWrap(true);
    stepLabel->setMinimumWidth(360);
    bytesLabel = new QLabel(this);
    bytesLabel->setObjectName("bytesLabel");
    timeLabel = new QLabel(this);
    timeLabel->setObjectName("timeLabel");
    cancelButton = new QPushButton("Cancel", this);
    cancelButton->setObjectName("cancelButton");
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(stepLabel);
    layout->addWidget(bytesLabel);
    layout->addWidget(timeLabel);
    layout->addLayout(buttonRow);
    connect(cancelButton, &QPushButton::clicked, this, &WorkProgress::cancel);
    refreshTimer_.setInterval(kRefresh);
    connect(&refreshTimer_, &QTimer::timeout, this, &WorkProgress::refresh);
    refresh();
}

// Blocks until the work has returned, since destroying a joinable std::thread ends the program.
// The cancel comes first so that the work can learn of it before the join.
WorkProgress::~WorkProgress()
{
    watch_.cancel();
    if (worker_.joinable())
        worker_.join();
}

void WorkProgress::start(Work work)
{
    clock_.start();
    refreshTimer_.start();
    // worker_ must not be joinable here: assigning over a running or unjoined thread ends the
    // program.
    worker_ = std::thread([this, work = std::move(work)]() noexcept {
        try {
            work(*this);
        } catch (...) {
            const std::lock_guard lock(mutex_);
            error_ = std::current_exception();
        }
        // Reached after an exception too, so the dialog learns of every end. Queued because
        // workDone joins this very thread and so cannot run on it.
        QMetaObject::invokeMethod(this, [this] { workDone(); }, Qt::QueuedConnection);
    });
    refresh();
}

void WorkProgress::setStep(const QString& what)
{
    const std::lock_guard lock(mutex_);
    step_ = what;
}

void WorkProgress::cancel()
{
    if (ended_ || watch_.cancelled())
        return;
    watch_.cancel();
    cancelButton->setEnabled(false);
    setStep("Cancelling\u2026");
    refresh();
}

// Escape and the window's close button arrive here. The base reject is not called, so the dialog
// stays open until workDone closes it.
void WorkProgress::reject()
{
    cancel();
}

void WorkProgress::waitForEnd()
{
    // An end already announced would never quit the loop below.
    if (ended_)
        return;
    QEventLoop wait;
    connect(this, &WorkProgress::workEnded, &wait, &QEventLoop::quit);
    // Timers and queued calls still run, so the labels refresh and workDone arrives; clicks and
    // keys are not handled meanwhile.
    wait.exec(QEventLoop::ExcludeUserInputEvents);
}

void WorkProgress::rethrowError() const
{
    const std::lock_guard lock(mutex_);
    if (error_)
        std::rethrow_exception(error_);
}

void WorkProgress::refresh()
{
    {
        const std::lock_guard lock(mutex_);
        stepLabel->setText(step_);
    }
    bytesLabel->setText(QString("%1 bytes received").arg(watch_.bytesReceived()));
    const qint64 seconds = clock_.isValid() ? clock_.elapsed() / 1000 : 0;
    timeLabel->setText(QString("%1 s elapsed").arg(seconds));
}

void WorkProgress::workDone()
{
    if (worker_.joinable())
        worker_.join();
    refreshTimer_.stop();
    // Set before the signal, so a slot that calls waitForEnd or cancel returns at once.
    ended_ = true;
    refresh();
    emit workEnded();
    // An error does not change the result code; callers learn of it through rethrowError.
    if (isVisible())
        done(cancelled() ? QDialog::Rejected : QDialog::Accepted);
}

} // namespace pelmora
