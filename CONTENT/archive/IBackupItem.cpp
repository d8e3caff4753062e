/*
 * Translates between a catalogue item's flags and the tick state of its outline row. Nodes are
 * made lazily through nodeOf; building one reads the item's flags and, for an item that is not
 * included, also puts its path on the runner's exclude list. setAttr goes the other way and writes
 * the row's state into the item. Parent, path and location are asked of the item on each call.
 */
#include "IBackupItem.h"

#include "CBackup.h"
#include "CBackupItem.h"
#include "IBackup.h"

namespace {

IBackup* runnerOf(const CBackupItem* item)
{
    return item && item->project() ? dynamic_cast<IBackup*>(&item->project()->runner()) : nullptr;
}

} // namespace

IBackupItem::IBackupItem(CBackupItem* item)
    : m_item(item)
{
    syncAttrWithCBItem();
}

IBackupItem* IBackupItem::nodeOf(CBackupItem* item)
{
    if (!item)
        return nullptr;
    if (!item->node())
        item->setNode(std::make_unique<IBackupItem>(item));
    return item->node();
}

void IBackupItem::syncAttrWithCBItem()
{
    if (!m_item)
        return;
    const quint32 flags = m_item->attributes();
    if (flags & cbiaFolder)
        m_attr |= ibaFolder;
    // The excluded flag outweighs both inclusion flags.
    if ((flags & (cbiaIncludedByDefault | cbiaIncludedByUser)) && !(flags & cbiaExcluded)) {
        m_attr |= ibaIncluded;
        if (flags & cbiaPartlyIncluded)
            m_attr |= ibaPartly;
        return;
    }
    m_attr &= ~quint32(ibaIncluded | ibaPartly);
    if (IBackup* runner = runnerOf(m_item))
        runner->addPathToExcludePathList(path());
}

void IBackupItem::setAttr(quint32 attr)
{
    m_attr = attr;
    if (!m_item)
        return;
    m_item->setIncludeByUser(attr & ibaIncluded);
    // Read only after setIncludeByUser, so that flag changes made by that call are not overwritten
    // with older values.
    quint32 flags = m_item->attributes() & ~quint32(cbiaPartlyIncluded);
    if (attr & ibaPartly)
        flags |= cbiaPartlyIncluded;
    m_item->setAttributes(flags);
}

int IBackupItem::includedState() const
{
    // The mixed bit counts only together with the included bit: 0xB gives -1, but 0x9 gives 0.
    if (!(m_attr & ibaIncluded))
        return 0;
    return (m_attr & ibaPartly) ? -1 : 1;
}

IBackupItem* IBackupItem::parent() const
{
    return m_item ? nodeOf(m_item->getParent()) : nullptr;
}

QString IBackupItem::path() const { return m_item ? m_item->getPath() : QString(); }

QString IBackupItem::getLocationImage() const
{
    if (!m_item)
        return {};
    const bool inArchive = m_item->attributes() & cbiaFromArchiveListing;
    const bool onDisk = m_item->existsOnDisk();
    if (inArchive && onDisk)
        return QStringLiteral("MixedLocation");
    if (inArchive)
        return QStringLiteral("BackupLocation");
    if (onDisk)
        return QStringLiteral("HDLocation");
    return {};
}

bool IBackupItem::isLocatedInBackup(int archiveIndex) const
{
    // The sign is tested before the cast, which would turn -1 into index 65535.
    return m_item && archiveIndex >= 0 && m_item->isInsertedInArchive(quint16(archiveIndex));
}

bool IBackupItem::isLocatedInBackupsLo(int lo, int hi) const
{
    return m_item && lo >= 0 && hi >= 0 && m_item->isInsertedInArchives(quint16(lo), quint16(hi));
}
