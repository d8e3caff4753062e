#pragma once
// Read-only btrfs snapshots of a mounted volume, kept in one folder of the volume:
// "<mount point>/.qv-snapshots/<name>". A volume of any other file system has none.
//
// Snapshots are made, examined and deleted with btrfs-progs ("btrfs subvolume snapshot -r",
// "btrfs property get -ts <path> ro", "btrfs subvolume delete"), always with argument arrays. A listing reads the
// whole snapshot folder and keeps the entries that btrfs confirms as read-only subvolumes; every
// other entry (a plain folder, a writable subvolume, a file) is left out.
//
// Names are single path components: anything with "/", a NUL, "." or ".." is refused before a path
// is made of it, and a snapshot folder that is not a real folder (a symbolic link, say) is never used.
#include <QString>
#include <QStringList>

namespace platform {

struct SnapshotListing {
    bool ok = false;
    QStringList names;     // sorted by name
    QString errorFunction; // "open" when the mount point cannot be opened, else "fs_snapshot_list"
    QString error;
};

class BtrfsSnapshots {
public:
    static QString folderName() { return QStringLiteral(".qv-snapshots"); }
    // "<mount point>/.qv-snapshots"
    static QString snapshotFolder(const QString& mountPoint);

    // True when the folder lies on a btrfs file system.
    static bool isBtrfs(const QString& path);
    static bool isValidName(const QString& name);

    // The read-only snapshots in the volume's snapshot folder. A volume that is not btrfs, or has no
    // snapshot folder yet, lists none and is ok.
    static SnapshotListing list(const QString& mountPoint);
    // Whether a read-only snapshot of this name is in the volume's snapshot folder.
    static bool exists(const QString& mountPoint, const QString& name);

    // Makes a read-only snapshot of the subvolume at source (the mount point when empty) in the
    // volume's snapshot folder, making the folder (mode 0700) when it is missing.
    static bool create(const QString& mountPoint, const QString& name, const QString& source = QString(),
                       QString* error = nullptr);
    // Deletes one read-only snapshot of the snapshot folder; nothing else is ever deleted.
    static bool remove(const QString& mountPoint, const QString& name, QString* error = nullptr);

    // The program run for btrfs-progs.
    static QString program() { return QStringLiteral("btrfs"); }
};

} // namespace platform
