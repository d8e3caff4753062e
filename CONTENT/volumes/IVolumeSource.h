#pragma once
// Where the volume table learns what is mounted: the mount table with sizes, the disk description
// of each volume and, where the system has them, roles and volume groups. The live source reads
// this system's mount table; tests feed records of their own, including kinds (System/Data pairs,
// volume groups, snapshot roots) that this system never produces.
#include "VolumeBaseItem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct VolumeSourceEntry {
    // ---- The mount-table entry
    int mountId = -1;      // identity of the mount while it lasts; -1 when the source has none
    QString mountPoint;
    QString source;        // what is mounted: "/dev/sdb1", "//server/share", "tmpfs", an image file
    QString fsTypeName;    // "ext4", "vfat", "cifs", "fuse.fuse2fs", "apfs", ...
    bool readOnly = false;
    bool writable = false; // the user may write to the mount point
    bool sizesKnown = false;
    quint64 totalBytes = 0;
    quint64 freeBytes = 0;      // free blocks, those kept for the superuser included
    quint64 availableBytes = 0; // free for the user

    // ---- The disk description (absent for what no disk stands behind: tmpfs, a FUSE folder, ...)
    bool hasDescription = false;
    QString mediaName;     // kernel name of the device that holds the volume
    QString volumeName;    // label, else the name of the mount point
    QString volumeKind;    // file-system name that the description gives
    QString vendor;
    QString model;
    qint32 deviceKind = vdkOther; // internal, USB, network or disk image
    QString volumeUUID;
    bool removable = false;
    QString volumePath;    // the mount point as the description knows it; empty: the table's
    qint32 bsdUnit = -1;   // unit number of a leaf medium, else -1
    QString diskImagePath; // the image file of a disk-image volume

    // ---- Roles and volume groups (none on this system)
    bool hasMedium = false;
    QStringList roles;        // "System", "Data", "Preboot", ...
    QString volumeGroupUUID;
    qint64 systemVersion = 0; // version code of the system installed on the volume
};

struct VolumeSourceSnapshot {
    QList<VolumeSourceEntry> entries; // in mount-table order
    QString rootSource;               // mount source of "/"
};

// What changed since the source last reported (or since it started watching).
struct VolumeSourceChanges {
    QList<VolumeSourceEntry> mounted;
    QList<VolumeSourceEntry> unmounted; // as they were
    QList<VolumeSourceEntry> changed;   // as they are now (moved, remounted): same mountId as before
    bool isEmpty() const { return mounted.isEmpty() && unmounted.isEmpty() && changed.isEmpty(); }
};

class IVolumeSource {
public:
    using ChangeHandler = std::function<void(const VolumeSourceChanges&)>;

    virtual ~IVolumeSource() = default;

    // The mounted volumes. Safe on any thread (the first fill reads on a worker). False, with the
    // reason, when the mount table cannot be read.
    virtual bool read(VolumeSourceSnapshot* snapshot, QString* error = nullptr) const = 0;

    // Reports changes to the handler on the thread that called this (its event loop), in order.
    virtual bool startWatching(ChangeHandler handler, QString* error = nullptr) = 0;
    // The mounted volumes now, on the watching thread. While watching, what changed since the last
    // report goes to the handler first, measured against this very reading, and the next change is
    // measured from it: a table built from the answer and the reports stay in step.
    virtual bool catchUp(VolumeSourceSnapshot* snapshot, QString* error = nullptr) { return read(snapshot, error); }
    virtual void stopWatching() = 0;
    virtual bool isWatching() const = 0;
};
