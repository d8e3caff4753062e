#pragma once
// What a backup run asks of the mounted volumes before and while it writes: which mounted volume
// holds its destination folder (mount point, volume UUID, mount id), and whether that volume is
// still mounted where it was. The engine compares the answer with the volume the destination
// location expects, so an empty mount-point folder never fills the system disk. The live mount
// table answers unless another check is given (tests use a fake).
//
// Main thread only.
#include <QString>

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
    // The mount point alone of the mounted volume that holds the path, as above: the volume's
    // identity is left unread (reading it means reading the device, which can keep a busy disk
    // waiting).
    virtual bool mountPointHoldingPath(const QString& path, QString* mountPoint, QString* why) const;
    // Whether the volume is still mounted at its mount point; true when the table cannot be read,
    // which is no proof that the volume went.
    virtual bool isStillMounted(const Volume& volume) const = 0;

    // The check against the live mount table of this process.
    static IBackup3DestinationCheck& shared();
};
