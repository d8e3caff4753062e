/*
 * Wraps fsync for an open QFile and for a folder, which is opened just for the call.
 */
#include "FileSync.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool FileSync::syncFile(QFile& file)
{
    const int fd = file.handle();
    // Covers what has reached the kernel; data still in QFile's own buffer must be flushed before.
    return fd >= 0 && ::fsync(fd) == 0;
}

bool FileSync::syncFolder(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace platform
