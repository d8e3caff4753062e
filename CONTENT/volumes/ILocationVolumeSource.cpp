/*
 * Keeps the process-wide volume source and supplies the lookups a source need not write itself.
 * Callers take the source with shared(), test it for null, and ask it for records or sizes. The
 * mutex guards only the pointer, not the calls made through it.
 */
#include "ILocationVolumeSource.h"

#include "CVolumeMounter.h"
#include "ILocation.h"

#include <mutex>

namespace {

std::mutex g_sourceMutex;
std::shared_ptr<ILocationVolumeSource> g_source;

} // namespace

ILocationVolumeSource::~ILocationVolumeSource() = default;

std::shared_ptr<ILocationVolumeSource> ILocationVolumeSource::shared()
{
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    // Returns a counted copy, so a caller's source stays alive even if another one is installed
    // meanwhile.
    return g_source;
}

void ILocationVolumeSource::setShared(std::shared_ptr<ILocationVolumeSource> source)
{
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    g_source = std::move(source);
}

ILocationVolumeSource::Item ILocationVolumeSource::itemWithLocation(const ILocation& location) const
{
    Item item;
    const QString uuid = location.getVolumeUUID();
    const QString url = location.getURLStr();
    const QString mountPoint = location.getMountPoint();
    // Only the first key present is tried: a UUID that finds no record does not lead on to the URL
    // or the mount point, just to the System record below.
    if (!uuid.isEmpty())
        item = itemWithUUID(uuid);
    else if (!url.isEmpty() && location.isNetwork())
        item = itemWithNetworkURL(url);
    else if (!mountPoint.isEmpty())
        item = itemWithMountPoint(mountPoint, kAnyRole);

    if (!item) {
        const qint32 type = location.getDeviceType();
        const QString group = location.getGroupVolumeUUID();
        if ((type == ldtFixed || type == ldtUSB) && !group.isEmpty())
            item = itemWithRoleGroupUUID(LocationVolumeItem::kRoleSystem, group);
    }
    return item;
}

QString ILocationVolumeSource::volumeBSDNameByUUID(const QString&, bool*) const
{
    return QString();
}

bool ILocationVolumeSource::getVolumeInfo(const QString& mountPoint, VMVolumeInfoRec* info) const
{
    // The null test comes first because the mounter is handed a reference to *info.
    return info && sharedVolumeMounter().getVolumeInfo(mountPoint, *info);
}
