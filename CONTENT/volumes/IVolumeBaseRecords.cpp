/*
 * Turns mount-table entries into volume records and keeps them in a fixed number of slots. A full
 * build empties the table, works out the root devices, adds the entries one by one and sorts the
 * display order last. Each entry is filtered, given a slot, filled from its sizes, description and
 * roles, linked to its volume-group partner and then given its access flags. The order matters:
 * the filter needs the root devices, the link needs role and group, and the fill steps reset flags
 * that later steps add to. Slot operations leave their outcome in state.
 */
#include "IVolumeBaseTable.h"

#include "ICommon.h"

#include <algorithm>

// The records: what each takes from its mount-table entry, and the table that holds them.

using ItemPtr = std::shared_ptr<VolumeBaseItem>;

namespace {

bool containsIgnoringCase(const QString& text, const QString& part)
{
    return text.contains(part, Qt::CaseInsensitive);
}

// The names must match exactly, case included. An unknown name gives vrNoneRead, which differs
// from the vrNoRole of a volume that has no role at all.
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
    // 101600 to 119999 gives vifBigSur and 120000 upwards vifMonterey; 101500 gives 0, which also
    // keeps a volume without roles from being taken for a System volume.
    if (version >= 101600 && version < 120000)
        return vifBigSur;
    if (version >= 120000)
        return vifMonterey;
    return 0;
}

// Takes the last folder name: "/mnt/usb/" is cut to "/mnt/usb" and gives "usb".
QString nameOfMountPoint(const QString& mountPoint)
{
    QString path = mountPoint;
    // Stops at one character, so that "/" stays and becomes the name of the root volume.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || path == QLatin1String("/"))
        return path;
    return path.mid(slash + 1);
}

} // namespace

ItemPtr IVolumeBase::Table::find(const std::function<bool(const VolumeBaseItem&)>& match) const
{
    // Slots can be empty anywhere in the array, not just at its end, so each is checked before the
    // test sees it.
    for (const ItemPtr& item : items)
        if (item && match(*item))
            return item;
    return {};
}

// Compares addresses, not contents: a record that has left the table gives -1 even if an equal one
// has replaced it.
int IVolumeBase::Table::slotOf(const VolumeBaseItem* item) const
{
    // An empty slot holds a null pointer, so a null item would otherwise be "found" there.
    if (!item)
        return -1;
    for (int i = 0; i < kMaxItems; ++i)
        if (items[i].get() == item)
            return i;
    return -1;
}

// Takes the lowest free slot, so slots of removed records are used again and slot order need not
// be mount order. indexList is not updated; the new record shows in the display order after the
// next sortIndex.
int IVolumeBase::Table::insertItem()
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

bool IVolumeBase::Table::removeItemAtIndex(int index)
{
    if (index < 0 || index >= kMaxItems) {
        state = vbsIndexOutOfRange;
        return false;
    }
    if (!items[index]) {
        state = vbsSlotEmpty;
        return false;
    }
    // Drops only the table's share: whoever still holds the record can go on reading it. indexList
    // keeps the slot number until sortIndex runs.
    items[index].reset();
    state = vbsDone;
    return true;
}

void IVolumeBase::Table::clear()
{
    rootDevice.clear();
    rootSnapshotDevice.clear();
    // Slots already empty set state to vbsSlotEmpty, so state says nothing useful after this;
    // insertItem sets it anew.
    for (int i = 0; i < kMaxItems; ++i)
        removeItemAtIndex(i);
}

void IVolumeBase::Table::defineRootDevices(const QString& rootSource)
{
    QByteArray text = rootSource.toUtf8();
    // "/dev/sda2" becomes "sda2"; a source outside "/dev" is kept whole.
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
        // In "disk1s1s1" the third "s" is at index 7, so the snapshot is "disk1s1s1" and the root
        // device "disk1s1". "disk1s1" has only two and leaves the snapshot empty.
        if (text.at(i) == 's' && ++seen == 3) {
            rootSnapshotDevice = VolumeBaseItem::fitted(text, VolumeBaseItem::kUUIDSize);
            rootDevice = VolumeBaseItem::fitted(text.left(i), VolumeBaseItem::kUUIDSize);
            return;
        }
    }
}

// Relies on defineRootDevices having run for this table, as the snapshot check reads its results.
bool IVolumeBase::Table::isLeftOut(const VolumeSourceEntry& entry) const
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
    // With the system started from a snapshot, the volume beneath it would show as a second root:
    // for "disk1s1s1" the source "/dev/disk1s1" is left out, while "/dev/disk1s1s1" stays.
    if (!rootSnapshotDevice.isEmpty()
        && entry.source.endsWith(QString::fromUtf8(rootDevice), Qt::CaseInsensitive))
        return true;
    return containsIgnoringCase(point, QStringLiteral("com.apple.TimeMachine"))
        || containsIgnoringCase(entry.source, QStringLiteral("app/Wrapper"));
}

// Also refills an existing record when its mount changes. It starts from the defaults, so nothing
// of the old state is left, and a caller that wants to keep a value must save it first.
void IVolumeBase::Table::fillRecord(VolumeBaseItem& item, const VolumeSourceEntry& entry)
{
    itemToDefault(item);
    // The file manager shows a mount point by its folder name; the description's name follows.
    item.name = VolumeBaseItem::fitted(nameOfMountPoint(entry.mountPoint), VolumeBaseItem::kNameSize);
    // Comes before the description, which tests and rewrites the device and file-system type set
    // here.
    fillItemFromStatfs(item, entry);
    if (entry.hasDescription)
        fillItemFromDADict(item, entry);
    // Comes last because both steps before it set flags to 0 and would wipe the version flag.
    fillAdditionalItemWithDADisk(item, entry);
    item.mountId = entry.mountId;
}

// Only adds flags, so it belongs after fillRecord, which clears them. The two are independent: a
// volume mounted for writing, but closed to this user, gets vifNotWritable alone.
void IVolumeBase::Table::addAccessFlags(VolumeBaseItem& item, const VolumeSourceEntry& entry)
{
    if (entry.readOnly)
        item.flags |= vifReadOnly;
    if (!entry.writable)
        item.flags |= vifNotWritable;
}

// Returns an empty pointer both for an entry that is left out and for a full table; only the
// second sets state, to vbsNotCreated.
ItemPtr IVolumeBase::Table::createAndFill(const VolumeSourceEntry& entry)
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

// Links a System and a Data record of one group, whichever is mounted first: the first finds no
// partner, and the second then updates both. The record may already be in the table, but it cannot
// find itself because the other role is asked for.
void IVolumeBase::Table::correctGroupDataItem(VolumeBaseItem& item)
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
    // The version may be known for one half only, so its flag is passed on in either direction.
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
    // With 15000 MB used on System and 80000 on Data, both records show 95000 when the pair is
    // summed, else 15000 and 80000.
    item.groupUsedMB = sumOfPair ? itemUsed + partnerUsed : itemUsed;
    partner->groupUsedMB = sumOfPair ? partnerUsed + itemUsed : partnerUsed;
}

// Rebuilds the display order from the occupied slots: by device kind, then vendor and model, then
// name. Names compare by character code, so "USB" comes before "backup". It must run again after
// records are added, removed or renamed.
void IVolumeBase::Table::sortIndex()
{
    indexList.clear();
    for (int i = 0; i < kMaxItems; ++i)
        if (items[i])
            indexList.append(i);
    // Stable, so records equal in all three keep their slot order. The comparison needs no null
    // check, as only occupied slots were listed.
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

void IVolumeBase::Table::baseFill(const VolumeSourceSnapshot& snapshot)
{
    // Must come first, since it also clears the root devices that the next step sets.
    clear();
    defineRootDevices(snapshot.rootSource);
    // Once the slots run out, further entries get no record and the loop simply goes on.
    for (const VolumeSourceEntry& entry : snapshot.entries)
        createAndFill(entry);
}

// Works on a table of its own and returns it filled and sorted, so no one sees it half built.
std::unique_ptr<IVolumeBase::Table> IVolumeBase::Table::build(const VolumeSourceSnapshot& snapshot)
{
    auto table = std::make_unique<Table>();
    table->baseFill(snapshot);
    table->sortIndex();
    return table;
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
    // Free space is what the user may take, while used space is measured against all free blocks,
    // reserved ones included. 100 GB in total with 20 free and 15 available gives 80000 MB used
    // and 15000 free, which do not add up to 100000.
    item.freeMB = double(entry.availableBytes) / 1e6;
    item.usedMB = total - double(entry.freeBytes) / 1e6;
    // Marks the group's usage as not known until correctGroupDataItem finds a partner.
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

    // The mount table's type was not recognized, so the description's device name and file-system
    // kind are used where it has them.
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
        // For other file systems without a URL, work still holds the vendor and model text. If
        // that is blank, device becomes empty, which the test for vdkNetworkNoID below looks for.
        item.device = VolumeBaseItem::fitted(work, VolumeBaseItem::kDeviceSize);
    }

    // A label replaces the folder name set earlier; without one the folder name stays.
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
    // A group UUID that begins with eight zeros counts as no group.
    const QString group = entry.volumeGroupUUID.startsWith(QLatin1String("00000000")) ? QString() : entry.volumeGroupUUID;
    item.osVersion.version = entry.systemVersion;
    const qint64 version = entry.systemVersion;
    if (!entry.roles.isEmpty()) {
        // Only the first role counts, even when the volume lists several.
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
    // A volume in a group but without roles is taken for System if its version has a flag: 110200
    // gives vrSystem and vifBigSur. With 101500 it gets vrNoRole but keeps its group UUID.
    item.role = flag ? vrSystem : vrNoRole;
    item.flags |= flag;
    item.groupUUID = VolumeBaseItem::fitted(group, VolumeBaseItem::kUUIDSize);
}
