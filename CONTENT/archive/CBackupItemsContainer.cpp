#include "CBackupItemsContainer.h"

#include "CBackup.h"
#include "CBackupItem.h"

#include <algorithm>
#include <iterator>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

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
            if (sameFolder)
                return m_children.insert(position, std::make_unique<CBackupItem>(path, parent, itemsProject()))->get();
        }
    }
    auto item = std::make_unique<CBackupItem>(path, parent, itemsProject());
    const QString name = item->getName();
    const QString absolute = item->getAbsolutePath();
    const auto byName = [](const std::unique_ptr<CBackupItem>& child, const QString& key) {
        return compareItemNames(child->getName(), key) < 0;
    };
    auto position = std::lower_bound(m_children.begin(), m_children.end(), name, byName);
    // Top-level items of one name may lie in different folders; the one of the same path is the
    // item itself. Names that differ in case only are different files on the file systems we write.
    for (auto it = position; it != m_children.end() && compareItemNames((*it)->getName(), name) == 0; ++it)
        if ((*it)->getAbsolutePath() == absolute)
            return it->get();
    return m_children.insert(position, std::move(item))->get();
}

namespace {

// Names of one folder with what sorts them fast: a name of ASCII characters alone (most names) has
// its bytes with capitals folded to small letters as its key, and two such keys compare bytewise
// exactly as compareItemNames compares their names (character by character, then the shorter
// first; equal keys by the names' own characters). Any other name is compared by compareItemNames
// itself. The keys lie in one buffer, so a
// folder of many entries costs no allocation per entry.
class EntryNameKeys {
public:
    explicit EntryNameKeys(const QStringList& names)
        : m_names(names)
    {
        qsizetype bytes = 0;
        for (const QString& name : names)
            bytes += name.size();
        m_bytes.reserve(size_t(bytes));
        m_keys.reserve(size_t(names.size()));
        for (const QString& name : names) {
            const size_t start = m_bytes.size();
            bool ascii = true;
            for (const QChar c : name) {
                const char16_t u = c.unicode();
                if (u >= 0x80) {
                    ascii = false;
                    break;
                }
                m_bytes.push_back(char(u >= u'A' && u <= u'Z' ? u + (u'a' - u'A') : u));
            }
            if (!ascii) {
                m_bytes.resize(start);
                m_keys.push_back({start, kNoKey});
            } else {
                m_keys.push_back({start, m_bytes.size() - start});
            }
        }
    }

    // compareItemNames of the names at i and j.
    int compare(qsizetype i, qsizetype j) const
    {
        const Key& a = m_keys[size_t(i)];
        const Key& b = m_keys[size_t(j)];
        if (a.length == kNoKey || b.length == kNoKey)
            return compareItemNames(m_names.at(i), m_names.at(j));
        int order = std::string_view(m_bytes.data() + a.start, a.length)
                        .compare(std::string_view(m_bytes.data() + b.start, b.length));
        if (order == 0)
            order = QString::compare(m_names.at(i), m_names.at(j), Qt::CaseSensitive);
        return CBackupItem::m_nSortOrder < 0 ? -order : order;
    }

private:
    static constexpr size_t kNoKey = size_t(-1);
    struct Key {
        size_t start;
        size_t length;
    };
    const QStringList& m_names;
    std::string m_bytes;
    std::vector<Key> m_keys;
};

} // namespace

qsizetype CBackupItemsContainer::insertNewEntries(QStringList names, CBackupItem* parent)
{
    // Names of one listing are all different, twins in case included: each one is an entry.
    const EntryNameKeys keys(names);
    std::vector<qsizetype> order(size_t(names.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&keys](qsizetype a, qsizetype b) { return keys.compare(a, b) < 0; });
    std::vector<std::unique_ptr<CBackupItem>> merged;
    merged.reserve(m_children.size() + size_t(names.size()));
    auto known = m_children.begin();
    qsizetype kept = -1;
    qsizetype added = 0;
    for (const qsizetype index : order) {
        const QString& name = names.at(index);
        while (known != m_children.end() && compareItemNames((*known)->getName(), name) < 0)
            merged.push_back(std::move(*known++));
        if ((known != m_children.end() && compareItemNames((*known)->getName(), name) == 0)
            || (kept >= 0 && keys.compare(kept, index) == 0))
            continue;
        merged.push_back(std::make_unique<CBackupItem>(name, parent, itemsProject()));
        kept = index;
        ++added;
    }
    std::move(known, m_children.end(), std::back_inserter(merged));
    m_children = std::move(merged);
    return added;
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
        // Also below a folder that became a file or a link: its old items have entries too.
        child->removeHistoryDataForBackupArchive(archiveIndex);
    }
}
