#include "CBackupItemsContainer.h"

#include "CBackup.h"
#include "CBackupItem.h"

#include <algorithm>

CBackupItemsContainer::CBackupItemsContainer() = default;

CBackupItemsContainer::~CBackupItemsContainer() = default;

void CBackupItemsContainer::refreshFromDisk(CBackup* project, bool recursive, bool onlyIncluded, bool)
{
    // A refresh may add or drop children of a child, never children of this list.
    for (const auto& child : m_children)
        if (child->getParent() || !child->isRemoved())
            child->refreshFromDisk(project, recursive, onlyIncluded, true);
}

void CBackupItemsContainer::applyFilters(CBackup* project, bool forceExclude, bool recursive)
{
    if (!recursive)
        return;
    for (const auto& child : m_children)
        child->applyFilters(project, forceExclude, true);
}

void CBackupItemsContainer::resetLocationInBackup()
{
    for (const auto& child : m_children)
        child->resetLocationInBackup();
}

void CBackupItemsContainer::clearLastBackupDate()
{
    for (const auto& child : m_children)
        child->clearLastBackupDate();
}

CBackupItem* CBackupItemsContainer::insertNewItem(const QString& path, CBackupItem* parent)
{
    if (parent) {
        // An entry of a folder: among children of the same folder, equal names are equal paths.
        // A walk of the sources meets every known entry again; it is found without making an item.
        QString name = path;
        while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
            name.chop(1);
        name = lastPathComponent(name);
        if (!name.isEmpty()) {
            const auto byName = [](const std::unique_ptr<CBackupItem>& child, const QString& key) {
                return compareItemNames(child->getName(), key) < 0;
            };
            const auto position = std::lower_bound(m_children.begin(), m_children.end(), name, byName);
            bool sameFolder = true;
            for (auto it = position; it != m_children.end() && compareItemNames((*it)->getName(), name) == 0; ++it) {
                sameFolder = sameFolder && (*it)->getParent() == parent;
                if (sameFolder && (*it)->getName() == name)
                    return it->get();
            }
            if (sameFolder) {
                if (position != m_children.end() && (*position)->getName().compare(name, Qt::CaseInsensitive) == 0)
                    return nullptr;
                return m_children.insert(position, std::make_unique<CBackupItem>(path, parent, itemsProject()))->get();
            }
        }
    }
    auto item = std::make_unique<CBackupItem>(path, parent, itemsProject());
    const QString name = item->getName();
    const QString absolute = item->getAbsolutePath();
    const auto byName = [](const std::unique_ptr<CBackupItem>& child, const QString& key) {
        return compareItemNames(child->getName(), key) < 0;
    };
    auto position = std::lower_bound(m_children.begin(), m_children.end(), name, byName);
    // Among the names equal without regard to case, one equal exactly is the item itself.
    for (auto it = position; it != m_children.end() && compareItemNames((*it)->getName(), name) == 0; ++it)
        if ((*it)->getName() == name && (*it)->getAbsolutePath() == absolute)
            return it->get();
    if (position != m_children.end() && (*position)->getName().compare(name, Qt::CaseInsensitive) == 0
        && (*position)->getAbsolutePath().compare(absolute, Qt::CaseInsensitive) == 0)
        return nullptr;
    return m_children.insert(position, std::move(item))->get();
}

void CBackupItemsContainer::removeItem(CBackupItem* item)
{
    const auto it = std::find_if(m_children.begin(), m_children.end(),
                                 [item](const std::unique_ptr<CBackupItem>& child) { return child.get() == item; });
    if (it != m_children.end())
        m_children.erase(it);
}

void CBackupItemsContainer::removeAllItems() { m_children.clear(); }

CBackupItem* CBackupItemsContainer::childNamed(const QString& name) const
{
    for (const auto& child : m_children)
        if (child->getName() == name)
            return child.get();
    return nullptr;
}

CBackupItem* CBackupItemsContainer::itemAtAbsolutePath(const QString& path) const
{
    for (const auto& child : m_children) {
        const QString rootPath = child->getAbsolutePath();
        if (rootPath.isEmpty())
            continue;
        if (path == rootPath)
            return child.get();
        const QString prefix = rootPath.endsWith(QLatin1Char('/')) ? rootPath : rootPath + QLatin1Char('/');
        if (!path.startsWith(prefix))
            continue;
        CBackupItem* item = child.get();
        for (const QString& part : path.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            item = item->childNamed(part);
            if (!item)
                break;
        }
        if (item)
            return item;
    }
    return nullptr;
}

void CBackupItemsContainer::removeHistoryDataForBackupArchive(quint16 archiveIndex)
{
    for (const auto& child : m_children) {
        child->removeHistoryEntry(archiveIndex);
        if (child->isFolder() && !child->isSymLink())
            child->removeHistoryDataForBackupArchive(archiveIndex);
    }
}
