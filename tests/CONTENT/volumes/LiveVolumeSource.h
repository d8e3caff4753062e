/*
 * Rebuilds the records of a FakeVolumeSource from the system's mounts for a lookup and passes the
 * question on to it, so live and hand-made records are matched by the same rules. fresh() does the
 * rebuild and then calls adjustItems(), where a subclass can change what the lookups see.
 * mountPointList() loads a table of its own, so such changes do not show in its result.
 */
#pragma once
// A table of mounted volumes read from the live mount table at every question, as the real table
// would be after each mount event; its mount-point list is the live one too. Volume information comes
// from the volume mounter itself.
#include "LocationTestSupport.h"

#include "platform/MountTable.h"

namespace locationtest {

class LiveVolumeSource : public ILocationVolumeSource {
public:
    Item itemWithUUID(const QString& uuid) const override { return fresh().itemWithUUID(uuid); }
    Item itemWithNetworkURL(const QString& url) const override { return fresh().itemWithNetworkURL(url); }
    Item itemWithMountPoint(const QString& mountPoint, qint32 noRole) const override
    {
        return fresh().itemWithMountPoint(mountPoint, noRole);
    }
    Item itemWithLocalPath(const QString& path, qint32 noRole) const override
    {
        return fresh().itemWithLocalPath(path, noRole);
    }
    Item itemWithDevice(const QString& device) const override { return fresh().itemWithDevice(device); }
    Item itemWithRoleGroupUUID(qint32 role, const QString& groupUUID) const override
    {
        return fresh().itemWithRoleGroupUUID(role, groupUUID);
    }
    LocationSysVersion sysVersion(const LocationVolumeItem& item) const override { return item.osVersion; }
    QString diskImageMountPoint(const QString&) const override { return QString(); }
    QString fileSystemString(qint32 fsType) const override { return m_fake.fileSystemString(fsType); }
    QString fileSystemReadableString(qint32 fsType) const override { return m_fake.fileSystemReadableString(fsType); }
    qint64 systemVersionForMountPoint(const QString&) const override { return 0; }
    QString volumeUUIDForMountPoint(const QString&) const override { return QString(); }
    std::optional<bool> isRemovableAtMountPoint(const QString&) const override { return std::nullopt; }
    // isMounted is written when a record matches and left as it was otherwise, so a caller sets it
    // to false beforehand.
    QString volumeBSDNameByUUID(const QString& uuid, bool* isMounted) const override
    {
        for (const LocationVolumeItem& item : fresh().items) {
            if (!uuid.isEmpty() && item.volumeUUID == uuid) {
                if (isMounted)
                    *isMounted = true;
                return item.device;
            }
        }
        return QString();
    }
    QStringList mountPointList() const override
    {
        QStringList list;
        platform::MountTable table;
        platform::MountReadOptions options;
        // Just the mount points are used here, so sizes and device details are not asked for.
        options.sizes = false;
        options.devices = false;
        if (table.load(options)) {
            for (const platform::MountInfo& mount : table.volumes(true))
                list.append(mount.mountPoint);
        }
        return list;
    }

protected:
    // The reference is to the one shared member, and the next lookup clears its records, so copy
    // out what must last. If the table cannot be loaded the list starts empty, and adjustItems()
    // still runs on it.
    const FakeVolumeSource& fresh() const
    {
        m_fake.items.clear();
        platform::MountTable table;
        if (table.load())
            m_fake.addMountTable(table);
        adjustItems(m_fake);
        return m_fake;
    }
    // Lets a test change the records read from the live table.
    virtual void adjustItems(FakeVolumeSource&) const {}

private:
    mutable FakeVolumeSource m_fake;
};

} // namespace locationtest
