#include "IQV3FileSystemItem.h"

#include <QFileInfo>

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
                                                                    IQV3FileSystemItem* parent)
{
    const QFileInfo info(fullPath);
    const bool readable = info.exists();
    const double size = readable ? double(info.size()) : 0;
    const double modified = readable ? double(info.lastModified().toSecsSinceEpoch()) : 0;
    return std::make_unique<IQV3FileSystemItem>(storedPath, attrOfPath(fullPath), size, modified, parent);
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
    const QString last = QFileInfo(_path).fileName();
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
    _children.push_back(std::move(child));
    return _children.back().get();
}

qsizetype IQV3FileSystemItem::indexOfChild(const IQV3FileSystemItem* child) const
{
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
            if (path.startsWith(pattern.left(qMax<qsizetype>(0, pattern.size() - 2))))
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
