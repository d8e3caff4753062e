#include "DiskImageVolumeSpace.h"

#include "IPathUtil.h"

#include "platform/VolumeStat.h"

QString DiskImageVolumeSpace::mountPointForPath(const QString& path) const
{
    return IPathUtil::mountPointForPath(path);
}

bool DiskImageVolumeSpace::spaceOnVolume(const QString& mountPoint, qint64* freeBytes, qint64* totalBytes) const
{
    if (mountPoint.isEmpty())
        return false;
    const platform::VolumeSpace space = platform::VolumeStat::statWithTimeout(mountPoint, kStatTimeoutMs);
    if (!space.ok)
        return false;
    if (freeBytes)
        *freeBytes = qint64(space.availableBytes);
    if (totalBytes)
        *totalBytes = qint64(space.totalBytes);
    return true;
}
