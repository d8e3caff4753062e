#pragma once
// Everything a location asks of the rest of the volume code: the table of mounted volumes (records
// by UUID, share URL, mount point, path, device, role and group), the disk information of a mount
// point, and the volume information that the volume mounter reads. The table answers through an
// adapter; tests slot in a fake. Answers are copies, never pointers into the table.
//
// One source is installed for the process (setShared); until one is, every lookup finds nothing.
// Main thread only, like the table itself.
#include "LocationVolumeItem.h"
#include "VMVolumeInfoRec.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ILocation;

class ILocationVolumeSource {
public:
    using Item = std::optional<LocationVolumeItem>;
    // Passed as noRole when no role is to be skipped.
    static constexpr qint32 kAnyRole = -1;

    virtual ~ILocationVolumeSource();

    static std::shared_ptr<ILocationVolumeSource> shared();
    static void setShared(std::shared_ptr<ILocationVolumeSource> source);

    // ---- Table of mounted volumes (first matching record in table order)
    virtual Item itemWithUUID(const QString& volumeUUID) const = 0;
    // A network record whose device (the share URL) equals the text.
    virtual Item itemWithNetworkURL(const QString& url) const = 0;
    // The record mounted exactly at this path; records of role noRole skipped.
    virtual Item itemWithMountPoint(const QString& mountPoint, qint32 noRole = kAnyRole) const = 0;
    // Among records not of role noRole, the one whose mount point is the longest prefix of the path
    // in whole path components ("/media/a" holds "/media/a/b", not "/media/ab").
    virtual Item itemWithLocalPath(const QString& path, qint32 noRole) const = 0;
    virtual Item itemWithDevice(const QString& device) const = 0;
    virtual Item itemWithRoleGroupUUID(qint32 role, const QString& groupUUID) const = 0;
    // The record of a location: by volume UUID when it has one, else by share URL for a network
    // location, else by mount point; a fixed or USB location not found falls back to the System
    // record of its volume group. The table's own lookup may replace this one.
    virtual Item itemWithLocation(const ILocation& location) const;
    // The record's macOS version, read from the volume for a System record whose version is unknown.
    virtual LocationSysVersion sysVersion(const LocationVolumeItem& item) const = 0;
    // Mount point of the attached disk image made from this image path; empty when not attached.
    virtual QString diskImageMountPoint(const QString& imagePath) const = 0;
    // Texts of a file-system code: the type name and the readable name.
    virtual QString fileSystemString(qint32 fsType) const = 0;
    virtual QString fileSystemReadableString(qint32 fsType) const = 0;

    // Whether the table has been filled once (the first fill runs on a worker at start-up). Yes
    // unless the table says otherwise.
    virtual bool isBaseFilled() const { return true; }
    // Returns once the table has been filled once (events run meanwhile); at once when it has.
    virtual void waitForBaseFilled() {}
    // Fills the table on the calling thread when its first fill has not ended; no events run.
    virtual void fillBaseNow() {}

    // ---- Disk information of a mounted volume
    // Version code of the macOS installed on the volume; 0 when none.
    virtual qint64 systemVersionForMountPoint(const QString& mountPoint) const = 0;
    // The volume UUID of the volume at the mount point; empty when unknown.
    virtual QString volumeUUIDForMountPoint(const QString& mountPoint) const = 0;

    // The kernel name of the device that holds the volume with this UUID, mounted or not; empty when
    // no device has it. *isMounted (when given) tells whether it is mounted now; untouched when none.
    // Nothing found unless the disk information answers.
    virtual QString volumeBSDNameByUUID(const QString& volumeUUID, bool* isMounted) const;
    // The mount points of the mounted volumes in table order, without system and automounter places;
    // empty unless the disk information answers.
    virtual QStringList mountPointList() const { return {}; }

    // ---- Volume information of a mount point (volume mounter and file-system information)
    // False unless the path is itself a mount point whose information could be read. Unless replaced,
    // the volume mounter reads it from the system.
    virtual bool getVolumeInfo(const QString& mountPoint, VMVolumeInfoRec* info) const;
    // Whether the volume at the mount point is removable; none when that cannot be told.
    virtual std::optional<bool> isRemovableAtMountPoint(const QString& mountPoint) const = 0;
};
