/*
 * Answers which volume holds a path and how much space it has, through IPathUtil and IDiskUtil; on
 * a NO the caller's byte counts stay untouched.
 */
#include "DiskImageVolumeSpace.h"

#include "IDiskUtil.h"
#include "IPathUtil.h"

QString DiskImageVolumeSpace::mountPointForPath(const QString& path) const
{
    return IPathUtil::mountPointForPath(path);
}

bool DiskImageVolumeSpace::spaceOnVolume(const QString& mountPoint, qint64* freeBytes, qint64* totalBytes) const
{
    if (mountPoint.isEmpty())
        return false;
    const qint64 total = IDiskUtil::maxSpaceOnVolume(mountPoint);
    // A volume that does not answer has no size at all.
    if (total <= 0)
        return false;
    // Either pointer may be null when that figure is not wanted.
    if (freeBytes)
        *freeBytes = IDiskUtil::availableSpaceOnVolume(mountPoint);
    if (totalBytes)
        *totalBytes = total;
    return true;
}
