/*
 * Decides whether a pass has a native source, meaning exactly ext4, xfs or btrfs, and a
 * destination that is native or a disk image.
 */
#include "IRsyncOptionsProject.h"

bool IRsyncOptionsProject::isMacSrcDestForPass(qint64 pass) const
{
    const bool destCounts = isNativeFileSystemType(destFileSystemTypeForPass(pass)) || isDestDiskImageForPass(pass);
    return destCounts && isNativeFileSystemType(sourceFileSystemTypeForPass(pass));
}

bool IRsyncOptionsProject::isNativeFileSystemType(const QString& type)
{
    return type == QLatin1String("ext4") || type == QLatin1String("xfs") || type == QLatin1String("btrfs");
}
