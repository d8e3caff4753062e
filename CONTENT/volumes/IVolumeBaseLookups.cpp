/*
 * Finds the record of a mounted volume from a device name, a UUID, a mount or network URL, a
 * volume group, a disk image or a location. The plain lookups hand a test to findRef, which walks
 * the table's slots and returns an empty reference when nothing fits. The ILocation overloads
 * first reduce the location to a VolumeLocationKey and then take the same path. Lookups by disk
 * image may call correctDIPaths on a miss: it writes image paths into the records, after which the
 * search runs once more.
 */
#include "IVolumeBaseTable.h"

#include "ILocation.h"
#include "VolumeBaseLocationSource.h"

#include <QDir>

// Lookups: the first record in slot order that matches, for a text, a location or an image.

using ItemPtr = std::shared_ptr<VolumeBaseItem>;

// The result is the table's own shared record, not a copy, so its holder sees later changes to it.
VolumeBaseItemRef IVolumeBase::findRef(const std::function<bool(const VolumeBaseItem&)>& match) const
{
    return m_table->find(match);
}

VolumeBaseItemRef IVolumeBase::itemWithDevice(const char* device) const
{
    // A record's device can be empty, and an empty text would match the first such record.
    if (!device || !*device)
        return {};
    const QByteArray text(device);
    return findRef([&](const VolumeBaseItem& item) { return item.device == text; });
}

VolumeBaseItemRef IVolumeBase::itemWithDevice(const QString& device) const
{
    // The UTF-8 temporary lives until the call has returned, so the pointer stays valid for the
    // whole search.
    return itemWithDevice(device.toUtf8().constData());
}

VolumeBaseItemRef IVolumeBase::itemWithUUID(const char* uuid) const
{
    // Volumes without a UUID keep an empty one; without this check an empty text would find one of
    // them.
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

// Skips records of the given role, so that of two records with one mount URL the other can be
// reached.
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
        // Strictly longer, so of equal mount URLs the one in the lower slot stays.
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
    // Records whose image is not known yet have an empty path; the check keeps an empty search
    // text from matching them.
    return findRef([&](const VolumeBaseItem& item) {
        return item.deviceKind == vdkVirtual && !item.diskImagePath.isEmpty() && item.diskImagePath == text;
    });
}

VolumeBaseItemRef IVolumeBase::itemWithDILocation(const VolumeLocationKey& location)
{
    if (!location.active || location.fullPath.isEmpty())
        return {};
    // The table is asked first, so the disk-image tool runs only when no record knows the path.
    if (VolumeBaseItemRef item = imageItemWithPath(location.fullPath))
        return item;
    // The disk-image tool knows which image each of its volumes comes from.
    return correctDIPaths() ? imageItemWithPath(location.fullPath) : VolumeBaseItemRef();
}

// Gives a null string when the image is not attached or the tool gives no answer.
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
    // Only the first filled field decides. A location with a UUID that matches nothing is not
    // searched again by URL or mount point, only by its volume group below.
    if (!location.volumeUUID.isEmpty())
        item = itemWithUUID(location.volumeUUID.constData());
    else if (!location.urlStr.isEmpty() && location.network)
        item = itemWithNetworkURL(location.urlStr.constData());
    else if (!location.mountPoint.isEmpty())
        item = itemWithMountPointURL(VolumeBaseItem::fileURLTextForPath(location.mountPoint).constData());
    // The volume itself was not found: for these device types the System record of the same group
    // stands in for it.
    if (!item && (location.deviceType == 0 || location.deviceType == 1) && !location.groupVolumeUUID.isEmpty())
        item = itemWithRoleGroupUUID(vrSystem, location.groupVolumeUUID.constData());
    return item;
}

// Needs both halves of a linked pair. On false the output pointers are left untouched, and either
// may be null when the caller wants one half only.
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
    // The location may name either half. If it leads to the Data record, that one goes to dataItem
    // and its partner to systemItem.
    const bool itemIsSystem = item->role == vrSystem;
    if (systemItem)
        *systemItem = itemIsSystem ? item : partner;
    if (dataItem)
        *dataItem = itemIsSystem ? partner : item;
    return true;
}

// Leaves fullPath empty; the disk-image lookup fills it itself.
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
    // Asked for only once the location is known to be active.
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
    // The volume is not mounted: the location is switched off and otherwise left as it was.
    if (!item) {
        location.setActive(false);
        return false;
    }
    location.setupFromVBI(VolumeBaseLocationSource::locationItemFrom(*item));
    // A record alone is not enough; the location must also have a full path after the setup.
    return !location.getFullPath().isNull();
}

// Copies the image paths reported by the disk-image tool into the records of virtual volumes. True
// means that the tool answered, not that a path changed, so callers search again afterwards.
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
            // Cleaned to the form that record mount points are compared in: "/mnt/img/" becomes
            // "/mnt/img".
            if (!mountPoint.isEmpty())
                attached.append({QDir::cleanPath(mountPoint), imagePath});
        }
    }
    // Volumes that the tool does not list keep the path they had.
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
    // The path is read after the call because correctDIPaths writes it into the record that item
    // shares.
    return correctDIPaths() && !item->diskImagePath.isEmpty();
}
