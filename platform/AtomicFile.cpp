/*
 * Replaces a file through a temporary file beside it, which gets its permissions, its content and
 * a sync before a rename puts it in place. A failure up to and including the rename removes the
 * temporary file and reports false with the system's error text. Both public methods resolve the
 * path in the same way, so a write with FolderSync::Later and a later syncFolderOf on that path
 * reach the same folder.
 */
#include "AtomicFile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool fail(QString* error, const QString& what, int err)
{
    if (error)
        *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
    return false;
}

bool writeAll(int fd, const char* data, qint64 size)
{
    // A write may take fewer bytes than asked: of 10,000 with 4,096 taken, the next turn sends
    // 5,904 from offset 4,096. A size of 0 succeeds at once.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

void syncFolder(const QByteArray& folder)
{
    const int dfd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

// The file a write to path replaces: a symlink's target, else path itself.
QString targetOf(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        // A dangling link counts too, so the write then creates the file the link names.
        const QString resolved = info.symLinkTarget();
        if (!resolved.isEmpty())
            return resolved;
    }
    return path;
}

} // namespace

void AtomicFile::syncFolderOf(const QString& path)
{
    syncFolder(QFile::encodeName(QFileInfo(targetOf(path)).absolutePath()));
}

bool AtomicFile::write(const QString& path, const QByteArray& bytes, QString* error, unsigned newFileMode,
                       FolderSync folderSync)
{
    const QString target = targetOf(path);
    const QString folder = QFileInfo(target).absolutePath();
    const QByteArray targetName = QFile::encodeName(target);
    const QByteArray folderName = QFile::encodeName(folder);

    struct stat old = {};
    const bool exists = ::stat(targetName.constData(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        return fail(error, QStringLiteral("Cannot replace \"%1\"").arg(target), EISDIR);

    // The same folder keeps both names on one file system, which rename needs. For "/a/b.plist"
    // the template is "/a/.b.plist.XXXXXX"; mkostemp fills in the X's in place, so tmpl names the
    // real file from here on.
    QByteArray tmpl = folderName + "/." + QFile::encodeName(QFileInfo(target).fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(error, QStringLiteral("Cannot create a temporary file in \"%1\"").arg(folder), errno);

    auto abandon = [&](const QString& what, int err) {
        ::close(fd);
        ::unlink(tmpl.constData());
        return fail(error, what, err);
    };

    mode_t mode;
    if (exists) {
        mode = old.st_mode & 07777;
        if (::geteuid() == 0)
            [[maybe_unused]] int r = ::fchown(fd, old.st_uid, old.st_gid);
    } else {
        // The umask can only be read by setting it, so it is put back at once. With 022, 0666
        // becomes 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = newFileMode & ~mask;
    }
    // Comes after fchown, since a change of owner can clear the set-user-ID and set-group-ID bits.
    if (::fchmod(fd, mode) != 0)
        return abandon(QStringLiteral("Cannot set the permissions of \"%1\"").arg(target), errno);
    if (!writeAll(fd, bytes.constData(), bytes.size()))
        return abandon(QStringLiteral("Cannot write \"%1\"").arg(target), errno);
    // Without this sync before the rename, a crash could leave the new name on content that never
    // reached the disk.
    if (::fsync(fd) != 0)
        return abandon(QStringLiteral("Cannot write \"%1\" to disk").arg(target), errno);
    // close can still report a write error. It is not left to abandon, which would close the
    // descriptor a second time.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmpl.constData());
        return fail(error, QStringLiteral("Cannot write \"%1\"").arg(target), err);
    }
    if (::rename(tmpl.constData(), targetName.constData()) != 0) {
        const int err = errno;
        ::unlink(tmpl.constData());
        return fail(error, QStringLiteral("Cannot replace \"%1\"").arg(target), err);
    }
    if (folderSync == FolderSync::Now)
        syncFolder(folderName);
    return true;
}

} // namespace platform
