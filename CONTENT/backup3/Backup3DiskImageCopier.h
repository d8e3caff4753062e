#pragma once
// Copies a backup disk image to another folder: a file, or a folder with everything below it (a
// sparse bundle is a folder here). The copy is made in chunks inside a private temporary folder next
// to the target and renamed into place only once it is complete and on disk, so a failed or
// cancelled copy leaves nothing at the target. Something already at the target is first moved aside
// ("<name>.qv_saved.<ext>"), never overwritten. Holes of sparse files stay holes.
#include <QString>
#include <QtGlobal>

#include <functional>

class Backup3DiskImageCopier {
public:
    enum Result { crCopied, crFailed, crCancelled };
    // Called after each chunk with the bytes done and in all; answers false to cancel.
    using Progress = std::function<bool(qint64 doneBytes, qint64 totalBytes)>;

    // Bytes of a file, or the sum of the sizes of all files below a folder (folders count 0;
    // symbolic links are not followed); 0 for a missing path.
    static qint64 fastSizeOfFile(const QString& path);

    // Copies source to target (a path that names the copy itself, not the folder it goes into).
    // comment gets why it failed.
    static Result copy(const QString& source, const QString& target, const Progress& progress,
                       QString* comment = nullptr);

    // Moves whatever is at path aside under a free "qv_saved" name; true when nothing is there or
    // the move succeeded.
    static bool moveAsideExisting(const QString& path, QString* movedTo = nullptr);

    // Bytes of one chunk.
    static constexpr qint64 kChunkBytes = 1 << 20;
};
