/*
 * Unmounts a folder by trying suitable tools in turn and trusting only the mount table. unmount
 * finds the mount with mountOn, builds the list of attempts from its type, its device and the
 * effective user, and after each run asks stillThere whether that mount has gone. The first
 * attempt that removes it ends the loop; otherwise the last attempt's message becomes the error.
 */
#include "VolumeUnmounter.h"

#include "MountTable.h"
#include "ProcessRunner.h"
#include "UserAccount.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace platform {

namespace {

std::optional<MountInfo> mountOn(const QString& folder, bool devices)
{
    MountTable table;
    MountReadOptions options;
    options.sizes = false;
    options.devices = devices;
    // A table that cannot be loaded gives the same empty answer as a folder with nothing mounted
    // on it.
    if (!table.load(options))
        return std::nullopt;
    return table.findByMountPoint(folder);
}

bool stillThere(const MountInfo& before)
{
    MountTable table;
    MountReadOptions options;
    options.sizes = false;
    options.devices = false;
    if (!table.load(options))
        return true; // cannot tell: not proven gone
    for (const MountInfo& entry : table.entries()) {
        // Compared by mount id, not by folder: another mount stacked beneath on the same folder
        // would otherwise look like the one just removed.
        if (entry.mountId == before.mountId)
            return true;
    }
    return false;
}

QString firstExisting(std::initializer_list<const char*> candidates)
{
    for (const char* candidate : candidates) {
        if (::access(candidate, X_OK) == 0)
            return QString::fromLatin1(candidate);
    }
    return QString();
}

QString firstLine(const RunResult& run)
{
    // Standard error is preferred, since tools explain failures there. If both outputs are blank,
    // the text comes from the run's result or, when the tool never started, from its start error.
    QString text = QString::fromLocal8Bit(run.err.isEmpty() ? run.out : run.err).trimmed();
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    if (end >= 0)
        text = text.left(end).trimmed();
    if (text.isEmpty())
        text = run.started() ? run.result.describe() : run.startError;
    return text;
}

} // namespace

bool VolumeUnmounter::isMountPoint(const QString& path)
{
    return !path.isEmpty() && mountOn(QDir::cleanPath(path), false).has_value();
}

bool VolumeUnmounter::unmount(const QString& mountPoint, QString* error, int timeoutMs)
{
    if (mountPoint.isEmpty()) {
        if (error)
            *error = QStringLiteral("no mount point");
        return false;
    }
    const QString folder = QDir::cleanPath(mountPoint);
    const std::optional<MountInfo> mount = mountOn(folder, true);
    if (!mount) {
        if (error)
            *error = QStringLiteral("not mounted");
        return false;
    }

    // Each way that may work for this process, in order; the table decides after each.
    QList<ProcessSpec> attempts;
    const bool root = UserAccount::effectiveUserId() == 0;
    // The dot matters: "fuse.sshfs" counts as FUSE, while "fuseblk" does not and goes the
    // udisksctl way when it has a device.
    const bool fuse = mount->fsType == QLatin1String("fuse") || mount->fsType.startsWith(QLatin1String("fuse."));
    if (!root && fuse) {
        const QString fusermount = firstExisting({"/usr/bin/fusermount3", "/bin/fusermount3", "/usr/bin/fusermount", "/bin/fusermount"});
        if (!fusermount.isEmpty())
            attempts << ProcessSpec(fusermount, {QStringLiteral("-u"), folder});
    }
    if (!root && !fuse && !mount->devicePath.isEmpty()) {
        const QString udisksctl = firstExisting({"/usr/bin/udisksctl", "/bin/udisksctl"});
        if (!udisksctl.isEmpty())
            attempts << ProcessSpec(udisksctl, {QStringLiteral("unmount"), QStringLiteral("--no-user-interaction"),
                                                QStringLiteral("--block-device"), mount->devicePath});
    }
    // Added for every user and last in the list; for root it is the only attempt. The bare name is
    // kept when neither path exists, so the list is never empty and a failed start still yields a
    // message.
    const QString umount = firstExisting({"/usr/bin/umount", "/bin/umount"});
    attempts << ProcessSpec(umount.isEmpty() ? QStringLiteral("umount") : umount, {folder});

    QString lastError;
    for (const ProcessSpec& spec : attempts) {
        // The exit status is not consulted here. timeoutMs applies to each run, so two attempts
        // may take twice as long.
        const RunResult run = ProcessRunner::run(spec, timeoutMs);
        if (!stillThere(*mount))
            return true;
        lastError = firstLine(run);
    }
    if (error)
        *error = lastError;
    return false;
}

} // namespace platform
