#pragma once
// What the disk-image code asks of the volumes around an image: which mounted volume holds a path,
// and the free and total bytes of a mounted volume (the one that holds the image, and the image's
// own volume once attached). DiskImageVolumeSpace answers from the live system; tests give sizes of
// their own.
#include <QString>
#include <QtGlobal>

class IDiskImageVolumeSpace {
public:
    virtual ~IDiskImageVolumeSpace();

    // The mount point of the volume that holds the path; empty when none.
    virtual QString mountPointForPath(const QString& path) const = 0;
    // Bytes the user may still write, and the volume's size; false when the volume does not answer.
    virtual bool spaceOnVolume(const QString& mountPoint, qint64* freeBytes, qint64* totalBytes) const = 0;
};
