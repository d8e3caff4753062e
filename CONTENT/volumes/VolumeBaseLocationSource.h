#pragma once
// What locations ask of the volume code, answered by the table of mounted volumes and the disk
// information: the table's records handed over as copies (LocationVolumeItem), the system version
// and UUID of a mounted volume, and the volume information of a mount point read from the mount
// table.
#include "ILocation.h"
#include "ILocationVolumeSource.h"
#include "VolumeBaseItem.h"

class IVolumeBase;

class VolumeBaseLocationSource : public ILocationVolumeSource {
public:
    explicit VolumeBaseLocationSource(IVolumeBase& table);

    // Installs a source on the shared table for every location of the process.
    static void install();

    // A location's copy of a record.
    static LocationVolumeItem locationItemFrom(const VolumeBaseItem& item);
    // A location for each volume of the shared table that passes the filter (IVolumeBase's filter
    // bits), in the table's order; none until the table has been filled once, so that a menu never
    // waits for it (the notice of the fill makes the menus again).
    static QList<ILocationPtr> locationsWithFilter(qint32 filter);

    Item itemWithUUID(const QString& volumeUUID) const override;
    Item itemWithNetworkURL(const QString& url) const override;
    Item itemWithMountPoint(const QString& mountPoint, qint32 noRole = kAnyRole) const override;
    Item itemWithLocalPath(const QString& path, qint32 noRole) const override;
    Item itemWithDevice(const QString& device) const override;
    Item itemWithRoleGroupUUID(qint32 role, const QString& groupUUID) const override;
    Item itemWithLocation(const ILocation& location) const override;
    LocationSysVersion sysVersion(const LocationVolumeItem& item) const override;
    QString diskImageMountPoint(const QString& imagePath) const override;
    QString fileSystemString(qint32 fsType) const override;
    QString fileSystemReadableString(qint32 fsType) const override;
    qint64 systemVersionForMountPoint(const QString& mountPoint) const override;
    QString volumeUUIDForMountPoint(const QString& mountPoint) const override;
    bool getVolumeInfo(const QString& mountPoint, VMVolumeInfoRec* info) const override;
    std::optional<bool> isRemovableAtMountPoint(const QString& mountPoint) const override;
    bool isBaseFilled() const override;
    void waitForBaseFilled() override;
    void fillBaseNow() override;
    QString volumeBSDNameByUUID(const QString& volumeUUID, bool* isMounted) const override;
    QStringList mountPointList() const override;

private:
    static Item copyOf(const VolumeBaseItemRef& item);

    IVolumeBase& m_table;
};
