#pragma once
#include "../volumes/LocationTestSupport.h"

#include "ILocationVolumeSource.h"

#include "platform/MountTable.h"

// The live mount table as the volume table, with one device (a loop volume of the test) taken for a
// USB disk, as a real USB stick would be.
class LiveUsbVolumeSource : public ILocationVolumeSource {
public:
    QString usbDevice; // "loopN"
    bool hideUsb = false; // as a table that has not seen the device's mount yet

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
    QStringList mountPointList() const override
    {
        QStringList list;
        for (const LocationVolumeItem& item : fresh().items)
            list.append(item.strMountPoint());
        return list;
    }

private:
    const locationtest::FakeVolumeSource& fresh() const
    {
        m_fake.items.clear();
        platform::MountTable table;
        if (table.load())
            m_fake.addMountTable(table);
        for (LocationVolumeItem& item : m_fake.items) {
            if (!usbDevice.isEmpty() && item.device == usbDevice) {
                item.deviceKind = LocationVolumeItem::kKindUSB;
                item.flags |= LocationVolumeItem::kFlagRemovable;
            }
        }
        if (hideUsb)
            m_fake.items.removeIf([this](const LocationVolumeItem& item) { return item.device == usbDevice; });
        return m_fake;
    }

    mutable locationtest::FakeVolumeSource m_fake;
};
