#pragma once
// The ext4 file system inside a disk image file: made, checked, measured and resized with
// e2fsprogs while nothing has it mounted.
#include <QString>
#include <QtGlobal>

#include <sys/types.h>

namespace platform {

// What the superblock of an image says.
struct Ext4Superblock {
    quint64 blockSize = 0;
    quint64 blockCount = 0;
    QString uuid;  // lower-case, with hyphens
    QString label;
    bool clean = false; // unmounted cleanly and without known errors
};

class Ext4Image {
public:
    static constexpr qint64 BlockSize = 4096;
    // Below this mkfs leaves too little room to be of use.
    static constexpr qint64 MinimumSize = 16LL * 1024 * 1024;
    // What we offer to grow to (the size limit answered for every image).
    static constexpr qint64 MaximumSize = 16LL * 1024 * 1024 * 1024 * 1024;

    // Bytes rounded down to whole blocks.
    static qint64 roundSize(qint64 bytes);
    // The volume name cut to the 16 bytes an ext4 label holds, at a character boundary.
    static QString labelFor(const QString& volumeName);

    // Creates a new sparse file of the size (it must not exist) and an ext4 file system on it whose
    // root folder belongs to owner:group. The file is mode 0600. On failure the file is removed.
    static bool make(const QString& file, qint64 sizeBytes, const QString& volumeName, uid_t owner,
                     gid_t group, QString* error = nullptr);

    enum class CheckMode {
        Preen,    // fix what is safe to fix without asking; a clean file system is not walked
        ReadOnly, // report only, change nothing
        Full,     // walk the whole file system and fix what is safe (before a resize)
    };
    // e2fsck. False with its report when problems are left (or it could not run).
    static bool check(const QString& file, CheckMode mode, QString* error = nullptr);

    static bool readSuperblock(const QString& file, Ext4Superblock* superblock, QString* error = nullptr);

    // The smallest size the file system can be shrunk to (resize2fs's estimate, in bytes, rounded up
    // to a whole MiB and never below MinimumSize).
    static bool minimumSize(const QString& file, qint64* bytes, QString* error = nullptr);

    // Checks the file system in full and changes it and the file to the new size (whole blocks).
    // Growing lengthens the file first; shrinking shortens it only after resize2fs succeeded, so a
    // failure leaves image and file as they were.
    static bool resize(const QString& file, qint64 newSizeBytes, QString* error = nullptr);

    // Sets the length of an existing regular file (not followed through a symlink).
    static bool setFileLength(const QString& file, qint64 length, QString* error = nullptr);
};

} // namespace platform
