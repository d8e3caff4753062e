/*
 * Asks the desktop to show files, in falling order of preference: an installed hook, the file
 * manager's D-Bus service, then xdg-open on a folder. Each step is tried only when the one before
 * is absent or could not send its request.
 */
#include "FileManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace platform {

namespace {

// Built on first use and shared by the setter and showItems.
std::function<bool(const QStringList&)>& showItemsHook()
{
    static std::function<bool(const QStringList&)> hook;
    return hook;
}

} // namespace

void FileManager::setShowItemsHook(std::function<bool(const QStringList&)> hook)
{
    showItemsHook() = std::move(hook);
}

bool FileManager::showItems(const QStringList& paths)
{
    if (paths.isEmpty())
        return false;
    if (showItemsHook())
        return showItemsHook()(paths);
    QStringList uris;
    for (const QString& path : paths)
        uris << QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);

    QDBusConnection bus = QDBusConnection::sessionBus();
    // A service that is not running still counts if the bus can start it on demand.
    if (bus.isConnected() && bus.interface()
        && (bus.interface()->isServiceRegistered(QLatin1String(kService)).value()
            || bus.interface()->activatableServiceNames().value().contains(QLatin1String(kService)))) {
        QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                           QLatin1String(kInterface), QStringLiteral("ShowItems"));
        call << uris << QString();
        // Not waited for: the file manager may take its time to start.
        if (bus.send(call))
            return true;
    }
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    // The opener gets one folder, so items that lie in folders other than the first one's are not
    // shown.
    const QString folder = QFileInfo(paths.first()).absolutePath();
    // True says that the opener was started, not that a window appeared.
    return QProcess::startDetached(opener, {folder});
}

} // namespace platform
