#pragma once
// One mounted volume of the volume table: what the rest of the program asks about a volume again
// and again (name, kernel device, vendor and model, UUIDs, role and volume group, device kind, file
// system, installed system version, mount point, disk-image source, sizes, access flags).
//
// Texts are UTF-8 bytes, cut to the size of the field they stand for (at a character boundary).
// Sizes are MB of 1,000,000 bytes.
#include "SysVersionRecord.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

// Role of a volume inside a volume group.
enum VolumeRole : qint32 {
    vrNoneRead = 0, // not read
    vrNoRole = 1,
    vrPreboot = 2,
    vrVM = 3,
    vrRecovery = 4,
    vrUpdate = 5,
    vrSystem = 6,
    vrData = 7,
};

// What the data of a volume sits on.
enum VolumeDeviceKind : qint32 {
    vdkOther = 0,
    vdkInternal = 1,
    vdkUSB = 2,
    vdkNetwork = 3,
    vdkVirtual = 4,       // a disk image
    vdkNetworkNoID = 5,   // a network or FUSE volume without device identity
};

// File-system codes. 0 to 14 are the codes every stored location knows; the codes from 15 on name
// the file systems of this system, so that they are not all "Unknown".
enum VolumeFSType : qint32 {
    vfsUnknown = 0,
    vfsMSDOS = 1,
    vfsExFAT = 2,
    vfsNTFS = 3,
    vfsNFS = 4,
    vfsAFPFS = 5,
    vfsSMBFS = 6,
    vfsHFS = 7,
    vfsAPFS = 8,
    vfsReserved9 = 9,   // never produced; hidden with APFS by the filter
    vfsCD9660 = 10,
    vfsReserved11 = 11, // never produced
    vfsOSXFUSE = 12,
    vfsMACFUSE = 13,
    vfsPCloudFS = 14,
    vfsExt2 = 15,
    vfsExt3 = 16,
    vfsExt4 = 17,
    vfsXFS = 18,
    vfsBtrfs = 19,
    vfsF2FS = 20,
    vfsZFS = 21,
    vfsUDF = 22,
    vfsFUSE = 23, // any other FUSE file system
    vfsLastCode = vfsFUSE,
};

// Bits of VolumeBaseItem::flags.
enum VolumeItemFlags : quint64 {
    vifReadOnly = 16,     // mounted read only
    vifNotWritable = 32,  // the user may not write to the mount point
    vifRemovable = 64,    // removable medium
    vifBigSur = 128,      // System or Data volume of a system 10.16 to 11.x
    vifMonterey = 256,    // System or Data volume of a system 12 or later
};

// Bits of a walk filter: a record is hidden when its bit is set and the test holds.
enum VolumeFilter : qint32 {
    vflSystemPaths = 1,   // mount URL (as stored) under "/System/Volumes", "/dev", "/private/var/vm", "/home"
    vflNetwork = 2,       // device kind network
    vflHFS = 8,           // file system HFS
    vflTemporary = 16,    // "/private/var/folders" with file-system code 11
    vflHelperRoles = 32,  // roles Preboot, VM, Recovery, Update
    vflData = 64,         // role Data
    vflMSDOS = 128,       // file system MS-DOS
    vflAPFS = 256,        // file systems 8 and 9
    vflNetworkNoID = 512, // device kind 5
};

struct VolumeBaseItem {
    // Sizes of the fixed fields; a text keeps at most one byte less.
    static constexpr int kNameSize = 250;
    static constexpr int kDeviceSize = 1024;
    static constexpr int kDeviceFromMediaSize = 100;
    static constexpr int kVendorModelSize = 1024;
    static constexpr int kUUIDSize = 50;
    static constexpr int kURLSize = 2000;
    static constexpr int kURLFromDescriptionSize = 1024;
    static constexpr int kDiskImagePathSize = 1999;

    QByteArray name;
    QByteArray device;
    QByteArray vendorModel;
    QByteArray volumeUUID;
    QByteArray groupUUID;
    qint32 role = vrNoneRead;
    qint32 deviceKind = vdkOther;
    qint32 fsType = vfsUnknown;
    SysVersionRecord osVersion;
    QByteArray groupPartner;
    QByteArray mountURL;
    QByteArray diskImagePath;
    double totalMB = 0;
    double usedMB = 0;
    double groupUsedMB = 0;
    double freeMB = 0;
    quint64 flags = 0;
    qint32 bsdUnit = 0;
    // The mount the record stands for (kernel mount ID); -1 when the source has none.
    int mountId = -1;

    // The mount point as a path: the path of mountURL read as a URL, or a plain path that is valid
    // URL text as it is. Null when mountURL is empty; empty when it does not read as a URL or has
    // no path.
    QString strMountPoint() const;
    // The installed system version; for a System volume whose version is still 0 it is read from
    // the volume.
    SysVersionRecord sysVersion() const;

    bool hasFlag(quint64 flag) const { return (flags & flag) != 0; }

    // The text cut to fit a field of the given size (at most size - 1 bytes, whole characters).
    static QByteArray fitted(const QByteArray& text, int size);
    static QByteArray fitted(const QString& text, int size) { return fitted(text.toUtf8(), size); }
    // The file URL of a folder as the table keeps mount points: "file://" and the percent-encoded
    // path, ending in "/".
    static QByteArray fileURLTextForPath(const QString& path);
};

// How callers hold a record: the record stays alive while they hold it, and the table changes it
// only on the main thread. IVolumeBase::testItem() tells whether it is still in the table.
using VolumeBaseItemRef = std::shared_ptr<const VolumeBaseItem>;
