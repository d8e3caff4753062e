#pragma once
// Mounts the ext4 file system of an image file: as root through a loop device, otherwise (or when
// asked) with fuse2fs, which then runs in the background until the volume is unmounted. Unmounting
// waits until everything has reached the file, so the file can be checked, resized or locked
// right after.
#include "MountTable.h"

#include <QString>
#include <QtGlobal>

#include <sys/types.h>

namespace platform {

struct ImageMountOptions {
    bool readOnly = false;
    bool hidden = false;  // kept out of the desktop's volume lists (loop mounts)
    bool useFuse = false; // fuse2fs even as root
};

struct ImageMountRecord {
    enum class Kind { Loop, Fuse };
    Kind kind = Kind::Loop;
    QString device;     // "/dev/loopN" for a loop mount
    QString mountPoint;
    qint64 fusePid = 0; // the fuse2fs process of a FUSE mount
    quint64 fuseStartTime = 0; // its start time (/proc/<pid>/stat), so a reused pid is not mistaken for it

    // The device that the volume is on, as the list of attached images names it.
    QString deviceEntry() const;
};

class ImageMount {
public:
    static bool mount(const QString& file, const QString& mountPoint, const ImageMountOptions& options,
                      ImageMountRecord* record, QString* error = nullptr);
    // Unmounts (a busy volume is retried for up to retryMs and otherwise left mounted), then frees
    // the loop device or waits for fuse2fs to end.
    static bool unmount(const ImageMountRecord& record, const QString& file, int retryMs, QString* error = nullptr,
                        bool* busy = nullptr);

    // Whether a mount in the table uses the file (through a loop device or a FUSE driver).
    static bool isFileMounted(const QString& file, const MountTable& table);

    // The start time of a process as /proc gives it; 0 when it does not exist.
    static quint64 processStartTime(qint64 pid);
    // Waits up to timeoutMs for the process to end, when it is still the one that started at
    // startTime. True once it is gone.
    static bool waitForProcessEnd(qint64 pid, quint64 startTime, int timeoutMs);
};

} // namespace platform
