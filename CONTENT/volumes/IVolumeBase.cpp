/*
 * Holds the live table of mounted volumes behind one object and replaces it whole: a fill builds a
 * new Table from a snapshot of the source and swaps it in, so records handed out earlier stay
 * alive but stop belonging to the table. A fill runs either here, through fill(), or on a worker
 * whose result onBackgroundFillFinished() takes over. A generation counter decides between the
 * two, so that an older reading does not overwrite a newer one. Change reports held during a
 * worker's fill are applied afterwards or by the next fill(). The walk and the listings read the
 * slots through the sorted index and skip empty ones.
 */
#include "IVolumeBaseTable.h"

#include "IDiskUtil.h"
#include "LinuxVolumeSource.h"
#include "MessageOptions.h"
#include "QVFormat.h"
#include "QVLog.h"
#include "VolumeBaseLocationSource.h"

#include "platform/Bundle.h"
#include "platform/ProcessRunner.h"
#include "platform/ProcessWatcher.h"
#include "platform/PropertyList.h"
#include "platform/VolumeStat.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

#include <algorithm>

// The table's life (the shared table, fills), its texts, the walk and the debug listings. The
// records are filled in IVolumeBaseRecords.cpp, looked up in IVolumeBaseLookups.cpp and kept up to
// date in IVolumeBaseEvents.cpp.

using ItemPtr = std::shared_ptr<VolumeBaseItem>;

namespace {

// Not owned. While it is set, shared() returns it before it would create or touch the
// application's own table.
IVolumeBase* g_sharedOverride = nullptr;
IVolumeBase* g_sharedInstance = nullptr;

// Runs when the application object goes, before the process takes down its statics.
void finishSharedBackgroundWork()
{
    if (g_sharedInstance)
        g_sharedInstance->finishBackgroundWork();
}

constexpr const char* kListFrame = "============================================================";

bool startsWith(const QByteArray& text, const char* prefix)
{
    return text.startsWith(prefix);
}

} // namespace

// ---------------------------------------------------------------------------------------------

IVolumeBase::IVolumeBase(std::unique_ptr<IVolumeSource> source, QObject* parent)
    : QObject(parent)
    , m_source(std::move(source))
    , m_table(std::make_unique<Table>())
{
    // Each start of the timer gives one call of updateDiskList(), not a repeating series.
    m_mountAnnounce.setSingleShot(true);
    m_mountAnnounce.setInterval(kDefaultMountAnnounceDelayMs);
    connect(&m_mountAnnounce, &QTimer::timeout, this, &IVolumeBase::updateDiskList);
    // Default provider of the attached images. A missing tool, a failed run and output that is no
    // property list all give an invalid QVariant, so the caller has one case to test. Error output
    // is discarded to leave the property list alone in run.out.
    m_diskImageInfo = [] {
        const QString tool = platform::Bundle::main().pathForResource(QStringLiteral("hdiutil"));
        if (tool.isEmpty())
            return QVariant();
        platform::ProcessRequest procRequest(tool, {QStringLiteral("info"), QStringLiteral("-plist")});
        procRequest.outputMode = platform::ProcessRequest::OutputMode::ErrorDiscarded;
        const platform::RunResult run = platform::ProcessRunner::run(procRequest, 30000);
        QVariant value;
        if (!run.success() || !platform::PropertyList::fromData(run.out, &value))
            return QVariant();
        return value;
    };
}

// The worker reads through a raw pointer to m_source, so it must have ended before the members go.
// Its table is dropped here without a hand-over.
IVolumeBase::~IVolumeBase()
{
    stopWatching();
    if (m_fillThread) {
        m_fillThread->wait();
        delete m_fillThread;
    }
}

// An installed override wins on each call, even after the real instance was made. Otherwise the
// static initializer builds the instance once, on the first call that gets that far.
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
        // Set before the post routine is registered, because that routine finds the table through
        // this pointer when the application object is destroyed.
        g_sharedInstance = base;
        qAddPostRoutine(finishSharedBackgroundWork);
        return base;
    }();
    // Repeated on later calls because the first one may come before an application object exists,
    // when watching cannot start yet.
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
    // Exact names are tried before the general FUSE rule, and that order matters: "fuse.exfat" is
    // found in the list and gives vfsExFAT, while "fuse.sshfs" is not listed and falls through to
    // vfsFUSE. The comparison is case-sensitive, so "NTFS" gives vfsUnknown.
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
    // Indexed directly by the file system code, so the order must follow the codes. The 24 entries
    // cover 0 to 23; a new code needs an entry here and in fileSystemReadableString() before
    // vfsLastCode grows, or the lookup reads past the end.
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
    // Must stay in step with the array in fileSystemString(): same length, same order.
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

// Unlike the other text functions this one returns nullptr for a code out of range, negative ones
// included, so a caller has to test the result before formatting it, as itemDebugLines() does.
const char* IVolumeBase::roleString(qint32 role)
{
    static const char* const names[] = {"Unknown", "No role", "Preboot", "VM", "Recovery", "Update", "System", "Data"};
    if (role < 0 || role > vrData)
        return nullptr;
    return names[role];
}

// USB volumes are listed even when they do not carry the removable flag. The result follows the
// display order of the last sort.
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
    // The table and the watch's reports come from one reading: what was mounted or went since the
    // last report is announced first, and no later report is measured against an older table.
    // Reports held for a worker's fill are older still: they go first. A worker that reads
    // meanwhile is not waited for; its table is older than this one.
    ensureWatching();
    VolumeSourceSnapshot snapshot;
    QString error;
    // Remembered because applying reports can run listeners, and one of them may call fill()
    // itself. If the counter has moved after catchUp(), that inner fill has already installed a
    // newer table and this snapshot must not replace it.
    const auto generation = m_fillGeneration;
    // The previous value is kept and put back after the reading, so a nested fill() does not
    // switch the flag off for the outer one.
    const bool catchingUp = std::exchange(m_catchingUp, true);
    // The held list is emptied before the first report is applied; a nested fill() then finds none
    // left and cannot apply the same report twice.
    for (const VolumeSourceChanges& held : std::exchange(m_heldChanges, {}))
        applySourceChanges(held);
    const bool read = m_source && m_source->catchUp(&snapshot, &error);
    m_catchingUp = catchingUp;
    if (!read) {
        QVLog(QStringLiteral("Cannot read the mounted volumes: %@"), error);
        // Readers waiting for the first fill must not wait for ever.
        m_baseFilled = true;
        emit filled();
        return false;
    }
    // A fill made by a listener of those announcements read after this one.
    if (m_fillGeneration != generation)
        return true;
    // Also outdates a worker still reading. If its job was given generation 5, the counter is now
    // 6, and onBackgroundFillFinished() discards the job's table because the two differ.
    ++m_fillGeneration;
    m_table = Table::build(snapshot);
    m_baseFilled = true;
    emit filled();
    return true;
}

// One worker at a time: a second call while m_fillThread is set does nothing, and so does a call
// without a source.
void IVolumeBase::fillInBackground()
{
    if (m_fillThread || !m_source)
        return;
    // Shared by the worker and this object. The worker writes ok and table, and this side reads
    // them after waiting for the thread, so they need no lock.
    auto job = std::make_shared<BackgroundFill>();
    job->generation = ++m_fillGeneration;
    m_background = job;
    // The worker gets the bare source and not this object, so it cannot touch m_table. The source
    // has to outlive the thread, which is why the destructor and finishBackgroundWork() wait.
    const IVolumeSource* source = m_source.get();
    m_fillThread = QThread::create([job, source] {
        VolumeSourceSnapshot snapshot;
        job->ok = source->read(&snapshot);
        if (job->ok)
            job->table = Table::build(snapshot);
    });
    // The signal is emitted on the worker thread while this object lives on another, so Qt queues
    // the call and the hand-over runs on the table's own thread.
    connect(m_fillThread, &QThread::finished, this, &IVolumeBase::onBackgroundFillFinished);
    m_fillThread->start();
}

// Reached from the queued finished signal or directly from waitForBaseFilled(). After a direct
// call the queued one still arrives, and finding no thread it returns.
void IVolumeBase::onBackgroundFillFinished()
{
    if (!m_fillThread)
        return;
    // The finished signal comes shortly before the thread has really ended, and a QThread must not
    // be deleted while it is running.
    m_fillThread->wait();
    delete m_fillThread;
    m_fillThread = nullptr;
    const std::shared_ptr<BackgroundFill> job = std::move(m_background);
    // A fill made here meanwhile is newer than what the worker read.
    const bool taken = job && job->ok && job->generation == m_fillGeneration;
    if (taken)
        m_table = std::move(job->table);
    // Set even when the read failed or its table was discarded, since it means that the first fill
    // has ended, not that it succeeded. It precedes the signal so that listeners already see
    // isBaseFilled() as true.
    m_baseFilled = true;
    ensureWatching();
    emit filled();
    // The volumes the table now holds: panes and dialogs look their locations up again.
    if (taken)
        emit volumeBaseUpdated();
    // Applied after the new table is in place, because these changes may be missing from what the
    // worker read. The member is emptied first so that listeners running meanwhile do not meet the
    // same reports again.
    const QList<VolumeSourceChanges> held = std::exchange(m_heldChanges, {});
    for (const VolumeSourceChanges& changes : held)
        applySourceChanges(changes);
}

// Watching stops first so that no new reports come in during the wait. The worker's result is
// thrown away without emitting filled(), and clearing m_fillThread turns a finished call still in
// the queue into a no-op.
void IVolumeBase::finishBackgroundWork()
{
    stopWatching();
    if (m_fillThread) {
        m_fillThread->wait();
        delete m_fillThread;
        m_fillThread = nullptr;
        m_background.reset();
    }
}

bool IVolumeBase::waitForBaseFilled(int timeoutMs)
{
    if (isBaseFilled())
        return true;
    // The first fill reads in the background: the reader is waited for and its table taken here,
    // with no event pass that could serve a timer, a stop or a tool's output meanwhile (a mount or
    // unmount step at a run's end asks this). Only the table's own thread takes the table; another
    // thread waits for the notice below.
    const bool ownThread = QThread::currentThread() == thread();
    // A negative timeout waits without limit. When the time runs out the worker goes on, and its
    // result is taken later through the finished signal.
    if (ownThread && m_fillThread) {
        if (m_fillThread->wait(timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs)))
            onBackgroundFillFinished();
        return isBaseFilled();
    }
    // No fill under way: only one asked of the loop can come. Never inside a tool's output or end.
    if (ownThread && platform::ProcessWatcher::isHandingOn())
        return false;
    QEventLoop loop;
    connect(this, &IVolumeBase::filled, &loop, &QEventLoop::quit);
    QTimer timer;
    if (timeoutMs >= 0) {
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(timeoutMs);
    }
    // Tested after connecting to filled(). On another thread the fill could end between a test and
    // a later connect; the notice would be missed, and without a time limit the loop would never
    // quit.
    if (!isBaseFilled())
        loop.exec();
    return isBaseFilled();
}

// Leaves m_baseFilled as it was, so after a first fill an emptied table still counts as filled and
// waitForBaseFilled() returns at once.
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

// Removes by record, not by position: one that is no longer in the current table, such as a record
// kept from before a fill(), gives false and changes nothing.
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

// Slots can be empty, so the size of the slot list would count too many; only slots holding a
// record are counted.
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

// Each bit in the filter hides one kind of volume, and one match is enough to hide the record. A
// filter of 0 shows everything.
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
    // A range test that relies on the order of the role codes: Preboot, VM, Recovery and Update
    // lie side by side, with System and Data after them. A role inserted between them would be
    // hidden too.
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

// Collects the matching slots at the start, so nextItem() does not test the filter again. The
// walk's state lives in the table: starting another walk, for instance through printFiltered(),
// ends the one under way, and a fill() drops it with the old table.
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

// With slots 4, 7 and 9 collected and the record in 7 removed after 4 was returned, the next call
// returns the record in 9. After the last slot it returns an empty reference.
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

// Returns a list of its own and leaves the walk alone, so it can be used during one. The
// references keep the records alive even if the table changes while the caller loops.
QList<VolumeBaseItemRef> IVolumeBase::sortedItems() const
{
    QList<VolumeBaseItemRef> result;
    for (const int slot : m_table->indexList)
        if (const ItemPtr& item = m_table->items[slot])
            result.append(item);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Debug listings

QStringList IVolumeBase::itemDebugLines(const VolumeBaseItem& item)
{
    // Read-only takes precedence: a record with both flags shows RO, one that is merely not
    // writable shows RR, and the rest show WR.
    const char* access = item.hasFlag(vifReadOnly) ? "RO" : item.hasFlag(vifNotWritable) ? "RR" : "WR";
    const char* group = item.hasFlag(vifBigSur) ? "SUR" : item.hasFlag(vifMonterey) ? "Monterey(12)" : "";
    // A network volume's device text is its URL, too long for the narrow column, so the column
    // says "Network" and the URL follows on a line of its own.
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
        // The line is passed as an argument and not as the format, so a percent sign in a volume
        // name is printed as it is.
        QVDebugMessage(QStringLiteral("%@"), line);
    }
}

void IVolumeBase::printList()
{
    // Without full debug logging nothing is emitted. logList() has no such condition and writes
    // the same lines to the log.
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

// MB here means 1,000,000 bytes, rounded down. Used counts from all free space but freeMB from the
// available space, so the two need not add up to the total: with 100 GB total, 30 GB free and 25
// GB available the results are 100000, 70000 and 25000. Null outputs are skipped, and on failure
// none is written.
bool IVolumeBase::duUpdateVolumeSizeInfo(const QString& path, qint64* totalMB, qint64* usedMB, qint64* freeMB)
{
    const platform::VolumeSpace space = platform::VolumeStat::statWithTimeout(path, 5000);
    if (!space.ok)
        return false;
    if (totalMB)
        *totalMB = qint64(space.totalBytes / 1000000);
    // The smaller of total and free is subtracted, so a file system reporting more free than total
    // space gives 0 used and not a wrapped or negative number.
    if (usedMB)
        *usedMB = qint64((space.totalBytes - qMin(space.totalBytes, space.freeBytes)) / 1000000);
    if (freeMB)
        *freeMB = qint64(space.availableBytes / 1000000);
    return true;
}

// The result is false in every case, so success has to be read from usedMB: -1 means that no mount
// point was found or its size could not be read. groupUsedMB is never written.
bool IVolumeBase::getUsedSize(const QString& volumePath, qint64* usedMB, qint64* groupUsedMB)
{
    Q_UNUSED(groupUsedMB);
    QString mountPoint = volumePath;
    // mid(5) drops the "/dev/" prefix, so "/dev/sdb1" is looked up as "sdb1". Other paths are
    // taken as mount points unchanged.
    if (volumePath.startsWith(QLatin1String("/dev/")))
        mountPoint = IDiskUtil::getMountPointForDevice(volumePath.mid(5));
    qint64 used = -1;
    if (!mountPoint.isEmpty() && !duUpdateVolumeSizeInfo(mountPoint, nullptr, &used, nullptr))
        used = -1;
    if (usedMB)
        *usedMB = used;
    return false;
}
