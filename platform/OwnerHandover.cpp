/*
 * Changes the owner and group of a whole tree through open descriptors instead of full paths.
 * handTree looks at the top entry, remembers its device and changes it; for a folder,
 * Walk::handEntries then goes through the entries and calls itself for subfolders. Failures do not
 * stop the walk: note keeps the first one, and handTree's result depends on whether there was any.
 */
#include "OwnerHandover.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

struct Walk {
    uid_t owner;
    gid_t group;
    dev_t device;
    QString firstError;

    // Later errors are dropped. The stored text holds at least ": ", so an empty firstError
    // reliably means that nothing failed.
    void note(const QString& what, int err)
    {
        if (firstError.isEmpty())
            firstError = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
    }

    // dirFd is an open folder; its entries are handed over, folders recursively.
    void handEntries(int dirFd, const QString& shownPath, int depth)
    {
        // The top folder's entries are depth 0. Each level keeps two descriptors open, the
        // folder's own and the copy being listed, so the limit also bounds those.
        if (depth > 256) {
            note(shownPath, ELOOP);
            return;
        }
        // closedir closes the descriptor given to fdopendir. Listing through a copy keeps dirFd
        // open for the calls below and for the caller, who closes it.
        const int listFd = ::dup(dirFd);
        DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (!dir) {
            if (listFd >= 0)
                ::close(listFd);
            note(shownPath, errno);
            return;
        }
        while (dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            const QString childPath = shownPath + QLatin1Char('/') + QFile::decodeName(name);
            struct stat st {};
            if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                note(childPath, errno);
                continue;
            }
            if (st.st_dev != device)
                continue; // something mounted below: not ours to change
            if (S_ISDIR(st.st_mode)) {
                const int childFd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (childFd < 0) {
                    note(childPath, errno);
                    continue;
                }
                // The name may have come to mean something else between fstatat and openat, for
                // instance through a new mount, so the device is checked again on the folder
                // actually opened.
                struct stat opened {};
                if (::fstat(childFd, &opened) == 0 && opened.st_dev == device) {
                    // Changed through the descriptor, so the folder that gets the new owner is the
                    // very one whose entries are walked next.
                    if (::fchown(childFd, owner, group) != 0)
                        note(childPath, errno);
                    handEntries(childFd, childPath, depth + 1);
                }
                ::close(childFd);
            } else if (::fchownat(dirFd, name, owner, group, AT_SYMLINK_NOFOLLOW) != 0) {
                note(childPath, errno);
            }
        }
        ::closedir(dir);
    }
};

} // namespace

bool OwnerHandover::handTree(const QString& path, uid_t owner, gid_t group, QString* error)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(encoded.constData(), &st) != 0) {
        if (error)
            *error = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    Walk walk{owner, group, st.st_dev, {}};
    // lstat does not follow links, so a path that is itself a link to a folder lands here and only
    // the link changes owner.
    if (!S_ISDIR(st.st_mode)) {
        if (::lchown(encoded.constData(), owner, group) != 0)
            walk.note(path, errno);
    } else {
        const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            walk.note(path, errno);
        } else {
            if (::fchown(fd, owner, group) != 0)
                walk.note(path, errno);
            walk.handEntries(fd, path, 0);
            ::close(fd);
        }
    }
    if (!walk.firstError.isEmpty() && error)
        *error = walk.firstError;
    return walk.firstError.isEmpty();
}

} // namespace platform
