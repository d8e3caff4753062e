#include "IQV3FileSystemItem.h"

#include "CBFileNameCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>

IQV3FileSystemItem::IQV3FileSystemItem(const QString& path, quint32 attr, double size, double modifyDate,
                                       IQV3FileSystemItem* parent)
    : _path(path)
    , _attr(attr)
    , _size(size)
    , _modifyDate(modifyDate)
    , _parent(parent)
{
}

bool IQV3FileSystemItem::isPackagePath(const QString& fullPath)
{
    if (fullPath == QLatin1String("/dev") || fullPath.startsWith(QLatin1String("/dev/")))
        return false;
    return fullPath.endsWith(QLatin1String(".app")) || fullPath.endsWith(QLatin1String(".sparsebundle"));
}

quint32 IQV3FileSystemItem::attrOfPath(const QString& fullPath)
{
    const QFileInfo info(fullPath);
    if (!info.isDir())
        return 0;
    return isPackagePath(fullPath) ? kFolder | kPackage : kFolder;
}

std::unique_ptr<IQV3FileSystemItem> IQV3FileSystemItem::itemForPath(const QString& fullPath, const QString& storedPath,
                                                                    IQV3FileSystemItem* parent, bool* entryExists)
{
    // One status call for what the node shows (a final link followed), a second one only for an
    // entry that the first could not follow (a dangling link).
    const QByteArray bytes = fileNameToBytes(fullPath);
    struct stat status {};
    const bool readable = ::stat(bytes.constData(), &status) == 0;
    if (entryExists) {
        struct stat own {};
        *entryExists = readable || ::lstat(bytes.constData(), &own) == 0;
    }
    quint32 attr = 0;
    if (readable && S_ISDIR(status.st_mode))
        attr = isPackagePath(fullPath) ? kFolder | kPackage : kFolder;
    const double size = readable ? double(status.st_size) : 0;
    const double modified = readable ? double(status.st_mtim.tv_sec) : 0;
    return std::make_unique<IQV3FileSystemItem>(storedPath, attr, size, modified, parent);
}

QString IQV3FileSystemItem::path() const
{
    if (_path.isEmpty())
        return QStringLiteral("Unknown path");
    if (!_parent)
        return _path;
    return _parent->path() + QLatin1Char('/') + _path;
}

QString IQV3FileSystemItem::localPath() const
{
    if (_path.isEmpty())
        return QStringLiteral("Unknown path");
    if (!_parent)
        return QFileInfo(_path).fileName();
    return _parent->localPath() + QLatin1Char('/') + _path;
}

QString IQV3FileSystemItem::name() const
{
    if (!_displayName.isEmpty())
        return _displayName;
    if (_path.isEmpty())
        return QStringLiteral("Unknown");
    // Below the top level the stored path is the name itself.
    if (_parent)
        return _path;
    const qsizetype slash = _path.lastIndexOf(QLatin1Char('/'));
    const QString last = slash < 0 ? _path : _path.mid(slash + 1);
    return last.isEmpty() ? _path : last;
}

IQV3FileSystemItem* IQV3FileSystemItem::topLevelParentItemAndLevelNumber(qint64* level)
{
    qint64 steps = 0;
    IQV3FileSystemItem* item = this;
    while (item->_parent) {
        item = item->_parent;
        ++steps;
    }
    if (level)
        *level = steps;
    return item;
}

IQV3FileSystemItem* IQV3FileSystemItem::childAt(qsizetype index) const
{
    if (index < 0 || index >= qsizetype(_children.size()))
        return nullptr;
    return _children[size_t(index)].get();
}

QList<IQV3FileSystemItem*> IQV3FileSystemItem::childrenArray() const
{
    QList<IQV3FileSystemItem*> list;
    list.reserve(qsizetype(_children.size()));
    for (const auto& child : _children)
        list.append(child.get());
    return list;
}

void IQV3FileSystemItem::clearChildren()
{
    _children.clear();
    _hasChildren = true;
}

IQV3FileSystemItem* IQV3FileSystemItem::appendChild(std::unique_ptr<IQV3FileSystemItem> child)
{
    _hasChildren = true;
    child->_parent = this;
    child->_row = qint32(_children.size());
    _children.push_back(std::move(child));
    return _children.back().get();
}

void IQV3FileSystemItem::removeChild(const IQV3FileSystemItem* child)
{
    const qsizetype index = indexOfChild(child);
    if (index < 0)
        return;
    _children.erase(_children.begin() + index);
    for (size_t i = size_t(index); i < _children.size(); ++i)
        _children[i]->_row = qint32(i);
}

qsizetype IQV3FileSystemItem::indexOfChild(const IQV3FileSystemItem* child) const
{
    if (child && child->_parent == this && child->_row >= 0 && size_t(child->_row) < _children.size()
        && _children[size_t(child->_row)].get() == child)
        return child->_row;
    for (size_t i = 0; i < _children.size(); ++i)
        if (_children[i].get() == child)
            return qsizetype(i);
    return -1;
}

bool IQV3FileSystemItem::isPathInPatternList(const QString& path, const QStringList& patterns)
{
    for (const QString& pattern : patterns) {
        if (pattern.isEmpty())
            continue;
        if (pattern.endsWith(QLatin1Char('*'))) {
            // A view of the pattern, not a copy: the list is asked for every entry of a level.
            if (path.startsWith(QStringView(pattern).left(qMax<qsizetype>(0, pattern.size() - 2))))
                return true;
        } else if (pattern.startsWith(QLatin1Char('/'))) {
            if (path == pattern)
                return true;
        } else if (path.endsWith(pattern)) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Tree

IQV3FileSystemItem* IQV3FileSystemTree::appendTopLevel(std::unique_ptr<IQV3FileSystemItem> item)
{
    _top.push_back(std::move(item));
    return _top.back().get();
}

QList<IQV3FileSystemItem*> IQV3FileSystemTree::topLevelItems() const
{
    QList<IQV3FileSystemItem*> items;
    for (const auto& item : _top)
        items.append(item.get());
    return items;
}

void IQV3FileSystemTree::fillFolder(IQV3FileSystemItem* item)
{
    if (!item || !item->hasAttr(IQV3FileSystemItem::kFolder))
        return;
    item->clearChildren();
    const QString folder = item->path();
    // The entries by the bytes of their names: a name that is not UTF-8 is shown and names its file.
    QStringList names = fileNamesInFolder(folder);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int folded = QString::compare(a, b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    for (const QString& name : std::as_const(names)) {
        const QString full = folder + QLatin1Char('/') + name;
        if (IQV3FileSystemItem::isPathInPatternList(full, _hidden))
            continue;
        item->appendChild(_maker(full, name, item));
    }
}

qsizetype IQV3FileSystemTree::numberOfChildrenOfItem(IQV3FileSystemItem* item)
{
    if (!item)
        return qsizetype(_top.size());
    if (!item->hasChildrenArray())
        fillFolder(item);
    return item->childCount();
}

IQV3FileSystemItem* IQV3FileSystemTree::childOfItem(qsizetype index, IQV3FileSystemItem* item)
{
    if (!item) {
        if (index < 0 || index >= qsizetype(_top.size()))
            return nullptr;
        return _top[size_t(index)].get();
    }
    if (!item->hasChildrenArray())
        fillFolder(item);
    IQV3FileSystemItem* child = item->childAt(index);
    if (child && !item->hasAttr(IQV3FileSystemItem::kIncluded))
        child->removeAttr(IQV3FileSystemItem::kIncluded);
    return child;
}

bool IQV3FileSystemTree::isItemExpandable(const IQV3FileSystemItem* item)
{
    return item && item->hasAttr(IQV3FileSystemItem::kFolder) && !item->hasAttr(IQV3FileSystemItem::kPackage);
}

void IQV3FileSystemTree::addExpandedPath(const QString& path)
{
    if (path.isEmpty() || _expandedAt.contains(path))
        return;
    _expandedAt.insert(path, _expanded.size());
    _expanded.append(path);
}

void IQV3FileSystemTree::removeExpandedPath(const QString& path)
{
    const auto it = _expandedAt.constFind(path);
    if (it == _expandedAt.cend())
        return;
    _expanded[it.value()].clear();
    _expandedAt.erase(it);
    // The gaps are closed once they are as many as the paths: a collapse costs a constant on average.
    if (_expanded.size() > 64 && _expanded.size() > 2 * _expandedAt.size()) {
        _expanded.removeAll(QString());
        for (qsizetype i = 0; i < _expanded.size(); ++i)
            _expandedAt[_expanded.at(i)] = i;
    }
}

QStringList IQV3FileSystemTree::expandedPaths() const
{
    QStringList paths;
    paths.reserve(_expandedAt.size());
    for (const QString& path : _expanded)
        if (!path.isEmpty())
            paths.append(path);
    return paths;
}

void IQV3FileSystemTree::itemDidExpand(IQV3FileSystemItem* item)
{
    // A view that opens everything below a row reports its files too: only a folder opens.
    if (!isItemExpandable(item))
        return;
    item->addAttr(IQV3FileSystemItem::kExpanded);
    addExpandedPath(item->path());
}

void IQV3FileSystemTree::itemWillCollapse(IQV3FileSystemItem* item)
{
    if (!isItemExpandable(item))
        return;
    item->removeAttr(IQV3FileSystemItem::kExpanded);
    removeExpandedPath(item->path());
}

void IQV3FileSystemTree::expandChildrenOfItemIfNeed(IQV3FileSystemItem* item)
{
    for (IQV3FileSystemItem* child : item->childrenArray()) {
        if (isItemExpandable(child) && isPathExpanded(child->path())) {
            child->addAttr(IQV3FileSystemItem::kExpanded);
            numberOfChildrenOfItem(child);
            expandChildrenOfItemIfNeed(child);
        }
    }
}

void IQV3FileSystemTree::expandItemsIfNeed()
{
    if (_top.empty() || _expandedAt.isEmpty())
        return;
    for (IQV3FileSystemItem* item : topLevelItems()) {
        if (isItemExpandable(item) && isPathExpanded(item->path())) {
            item->addAttr(IQV3FileSystemItem::kExpanded);
            numberOfChildrenOfItem(item);
            expandChildrenOfItemIfNeed(item);
        }
    }
}

void IQV3FileSystemTree::collectVisible(IQV3FileSystemItem* item, QList<IQV3FileSystemItem*>* rows)
{
    rows->append(item);
    if (!isItemExpandable(item) || !item->hasAttr(IQV3FileSystemItem::kExpanded))
        return;
    const qsizetype count = numberOfChildrenOfItem(item);
    for (qsizetype i = 0; i < count; ++i)
        collectVisible(childOfItem(i, item), rows);
}

QList<IQV3FileSystemItem*> IQV3FileSystemTree::visibleRows()
{
    QList<IQV3FileSystemItem*> rows;
    for (IQV3FileSystemItem* item : topLevelItems())
        collectVisible(item, &rows);
    return rows;
}
