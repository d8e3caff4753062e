#pragma once
// Loop devices (root only): an image file made into a block device, and let go again with losetup
// only while it still stands for that same file.
#include <QString>

namespace platform {

class LoopDevice {
public:
    // Attaches the file to the first free loop device; device gets "/dev/loopN".
    static bool attach(const QString& file, bool readOnly, QString* device, QString* error = nullptr);
    // Detaches the device when its backing file is still expectedFile (devices are reused: one
    // that now serves someone else is left alone and counts as detached). Waits a few seconds for
    // a device that another program still holds open to let go of the file.
    static bool detach(const QString& device, const QString& expectedFile, QString* error = nullptr);
    // The file behind "/dev/loopN", or empty when it has none (or is no loop device).
    static QString backingFile(const QString& device);
};

} // namespace platform
