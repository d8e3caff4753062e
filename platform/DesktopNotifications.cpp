/*
 * Sends a notification as a single D-Bus method call on the session bus and does not wait for the
 * reply.
 */
#include "DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace platform {

QString DesktopNotifications::escapeMarkup(const QString& text)
{
    return text.toHtmlEscaped();
}

bool DesktopNotifications::notify(const QString& appName, const QString& summary, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kInterface), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    // Order and types must match the signature of Notify, hence the explicit uint and int. The 0
    // replaces no earlier notification, and -1 leaves the display time to the server.
    call << appName << uint(0) << QString() << summary << escapeMarkup(body) << QStringList() << hints
         << int(-1);
    // Fire and forget: an error answer (no server) is simply dropped.
    call.setAutoStartService(true);
    // True means only that the message was queued.
    return bus.send(call);
}

} // namespace platform
