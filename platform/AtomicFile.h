#pragma once
// Writes every file that the program owns: a temporary file in the same folder, flushed and synced,
// then renamed over the target, then the folder synced. A crash or a kill leaves the old file or
// the new one, never a mix of both.
#include <QByteArray>
#include <QString>

namespace platform {

class AtomicFile {
public:
    // When the folder is synced: at once, or later by syncFolderOf (one sync of a folder then
    // makes several files written into it durable).
    enum class FolderSync { Now, Later };

    // Replaces (or creates) the file at path with bytes. A symlink at path is followed, so the
    // file it points to is replaced and the link stays. An existing file keeps its permissions and,
    // when we run as root, its owner. A new file gets newFileMode (less the umask).
    static bool write(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                      unsigned newFileMode = 0666, FolderSync folderSync = FolderSync::Now);
    // Syncs the folder that holds the file at path (the folder of a symlink's target).
    static void syncFolderOf(const QString& path);
};

} // namespace platform
