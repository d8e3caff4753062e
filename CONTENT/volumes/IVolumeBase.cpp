#include "IVolumeBase.h"

#include "ICommon.h"
#include "IDiskUtil.h"
#include "ILocation.h"
#include "LinuxVolumeSource.h"
#include "MessageOptions.h"
#include "QVFormat.h"
#include "QVLog.h"
#include "VolumeBaseLocationSource.h"

#include "platform/Bundle.h"
#include "platform/ProcessRunner.h"
#include "platform/PropertyList.h"
#include "platform/VolumeStat.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QThread>

#include <algorithm>
#include <array>

using ItemPtr = std::shared_ptr<VolumeBaseItem>;

namespace {

IVolumeBase* g_sharedOverride = nullptr;

constexpr const char* kListFrame = "============================================================";

bool startsWith(const QByteArray& text, const char* prefix)
{
    return text.startsWith(prefix);
}

bool containsIgnoringCase(const QString& text, const QString& part)
{
    return text.contains(part, Qt::CaseInsensitive);
}

qint32 roleFromText(const QString& role)
{
    static const QList<QPair<QString, qint32>> roles = {
        {QStringLiteral("Preboot"), vrPreboot}, {QStringLiteral("Recovery"), vrRecovery},
        {QStringLiteral("VM"), vrVM},           {QStringLiteral("System"), vrSystem},
        {QStringLiteral("Data"), vrData},       {QStringLiteral("Update"), vrUpdate},
    };
    for (const auto& [name, code] : roles)
        if (role == name)
            return code;
    return vrNoneRead;
}

// The flag that a System or Data volume of this system version carries.
quint64 groupVersionFlag(qint64 version)
{
    if (version >= 101600 && version < 120000)
        return vifBigSur;
    if (version >= 120000)
        return vifMonterey;
    return 0;
}

QString nameOfMountPoint(const QString& mountPoint)
{
    QString path = mountPoint;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || path == QLatin1String("/"))
        return path;
    return path.mid(slash + 1);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The records and their order. Built on the worker for the first fill, used on the main thread.

struct IVolumeBase::Table {
    std::array<ItemPtr, kMaxItems> items;
    QList<int> indexList; // occupied slots in display order
    struct Walk {
        QList<int> indexList;
        qint32 filter = 0;
        int currentIndex = -1;
        int count = 0;
    } walk;
    VolumeBaseState state = vbsDone;
    QByteArray rootDevice;
    QByteArray rootSnapshotDevice;

    ItemPtr find(const std::function<bool(const VolumeBaseItem&)>& match) const
    {
        for (const ItemPtr& item : items)
            if (item && match(*item))
                return item;
        return {};
    }

    int slotOf(const VolumeBaseItem* item) const
    {
        if (!item)
            return -1;
        for (int i = 0; i < kMaxItems; ++i)
            if (items[i].get() == item)
                return i;
        return -1;
    }

    int insertItem()
    {
        state = vbsDone;
        for (int i = 0; i < kMaxItems; ++i) {
            if (!items[i]) {
                auto item = std::make_shared<VolumeBaseItem>();
                itemToDefault(*item);
                items[i] = std::move(item);
                return i;
            }
        }
        state = vbsTableFull;
        return -1;
    }

    bool removeItemAtIndex(int index)
    {
        if (index < 0 || index >= kMaxItems) {
            state = vbsIndexOutOfRange;
            return false;
        }
        if (!items[index]) {
            state = vbsSlotEmpty;
            return false;
        }
        items[index].reset();
        state = vbsDone;
        return true;
    }

    void clear()
    {
        rootDevice.clear();
        rootSnapshotDevice.clear();
        for (int i = 0; i < kMaxItems; ++i)
            removeItemAtIndex(i);
    }

    void defineRootDevices(const QString& rootSource)
    {
        QByteArray text = rootSource.toUtf8();
        if (text.startsWith("/dev"))
            text = text.mid(text.startsWith("/dev/") ? 5 : 4);
        rootDevice = VolumeBaseItem::fitted(text, VolumeBaseItem::kUUIDSize);
        rootSnapshotDevice.clear();
        // "disk1s1s1": a third "s" (after the one of "disk" and the one before the slice) marks the
        // snapshot a system is started from. Kernel names of this system never look like that.
        if (!text.startsWith("disk"))
            return;
        int seen = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i) == 's' && ++seen == 3) {
                rootSnapshotDevice = VolumeBaseItem::fitted(text, VolumeBaseItem::kUUIDSize);
                rootDevice = VolumeBaseItem::fitted(text.left(i), VolumeBaseItem::kUUIDSize);
                return;
            }
        }
    }

    bool isLeftOut(const VolumeSourceEntry& entry) const
    {
        static const QStringList exact = {
            QStringLiteral("/dev"), QStringLiteral("/private/var/vm"), QStringLiteral("/System/Volumes/Data/home"),
            QStringLiteral("/System/Volumes/Hardware"), QStringLiteral("/System/Volumes/xarts"),
        };
        // "/home" and "/net" are automounter points there; here "/home" is often the users' own
        // partition, and only the automounter's entries are left out.
        static const QStringList automounted = {QStringLiteral("/net"), QStringLiteral("/home")};
        const QString& point = entry.mountPoint;
        if (point.isEmpty() || exact.contains(point) || point.startsWith(QLatin1String("/Volumes/.timemachine")))
            return true;
        if (automounted.contains(point) && entry.fsTypeName == QLatin1String("autofs"))
            return true;
        if (point.startsWith(QLatin1String("/private/var/folders/"))
            && containsIgnoringCase(point, QStringLiteral("AppTranslocation")))
            return true;
        if (!rootSnapshotDevice.isEmpty()
            && entry.source.endsWith(QString::fromUtf8(rootDevice), Qt::CaseInsensitive))
            return true;
        return containsIgnoringCase(point, QStringLiteral("com.apple.TimeMachine"))
            || containsIgnoringCase(entry.source, QStringLiteral("app/Wrapper"));
    }

    // Everything a record takes from its entry, but the volume-group link.
    static void fillRecord(VolumeBaseItem& item, const VolumeSourceEntry& entry)
    {
        itemToDefault(item);
        // The file manager shows a mount point by its folder name; the description's name follows.
        item.name = VolumeBaseItem::fitted(nameOfMountPoint(entry.mountPoint), VolumeBaseItem::kNameSize);
        fillItemFromStatfs(item, entry);
        if (entry.hasDescription)
            fillItemFromDADict(item, entry);
        fillAdditionalItemWithDADisk(item, entry);
        item.mountId = entry.mountId;
    }

    static void addAccessFlags(VolumeBaseItem& item, const VolumeSourceEntry& entry)
    {
        if (entry.readOnly)
            item.flags |= vifReadOnly;
        if (!entry.writable)
            item.flags |= vifNotWritable;
    }

    ItemPtr createAndFill(const VolumeSourceEntry& entry)
    {
        if (isLeftOut(entry))
            return {};
        const int slot = insertItem();
        if (state != vbsDone || slot < 0) {
            state = vbsNotCreated;
            return {};
        }
        ItemPtr item = items[slot];
        fillRecord(*item, entry);
        correctGroupDataItem(*item);
        addAccessFlags(*item, entry);
        return item;
    }

    void correctGroupDataItem(VolumeBaseItem& item)
    {
        if (item.role != vrSystem && item.role != vrData)
            return;
        const qint32 otherRole = item.role == vrSystem ? vrData : vrSystem;
        const ItemPtr partner = item.groupUUID.isEmpty() ? ItemPtr() : find([&](const VolumeBaseItem& other) {
            return other.role == otherRole && other.groupUUID == item.groupUUID;
        });
        if (!partner) {
            item.groupPartner.clear();
            return;
        }
        for (const quint64 flag : {quint64(vifBigSur), quint64(vifMonterey)}) {
            if (item.hasFlag(flag))
                partner->flags |= flag;
            else if (partner->hasFlag(flag))
                item.flags |= flag;
        }
        item.groupPartner = VolumeBaseItem::fitted(partner->device, VolumeBaseItem::kUUIDSize);
        partner->groupPartner = VolumeBaseItem::fitted(item.device, VolumeBaseItem::kUUIDSize);
        const bool sumOfPair = ICommon::isCatalinaCurrent() || ICommon::isBigSurCurrent();
        const double itemUsed = item.usedMB;
        const double partnerUsed = partner->usedMB;
        item.groupUsedMB = sumOfPair ? itemUsed + partnerUsed : itemUsed;
        partner->groupUsedMB = sumOfPair ? partnerUsed + itemUsed : partnerUsed;
    }

    void sortIndex()
    {
        indexList.clear();
        for (int i = 0; i < kMaxItems; ++i)
            if (items[i])
                indexList.append(i);
        std::stable_sort(indexList.begin(), indexList.end(), [this](int left, int right) {
            const VolumeBaseItem& a = *items[left];
            const VolumeBaseItem& b = *items[right];
            if (a.deviceKind != b.deviceKind)
                return a.deviceKind < b.deviceKind;
            if (a.vendorModel != b.vendorModel)
                return a.vendorModel < b.vendorModel;
            return a.name < b.name;
        });
    }

    void baseFill(const VolumeSourceSnapshot& snapshot)
    {
        clear();
        defineRootDevices(snapshot.rootSource);
        for (const VolumeSourceEntry& entry : snapshot.entries)
            createAndFill(entry);
    }

    static std::unique_ptr<Table> build(const VolumeSourceSnapshot& snapshot)
    {
        auto table = std::make_unique<Table>();
        table->baseFill(snapshot);
        table->sortIndex();
        return table;
    }
};

struct IVolumeBase::BackgroundFill {
    quint64 generation = 0;
    bool ok = false;
    std::unique_ptr<Table> table;
};

// ---------------------------------------------------------------------------------------------

IVolumeBase::IVolumeBase(std::unique_ptr<IVolumeSource> source, QObject* parent)
    : QObject(parent)
    , m_source(std::move(source))
    , m_table(std::make_unique<Table>())
{
    m_mountAnnounce.setSingleShot(true);
    m_mountAnnounce.setInterval(kDefaultMountAnnounceDelayMs);
    connect(&m_mountAnnounce, &QTimer::timeout, this, &IVolumeBase::updateDiskList);
    m_diskImageInfo = [] {
        const QString tool = platform::Bundle::main().pathForResource(QStringLiteral("hdiutil"));
        if (tool.isEmpty())
            return QVariant();
        platform::ProcessSpec procSpec(tool, {QStringLiteral("info"), QStringLiteral("-plist")});
        procSpec.outputMode = platform::ProcessSpec::OutputMode::ErrorDiscarded;
        const platform::RunResult run = platform::ProcessRunner::run(procSpec, 30000);
        QVariant value;
        if (!run.success() || !platform::PropertyList::fromData(run.out, &value))
            return QVariant();
        return value;
    };
}

IVolumeBase::~IVolumeBase()
{
    stopWatching();
    if (m_fillThread) {
        m_fillThread->wait();
        delete m_fillThread;
    }
}

IVolumeBase& IVolumeBase::shared()
{
    if (g_sharedOverride)
        return *g_sharedOverride;
    static IVolumeBase* const instance = [] {
        auto* base = new IVolumeBase(std::make_unique<LinuxVolumeSource>());
        base->setDiskListReloader([] { IDiskUtil::shared().reloadDiskUtilFullInfo(); });
        base->ensureWatching();
        // Locations find their volumes in this table unless another source was installed.
        if (!ILocationVolumeSource::shared())
            ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(*base));
        return base;
    }();
    instance->ensureWatching();
    return *instance;
}

void IVolumeBase::setShared(IVolumeBase* base)
{
    g_sharedOverride = base;
}

// ---------------------------------------------------------------------------------------------
// Texts

qint32 IVolumeBase::FSTypeFromName(const char* name)
{
    if (!name)
        return vfsUnknown;
    static const QList<QPair<QByteArray, qint32>> names = {
        {"msdos", vfsMSDOS},   {"vfat", vfsMSDOS},       {"fat", vfsMSDOS},        {"exfat", vfsExFAT},
        {"ntfs", vfsNTFS},     {"ntfs3", vfsNTFS},       {"nfs", vfsNFS},          {"nfs4", vfsNFS},
        {"afpfs", vfsAFPFS},   {"smbfs", vfsSMBFS},      {"cifs", vfsSMBFS},       {"smb3", vfsSMBFS},
        {"hfs", vfsHFS},       {"hfsplus", vfsHFS},      {"apfs", vfsAPFS},        {"cd9660", vfsCD9660},
        {"iso9660", vfsCD9660}, {"osxfuse", vfsOSXFUSE}, {"macfuse", vfsMACFUSE},  {"pcloudfs", vfsPCloudFS},
        {"ext2", vfsExt2},     {"ext3", vfsExt3},        {"ext4", vfsExt4},        {"xfs", vfsXFS},
        {"btrfs", vfsBtrfs},   {"f2fs", vfsF2FS},        {"zfs", vfsZFS},          {"udf", vfsUDF},
        {"fuse.exfat", vfsExFAT}, {"fuse.ntfs-3g", vfsNTFS}, {"fuse.afpfs", vfsAFPFS},
    };
    const QByteArray text(name);
    for (const auto& [known, code] : names)
        if (text == known)
            return code;
    if (text == "fuse" || text == "fuseblk" || text.startsWith("fuse."))
        return vfsFUSE;
    return vfsUnknown;
}

const char* IVolumeBase::fileSystemString(qint32 code)
{
    static const char* const names[] = {
        "unknown", "msdos", "exfat", "ntfs",   "nfs",   "afpfs", "smbfs", "hfs",  "apfs", "unknown", "cd9660", "unknown",
        "osxfuse", "macfuse", "pcloudfs", "ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "zfs",  "udf",  "fuse",
    };
    if (code < 1 || code > vfsLastCode)
        return "unknown";
    return names[code];
}

const char* IVolumeBase::fileSystemReadableString(qint32 code)
{
    static const char* const names[] = {
        "Unknown", "MSDOS",   "ExFAT",    "NTFS",     "NFS",  "AFPFS", "SMBFS", "HFS",   "APFS", "Unknown", "CD9660", "Unknown",
        "OSXFUSE", "MACFUSE", "PCloudFS", "EXT2",     "EXT3", "EXT4",  "XFS",   "Btrfs", "F2FS", "ZFS",     "UDF",    "FUSE",
    };
    if (code < 1 || code > vfsLastCode)
        return "Unknown";
    return names[code];
}

const char* IVolumeBase::mountString(qint32 deviceKind)
{
    switch (deviceKind) {
    case vdkInternal:
        return "internal";
    case vdkUSB:
        return "USB";
    case vdkNetwork:
        return "net";
    case vdkVirtual:
        return "virtual";
    default:
        return "unknown";
    }
}

const char* IVolumeBase::roleString(qint32 role)
{
    static const char* const names[] = {"Unknown", "No role", "Preboot", "VM", "Recovery", "Update", "System", "Data"};
    if (role < 0 || role > vrData)
        return nullptr;
    return names[role];
}

QStringList IVolumeBase::getListOfEjectableMedia() const
{
    QStringList urls;
    for (const int slot : m_table->indexList) {
        const ItemPtr& item = m_table->items[slot];
        if (item && (item->deviceKind == vdkUSB || item->hasFlag(vifRemovable)))
            urls.append(QString::fromUtf8(item->mountURL));
    }
    return urls;
}

// ---------------------------------------------------------------------------------------------
// Filling and state

bool IVolumeBase::fill()
{
    VolumeSourceSnapshot snapshot;
    QString error;
    if (!m_source || !m_source->read(&snapshot, &error)) {
        QVLog(QStringLiteral("Cannot read the mounted volumes: %@"), error);
        // Readers waiting for the first fill must not wait for ever.
        m_baseFilled = true;
        emit filled();
        return false;
    }
    ++m_fillGeneration;
    m_table = Table::build(snapshot);
    m_baseFilled = true;
    ensureWatching();
    emit filled();
    return true;
}

void IVolumeBase::fillInBackground()
{
    if (m_fillThread || !m_source)
        return;
    auto job = std::make_shared<BackgroundFill>();
    job->generation = ++m_fillGeneration;
    m_background = job;
    const IVolumeSource* source = m_source.get();
    m_fillThread = QThread::create([job, source] {
        VolumeSourceSnapshot snapshot;
        job->ok = source->read(&snapshot);
        if (job->ok)
            job->table = Table::build(snapshot);
    });
    connect(m_fillThread, &QThread::finished, this, &IVolumeBase::onBackgroundFillFinished);
    m_fillThread->start();
}

void IVolumeBase::onBackgroundFillFinished()
{
    if (!m_fillThread)
        return;
    m_fillThread->wait();
    delete m_fillThread;
    m_fillThread = nullptr;
    const std::shared_ptr<BackgroundFill> job = std::move(m_background);
    // A fill made here meanwhile is newer than what the worker read.
    if (job && job->ok && job->generation == m_fillGeneration)
        m_table = std::move(job->table);
    m_baseFilled = true;
    ensureWatching();
    emit filled();
    const QList<VolumeSourceChanges> held = std::exchange(m_heldChanges, {});
    for (const VolumeSourceChanges& changes : held)
        applySourceChanges(changes);
}

bool IVolumeBase::waitForBaseFilled(int timeoutMs)
{
    if (isBaseFilled())
        return true;
    QEventLoop loop;
    connect(this, &IVolumeBase::filled, &loop, &QEventLoop::quit);
    QTimer timer;
    if (timeoutMs >= 0) {
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(timeoutMs);
    }
    if (!isBaseFilled())
        loop.exec();
    return isBaseFilled();
}

void IVolumeBase::clear()
{
    m_table->clear();
}

void IVolumeBase::defineRootDevices(const QString& rootSource)
{
    m_table->defineRootDevices(rootSource);
}

int IVolumeBase::insertItem()
{
    return m_table->insertItem();
}

bool IVolumeBase::removeItemAtIndex(int index)
{
    return m_table->removeItemAtIndex(index);
}

bool IVolumeBase::removeItem(const VolumeBaseItemRef& item)
{
    const int slot = m_table->slotOf(item.get());
    if (slot < 0)
        return false;
    return m_table->removeItemAtIndex(slot);
}

void IVolumeBase::itemToDefault(VolumeBaseItem& item)
{
    item = VolumeBaseItem();
}

int IVolumeBase::itemCount() const
{
    return int(std::count_if(m_table->items.begin(), m_table->items.end(), [](const ItemPtr& item) { return bool(item); }));
}

VolumeBaseState IVolumeBase::state() const
{
    return m_table->state;
}

VolumeBaseItemRef IVolumeBase::createAndFillItemFromStatfs(const VolumeSourceEntry& entry)
{
    return m_table->createAndFill(entry);
}

void IVolumeBase::fillItemFromStatfs(VolumeBaseItem& item, const VolumeSourceEntry& entry)
{
    QByteArray device = entry.source.toUtf8();
    if (device.startsWith("/dev/"))
        device = device.mid(5);
    item.device = VolumeBaseItem::fitted(device, VolumeBaseItem::kDeviceSize);
    item.fsType = FSTypeFromName(entry.fsTypeName.toUtf8().constData());
    item.mountURL = VolumeBaseItem::fitted(entry.mountPoint, VolumeBaseItem::kURLSize);
    const double total = double(entry.totalBytes) / 1e6;
    item.totalMB = total;
    item.freeMB = double(entry.availableBytes) / 1e6;
    item.usedMB = total - double(entry.freeBytes) / 1e6;
    item.groupUsedMB = -1;
    item.groupPartner.clear();
    item.flags = 0;
}

void IVolumeBase::fillItemFromDADict(VolumeBaseItem& item, const VolumeSourceEntry& entry)
{
    // sysfs pads vendor names with blanks ("ATA     "): each part trimmed, then the pair.
    QByteArray work = VolumeBaseItem::fitted((entry.vendor.trimmed() + QLatin1Char(' ') + entry.model.trimmed()).trimmed(),
                                             VolumeBaseItem::kNameSize);
    item.vendorModel = VolumeBaseItem::fitted(work, VolumeBaseItem::kVendorModelSize);

    if (item.fsType == vfsUnknown && !item.device.isEmpty()) {
        if (!entry.mediaName.isEmpty())
            item.device = VolumeBaseItem::fitted(entry.mediaName, VolumeBaseItem::kDeviceFromMediaSize);
        if (!entry.volumeKind.isEmpty())
            item.fsType = FSTypeFromName(entry.volumeKind.toUtf8().constData());
    }

    item.deviceKind = entry.deviceKind;
    if (item.deviceKind == vdkNetwork) {
        // A share is known by its URL: "smb:" before "//server/share" unless the source is a URL already.
        if (item.device.contains("://"))
            work = item.device;
        else if (item.fsType == vfsAFPFS)
            work = "afp:" + item.device;
        else if (item.fsType == vfsSMBFS)
            work = "smb:" + item.device;
        item.device = VolumeBaseItem::fitted(work, VolumeBaseItem::kDeviceSize);
    }

    if (!entry.volumeName.isEmpty())
        item.name = VolumeBaseItem::fitted(entry.volumeName, VolumeBaseItem::kNameSize);
    if (!entry.volumePath.isEmpty())
        item.mountURL = VolumeBaseItem::fitted(VolumeBaseItem::fileURLTextForPath(entry.volumePath),
                                               VolumeBaseItem::kURLFromDescriptionSize);
    item.bsdUnit = entry.bsdUnit;
    item.volumeUUID = VolumeBaseItem::fitted(entry.volumeUUID, VolumeBaseItem::kUUIDSize);
    if (!entry.diskImagePath.isEmpty())
        item.diskImagePath = VolumeBaseItem::fitted(entry.diskImagePath, VolumeBaseItem::kDiskImagePathSize);

    static const QList<qint32> anonymousFileSystems = {vfsNFS, vfsOSXFUSE, vfsMACFUSE, vfsPCloudFS, vfsFUSE};
    if (item.deviceKind == vdkNetwork && item.device.isEmpty() && item.vendorModel.isEmpty()
        && item.volumeUUID.isEmpty() && anonymousFileSystems.contains(item.fsType))
        item.deviceKind = vdkNetworkNoID;

    item.flags = 0;
    if (entry.removable)
        item.flags |= vifRemovable;
}

void IVolumeBase::fillAdditionalItemWithDADisk(VolumeBaseItem& item, const VolumeSourceEntry& entry)
{
    if (!entry.hasMedium) {
        item.role = vrNoRole;
        return;
    }
    const QString group = entry.volumeGroupUUID.startsWith(QLatin1String("00000000")) ? QString() : entry.volumeGroupUUID;
    item.osVersion.version = entry.systemVersion;
    const qint64 version = entry.systemVersion;
    if (!entry.roles.isEmpty()) {
        item.role = roleFromText(entry.roles.first());
        if (item.role == vrSystem || item.role == vrData)
            item.flags |= groupVersionFlag(version);
        item.groupUUID = VolumeBaseItem::fitted(group, VolumeBaseItem::kUUIDSize);
        return;
    }
    if (group.isEmpty()) {
        item.role = vrNoRole;
        item.groupUUID.clear();
        return;
    }
    const quint64 flag = groupVersionFlag(version);
    item.role = flag ? vrSystem : vrNoRole;
    item.flags |= flag;
    item.groupUUID = VolumeBaseItem::fitted(group, VolumeBaseItem::kUUIDSize);
}

void IVolumeBase::correctGroupDataItem(const VolumeBaseItemRef& item)
{
    const int slot = m_table->slotOf(item.get());
    if (slot >= 0)
        m_table->correctGroupDataItem(*m_table->items[slot]);
}

void IVolumeBase::correctGroupData()
{
    for (const ItemPtr& item : m_table->items)
        if (item)
            m_table->correctGroupDataItem(*item);
}

bool IVolumeBase::correctDIPaths()
{
    if (!m_diskImageInfo)
        return false;
    const QVariant info = m_diskImageInfo();
    if (!info.isValid())
        return false;
    // Mount point -> image, as the tool lists the attached images.
    QList<QPair<QString, QString>> attached;
    for (const QVariant& image : info.toMap().value(QStringLiteral("images")).toList()) {
        const QVariantMap map = image.toMap();
        const QString imagePath = map.value(QStringLiteral("image-path")).toString();
        if (imagePath.isEmpty())
            continue;
        for (const QVariant& entity : map.value(QStringLiteral("system-entities")).toList()) {
            const QString mountPoint = entity.toMap().value(QStringLiteral("mount-point")).toString();
            if (!mountPoint.isEmpty())
                attached.append({QDir::cleanPath(mountPoint), imagePath});
        }
    }
    for (const ItemPtr& item : m_table->items) {
        if (!item || item->deviceKind != vdkVirtual)
            continue;
        const QString mountPoint = item->strMountPoint();
        for (const auto& [point, image] : attached) {
            if (!mountPoint.isEmpty() && point == mountPoint) {
                item->diskImagePath = VolumeBaseItem::fitted(image, VolumeBaseItem::kDiskImagePathSize);
                break;
            }
        }
    }
    return true;
}

bool IVolumeBase::correctDIPath(const VolumeBaseItemRef& item)
{
    if (!testItem(item))
        return false;
    return correctDIPaths() && !item->diskImagePath.isEmpty();
}

bool IVolumeBase::testItem(const VolumeBaseItemRef& item) const
{
    return m_table->slotOf(item.get()) >= 0;
}

bool IVolumeBase::testItem(const VolumeBaseItem* item) const
{
    // Values below 100 were never records.
    if (reinterpret_cast<quintptr>(item) < 100)
        return false;
    return m_table->slotOf(item) >= 0;
}

QByteArray IVolumeBase::rootDevice() const
{
    return m_table->rootDevice;
}

QByteArray IVolumeBase::rootSnapshotDevice() const
{
    return m_table->rootSnapshotDevice;
}

// ---------------------------------------------------------------------------------------------
// Walk

void IVolumeBase::sortIndex()
{
    m_table->sortIndex();
}

bool IVolumeBase::isItemFiltering(const VolumeBaseItem& item, qint32 filter)
{
    if (filter & vflSystemPaths) {
        for (const char* prefix : {"/System/Volumes", "/dev", "/private/var/vm", "/home"})
            if (startsWith(item.mountURL, prefix))
                return false;
    }
    if ((filter & vflNetwork) && item.deviceKind == vdkNetwork)
        return false;
    if ((filter & vflHFS) && item.fsType == vfsHFS)
        return false;
    if ((filter & vflTemporary) && startsWith(item.mountURL, "/private/var/folders") && item.fsType == vfsReserved11)
        return false;
    if ((filter & vflHelperRoles) && item.role >= vrPreboot && item.role <= vrUpdate)
        return false;
    if ((filter & vflData) && item.role == vrData)
        return false;
    if ((filter & vflMSDOS) && item.fsType == vfsMSDOS)
        return false;
    if ((filter & vflAPFS) && (item.fsType == vfsAPFS || item.fsType == vfsReserved9))
        return false;
    if ((filter & vflNetworkNoID) && item.deviceKind == vdkNetworkNoID)
        return false;
    return true;
}

VolumeBaseItemRef IVolumeBase::firstItemWithFilter(qint32 filter)
{
    Table::Walk& walk = m_table->walk;
    walk = Table::Walk();
    walk.filter = filter;
    for (const int slot : m_table->indexList) {
        const ItemPtr& item = m_table->items[slot];
        if (item && isItemFiltering(*item, filter))
            walk.indexList.append(slot);
    }
    walk.count = int(walk.indexList.size());
    if (walk.count == 0)
        return {};
    walk.currentIndex = 0;
    return m_table->items[walk.indexList.first()];
}

VolumeBaseItemRef IVolumeBase::nextItem()
{
    Table::Walk& walk = m_table->walk;
    while (walk.currentIndex >= 0 && walk.currentIndex + 1 < walk.count) {
        ++walk.currentIndex;
        // A record removed since the walk began is passed over.
        if (const ItemPtr& item = m_table->items[walk.indexList[walk.currentIndex]])
            return item;
    }
    return {};
}

QList<VolumeBaseItemRef> IVolumeBase::sortedItems() const
{
    QList<VolumeBaseItemRef> result;
    for (const int slot : m_table->indexList)
        if (const ItemPtr& item = m_table->items[slot])
            result.append(item);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Lookups

VolumeBaseItemRef IVolumeBase::findRef(const std::function<bool(const VolumeBaseItem&)>& match) const
{
    return m_table->find(match);
}

VolumeBaseItemRef IVolumeBase::itemWithDevice(const char* device) const
{
    if (!device || !*device)
        return {};
    const QByteArray text(device);
    return findRef([&](const VolumeBaseItem& item) { return item.device == text; });
}

VolumeBaseItemRef IVolumeBase::itemWithDevice(const QString& device) const
{
    return itemWithDevice(device.toUtf8().constData());
}

VolumeBaseItemRef IVolumeBase::itemWithUUID(const char* uuid) const
{
    if (!uuid || !*uuid)
        return {};
    const QByteArray text(uuid);
    return findRef([&](const VolumeBaseItem& item) { return item.volumeUUID == text; });
}

VolumeBaseItemRef IVolumeBase::itemWithUUID(const QString& uuid) const
{
    return itemWithUUID(uuid.toUtf8().constData());
}

VolumeBaseItemRef IVolumeBase::itemWithMountPointURL(const char* url) const
{
    if (!url || !*url)
        return {};
    const QByteArray text(url);
    return findRef([&](const VolumeBaseItem& item) { return item.mountURL == text; });
}

VolumeBaseItemRef IVolumeBase::itemWithMountPointURL(const QString& url) const
{
    return itemWithMountPointURL(url.toUtf8().constData());
}

VolumeBaseItemRef IVolumeBase::itemWithMountPointURLNoRole(const char* url, qint32 role) const
{
    if (!url || !*url)
        return {};
    const QByteArray text(url);
    return findRef([&](const VolumeBaseItem& item) { return item.role != role && item.mountURL == text; });
}

VolumeBaseItemRef IVolumeBase::itemWithLocalURLNoRole(const char* url, qint32 role) const
{
    if (!url || !*url)
        return {};
    const QByteArray text(url);
    ItemPtr best;
    for (const ItemPtr& item : m_table->items) {
        if (!item || item->role == role || item->mountURL.isEmpty() || !text.startsWith(item->mountURL))
            continue;
        if (!best || item->mountURL.size() > best->mountURL.size())
            best = item;
    }
    return best;
}

VolumeBaseItemRef IVolumeBase::itemWithLocalURLNoRole(const QString& url, qint32 role) const
{
    return itemWithLocalURLNoRole(url.toUtf8().constData(), role);
}

VolumeBaseItemRef IVolumeBase::itemWithNetworkURL(const char* url) const
{
    if (!url || !*url)
        return {};
    const QByteArray text(url);
    return findRef([&](const VolumeBaseItem& item) { return item.deviceKind == vdkNetwork && item.device == text; });
}

VolumeBaseItemRef IVolumeBase::itemWithNetworkURL(const QString& url) const
{
    return itemWithNetworkURL(url.toUtf8().constData());
}

VolumeBaseItemRef IVolumeBase::itemWithRoleGroupUUID(qint32 role, const char* groupUUID) const
{
    if (!groupUUID || !*groupUUID)
        return {};
    const QByteArray text(groupUUID);
    return findRef([&](const VolumeBaseItem& item) { return item.role == role && item.groupUUID == text; });
}

VolumeBaseItemRef IVolumeBase::imageItemWithPath(const QString& path) const
{
    const QByteArray text = path.toUtf8();
    return findRef([&](const VolumeBaseItem& item) {
        return item.deviceKind == vdkVirtual && !item.diskImagePath.isEmpty() && item.diskImagePath == text;
    });
}

VolumeBaseItemRef IVolumeBase::itemWithDILocation(const VolumeLocationKey& location)
{
    if (!location.active || location.fullPath.isEmpty())
        return {};
    if (VolumeBaseItemRef item = imageItemWithPath(location.fullPath))
        return item;
    // The disk-image tool knows which image each of its volumes comes from.
    return correctDIPaths() ? imageItemWithPath(location.fullPath) : VolumeBaseItemRef();
}

QString IVolumeBase::diskImageMountPount(const QString& diskImagePath)
{
    if (diskImagePath.isEmpty())
        return {};
    VolumeBaseItemRef item = imageItemWithPath(diskImagePath);
    if (!item && correctDIPaths())
        item = imageItemWithPath(diskImagePath);
    return item ? item->strMountPoint() : QString();
}

VolumeBaseItemRef IVolumeBase::itemWithLocation(const VolumeLocationKey& location) const
{
    VolumeBaseItemRef item;
    if (!location.volumeUUID.isEmpty())
        item = itemWithUUID(location.volumeUUID.constData());
    else if (!location.urlStr.isEmpty() && location.network)
        item = itemWithNetworkURL(location.urlStr.constData());
    else if (!location.mountPoint.isEmpty())
        item = itemWithMountPointURL(VolumeBaseItem::fileURLTextForPath(location.mountPoint).constData());
    if (!item && (location.deviceType == 0 || location.deviceType == 1) && !location.groupVolumeUUID.isEmpty())
        item = itemWithRoleGroupUUID(vrSystem, location.groupVolumeUUID.constData());
    return item;
}

bool IVolumeBase::findGroupWithLocationSystemItemDataItem(const VolumeLocationKey& location,
                                                          VolumeBaseItemRef* systemItem,
                                                          VolumeBaseItemRef* dataItem) const
{
    const VolumeBaseItemRef item = itemWithLocation(location);
    if (!item || item->groupPartner.isEmpty())
        return false;
    const VolumeBaseItemRef partner = itemWithDevice(item->groupPartner.constData());
    if (!partner)
        return false;
    const bool itemIsSystem = item->role == vrSystem;
    if (systemItem)
        *systemItem = itemIsSystem ? item : partner;
    if (dataItem)
        *dataItem = itemIsSystem ? partner : item;
    return true;
}

VolumeLocationKey IVolumeBase::keyForLocation(const ILocation& location)
{
    VolumeLocationKey key;
    key.volumeUUID = location.getVolumeUUID().toUtf8();
    key.urlStr = location.getURLStr().toUtf8();
    key.network = location.isNetwork();
    key.mountPoint = location.getMountPoint();
    key.deviceType = location.getDeviceType();
    key.groupVolumeUUID = location.getGroupVolumeUUID().toUtf8();
    key.active = location.isActive();
    return key;
}

VolumeBaseItemRef IVolumeBase::itemWithLocation(const ILocation& location) const
{
    return itemWithLocation(keyForLocation(location));
}

VolumeBaseItemRef IVolumeBase::itemWithDILocation(ILocation& location)
{
    VolumeLocationKey key = keyForLocation(location);
    if (!key.active)
        return {};
    key.fullPath = location.getFullPath();
    return itemWithDILocation(key);
}

bool IVolumeBase::findGroupWithLocationSystemItemDataItem(const ILocation& location, VolumeBaseItemRef* systemItem,
                                                          VolumeBaseItemRef* dataItem) const
{
    return findGroupWithLocationSystemItemDataItem(keyForLocation(location), systemItem, dataItem);
}

bool IVolumeBase::syncLocation(ILocation& location) const
{
    const VolumeBaseItemRef item = itemWithLocation(location);
    if (!item) {
        location.setActive(false);
        return false;
    }
    location.setupFromVBI(VolumeBaseLocationSource::locationItemFrom(*item));
    return !location.getFullPath().isNull();
}

// ---------------------------------------------------------------------------------------------
// Events

void IVolumeBase::ensureWatching()
{
    if (m_source && !m_source->isWatching() && QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread())
        startWatching();
}

bool IVolumeBase::startWatching(QString* error)
{
    if (!m_source) {
        if (error)
            *error = QStringLiteral("No volume source");
        return false;
    }
    return m_source->startWatching([this](const VolumeSourceChanges& changes) { applySourceChanges(changes); }, error);
}

void IVolumeBase::stopWatching()
{
    if (m_source)
        m_source->stopWatching();
}

bool IVolumeBase::isWatching() const
{
    return m_source && m_source->isWatching();
}

VolumeBaseItemRef IVolumeBase::itemWithMountId(int mountId) const
{
    if (mountId < 0)
        return {};
    return findRef([&](const VolumeBaseItem& item) { return item.mountId == mountId; });
}

void IVolumeBase::applySourceChanges(const VolumeSourceChanges& changes)
{
    if (m_fillThread) {
        // The table being built may or may not hold these yet: apply them to it once it is here.
        m_heldChanges.append(changes);
        return;
    }
    bool announce = false;
    bool reload = false;
    for (const VolumeSourceEntry& entry : changes.unmounted) {
        VolumeBaseItemRef item = itemWithMountId(entry.mountId);
        if (!item && entry.mountId < 0)
            item = itemWithMountPointURL(VolumeBaseItem::fileURLTextForPath(entry.mountPoint).constData());
        if (item)
            unmountItem(item);
        announce = true;
        reload = true;
    }
    for (const VolumeSourceEntry& entry : changes.changed) {
        if (const VolumeBaseItemRef item = itemWithMountId(entry.mountId)) {
            const QString before = item->strMountPoint();
            refreshItem(item, entry);
            const QString after = item->strMountPoint();
            if (before != after)
                emit deviceRenamed(before, after);
            announce = true;
        } else {
            mountEntry(entry);
            reload = true;
        }
    }
    for (const VolumeSourceEntry& entry : changes.mounted) {
        if (const VolumeBaseItemRef item = itemWithMountId(entry.mountId)) {
            refreshItem(item, entry);
            announce = true;
        } else {
            mountEntry(entry);
        }
        reload = true;
    }
    if (announce) {
        sortIndex();
        emit volumeBaseUpdated();
    }
    if (reload)
        reloadDiskList();
}

void IVolumeBase::mountEntry(const VolumeSourceEntry& entry)
{
    m_table->createAndFill(entry);
    emit deviceMounted(entry.mountPoint);
    // Announced once the mounts have settled; each further mount starts the wait again.
    m_mountPending = true;
    m_mountAnnounce.start();
}

void IVolumeBase::unmountItem(const VolumeBaseItemRef& item)
{
    if (!item->groupPartner.isEmpty()) {
        if (const VolumeBaseItemRef partner = itemWithDevice(item->groupPartner.constData())) {
            const int slot = m_table->slotOf(partner.get());
            m_table->items[slot]->groupPartner.clear();
            m_table->items[slot]->groupUsedMB = -1;
        }
    }
    const QString mountPoint = item->strMountPoint();
    removeItem(item);
    emit deviceUnmounted(mountPoint);
}

bool IVolumeBase::refreshItem(const VolumeBaseItemRef& item, const VolumeSourceEntry& entry)
{
    const int slot = m_table->slotOf(item.get());
    if (slot < 0)
        return false;
    VolumeBaseItem& record = *m_table->items[slot];
    // Same slot, same record: holders of the record see the new state.
    const QByteArray imagePath = record.diskImagePath;
    Table::fillRecord(record, entry);
    if (record.diskImagePath.isEmpty())
        record.diskImagePath = imagePath;
    m_table->correctGroupDataItem(record);
    Table::addAccessFlags(record, entry);
    return true;
}

void IVolumeBase::deviceNotifyMount(const QString& mountPoint)
{
    VolumeSourceSnapshot snapshot;
    const QString clean = QDir::cleanPath(mountPoint);
    if (m_source && !mountPoint.isEmpty() && m_source->read(&snapshot)) {
        for (const VolumeSourceEntry& entry : snapshot.entries) {
            if (entry.mountPoint == clean) {
                mountEntry(entry);
                reloadDiskList();
                return;
            }
        }
    }
    QVLog(QStringLiteral("ERR Зачитать %@"), mountPoint);
}

void IVolumeBase::deviceNotifyUnmount(const QByteArray& mountURL)
{
    if (const VolumeBaseItemRef item = itemWithMountPointURL(mountURL.constData()))
        unmountItem(item);
    sortIndex();
    emit volumeBaseUpdated();
    reloadDiskList();
}

void IVolumeBase::deviceNotifyRename(const QByteArray& oldMountURL, const QByteArray& newMountURL, const QString& name)
{
    const VolumeBaseItemRef item = itemWithMountPointURL(oldMountURL.constData());
    if (!item)
        return;
    const int slot = m_table->slotOf(item.get());
    VolumeBaseItem& record = *m_table->items[slot];
    const QString before = record.strMountPoint();
    record.name = VolumeBaseItem::fitted(name, VolumeBaseItem::kNameSize);
    record.mountURL = VolumeBaseItem::fitted(newMountURL, VolumeBaseItem::kURLSize);
    sortIndex();
    emit volumeBaseUpdated();
    emit deviceRenamed(before, record.strMountPoint());
}

void IVolumeBase::updateDiskList()
{
    if (!m_mountPending)
        return;
    m_mountPending = false;
    sortIndex();
    emit volumeBaseUpdated();
}

void IVolumeBase::setMountAnnounceDelay(int milliseconds)
{
    m_mountAnnounce.setInterval(qMax(0, milliseconds));
}

void IVolumeBase::reloadDiskList()
{
    if (m_reloadDiskList)
        m_reloadDiskList();
}

// ---------------------------------------------------------------------------------------------
// Debug listings

QStringList IVolumeBase::itemDebugLines(const VolumeBaseItem& item)
{
    const char* access = item.hasFlag(vifReadOnly) ? "RO" : item.hasFlag(vifNotWritable) ? "RR" : "WR";
    const char* group = item.hasFlag(vifBigSur) ? "SUR" : item.hasFlag(vifMonterey) ? "Monterey(12)" : "";
    const QByteArray device = item.deviceKind == vdkNetwork ? QByteArray("Network") : item.device;
    const char* role = roleString(item.role);
    QStringList lines;
    lines << QVCFormat("volume  %-10s :: %-20s %-70s %-6s %-10s %-30s %-8s %-7s %s %s %s", device.constData(),
                       item.name.constData(), item.strMountPoint().toUtf8().constData(),
                       fileSystemString(item.fsType), item.hasFlag(vifRemovable) ? "removable" : "fixed",
                       item.vendorModel.constData(), mountString(item.deviceKind), role ? role : "", access,
                       item.volumeUUID.constData(), group);
    if (item.role == vrSystem && !item.groupUUID.isEmpty())
        lines << QVCFormat("\tdata/group %s", item.groupUUID.constData());
    if (item.deviceKind == vdkNetwork)
        lines << QVCFormat("\t%s", item.device.constData());
    if (item.deviceKind == vdkVirtual && !item.diskImagePath.isEmpty())
        lines << QVCFormat("\tSrc Disk Image %s", item.diskImagePath.constData());
    return lines;
}

void IVolumeBase::printItem(const VolumeBaseItemRef& item)
{
    if (!item)
        return;
    for (const QString& line : itemDebugLines(*item)) {
        emit processMessage(line, kOptBytesFullLog);
        QVDebugMessage(QStringLiteral("%@"), line);
    }
}

void IVolumeBase::printList()
{
    if (!g_fullLogDebug.load())
        return;
    emit processMessage(QString::fromLatin1(kListFrame), kOptBytesFullLog);
    for (const VolumeBaseItemRef& item : sortedItems())
        printItem(item);
    emit processMessage(QString::fromLatin1(kListFrame), kOptBytesFullLog);
}

void IVolumeBase::printFiltered(qint32 filter)
{
    for (VolumeBaseItemRef item = firstItemWithFilter(filter); item; item = nextItem())
        printItem(item);
}

void IVolumeBase::logList() const
{
    QVLog(QString::fromLatin1(kListFrame));
    for (const VolumeBaseItemRef& item : sortedItems())
        logItem(item);
    QVLog(QString::fromLatin1(kListFrame));
}

void IVolumeBase::logItem(const VolumeBaseItemRef& item) const
{
    if (!item)
        return;
    for (const QString& line : itemDebugLines(*item))
        QVLog(QStringLiteral("%@"), line);
}

// ---------------------------------------------------------------------------------------------
// Kept with the table

bool IVolumeBase::findGroupForItem(const VolumeBaseItemRef& item) const
{
    // Only volumes of a leaf medium can belong to a volume group; this system has none.
    return item && item->bsdUnit < 0;
}

bool IVolumeBase::duUpdateVolumeSizeInfo(const QString& path, qint64* totalMB, qint64* usedMB, qint64* freeMB)
{
    const platform::VolumeSpace space = platform::VolumeStat::statWithTimeout(path, 5000);
    if (!space.ok)
        return false;
    if (totalMB)
        *totalMB = qint64(space.totalBytes / 1000000);
    if (usedMB)
        *usedMB = qint64((space.totalBytes - qMin(space.totalBytes, space.freeBytes)) / 1000000);
    if (freeMB)
        *freeMB = qint64(space.availableBytes / 1000000);
    return true;
}

bool IVolumeBase::getUsedSize(const QString& volumePath, qint64* usedMB, qint64* groupUsedMB)
{
    Q_UNUSED(groupUsedMB);
    QString mountPoint = volumePath;
    if (volumePath.startsWith(QLatin1String("/dev/")))
        mountPoint = IDiskUtil::getMountPointForDevice(volumePath.mid(5));
    qint64 used = -1;
    if (!mountPoint.isEmpty() && !duUpdateVolumeSizeInfo(mountPoint, nullptr, &used, nullptr))
        used = -1;
    if (usedMB)
        *usedMB = used;
    return false;
}
