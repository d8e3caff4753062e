/*
 * Takes and gives up a flock on a file. lock() first drops what the object holds, then opens the
 * file, checks the opened descriptor and asks for the lock; m_fd and m_path are set only after
 * success, so a failed call leaves the object unlocked.
 */
#include "FileLock.h"

#include "ErrorText.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FileLock::~FileLock() { release(); }

void FileLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Makes a second release() harmless, such as the destructor's after an explicit one.
    m_fd = -1;
    m_path.clear();
}

FileLock::Result FileLock::lock(const QString& path, Mode mode, QString* error)
{
    release();
    const QByteArray native = QFile::encodeName(path);
    // The system call would stop at a NUL byte and open a different, shorter name.
    if (native.isEmpty() || native.contains('\0')) {
        fail(error, QStringLiteral("no usable lock file path"));
        return Result::Failed;
    }
    // Read access is enough for flock, so a lock file that another user made still serves.
    // O_NONBLOCK: a FIFO put there must not hang the open.
    const int fd = ::open(native.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                          0644);
    if (fd < 0) {
        fail(error, QStringLiteral("%1: %2").arg(path, errnoText(errno)));
        return Result::Failed;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fail(error, QStringLiteral("%1 is not a plain file").arg(path));
        return Result::Failed;
    }
    int rc;
    do {
        rc = ::flock(fd, (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved before close, which may overwrite it; the text and the result both depend on it.
        const int err = errno;
        ::close(fd);
        fail(error, QStringLiteral("%1: %2").arg(path, errnoText(err)));
        // With LOCK_NB this is the answer to a conflicting lock, not a fault of the file.
        if (err == EWOULDBLOCK)
            return Result::Held;
        return (err == ENOLCK || err == EOPNOTSUPP || err == EINVAL) ? Result::Unsupported : Result::Failed;
    }
    m_fd = fd;
    m_path = path;
    return Result::Locked;
}

} // namespace platform
