/*
 * Answers what locations ask about volumes. The lookups go to the table of mounted volumes, and
 * copyOf turns the record found into a detached LocationVolumeItem. System versions, UUIDs and
 * kernel names come from IDiskUtil, while volume information and removability are read afresh from
 * the mount table through mountAt, so they do not depend on the volume table being filled. The
 * instance methods use the table given to the constructor; the static ones, install and
 * locationsWithFilter, work on the shared table.
 */
#include "VolumeBaseLocationSource.h"

#include "IDiskUtil.h"
#include "IVolumeBase.h"

#include "platform/MountTable.h"

#include <QDir>

using platform::DeviceKind;
using platform::MountInfo;
using platform::MountTable;

namespace {

// Loads the mount table anew for one mount point. Sizes are requested just when the caller needs
// them. The result is empty when the path is not absolute, the table cannot be loaded or nothing
// is mounted exactly there.
std::optional<MountInfo> mountAt(const QString& mountPoint, bool sizes)
{
    if (!mountPoint.startsWith(QLatin1Char('/')))
        return std::nullopt;
    MountTable table;
    MountTable::ReadOptions options;
    options.sizes = sizes;
    options.onlyHolding = mountPoint;
    if (!table.load(options))
        return std::nullopt;
    // The path is cleaned before the comparison, so "/media/disk/" finds the mount at
    // "/media/disk".
    return table.findByMountPoint(QDir::cleanPath(mountPoint));
}

} // namespace

VolumeBaseLocationSource::VolumeBaseLocationSource(IVolumeBase& table)
    : m_table(table)
{
}

void VolumeBaseLocationSource::install()
{
    ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(IVolumeBase::shared()));
}

QList<ILocationPtr> VolumeBaseLocationSource::locationsWithFilter(qint32 filter)
{
    QList<ILocationPtr> locations;
    IVolumeBase& table = IVolumeBase::shared();
    if (!table.isBaseFilled())
        return locations;
    // The table itself keeps the filter and the position of the walk, as nextItem() takes no
    // argument. Starting another walk on the same table inside this loop would disturb it.
    for (VolumeBaseItemRef item = table.firstItemWithFilter(filter); item; item = table.nextItem()) {
        ILocationPtr location = ILocation::create();
        location->setupFromVBI(locationItemFrom(*item));
        locations.append(location);
    }
    return locations;
}

// Copies the record field by field and decodes the UTF-8 texts. The mount ID is not carried over.
// A field added to VolumeBaseItem reaches locations once it is copied here too.
LocationVolumeItem VolumeBaseLocationSource::locationItemFrom(const VolumeBaseItem& item)
{
    LocationVolumeItem copy;
    copy.name = QString::fromUtf8(item.name);
    copy.device = QString::fromUtf8(item.device);
    copy.vendorModel = QString::fromUtf8(item.vendorModel);
    copy.volumeUUID = QString::fromUtf8(item.volumeUUID);
    copy.groupUUID = QString::fromUtf8(item.groupUUID);
    copy.role = item.role;
    copy.deviceKind = item.deviceKind;
    copy.fsType = item.fsType;
    copy.osVersion = {item.osVersion.version, item.osVersion.sysUpdate, item.osVersion.softUpdate};
    copy.groupPartner = QString::fromUtf8(item.groupPartner);
    copy.mountURL = QString::fromUtf8(item.mountURL);
    copy.diskImagePath = QString::fromUtf8(item.diskImagePath);
    copy.totalMB = item.totalMB;
    copy.usedMB = item.usedMB;
    copy.groupUsedMB = item.groupUsedMB;
    copy.freeMB = item.freeMB;
    copy.flags = item.flags;
    copy.bsdUnit = item.bsdUnit;
    return copy;
}

// A null record, meaning nothing was found, becomes an empty optional. Otherwise the caller gets a
// copy that later changes to the table do not touch.
ILocationVolumeSource::Item VolumeBaseLocationSource::copyOf(const VolumeBaseItemRef& item)
{
    if (!item)
        return std::nullopt;
    return locationItemFrom(*item);
}

ILocationVolumeSource::Item VolumeBaseLocationSource::itemWithUUID(const QString& volumeUUID) const
{
    return copyOf(m_table.itemWithUUID(volumeUUID));
}

ILocationVolumeSource::Item VolumeBaseLocationSource::itemWithNetworkURL(const QString& url) const
{
    return copyOf(m_table.itemWithNetworkURL(url));
}

ILocationVolumeSource::Item VolumeBaseLocationSource::itemWithMountPoint(const QString& mountPoint, qint32 noRole) const
{
    return copyOf(m_table.itemWithMountPointURLNoRole(VolumeBaseItem::fileURLTextForPath(mountPoint).constData(), noRole));
}

ILocationVolumeSource::Item VolumeBaseLocationSource::itemWithLocalPath(const QString& path, qint32 noRole) const
{
    // Mount URLs end in "/": the folder URL of the path holds them as a prefix exactly when the
    // path lies on that volume, in whole components.
    return copyOf(m_table.itemWithLocalURLNoRole(VolumeBaseItem::fileURLTextForPath(path).constData(), noRole));
}

ILocationVolumeSource::Item VolumeBaseLocationSource::itemWithDevice(const QString& device) const
{
    return copyOf(m_table.itemWithDevice(device));
}

ILocationVolumeSource::Item VolumeBaseLocationSource::itemWithRoleGroupUUID(qint32 role, const QString& groupUUID) const
{
    return copyOf(m_table.itemWithRoleGroupUUID(role, groupUUID.toUtf8().constData()));
}

ILocationVolumeSource::Item VolumeBaseLocationSource::itemWithLocation(const ILocation& location) const
{
    return copyOf(m_table.itemWithLocation(location));
}

LocationSysVersion VolumeBaseLocationSource::sysVersion(const LocationVolumeItem& item) const
{
    // Same rule as VolumeBaseItem::sysVersion(), applied to the copy: a System volume whose
    // version is still 0 is read from its mount point, and the result is not stored back. For
    // other roles 0 is returned as it stands.
    if (item.role == LocationVolumeItem::kRoleSystem && item.osVersion.version == 0) {
        const SysVersionRecord record = IDiskUtil::fullSystemVersionForMountPoint(item.strMountPoint());
        return {record.version, record.sysUpdate, record.softUpdate};
    }
    return item.osVersion;
}

QString VolumeBaseLocationSource::diskImageMountPoint(const QString& imagePath) const
{
    return m_table.diskImageMountPount(imagePath);
}

QString VolumeBaseLocationSource::fileSystemString(qint32 fsType) const
{
    return QString::fromLatin1(IVolumeBase::fileSystemString(fsType));
}

QString VolumeBaseLocationSource::fileSystemReadableString(qint32 fsType) const
{
    return QString::fromLatin1(IVolumeBase::fileSystemReadableString(fsType));
}

qint64 VolumeBaseLocationSource::systemVersionForMountPoint(const QString& mountPoint) const
{
    return IDiskUtil::systemVersionForMountPoint(mountPoint);
}

QString VolumeBaseLocationSource::volumeUUIDForMountPoint(const QString& mountPoint) const
{
    // The shared object is filled by getDiskInfo, so volumeUUID() must be asked after it and just
    // when it succeeded.
    IDiskUtil& disks = IDiskUtil::shared();
    return disks.getDiskInfo(mountPoint) ? disks.volumeUUID() : QString();
}

// Fills the record in a local variable and assigns it at the end, so on failure *info is left
// untouched. A mount whose sizes are unknown counts as a failure.
bool VolumeBaseLocationSource::getVolumeInfo(const QString& mountPoint, VMVolumeInfoRec* info) const
{
    const std::optional<MountInfo> mount = mountAt(mountPoint, true);
    if (!info || !mount || !mount->sizesKnown)
        return false;
    // Network mounts and those of kind Other are not local.
    const bool local = mount->kind == DeviceKind::Fixed || mount->kind == DeviceKind::Usb
        || mount->kind == DeviceKind::Optical || mount->kind == DeviceKind::DiskImage;
    VMVolumeInfoRec rec;
    rec.displayName = mount->displayName();
    rec.mountPoint = mount->mountPoint;
    rec.Writable = !mount->readOnly && mount->writable;
    // Disk images count as removable here, unlike in isRemovableAtMountPoint, which looks at the
    // device properties alone.
    rec.Removable = mount->removable || mount->usb || mount->hotplug || mount->kind == DeviceKind::DiskImage;
    rec.Unmountable = mount->mountPoint != QLatin1String("/") && mount->kind != DeviceKind::Other;
    // Whole megabytes of 1,000,000 bytes, rounded down: 1,999,999 bytes give 1.
    rec.TotalMB = qint64(mount->totalBytes / 1000000);
    rec.FreeMB = qint64(mount->availableBytes / 1000000);
    rec.URL = mount->isNetwork() && mount->source.startsWith(QLatin1String("//"))
        ? QStringLiteral("smb:") + mount->source
        : QString::fromUtf8(VolumeBaseItem::fileURLTextForPath(mount->mountPoint));
    // Narrower than Local: a USB disk is local but has no direct access.
    rec.DirectAccess = mount->kind == DeviceKind::Fixed;
    rec.Local = local;
    *info = rec;
    return true;
}

bool VolumeBaseLocationSource::isBaseFilled() const
{
    return m_table.isBaseFilled();
}

void VolumeBaseLocationSource::waitForBaseFilled()
{
    m_table.waitForBaseFilled();
}

void VolumeBaseLocationSource::fillBaseNow()
{
    // The worker's table, once it comes, is older than this one and is dropped.
    if (!m_table.isBaseFilled())
        m_table.fill();
}

QString VolumeBaseLocationSource::volumeBSDNameByUUID(const QString& volumeUUID, bool* isMounted) const
{
    return IDiskUtil::shared().getVolumeBSDNameByUUIDIsMounted(volumeUUID, isMounted);
}

QStringList VolumeBaseLocationSource::mountPointList() const
{
    return IDiskUtil::mountPointList(mplSystem | mplNetwork | mplTemporary);
}

std::optional<bool> VolumeBaseLocationSource::isRemovableAtMountPoint(const QString& mountPoint) const
{
    // No sizes are needed here. An empty answer means the mount was not found, which callers can
    // tell from false, a mount that is not removable.
    const std::optional<MountInfo> mount = mountAt(mountPoint, false);
    if (!mount)
        return std::nullopt;
    return mount->removable || mount->usb || mount->hotplug;
}
