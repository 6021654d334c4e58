// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Windows: alerts and the recording's notices shown by the window's icon in
// the notification area, from whatever thread fired them, for as long as
// this object lives.
#include <QObject>

class QSystemTrayIcon;

namespace pelmora {

class TrayNotices : public QObject {
    Q_OBJECT
public:
    explicit TrayNotices(QObject* parent = nullptr);
    ~TrayNotices() override;

private:
    QSystemTrayIcon* icon_ = nullptr;
};

} // namespace pelmora
