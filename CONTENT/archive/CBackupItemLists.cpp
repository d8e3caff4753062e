// The catalogue tree's history through the archives, inclusion by the user, and the file lists
// that tar reads.
#include "CBackup.h"
#include "CBackupItem.h"

#include "CBFileNameCodec.h"
#include "ICommon.h"

#include <QIODevice>

#include <algorithm>

#include <fnmatch.h>
#include <time.h>

namespace {

// The state of "Volumes" right below a top-level item: other volumes never come in through it.
bool isVolumesFolderBelowRoot(const CBackupItem* item)
{
    const CBackupItem* parent = item->getParent();
    return parent && !parent->getParent() && item->getPath().endsWith(QLatin1String("/Volumes"));
}

bool descendsInto(const CBackupItem* item) { return item->isFolder() && !item->isSymLink(); }

// A source that the walk of another source of the project reaches (a catalogue of an older version
// may hold one inside another): its files are that one's, and go into an archive once, through it.
bool isReachedThroughAnotherSource(const CBackupItemsContainer& project, const CBackupItem* source)
{
    const QString path = source->getAbsolutePath();
    for (qsizetype i = 0; i < project.count(); ++i) {
        const CBackupItem* other = project.childAt(i);
        const QString root = other->getAbsolutePath();
        if (other == source || other->isRemoved() || !other->isIncluded() || !other->existsOnDisk()
            || !descendsInto(other) || root.isEmpty() || root == path)
            continue;
        const QString folder = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
        if (!path.startsWith(folder))
            continue;
        // Every item on the way there is walked into, and the last is the same kind.
        const CBackupItem* item = other;
        const QStringList names = path.mid(folder.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (qsizetype n = 0; item && n < names.size(); ++n) {
            if (!descendsInto(item))
                item = nullptr;
            else if ((item = item->childNamed(names.at(n))) && (!item->isIncluded() || !item->existsOnDisk()))
                item = nullptr;
        }
        if (!item || descendsInto(item) != descendsInto(source))
            continue;
        const CBackup* owner = other->project();
        if (owner && CBackupItemsContainer::needExcludeBySystemExcludeList(path, owner->runner().prepareSystemExcludeListForPath(root)))
            continue;
        return true;
    }
    return false;
}

// The step of the clock that dates the changes of files, in whole milliseconds (at least 1).
qint64 coarseClockTickMSecs()
{
    static const qint64 tick = [] {
        struct timespec resolution {};
        if (::clock_getres(CLOCK_REALTIME_COARSE, &resolution) != 0)
            return qint64(10);
        return std::max<qint64>(1, qint64(resolution.tv_sec) * 1000 + (resolution.tv_nsec + 999999) / 1000000);
    }();
    return tick;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// History

quint16 CBackupItem::stateAtArchive(quint16 archiveIndex) const
{
    quint16 state = 0;
    for (const CBIHistoryState& entry : m_history) {
        if (entry.archiveIndex > archiveIndex)
            break;
        state = entry.state;
    }
    return state;
}

bool CBackupItem::isInsertedInArchive(quint16 archiveIndex) const
{
    return stateAtArchive(archiveIndex) & cbhsInArchive;
}

bool CBackupItem::isInsertedInArchives(quint16 a, quint16 b) const
{
    for (quint32 k = qMin(a, b); k <= qMax(a, b); ++k)
        if (isInsertedInArchive(quint16(k)))
            return true;
    return false;
}

void CBackupItemsContainer::addHistoryDataForBackupArchive(quint16 archiveIndex)
{
    for (const auto& child : m_children) {
        const bool folder = descendsInto(child.get());
        const quint16 state = quint16((child->m_includedToStream ? cbhsInArchive : 0) |
                                      (child->existsOnDisk() ? cbhsOnDisk : 0) |
                                      (child->m_includedToStream && folder ? cbhsFolder : 0));
        if (child->history().isEmpty() || child->history().last().state != state)
            child->addHistoryStateChanging(archiveIndex, state);
        child->m_includedToStream = false;
        if (folder)
            child->addHistoryDataForBackupArchive(archiveIndex);
        else if (child->count() > 0)
            child->addGoneHistory(archiveIndex);
    }
}

void CBackupItemsContainer::addGoneHistory(quint16 archiveIndex)
{
    // What lay below a folder that is now a file or a link is neither on disk nor in this archive
    // (the walk no longer reaches it); its history keeps what older archives hold.
    for (const auto& child : m_children) {
        if (child->history().isEmpty() || child->history().last().state != 0)
            child->addHistoryStateChanging(archiveIndex, 0);
        child->m_includedToStream = false;
        child->addGoneHistory(archiveIndex);
    }
}

void CBackupItemsContainer::setLegacyHistory(CBackup* project)
{
    for (const auto& child : m_children) {
        if (child->history().isEmpty() && project) {
            const QDateTime stored = child->storedLastBackupDate();
            if (!stored.isValid()) {
                child->addHistoryStateChanging(0, cbhsOnDisk);
            } else if (stored.toMSecsSinceEpoch() == 0) {
                if (project->getArchCount() > 0)
                    child->addHistoryStateChanging(0, cbhsOnDisk);
            } else {
                const int k = project->getArchIndexByDate(stored);
                if (k >= 0) {
                    child->addHistoryStateChanging(quint16(k), cbhsInArchive | cbhsOnDisk);
                    if (k != project->getArchCount() - 1)
                        child->addHistoryStateChanging(quint16(k + 1), cbhsOnDisk);
                } else if (k == -1) {
                    child->addHistoryStateChanging(0, cbhsOnDisk);
                }
            }
        }
        if (descendsInto(child.get()))
            child->setLegacyHistory(project);
    }
}

void CBackupItemsContainer::setLastBackupDateToItems(const QDateTime& date)
{
    // Kept in UTC, as the catalogue keeps its dates: a local date would cost a time-zone look-up
    // for every item each time the catalogue is saved (for a date in UTC already this is a copy).
    const QDateTime utc = date.toUTC();
    for (const auto& child : m_children) {
        if (child->m_inListForBackup) {
            child->setLastBackupDate(utc);
            child->setSizeOrKindChanged(false);
            child->m_inListForBackup = false;
        }
        if (child->isFolder())
            child->setLastBackupDateToItems(utc);
    }
}

void CBackupItemsContainer::clearIncludedToStreamFlag()
{
    for (const auto& child : m_children) {
        child->m_includedToStream = false;
        if (descendsInto(child.get()))
            child->clearIncludedToStreamFlag();
    }
}

quint64 CBackupItemsContainer::computeTotalFileCount()
{
    QStringList systemExcludes;
    return computeTotalFileCount(systemExcludes);
}

quint64 CBackupItemsContainer::computeTotalFileCount(QStringList& systemExcludes)
{
    // The walk of collectIncludedFilesToStream, counting instead of writing.
    CBackup* project = itemsProject();
    quint64 count = 0;
    for (const auto& child : m_children) {
        const bool included = child->isIncluded();
        if (!child->getParent() && !child->isRemoved() && included && child->existsOnDisk() && project)
            systemExcludes = project->runner().prepareSystemExcludeListForPath(child->getAbsolutePath());
        else if (!systemExcludes.isEmpty() && needExcludeBySystemExcludeList(child->getAbsolutePath(), systemExcludes))
            continue;
        if (child->isRemoved() || !included || !child->existsOnDisk())
            continue;
        if (!child->getParent() && isReachedThroughAnotherSource(*this, child.get()))
            continue;
        if (descendsInto(child.get()))
            count += child->computeTotalFileCount(systemExcludes);
        else
            ++count;
    }
    return count;
}

// ---------------------------------------------------------------------------------------------
// Inclusion

void CBackupItem::setIncludeByUser(bool include)
{
    m_attributes &= ~quint32(cbiaIncludedByUser | cbiaExcluded);
    if (include && isVolumesFolderBelowRoot(this))
        m_attributes |= cbiaExcluded;
    else
        m_attributes |= include ? cbiaIncludedByUser : cbiaExcluded;
}

// ---------------------------------------------------------------------------------------------
// File lists

bool CBackupItemsContainer::needExcludeFromIncrementalBackup(const CBackupItem* item)
{
    // An item without a path cannot be listed.
    if (!item->hasPath())
        return true;
    // Asked of every item of an incremental build: the dates are compared as moments, in
    // milliseconds, without copies (a last date of 0 is none).
    const QDateTime& last = item->storedLastBackupDate();
    if (!last.isValid())
        return false;
    const qint64 lastMSecs = last.toMSecsSinceEpoch();
    if (lastMSecs == 0)
        return false;
    const QDateTime& modified = item->modificationDate();
    if (modified.isValid() && lastMSecs < modified.toMSecsSinceEpoch())
        return false;
    // A file moved in over another, a copy or an extraction that keeps its times, a file whose time
    // was put back: its modification time is old, but its status changed after the last build, or
    // it has another size or kind than the catalogue had. The kernel dates a change by its coarse
    // clock, which may lag the time of the list by a tick: a change within a tick before the list
    // counts as later.
    if (item->sizeOrKindChanged())
        return false;
    return !(item->changeTimeMSecs() > 0 && item->changeTimeMSecs() + coarseClockTickMSecs() >= lastMSecs);
}

qint64 CBackupItem::includeItemToStream(QIODevice* stream)
{
    QByteArray line;
    return includeItemToStream(stream, QByteArray(), line);
}

qint64 CBackupItem::includeItemToStream(QIODevice* stream, const QByteArray& folderBytes, QByteArray& line)
{
    if (m_project)
        m_project->countProgress();
    qint64 written = 0;
    if (m_parent && !m_parent->m_includedToStream)
        written += m_parent->includeItemToStream(stream);
    if (m_includedToStream || !stream)
        return written;
    // The name's own bytes and a NUL: no quoting, no escaping, nothing tar could read otherwise.
    // Below a folder whose bytes are known, the name's bytes follow them: the same bytes as those of
    // the whole path for a name without surrogate units (each character stands for itself).
    const auto withoutSurrogates = [](const QString& name) {
        for (const QChar c : name)
            if (c.isSurrogate())
                return false;
        return true;
    };
    if (m_parent && !folderBytes.isEmpty() && !m_nsPath.isEmpty() && withoutSurrogates(m_nsPath)) {
        line.resize(0);
        line.append(folderBytes);
        if (!line.endsWith('/'))
            line.append('/');
        appendFileNameBytes(line, m_nsPath);
    } else {
        const QString path = getAbsolutePath();
        if (path.isEmpty())
            return written;
        line = fileNameToBytes(path);
    }
    line.append('\0');
    if (stream->write(line) != line.size())
        return written;
    m_includedToStream = true;
    m_inListForBackup = true;
    return written + 1;
}

bool CBackupItemsContainer::needExcludeBySystemExcludeList(const QString& absolutePath, const QStringList& list)
{
    int used = 0;
    for (QString entry : list) {
        if (++used > 500)
            break;
        entry = entry.left(500);
        // "/a/b*" names every path that begins so; "/a/b/*" and "/a/b" name the folder's paths.
        bool openEnd = false;
        if (entry.endsWith(QLatin1String("/*"))) {
            entry.chop(2);
        } else if (entry.endsWith(QLatin1Char('*'))) {
            entry.chop(1);
            openEnd = true;
        }
        if (entry.isEmpty())
            continue;
        if (!entry.startsWith(QLatin1Char('/'))) {
            if (absolutePath.contains(entry))
                return true;
            continue;
        }
        // An entry that still holds a wildcard ("/var/cache/apt/archives/*.deb") names the paths
        // it matches and what lies below them; any other names its path and what lies below it, in
        // whole components ("/tmp" is not "/tmpfiles").
        if (entry.contains(QLatin1Char('*')) || entry.contains(QLatin1Char('?'))) {
            if (::fnmatch(fileNameToBytes(entry).constData(), fileNameToBytes(absolutePath).constData(),
                          FNM_PATHNAME | FNM_LEADING_DIR)
                == 0)
                return true;
            continue;
        }
        if (openEnd ? absolutePath.startsWith(entry)
                    : absolutePath == entry
                          || absolutePath.startsWith(entry.endsWith(QLatin1Char('/')) ? entry : entry + QLatin1Char('/')))
            return true;
    }
    return false;
}

qint64 CBackupItemsContainer::collectIncludedFilesToStream(QIODevice* stream, bool incremental, double& totalSize)
{
    QStringList systemExcludes;
    return collectIncludedFilesToStream(stream, incremental, totalSize, systemExcludes);
}

qint64 CBackupItemsContainer::collectIncludedFilesToStream(QIODevice* stream, bool incremental, double& totalSize,
                                                           QStringList& systemExcludes)
{
    if (!stream || m_children.empty())
        return 0;
    CBackup* project = itemsProject();
    qint64 written = 0;
    // The bytes of this folder's path, made once for all of its children.
    QByteArray folderBytes;
    bool folderKnown = false;
    QByteArray line;
    for (const auto& child : m_children) {
        const bool topLevel = !child->getParent();
        const bool included = child->isIncluded();
        if (topLevel && !child->isRemoved() && included && child->existsOnDisk() && project)
            systemExcludes = project->runner().prepareSystemExcludeListForPath(child->getAbsolutePath());
        else if (!systemExcludes.isEmpty() && needExcludeBySystemExcludeList(child->getAbsolutePath(), systemExcludes))
            continue;
        if (child->isRemoved())
            continue;
        if (topLevel && included && !child->existsOnDisk() && project) {
            project->runner().processMessage(
                QStringLiteral("Warning: Source file/folder \"%1\" was not found!").arg(lastPathComponent(child->getAbsolutePath())),
                18305);
            project->noteSourceMissing();
        }
        child->m_inListForBackup = false;
        if (!included || !child->existsOnDisk())
            continue;
        if (topLevel && isReachedThroughAnotherSource(*this, child.get()))
            continue;
        if (!(incremental && needExcludeFromIncrementalBackup(child.get()))) {
            if (!folderKnown && child->getParent()) {
                folderKnown = true;
                folderBytes = fileNameToBytes(child->getParent()->getAbsolutePath());
            }
            const qint64 lines = child->includeItemToStream(stream, folderBytes, line);
            written += lines;
            if (lines > 0 && !child->isFolder())
                totalSize += double(child->size());
        }
        if (descendsInto(child.get()))
            written += child->collectIncludedFilesToStream(stream, incremental, totalSize, systemExcludes);
    }
    return written;
}

// ---------------------------------------------------------------------------------------------
// Restore lists

bool CBackupItem::isCharInWCT(char c, WildcardSafeMode mode)
{
    // tar unquotes every backslash of a restore list; the list runs with --no-wildcards, so * ? [
    // stand for themselves and the backslash is the one byte that needs escaping.
    return mode == wsmRestore && c == '\\';
}

QString CBackupItem::makeTarWildcardSafePath(const QString& path, WildcardSafeMode mode)
{
    if (path.isNull())
        return QString();
    // Every name is escaped, short or not UTF-8: one unescaped line feed would split the line.
    const QByteArray bytes = fileNameToBytes(path);
    QByteArray safe;
    safe.reserve(bytes.size() + 8);
    for (const char c : bytes) {
        if (c == '\r') {
            safe.append("\\r");
        } else if (c == '\n') {
            safe.append("\\n");
        } else {
            if (isCharInWCT(c, mode))
                safe.append('\\');
            safe.append(c);
        }
    }
    return fileNameFromBytes(safe);
}

QString CBackupItem::makePathStringForTar(const QString& path, WildcardSafeMode mode)
{
    if (!path.startsWith(QLatin1Char('-')))
        return makeTarWildcardSafePath(path, mode);
    if (mode == wsmBackup)
        return QStringLiteral("./") + makeTarWildcardSafePath(path, mode);
    // "./-x" would not match the member "-x". An option line passes three readings: tar unquotes
    // the line, splits it like a shell word (inside double quotes only \\ and \" are escapes),
    // then unquotes the option's file name once more. Each reading gets its own escaping.
    QString quoted = makeTarWildcardSafePath(path, wsmRestore);
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return makeTarWildcardSafePath(QStringLiteral("--add-file=\"") + quoted + QLatin1Char('"'), wsmRestore);
}

bool CBackupItem::makeChangeFolderLineForTar(const QString& folder, QByteArray& line, QString* error)
{
    line.clear();
    if (folder.contains(QLatin1Char('"')) || folder.contains(QLatin1Char('\\'))) {
        if (error)
            *error = QStringLiteral("The folder \"%1\" cannot be used for a restore: tar does not take a folder "
                                    "whose name holds a double quote or a backslash")
                         .arg(folder);
        return false;
    }
    line = "-C\"" + fileNameToBytes(makeTarWildcardSafePath(folder, wsmRestore)) + "\"\n";
    return true;
}

namespace {

// The folder that holds a path: "/" for "/x", empty for a bare name.
QString holdingFolder(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

bool writeRestoreLine(QIODevice* stream, const QString& path)
{
    const QByteArray line = fileNameToBytes(CBackupItem::makePathStringForTar(path, wsmRestore)) + '\n';
    return stream->write(line) == line.size();
}

} // namespace

qint64 CBackupItemsContainer::collectItemsForRestoreToStream(QIODevice* stream, bool recursive, bool changeFolders,
                                                             quint16 archiveIndex, bool onlyInArchive,
                                                             bool absolutePaths, QString* error)
{
    if (!stream)
        return 0;
    qint64 written = 0;
    for (const auto& child : m_children) {
        if (onlyInArchive && !child->isInsertedInArchive(archiveIndex))
            continue;
        QString path = absolutePaths ? child->getAbsolutePath() : child->getPath();
        // tar stores an absolute path without its leading "/" and matches the list's names against
        // the member names as stored.
        if (absolutePaths)
            while (path.startsWith(QLatin1Char('/')))
                path.remove(0, 1);
        if (!path.isEmpty()) {
            if (!child->getParent() && changeFolders && !absolutePaths) {
                const QString folder = holdingFolder(child->getAbsolutePath());
                if (!folder.isEmpty()) {
                    QByteArray line;
                    if (!CBackupItem::makeChangeFolderLineForTar(folder, line, error))
                        return -1;
                    stream->write(line);
                }
            }
            if (writeRestoreLine(stream, path)) {
                writeRestoreLine(stream, ICommon::attrFileNameFromFilePath(path));
                ++written;
            }
        }
        if (recursive) {
            const qint64 below = child->collectItemsForRestoreToStream(stream, recursive, changeFolders, archiveIndex,
                                                                       onlyInArchive, absolutePaths, error);
            if (below < 0)
                return -1;
            written += below;
        }
    }
    return written;
}
