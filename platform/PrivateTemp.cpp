/*
 * Keeps one private folder per process and makes temporary files and folders in it. root creates
 * the folder on first use and registers its removal at exit; makeFile and makeFolder call root
 * unless the caller names another folder. The folder's path is shared state guarded by g_lock,
 * which is not recursive, so root and removeAll must not be called while it is held.
 */
#include "PrivateTemp.h"

#include "ErrorText.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QMutex g_lock;
// Empty until root has made a folder, and again after removeAll.
QString g_root;

void removeAtExit()
{
    PrivateTemp::removeAll();
}

} // namespace

QString PrivateTemp::root()
{
    QMutexLocker lock(&g_lock);
    // If the folder has been deleted meanwhile, a new one with another name is made.
    if (!g_root.isEmpty() && QDir(g_root).exists())
        return g_root;
    // mkdtemp replaces the six X in this buffer, so afterwards tmpl holds the real path.
    QByteArray tmpl = QFile::encodeName(QDir::tempPath()) + "/mellorin-vessora-"
        + QByteArray::number(static_cast<qulonglong>(::getuid())) + ".XXXXXX";
    if (!::mkdtemp(tmpl.data()))
        return {};
    struct stat st = {};
    // mkdtemp made it 0700 and ours; check anyway, nothing else must sit in between.
    if (::lstat(tmpl.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
        || (st.st_mode & 077) != 0)
        return {};
    static bool registered = false;
    if (!registered) {
        std::atexit(removeAtExit);
        registered = true;
    }
    g_root = QFile::decodeName(tmpl);
    return g_root;
}

namespace {
int removeEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    // FTW_DEPTH reports a folder after its contents, as FTW_DP, so rmdir meets it already emptied.
    if (type == FTW_DP)
        ::rmdir(path); // fails, and stays, when something is still mounted below it
    else
        ::unlink(path);
    // Zero tells nftw to go on, so one entry that cannot be removed does not keep the others.
    return 0;
}
} // namespace

void PrivateTemp::removeAll()
{
    QMutexLocker lock(&g_lock);
    if (g_root.isEmpty())
        return;
    // Never cross into a file system mounted below the folder (an attached image, an unlocked
    // encrypted folder): its content is not ours to delete. Links are removed, never followed.
    ::nftw(QFile::encodeName(g_root).constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
    // Forgotten even if something had to stay behind; the next call of root starts with a new
    // folder.
    g_root.clear();
}

int PrivateTemp::makeFile(const QString& prefix, const QString& suffix, QString* path, QString* error,
                          const QString& folder)
{
    const QString dir = folder.isEmpty() ? root() : folder;
    if (dir.isEmpty()) {
        if (error)
            *error = QStringLiteral("No private temporary folder");
        return -1;
    }
    const QByteArray suffixBytes = QFile::encodeName(suffix);
    QByteArray tmpl = QFile::encodeName(dir) + '/' + QFile::encodeName(prefix) + "XXXXXX" + suffixBytes;
    // mkostemps expects the X right before the suffix and wants the suffix length in bytes, not
    // characters, so it is taken from the encoded form. The caller owns the returned descriptor
    // and must close it.
    const int fd = ::mkostemps(tmpl.data(), suffixBytes.size(), O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("Cannot create a temporary file: ") + errnoText(errno);
        return -1;
    }
    if (path)
        *path = QFile::decodeName(tmpl);
    return fd;
}

QString PrivateTemp::makeFolder(const QString& prefix, QString* error, const QString& folder)
{
    const QString dir = folder.isEmpty() ? root() : folder;
    if (dir.isEmpty()) {
        if (error)
            *error = QStringLiteral("No private temporary folder");
        return {};
    }
    QByteArray tmpl = QFile::encodeName(dir) + '/' + QFile::encodeName(prefix) + "XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
        if (error)
            *error = QStringLiteral("Cannot create a temporary folder: ") + errnoText(errno);
        return {};
    }
    return QFile::decodeName(tmpl);
}

} // namespace platform
