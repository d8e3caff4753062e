#pragma once
// Mounting helpers that the disk-image code shares: whether a folder has something mounted on it,
// and unmounting a folder (as root with umount, else with fusermount for the user's FUSE mounts).
#include <QString>

namespace platform {

class MountPoints {
public:
    // True when a file system is mounted exactly on the folder (its device differs from its
    // parent's, or it is the root of one).
    static bool isMountPoint(const QString& folder);

    // Unmounts what is mounted on the folder. A busy volume is tried again for up to retryMs (a
    // desktop indexer often holds one for a moment) and then left mounted: never a lazy unmount,
    // which would hide the volume while it is still being written. busy is set when that is why it
    // failed.
    static bool unmount(const QString& folder, int retryMs, QString* error = nullptr, bool* busy = nullptr);

    // An empty folder that is not a mount point (what a new mount may cover without hiding anything).
    static bool isEmptyFolder(const QString& folder);

    // Whether FUSE lets a user open his mounts to others (the line "user_allow_other" in its
    // configuration): only then may a user's sshfs mount take "allow_root".
    static bool fuseAllowsOthers();
    // FUSE's configuration file, as fusermount reads it.
    static QString fuseConfigPath();
    // Whether root may enter what is mounted on the folder: a FUSE mount made by a user without
    // "allow_root" (or "allow_other") answers root with "Permission denied". True for anything
    // that is not such a mount (the folder itself is checked by the caller).
    static bool rootCanEnter(const QString& folder);
};

} // namespace platform
