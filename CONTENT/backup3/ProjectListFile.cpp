/*
 * Renames an unreadable list file to a free dated name in its own folder, so that a later save
 * finds the path empty.
 */
#include "ProjectListFile.h"

#include "platform/Clock.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

bool ProjectListFile::moveAside(const QString& path, QString* aside)
{
    const QFileInfo info(path);
    // exists() follows links, so a dangling symlink needs the second test to count as present.
    if (!info.exists() && !info.isSymLink())
        return true;
    const QString stamp = platform::Clock::current().now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    const QString base = info.path() + QStringLiteral("/Projects unreadable ") + stamp;
    QString target = base + QStringLiteral(".plist");
    for (int n = 2; QFileInfo(target).exists() || QFileInfo(target).isSymLink(); ++n)
        target = base + QStringLiteral(" %1.plist").arg(n);
    if (!QFile::rename(path, target))
        return false;
    if (aside)
        *aside = target;
    return true;
}
