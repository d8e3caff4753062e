#pragma once
// What the system knows about disks and volumes: the description of one volume (the volume last
// asked) with its file system, UUID, partition scheme, bootability and visibility; the system
// version installed on a volume; the list of all disks and volumes as the "diskutil" tool of the
// bundle reports it, searched by volume UUID; mounting and unmounting by kernel device name; the
// mount points of the local volumes; free and total space; the ownership switch of a volume.
//
// Descriptions come from the mount-table layer (sysfs, libblkid); what the tool answers comes
// through a pipe as a property list. There are no volume groups and no APFS roles on this system:
// those questions answer none.
//
// The shared instance holds the volume last asked and the disk list: main thread only. The class
// operations keep no state and may be called from any thread.
#include "SysVersionRecord.h"

#include "platform/MountInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <optional>

namespace platform {
class BlockDevices;
}

// Which loader filled the current information.
enum DiskInfoType : qint32 {
    ditNone = 0,
    ditDescription = 1, // the volume's description
    ditInfoText = 2,    // the tool's "info" text
    ditOwners = 3,      // the owners setting (the current dictionary is unchanged)
};

// Bits of mountPointList().
enum MountPointListFilter : qint32 {
    mplSystem = 1,    // system mount points (and this system's pseudo and runtime mounts)
    mplNetwork = 2,   // "/Network", "/net"
    mplTemporary = 16, // "/private/var/folders" of type "nullfs"
};

// What a mount or unmount by device name came to.
struct DiskToolResult {
    bool ran = false;     // false: the name was refused (or the tool is missing) and nothing ran
    bool success = false; // the tool did what was asked
    QString message;      // the tool's answer, for the log ("Volume X on sdb1 mounted")
    QString deviceName;   // the device the tool was given
    QString mountPoint;   // after a mount: where the volume is
};

class IDiskUtil {
public:
    IDiskUtil();
    // With another tool (tests); empty: none.
    explicit IDiskUtil(const QString& toolPath);

    // Made on first use, loading the disk list.
    static IDiskUtil& shared();

    // The bundle's "diskutil"; empty when it is not there.
    static QString diskutilToolPath();
    QString toolPath() const { return m_toolPath; }
    bool isDiskUtilFound() const { return m_diskUtilFound; }

    // ---- The volume last asked
    bool getDiskInfo(const QString& path);
    bool loadDiskInfoToDictionaryFor(const QString& path);
    // Sets "Owners" (a boolean: ownership in force) in the dictionary from the tool's "info".
    bool loadAdvancedDiskInfoToDictionaryFor(QVariantMap* dictionary, const QString& path);
    bool oldLoadDiskInfoToDictionaryFor(const QString& path);
    // Key-value lines ("   Key:   value") of a file; empty when none.
    static QVariantMap loadFile(const QString& path);
    static QVariantMap dictionaryFromInfoText(const QByteArray& text);

    // The description of the volume that holds the path (keys as the system's disk descriptions
    // name them: "DAVolumeUUID", "DAVolumeKind", "DAMediaBSDName", ...), and of its whole disk.
    static bool describeVolume(const QString& path, QVariantMap* volume, QVariantMap* wholeDisk);

    QString volumeUUID() const;
    QString fileSystem() const;
    bool isHFS() const;
    bool isAPFS() const;
    QString protocol() const;
    QString BSDName() const;
    bool isBootable() const;
    bool isVisible() const;
    bool isOwnersEnabled() const;
    QString strForKey(const QString& key) const;
    qint64 intForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    QString wholePartititonType() const { return m_wholePartitionType; }
    void setWholePartitionType(const QString& type) { m_wholePartitionType = type; }
    DiskInfoType currentInfoType() const { return m_currentInfoType; }
    const QVariantMap& resultDict() const { return m_resultDict; }
    // Replaces the current information (what a loader would leave).
    void setResultDict(const QVariantMap& dictionary, DiskInfoType type);
    // True when the text in capitals contains the part (taken as it is).
    static bool containsStringSubstring(const QString& text, const QString& part);

    // ---- System versions
    // The running system's version code.
    qint64 systemVersion() const;
    // "%d%0.2d%0.2d" of up to three dotted parts, as a number; no 10.16 rule.
    static qint64 systemVersionToInt(const char* version);
    // The version of the system installed on the volume at the path (10.16 counts as 11.0); 0 without.
    static qint64 systemVersionForMountPoint(const QString& mountPath);
    static SysVersionRecord fullSystemVersionForMountPoint(const QString& mountPath);
    // The part of it that the install history of a volume gives.
    static SysVersionRecord fullSystemVersionFromInstallHistory(const QVariantList& history);

    // ---- Device names and volume groups
    static bool scanDiskBSDNameDiskS(const QString& name, qint64* disk, qint64* slice);
    static QString getStringWithRoleForBSDName(const QString& name);
    static QString getStringWithGroupForBSDName(const QString& name);
    static QString containerForVolume(const QString& name);
    // Where the device is mounted; empty when the name is refused or it is not mounted.
    static QString getMountPointForDevice(const QString& name);
    static bool findGroup(const QString& volumePath, QString* systemName, QString* dataName);
    // The same search in a listing of volume groups ("Containers" / "VolumeGroups" / "Volumes").
    static bool findGroupInList(const QVariant& groups, const QString& name, QString* systemName, QString* dataName);
    // A name the mount operations accept: a block device that holds a file system (a partition,
    // or a disk without partitions). "/dev/" in front is taken away.
    static QString volumeDeviceName(const QString& name, const platform::BlockDevices& devices,
                                    QString* error = nullptr);

    // ---- Mounting and unmounting by device name (through the tool)
    static DiskToolResult mountVolumeBSDName(const QString& name);
    // Every volume of the device's disk, and the volume itself when that did not work.
    static DiskToolResult mountDiskForVolumeBSDName(const QString& name);
    static DiskToolResult unmountVolumeBSDName(const QString& name);
    // With tryContainer the whole disk, else the volume.
    static DiskToolResult unmountDiskForVolumeBSDNameTryContainer(const QString& name, bool tryContainer);
    // One run of the tool with a mount verb and "-plist", read into a result.
    static DiskToolResult runMountVerb(const QString& toolPath, const QString& verb, const QStringList& arguments,
                                       const QString& deviceName);

    // ---- Disk list
    // Reads the tool's "list -plist". False when the tool is missing, fails or answers no property
    // list: the previous list is kept.
    bool reloadDiskUtilFullInfo();
    // The same from bytes already read.
    bool loadDiskUtilFullInfoFromData(const QByteArray& data);
    const QVariantMap& diskUtilFullInfo() const { return m_diskUtilFullInfo; }
    // The device of the volume with this UUID; *isMounted tells whether it has a mount point (left
    // untouched when nothing is found).
    QString getVolumeBSDNameByUUIDIsMounted(const QString& uuid, bool* isMounted = nullptr) const;
    // The same from the disk list read again first (the list of start-up does not know what was
    // mounted or unmounted since), with the list's debug lines for this one look-up when asked.
    QString reloadedVolumeBSDNameByUUID(const QString& uuid, bool* isMounted, bool debugLines);
    void diskUtilFullInfoPrint() const;
    static void setPrintDebug(bool on);
    static bool printDebug();

    // ---- Mount points and space
    static QStringList mountPointList(qint32 filter);
    static QStringList mountPointListFromEntries(const QList<platform::MountInfo>& entries, qint32 filter);
    QString getMountPointWithUUID(const QString& uuid);
    // Bytes of the file system that holds the path; 0 when it cannot be asked.
    static qint64 availableSpaceOnVolume(const QString& path);
    static qint64 maxSpaceOnVolume(const QString& path);

    // ---- Ownership (with administrator rights)
    static bool setToVolumeOwnersEnabled(const QString& volumePath, bool enabled);
    // Whether the volume mounted at this path keeps owners, answered here from its file system as the
    // disk tool answers it ("Owners" of its info), without starting the tool; none when no volume is
    // mounted there.
    static std::optional<bool> ownersOfMountedVolume(const QString& volumePath);

private:
    bool runInfoText(const QString& path, QVariantMap* parsed) const;

    DiskInfoType m_currentInfoType = ditNone;
    bool m_diskUtilFound = false;
    QString m_toolPath;
    QVariantMap m_resultDict;
    QString m_wholePartitionType;
    QVariantMap m_diskUtilFullInfo;
};

// Where the device is mounted, running nothing.
QString mountVolumeBSDName(const QString& name);
