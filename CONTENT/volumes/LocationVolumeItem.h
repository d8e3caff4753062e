#pragma once
// What a location reads about one mounted volume: a copy of the volume table's record, with the
// same field names, so the table hands it over field by field. Records are copies; nothing holds a
// pointer into the table.
#include <QString>
#include <QtGlobal>

// macOS version installed on a volume: major*10000+minor*100+patch, system update, software update.
struct LocationSysVersion {
    qint64 version = 0;
    qint64 sysUpdate = 0;
    qint64 softUpdate = 0;

    bool operator==(const LocationSysVersion&) const = default;
};

struct LocationVolumeItem {
    // Device kinds.
    static constexpr qint32 kKindOther = 0;
    static constexpr qint32 kKindInternal = 1;
    static constexpr qint32 kKindUSB = 2;
    static constexpr qint32 kKindNetwork = 3;
    static constexpr qint32 kKindVirtual = 4;   // attached disk image
    static constexpr qint32 kKindNetworkNoId = 5; // network volume without device identity (cloud, FUSE)

    // Roles.
    static constexpr qint32 kRoleNoneRead = 0;
    static constexpr qint32 kRoleNoRole = 1;
    static constexpr qint32 kRolePreboot = 2;
    static constexpr qint32 kRoleVM = 3;
    static constexpr qint32 kRoleRecovery = 4;
    static constexpr qint32 kRoleUpdate = 5;
    static constexpr qint32 kRoleSystem = 6;
    static constexpr qint32 kRoleData = 7;

    // File-system codes the location tests.
    static constexpr qint32 kFSUnknown = 0;
    static constexpr qint32 kFSMSDOS = 1;
    static constexpr qint32 kFSExFAT = 2;
    static constexpr qint32 kFSNTFS = 3;
    static constexpr qint32 kFSNFS = 4;
    static constexpr qint32 kFSAFP = 5;
    static constexpr qint32 kFSSMB = 6;
    static constexpr qint32 kFSHFS = 7;
    static constexpr qint32 kFSAPFS = 8;
    static constexpr qint32 kFSAPFS2 = 9;
    static constexpr qint32 kFSCD9660 = 10;
    static constexpr qint32 kFSOSXFUSE = 12;
    static constexpr qint32 kFSMACFUSE = 13;
    static constexpr qint32 kFSPCloud = 14;

    // Flags.
    static constexpr quint64 kFlagReadOnly = 16;
    static constexpr quint64 kFlagNotWritableByUser = 32;
    static constexpr quint64 kFlagRemovable = 64;
    static constexpr quint64 kFlagBigSurGroup = 128;
    static constexpr quint64 kFlagMontereyGroup = 256;

    QString name;         // display name
    QString device;       // kernel device name; the share URL of a network volume
    QString vendorModel;  // vendor, a blank and the model
    QString volumeUUID;
    QString groupUUID;    // volume group; empty when none
    qint32 role = kRoleNoneRead;
    qint32 deviceKind = kKindOther;
    qint32 fsType = kFSUnknown;
    LocationSysVersion osVersion;
    QString groupPartner; // device of the other volume of a System/Data pair; empty when none
    QString mountURL;     // the mount point as a file URL text, or as a plain path
    QString diskImagePath;
    double totalMB = 0;
    double usedMB = 0;
    double groupUsedMB = -1;
    double freeMB = 0;
    quint64 flags = 0;
    qint32 bsdUnit = -1;

    // The mount point as a path: a file URL gives its local path, a plain absolute path comes back
    // unchanged (without a trailing "/" except for the root), another URL gives its path. Null for an
    // empty mountURL; empty for a text without a path.
    QString strMountPoint() const;
};

// The path that a volume URL text names (file URL, plain path or another URL's path), with the same
// rules as LocationVolumeItem::strMountPoint().
QString LocationPathFromURLText(const QString& urlText);
// The file URL text of a folder path, with a trailing "/" ("file:///media/u/Backup%20Disc/").
QString LocationFileURLTextForFolder(const QString& path);
