// Access checks of a location, its paths, the preparation (mounting) of its volume, the read and
// write tests, its own disk image and its icon.
#include "ILocation.h"

#include "Paths.h"

#include "CBFileNameCodec.h"
#include "CVolumeMounter.h"
#include "ILocationVolumeSource.h"

#include "IPathUtil.h"
#include "IProcController.h"
#include "ImageUtil.h"
#include "QVLog.h"

#include "platform/FileAccess.h"
#include "platform/MountTable.h"
#include "platform/MountPoints.h"

#include <QDir>
#include <QAbstractFileIconProvider>
#include <QFileInfo>

#include <mutex>

#include <sys/stat.h>

namespace {

bool isReadOnlyItem(const LocationVolumeItem& item)
{
    return (item.flags & LocationVolumeItem::kFlagReadOnly) != 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Access level

qint32 ILocation::getAccessWithAdminAutomountCloneHardLinkTest(bool admin, bool automount, bool clone, bool hardLinkTest)
{
    // Without a table record the answer can only be laMayBePrepared or laNoAccess, so a missing
    // record never looks like a read-only volume. From here on source is not null, because a
    // record could only have come from it.
    const auto source = ILocationVolumeSource::shared();
    std::optional<LocationVolumeItem> item = source ? source->itemWithLocation(*this) : std::nullopt;
    if (!item)
        return isAccessMayBePreparedWithAutomount(automount) ? laMayBePrepared : laNoAccess;

    // For a location on a disk image the record found above is replaced by that of the volume
    // mounted at the image's content path, so the later tests judge the inside of the image.
    // cleanPath drops a trailing slash: "/a/b/" is looked up as "/a/b".
    if (isBDI()) {
        if (getFullPath().isNull())
            return laNoAccess;
        if (!isBDIActive())
            return laMayBePrepared;
        const QString content = getBDIContentPath();
        if (content.isEmpty())
            return laNoAccess;
        item = source->itemWithMountPoint(QDir::cleanPath(content));
    }
    // The record must still be in the table.
    if (!item)
        return laNoAccess;

    const bool systemRole = item->role == LocationVolumeItem::kRoleSystem;
    if (!systemRole && isReadOnlyItem(*item))
        return laReadOnly;
    if (systemRole) {
        QString partnerDevice = item->groupPartner;
        // A partner text of four characters or fewer is not accepted as a device, and the group's
        // Data record supplies it instead. If no such record is found the text stays as it is: an
        // empty one ends in laSystemWithoutData, a short one goes on to the device lookup below.
        if (partnerDevice.size() <= 4) {
            // The table links the pair by group: the Data record of the same group.
            if (const auto data = source->itemWithRoleGroupUUID(LocationVolumeItem::kRoleData, item->groupUUID))
                partnerDevice = data->device;
        }
        if (partnerDevice.isEmpty())
            return laSystemWithoutData;
        // On a system volume the path decides which half of the pair counts. A plain path is
        // written to the system volume itself, so its read-only flag ends the check; a firm-link
        // path lands on the partner, so the partner's flag is asked instead. A clone needs the
        // partner to exist, but no read-only flag stops it.
        const bool firmLink = IPathUtil::isFirmLinkPath(m_Path);
        if (!firmLink && !clone && isReadOnlyItem(*item))
            return laReadOnly;
        if (firmLink || clone) {
            const auto partner = source->itemWithDevice(partnerDevice);
            if (!partner)
                return laNoAccess;
            if (!clone && isReadOnlyItem(*partner))
                return laReadOnly;
        }
    }

    QString path = getFullPath();
    // The clone of a system volume is probed in its Users folder, not at its root: a path of "/"
    // is tested as "/Users".
    if (clone && systemRole && !path.isEmpty())
        path = platform::Paths::join(path, QStringLiteral("Users"));
    if (path.isEmpty())
        return laNoAccess;

    qint32 access = laNoAccess;
    const qint32 type = m_DeviceType;
    // For network and cloud kinds the admin flag changes nothing here: the rights this process has
    // on the path decide, as in a run without admin. With admin, a kind outside the three listed
    // below gets laNoAccess.
    if (admin && type != ldtNetwork && type != ldtNetworkURL && type != ldtCloud) {
        // As root the folder's modes do not stop the run; only the kind of device counts.
        access = (type == ldtFixed || type == ldtUSB || type == ldtDiskImage) ? laReadWrite : laNoAccess;
    } else if (!platform::FileAccess::isReadable(path)) {
        access = laNoAccess;
    } else {
        access = platform::FileAccess::isWritable(path) ? laReadWrite : laReadOnly;
    }

    // Hard links only raise laReadWrite. A read-only or unreachable location is never probed, and
    // kinds not named below, such as ldtCloud, stay at laReadWrite.
    if (hardLinkTest && access == laReadWrite) {
        // Tested with the rights the run will have: a folder that only the administrator may write
        // is tried through the rooted helper.
        const auto linksHere = [&path, admin] {
            if (IPathUtil::isFolderSupportHardLinksWithComment(path))
                return true;
            // The helper is asked only when this process cannot write the folder itself. If it can
            // write and the first probe still failed, that failure is final.
            return admin && !platform::FileAccess::isWritable(path)
                && IProcController::isFolderSupportHardLinksWithAdminComment(path, true, nullptr);
        };
        if (type == ldtFixed || type == ldtUSB || type == ldtDiskImage) {
            // What the mounted file system does decides, not its name: the ext4 of a disk image that
            // FUSE serves takes hard links as a disk's does.
            if (linksHere())
                access = laReadWriteHardLinks;
        } else if (type == ldtNetwork || type == ldtNetworkURL) {
            if (IPathUtil::isFolderSupportHardLinksWithComment(path))
                access = laReadWriteHardLinks;
        }
    }
    g_fullLogDebug.store(false);
    return access;
}

// Tells whether a location without usable access could get it by mounting. It mounts nothing and
// changes no member; getAccessWithAdminAutomountCloneHardLinkTest uses it when the table has no
// record.
bool ILocation::isAccessMayBePreparedWithAutomount(bool automount)
{
    if (isBDI()) {
        if (!getFullPath().isNull())
            return true;
        if (!m_Active)
            return automount && (isUnmountable() || isNetwork());
        return false;
    }
    // The location's own m_Automount is enough for a network volume, even when the caller passes
    // automount as false.
    if (isNetwork() && m_Automount)
        return true;
    if (automount && isUnmountable()) {
        const auto source = ILocationVolumeSource::shared();
        const QString uuid = getVolumeUUID();
        bool mounted = false;
        // A device name found for the UUID is enough. The mounted value is filled by the call but
        // does not affect the answer, since an unmounted volume is just the case in question.
        return source && !uuid.isEmpty() && !source->volumeBSDNameByUUID(uuid, &mounted).isEmpty();
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Paths and mounted state

QString ILocation::getContentPathVerify(bool verify)
{
    if (isBDI()) {
        const QString content = getBDIContentPath();
        // An empty content path is turned into a null string, so callers that test with isNull()
        // see it as missing. The verify argument has no effect for disk images.
        return content.isEmpty() ? QString() : content;
    }
    return verify ? getFullPath() : getUnverifiedFullPath();
}

bool ILocation::isActiveForce()
{
    const auto source = ILocationVolumeSource::shared();
    // The wait is skipped once the application is closing; the location then syncs without it.
    // m_Active must be read after syncLocation, not before.
    if (source && !g_appClosing.load())
        source->waitForBaseFilled();
    syncLocation();
    return m_Active;
}

bool ILocation::correctMountPoint()
{
    // Both members are settled on either way out: without a record the location ends inactive with
    // no mount point, so no stale folder is left behind.
    m_Active = false;
    const std::optional<LocationVolumeItem> item = lookUpItem();
    if (!item) {
        m_MountPoint.clear();
        return false;
    }
    m_Active = true;
    m_MountPoint = item->strMountPoint();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Preparing the volume

bool ILocation::preparedPathExists(const QString& mountPoint, int admin) const
{
    // An empty m_Path means the root of the volume, which needs no test of its own.
    if (m_Path.isEmpty())
        return true;
    const QString path = platform::Paths::join(mountPoint, m_Path);
    // admin has three values: -1 tests with stat in this process, 0 and 1 go through
    // IProcController without and with administrator rights. stat follows symbolic links, so a
    // link whose target is gone counts as missing.
    if (admin < 0) {
        // By its bytes: Qt would look for another name when this one is not UTF-8.
        struct stat st {};
        return ::stat(fileNameToBytes(path).constData(), &st) == 0;
    }
    return IProcController::fileExistsAtPathIsDirWithAdminComment(path, nullptr, admin > 0);
}

// Tries three things in turn: a volume already mounted, a new mount, then the old mount folder.
// The result says whether the location's path exists there, not whether the mount worked, so
// mountedNow can be true while the result is false.
bool ILocation::prepareLocation(bool needAutomount, bool changeFlags, int admin, bool* mountedNow)
{
    if (mountedNow)
        *mountedNow = false;
    if (m_URLStr.isEmpty())
        return false;
    CVolumeMounter& mounter = sharedVolumeMounter();
    VMVolumeInfoRec info;
    info.URL = m_URLStr;
    // On success info also carries the volume's data, of which mountPoint is used below.
    m_Active = mounter.isVolumeMounted(info);
    if (m_Active) {
        if (changeFlags)
            removeFlag(lfUnmountedByProgram);
        // A location that knows no mount point yet takes over all the volume data, with its URL
        // saved around setVolumeInfo as in the mount branch below. One that has a mount point gets
        // only that corrected.
        if (m_MountPoint.isEmpty()) {
            const QString ownURL = m_URLStr;
            setVolumeInfo(info);
            m_URLStr = ownURL;
        } else if (m_MountPoint != info.mountPoint) {
            m_MountPoint = info.mountPoint; // a share may come back on another folder
        }
        return preparedPathExists(m_MountPoint, admin);
    }
    // needAutomount makes the mount depend on the location's own m_Automount. With false, as
    // mount() passes, the volume is mounted whatever that setting says.
    if (needAutomount && !m_Automount)
        return false;

    const QString oldMountPoint = m_MountPoint;
    if (mounter.mountVolume(info)) {
        // These flags mark a mount made by this call. A volume found already mounted above does
        // not get them, so it is not marked for unmounting after the run.
        if (changeFlags) {
            removeFlag(lfUnmountedByProgram);
            addFlag(lfMountedByProgram | lfUnmountAfterRun);
        }
        // The location keeps the URL it was given: the mount's own may lack the user or the port,
        // and the next mount needs them.
        const QString ownURL = m_URLStr;
        setVolumeInfo(info);
        m_URLStr = ownURL;
        m_Active = true;
        if (mountedNow)
            *mountedNow = true;
        return preparedPathExists(m_MountPoint, admin);
    }
    // The folder where the share used to be counts only while a volume is mounted there: an empty
    // mount folder on the system disk is no destination.
    if (oldMountPoint.isEmpty() || !platform::MountPoints::isMountPoint(oldMountPoint))
        return false;
    // The result can be true here while m_Active stays false, as the mounter did not report the
    // URL as mounted.
    return preparedPathExists(oldMountPoint, admin);
}

bool ILocation::prepare()
{
    return prepareLocation(true, true, -1, nullptr);
}

bool ILocation::prepareWithAdmin(bool admin)
{
    // False is not the same as prepare(): it passes 0, which sends the path test through
    // IProcController, where prepare() passes -1 and uses stat.
    return prepareLocation(true, true, admin ? 1 : 0, nullptr);
}

bool ILocation::mount()
{
    // Mounts regardless of m_Automount and leaves the flags alone, so the volume is not marked as
    // mounted by the program.
    return prepareLocation(false, false, -1, nullptr);
}

bool ILocation::mountNetwork()
{
    if (m_Active)
        return true;
    if (m_URLStr.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
        return false;
    CVolumeMounter& mounter = sharedVolumeMounter();
    const QString mountPoint = mounter.mountShareURL(m_URLStr);
    if (mountPoint.isEmpty())
        return false;
    VMVolumeInfoRec info;
    // The mount counts only once its volume can be read. Then m_MountPoint alone is updated;
    // m_Active keeps its value.
    if (mounter.getVolumeInfo(mountPoint, info)) {
        // Where the share is now, whatever name its folder got: the unmount after the run goes
        // there, before the volume table has heard of the mount.
        m_MountPoint = mountPoint;
        return true;
    }
    // A mount whose volume cannot be read is no use to anyone: it goes again, and says why.
    const bool unmounted = mounter.unmountVolume(mountPoint);
    QVSetFuncStatusText(QStringLiteral("CVolumeMounter::mountVolume"),
                        unmounted ? QStringLiteral("The share was mounted on %1, but its volume could not be read\n").arg(mountPoint)
                                  : QStringLiteral("The share was mounted on %1, but its volume could not be read, "
                                                   "and it could not be unmounted again\n")
                                        .arg(mountPoint));
    return false;
}

// ---------------------------------------------------------------------------------------------
// Read and write tests

bool ILocation::writeTestInFolder(const QString& folder)
{
    // Permission bits are not consulted: a file is really created and removed again. Its unique
    // name keeps existing files untouched, and only the creation decides the result.
    QString file;
    if (!platform::FileAccess::createUniqueEmptyFile(folder, QStringLiteral("WriteTestFile_Quorvin2_"), &file))
        return false;
    platform::FileAccess::removeFile(file);
    return true;
}

bool ILocation::writeTest()
{
    const QString path = getFullPath();
    if (path.isNull() || !m_Writable)
        return false;
    return writeTestInFolder(path);
}

void ILocation::unmountTestMount()
{
    if (m_MountPoint.isEmpty())
        return;
    // The flags go only when the unmount succeeded. After a failure the volume is still there, and
    // lfUnmountAfterRun must stay set for it.
    if (sharedVolumeMounter().unmountVolume(m_MountPoint)) {
        m_Active = false;
        removeFlag(lfMountedByProgram | lfUnmountAfterRun);
    }
}

bool ILocation::canRead()
{
    // A known path or an active location is answered at once; only otherwise is the volume mounted
    // for the test.
    if (!getFullPath().isNull() || m_Active)
        return true;
    bool mountedNow = false;
    if (!prepareLocation(true, true, -1, &mountedNow))
        return false;
    // Asked of the new mount itself: the volume table may not have seen it yet.
    const bool readable = !readableFullPath().isNull();
    // Only a mount made by this call is undone. A volume that was already mounted belongs to
    // someone else and stays.
    if (mountedNow)
        unmountTestMount();
    return readable;
}

bool ILocation::canWrite()
{
    const QString path = getFullPath();
    if (!path.isNull())
        return m_Writable && writeTestInFolder(path);
    if (m_Active)
        return true;
    bool mountedNow = false;
    if (!prepareLocation(true, true, -1, &mountedNow))
        return false;
    const QString mounted = readableFullPath();
    // The test file is written only if the mount has a path and m_Writable is set, and it has to
    // happen before the unmount below takes the folder away.
    const bool writable = !mounted.isNull() && m_Writable && writeTestInFolder(mounted);
    if (mountedNow)
        unmountTestMount();
    return writable;
}

bool ILocation::isValidForRead()
{
    return canRead();
}

bool ILocation::isValidForWriteSize(qint64)
{
    if (!canWrite())
        return false;
    if (m_DeviceType != ldtFixed)
        return true;
    // On a fixed disk the path needs at least three characters: "/" and "/a" are refused, "/ab"
    // passes. A null path has size 0 and is refused too.
    return getFullPath().size() > 2;
}

// ---------------------------------------------------------------------------------------------
// Disk image of the location

bool ILocation::mountBDI()
{
    if (!_BDI)
        return false;
    QString comment;
    // attachDIWithPasswordComment reports success by a non-empty result, and a failure is logged
    // only when it left a text in comment.
    const bool attached = !_BDI->attachDIWithPasswordComment(QString(), &comment).isEmpty();
    if (!attached && !comment.isEmpty())
        QVFullLog(QStringLiteral("Disk image attaching error:  %@"), comment);
    return attached;
}

bool ILocation::unmountBDI()
{
    if (!_BDI)
        return false;
    // Here 0 means success, the reverse of the test in mountBDI.
    if (_BDI->detachDIWithWaiting(true) == 0)
        return true;
    QVFullLog(QStringLiteral("Disk image detataching error"));
    return false;
}

// ---------------------------------------------------------------------------------------------
// Icon

namespace {
// Guards g_fileIconSource, which may be set and read on different threads.
std::mutex g_fileIconLock;
ILocation::FileIconSource g_fileIconSource;

QIcon fileIcon(const QFileInfo& info)
{
    // The source is copied under the lock and called after its release, so a slow source holds up
    // no one and one that calls setFileIconSource does not deadlock on this non-recursive mutex.
    ILocation::FileIconSource source;
    {
        std::lock_guard<std::mutex> lock(g_fileIconLock);
        source = g_fileIconSource;
    }
    return source ? source(info) : QAbstractFileIconProvider().icon(info);
}
} // namespace

void ILocation::setFileIconSource(FileIconSource source)
{
    std::lock_guard<std::mutex> lock(g_fileIconLock);
    // An empty source brings back Qt's own icon provider, as fileIcon falls back to it.
    g_fileIconSource = std::move(source);
}

QIcon ILocation::findDeviceImage()
{
    // The root volume is tested first, so neither a disk image nor the device type can change its
    // icon. The 16 by 16 picture is used when there is one, otherwise the whole icon.
    if (m_MountPoint == QLatin1String("/")) {
        const QIcon icon = fileIcon(QFileInfo(QStringLiteral("/")));
        const QPixmap small = icon.pixmap(16, 16);
        return small.isNull() ? icon : QIcon(small);
    }
    if (isBDI())
        return imageNamed(QStringLiteral("diskimagedoc"));
    switch (m_DeviceType) {
    case ldtNone:
    case ldtFixed:
        return imageNamed(m_Removable ? QStringLiteral("LocalMountedLocation") : QStringLiteral("HDLocation"));
    case ldtUSB:
        return imageNamed(QStringLiteral("LocalMountedLocation"));
    case ldtCDDVD:
        return imageNamed(QStringLiteral("CDAudioVolumeIcon"));
    case ldtDiskImage:
        return imageNamed(QStringLiteral("diskimagedoc"));
    case ldtBurnApp:
        // The outside disc-burning application does not exist here.
        return QIcon();
    case ldtNetwork:
    case ldtNetworkURL:
    case ldtCloud:
        if (!m_Active)
            return imageNamed(QStringLiteral("NETUnmLocation"));
        if (m_DeviceType != ldtCloud)
            return imageNamed(QStringLiteral("NETMntLocation"));
        if (!m_MountPoint.isEmpty()) {
            const QString iconFile = platform::Paths::join(m_MountPoint, QStringLiteral(".VolumeIcon.icns"));
            if (QFileInfo::exists(iconFile)) {
                const QIcon icon(iconFile);
                // An icon built from an existing file can be non-null although no picture could be
                // read from it, so the sizes are checked too. If there are none, the icon of the
                // mount folder is used.
                if (!icon.isNull() && !icon.availableSizes().isEmpty())
                    return icon;
            }
            return fileIcon(QFileInfo(m_MountPoint));
        }
        return QIcon();
    default:
        return QIcon();
    }
}

void ILocation::printFileAccessFromStat(const QFileInfo& info) const
{
    const QFile::Permissions p = info.permissions();
    // The link test comes first because isDir() is also true for a link to a folder. A plain
    // folder with mode 755 gives "drwxr-xr-x".
    QString mode = info.isSymLink() ? QStringLiteral("l") : info.isDir() ? QStringLiteral("d") : QStringLiteral("-");
    mode += QLatin1Char(p & QFile::ReadOwner ? 'r' : '-');
    mode += QLatin1Char(p & QFile::WriteOwner ? 'w' : '-');
    mode += QLatin1Char(p & QFile::ExeOwner ? 'x' : '-');
    mode += QLatin1Char(p & QFile::ReadGroup ? 'r' : '-');
    mode += QLatin1Char(p & QFile::WriteGroup ? 'w' : '-');
    mode += QLatin1Char(p & QFile::ExeGroup ? 'x' : '-');
    mode += QLatin1Char(p & QFile::ReadOther ? 'r' : '-');
    mode += QLatin1Char(p & QFile::WriteOther ? 'w' : '-');
    mode += QLatin1Char(p & QFile::ExeOther ? 'x' : '-');
    QVLog(QStringLiteral("%@ %@ %@"), mode, info.owner(), info.group());
}
