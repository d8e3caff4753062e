#pragma once
// Whether a folder's volume can hold sparse-bundle images. Their image file is sparse and may grow
// to terabytes; FAT and exFAT keep no holes and FAT no file above 4 GB, so a volume of theirs,
// reached directly or through a FUSE driver, is refused.
#include <QString>

namespace platform {

class HoldingVolume {
public:
    // True when the folder's volume can hold images; false with the reason otherwise (also when
    // the folder cannot be examined).
    static bool canHoldImages(const QString& folder, QString* reason = nullptr);

    // The decision from what statfs and the mount table say: the file system's magic number, the
    // mount table's type of the mount ("vfat", "fuse.fusefat", "fuseblk", ...) and, for a FUSE block
    // mount, the type found on its device.
    static bool isUnsuitable(long statfsType, const QString& mountType, const QString& deviceType);
};

} // namespace platform
