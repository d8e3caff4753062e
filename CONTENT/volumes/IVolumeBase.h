#pragma once
// The table of mounted volumes: one record for every mounted volume a project could use, so that
// locations, the project dialogs and the run engines read a table instead of asking the system each
// time. Filled once on a worker thread at start (readers wait for isBaseFilled()), refilled on
// demand before runs, and kept up to date by the source's mount, unmount and move events, telling
// the main window each time the list changed.
//
// Threads: everything but the background fill runs on the main thread. The background fill builds
// a new table on its worker and hands it over on the main thread; changes reported meanwhile are
// applied after the hand-over.
//
// Records are handed out as VolumeBaseItemRef: a caller's record stays alive across event pumping
// even when its volume goes away; testItem() tells whether it is still in the table.
#include "IVolumeSource.h"
#include "VolumeBaseItem.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

class ILocation;
class QThread;

// Outcome of the last insert or remove.
enum VolumeBaseState : qint32 {
    vbsDone = 1,
    vbsTableFull = 2,
    vbsIndexOutOfRange = 3,
    vbsSlotEmpty = 4,
    vbsNotCreated = 7,
};

// What the table needs of a location to find its volume.
struct VolumeLocationKey {
    QByteArray volumeUUID;
    QByteArray urlStr;       // the URL text of a network location
    bool network = false;
    QString mountPoint;
    qint32 deviceType = -1;  // LocationDeviceType
    QByteArray groupVolumeUUID;
    QString fullPath;        // for a disk-image location: the image
    bool active = false;
};

class IVolumeBase : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxItems = 500;
    // About 11 ticks of 1/60 s: mounts are announced once none came for this long.
    static constexpr int kDefaultMountAnnounceDelayMs = 183;

    explicit IVolumeBase(std::unique_ptr<IVolumeSource> source, QObject* parent = nullptr);
    ~IVolumeBase() override;

    // The table of the application: made on first use with this system's volumes, watching for
    // changes once an application object exists. Never destroyed.
    static IVolumeBase& shared();
    // Installs another table as the shared one (tests; not owned); nullptr goes back.
    static void setShared(IVolumeBase* base);

    // ---- Texts of the codes
    static qint32 FSTypeFromName(const char* name);
    static const char* fileSystemString(qint32 code);         // "unknown" outside the table
    static const char* fileSystemReadableString(qint32 code); // "Unknown" outside the table
    static const char* mountString(qint32 deviceKind);        // "unknown" outside 1 to 4
    static const char* roleString(qint32 role);               // nullptr above 7

    // Mount-point URLs of removable and USB volumes.
    QStringList getListOfEjectableMedia() const;

    // ---- Filling and state
    // Rebuilds the table from the source now (main thread). False when the source could not be
    // read: the table is then left as it was.
    bool fill();
    // The first fill: read and build on a worker thread, hand over here. Nothing when one runs.
    void fillInBackground();
    // Stops following mount events and waits for the reads under way on worker threads; for the end
    // of the program, so that no worker reads while the process takes down its statics.
    void finishBackgroundWork();
    bool isBaseFilled() const { return m_baseFilled.load(); }
    // Until the first fill has ended or the time is up (-1: no limit): a fill under way is waited for
    // without an event pass; with none, events run meanwhile (never inside a tool's output or end).
    bool waitForBaseFilled(int timeoutMs = -1);

    void clear();
    // Root device and snapshot device from the mount source of "/".
    void defineRootDevices(const QString& rootSource);
    // A new empty record in the first free slot: its slot number, or -1 (state tells why).
    int insertItem();
    bool removeItemAtIndex(int index);
    bool removeItem(const VolumeBaseItemRef& item);
    static void itemToDefault(VolumeBaseItem& item);
    int itemCount() const;
    VolumeBaseState state() const;
    // The record of one mount-table entry, added to the table; none when the entry is left out or
    // the table is full.
    VolumeBaseItemRef createAndFillItemFromStatfs(const VolumeSourceEntry& entry);
    static void fillItemFromStatfs(VolumeBaseItem& item, const VolumeSourceEntry& entry);
    static void fillItemFromDADict(VolumeBaseItem& item, const VolumeSourceEntry& entry);
    static void fillAdditionalItemWithDADisk(VolumeBaseItem& item, const VolumeSourceEntry& entry);
    // Links a System or Data record with its partner of the same volume group.
    void correctGroupDataItem(const VolumeBaseItemRef& item);
    void correctGroupData();
    // Fills the disk-image path of an image volume from the disk-image tool; true when found.
    bool correctDIPath(const VolumeBaseItemRef& item);
    // True while the record is one of the table's.
    bool testItem(const VolumeBaseItemRef& item) const;
    bool testItem(const VolumeBaseItem* item) const;

    QByteArray rootDevice() const;
    QByteArray rootSnapshotDevice() const;
    bool isRootSnapshot() const { return !rootSnapshotDevice().isEmpty(); }

    // ---- Walk (one at a time)
    void sortIndex();
    // True when the record is shown under the filter (VolumeFilter bits).
    static bool isItemFiltering(const VolumeBaseItem& item, qint32 filter);
    VolumeBaseItemRef firstItemWithFilter(qint32 filter);
    VolumeBaseItemRef nextItem();
    // The records in display order, as the last sort left it.
    QList<VolumeBaseItemRef> sortedItems() const;

    // ---- Lookups: the first record in slot order that matches; none for a null or empty text
    VolumeBaseItemRef itemWithDevice(const char* device) const;
    VolumeBaseItemRef itemWithDevice(const QString& device) const;
    VolumeBaseItemRef itemWithUUID(const char* uuid) const;
    VolumeBaseItemRef itemWithUUID(const QString& uuid) const;
    VolumeBaseItemRef itemWithMountPointURL(const char* url) const;
    VolumeBaseItemRef itemWithMountPointURL(const QString& url) const;
    VolumeBaseItemRef itemWithMountPointURLNoRole(const char* url, qint32 role) const;
    // The record whose mount URL is the longest prefix of the URL, records of the role left out.
    VolumeBaseItemRef itemWithLocalURLNoRole(const char* url, qint32 role) const;
    VolumeBaseItemRef itemWithLocalURLNoRole(const QString& url, qint32 role) const;
    // A network record whose device text is the URL ("smb://server/share").
    VolumeBaseItemRef itemWithNetworkURL(const char* url) const;
    VolumeBaseItemRef itemWithNetworkURL(const QString& url) const;
    VolumeBaseItemRef itemWithRoleGroupUUID(qint32 role, const char* groupUUID) const;
    // The attached image of an active disk-image location.
    VolumeBaseItemRef itemWithDILocation(const VolumeLocationKey& location);
    // Mount point of the volume attached from the image; null when none.
    QString diskImageMountPount(const QString& diskImagePath);
    bool findGroupWithLocationSystemItemDataItem(const VolumeLocationKey& location, VolumeBaseItemRef* systemItem,
                                                 VolumeBaseItemRef* dataItem) const;
    VolumeBaseItemRef itemWithLocation(const VolumeLocationKey& location) const;

    // The same for a location.
    static VolumeLocationKey keyForLocation(const ILocation& location);
    VolumeBaseItemRef itemWithLocation(const ILocation& location) const;
    VolumeBaseItemRef itemWithDILocation(ILocation& location);
    bool findGroupWithLocationSystemItemDataItem(const ILocation& location, VolumeBaseItemRef* systemItem,
                                                 VolumeBaseItemRef* dataItem) const;
    // Sets the location up from its record and answers whether it then has a full path; without a
    // record the location is marked not mounted and the answer is false.
    bool syncLocation(ILocation& location) const;

    // ---- Events
    // Starts following the source's mount, unmount and move events.
    bool startWatching(QString* error = nullptr);
    void stopWatching();
    bool isWatching() const;
    // What one batch of source events does to the table.
    void applySourceChanges(const VolumeSourceChanges& changes);
    void deviceNotifyMount(const QString& mountPoint);
    void deviceNotifyUnmount(const QByteArray& mountURL);
    void deviceNotifyRename(const QByteArray& oldMountURL, const QByteArray& newMountURL, const QString& name);
    // Announces mounts that have settled.
    void updateDiskList();
    void setMountAnnounceDelay(int milliseconds);

    // What a mount or unmount reloads besides the table (the disk list of IDiskUtil).
    void setDiskListReloader(std::function<void()> reloader) { m_reloadDiskList = std::move(reloader); }
    // The attached images as the disk-image tool lists them ("images", each with "image-path" and
    // "system-entities" holding "mount-point"); the bundle's "hdiutil" unless replaced.
    void setDiskImageInfoProvider(std::function<QVariant()> provider) { m_diskImageInfo = std::move(provider); }

    // ---- Debug listings
    static QStringList itemDebugLines(const VolumeBaseItem& item);
    void printList();
    void printItem(const VolumeBaseItemRef& item);
    void printFiltered(qint32 filter);
    void logList() const;
    void logItem(const VolumeBaseItemRef& item) const;

    // ---- Kept with the table; no volume groups here
    VolumeBaseItemRef findUnmountedGroupedSystemForDataItem(const VolumeBaseItemRef&) const { return {}; }
    void fixVolumeUUIDForSnapshotDevice(const VolumeBaseItemRef&) {}
    bool findGroupForItem(const VolumeBaseItemRef& item) const;
    // Whole MB of the file system that holds the path; false when it cannot be asked.
    static bool duUpdateVolumeSizeInfo(const QString& path, qint64* totalMB, qint64* usedMB, qint64* freeMB);
    // Used MB of a volume (device path or mount point) and of its group; false: no group here.
    static bool getUsedSize(const QString& volumePath, qint64* usedMB, qint64* groupUsedMB);

signals:
    // The list changed (volumeBaseUpdatedGlobal of the main window).
    void volumeBaseUpdated();
    // A volume was mounted and is in the table (validateDeviceMount of the main window).
    void deviceMounted(const QString& mountPoint);
    void deviceUnmounted(const QString& mountPoint);
    void deviceRenamed(const QString& oldMountPoint, const QString& newMountPoint);
    // A fill has ended.
    void filled();
    // A line for the main window's message router, with its options.
    void processMessage(const QString& text, qint64 options);

private:
    struct Table;
    struct BackgroundFill;

    VolumeBaseItemRef findRef(const std::function<bool(const VolumeBaseItem&)>& match) const;
    void ensureWatching();
    void onBackgroundFillFinished();
    void mountEntry(const VolumeSourceEntry& entry);
    void announceMount(const QString& mountPoint);
    void unmountItem(const VolumeBaseItemRef& item);
    bool refreshItem(const VolumeBaseItemRef& item, const VolumeSourceEntry& entry);
    VolumeBaseItemRef itemWithMountId(int mountId) const;
    void reloadDiskList();
    // Fills diskImagePath of every image volume the disk-image tool knows; true when it answered.
    bool correctDIPaths();
    VolumeBaseItemRef imageItemWithPath(const QString& path) const;

    std::unique_ptr<IVolumeSource> m_source;
    std::unique_ptr<Table> m_table;
    std::atomic<bool> m_baseFilled{false};
    quint64 m_fillGeneration = 0;
    bool m_catchingUp = false; // a fill here applies the reports, also while a worker fills
    QThread* m_fillThread = nullptr;
    std::shared_ptr<BackgroundFill> m_background;
    QList<VolumeSourceChanges> m_heldChanges; // reported while the background fill ran
    QTimer m_mountAnnounce;
    bool m_mountPending = false;
    std::function<void()> m_reloadDiskList;
    std::function<QVariant()> m_diskImageInfo;
};
