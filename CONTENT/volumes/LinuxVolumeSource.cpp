#include "LinuxVolumeSource.h"

#include "platform/NetworkMounts/NetworkMounts.h"

#include <QThread>

#include <utility>

using platform::DeviceKind;
using platform::MountInfo;
using platform::MountTable;

struct LinuxVolumeSource::ReadResult {
    bool ok = false;
    QList<MountInfo> volumes;
};

namespace {

qint32 deviceKindOf(const MountInfo& mount)
{
    switch (mount.kind) {
    case DeviceKind::Fixed:
        // External storage whatever its bus: a removable or hot-pluggable disk counts as the USB
        // disks do (eSATA, Thunderbolt, SD cards, FireWire).
        return mount.removable || mount.hotplug ? vdkUSB : vdkInternal;
    case DeviceKind::Usb:
        return vdkUSB;
    case DeviceKind::Optical:
        return mount.usb ? vdkUSB : vdkInternal;
    case DeviceKind::DiskImage:
        return vdkVirtual;
    case DeviceKind::Network:
        return vdkNetwork;
    case DeviceKind::Other:
        break;
    }
    return vdkOther;
}

} // namespace

LinuxVolumeSource::LinuxVolumeSource(QObject* parent)
    : QObject(parent)
{
    connect(&m_monitor, &platform::MountMonitor::changed, this, &LinuxVolumeSource::onTableChanged);
}

LinuxVolumeSource::~LinuxVolumeSource()
{
    stopWatching();
    if (m_reader) {
        m_reader->wait();
        delete m_reader;
    }
}

bool LinuxVolumeSource::readTable(MountTable* table, bool sizes, QString* error) const
{
    platform::MountReadOptions options = m_options;
    options.sizes = options.sizes && sizes;
    return m_tablePath.isEmpty() ? table->load(options, error) : table->loadFile(m_tablePath, options, error);
}

bool LinuxVolumeSource::read(VolumeSourceSnapshot* snapshot, QString* error) const
{
    MountTable table;
    if (!readTable(&table, true, error))
        return false;
    if (snapshot)
        *snapshot = snapshotFromTable(table);
    return true;
}

bool LinuxVolumeSource::startWatching(ChangeHandler handler, QString* error)
{
    m_handler = std::move(handler);
    if (m_monitor.isActive())
        return true;
    // What is mounted now is the ground the first change is measured against; sizes play no part.
    MountTable table;
    if (!readTable(&table, false, error))
        return false;
    m_known = table.volumes();
    return m_monitor.start(error);
}

bool LinuxVolumeSource::catchUp(VolumeSourceSnapshot* snapshot, QString* error)
{
    // The watch's state belongs to its own thread; elsewhere this is a plain reading.
    if (!m_monitor.isActive() || QThread::currentThread() != thread())
        return read(snapshot, error);
    MountTable table;
    if (!readTable(&table, true, error))
        return false;
    QList<MountInfo> volumes = table.volumes();
    const VolumeSourceChanges changes = changesBetween(m_known, volumes);
    m_known = std::move(volumes);
    // A read under way may have begun before this one: what it finds is older than what is known now.
    if (m_reader)
        m_readOutdated = true;
    if (snapshot)
        *snapshot = snapshotFromTable(table);
    if (!changes.isEmpty() && m_handler)
        m_handler(changes);
    return true;
}

void LinuxVolumeSource::stopWatching()
{
    m_monitor.stop();
    m_readAgain = false;
    m_readOutdated = false;
    // A read under way has no one to report to any more; it must not outlive the watch.
    if (m_reader) {
        m_reader->wait();
        delete m_reader;
        m_reader = nullptr;
        m_result.reset();
    }
}

bool LinuxVolumeSource::isWatching() const
{
    return m_monitor.isActive();
}

void LinuxVolumeSource::onTableChanged()
{
    startRead();
}

void LinuxVolumeSource::startRead()
{
    if (m_reader) {
        m_readAgain = true;
        return;
    }
    auto result = std::make_shared<ReadResult>();
    m_result = result;
    platform::MountReadOptions options = m_options;
    const QString path = m_tablePath;
    m_reader = QThread::create([result, options, path] {
        MountTable table;
        result->ok = path.isEmpty() ? table.load(options) : table.loadFile(path, options);
        if (result->ok)
            result->volumes = table.volumes();
    });
    connect(m_reader, &QThread::finished, this, &LinuxVolumeSource::onReadFinished);
    m_reader->start();
}

void LinuxVolumeSource::onReadFinished()
{
    if (!m_reader)
        return;
    m_reader->wait();
    delete m_reader;
    m_reader = nullptr;
    const std::shared_ptr<ReadResult> result = std::move(m_result);
    const bool outdated = std::exchange(m_readOutdated, false);
    if (result && result->ok && m_monitor.isActive() && !outdated) {
        const VolumeSourceChanges changes = changesBetween(m_known, result->volumes);
        m_known = result->volumes;
        if (!changes.isEmpty() && m_handler)
            m_handler(changes);
    }
    if (m_readAgain && m_monitor.isActive()) {
        m_readAgain = false;
        startRead();
    }
}

VolumeSourceEntry LinuxVolumeSource::entryFromMount(const MountInfo& mount)
{
    VolumeSourceEntry entry;
    entry.mountId = mount.mountId;
    entry.mountPoint = mount.mountPoint;
    // A share is known by its URL, the form in which locations name it ("sftp://user@host/path").
    const QString shareURL = mount.isNetwork() ? platform::NetworkMounts::urlForMount(mount) : QString();
    entry.source = shareURL.isEmpty() ? mount.source : shareURL;
    entry.fsTypeName = mount.fsType;
    entry.readOnly = mount.readOnly;
    // Without an answer from statvfs nobody knows; the volume then counts as not writable.
    entry.writable = mount.sizesKnown && mount.writable;
    entry.sizesKnown = mount.sizesKnown;
    entry.totalBytes = mount.totalBytes;
    entry.freeBytes = mount.freeBytes;
    entry.availableBytes = mount.availableBytes;

    // The mount-table layer describes every mount it keeps, with or without a device behind it.
    entry.hasDescription = true;
    entry.mediaName = mount.deviceName;
    entry.volumeName = mount.displayName();
    entry.volumeKind = mount.fsType;
    entry.vendor = mount.vendor;
    entry.model = mount.model;
    entry.deviceKind = deviceKindOf(mount);
    entry.volumeUUID = mount.uuid;
    entry.removable = mount.removable || mount.hotplug;
    entry.volumePath = mount.mountPoint;
    entry.diskImagePath = mount.imagePath;
    return entry;
}

VolumeSourceSnapshot LinuxVolumeSource::snapshotFromTable(const MountTable& table)
{
    VolumeSourceSnapshot snapshot;
    for (const MountInfo& mount : table.volumes())
        snapshot.entries.append(entryFromMount(mount));
    if (const auto root = table.findByMountPoint(QStringLiteral("/"))) {
        snapshot.rootSource = root->deviceName.isEmpty() ? root->source
                                                         : QStringLiteral("/dev/") + root->deviceName;
    }
    return snapshot;
}

VolumeSourceChanges LinuxVolumeSource::changesBetween(const QList<MountInfo>& before, const QList<MountInfo>& after)
{
    const platform::MountDiff diff = platform::MountMonitor::diff(before, after);
    VolumeSourceChanges changes;
    for (const MountInfo& mount : diff.added)
        changes.mounted.append(entryFromMount(mount));
    for (const MountInfo& mount : diff.removed)
        changes.unmounted.append(entryFromMount(mount));
    for (const platform::MountChange& change : diff.changed)
        changes.changed.append(entryFromMount(change.after));
    return changes;
}
