#pragma once
// Names, lists, checks and drops the snapshots that incremental clones leave on their source and
// target volumes. Only btrfs volumes have snapshots: read-only snapshots in the volume's
// ".qv-snapshots" folder. The snapshots are made by the clone run's tool; here they are only found
// and, once replaced, deleted.
#include <QString>
#include <QStringList>

class ISnapshotProject;

class ISnapshot {
public:
    ISnapshot() = delete;

    // Kind of an incremental clone.
    static constexpr qint32 kindASRIncrementalClone = 1;

    // "com.tindralsoft.qv::<kind>::<local date and time of the call>".
    static QString generateSnapshotName(qint32 kind);
    // Snapshot names of the volume at the mount point; empty when it has none or the listing
    // failed (the failure goes to the error stream).
    static QStringList getSnapshotListForMountPoint(const QString& mountPoint);
    // True only when both locations of the project hold the snapshot.
    static bool isActualSnapshotByNameForProject(const QString& name, const ISnapshotProject* project);
    // Deletes the snapshot from each location that holds it; true when the second location held it
    // and it is gone from there.
    static bool deleteSnapshotByNameForProject(const QString& name, const ISnapshotProject* project);
    // Deletes one of the program's snapshots of the volume; true when it is gone.
    static bool deleteSnapshotForMountPoint(const QString& name, const QString& mountPoint);
    // Old snapshots are not looked for: each is deleted when the clone that replaces it ends.
    static void deleteAllOldSnapshotsForMountPoint(const QString& mountPoint);
    static void deleteAllOldSnapshots();

    // True for names this program makes.
    static bool isProgramSnapshotName(const QString& name);
};
