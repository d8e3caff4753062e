/*
 * Models folders on disk as a tree of owned nodes whose children are read when first asked for,
 * and works out which rows are visible and which folders are open. Rows come from fillFolder,
 * which lists, sorts and filters a folder; open folders are remembered by path, so they can be
 * opened again after their nodes are remade. An update runs in three steps: diskSnapshot copies
 * what the nodes show, diskChanges reads the disk against that copy, and applyDiskChanges merges
 * the differences into the nodes. The generation number ties the steps together, so a result made
 * before clear() is refused. Full paths are built by walking up the parents.
 */
#include "IQV3FileSystemItem.h"

#include "CBFileNameCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>

namespace {

// The order of a folder's rows: by name without regard to case, names equal so by their characters.
bool isNameBefore(const QString& a, const QString& b)
{
    // The tie-break makes the order strict: "Readme" and "readme" fold to the same text, yet
    // "Readme" sorts first each time. mergeFolder walks the old and the new rows side by side and
    // needs both lists in exactly this order.
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
}

} // namespace

// Only the pointer to the parent is set here. The parent's list does not hold the node, and its
// row stays -1, until appendChild or insertChild takes it.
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
    // The slash in the second test keeps the rule to "/dev" and what lies below it:
    // "/devices/X.app" still reaches the suffix test.
    if (fullPath == QLatin1String("/dev") || fullPath.startsWith(QLatin1String("/dev/")))
        return false;
    // Judges by the name alone, with regard to case. Whether the path is a folder is for the
    // caller to test, as attrOfPath and entryOfPath do.
    return fullPath.endsWith(QLatin1String(".app")) || fullPath.endsWith(QLatin1String(".sparsebundle"));
}

quint32 IQV3FileSystemItem::attrOfPath(const QString& fullPath)
{
    // isDir() follows links, so a link to a folder counts as a folder. A folder
    // "/Applications/X.app" gives 1 | 4 = 5, a plain folder 1.
    const QFileInfo info(fullPath);
    if (!info.isDir())
        return 0;
    return isPackagePath(fullPath) ? kFolder | kPackage : kFolder;
}

IQV3FolderEntry IQV3FileSystemItem::entryOfPath(const QString& fullPath, const QString& name, bool* entryExists)
{
    // One status call for what the node shows (a final link followed), a second one only for an
    // entry that the first could not follow (a dangling link).
    const QByteArray bytes = fileNameToBytes(fullPath);
    struct stat status {};
    const bool readable = ::stat(bytes.constData(), &status) == 0;
    // When stat succeeds the entry surely exists, and lstat is skipped. lstat looks at the link
    // itself, so a dangling link still counts as existing while its kind, size and time stay 0.
    if (entryExists) {
        struct stat own {};
        *entryExists = readable || ::lstat(bytes.constData(), &own) == 0;
    }
    IQV3FolderEntry entry;
    entry.name = name;
    // The suffix test sees the link's own path, not its target: a link named "X.app" that leads to
    // a folder is a package.
    if (readable && S_ISDIR(status.st_mode))
        entry.kind = isPackagePath(fullPath) ? kFolder | kPackage : kFolder;
    entry.size = readable ? double(status.st_size) : 0;
    entry.modifyDate = readable ? double(status.st_mtim.tv_sec) : 0;
    return entry;
}

std::unique_ptr<IQV3FileSystemItem> IQV3FileSystemItem::itemForPath(const QString& fullPath, const QString& storedPath,
                                                                    IQV3FileSystemItem* parent, bool* entryExists)
{
    // The entry's kind holds folder and package bits only, so the new node starts unchecked and
    // collapsed; a maker that wants other bits adds them afterwards.
    const IQV3FolderEntry entry = entryOfPath(fullPath, storedPath, entryExists);
    return std::make_unique<IQV3FileSystemItem>(storedPath, entry.kind, entry.size, entry.modifyDate, parent);
}

QString IQV3FileSystemItem::path() const
{
    // Tested before the parent, so a node without a stored path gives this text alone, even deep
    // in the tree, and its children build on it.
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
    // With "/Users/ann/Docs" at the top, a child "a.txt" gives "Docs/a.txt". The top-level path
    // "/" has an empty file name, so its child "etc" gives "/etc".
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
    // A path ending in a slash has nothing after it, so the whole path is shown: "/" stays "/",
    // while "/Volumes/Disk" gives "Disk".
    return last.isEmpty() ? _path : last;
}

IQV3FileSystemItem* IQV3FileSystemItem::topLevelParentItemAndLevelNumber(qint64* level)
{
    // A top-level node returns itself with level 0; a child of its child gives 2.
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
    // The list is a copy of plain pointers. The nodes still belong to this one, and the pointers
    // end with them when children are cleared or removed.
    QList<IQV3FileSystemItem*> list;
    list.reserve(qsizetype(_children.size()));
    for (const auto& child : _children)
        list.append(child.get());
    return list;
}

void IQV3FileSystemItem::clearChildren()
{
    // Frees the child nodes and everything below them, so pointers to them must not be used
    // afterwards. The flag set next tells an empty folder from one not read yet; without it an
    // empty folder would be read from disk at each request.
    _children.clear();
    _hasChildren = true;
}

IQV3FileSystemItem* IQV3FileSystemItem::appendChild(std::unique_ptr<IQV3FileSystemItem> child)
{
    _hasChildren = true;
    child->_parent = this;
    // The size before the push is the new row: the third child gets row 2. Parent and row are set
    // first because the move leaves the argument null. The returned pointer survives later growth
    // of the list, which moves only the owning pointers.
    child->_row = qint32(_children.size());
    _children.push_back(std::move(child));
    return _children.back().get();
}

IQV3FileSystemItem* IQV3FileSystemItem::insertChild(qsizetype index, std::unique_ptr<IQV3FileSystemItem> child)
{
    // An index out of range is moved to the nearest end: 9 in a list of three becomes 3, which
    // appends.
    index = qBound<qsizetype>(0, index, qsizetype(_children.size()));
    _hasChildren = true;
    child->_parent = this;
    IQV3FileSystemItem* inserted = _children.insert(_children.begin() + index, std::move(child))->get();
    // From the new child on, each row has shifted by one and is numbered again; indexOfChild and
    // the parent look-up rely on these numbers.
    for (size_t i = size_t(index); i < _children.size(); ++i)
        _children[i]->_row = qint32(i);
    return inserted;
}

void IQV3FileSystemItem::removeChildren(qsizetype first, qsizetype last)
{
    first = qMax<qsizetype>(0, first);
    // In an empty list last becomes -1, below first, and the call ends without a change.
    last = qMin<qsizetype>(last, qsizetype(_children.size()) - 1);
    if (first > last)
        return;
    // The end of an erase is exclusive, hence the + 1. Dropping 2 to 4 out of seven children
    // leaves four, and the old row 5 becomes row 2.
    _children.erase(_children.begin() + first, _children.begin() + last + 1);
    for (size_t i = size_t(first); i < _children.size(); ++i)
        _children[i]->_row = qint32(i);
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
    // The stored row is believed only when that slot really holds the child; otherwise the list is
    // searched. The child is read here, so a pointer to a freed node must not be passed.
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
        // Every path ends with the empty string, so without this skip one empty pattern would
        // match them all.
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
    // Packages carry the folder bit too, so their contents can be listed when asked for, although
    // isItemExpandable keeps them closed.
    if (!item || !item->hasAttr(IQV3FileSystemItem::kFolder))
        return;
    // Frees the old child nodes, so callers must drop pointers to them. It also marks the folder
    // as read before the listing, so one that yields no names counts as empty and is not listed
    // again by the next count.
    item->clearChildren();
    const QString folder = item->path();
    // The entries by the bytes of their names: a name that is not UTF-8 is shown and names its file.
    QStringList names = fileNamesInFolder(folder);
    std::sort(names.begin(), names.end(), isNameBefore);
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
    // The first count of a folder reads the disk; later ones answer from the nodes until
    // fillFolder or applyDiskChanges alters them.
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
    // Unchecking travels down one level at each fetch: the child of an unchecked node loses its
    // own bit, and its children lose theirs when fetched through it. The bit is never set here, so
    // checking a folder again does not check its children.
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
    // The size before the append is the position the path is about to take. A path removed and
    // added again therefore goes to the end of the order.
    _expandedAt.insert(path, _expanded.size());
    _expanded.append(path);
}

void IQV3FileSystemTree::removeExpandedPath(const QString& path)
{
    const auto it = _expandedAt.constFind(path);
    if (it == _expandedAt.cend())
        return;
    // The slot is emptied, not taken out, so the positions stored for the other paths stay right.
    // An empty string can only be a gap, as addExpandedPath refuses empty paths.
    _expanded[it.value()].clear();
    _expandedAt.erase(it);
    // The gaps are closed once they are as many as the paths: a collapse costs a constant on average.
    if (_expanded.size() > 64 && _expanded.size() > 2 * _expandedAt.size()) {
        // With 65 slots the gaps are closed at 32 paths left (65 > 64) but not at 33 (65 < 66).
        // The positions shift with the removal, so each is written again below.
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
    // The bit opens this node; the path outlives it and lets expandItemsIfNeed open the node that
    // later takes its place.
    item->addAttr(IQV3FileSystemItem::kExpanded);
    addExpandedPath(item->path());
}

void IQV3FileSystemTree::itemWillCollapse(IQV3FileSystemItem* item)
{
    if (!isItemExpandable(item))
        return;
    // Folders below keep their own bits and paths, so they show open again when this one is
    // reopened.
    item->removeAttr(IQV3FileSystemItem::kExpanded);
    removeExpandedPath(item->path());
}

void IQV3FileSystemTree::expandChildrenOfItemIfNeed(IQV3FileSystemItem* item)
{
    for (IQV3FileSystemItem* child : item->childrenArray()) {
        if (isItemExpandable(child) && isPathExpanded(child->path())) {
            child->addAttr(IQV3FileSystemItem::kExpanded);
            // Called for its effect, not its count: it reads the children from disk, which the
            // next step then walks. The descent stops at a folder that is not remembered as open,
            // even if paths below it are.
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
    // The children are fetched through childOfItem and not childAt, so that the rows below an
    // unchecked node lose their check on the way.
    for (qsizetype i = 0; i < count; ++i)
        collectVisible(childOfItem(i, item), rows);
}

QList<IQV3FileSystemItem*> IQV3FileSystemTree::visibleRows()
{
    // The rows come depth first, each node before its children. An open folder not read yet is
    // read here, so the call can reach the disk.
    QList<IQV3FileSystemItem*> rows;
    for (IQV3FileSystemItem* item : topLevelItems())
        collectVisible(item, &rows);
    return rows;
}

// ---------------------------------------------------------------------------------------------
// Bringing the tree up to date with the disk

std::vector<IQV3FolderEntry> IQV3FileSystemTree::readFolderEntries(const QString& folder, const QStringList& hidden)
{
    // Must list, sort and filter just as fillFolder does: diskChanges compares the result with the
    // nodes in order, and a difference in method would look like a change on disk.
    QStringList names = fileNamesInFolder(folder);
    std::sort(names.begin(), names.end(), isNameBefore);
    std::vector<IQV3FolderEntry> entries;
    entries.reserve(size_t(names.size()));
    for (const QString& name : std::as_const(names)) {
        const QString full = folder + QLatin1Char('/') + name;
        if (!IQV3FileSystemItem::isPathInPatternList(full, hidden))
            entries.push_back(IQV3FileSystemItem::entryOfPath(full, name));
    }
    return entries;
}

IQV3FileSystemTree::DiskSnapshot IQV3FileSystemTree::diskSnapshot() const
{
    DiskSnapshot snapshot;
    snapshot.generation = _generation;
    snapshot.hidden = _hidden;
    std::vector<const IQV3FileSystemItem*> pending;
    for (const auto& top : _top)
        snapshot.topLevel.push_back(top->entry());
    // The last node pushed is the first popped, so pushing in reverse keeps row order. With
    // folders A and B read below T, the listings come as T, A, all below A, then B.
    // applyDiskChanges needs each folder to stand before those below it.
    for (auto it = _top.rbegin(); it != _top.rend(); ++it)
        pending.push_back(it->get());
    while (!pending.empty()) {
        const IQV3FileSystemItem* folder = pending.back();
        pending.pop_back();
        if (!folder->hasChildrenArray() || !folder->hasAttr(IQV3FileSystemItem::kFolder))
            continue;
        FolderListing listing;
        listing.path = folder->path();
        listing.entries.reserve(size_t(folder->childCount()));
        for (qsizetype i = 0; i < folder->childCount(); ++i)
            listing.entries.push_back(folder->childAt(i)->entry());
        snapshot.folders.push_back(std::move(listing));
        for (qsizetype i = folder->childCount() - 1; i >= 0; --i)
            if (folder->childAt(i)->hasChildrenArray())
                pending.push_back(folder->childAt(i));
    }
    return snapshot;
}

IQV3FileSystemTree::DiskChanges IQV3FileSystemTree::diskChanges(const DiskSnapshot& snapshot, const std::atomic<bool>* stop)
{
    DiskChanges changes;
    changes.generation = snapshot.generation;
    for (const IQV3FolderEntry& top : snapshot.topLevel) {
        // A top-level node stores its full path as its name, so the name serves as the path to
        // read.
        changes.topLevel.push_back(IQV3FileSystemItem::entryOfPath(top.name, top.name));
        changes.topLevelChanged = changes.topLevelChanged || changes.topLevel.back().kind != top.kind;
    }
    // A top-level folder that is gone now has kind 0 where it had 1. No folder is compared then,
    // and the caller has to test the flag, as applyDiskChanges does not look at it.
    if (changes.topLevelChanged)
        return changes;
    for (const FolderListing& folder : snapshot.folders) {
        // Tested between folders only, so a listing once begun is finished, and each one handed
        // back is whole.
        if (stop && stop->load())
            break;
        std::vector<IQV3FolderEntry> now = readFolderEntries(folder.path, snapshot.hidden);
        // Names, kinds, sizes, times and order all count. A folder with no difference is left out,
        // so the merge touches only those that changed.
        if (now != folder.entries)
            changes.folders.push_back({folder.path, std::move(now)});
    }
    return changes;
}

bool IQV3FileSystemTree::applyDiskChanges(const DiskChanges& changes, IQV3FileSystemTreeObserver* observer)
{
    // The count is compared as well because appendTopLevel does not raise the generation.
    if (changes.generation != _generation || changes.topLevel.size() != _top.size())
        return false;
    for (size_t i = 0; i < _top.size(); ++i) {
        IQV3FileSystemItem* top = _top[i].get();
        const IQV3FolderEntry& entry = changes.topLevel[i];
        if (top->pathValue() != entry.name || (top->size() == entry.size && top->modifyDate() == entry.modifyDate))
            continue;
        top->setSize(entry.size);
        top->setModifyDate(entry.modifyDate);
        // Told after the new values are set, so an observer that reads the node sees them. The
        // null parent stands for the top level.
        if (observer)
            observer->childrenChanged(nullptr, qsizetype(i), qsizetype(i));
    }
    if (changes.folders.empty())
        return true;
    // The folders read so far by their paths, found again now: a folder may have been read anew or
    // dropped since the snapshot.
    QHash<QString, IQV3FileSystemItem*> folders;
    // This walk ends before the first merge. A merge may free nodes still held in the map, but
    // only below the merged folder, and the reverse order means those were dealt with earlier.
    std::vector<IQV3FileSystemItem*> pending;
    for (const auto& top : _top)
        pending.push_back(top.get());
    while (!pending.empty()) {
        IQV3FileSystemItem* folder = pending.back();
        pending.pop_back();
        if (!folder->hasChildrenArray())
            continue;
        folders.insert(folder->path(), folder);
        for (qsizetype i = 0; i < folder->childCount(); ++i)
            if (folder->childAt(i)->hasChildrenArray())
                pending.push_back(folder->childAt(i));
    }
    // Folders below first: bringing a folder up to date may drop the nodes of those below it.
    for (auto it = changes.folders.rbegin(); it != changes.folders.rend(); ++it)
        if (IQV3FileSystemItem* folder = folders.value(it->path))
            mergeFolder(folder, it->entries, observer);
    return true;
}

void IQV3FileSystemTree::mergeFolder(IQV3FileSystemItem* folder, const std::vector<IQV3FolderEntry>& entries,
                                     IQV3FileSystemTreeObserver* observer)
{
    // Both lists are in row order: a row stays where its entry is still there with the same kind.
    const qsizetype before = folder->childCount();
    // One mark for each old row, and for each new entry the old row it keeps, or -1 when it needs
    // a new node.
    std::vector<bool> kept(size_t(before), false);
    std::vector<qsizetype> keptRow(entries.size(), -1);
    // Old rows a, b, d against entries a, c, d: a matches; b sorts before c, so b is gone; d sorts
    // after c, so c is new; d matches. That leaves kept = yes, no, yes and keptRow = 0, -1, 2.
    for (qsizetype i = 0, j = 0; i < before && j < qsizetype(entries.size());) {
        const IQV3FileSystemItem* child = folder->childAt(i);
        const QString& name = child->pathValue();
        const IQV3FolderEntry& entry = entries[size_t(j)];
        if (name == entry.name) {
            // A file replaced by a folder of the same name stays unmarked on both sides: its row
            // is removed below and a new node inserted, so nothing of the old kind lives on.
            if (child->entry().kind == entry.kind) {
                kept[size_t(i)] = true;
                keptRow[size_t(j)] = i;
            }
            ++i;
            ++j;
        } else if (isNameBefore(name, entry.name)) {
            ++i;
        } else {
            ++j;
        }
    }
    // Rows whose entries are gone, from the last run to the first.
    for (qsizetype last = before - 1; last >= 0;) {
        // Going backwards keeps the rows still to be visited at their old numbers, so the marks in
        // kept stay in step with the list.
        if (kept[size_t(last)]) {
            --last;
            continue;
        }
        qsizetype first = last;
        while (first > 0 && !kept[size_t(first - 1)])
            --first;
        // The observer is told while the nodes still exist, and again once they are freed and the
        // rows renumbered.
        if (observer)
            observer->childrenWillBeRemoved(folder, first, last);
        folder->removeChildren(first, last);
        if (observer)
            observer->childrenRemoved();
        last = first - 1;
    }
    // The kept rows are now in order; new entries go in between, run by run.
    const QString base = folder->path();
    for (qsizetype j = 0; j < qsizetype(entries.size());) {
        if (keptRow[size_t(j)] >= 0) {
            ++j;
            continue;
        }
        // When the walk reaches j, entries 0 to j - 1 already stand in their rows, so entry j
        // belongs at row j. In the example above c goes in at row 1, between a and d. Neighbouring
        // new entries are reported as one run.
        qsizetype end = j;
        while (end + 1 < qsizetype(entries.size()) && keptRow[size_t(end + 1)] < 0)
            ++end;
        if (observer)
            observer->childrenWillBeInserted(folder, j, end);
        for (qsizetype k = j; k <= end; ++k) {
            const QString& name = entries[size_t(k)].name;
            folder->insertChild(k, _maker(base + QLatin1Char('/') + name, name, folder));
        }
        if (observer)
            observer->childrenInserted();
        j = end + 1;
    }
    // Kept rows whose size or time changed.
    for (qsizetype j = 0; j < qsizetype(entries.size()); ++j) {
        if (keptRow[size_t(j)] < 0)
            continue;
        // After the removals and insertions row j holds entry j, so the same index serves both.
        // New rows are passed over, as their insertion was already told.
        IQV3FileSystemItem* child = folder->childAt(j);
        const IQV3FolderEntry& entry = entries[size_t(j)];
        if (child->size() == entry.size && child->modifyDate() == entry.modifyDate)
            continue;
        child->setSize(entry.size);
        child->setModifyDate(entry.modifyDate);
        if (observer)
            observer->childrenChanged(folder, j, j);
    }
}
