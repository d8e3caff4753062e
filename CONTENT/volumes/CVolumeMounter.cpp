/*
 * Mounts and unmounts volumes and network shares, and describes those that are mounted.
 * mountVolume() first looks for an existing mount by comparing share URLs and starts a new one
 * only when there is none. Unmounting a location or a disk ends in unmountVolume(), which picks
 * the tool by how the volume is mounted and then trusts only the mount table. Failure reasons are
 * left as status texts under per-function keys. A shared counter, raised by LetEventsIn objects,
 * decides whether slow steps run while events are handled. Volume records can also be saved to
 * settings and loaded again.
 */
#include "CVolumeMounter.h"

#include "IDiskImageToolRunner.h"
#include "IDiskUtil.h"
#include "ILocation.h"
#include "ILocationVolumeSource.h"

#include "IPathUtil.h"
#include "QVAdminRights.h"
#include "QVLog.h"

#include "platform/MountTable.h"
#include "platform/NetworkMounts/NetworkMounts.h"
#include "platform/ProcessRequest.h"
#include "platform/ProcessRunner.h"
#include "platform/SystemTools.h"
#include "platform/VolumeStat.h"
#include "platform/MountPoints.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSysInfo>
#include <QUrl>

#include <memory>
#include <optional>

#include <unistd.h>

namespace {

// Keys under which the status texts are stored. mountLocation() copies its reason from the
// mountVolume key, so the two belong together.
const char* const kMountVolumeStatus = "CVolumeMounter::mountVolume";
const char* const kMountLocationStatus = "CVolumeMounter::mountLocation";
// Why the last unmount did not take effect.
const char* const kUnmountVolumeStatus = "CVolumeMounter::unmountVolume";

// Number of LetEventsIn objects alive. It is a count and not a flag, so that the end of an inner
// object does not switch the behaviour off for an outer one.
int g_letEventsIn = 0;

// The outcome of an unmount's tool, which outlives a wait that a quit may end first.
struct ToolEnd {
    // Stays false if the wait is given up before the tool has ended, and the caller then treats
    // the volume as not unmounted by that tool.
    bool done = false;
    platform::RunResult run;
    QString error;
};

void runUnmountStep(const QString& mountPoint, const std::function<void()>& work)
{
    CVolumeMounter::LetEventsIn::runStep(QStringLiteral("Unmounting \"%1\"...").arg(QFileInfo(mountPoint).fileName()),
                                         work);
}

// Host and path of a volume URL, upper case; "LOCALHOST" counts as no host.
void splitURL(const QString& urlText, QString* host, QString* path)
{
    const QUrl url(urlText);
    QString h = url.host(QUrl::FullyDecoded).toUpper();
    if (h == QLatin1String("LOCALHOST"))
        h.clear();
    QString p = url.path(QUrl::FullyDecoded);
    // The size test keeps the single slash of a root path.
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    *host = h;
    *path = p.toUpper();
}

// Empty both when the table cannot be read and when nothing is mounted exactly there. Callers that
// need the display name or the removable and USB marks ask for devices too.
std::optional<platform::MountInfo> mountAt(const QString& mountPoint, bool devices)
{
    platform::MountTable table;
    platform::MountReadOptions options;
    options.sizes = false;
    options.devices = devices;
    options.onlyHolding = mountPoint;
    if (!table.load(options))
        return std::nullopt;
    return table.findByMountPoint(mountPoint);
}

// Places the system needs mounted all the time.
bool isSystemPlace(const QString& mountPoint)
{
    // Compared as whole strings, so callers pass a cleaned path: "/usr/" would not match "/usr",
    // and a folder below one of these places does not match here either.
    static const char* const places[] = {"/", "/boot", "/boot/efi", "/efi", "/usr", "/var", "/etc", "/opt", "/srv"};
    for (const char* place : places) {
        if (mountPoint == QLatin1String(place))
            return true;
    }
    return platform::MountTable::isSystemMountPoint(mountPoint);
}

} // namespace

CVolumeMounter& sharedVolumeMounter()
{
    static CVolumeMounter mounter;
    return mounter;
}

QString mountPointForPath(const QString& path)
{
    const QString root = IPathUtil::mountPointForPath(path);
    return root.isEmpty() ? QString() : root;
}

QString CVolumeMounter::mountErrorText(const QString& host, const QString& path, int errorCode, const QString& toolSaid)
{
    const QString text = QVFormat(QStringLiteral("Host \"%@\" path \"%@\" mount error: %d\n"), host, path, errorCode);
    // An exit status alone tells the user nothing: the tool's own words follow it.
    return toolSaid.isEmpty() ? text : text + toolSaid + QLatin1Char('\n');
}

// ---------------------------------------------------------------------------------------------
// Locations

bool CVolumeMounter::mountLocation(ILocation* location, long extraFlags)
{
    // True means that the location is usable, not that something was mounted: an active location
    // and one that is not a network URL return true at once.
    if (!location)
        return false;
    location->removeFlag(lfUnmountedByProgram);
    if (location->isActive())
        return true;
    if (location->getDeviceType() != ldtNetworkURL)
        return true;

    // A share that is mounted already (by the user, or before the table saw it) is used as it is and
    // never counted as mounted by the program: the run must not unmount it afterwards.
    VMVolumeInfoRec info;
    // Only the URL is needed for the search; on a match isVolumeMounted() replaces the whole
    // record, which supplies the mount point used below.
    info.URL = location->getURLStr();
    if (!info.URL.isEmpty() && isVolumeMounted(info)) {
        location->setActive(true);
        if (location->getMountPoint().isEmpty() || location->getMountPoint() != info.mountPoint)
            location->setMountPoint(info.mountPoint);
        return true;
    }

    if (location->mountNetwork()) {
        // Only a mount made here gets lfMountedByProgram and the caller's extra flags; a share
        // found already mounted gets neither.
        location->removeFlag(lfUnmountedByProgram);
        location->addFlag(lfMountedByProgram);
        if (extraFlags != 0)
            location->addFlag(quint64(extraFlags));
        return true;
    }
    QVSetFuncStatusText(QLatin1String(kMountLocationStatus), QVFuncStatus(QLatin1String(kMountVolumeStatus)));
    return false;
}

bool CVolumeMounter::unmountLocation(ILocation* location, long extraFlags)
{
    if (!location || location->isEmpty())
        return false;
    // Locations of other types are refused, before their flags are touched.
    const qint32 type = location->getDeviceType();
    if (type != ldtUSB && type != ldtNetworkURL)
        return false;

    // Where the volume is mounted now, as the system tells.
    QString mountPoint;
    if (type == ldtNetworkURL) {
        VMVolumeInfoRec info;
        info.URL = location->getURLStr();
        // The mount table is asked first because the share may be mounted elsewhere than on the
        // folder the location remembers.
        if (!info.URL.isEmpty() && isVolumeMounted(info)) {
            mountPoint = info.mountPoint;
        } else if (const QString remembered = location->getMountPoint(); !remembered.isEmpty() && !info.URL.isEmpty()) {
            // The volume table may not list the mount yet: the folder the location was mounted on
            // counts while that share is what is mounted there.
            VMVolumeInfoRec there;
            QString host, path, thereHost, therePath;
            splitURL(info.URL, &host, &path);
            // Host and path must both agree, so a different share that is now mounted on the
            // remembered folder is left alone.
            if (platform::MountPoints::isMountPoint(remembered) && getVolumeInfo(remembered, there)) {
                splitURL(there.URL, &thereHost, &therePath);
                if (host == thereHost && path == therePath)
                    mountPoint = remembered;
            }
        }
    } else {
        const QString remembered = location->getMountPoint();
        if (!remembered.isEmpty() && platform::MountPoints::isMountPoint(remembered))
            mountPoint = remembered;
    }
    // Nothing left to unmount counts as success. The flags are cleared so that the location no
    // longer claims a mount of the program's or one due after the run.
    if (mountPoint.isEmpty()) {
        location->removeFlag(lfUnmountAfterRun | lfMountedByProgram);
        location->setActive(false);
        return true;
    }

    // Saved before the changes and put back whole on failure, so a volume that stays mounted keeps
    // its lfMountedByProgram and lfUnmountAfterRun marks, and the extra flags are undone.
    const quint64 flags = location->getFlags();
    location->removeFlag(lfUnmountAfterRun | lfMountedByProgram);
    location->addFlag(lfUnmountedByProgram);
    if (extraFlags != 0)
        location->addFlag(quint64(extraFlags));

    if (unmountVolume(mountPoint)) {
        location->setActive(false);
        return true;
    }
    location->setFlags(flags);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Share URLs

bool CVolumeMounter::isVolumeMounted(VMVolumeInfoRec& info)
{
    // On a match the caller's record is overwritten with the data of the mount found; on false it
    // is unchanged. Without a volume source the list is empty and the answer is false.
    QString host, path;
    splitURL(info.URL, &host, &path);
    const auto source = ILocationVolumeSource::shared();
    const QStringList mountPoints = source ? source->mountPointList() : QStringList();
    // A share remembered before home folders were told apart ("sftp://host/backup" for a mount by
    // hand of "host:backup") still finds that mount, when no mount has its path exactly.
    std::optional<VMVolumeInfoRec> belowHome;
    const bool sftp = QUrl(info.URL).scheme().compare(QLatin1String("sftp"), Qt::CaseInsensitive) == 0;
    for (const QString& mountPoint : mountPoints) {
        VMVolumeInfoRec candidate;
        // A mount that cannot be described, for instance because its file system does not answer
        // in time, is skipped and does not end the search.
        if (!getVolumeInfo(mountPoint, candidate))
            continue;
        QString candidateHost, candidatePath;
        splitURL(candidate.URL, &candidateHost, &candidatePath);
        // Two URLs without a host, such as file URLs, go on to the path comparison.
        if ((!host.isEmpty() || !candidateHost.isEmpty()) && host != candidateHost)
            continue;
        if (path != candidatePath) {
            // For the path "/BACKUP", a candidate "/~/BACKUP" matches because dropping its first
            // two characters leaves "/BACKUP". The first such mount is only remembered, since a
            // later one may still match exactly.
            if (sftp && !belowHome && candidatePath.startsWith(QLatin1String("/~/")) && candidatePath.mid(2) == path)
                belowHome = candidate;
            continue;
        }
        info = candidate;
        return true;
    }
    if (!belowHome)
        return false;
    info = *belowHome;
    return true;
}

// Returns the mount point, or an empty string once the reason is stored under the mountVolume key.
QString CVolumeMounter::mountShareURL(const QString& url)
{
    // smb and nfs mount through the kernel, which takes them from root only: the tool runs as
    // other root tools do, with rights asked for this mount and given up after it. So does the
    // making of the mount's folder where only root may write (the user's /media folder).
    QVAdminRights& rights = QVAdminRights::shared();
    // Shared because the callback is copied into work that may outlast this call. It makes the
    // rights be asked for once even if several commands need them, and tells the end of the method
    // whether there is something to release.
    const auto authorized = std::make_shared<bool>(false);
    const platform::NetworkMounts::AsRoot asRoot = [&rights, authorized](platform::ProcessRequest& procRequest,
                                                                         QString* reason) {
        if (!*authorized && !rights.authorize()) {
            *reason = QStringLiteral("administrator rights to mount the share were not given");
            return false;
        }
        *authorized = true;
        if (!rights.applyTo(procRequest)) {
            *reason = QStringLiteral("the mount tool cannot be run with administrator rights");
            return false;
        }
        return true;
    };
    platform::ShareMountResult result;
    // Both conditions are needed: a LetEventsIn object must be alive and the runner must be able
    // to wait without blocking. Otherwise the mount runs on the calling thread.
    if (g_letEventsIn > 0 && IDiskImageToolRunner::waitsWithoutBlocking()) {
        // A share that does not answer keeps its tool up to the timeout: it mounts on a thread of its
        // own while the main thread's loop turns. The rights are asked for on the main thread, where
        // their dialog belongs; the mount waits for the answer.
        QObject* const mainThread = QCoreApplication::instance();
        const platform::NetworkMounts::AsRoot asRootOnMainThread =
            [asRoot, mainThread](platform::ProcessRequest& procRequest, QString* reason) {
                bool applied = false;
                // The worker stops here until the main thread has run the callback, so the main
                // loop must keep turning. Called from the main thread itself this connection would
                // deadlock, which is why the direct branch below passes asRoot unwrapped.
                QMetaObject::invokeMethod(
                    mainThread, [&] { applied = asRoot(procRequest, reason); }, Qt::BlockingQueuedConnection);
                return applied;
            };
        // Owned by the work as well as by this method, so a mount that outlasts the wait still
        // writes to live memory.
        const auto end = std::make_shared<platform::ShareMountResult>();
        const bool ended = IDiskImageToolRunner::runLettingEventsIn(
            QStringLiteral("Mounting a share of \"%1\"...").arg(QUrl(url).host()), [end, url, asRootOnMainThread] {
                *end = platform::NetworkMounts::mountShare(url, 120000, QString(), asRootOnMainThread);
            });
        result = *end;
        if (!ended)
            result.errorText = QStringLiteral("the program quit before the mount ended");
    } else {
        result = platform::NetworkMounts::mountShare(url, 120000, QString(), asRoot);
    }
    // Runs after success and failure alike, and only if the rights were really given.
    if (*authorized)
        rights.release();
    if (result.ok)
        return result.mountPoint;
    // The status text is built from host, path, error code and the tool's words; the result's own
    // error text goes to the log only.
    QVSetFuncStatusText(QLatin1String(kMountVolumeStatus),
                        mountErrorText(result.host, result.path, result.errorCode, result.toolSaid));
    QVFullLog(QStringLiteral("Share mount failed: %@"), result.errorText);
    return QString();
}

bool CVolumeMounter::mountVolume(VMVolumeInfoRec& info)
{
    // The search works on a copy, so the caller's record changes only when the method succeeds.
    VMVolumeInfoRec work = info;
    if (isVolumeMounted(work)) {
        info = work;
        return true;
    }
    // A file URL can be found among the mounted volumes above, but there is no share behind it to
    // mount.
    if (work.URL.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
        return false;
    const QString mountPoint = mountShareURL(work.URL);
    if (mountPoint.isEmpty())
        return false;
    // The caller receives what the system reports for the new mount, so the URL may be spelled
    // differently from the one asked for.
    VMVolumeInfoRec mounted;
    if (!getVolumeInfo(mountPoint, mounted))
        return false;
    info = mounted;
    return true;
}

bool CVolumeMounter::unmountsAsRoot(const QString& fsType)
{
    // Exact type names: a FUSE share such as "fuse.sshfs" is not among them and is unmounted
    // without root.
    static const QStringList kernelShares = {QStringLiteral("cifs"), QStringLiteral("smb3"), QStringLiteral("nfs"),
                                             QStringLiteral("nfs4")};
    return kernelShares.contains(fsType);
}

bool CVolumeMounter::unmountVolume(const QString& mountPoint, bool rootMayUnmount)
{
    // Cleared first, so that a reason from an earlier unmount is not taken for this one's.
    QVSetFuncStatusText(QLatin1String(kUnmountVolumeStatus), QString());
    if (mountPoint.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(mountPoint);
    // Kept for the whole method: its type and source choose the tool, and its mount id decides at
    // the end whether the unmount took effect.
    const std::optional<platform::MountInfo> before = mountAt(clean, false);
    if (!before)
        return false;
    QString error;
    // A volume goes the way it came: root unmounts anything; a user's FUSE mount goes with
    // fusermount; a disk through the desktop's disk service, which mounted it for the user; what
    // none of these may undo (a kernel share, a disk that root mounted) as root.
    bool done = false;
    const bool root = ::geteuid() == 0;
    // The prefix covers "fuse", "fuseblk" and "fuse.sshfs" alike.
    if (root || before->fsType.startsWith(QLatin1String("fuse"))) {
        const auto end = std::make_shared<ToolEnd>();
        runUnmountStep(clean, [end, clean] { end->done = platform::MountPoints::unmount(clean, 2000, &end->error); });
        done = end->done;
        error = end->error;
    } else if (!unmountsAsRoot(before->fsType) && before->source.startsWith(QLatin1String("/dev/"))) {
        const QString udisks = platform::SystemTools::path(QStringLiteral("udisksctl"));
        // Without the tool both done and error stay empty, and the branches below either go on as
        // root or supply a reason of their own.
        if (!udisks.isEmpty()) {
            const auto end = std::make_shared<ToolEnd>();
            const platform::ProcessRequest request(udisks, {QStringLiteral("unmount"), QStringLiteral("-b"),
                                                            before->source, QStringLiteral("--no-user-interaction")});
            // The request is captured by value and the outcome is shared, so neither depends on
            // this frame if the wait ends early.
            runUnmountStep(clean, [end, request] { end->run = platform::ProcessRunner::run(request, 60000); });
            const platform::RunResult& run = end->run;
            done = run.success();
            if (!done)
                error = QString::fromLocal8Bit(run.err.isEmpty() ? run.out : run.err).trimmed();
        }
    }
    // Neither this branch nor the next is taken for a FUSE mount: when its unmount fails,
    // administrator rights are not tried.
    if (!done && !root && !before->fsType.startsWith(QLatin1String("fuse")) && !rootMayUnmount) {
        // The desktop's disk service gave its reason, or there is none.
        if (error.isEmpty())
            error = QStringLiteral("the desktop's disk service (udisksctl) did not unmount it for the user, and the "
                                   "project has no administrator rights to unmount it as root");
    } else if (!done && !root && !before->fsType.startsWith(QLatin1String("fuse")) && !isSystemPlace(clean)) {
        // Last resort, reached only when the caller allows root, the process does not run as root
        // already and the place is not one the system needs. The "--" ends the options, so what
        // follows is read as a path.
        QVAdminRights& rights = QVAdminRights::shared();
        platform::ProcessRequest procRequest(platform::SystemTools::path(QStringLiteral("umount")),
                                             {QStringLiteral("--"), clean});
        if (!rights.authorize()) {
            error = QStringLiteral("administrator rights to unmount the volume were not given");
        } else {
            if (rights.applyTo(procRequest)) {
                const auto end = std::make_shared<ToolEnd>();
                runUnmountStep(clean, [end, procRequest] { end->run = platform::ProcessRunner::run(procRequest, 60000); });
                const platform::RunResult& run = end->run;
                if (!run.success())
                    error = QString::fromLocal8Bit(run.err.isEmpty() ? run.out : run.err).trimmed();
            }
            // Given back once authorize() has succeeded, even if the rights could not be applied
            // to the command.
            rights.release();
        }
    }
    // The tool's answer proves nothing: the mount that was there must be gone from the table.
    platform::MountTable table;
    platform::MountReadOptions options;
    options.sizes = false;
    options.devices = false;
    // Looked up by mount id and not by folder, because mounts can be stacked: with two on one
    // folder, removing the upper one succeeds although the folder is still a mount point. A table
    // that cannot be read counts as failure.
    if (!table.load(options) || table.findById(before->mountId)) {
        QVFullLog(QStringLiteral("Unmount of %@ failed: %@"), clean, error);
        QVSetFuncStatusText(QLatin1String(kUnmountVolumeStatus), error);
        return false;
    }
    // The folder made for the mount, as root when root made it; rights only if that is needed.
    QVAdminRights& rights = QVAdminRights::shared();
    bool authorized = false;
    // The result is not looked at: the volume is already gone, so a folder left behind does not
    // turn the unmount into a failure.
    platform::NetworkMounts::removeMountFolder(clean, [&rights, &authorized](platform::ProcessRequest& procRequest,
                                                                             QString* reason) {
        if (!authorized && !rights.authorize()) {
            *reason = QStringLiteral("administrator rights to remove the mount folder were not given");
            return false;
        }
        authorized = true;
        return rights.applyTo(procRequest);
    });
    if (authorized)
        rights.release();
    return true;
}

bool CVolumeMounter::unmountDiskOfLocation(ILocation* location, bool wholeDisk, bool rootMayUnmount)
{
    QVSetFuncStatusText(QLatin1String(kUnmountVolumeStatus), QString());
    if (!location)
        return false;
    QString device = location->getBSDName();
    // The stored device name is preferred; the volume's UUID is the fallback when there is none.
    if (device.isEmpty())
        device = IDiskUtil::shared().reloadedVolumeBSDNameByUUID(location->getVolumeUUID(), nullptr, false);
    // Unmounting the whole disk is only an attempt. Its failure is logged, and the steps below
    // still look at where this one volume is mounted and unmount it alone.
    if (wholeDisk && !device.isEmpty()) {
        const DiskToolResult result = IDiskUtil::unmountDiskForVolumeBSDNameTryContainer(device, true);
        if (!result.success)
            QVFullLog(QStringLiteral("Unmount of the disk of %@ failed: %@"), device, result.message.trimmed());
    }
    // Where the system has the volume now. Without its device, whatever is mounted on the remembered
    // folder may be another volume: it is left alone.
    if (device.isEmpty()) {
        const QString remembered = location->getMountPoint();
        // With neither a device nor a mount on the remembered folder there is nothing to do, which
        // counts as success.
        if (remembered.isEmpty() || !platform::MountPoints::isMountPoint(remembered))
            return true;
        QVSetFuncStatusText(QLatin1String(kUnmountVolumeStatus), QStringLiteral("its device was not found"));
        return false;
    }
    const QString mountPoint = IDiskUtil::getMountPointForDevice(device);
    if (mountPoint.isEmpty())
        return true;
    // Checked before unmountVolume(), whose own check guards only the step with administrator
    // rights.
    if (isSystemPlace(QDir::cleanPath(mountPoint))) {
        QVSetFuncStatusText(QLatin1String(kUnmountVolumeStatus),
                            QStringLiteral("%1 is a place the system needs mounted").arg(mountPoint));
        return false;
    }
    return unmountVolume(mountPoint, rootMayUnmount);
}

// ---------------------------------------------------------------------------------------------
// Mount points and paths

bool CVolumeMounter::getVolumeInfo(const QString& mountPoint, VMVolumeInfoRec& info)
{
    if (mountPoint.isEmpty())
        return false;
    // Written before the checks, so a failed call leaves the record partly changed; the callers
    // here pass a fresh one.
    info.mountPoint = mountPoint;
    const QString clean = QDir::cleanPath(mountPoint);
    const std::optional<platform::MountInfo> mount = mountAt(clean, true);
    if (!mount)
        return false;
    // The time limit keeps a share that no longer answers from blocking the caller; such a volume
    // is reported as not available.
    const platform::VolumeSpace space = platform::VolumeStat::statWithTimeout(clean, 3000);
    if (!space.ok)
        return false;

    info.displayName = mount->displayName();
    // A USB disk counts as removable even if its medium is fixed.
    info.Removable = mount->removable || mount->usb;
    // A read-only mount is not writable, whatever the mode bits of its root say.
    info.Writable = !mount->readOnly && !space.readOnly;
    info.Unmountable = !isSystemPlace(clean);
    // Decimal megabytes with the remainder cut off: 1999999 bytes give 1.
    info.TotalMB = qint64(space.totalBytes / 1000000);
    info.FreeMB = qint64(space.availableBytes / 1000000);
    QString url;
    if (mount->isNetwork())
        url = platform::NetworkMounts::urlForMount(*mount);
    // Local volumes get a file URL, and so does a network mount for which no share URL could be
    // formed.
    if (url.isEmpty())
        url = LocationFileURLTextForFolder(clean);
    info.URL = url;
    info.DirectAccess = true;
    info.Local = true;
    return true;
}

bool CVolumeMounter::separateLocalPath(const QString& path, VMSeparatedPath& result)
{
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')))
        return false;
    // Cleaned first, so that doubled slashes and ".." parts do not upset the count of parts below.
    const QString normalised = QDir::cleanPath(path);
    const QString root = mountPointForPath(normalised);
    if (root.isEmpty())
        return false;
    const QStringList rootParts = root.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList parts = normalised.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    result.mountPoint = root;
    // For a mount at "/media/u/Disk", the path "/media/u/Disk/a/b" has five parts against three,
    // which gives the name "b" and the rest "a/b". With equal counts the path is the mount point
    // itself: the rest is empty and the volume's own name is shown.
    if (parts.size() == rootParts.size()) {
        const std::optional<platform::MountInfo> mount = mountAt(root, true);
        result.displayName = mount ? mount->displayName() : QFileInfo(root).fileName();
    } else {
        result.displayName = parts.last();
    }
    result.pathFromMountPoint = parts.mid(rootParts.size()).join(QLatin1Char('/'));
    return true;
}

QString CVolumeMounter::currentHost() const
{
    return QSysInfo::machineHostName().left(255);
}

// ---------------------------------------------------------------------------------------------
// Stored records

namespace {

// The caller owns the returned object; both users put it into a unique_ptr. The system scope is
// shared by all users, and writing to it usually needs special rights.
QSettings* hostSettings(const QString& domain)
{
    return new QSettings(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("Mellorin"), domain);
}

} // namespace

bool CVolumeMounter::saveVolumeInfo(const QString& domain, const QString& key, const VMVolumeInfoRec& info)
{
    if (domain.isEmpty() || key.isEmpty())
        return false;
    // The key names must match those in loadVolumeInfo(), which silently skips a field it does not
    // find.
    QVariantMap dict;
    dict.insert(QStringLiteral("FreeMB"), info.FreeMB);
    dict.insert(QStringLiteral("TotalMB"), info.TotalMB);
    dict.insert(QStringLiteral("DisplayName"), info.displayName);
    dict.insert(QStringLiteral("MountPoint"), info.mountPoint);
    dict.insert(QStringLiteral("URL"), info.URL);
    dict.insert(QStringLiteral("Writable"), info.Writable);
    dict.insert(QStringLiteral("Removable"), info.Removable);
    dict.insert(QStringLiteral("Unmountable"), info.Unmountable);
    dict.insert(QStringLiteral("DirectAccess"), info.DirectAccess);
    dict.insert(QStringLiteral("Local"), info.Local);
    std::unique_ptr<QSettings> settings(hostSettings(domain));
    if (!settings->isWritable())
        return false;
    settings->setValue(key, dict);
    // setValue() alone may only keep the value in memory; syncing writes it out, so that the
    // status checked next covers the write.
    settings->sync();
    return settings->status() == QSettings::NoError;
}

bool CVolumeMounter::loadVolumeInfo(const QString& domain, const QString& key, VMVolumeInfoRec& info)
{
    if (domain.isEmpty() || key.isEmpty())
        return false;
    std::unique_ptr<QSettings> settings(hostSettings(domain));
    const QVariant value = settings->value(key);
    // A missing key ends here too, with the caller's record untouched.
    if (value.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap dict = value.toMap();
    // These three helpers set a field only if the stored value has a fitting type; otherwise the
    // caller's value stays. Numbers may be integers or doubles, but a flag must be a real bool:
    // the text "true" is ignored.
    const auto number = [&dict](const char* name, qint64* field) {
        const QVariant v = dict.value(QLatin1String(name));
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            *field = v.toLongLong();
            break;
        default:
            break;
        }
    };
    const auto text = [&dict](const char* name, QString* field) {
        const QVariant v = dict.value(QLatin1String(name));
        if (v.typeId() == QMetaType::QString)
            *field = v.toString();
    };
    const auto flag = [&dict](const char* name, bool* field) {
        const QVariant v = dict.value(QLatin1String(name));
        if (v.typeId() == QMetaType::Bool)
            *field = v.toBool();
    };
    number("FreeMB", &info.FreeMB);
    number("TotalMB", &info.TotalMB);
    text("DisplayName", &info.displayName);
    text("MountPoint", &info.mountPoint);
    text("URL", &info.URL);
    flag("Writable", &info.Writable);
    flag("Removable", &info.Removable);
    flag("Unmountable", &info.Unmountable);
    flag("DirectAccess", &info.DirectAccess);
    flag("Local", &info.Local);
    return true;
}

CVolumeMounter::LetEventsIn::LetEventsIn()
{
    // Raised for the lifetime of the object, so the behaviour ends with its scope, also when an
    // exception leaves it.
    ++g_letEventsIn;
}

CVolumeMounter::LetEventsIn::~LetEventsIn()
{
    --g_letEventsIn;
}

void CVolumeMounter::LetEventsIn::runStep(const QString& waitText, const std::function<void()>& work)
{
    // When events are let in, the call may return before the work has ended, so the work must own
    // or share whatever it uses. Without a LetEventsIn object it runs to its end right here.
    if (g_letEventsIn > 0)
        IDiskImageToolRunner::runLettingEventsIn(waitText, work);
    else
        work();
}
