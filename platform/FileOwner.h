#pragma once
// Owner and group of a file system entry.
#include <QString>

#include <sys/types.h>

namespace platform {

class FileOwner {
public:
    // Sets owner and group of the entry itself (a symbolic link is not followed). False with the
    // system's error text when the system refuses.
    static bool set(const QString& path, uid_t owner, gid_t group, QString* error = nullptr);
    // Reads them; false when the entry cannot be read.
    static bool get(const QString& path, uid_t* owner, gid_t* group);
};

} // namespace platform
