#pragma once
// What the location checks ask of a folder: access(2) with the real ids of the process, a probe file
// under a name nobody can guess, and the folders that mounts are made on; and the one safe way to read
// a whole file that we then parse.
#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace platform {

class FileAccess {
public:
    // access(2) R_OK / W_OK: the mode bits, ACLs and a read-only mount all count.
    static bool isReadable(const QString& path);
    static bool isWritable(const QString& path);

    // A new empty file "<prefix><random>" in the folder, made with O_CREAT|O_EXCL|O_NOFOLLOW so that
    // nothing already there (a symbolic link planted under a fixed name) is ever opened. *path gets its
    // path; false with the system's error text when none could be made.
    static bool createUniqueEmptyFile(const QString& folder, const QString& prefix, QString* path,
                                      QString* error = nullptr);
    // Removes one name (never a folder); a missing name counts as removed.
    static bool removeFile(const QString& path);

    // Makes one folder; false with the system's error text (and *alreadyExists) when it cannot.
    static bool makeFolder(const QString& path, mode_t mode, bool* alreadyExists = nullptr, QString* error = nullptr);
    // Removes a folder only when it is empty.
    static bool removeEmptyFolder(const QString& path);
    // A real folder, not a symbolic link to one.
    static bool isPlainFolder(const QString& path);

    // Reads a whole file that is about to be parsed. A symbolic link is followed, but what it leads to
    // must be a regular file: a device (/dev/zero), a FIFO or a folder is refused without waiting for
    // it, and so is a file of more than maxBytes (also one that grows past it while read). Never
    // throws: running out of memory is an error like the others. False with a text naming the file.
    static bool readRegularFile(const QString& path, qint64 maxBytes, QByteArray* data, QString* error = nullptr);
};

} // namespace platform
