#include "IVolumeBaseTable.h"

#include "QVLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

// Events: the source's mount, unmount and move reports applied to the table, and the mounts
// announced once they have settled.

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
    if (m_fillThread && !m_catchingUp) {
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
            if (item->strMountPoint() == QDir::cleanPath(entry.mountPoint)) {
                // A fill took the mount into the table before the watch saw it: the mount is news
                // all the same, and whoever waits for it hears of it.
                refreshItem(item, entry);
                announceMount(entry.mountPoint);
            } else {
                // The record of a mount that went unseen (between a fill and the watch's own
                // reading): the kernel has given its ID to this mount.
                unmountItem(item);
                mountEntry(entry);
            }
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
    announceMount(entry.mountPoint);
}

void IVolumeBase::announceMount(const QString& mountPoint)
{
    emit deviceMounted(mountPoint);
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
