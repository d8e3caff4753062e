/*
 * Keeps a tree of file-system entries that can be found by name and kind, addressed by path, and
 * given check states and flag bits. A look-up goes down one path component at a time; what is
 * missing is built by a second method that carries on from the last folder found. Folders with
 * many children get a hash of them, which adding keeps up to date and removing discards. Paths are
 * joined from the names along the parent chain, behind the root's folder.
 */
#include "IAnalyzeFileSystemItem.h"

IAnalyzeFileSystemItem::IAnalyzeFileSystemItem(const QString& name, bool folder)
    : IQV3FileSystemItem(name.isEmpty() ? QStringLiteral("Noname") : name, (folder ? kFolder : 0) | kIncluded, 0, 0,
                         nullptr)
{
}

qint32 IAnalyzeFileSystemItem::check() const
{
    if (!hasAttr(kIncluded))
        return kAnalyzeUnchecked;
    return hasAttr(kPartly) ? kAnalyzeMixed : kAnalyzeChecked;
}

void IAnalyzeFileSystemItem::setCheck(qint32 check)
{
    // Both bits go first, so a node changing from mixed to checked loses kPartly. Any value other
    // than the two tested leaves the node unchecked.
    removeAttr(kIncluded | kPartly);
    if (check == kAnalyzeChecked)
        addAttr(kIncluded);
    else if (check == kAnalyzeMixed)
        addAttr(kIncluded | kPartly);
}

QList<IAnalyzeFileSystemItem*> IAnalyzeFileSystemItem::childrenArray() const
{
    QList<IAnalyzeFileSystemItem*> list;
    list.reserve(childCount());
    for (qsizetype i = 0; i < childCount(); ++i)
        list.append(childAtIndex(i));
    return list;
}

IAnalyzeFileSystemItem* IAnalyzeFileSystemItem::addChild(std::unique_ptr<IAnalyzeFileSystemItem> child)
{
    if (!child)
        return nullptr;
    auto* added = static_cast<IAnalyzeFileSystemItem*>(appendChild(std::move(child)));
    // The key is taken from the child's name and kind at this moment, so these must be set before
    // it is added.
    if (_childIndex)
        indexChild(added);
    return added;
}

// The index keeps only the first child of a name and kind. If just that entry were taken out, a
// later child with the same key would no longer be found, so the whole index goes.
void IAnalyzeFileSystemItem::removeChild(IAnalyzeFileSystemItem* child)
{
    // Made again when next asked.
    _childIndex.reset();
    IQV3FileSystemItem::removeChild(child);
}

void IAnalyzeFileSystemItem::removeChildren()
{
    _childIndex.reset();
    clearChildren();
}

QString IAnalyzeFileSystemItem::kindKey(const QString& name, bool folder, bool link)
{
    // The letter keeps kinds apart under one name: a file "src" becomes "fsrc", a folder "dsrc", a
    // link "lsrc".
    return QLatin1Char(link ? 'l' : folder ? 'd' : 'f') + name;
}

void IAnalyzeFileSystemItem::indexChild(IAnalyzeFileSystemItem* child) const
{
    // The first of a name and kind is the one found, as a search from the top finds it.
    const QString key = kindKey(child->name(), child->isFolder(), child->isLink());
    if (!_childIndex->contains(key))
        _childIndex->insert(key, child);
}

IAnalyzeFileSystemItem* IAnalyzeFileSystemItem::childWithNameFolderLink(const QString& name, bool folder,
                                                                       bool link) const
{
    // A few children are looked through; many get their index.
    constexpr qsizetype kIndexedFrom = 16;
    // Without an index, 15 children are searched by the loop below; at 16 the index is built and
    // answers from then on, with null for a miss, until a removal drops it.
    if (!_childIndex && childCount() >= kIndexedFrom) {
        _childIndex = std::make_unique<QHash<QString, IAnalyzeFileSystemItem*>>();
        _childIndex->reserve(childCount());
        for (qsizetype i = 0; i < childCount(); ++i)
            indexChild(childAtIndex(i));
    }
    if (_childIndex)
        return _childIndex->value(kindKey(name, folder, link));
    for (qsizetype i = 0; i < childCount(); ++i) {
        IAnalyzeFileSystemItem* child = childAtIndex(i);
        if (child->name() == name && child->isFolder() == folder && child->isLink() == link)
            return child;
    }
    return nullptr;
}

IAnalyzeFileSystemItem* IAnalyzeFileSystemItem::next() const
{
    const IAnalyzeFileSystemItem* up = parent();
    if (!up)
        return nullptr;
    return up->childAtIndex(up->indexOfChild(this) + 1);
}

IAnalyzeFileSystemItem* IAnalyzeFileSystemItem::childWithNameEqualToString(const QString& name) const
{
    for (qsizetype i = 0; i < childCount(); ++i)
        if (childAtIndex(i)->name() == name)
            return childAtIndex(i);
    return nullptr;
}

QString IAnalyzeFileSystemItem::localPath() const
{
    const IAnalyzeFileSystemItem* up = parent();
    if (!up)
        return QString(QLatin1String(""));
    // The recursion ends at the root, whose own name is left out: a file "a.txt" in "docs" gives
    // "docs/a.txt".
    const QString above = up->localPath();
    return above.isEmpty() ? name() : above + QLatin1Char('/') + name();
}

IAnalyzeFileSystemItem* IAnalyzeFileSystemItem::root()
{
    IAnalyzeFileSystemItem* item = this;
    while (item->parent())
        item = item->parent();
    return item;
}

namespace {

QString joinedPath(const QString& folder, const QString& local)
{
    if (local.isEmpty())
        return folder;
    if (folder.endsWith(QLatin1Char('/')))
        return folder + local;
    return folder + QLatin1Char('/') + local;
}

} // namespace

QString IAnalyzeFileSystemItem::leftPath() const
{
    return joinedPath(const_cast<IAnalyzeFileSystemItem*>(this)->root()->_leftPath, localPath());
}

QString IAnalyzeFileSystemItem::rightPath() const
{
    return joinedPath(const_cast<IAnalyzeFileSystemItem*>(this)->root()->_rightPath, localPath());
}

void IAnalyzeFileSystemItem::setLeftPath(const QString& path)
{
    if (!parent())
        _leftPath = path;
}

void IAnalyzeFileSystemItem::setRightPath(const QString& path)
{
    if (!parent())
        _rightPath = path;
}

IAnalyzeFileSystemItem* IAnalyzeFileSystemItem::treeItemWithPathDirLinkLeftRightFlagCreate(const QString& localPath,
                                                                                          bool dir, bool link,
                                                                                          quint64 leftRightFlag,
                                                                                          bool create)
{
    const QStringList components = localPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty())
        return nullptr;
    IAnalyzeFileSystemItem* item = this;
    for (qsizetype i = 0; i < components.size(); ++i) {
        const bool last = i == components.size() - 1;
        // Parts before the last must be folders that are not links; dir and link describe the last
        // one only. In "a/b/c", "a" and "b" are sought as folders whatever dir says.
        IAnalyzeFileSystemItem* child = item->childWithNameFolderLink(components[i], !last || dir, last && link);
        if (!child) {
            if (!create)
                return nullptr;
            // The rest is built from this depth: if "a" exists but "b" does not, "a" gets the call
            // with index 1.
            return item->createItemWithPathArrayFirstElementIndexDirLinkLeftRightFlag(components, i, dir, link,
                                                                                     leftRightFlag);
        }
        // Set during the walk, so nodes matched before a gap keep the bits even when the result is
        // null.
        child->setFlagOn(leftRightFlag);
        item = child;
    }
    return item;
}

IAnalyzeFileSystemItem* IAnalyzeFileSystemItem::createItemWithPathArrayFirstElementIndexDirLinkLeftRightFlag(
    const QStringList& components, qsizetype first, bool dir, bool link, quint64 leftRightFlag)
{
    IAnalyzeFileSystemItem* item = this;
    for (qsizetype i = qMax<qsizetype>(first, 0); i < components.size(); ++i) {
        const bool last = i == components.size() - 1;
        IAnalyzeFileSystemItem* child = item->childWithNameFolderLink(components[i], !last || dir, last && link);
        if (!child) {
            auto made = initWithNameFolder(components[i], !last || (dir && !link));
            made->setLink(last && link);
            // A node the listing has not seen yet: its check state follows its folder's.
            made->setCheck(item->parent() && item->check() == kAnalyzeUnchecked ? kAnalyzeUnchecked : kAnalyzeChecked);
            // Adding gives the node its parent, which the next turn tests: under an unchecked
            // folder a whole new chain comes out unchecked, while nodes made directly below the
            // root are checked.
            child = item->addChild(std::move(made));
        }
        child->setFlagOn(leftRightFlag);
        item = child;
    }
    // Null when no component was left from first on.
    return item == this ? nullptr : item;
}
