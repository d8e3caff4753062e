#pragma once
// Writes every file that the program owns: a temporary file in the same folder, flushed and synced,
// then renamed over the target, then the folder synced. A crash or a kill leaves the old file or
// the new one, never a mix of both.
#include <QByteArray>
#include <QString>

namespace platform {

class AtomicFile {
public:
    // Replaces (or creates) the file at path with bytes. A symlink at path is followed, so the
    // file it points to is replaced and the link stays. An existing file keeps its permissions and,
    // when we run as root, its owner. A new file gets newFileMode (less the umask).
    static bool write(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                      unsigned newFileMode = 0666);
};

} // namespace platform
