#pragma once
// Hands a tree that we made as root to the user it was made for. The walk never follows a
// symbolic link (a link is given over itself, its target untouched), never leaves the file system
// it starts on, and opens each folder relative to its parent with O_NOFOLLOW, so a folder swapped
// for a link while we walk cannot lead it elsewhere.
#include <QString>

#include <sys/types.h>

namespace platform {

class OwnerHandover {
public:
    // Sets owner and group of path and everything below it. False with the first error; the walk
    // still goes over what it can reach.
    static bool handTree(const QString& path, uid_t owner, gid_t group, QString* error = nullptr);
};

} // namespace platform
