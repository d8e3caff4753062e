// The catalogue tree's history through the archives, inclusion by the user, and the file lists
// that tar reads.
#include "CBackup.h"
#include "CBackupItem.h"

#include "CBFileNameCodec.h"

#include <QIODevice>

namespace {

// The state of "Volumes" right below a top-level item: other volumes never come in through it.
bool isVolumesFolderBelowRoot(const CBackupItem* item)
{
    const CBackupItem* parent = item->getParent();
    return parent && !parent->getParent() && item->getPath().endsWith(QLatin1String("/Volumes"));
}

bool descendsInto(const CBackupItem* item) { return item->isFolder() && !item->isSymLink(); }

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
        const quint16 state = quint16((child->m_includedToStream ? cbhsInArchive : 0) |
                                      (child->existsOnDisk() ? cbhsOnDisk : 0));
        if (child->history().isEmpty() || child->history().last().state != state)
            child->addHistoryStateChanging(archiveIndex, state);
        child->m_includedToStream = false;
        if (descendsInto(child.get()))
            child->addHistoryDataForBackupArchive(archiveIndex);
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
    for (const auto& child : m_children) {
        if (child->m_inListForBackup) {
            child->setLastBackupDate(date);
            child->m_inListForBackup = false;
        }
        if (child->isFolder())
            child->setLastBackupDateToItems(date);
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

quint64 CBackupItemsContainer::computeTotalFileCount() const
{
    quint64 count = 0;
    for (const auto& child : m_children) {
        if (child->isRemoved())
            continue;
        if (descendsInto(child.get()))
            count += child->computeTotalFileCount();
        else if (!child->isFolder() && child->isIncluded() && child->existsOnDisk())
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
    if (item->getAbsolutePath().isEmpty())
        return true;
    const QDateTime last = item->lastBackupDate();
    if (!last.isValid())
        return false;
    return !(last < item->modificationDate());
}

qint64 CBackupItem::includeItemToStream(QIODevice* stream)
{
    if (m_project)
        m_project->countProgress();
    qint64 written = 0;
    if (m_parent && !m_parent->m_includedToStream)
        written += m_parent->includeItemToStream(stream);
    if (m_includedToStream)
        return written;
    const QString path = getAbsolutePath();
    if (path.isEmpty() || !stream)
        return written;
    // The name's own bytes and a NUL: no quoting, no escaping, nothing tar could read otherwise.
    const QByteArray line = fileNameToBytes(path) + '\0';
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
        if (entry.endsWith(QLatin1String("/*")))
            entry.chop(2);
        else if (entry.endsWith(QLatin1Char('*')))
            entry.chop(1);
        if (entry.isEmpty())
            continue;
        if (entry.startsWith(QLatin1Char('/')) ? absolutePath.startsWith(entry) : absolutePath.contains(entry))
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
    for (const auto& child : m_children) {
        const bool topLevel = !child->getParent();
        const bool included = child->isIncluded();
        if (topLevel && !child->isRemoved() && included && child->existsOnDisk() && project)
            systemExcludes = project->runner().prepareSystemExcludeListForPath(child->getAbsolutePath());
        else if (needExcludeBySystemExcludeList(child->getAbsolutePath(), systemExcludes))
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
        if (!(incremental && needExcludeFromIncrementalBackup(child.get()))) {
            const qint64 lines = child->includeItemToStream(stream);
            written += lines;
            if (lines > 0 && !child->isFolder())
                totalSize += double(child->size());
        }
        if (descendsInto(child.get()))
            written += child->collectIncludedFilesToStream(stream, incremental, totalSize, systemExcludes);
    }
    return written;
}
