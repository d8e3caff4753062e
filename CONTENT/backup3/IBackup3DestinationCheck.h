#pragma once
// What a backup run asks of the mounted volumes before and while it writes: which mounted volume
// holds its destination folder (mount point, volume UUID, mount id), and whether that volume is
// still mounted where it was. The engine compares the answer with the volume the destination
// location expects, so an empty mount-point folder never fills the system disk. The live mount
// table answers unless another check is given (tests use a fake).
//
// Main thread only.
#include <QString>

class ILocation;

class IBackup3DestinationCheck {
public:
    struct Volume {
        QString mountPoint;
        QString uuid;     // empty when the volume has none
        int mountId = -1; // the kernel's id of this mount
        QString shareUrl; // the share a network mount shows as its source; empty for a local volume
    };

    virtual ~IBackup3DestinationCheck();

    // The mounted volume that holds the path; false with the reason in *why when none does or the
    // table cannot be read.
    virtual bool volumeHoldingPath(const QString& path, Volume* volume, QString* why) const = 0;
    // Whether the volume is still mounted at its mount point; true when the table cannot be read,
    // which is no proof that the volume went.
    virtual bool isStillMounted(const Volume& volume) const = 0;

    // How the volume that holds a folder compares with the volume its location names.
    enum class Match {
        Expected,     // the named volume (or nothing names one and that is allowed)
        Unknown,      // the table cannot tell which volume holds the folder
        NotMounted,   // another volume holds the folder: the named one is not mounted at its place
        OtherVolume,  // a volume with another UUID is mounted at the named mount point
        NotTheShare,  // a network location's share is not what is mounted there
        Unnamed,      // the location names no volume at all (refused when a name is required)
    };
    // The volume that holds the folder is the one the location names: its mount point and UUID, or,
    // for a network location, a mount of its share. *volume is the holding volume (when known), *why
    // the reason of any other answer.
    Match expectedVolume(const ILocation* location, const QString& folder, bool nameRequired, Volume* volume,
                         QString* why) const;

    // The check against the live mount table of this process.
    static IBackup3DestinationCheck& shared();
};
