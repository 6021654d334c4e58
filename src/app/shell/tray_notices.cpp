// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/tray_notices.h"

#include "notify/desktop_notifier.h"
#include "app/shell/icons.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QSystemTrayIcon>

namespace pelmora {

// Installs a notification presenter that passes each notice to a tray icon by way of the
// application's event loop, and clears the presenter on destruction. Where there is no system tray
// the constructor installs nothing.
TrayNotices::TrayNotices(QObject* parent)
    : QObject(parent)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    icon_ = new QSystemTrayIcon(QApplication::windowIcon(), this);
    icon_->setToolTip(QStringLiteral("Pelmora"));
    icon_->show();
    // A queued notice may run after the icon is deleted; the guarded pointer is then null and the
    // notice is dropped.
    QPointer<QSystemTrayIcon> icon(icon_);
    setNotificationPresenter([icon](const Notification& notification) -> NotificationResult {
        const QString summary = QString::fromStdString(notification.summary);
        const QString body = QString::fromStdString(notification.body);
        // The icon lives on the window's thread; a recording round is not.
        const bool queued = QMetaObject::invokeMethod(
            qApp,
            [icon, summary, body] {
                if (icon)
                    icon->showMessage(summary, body, QSystemTrayIcon::Information);
            },
            Qt::QueuedConnection);
        // Success means the notice was queued, not that it was shown.
        if (!queued)
            return {false, "the window could not take the notice"};
        return {true, {}};
    });
}

TrayNotices::~TrayNotices()
{
    // Cleared before the QObject base deletes the icon, its child.
    setNotificationPresenter({});
}

} // namespace pelmora
