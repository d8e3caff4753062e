/*
 * Reads and changes the owner and group of an entry through lstat and lchown, so a symbolic link
 * itself is meant.
 */
#include "FileOwner.h"

#include "FileNameBytes.h"
#include "HardLinks.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool FileOwner::set(const QString& path, uid_t owner, gid_t group, QString* error)
{
    // An id of -1 leaves that owner or group unchanged.
    if (::lchown(fileNameBytes(path).constData(), owner, group) == 0)
        return true;
    if (error)
        *error = HardLinks::errorText(errno);
    return false;
}

bool FileOwner::get(const QString& path, uid_t* owner, gid_t* group)
{
    struct stat st {};
    if (::lstat(fileNameBytes(path).constData(), &st) != 0)
        return false;
    // Either pointer may be null when only one value is wanted.
    if (owner)
        *owner = st.st_uid;
    if (group)
        *group = st.st_gid;
    return true;
}

} // namespace platform
