#pragma once
// Unmounts the volume mounted on a folder with the system's tools (umount; fusermount3 for a FUSE
// mount of an ordinary user; udisksctl for a disk that the desktop mounted for the user). Whether
// the volume is gone is read from the mount table afterwards: a tool's answer alone proves nothing.
#include <QString>

namespace platform {

class VolumeUnmounter {
public:
    // True when the mount that was on the folder before the call is no longer in the table.
    // *error: why not (the tool's first error line, or "not mounted").
    static bool unmount(const QString& mountPoint, QString* error = nullptr, int timeoutMs = 60000);
    // Whether anything is mounted on exactly this folder now.
    static bool isMountPoint(const QString& path);
};

} // namespace platform
