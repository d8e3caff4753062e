/*
 * Builds the paths and the text of the application's desktop entry and installs it together with
 * its icon. install() checks its input and reads the icon source before it writes anything, then
 * passes both files through one helper that leaves a file with identical bytes alone. The entry
 * names the icon by the same identifier that forms both file names, which is how the desktop finds
 * the picture.
 */
#include "ApplicationDesktopEntry.h"

#include "LauncherAutostart.h"

#include "platform/AtomicFile.h"
#include "platform/FileAccess.h"
#include "platform/UserAccount.h"

#include <QDir>
#include <QFileInfo>

namespace {

// An entry is a few hundred bytes, the icon a few kilobytes; anything larger is not ours.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

QString dataFolder(const QString& dataHome)
{
    return dataHome.isEmpty() ? platform::UserAccount::dataHomeDirectory() : dataHome;
}

// Writes the bytes unless the file already holds them.
bool keepWritten(const QString& path, const QByteArray& bytes, QString* error)
{
    // A missing, unreadable or oversized file fails the read and is handled like one with
    // different content: it is written anew.
    QByteArray present;
    if (platform::FileAccess::readRegularFile(path, kMaxFileBytes, &present) && present == bytes)
        return true;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("Cannot create %1").arg(folder);
        return false;
    }
    return platform::AtomicFile::write(path, bytes, error, 0644);
}

} // namespace

QString ApplicationDesktopEntry::entryPath(const QString& dataHome)
{
    // An empty data folder gives an empty path rather than one starting at "/applications". With
    // "/home/u/share" the entry lands in "/home/u/share/applications/".
    const QString data = dataFolder(dataHome);
    return data.isEmpty() ? QString()
                          : data + QStringLiteral("/applications/") + QLatin1String(kIdentifier) + QStringLiteral(".desktop");
}

QString ApplicationDesktopEntry::iconPath(const QString& dataHome)
{
    const QString data = dataFolder(dataHome);
    return data.isEmpty() ? QString()
                          : data + QStringLiteral("/icons/hicolor/scalable/apps/") + QLatin1String(kIdentifier)
                                + QStringLiteral(".svg");
}

QByteArray ApplicationDesktopEntry::desktopEntry(const QString& executable, const QString& name)
{
    QByteArray text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=" + name.toUtf8() + "\n";
    text += "Comment=Backups, archives, synchronisations and clones\n";
    text += "Exec=" + LauncherAutostart::quotedExecArgument(executable).toUtf8() + "\n";
    text += "Icon=" + QByteArray(kIdentifier) + "\n";
    text += "Terminal=false\n";
    text += "Categories=Utility;Archiving;\n";
    text += "StartupWMClass=" + name.toUtf8() + "\n";
    return text;
}

bool ApplicationDesktopEntry::install(const QString& executable, const QString& name, const QString& iconSource,
                                      QString* error, const QString& dataHome)
{
    const QString entry = entryPath(dataHome);
    // An Exec line needs a full path here, so a relative executable is refused. A non-empty entry
    // path also means the icon path is non-empty, as both come from the same folder.
    if (entry.isEmpty() || !executable.startsWith(QLatin1Char('/'))) {
        if (error)
            *error = QStringLiteral("No data folder or no executable path");
        return false;
    }
    QByteArray icon;
    if (!platform::FileAccess::readRegularFile(iconSource, kMaxFileBytes, &icon, error))
        return false;
    // The icon goes first: if it fails, no entry is written that would point to a missing picture.
    // If only the entry fails, the new icon stays.
    return keepWritten(iconPath(dataHome), icon, error) && keepWritten(entry, desktopEntry(executable, name), error);
}
