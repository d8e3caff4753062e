#pragma once
// What the hard-link probe of a folder needs from the file system: write access, exclusive creation,
// link(2), and the identity (device and inode) of a name.
#include <QString>

#include <sys/types.h>

namespace platform {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

class HardLinks {
public:
    // Whether the process may write into the path (access(2), real ids), as the path's file system
    // allows: false on a read-only mount as well.
    static bool isWritable(const QString& path);
    // Creates a new empty file; false when the name exists or it cannot be made.
    static bool createEmptyFile(const QString& path, QString* error = nullptr);
    // A second name for an existing file. False with the system's error text on failure.
    static bool link(const QString& existing, const QString& newPath, QString* error = nullptr);
    // Device and inode of the name itself (a symbolic link is not followed); false when it cannot be read.
    static bool identity(const QString& path, FileIdentity* id);
    // Removes one name; false when it could not be removed (a missing name counts as removed).
    static bool removeName(const QString& path);
    // The system's text for an errno value.
    static QString errorText(int error);
};

} // namespace platform
