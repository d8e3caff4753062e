/*
 * Keeps a tree of nodes that read their folder from disk on first use, and can mark each new node
 * against a second tree. Any lookup by index, count or name goes through children(), which lists
 * the folder once and keeps the result. If the comparison switch is on at that moment, the listing
 * looks up the same relative path in the counterpart tree, which lists its own folders on the way.
 * Turning the switch on later does not mark children already listed.
 */
#include "FileSystemItem.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>

namespace {

// One switch for every tree in the process, not a setting of a single tree.
std::atomic<bool> s_needFullAnalyze{false};

} // namespace

bool FileSystemItem::needFullAnalyze()
{
    return s_needFullAnalyze;
}

void FileSystemItem::setNeedFullAnalyze(bool on)
{
    s_needFullAnalyze = on;
}

std::unique_ptr<FileSystemItem> FileSystemItem::rootItem(const QString& path)
{
    return std::make_unique<FileSystemItem>(path.isEmpty() ? QStringLiteral("/") : path, nullptr);
}

FileSystemItem::FileSystemItem(const QString& path, FileSystemItem* parent)
    : m_name(QFileInfo(path).fileName())
    , m_parent(parent)
{
    if (!parent) {
        m_srcFolder = path;
        _rootPath = QString();
    } else {
        // A child of the root starts the path without a slash: below the root "/data", the folder
        // "a" has "a" and its entry "b" has "a/b".
        _rootPath = parent->rootPath().isEmpty() ? m_name : parent->rootPath() + QLatin1Char('/') + m_name;
    }
}

FileSystemItem::~FileSystemItem() = default;

QString FileSystemItem::fullPath() const
{
    // Only the root stores a full path; other nodes build theirs by walking up at each call. The
    // test for a final slash keeps "/" and "etc" from giving "//etc".
    if (!m_parent)
        return m_srcFolder;
    const QString above = m_parent->fullPath();
    return above.endsWith(QLatin1Char('/')) ? above + m_name : above + QLatin1Char('/') + m_name;
}

const std::vector<std::unique_ptr<FileSystemItem>>* FileSystemItem::children()
{
    if (m_children)
        return m_children.get();
    const QString path = fullPath();
    // This result is not remembered, so a folder that appears later is listed by a later call.
    if (!QFileInfo(path).isDir())
        return nullptr;
    m_children = std::make_unique<std::vector<std::unique_ptr<FileSystemItem>>>();
    const QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                   QDir::Name);
    for (const QString& name : names) {
        if (name.startsWith(QLatin1Char('.')))
            continue;
        // The node keeps only the last component of this path, so a double slash below "/" does
        // not survive.
        auto child = std::make_unique<FileSystemItem>(path + QLatin1Char('/') + name, this);
        child->setSyncRootItem(_syncRootItem);
        if (s_needFullAnalyze && _syncRootItem && !_syncRootItem->isSyncTypeByRoot() && child->syncType() == 0) {
            FileSystemItem* counterpart =
                fileSystemItemForRootItemPath(_syncRootItem, child->rootPath().split(QLatin1Char('/')));
            const int result = counterpart ? child->compare(*counterpart) : 0;
            // Result 0, also used for a missing counterpart, becomes 7, result 1 becomes 6 and
            // result 2 becomes 1.
            child->setSyncType(result == 0 ? kSyncTypeNoCounterpart : result == 1 ? kSyncTypeDiffers : kSyncTypeSame);
        }
        m_children->push_back(std::move(child));
    }
    return m_children.get();
}

// A list begun here counts as already listed: children() then returns it without reading the disk.
void FileSystemItem::addChildItem(std::unique_ptr<FileSystemItem> child)
{
    if (!m_children)
        m_children = std::make_unique<std::vector<std::unique_ptr<FileSystemItem>>>();
    m_children->push_back(std::move(child));
}

FileSystemItem* FileSystemItem::childAtIndex(int index)
{
    const auto* list = children();
    if (!list || index < 0 || size_t(index) >= list->size())
        return nullptr;
    return (*list)[size_t(index)].get();
}

int FileSystemItem::numberOfChildren()
{
    const auto* list = children();
    return list ? int(list->size()) : -1;
}

FileSystemItem* FileSystemItem::childForPath(const QString& name)
{
    const auto* list = children();
    if (!list)
        return nullptr;
    for (const auto& child : *list)
        if (child->displayName() == name)
            return child.get();
    return nullptr;
}

// Each step takes one component, so "a/b" must come split into "a" and "b". No components give the
// root itself.
FileSystemItem* FileSystemItem::fileSystemItemForRootItemPath(FileSystemItem* root, const QStringList& components)
{
    FileSystemItem* node = root;
    for (const QString& component : components) {
        if (!node)
            return nullptr;
        node = node->childForPath(component);
    }
    return node;
}

int FileSystemItem::compare(const FileSystemItem& other) const
{
    if (rootPath() != other.rootPath())
        return 0;
    // Only the dates count: files of different size with equal dates are reported as equal.
    const QDateTime mine = QFileInfo(fullPath()).lastModified();
    const QDateTime theirs = QFileInfo(other.fullPath()).lastModified();
    return mine == theirs ? 2 : 1;
}

QString FileSystemItem::description() const
{
    return QStringLiteral("item: %1 (%2)").arg(relativePath(), fullPath());
}
