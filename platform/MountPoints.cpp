#include "MountPoints.h"

#include "MountTable.h"
#include "SystemTools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool MountPoints::isMountPoint(const QString& folder)
{
    // The mount table, not stat: the folder of a FUSE mount whose daemon has died cannot be
    // stat'ed, yet is still a mount point.
    MountTable table;
    MountTable::ReadOptions options;
    options.sizes = false;
    options.devices = false;
    if (!table.load(options))
        return false;
    const QString clean = QDir::cleanPath(folder);
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    for (const MountInfo& mount : table.entries()) {
        if (mount.mountPoint == clean || (!canonical.isEmpty() && mount.mountPoint == canonical))
            return true;
    }
    return false;
}

bool MountPoints::isEmptyFolder(const QString& folder)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (isMountPoint(folder))
        return false;
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}

QString MountPoints::fuseConfigPath() { return QStringLiteral("/etc/fuse.conf"); }

bool MountPoints::fuseAllowsOthers()
{
    QFile file(fuseConfigPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A small file of root's: the whole of it, line by line, as fusermount reads it.
    const QByteArray text = file.read(64 * 1024);
    for (const QByteArray& line : text.split('\n')) {
        QByteArray word = line;
        const qsizetype hash = word.indexOf('#');
        if (hash >= 0)
            word.truncate(hash);
        if (word.trimmed() == "user_allow_other")
            return true;
    }
    return false;
}

bool MountPoints::rootCanEnter(const QString& folder)
{
    MountTable table;
    MountTable::ReadOptions options;
    options.sizes = false;
    options.devices = false;
    if (!table.load(options))
        return true;
    const std::optional<MountInfo> mount = table.findContaining(QDir::cleanPath(folder));
    if (!mount || !mount->fsType.startsWith(QLatin1String("fuse")))
        return true;
    // The kernel lets others in only with allow_other, which fusermount also sets for allow_root
    // (the file system process then keeps all but root out itself).
    const QStringList superOptions = mount->superOptions.split(QLatin1Char(','));
    return superOptions.contains(QLatin1String("user_id=0")) || superOptions.contains(QLatin1String("allow_other"));
}

bool MountPoints::unmount(const QString& folder, int retryMs, QString* error, bool* busy)
{
    if (busy)
        *busy = false;
    QElapsedTimer timer;
    timer.start();
    QString text;
    for (;;) {
        RunResult result;
        if (::geteuid() == 0) {
            result = SystemTools::run(QStringLiteral("umount"), {QStringLiteral("--"), folder}, {}, 60000);
        } else {
            const QString tool = SystemTools::path(QStringLiteral("fusermount3")).isEmpty()
                ? QStringLiteral("fusermount") : QStringLiteral("fusermount3");
            result = SystemTools::run(tool, {QStringLiteral("-u"), QStringLiteral("--"), folder}, {}, 60000);
        }
        if (result.success())
            return true;
        text = SystemTools::outputText(result);
        if (!isMountPoint(folder)) // gone after all (an unmount of its own, or none was there)
            return true;
        const bool isBusy = text.contains(QLatin1String("busy"), Qt::CaseInsensitive);
        if (!isBusy || timer.elapsed() >= retryMs) {
            if (busy)
                *busy = isBusy;
            break;
        }
        QThread::msleep(250);
    }
    if (error)
        *error = text;
    return false;
}

} // namespace platform
