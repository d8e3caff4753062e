/*
 * Answers access questions about paths, makes and removes files and folders, and reads whole
 * regular files up to a limit, all through direct system calls. Paths come in as text and are
 * turned into bytes by native() for the call; nothing is kept between calls. A read goes from a
 * check of the name to a check of the opened file and then to readAll, while the small helpers
 * before it build the error texts.
 */
#include "FileAccess.h"

#include "ErrorText.h"
#include "FileNameBytes.h"
#include "HardLinks.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// By its bytes: a name that is not UTF-8 names its file too.
QByteArray native(const QString& path) { return fileNameBytes(path); }

// Sixteen characters out of 62 give about 95 bits, so a clash or a lucky guess is very unlikely.
QString randomPart()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString text;
    // bounded() excludes its upper limit and sizeof counts the closing NUL, so the index runs from
    // 0 to 61.
    for (int i = 0; i < 16; ++i)
        text.append(QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))]));
    return text;
}

// What a name that is not a regular file turns out to be, for the error text.
QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("not a regular file");
}

QString cannotRead(const QString& path, const QString& why)
{
    return QStringLiteral("Cannot read \"%1\": %2").arg(path, why);
}

bool notRegular(const QString& path, mode_t mode, QString* error)
{
    return fail(error, cannotRead(path, QStringLiteral("it is %1, not a regular file").arg(kindOf(mode))));
}

bool tooLarge(const QString& path, qint64 maxBytes, QString* error)
{
    return fail(error, cannotRead(path, QStringLiteral("it is larger than %1 bytes").arg(maxBytes)));
}

// Reads to the end, at most maxBytes + 1 bytes so that a file that grew is noticed.
bool readAll(int fd, const QString& path, qint64 sizeHint, qint64 maxBytes, QByteArray* data, QString* error)
{
    // One byte more than expected lets the end be seen without growing: a file of 100 bytes gets a
    // buffer of 101, the first read fills 100 and the next one, with room for one byte, returns 0.
    QByteArray bytes(std::min(sizeHint, maxBytes) + 1, Qt::Uninitialized);
    qint64 filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > maxBytes)
                return tooLarge(path, maxBytes, error);
            // Doubles the buffer, to at least 4096 and at most maxBytes + 1. With a hint of 0 and
            // a limit of 5000 the sizes are 1, 4096 and 5001; a file that fills all 5001 is
            // refused on the next round.
            bytes.resize(std::min(std::max<qint64>(bytes.size() * 2, 4096), maxBytes + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        if (n < 0) {
            // A signal came before any byte was read; nothing is lost by asking again.
            if (errno == EINTR)
                continue;
            return fail(error, cannotRead(path, errnoText(errno)));
        }
        if (n == 0)
            break;
        filled += n;
    }
    // Cuts off the tail that no read has filled, which is uninitialized memory.
    bytes.truncate(filled);
    // The caller's array is touched only here, so a failed read leaves it as it was.
    if (data)
        *data = std::move(bytes);
    return true;
}

} // namespace

bool FileAccess::isReadable(const QString& path)
{
    // The temporary byte array lives until the end of the whole expression, so the pointer stays
    // valid during the call.
    return !path.isEmpty() && ::access(native(path).constData(), R_OK) == 0;
}

bool FileAccess::isWritable(const QString& path)
{
    return !path.isEmpty() && ::access(native(path).constData(), W_OK) == 0;
}

bool FileAccess::createUniqueEmptyFile(const QString& folder, const QString& prefix, QString* path, QString* error)
{
    // Without this check an empty folder would become "/" below and the file would be made in the
    // root folder.
    if (folder.isEmpty()) {
        if (error)
            *error = HardLinks::errorText(ENOENT);
        return false;
    }
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    int lastError = EEXIST;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString candidate = base + prefix + randomPart();
        const int fd = ::open(native(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            if (path)
                *path = candidate;
            return true;
        }
        lastError = errno;
        // Only a taken name is worth another try; an error such as a missing folder would come
        // back for every name.
        if (lastError != EEXIST)
            break;
    }
    if (error)
        *error = HardLinks::errorText(lastError);
    return false;
}

bool FileAccess::removeFile(const QString& path)
{
    // errno is looked at only after unlink has failed, so an old value cannot count.
    return !path.isEmpty() && (::unlink(native(path).constData()) == 0 || errno == ENOENT);
}

bool FileAccess::makeFolder(const QString& path, mode_t mode, bool* alreadyExists, QString* error)
{
    if (alreadyExists)
        *alreadyExists = false;
    if (path.isEmpty())
        return false;
    if (::mkdir(native(path).constData(), mode) == 0)
        return true;
    // Kept at once, since later calls may change errno.
    const int err = errno;
    // EEXIST says that the name is taken, by a file or a symbolic link just as well as by a
    // folder.
    if (alreadyExists)
        *alreadyExists = err == EEXIST;
    if (error)
        *error = HardLinks::errorText(err);
    return false;
}

bool FileAccess::removeEmptyFolder(const QString& path)
{
    // A missing folder gives false here, unlike a missing name in removeFile.
    return !path.isEmpty() && ::rmdir(native(path).constData()) == 0;
}

bool FileAccess::isPlainFolder(const QString& path)
{
    struct stat st {};
    return !path.isEmpty() && ::lstat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileAccess::readRegularFile(const QString& path, qint64 maxBytes, QByteArray* data, QString* error)
{
    if (path.isEmpty())
        return fail(error, QStringLiteral("No file to read"));
    const QByteArray name = native(path);
    // Look before opening: opening a device can have effects of its own.
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return fail(error, cannotRead(path, errnoText(errno)));
    if (!S_ISREG(st.st_mode))
        return notRegular(path, st.st_mode, error);
    // Without blocking: the name may have been swapped for a FIFO since.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(error, cannotRead(path, errnoText(errno)));
    bool ok = false;
    // Asks the descriptor, not the name: from here on the answer is about the very file that will
    // be read. Each branch sets ok and goes on to the one close at the end.
    if (::fstat(fd, &st) != 0) {
        ok = fail(error, cannotRead(path, errnoText(errno)));
    } else if (!S_ISREG(st.st_mode)) {
        // Reached when the name led to something else between the first look and the open.
        ok = notRegular(path, st.st_mode, error);
    } else if (st.st_size > maxBytes) {
        ok = tooLarge(path, maxBytes, error);
    } else {
        // Caught here so that the descriptor is still closed when the buffer cannot be allocated.
        try {
            ok = readAll(fd, path, st.st_size, maxBytes, data, error);
        } catch (const std::bad_alloc&) {
            ok = fail(error, cannotRead(path, QStringLiteral("not enough memory")));
        }
    }
    ::close(fd);
    return ok;
}

} // namespace platform
