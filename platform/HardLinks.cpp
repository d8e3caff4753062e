/*
 * Thin wrappers around the system calls that a hard-link probe needs: make a file, link it,
 * compare identities, write through one name and read through another, and handle extended
 * attributes. Each call stands alone, opens and closes what it uses and reports failure by its
 * return value.
 */
#include "HardLinks.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {

namespace {
QByteArray native(const QString& path) { return QFile::encodeName(path); }
} // namespace

bool HardLinks::isWritable(const QString& path)
{
    return !path.isEmpty() && ::access(native(path).constData(), W_OK) == 0;
}

bool HardLinks::createEmptyFile(const QString& path, QString* error)
{
    // O_EXCL makes the check for an existing name and the creation one step, so no other process
    // can get in between.
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error)
            *error = errorText(errno);
        return false;
    }
    ::close(fd);
    return true;
}

bool HardLinks::link(const QString& existing, const QString& newPath, QString* error)
{
    if (::link(native(existing).constData(), native(newPath).constData()) == 0)
        return true;
    if (error)
        *error = errorText(errno);
    return false;
}

bool HardLinks::writeAt(const QString& path, const QByteArray& bytes)
{
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    // pwrite may take fewer bytes than offered, so the rest is sent from where it stopped. Empty
    // input skips the loop and succeeds if the file can be opened and closed.
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        // Stopping at 0 as well keeps a write that makes no progress from looping forever.
        if (n <= 0)
            break;
        done += n;
    }
    // A network file system may tell of a failed write only when the file is closed.
    const bool closed = ::close(fd) == 0;
    return closed && done == bytes.size();
}

QByteArray HardLinks::readStart(const QString& path, qsizetype size)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return QByteArray();
    QByteArray bytes(size, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size_t(size - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        // 0 is the end of the file: with size 16 and a file of 10 bytes, the second pread returns
        // 0 and 10 bytes are given back.
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    bytes.truncate(done);
    return bytes;
}

bool HardLinks::identity(const QString& path, FileIdentity* id)
{
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0)
        return false;
    if (id) {
        id->device = st.st_dev;
        id->inode = st.st_ino;
    }
    return true;
}

bool HardLinks::setUserAttribute(const QString& path, const QByteArray& name, const QByteArray& value)
{
    const QByteArray key = QByteArrayLiteral("user.") + name;
    // Flags of 0 create the attribute or replace its value.
    return ::lsetxattr(native(path).constData(), key.constData(), value.constData(), size_t(value.size()), 0) == 0;
}

bool HardLinks::userAttribute(const QString& path, const QByteArray& name, QByteArray* value)
{
    const QByteArray key = QByteArrayLiteral("user.") + name;
    // A value longer than 256 bytes makes lgetxattr fail with ERANGE, so the method returns false
    // rather than a cut value.
    char buffer[256];
    const ssize_t n = ::lgetxattr(native(path).constData(), key.constData(), buffer, sizeof buffer);
    if (n < 0)
        return false;
    // The length is passed because the value is not NUL-terminated and may hold NUL bytes.
    if (value)
        *value = QByteArray(buffer, n);
    return true;
}

bool HardLinks::listsAttributes(const QString& path)
{
    // A size of 0 asks just for the length of the list; 0 means that no attribute is set and still
    // counts as yes.
    return ::llistxattr(native(path).constData(), nullptr, 0) >= 0;
}

bool HardLinks::removeName(const QString& path)
{
    return ::unlink(native(path).constData()) == 0 || errno == ENOENT;
}

QString HardLinks::errorText(int error)
{
    char buffer[256] = {};
    // GNU strerror_r may answer a static text instead of filling the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text ? text : buffer);
}

} // namespace platform
