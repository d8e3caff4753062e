#pragma once
// Makes written data durable: a file's content or a folder's entries reach the disk before the
// caller goes on (a copy that replaces the user's only other copy must not live in the cache alone).
#include <QString>

class QFile;

namespace platform {

class FileSync {
public:
    // fsync of an open file; false when the system refuses.
    static bool syncFile(QFile& file);
    // fsync of a folder, so that entries made or renamed in it persist.
    static bool syncFolder(const QString& path);
};

} // namespace platform
