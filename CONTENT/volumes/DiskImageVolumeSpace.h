#pragma once
// Volume sizes from the live system: the mount table for the volume that holds a path, the disk
// information's free and total space (statvfs with a time-out) for its sizes.
#include "IDiskImageVolumeSpace.h"

class DiskImageVolumeSpace : public IDiskImageVolumeSpace {
public:
    QString mountPointForPath(const QString& path) const override;
    bool spaceOnVolume(const QString& mountPoint, qint64* freeBytes, qint64* totalBytes) const override;
};
