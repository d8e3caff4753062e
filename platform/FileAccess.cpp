#include "FileAccess.h"

#include "HardLinks.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

QString randomPart()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString text;
    for (int i = 0; i < 16; ++i)
        text.append(QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))]));
    return text;
}

} // namespace

bool FileAccess::isReadable(const QString& path)
{
    return !path.isEmpty() && ::access(native(path).constData(), R_OK) == 0;
}

bool FileAccess::isWritable(const QString& path)
{
    return !path.isEmpty() && ::access(native(path).constData(), W_OK) == 0;
}

bool FileAccess::createUniqueEmptyFile(const QString& folder, const QString& prefix, QString* path, QString* error)
{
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
        if (lastError != EEXIST)
            break;
    }
    if (error)
        *error = HardLinks::errorText(lastError);
    return false;
}

bool FileAccess::removeFile(const QString& path)
{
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
    const int err = errno;
    if (alreadyExists)
        *alreadyExists = err == EEXIST;
    if (error)
        *error = HardLinks::errorText(err);
    return false;
}

bool FileAccess::removeEmptyFolder(const QString& path)
{
    return !path.isEmpty() && ::rmdir(native(path).constData()) == 0;
}

bool FileAccess::isPlainFolder(const QString& path)
{
    struct stat st {};
    return !path.isEmpty() && ::lstat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace platform
