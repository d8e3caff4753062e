/*
 * Stands in for the system's volume table and disk images, so that location code can be tested
 * without real mounts. A test fills a FakeVolumeSource by hand, with volumeItem() or from a mount
 * table, and ScopedVolumeSource makes it the shared source that location code asks. FakeDiskImage
 * and ScopedDiskImageFactory do the same for disk images. The sources and factories are global
 * state, so the scoped objects must outlive the code under test, and two of the same kind must not
 * overlap.
 */
#pragma once
// A table of mounted volumes for location tests: records given by the test (macOS-like groups
// included), or read from the live mount table. Installed for the life of a ScopedVolumeSource.
#include "ILocation.h"
#include "ILocationDiskImage.h"
#include "ILocationVolumeSource.h"

#include "platform/MountTable.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

namespace locationtest {

class FakeVolumeSource : public ILocationVolumeSource {
public:
    // The lookups walk this list from the front and, except for the local-path one, return the
    // first match, so the order matters when records share a value.
    QList<LocationVolumeItem> items;
    QHash<QString, qint64> systemVersions;     // mount point -> version code
    QHash<QString, QString> volumeUUIDs;       // mount point -> UUID from the disk information
    QHash<QString, bool> removable;            // mount point -> removable
    QHash<QString, VMVolumeInfoRec> volumeInfo; // mount point -> volume information
    QHash<QString, QString> imageMounts;       // image path -> mount point of its content
    // Counts the calls of getVolumeInfo(), failed ones included; mutable because that method is
    // const.
    mutable int volumeInfoCalls = 0;

    // An empty UUID matches nothing; without that check it would find the first record that has no
    // UUID.
    Item itemWithUUID(const QString& uuid) const override
    {
        for (const LocationVolumeItem& item : items)
            if (!uuid.isEmpty() && item.volumeUUID == uuid)
                return item;
        return std::nullopt;
    }
    Item itemWithNetworkURL(const QString& url) const override
    {
        // A network volume keeps its URL in the device field, so the kind is checked too, or a
        // local device with the same text would match.
        for (const LocationVolumeItem& item : items)
            if (item.deviceKind == LocationVolumeItem::kKindNetwork && item.device == url)
                return item;
        return std::nullopt;
    }
    // Records whose role equals noRole are passed over. As addMountTable() gives its records
    // kRoleNoRole, passing that value here would hide all of those.
    Item itemWithMountPoint(const QString& mountPoint, qint32 noRole) const override
    {
        for (const LocationVolumeItem& item : items)
            if (item.role != noRole && item.strMountPoint() == mountPoint)
                return item;
        return std::nullopt;
    }
    Item itemWithLocalPath(const QString& path, qint32 noRole) const override
    {
        // The longest mount point holding the path wins. If "/" and "/media/u" both hold
        // "/media/u/x", lengths 1 and 8 are compared and the second is taken, whatever the list
        // order. For equal lengths the earlier record stays, because the test is strictly greater.
        Item best;
        qsizetype bestLength = -1;
        for (const LocationVolumeItem& item : items) {
            if (item.role == noRole)
                continue;
            const QString mountPoint = item.strMountPoint();
            // A record without a mount point is skipped, as it cannot hold a path.
            if (mountPoint.isEmpty() || !platform::MountTable::isPathUnder(path, mountPoint))
                continue;
            if (mountPoint.size() > bestLength) {
                best = item;
                bestLength = mountPoint.size();
            }
        }
        return best;
    }
    Item itemWithDevice(const QString& device) const override
    {
        for (const LocationVolumeItem& item : items)
            if (!device.isEmpty() && item.device == device)
                return item;
        return std::nullopt;
    }
    Item itemWithRoleGroupUUID(qint32 role, const QString& groupUUID) const override
    {
        for (const LocationVolumeItem& item : items)
            if (item.role == role && !groupUUID.isEmpty() && item.groupUUID == groupUUID)
                return item;
        return std::nullopt;
    }
    LocationSysVersion sysVersion(const LocationVolumeItem& item) const override
    {
        // The version given in the record comes first. The systemVersions table is asked just for
        // a system-role record whose version is 0, and it fills in that number alone; the other
        // fields stay as the record has them.
        LocationSysVersion version = item.osVersion;
        if (item.role == LocationVolumeItem::kRoleSystem && version.version == 0)
            version.version = systemVersions.value(item.strMountPoint(), 0);
        return version;
    }
    QString diskImageMountPoint(const QString& imagePath) const override { return imageMounts.value(imagePath); }
    QString fileSystemString(qint32 fsType) const override
    {
        // Indexed by the file system code, 0 to 14, so the position of a name is its code: 8 gives
        // "apfs". A code outside the range, such as -1 or 15, gives "unknown". The readable names
        // below must keep the same order.
        static const char* const names[] = {"unknown", "msdos",   "exfat",  "ntfs",    "nfs",
                                            "afpfs",   "smbfs",   "hfs",    "apfs",    "unknown",
                                            "cd9660",  "unknown", "osxfuse", "macfuse", "pcloudfs"};
        return QString::fromLatin1(fsType >= 0 && fsType <= 14 ? names[fsType] : "unknown");
    }
    QString fileSystemReadableString(qint32 fsType) const override
    {
        static const char* const names[] = {"Unknown", "MSDOS",   "ExFAT",   "NTFS",    "NFS",
                                            "AFPFS",   "SMBFS",   "HFS",     "APFS",    "Unknown",
                                            "CD9660",  "Unknown", "OSXFUSE", "MACFUSE", "PCloudFS"};
        return QString::fromLatin1(fsType >= 0 && fsType <= 14 ? names[fsType] : "Unknown");
    }
    qint64 systemVersionForMountPoint(const QString& mountPoint) const override
    {
        return systemVersions.value(mountPoint, 0);
    }
    QString volumeUUIDForMountPoint(const QString& mountPoint) const override { return volumeUUIDs.value(mountPoint); }
    bool getVolumeInfo(const QString& mountPoint, VMVolumeInfoRec* info) const override
    {
        // Counted before the lookup, so a question without an answer counts as well. In that case
        // info is left untouched.
        ++volumeInfoCalls;
        if (!volumeInfo.contains(mountPoint))
            return false;
        *info = volumeInfo.value(mountPoint);
        return true;
    }
    std::optional<bool> isRemovableAtMountPoint(const QString& mountPoint) const override
    {
        // No entry means "not known", which a caller can tell apart from a stored false.
        if (!removable.contains(mountPoint))
            return std::nullopt;
        return removable.value(mountPoint);
    }

    // Records of the volumes of a mount table, as the table of mounted volumes makes them on Linux.
    void addMountTable(const platform::MountTable& table)
    {
        // Records are appended to those already there, so a caller who wants just the table's
        // volumes clears items first, as LiveVolumeSource does.
        for (const platform::MountInfo& mount : table.volumes(true)) {
            LocationVolumeItem item;
            item.name = mount.displayName();
            item.volumeUUID = mount.uuid;
            // Trimming drops the joining space when the vendor or the model is empty.
            item.vendorModel = (mount.vendor + QLatin1Char(' ') + mount.model).trimmed();
            item.role = LocationVolumeItem::kRoleNoRole;
            switch (mount.kind) {
            case platform::DeviceKind::Fixed:
                item.deviceKind = LocationVolumeItem::kKindInternal;
                break;
            case platform::DeviceKind::Usb:
                item.deviceKind = LocationVolumeItem::kKindUSB;
                break;
            case platform::DeviceKind::Network:
                item.deviceKind = LocationVolumeItem::kKindNetwork;
                break;
            case platform::DeviceKind::DiskImage:
                item.deviceKind = LocationVolumeItem::kKindVirtual;
                break;
            default:
                item.deviceKind = LocationVolumeItem::kKindOther;
                break;
            }
            // Mounts without a device name fall back to their source text, which is what
            // itemWithNetworkURL() and itemWithDevice() then compare with.
            item.device = mount.deviceName.isEmpty() ? mount.source : mount.deviceName;
            // File systems other than these two keep the default fsType of the record.
            if (mount.fsType == QLatin1String("vfat"))
                item.fsType = LocationVolumeItem::kFSMSDOS;
            else if (mount.fsType == QLatin1String("exfat"))
                item.fsType = LocationVolumeItem::kFSExFAT;
            item.mountURL = LocationFileURLTextForFolder(mount.mountPoint);
            item.diskImagePath = mount.imagePath;
            // Megabytes are decimal here: 8,000,000 bytes become 8.0, not 7.63.
            item.totalMB = double(mount.totalBytes) / 1e6;
            item.freeMB = double(mount.availableBytes) / 1e6;
            item.usedMB = double(mount.usedBytes()) / 1e6;
            if (mount.readOnly)
                item.flags |= LocationVolumeItem::kFlagReadOnly;
            // A mount whose sizes were not read does not get this flag, even when writable is
            // false. Read-only above is a separate flag, and a volume can carry both.
            if (mount.sizesKnown && !mount.writable)
                item.flags |= LocationVolumeItem::kFlagNotWritableByUser;
            if (mount.removable)
                item.flags |= LocationVolumeItem::kFlagRemovable;
            items.append(item);
        }
    }
};

// Installs a source for the life of the object; none afterwards.
class ScopedVolumeSource {
public:
    explicit ScopedVolumeSource(std::shared_ptr<ILocationVolumeSource> source) { ILocationVolumeSource::setShared(source); }
    // Clears the shared source instead of restoring an earlier one, so the end of an inner object
    // would also take away the source of an outer one.
    ~ScopedVolumeSource() { ILocationVolumeSource::setShared(nullptr); }
    ScopedVolumeSource(const ScopedVolumeSource&) = delete;
    ScopedVolumeSource& operator=(const ScopedVolumeSource&) = delete;
};

// A disk image whose answers the test sets.
class FakeDiskImage : public ILocationDiskImage {
public:
    QString imageName = QStringLiteral("Image");
    QString imageFileName = QStringLiteral("Image.sparsebundle");
    QString contentPath;
    qint32 contentFS = 0;
    bool encrypted = false;
    double limitGB = 0;
    // Stays -1 until setFSType() is called, so a test can see whether a type was set. It is
    // separate from contentFS, which describes the mounted content.
    qint32 fsType = -1;

    QString name() const override { return imageName; }
    QString fileName() const override { return imageFileName; }
    QString mountedContentPath() const override { return contentPath; }
    qint32 mountedContentFS() const override { return contentFS; }
    bool isEncrypted() const override { return encrypted; }
    double getDISizeLimitInGB() const override { return limitGB; }
    void setFSType(qint32 type) override { fsType = type; }
    qint32 FSType() const override { return fsType; }
};

// Makes every new disk-image object the given one, for the life of the object.
class ScopedDiskImageFactory {
public:
    explicit ScopedDiskImageFactory(std::shared_ptr<FakeDiskImage> image)
    {
        // The lambda holds its own shared pointer, so the image lives at least as long as the
        // factory. Locations share this one object, and a change made through one of them shows in
        // the others.
        ILocation::setDiskImageFactory([image](const ILocation&) { return image; });
    }
    ~ScopedDiskImageFactory() { ILocation::setDiskImageFactory(nullptr); }
    ScopedDiskImageFactory(const ScopedDiskImageFactory&) = delete;
    ScopedDiskImageFactory& operator=(const ScopedDiskImageFactory&) = delete;
};

// A volume record with the fields most tests need.
inline LocationVolumeItem volumeItem(const QString& name, const QString& mountPoint, const QString& device,
                                     qint32 kind = LocationVolumeItem::kKindInternal,
                                     qint32 role = LocationVolumeItem::kRoleNoRole)
{
    // The sizes agree with each other, 400 free and 600 used making 1000. The UUID, group and
    // flags keep their defaults, and a test that looks up by them must set them itself.
    LocationVolumeItem item;
    item.name = name;
    item.mountURL = LocationFileURLTextForFolder(mountPoint);
    item.device = device;
    item.deviceKind = kind;
    item.role = role;
    item.totalMB = 1000;
    item.freeMB = 400;
    item.usedMB = 600;
    return item;
}

} // namespace locationtest
