#pragma once
// One place where a project's data lives: a folder on a local volume, a USB disk, a network share, an
// optical disc, a disk image or a cloud disk. A location names its volume (display name, mount point,
// volume URL, volume UUID, device) and the folder below the mount point, and remembers what the
// table of mounted volumes last told about the volume. Projects store it as the location dictionary.
//
// Locations are shared objects: create() and the readers give std::shared_ptr. Main thread only.
#include "ILocationDiskImage.h"
#include "LocationVolumeItem.h"
#include "VMVolumeInfoRec.h"

#include <QFileInfo>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

// Kind of the place (stored under "DeviceType").
enum LocationDeviceType : qint32 {
    ldtNone = -1,      // not yet known (a new location)
    ldtFixed = 0,      // fixed disk, and every kind not listed below
    ldtUSB = 1,        // USB or other removable local volume
    ldtCDDVD = 2,
    ldtDiskImage = 3,
    ldtNetwork = 4,    // network volume of the older kind
    ldtBurnApp = 5,    // disc written through the outside disc-burning application
    ldtNetworkURL = 6, // network volume given by its share URL
    ldtCloud = 7,
};

// Bits of a location's flags: what the program did to the volume for a run.
enum LocationFlags : quint64 {
    lfOwnersWereOn = 1,        // ownership was on when the backup run was prepared
    lfUnmountAfterRun = 2,     // mounted for a run; unmount after it
    lfOwnersSwitchedOn = 4,    // ownership switched on for the run; switch it off after
    lfUnmountedByProgram = 8,
    lfMountedByProgram = 16,
    lfBigSurSystemGroup = 64,  // system volume of macOS 11 inside a volume group
    lfMontereyOrLater = 128,   // volume of macOS 12 or later
};

// How far a location can be used.
enum LocationAccess : qint32 {
    laNoAccess = 1,
    laMayBePrepared = 2, // not mounted now, but can be mounted or its image attached
    laReadOnly = 3,
    laReadWrite = 4,
    laReadWriteHardLinks = 5,
    laSystemWithoutData = 6,
};

// Keys of the location dictionary (shared with the project dictionaries).
inline constexpr const char* cnsB3URL = "URL";
inline constexpr const char* cnsB3PathFromMountPoint = "PathFromMountPoint";
inline constexpr const char* cnsB3DisplayName = "DisplayName";
inline constexpr const char* cnsB3VolumeUUID = "VolumeUUID";
inline constexpr const char* cnsB3MountPoint = "MountPoint";
inline constexpr const char* cnsB3Automount = "Automount";
inline constexpr const char* cnsB3DeviceType = "DeviceType";
inline constexpr const char* cnsB3Tag = "Tag";
inline constexpr const char* cnsB3Removable = "Removable";
// What a string key holds when the field is empty.
inline constexpr const char* cnsB3EmptyValue = "-";

// Folders that a system volume has at its root, in this order.
extern const char* const systemFolderList[];
inline constexpr int systemFolderCount = 9;

class ILocation;
class ILocationVolumeSource;
class QFileInfo;
using ILocationPtr = std::shared_ptr<ILocation>;

class ILocation {
public:
    // Makes the disk-image object of a location whose path names a sparse bundle.
    using DiskImageFactory = std::function<std::shared_ptr<ILocationDiskImage>(const ILocation&)>;

    // ---- Creation and copies
    static ILocationPtr create();
    // A new location with the source's volume, path, state, flags, type, tag, file system and role
    // (not its total size, device, volume group, used sizes, device text or macOS version).
    static ILocationPtr createCopy(const ILocation& source);
    ILocation(const ILocation&) = delete;
    ILocation& operator=(const ILocation&) = delete;
    ~ILocation();

    // Copies the source's volume and state into this one; the path below only with copyPath, the
    // automount switch only with copyAutomount. Flags and role stay. A null source changes nothing.
    void fillFromLocationCopyPathCopyAutomount(const ILocation* source, bool copyPath, bool copyAutomount);
    void clear();
    // Fills from the volume information of the mount point at path; false when there is none.
    bool initByFullPath(const QString& path);

    // ---- Location dictionary
    // Reads a location dictionary, then refreshes the location from the table of mounted volumes;
    // the location comes back whether its volume is mounted or not.
    static ILocationPtr locationFromDict(const QVariantMap& dict);
    static QVariantMap dictFromLocation(const ILocation& location);

    // ---- Set-up from the table of mounted volumes
    void setupFromVBI(const LocationVolumeItem& item);
    // Finds the volume that holds the path and splits the path; false when no volume holds it.
    bool setupWithPath(const QString& path);
    // The same for a mount point; the path below becomes empty.
    bool setupWithMountPoint(const QString& mountPoint);
    void setVolumeInfo(const VMVolumeInfoRec& info);
    // Both refresh the location from the table; true when it then has a full path.
    bool correctRemovable();
    bool reset();

    // ---- Accessors. The four string getters answer a null text for an empty field.
    QString getDisplayName() const { return m_DisplayName; }
    void setDisplayName(const QString& name) { m_DisplayName = name; }
    QString getMountPoint() const { return noneWhenEmpty(m_MountPoint); }
    void setMountPoint(const QString& mountPoint) { m_MountPoint = mountPoint; }
    QString getURLStr() const { return noneWhenEmpty(m_URLStr); }
    // An empty URL marks the location empty, except for a CD/DVD.
    void setURLStr(const QString& url);
    QString getPathFromMountPoint() const { return noneWhenEmpty(m_Path); }
    // A sparse-bundle path gets the location its own disk-image object; another path drops it.
    void setPathFromMountPoint(const QString& path);
    // The icon, only while the volume is mounted.
    QIcon getImage() const { return m_Active ? m_Image : QIcon(); }
    void setImage(const QIcon& image) { m_Image = image; }
    qint32 getDeviceType() const { return m_DeviceType; }
    void setDeviceType(qint32 type) { m_DeviceType = type; }
    quint64 getFreeMB() const { return m_FreeMB; }
    // A negative size is stored as 0.
    void setFreeMB(qint64 freeMB) { m_FreeMB = freeMB < 0 ? 0 : quint64(freeMB); }
    quint64 getFullMB() const { return m_TotalMB; }
    void setFullMB(qint64 totalMB) { m_TotalMB = totalMB < 0 ? 0 : quint64(totalMB); }
    bool isWritable() const { return m_Writable; }
    void setWritable(bool value) { m_Writable = value; }
    bool isRemovable() const { return m_Removable; }
    bool getRemovable() const { return m_Removable; }
    void setRemovable(bool value) { m_Removable = value; }
    bool isLocal() const { return m_Local; }
    void setLocal(bool value) { m_Local = value; }
    bool isDirectAccess() const { return m_DirectAccess; }
    void setDirectAccess(bool value) { m_DirectAccess = value; }
    // Whether the volume was mounted at the last look-up.
    bool isActive() const { return m_Active; }
    void setActive(bool value) { m_Active = value; }
    bool isAutomount() const { return m_Automount; }
    void setAutomount(bool value) { m_Automount = value; }
    bool isEmpty() const { return m_Empty; }
    void setEmpty(bool value) { m_Empty = value; }
    QString getVolumeUUID() const { return noneWhenEmpty(m_volumeUUID); }
    void setVolumeUUID(const QString& uuid) { m_volumeUUID = uuid; }
    QString getBSDName() const { return m_BSDName; }
    void setBSDName(const QString& name) { m_BSDName = name; }
    qint64 getTag() const { return m_tag; }
    void setTag(qint64 tag) { m_tag = tag; }
    quint64 getFlags() const { return _flags; }
    void setFlags(quint64 flags) { _flags = flags; }
    void addFlag(quint64 flag) { _flags |= flag; }
    void removeFlag(quint64 flag) { _flags &= ~flag; }
    // Tests the low eight bits, which hold every flag in use.
    bool isFlag(quint64 flag) const { return (_flags & flag & 0xFF) != 0; }
    qint32 getRole() const { return _role; }
    qint32 role() const { return _role; }
    qint32 volumeFS() const { return _volumeFS; }
    void setVolumeFS(qint32 fsType) { _volumeFS = fsType; }
    bool isCaseSensitiveFS() const { return m_caseSensitiveFS; }
    void setCaseSensitiveFS(bool value) { m_caseSensitiveFS = value; }
    bool isBootable() const { return m_bootable; }
    void setBootable(bool value) { m_bootable = value; }
    void setSystem(bool value) { m_system = value; }
    bool isVisible() const { return m_visible; }
    bool isGrouped() const { return _grouped; }
    void setGrouped(bool value) { _grouped = value; }
    QString getGroupVolumeUUID() const { return _groupVolumeUUID; }
    void setGroupVolumeUUID(const QString& uuid) { _groupVolumeUUID = uuid; }
    // Vendor and model, "Network" or "Cloud disks".
    QString userDevice() const { return _userDevice; }
    void setUserDevice(const QString& text) { _userDevice = text; }
    qint64 getDataVersion() const { return m_DataVersion; }
    void setDataVersion(qint64 version) { m_DataVersion = version; }
    qint64 systemVersion() const { return _sysVersion.version; }
    qint64 getUsedSizeMB() const { return _usedSizeMB; }
    qint64 getGroupUsedSizeMB() const { return _groupUsedSizeMB; }
    // Own used size; the location is then not grouped and its group size 0.
    void setUsedSizeMB(qint64 usedMB);
    // Both sizes; the location is then grouped.
    void setUsedSizeMBGroupUsedSizeMB(qint64 usedMB, qint64 groupUsedMB);
    // The free, total and used sizes (of the volume and of its group) of another location, which a
    // copy (createCopy) leaves out.
    void setSizesFromLocation(const ILocation& source);

    // ---- Queries
    // Nothing names a volume and the type is still unknown.
    bool isBroken() const;
    bool isNetwork() const { return m_DeviceType == ldtNetwork || m_DeviceType == ldtNetworkURL; }
    // A fixed or USB volume other than the startup volume.
    bool isUnmountable() const;
    bool isHFS() const { return _volumeFS == LocationVolumeItem::kFSHFS; }
    bool isAPFS() const { return _volumeFS == LocationVolumeItem::kFSAPFS || _volumeFS == LocationVolumeItem::kFSAPFS2; }
    bool isFUSE() const { return _volumeFS == LocationVolumeItem::kFSOSXFUSE || _volumeFS == LocationVolumeItem::kFSMACFUSE; }
    // Part of a volume group whose used size is known, on a system that has groups.
    bool isDoubleVolume() const;
    // The device is a snapshot's (its name holds "s" at least three times, as disk3s1s1).
    bool isPresentBySnapshot() const;
    // Mounted, and every folder of systemFolderList is at the root of the volume.
    bool hasSytemFolders() const;
    bool isSystem() const;
    // The macOS version of the volume; a System volume's is read once from the table.
    LocationSysVersion getSysVersion();
    // The volume UUID; asked from the disk information of the mount point (and kept) when unknown.
    QString getVolumeUUIDForced();
    // Asks the system whether the volume is removable and keeps the answer; false when it cannot tell.
    bool isRemovableForced();
    // Same place: same volume and same path below it.
    bool isEqualToLocation(const ILocation* other) const;
    // Same volume.
    bool isEqualToLocationVolume(const ILocation* other) const;
    QString convertToSystemFromDataPath(const QString& path) const;

    // ---- Paths and disk image
    // Mount point joined with the path below, only when the volume is mounted and the folder opens.
    QString getFullPath();
    // The same without any test; null when the location names no path at all.
    QString getUnverifiedFullPath() const;
    // Looks the volume up in the table and remembers whether it is mounted. A location that has not
    // been set up from the table yet (read while the table was still empty, or before its volume was
    // mounted) takes the volume's record once the table holds it: file system, mount point, sizes.
    bool correctActive();
    bool isBDI() const { return _useBDI && _BDI != nullptr; }
    bool isBDIActive() const { return _BDI && _BDI->isBDICurrentlyActivated(); }
    std::shared_ptr<ILocationDiskImage> getBDI() const { return _BDI; }
    QString getBDIFileName() const { return _BDI ? _BDI->fileName() : QString(); }
    QString getBDIContentPath() const { return _BDI ? _BDI->mountedContentPath() : QString(); }

    // ---- Access checks, mounting and unmounting
    // How far the location can be used (LocationAccess): admin, the run has administrator rights;
    // automount, mounting is allowed; clone, a clone source or target; hardLinkTest, hard links are
    // wanted. Read from the volume table, access(2) on the folder and, for hard links, a real link
    // made and removed in the folder.
    qint32 getAccessWithAdminAutomountCloneHardLinkTest(bool admin, bool automount, bool clone, bool hardLinkTest);
    // Whether a volume that is not mounted can be made ready (mounted, or its image attached).
    bool isAccessMayBePreparedWithAutomount(bool automount);
    // A disk-image location: its image's mounted content path (null unless attached); any other:
    // getFullPath() when verify, else getUnverifiedFullPath().
    QString getContentPathVerify(bool verify);
    // Waits until the volume table has been filled once, refreshes the location from it and answers
    // whether the volume is mounted.
    bool isActiveForce();
    // Like correctActive(), also taking the mount point from the table (cleared when not found).
    bool correctMountPoint();
    // Makes the share of the URL ready: finds it mounted, or mounts it when the automount switch is
    // on (flags 16 and 2 set, 8 cleared). YES when the folder is then there. prepareWithAdmin tests
    // the folder with those rights; mount() mounts without asking the switch and changes no flag.
    bool prepare();
    bool prepareWithAdmin(bool admin);
    bool mount();
    // Mounts the location's share below the mount root, unless the location is marked mounted. The
    // location's own fields are left to the caller's refresh. On failure the reason is in the
    // function status of "CVolumeMounter::mountVolume".
    bool mountNetwork();
    // Read and write tests. A volume that these tests mount themselves is unmounted again and its
    // mount flags cleared; one mounted by someone else stays.
    bool canRead();
    bool canWrite();
    // Creates and removes an empty file of a random name in the folder (never following a link).
    bool writeTest();
    bool isValidForRead();
    bool isValidForWriteSize(qint64 size);
    // Attaches or detaches the location's own disk image.
    bool mountBDI();
    bool unmountBDI();
    // The location's icon (bundle images by type and state); null when there is none.
    QIcon findDeviceImage();
    // Mode letters, owner and group of a file, for the developer trace.
    void printFileAccessFromStat(const QFileInfo& info) const;

    // ---- Menu titles and descriptions (sizes in MB of 1,000,000 bytes)
    // Short file-system mark (" APFS vg", " HFS+", " ExFAT", ...); may be empty.
    QString macFS() const;
    qint64 getUsedSpace() const;
    qint64 getSpaceForCloneMB() const;
    QString getMenuTitleFreeSpace() const;
    QString getMenuTitleUsedSpace() const;
    QString getMenuTitleSpaceForClone() const;
    QString getMenuTitleFullSpace() const;
    // The same two titles in the separator form of the menu item views.
    QString _getMenuTitleUsedSpace() const;
    QString _getMenuTitleSpaceForClone() const;
    QString getMenuItemTooltip() const;
    // A destination menu offers the volume enabled: it is writable, or it is the read-only system
    // volume of a system/data group (its data partner takes the writes).
    bool isEnabledAsDestination() const;
    // The section title a volume menu puts above the volume: "Internal Disk(s)" for a fixed disk,
    // else the device's description; without one, "Disk Image(s)" for an attached image and the
    // device-type name for the rest.
    QString menuSectionTitle() const;
    // "10.15.07", "11.04.00(2)", "10.15.07 U2"; null when no version is known.
    QString getVersionString() const;
    QString getDeviceTypeString() const;

    // ---- Collaborators
    // Replaces the maker of disk-image objects; nullptr goes back to LocationDiskImage.
    static void setDiskImageFactory(DiskImageFactory factory);
    // The icon the desktop shows for a file or folder (the windows install the style's; nullptr
    // goes back to the icon theme's).
    using FileIconSource = std::function<QIcon(const QFileInfo& info)>;
    static void setFileIconSource(FileIconSource source);

private:
    ILocation();

    static QString noneWhenEmpty(const QString& text) { return text.isEmpty() ? QString() : text; }
    bool syncLocation();
    // The rest of path after the mount point's text: no leading "/" on the root volume, one elsewhere.
    static QString pathBelowMountPoint(const QString& path, const QString& mountPoint);
    bool setupWithItems(const ILocationVolumeSource& source, const std::optional<LocationVolumeItem>& a,
                        const std::optional<LocationVolumeItem>& b, const QString& path, bool exact);
    QString usedSpaceTitle(bool separated) const;
    QString spaceForCloneTitle(bool separated) const;
    bool isCloneContentReadOnly() const;
    // The look-up of correctActive, without remembering its answer.
    bool lookUpActive() const;
    std::optional<LocationVolumeItem> lookUpItem() const;
    // prepare(), prepareWithAdmin() and mount(): admin < 0 tests the folder as the process, else with
    // or without administrator rights; *mountedNow tells whether this call mounted the share.
    bool prepareLocation(bool needAutomount, bool changeFlags, int admin, bool* mountedNow);
    bool preparedPathExists(const QString& mountPoint, int admin) const;
    // Undoes the mount of a read or write test.
    void unmountTestMount();
    static bool writeTestInFolder(const QString& folder);
    // Mount point joined with the path below when that opens for reading; null otherwise.
    QString readableFullPath() const;
    QString ownMacFS() const;

    bool m_Empty = false;
    QString m_DisplayName = QString(QLatin1String(""));
    QString m_MountPoint;
    quint64 m_FreeMB = 0;
    quint64 m_TotalMB = 0;
    bool m_Writable = true;
    bool m_Removable = false;
    bool m_Local = false;
    bool m_DirectAccess = false;
    QString m_URLStr;
    qint32 m_DeviceType = ldtNone;
    QIcon m_Image;
    bool m_Active = true;
    bool m_Automount = false;
    QString m_Path;
    qint64 m_DataVersion = 0;
    bool m_bootable = false;
    bool m_system = false;
    qint32 _volumeFS = 0;
    // Set up from a record of the volume table (setupFromVBI) at least once.
    bool m_fromTable = false;
    bool m_caseSensitiveFS = false;
    QString m_volumeUUID;
    QString m_BSDName;
    bool m_visible = true;
    quint64 _flags = 0;
    bool _grouped = false;
    qint64 _usedSizeMB = 0;
    qint64 _groupUsedSizeMB = -1;
    qint32 _role = 0;
    qint64 m_tag = -1;
    QString _userDevice;
    QString _groupVolumeUUID;
    bool _useBDI = false;
    std::shared_ptr<ILocationDiskImage> _BDI;
    LocationSysVersion _sysVersion;
};

// One line describing the location for the run logs; null without a location. Never changes it.
QString infoTextForLocation(const ILocation* location);
