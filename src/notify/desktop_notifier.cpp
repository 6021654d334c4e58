// SPDX-License-Identifier: GPL-3.0-or-later
#include "notify/desktop_notifier.h"

#include "notify/bus_probe.h"
#include "base/application_on_demand.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <sys/stat.h>

namespace pelmora {

namespace {

// Sends one desktop notification over D-Bus and turns each failure it meets into a result with a
// reason. The address is looked up first, then probed, and only an answering bus gets a
// connection, a blocking call and a disconnect. The calls share nothing here but the counter
// behind the connection names, which is atomic so that calls on different threads get different
// names.
QString connectionName()
{
    // Each call has a connection of its own: the address may differ between calls.
    static std::atomic<int> next{0};
    return QStringLiteral("pelmora-notify-%1").arg(next++);
}

} // namespace

std::string sessionBusAddress()
{
    // A set address wins without a look at what it points to; an empty one counts as unset.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0')
        return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0')
        return {};
    const std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    // This proves only that a socket file is there; whether anyone listens on it is left to the
    // probe.
    if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return {};
    return "unix:path=" + socket;
}

NotificationResult showDesktopNotification(const Notification& notification, std::chrono::milliseconds timeout)
{
    try {
        const std::string address = sessionBusAddress();
        if (address.empty())
            return {false, "no session bus (DBUS_SESSION_BUS_ADDRESS is unset and $XDG_RUNTIME_DIR/bus is missing)"};
        // Qt waits for a silent bus's greeting without end: asked first, within the bound.
        if (const std::string silence = SessionBusSilence(address, timeout); !silence.empty())
            return {false, silence};
        // Declared ahead of the connection, so it is destroyed only after the connection has been
        // given up.
        const ApplicationOnDemand<QCoreApplication> app;
        const QString name = connectionName();
        NotificationResult result;
        {
            QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), name);
            if (!bus.isConnected()) {
                result = {false, "the session bus does not answer: " + bus.lastError().message().toStdString()};
            } else {
                QDBusMessage call = QDBusMessage::createMethodCall(
                    QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
                    QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
                // Argument order and D-Bus types are fixed by Notify: 0u must stay unsigned and
                // replaces no earlier notification, -1 leaves the expiry to the service.
                call << QStringLiteral("Pelmora") << 0u << QStringLiteral("pelmora")
                     << QString::fromStdString(notification.summary) << QString::fromStdString(notification.body)
                     << QStringList() << QVariantMap() << -1;
                const QDBusMessage reply = bus.call(call, QDBus::Block, static_cast<int>(timeout.count()));
                if (reply.type() == QDBusMessage::ReplyMessage)
                    result = {true, {}};
                else
                    result = {false, "the notification service did not answer: " + reply.errorMessage().toStdString()};
            }
        }
        // Qt keeps a named connection open while a QDBusConnection still refers to it, hence the
        // inner scope that ends `bus` first.
        QDBusConnection::disconnectFromBus(name);
        return result;
    } catch (const std::exception& e) {
        return {false, e.what()};
    }
}

} // namespace pelmora
