/*
 * Copies one file, link or folder tree by building the whole copy in a temporary folder beside the
 * target and renaming it at the end. copy() checks both paths, takes the byte total from
 * fastSizeOfFile() and lets a CopyRun walk the source: copyItem() recurses through folders and
 * passes plain files to copyFile(). The run carries the shared state, which is the bytes done, the
 * outcome and its text, and a step that answers false unwinds the whole recursion. An existing
 * target is touched only after the staged copy has succeeded.
 */
#include "Backup3DiskImageCopier.h"

#include "IDiskImage.h"

#include "platform/FileSync.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// An empty array would count as all zero; copyFile() has turned an empty read into a failure
// before it asks.
bool isAllZero(const QByteArray& bytes)
{
    for (const char c : bytes)
        if (c != 0)
            return false;
    return true;
}

class CopyRun {
public:
    CopyRun(const Backup3DiskImageCopier::Progress& progress, qint64 total) : m_progress(progress), m_total(total) {}

    Backup3DiskImageCopier::Result result = Backup3DiskImageCopier::crCopied;
    QString comment;

    // Keeps the first outcome: a later failure, or one after a cancel, changes neither result nor
    // comment. The answer is false so that a caller can return it directly.
    bool fail(const QString& text)
    {
        if (result == Backup3DiskImageCopier::crCopied) {
            result = Backup3DiskImageCopier::crFailed;
            comment = text;
        }
        return false;
    }

    // Without a callback the run cannot be cancelled. An empty file has no chunk and so causes no
    // call of its own.
    bool tick()
    {
        if (m_progress && !m_progress(m_done, m_total)) {
            result = Backup3DiskImageCopier::crCancelled;
            comment = QStringLiteral("Cancelled");
            return false;
        }
        return true;
    }

    bool copyFile(const QString& source, const QString& target)
    {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("Cannot read \"%1\": %2").arg(source, in.errorString()));
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return fail(QStringLiteral("Cannot write \"%1\": %2").arg(target, out.errorString()));
        // The length is taken once. Bytes appended to the source meanwhile are cut off by resize()
        // below, and a source that shrinks ends in the empty read that fails.
        const qint64 size = in.size();
        qint64 position = 0;
        while (position < size) {
            const QByteArray chunk = in.read(Backup3DiskImageCopier::kChunkBytes);
            if (chunk.isEmpty())
                return fail(QStringLiteral("Cannot read \"%1\": %2").arg(source, in.errorString()));
            // A chunk of zeros is left as a hole: the image file inside a bundle is sparse.
            if (isAllZero(chunk)) {
                // Moving the position writes nothing. For a file of 2621440 bytes whose second
                // chunk is zeros, the first 1048576 bytes are written, the position moves on to
                // 2097152, and the last 524288 bytes are written there.
                if (!out.seek(position + chunk.size()))
                    return fail(QStringLiteral("Cannot write \"%1\": %2").arg(target, out.errorString()));
            } else if (out.write(chunk) != chunk.size()) {
                return fail(QStringLiteral("Cannot write \"%1\": %2").arg(target, out.errorString()));
            }
            position += chunk.size();
            m_done += chunk.size();
            if (!tick())
                return false;
        }
        // A trailing hole still gives the file its full length.
        if (!out.resize(size) || !out.flush() || !platform::FileSync::syncFile(out))
            return fail(QStringLiteral("Cannot write \"%1\": %2").arg(target, out.errorString()));
        out.close();
        QFile::setPermissions(target, in.permissions());
        return true;
    }

    bool copyItem(const QString& source, const QString& target)
    {
        const QFileInfo info(source);
        // Asked first, because isDir() and isFile() look through a link: a link is copied as a
        // link, and what it points to is not.
        if (info.isSymLink()) {
            if (!QFile::link(info.symLinkTarget(), target))
                return fail(QStringLiteral("Cannot make the link \"%1\"").arg(target));
            return true;
        }
        if (info.isDir()) {
            if (!QDir().mkdir(target))
                return fail(QStringLiteral("Cannot make the folder \"%1\"").arg(target));
            // System brings in broken links, which are copied as links, and also sockets and
            // pipes, which end the run at the last fail() here.
            const QStringList names = QDir(source).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                             | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString& name : names) {
                if (!copyItem(source + QLatin1Char('/') + name, target + QLatin1Char('/') + name))
                    return false;
            }
            // Set after the content is in: a folder without write permission could not take its
            // own entries.
            QFile::setPermissions(target, info.permissions());
            platform::FileSync::syncFolder(target);
            return true;
        }
        if (info.isFile())
            return copyFile(source, target);
        return fail(QStringLiteral("\"%1\" is neither a file nor a folder").arg(source));
    }

private:
    // Held by reference, so the callback has to outlive the run; copy() keeps both within one
    // call.
    const Backup3DiskImageCopier::Progress& m_progress;
    qint64 m_total = 0;
    qint64 m_done = 0;
};

} // namespace

qint64 Backup3DiskImageCopier::fastSizeOfFile(const QString& path)
{
    const QFileInfo info(path);
    // A link counts 0 here and adds nothing to m_done in copyItem(), so the total and the progress
    // agree.
    if (info.isSymLink() || !info.exists())
        return 0;
    if (info.isFile())
        return info.size();
    qint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

bool Backup3DiskImageCopier::moveAsideExisting(const QString& path, QString* movedTo)
{
    const QFileInfo info(path);
    // exists() is false for a link whose target is gone, yet the link still occupies the name and
    // has to be moved.
    if (!info.exists() && !info.isSymLink())
        return true;
    const QString folder = info.absolutePath();
    const QString savedName = IDiskImage::generateSavedNameForFileWithNameAtFoldetPath(info.fileName(), folder);
    if (savedName.isEmpty())
        return false;
    const QString savedPath = folder + QLatin1Char('/') + savedName;
    if (!QFile::rename(path, savedPath) && !QDir().rename(path, savedPath))
        return false;
    if (movedTo)
        *movedTo = savedPath;
    return true;
}

Backup3DiskImageCopier::Result Backup3DiskImageCopier::copy(const QString& source, const QString& target,
                                                            const Progress& progress, QString* comment)
{
    auto failed = [comment](const QString& text) {
        if (comment)
            *comment = text;
        return crFailed;
    };
    const QFileInfo sourceInfo(source);
    if (source.isEmpty() || !sourceInfo.exists())
        return failed(QStringLiteral("Nothing to copy at \"%1\"").arg(source));
    const QFileInfo targetInfo(target);
    const QString folder = targetInfo.absolutePath();
    if (target.isEmpty() || !QFileInfo(folder).isDir())
        return failed(QStringLiteral("The folder \"%1\" does not exist").arg(folder));
    // Canonical paths resolve links, so a target that is a link to the source is caught too. A
    // target that does not exist gives an empty path, which cannot equal that of the existing
    // source.
    if (sourceInfo.canonicalFilePath() == QFileInfo(target).canonicalFilePath())
        return failed(QStringLiteral("Source and target are the same"));

    // The copy grows in a private folder beside the target (same volume, so the last step is a rename).
    QTemporaryDir work(folder + QStringLiteral("/.mv-copy-XXXXXX"));
    if (!work.isValid())
        return failed(QStringLiteral("Cannot write in \"%1\": %2").arg(folder, work.errorString()));
    const QString staged = work.path() + QLatin1Char('/') + targetInfo.fileName();

    // The total can be 0, for an empty file or a folder of links, so the callback must not divide
    // by it unchecked. The first tick() reports 0 bytes done and lets the caller cancel before
    // anything is copied.
    CopyRun run(progress, fastSizeOfFile(source));
    if (run.tick())
        run.copyItem(source, staged);
    if (run.result == crCopied) {
        // Comes after the complete copy, so a failure or cancel during the copying leaves the old
        // item under its own name.
        if (!moveAsideExisting(target))
            run.fail(QStringLiteral("Cannot move the existing \"%1\" aside").arg(target));
        else if (!QFile::rename(staged, target) && !QDir().rename(staged, target))
            run.fail(QStringLiteral("Cannot move the copy to \"%1\"").arg(target));
        else
            platform::FileSync::syncFolder(folder);
    }
    if (comment)
        *comment = run.comment;
    return run.result; // the temporary folder, with whatever is left in it, goes with `work`
}
