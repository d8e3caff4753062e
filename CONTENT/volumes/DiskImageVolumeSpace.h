#pragma once
// Volume sizes from the live system: the mount table for the volume that holds a path, statvfs (with
// a time-out, for volumes that may not answer) for its sizes.
#include "IDiskImageVolumeSpace.h"

class DiskImageVolumeSpace : public IDiskImageVolumeSpace {
public:
    static constexpr int kStatTimeoutMs = 10000;

    QString mountPointForPath(const QString& path) const override;
    bool spaceOnVolume(const QString& mountPoint, qint64* freeBytes, qint64* totalBytes) const override;
};
