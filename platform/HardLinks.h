#pragma once
// What the hard-link probe of a folder needs from the file system: write access, exclusive creation,
// link(2), the identity (device and inode) of a name, and writing and reading a file's first bytes
// (a FUSE file system may number each name on its own: two names that share their data then show two
// inodes, and only the data tells), and setting a user extended attribute (where a copy made without
// rights keeps the owners, modes and links it cannot set).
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
    // Writes the bytes over the start of an existing file (never truncated, never through a
    // symbolic link), closed again; false when any of it failed.
    static bool writeAt(const QString& path, const QByteArray& bytes);
    // Up to size bytes from the start of a file (not through a symbolic link); empty on failure.
    static QByteArray readStart(const QString& path, qsizetype size);
    // Sets a user extended attribute ("user." + name) on the file itself, never through a symbolic
    // link; false when the file system does not take it.
    static bool setUserAttribute(const QString& path, const QByteArray& name, const QByteArray& value);
    // The value of a user extended attribute of the file itself; false when it cannot be read.
    static bool userAttribute(const QString& path, const QByteArray& name, QByteArray* value);
    // The file system lists the extended attributes of the name (it has them, even if none is set);
    // false where it has none, or the name cannot be reached.
    static bool listsAttributes(const QString& path);
    // Removes one name; false when it could not be removed (a missing name counts as removed).
    static bool removeName(const QString& path);
    // The system's text for an errno value.
    static QString errorText(int error);
};

} // namespace platform
