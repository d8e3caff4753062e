// IAnalyzeController: the tree (listing, marks, check boxes and the exclude path list). The view's
// events and commands are in IAnalyzeControllerView.cpp.
#include "IAnalyzeController.h"

#include "ISynchron.h"
#include "ProcessCardFlag.h"

#include "CBFileNameCodec.h"


#include <algorithm>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

// The controller made last, not owned. The destructor clears it only if it still names the one
// being destroyed, so an older controller can go without taking away a newer one.
IAnalyzeController* g_IAnalyzeController = nullptr;

// The only column through which setObjectValueForTableColumnByItem accepts a value.
const QString IAnalyzeController::kColumnIncluded = QStringLiteral("Included");
const QString IAnalyzeController::kColumnSource = QStringLiteral("Source");
const QString IAnalyzeController::kColumnDirection = QStringLiteral("Direction");
const QString IAnalyzeController::kColumnDestination = QStringLiteral("Destination");

namespace {

// An entry of a folder: its name, with every byte it holds, and its kind as the listing told it
// (a folder, a link, something else; unknown on a file system that does not tell).
struct ListedEntry {
    QString name;
    unsigned char type = DT_UNKNOWN;
};

// The entries of a folder, "." and ".." left out; hidden entries are synchronised too, so they are
// shown.
std::vector<ListedEntry> listedEntries(const QString& folder, bool sorted)
{
    std::vector<ListedEntry> entries;
    // A folder that cannot be opened gives an empty list, the same as a folder without entries.
    if (DIR* dir = ::opendir(fileNameToBytes(folder).constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            // The name is copied at once, because the buffer of readdir may be overwritten by the
            // next call.
            entries.push_back({fileNameFromBytes(QByteArray(name)), entry->d_type});
        }
        ::closedir(dir);
    }
    if (sorted)
        std::stable_sort(entries.begin(), entries.end(), [](const ListedEntry& a, const ListedEntry& b) {
            // Names that differ in case only are two entries, in one order whatever the listing's.
            const int folded = QString::compare(a.name, b.name, Qt::CaseInsensitive);
            // "a.txt" and "A.txt" are equal when folded, so the exact comparison decides and puts
            // "A.txt" first.
            return folded != 0 ? folded < 0 : a.name < b.name;
        });
    return entries;
}

// lstat does not follow links, so a link to a folder is no folder here and listSide does not list
// what it points to.
bool isFolderOnDisk(const QString& path)
{
    struct stat status {};
    return ::lstat(fileNameToBytes(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

QString joined(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

IAnalyzeController::IAnalyzeController(QObject* parent)
    : QObject(parent)
{
    g_IAnalyzeController = this;
}

IAnalyzeController::~IAnalyzeController()
{
    if (g_IAnalyzeController == this)
        g_IAnalyzeController = nullptr;
}

void IAnalyzeController::setSynchron(ISynchron* project)
{
    // Setting the same project again changes nothing, not even the listing.
    if (project == _synchron)
        return;
    _synchron = project;
    if (project)
        _direct = project->direction();
    prepareFileTree();
    reloadData();
}

// The old nodes are freed between the two observer calls, so an observer has to let go of its item
// pointers in treeWillReset. The new tree is complete to its first level when prepareFileTree
// hands it over, and treeDidReset is the one notice for all its rows.
void IAnalyzeController::setTreeRootItem(std::unique_ptr<IAnalyzeFileSystemItem> root)
{
    if (_observer)
        _observer->treeWillReset();
    ++_treeGeneration;
    _listedForExpansion = nullptr;
    _treeRootItem = std::move(root);
    if (_observer)
        _observer->treeDidReset();
}

// Brings the tree in line with the project's two folders. Without a project, or when its card is
// not ready after the general check, the tree is cleared. If both paths are those of the present
// root, the first level is listed again in place and nodes found again are kept; otherwise a new
// tree takes its place.
void IAnalyzeController::prepareFileTree()
{
    ISynchron* project = _synchron;
    if (!project) {
        clearTree();
        return;
    }
    project->analyzeGeneralCondition();
    if (!project->card()->isFlag(readyLoadContent)) {
        clearTree();
        return;
    }
    const QString left = project->firstLocation() ? project->firstLocation()->getContentPathVerify(true) : QString();
    const QString right = project->secondLocation() ? project->secondLocation()->getContentPathVerify(true) : QString();
    if (_treeRootItem && _treeRootItem->leftPath() == left && _treeRootItem->rightPath() == right) {
        synchronizeChildrenForFileTreeItem(_treeRootItem.get());
        return;
    }
    auto root = IAnalyzeFileSystemItem::initWithNameFolder(QStringLiteral("root"), true);
    root->setLeftPath(left);
    root->setRightPath(right);
    // listSide skips a side whose flag is missing, so the root needs both before its children are
    // loaded. A side with an empty or missing folder then just adds no rows.
    root->setFlagOn(AF_LEFT_EXISTS | AF_RIGHT_EXISTS);
    loadChildrenForFileTreeItem(root.get());
    setTreeRootItem(std::move(root));
}

// Either result pointer may be null. An empty path leaves the results untouched, while a path that
// cannot be examined sets them to false. A link to a folder counts as a link and not as a folder.
void IAnalyzeController::fileIsDirIsLink(const QString& fullPath, bool* isDir, bool* isLink)
{
    if (fullPath.isEmpty())
        return;
    struct stat status {};
    const bool known = ::lstat(fileNameToBytes(fullPath).constData(), &status) == 0;
    const bool link = known && S_ISLNK(status.st_mode);
    if (isLink)
        *isLink = link;
    if (isDir)
        *isDir = known && S_ISDIR(status.st_mode);
}

// Merges the entries of one side into the item's children. An entry with the same name and kind on
// both sides shares one row that carries both side flags; a folder "a" on the left and a file "a"
// on the right make two rows. With notify on, each new row is announced before and after it is
// added.
void IAnalyzeController::listSide(IAnalyzeFileSystemItem* item, bool right, bool sorted, bool notify)
{
    const quint64 side = right ? AF_RIGHT_EXISTS : AF_LEFT_EXISTS;
    if (!item->isFlagOn(side))
        return;
    const QString folder = right ? item->rightPath() : item->leftPath();
    if (!isFolderOnDisk(folder))
        return;
    for (const ListedEntry& entry : listedEntries(folder, sorted)) {
        const QString& name = entry.name;
        const QString full = joined(folder, name);
        // The kind the listing told, without a status call of its own; asked of the entry when the
        // file system does not tell.
        bool dir = entry.type == DT_DIR;
        bool link = entry.type == DT_LNK;
        if (entry.type == DT_UNKNOWN)
            fileIsDirIsLink(full, &dir, &link);
        const QIcon icon = _iconMaker ? _iconMaker(full, dir) : QIcon();
        // Found by the folder's index of its children: a folder of many entries is merged in time
        // linear in its entries.
        IAnalyzeFileSystemItem* child = item->childWithNameFolderLink(name, dir, link);
        if (!child) {
            auto made = IAnalyzeFileSystemItem::initWithNameFolder(name, dir);
            made->setLink(link);
            // New rows go to the end. With "b" and "d" on the left and "a" and "b" on the right,
            // the order after both sides is "b", "d", "a", even when each listing is sorted.
            const qsizetype row = item->childCount();
            if (notify && _observer)
                _observer->childrenWillBeInserted(item, row, row);
            child = item->addChild(std::move(made));
            if (notify && _observer)
                _observer->childrenInserted();
        }
        // Set for found and new children alike; removeUnlisted takes away what neither side has
        // marked.
        child->setFlagOn(side | AF_LISTED);
        if (right)
            child->setRightImage(icon);
        else
            child->setLeftImage(icon);
    }
}

// First listing of a folder. It removes nothing, so rows that have since vanished from disk are
// dealt with by synchronizeChildrenForFileTreeItem instead. The quiet counter, rather than a plain
// switch, lets such calls nest without turning notices on again too early.
void IAnalyzeController::loadChildrenForFileTreeItem(IAnalyzeFileSystemItem* item)
{
    if (!item || !item->isFolder())
        return;
    // Rows nobody has seen yet: nothing to tell.
    ++_quiet;
    item->setChildrenListed(true);
    listSide(item, false, true, false);
    listSide(item, true, true, false);
    setIncludeCheckesToItem(item);
    --_quiet;
}

void IAnalyzeController::removeUnlisted(IAnalyzeFileSystemItem* item, bool notify)
{
    // Goes from the last row to the first, so that a removal does not shift the rows still to be
    // checked or the row numbers told to the observer.
    for (qsizetype row = item->childCount() - 1; row >= 0; --row) {
        IAnalyzeFileSystemItem* child = item->childAtIndex(row);
        if (child->isFlagOn(AF_LISTED))
            continue;
        if (notify && _observer)
            _observer->childrenWillBeRemoved(item, row, row);
        item->removeChild(child);
        if (notify && _observer)
            _observer->childrenRemoved();
    }
}

// Lists a known folder again without replacing the nodes that are still there. An entry deleted on
// the left but present on the right keeps its row with the right flag alone; one gone from both
// sides loses its row. An entry that changed from file to folder is not found by its kind, so it
// gets a new row and the old one goes. Only the direct children are listed again, not the folders
// below them.
void IAnalyzeController::synchronizeChildrenForFileTreeItem(IAnalyzeFileSystemItem* item)
{
    if (!item || !item->isFolder())
        return;
    item->setChildrenListed(true);
    // The side flags must be off before the listing, since listSide only sets them and a vanished
    // side would otherwise still count as present.
    for (IAnalyzeFileSystemItem* child : item->childrenArray())
        child->setFlagOff(AF_LEFT_EXISTS | AF_RIGHT_EXISTS | AF_LISTED);
    // Unsorted, as known rows keep their places and only new ones are added at the end.
    listSide(item, false, false, true);
    listSide(item, true, false, true);
    removeUnlisted(item, true);
    setIncludeCheckesToItem(item);
    // One notice for all of them: a row's place is not looked for once per row.
    if (item->childCount() > 0)
        redrawChildren(item, 0, item->childCount() - 1);
}

// Frees the tree and tells the observer, but leaves a running process and the arrows setting
// alone; clearTree handles those.
void IAnalyzeController::dropTree()
{
    if (!_treeRootItem)
        return;
    if (_observer)
        _observer->treeWillReset();
    ++_treeGeneration;
    _listedForExpansion = nullptr;
    _treeRootItem.reset();
    if (_observer)
        _observer->treeDidReset();
}

void IAnalyzeController::clearTree()
{
    if (!_treeRootItem)
        return;
    // The process is ended only while it runs an analysis, and before the tree is freed. A run in
    // another state goes on.
    if (_processor && _processor->hasChildProcess() && _processor->runProject() &&
        _processor->runProject()->isInState(kSyncOperationAnalyze))
        _processor->terminateProcess();
    dropTree();
    _showArrowsAndColors = false;
}

namespace {

// Clears the bits on the item itself as well as on every node below it.
void setFlagOffBelow(IAnalyzeFileSystemItem* item, quint64 bits)
{
    item->setFlagOff(bits);
    for (IAnalyzeFileSystemItem* child : item->childrenArray())
        setFlagOffBelow(child, bits);
}

} // namespace

void IAnalyzeController::setFileTreeFlagOff(quint64 bits)
{
    if (_treeRootItem)
        setFlagOffBelow(_treeRootItem.get(), bits);
}

void IAnalyzeController::setShowArrowsAndColors(bool on)
{
    // Switching a shown result off drops the tree: its marks no longer say what a run would do.
    if (!on && _showArrowsAndColors)
        clearTree();
    _showArrowsAndColors = on;
}

// Derives the check of every node below the item from the exclude list. With "a/b" as the only
// entry, "a" becomes mixed, "a/b" and all below it unchecked, and "a/c" checked. Children of the
// root do not depend on the state of the root itself.
void IAnalyzeController::setChecksOfChildren(IAnalyzeFileSystemItem* item, qint32 parentState)
{
    ISynchron* project = _synchron;
    // The folder's path once; each child adds its name.
    const QString above = item->localPath();
    // The changed rows are told as one span: if rows 2 and 7 changed, rows 2 to 7 are redrawn, the
    // unchanged ones between them included.
    qsizetype firstChanged = -1;
    qsizetype lastChanged = -1;
    for (qsizetype row = 0; row < item->childCount(); ++row) {
        IAnalyzeFileSystemItem* child = item->childAtIndex(row);
        const QString local = above.isEmpty() ? child->name() : above + QLatin1Char('/') + child->name();
        qint32 state = kAnalyzeUnchecked;
        if (project && _excludes.contains(local))
            state = kAnalyzeUnchecked;
        else if (isRoot(item) || parentState != kAnalyzeUnchecked)
            state = child->isFolder() && project && _excludes.holdsEntryBelow(local) ? kAnalyzeMixed : kAnalyzeChecked;
        if (child->check() != state) {
            child->setCheck(state);
            if (firstChanged < 0)
                firstChanged = row;
            lastChanged = row;
        }
        // The child's own state decides below it, so a folder's descendants follow its new state.
        if (child->isFolder())
            setChecksOfChildren(child, state);
    }
    if (firstChanged >= 0)
        redrawChildren(item, firstChanged, lastChanged);
}

void IAnalyzeController::setIncludeCheckesToItem(IAnalyzeFileSystemItem* item)
{
    if (!item)
        return;
    // setChecksOfChildren asks only this lookup, so it has to match the project's list before the
    // checks are worked out.
    if (_synchron)
        _excludes.sync(_synchron->excludePathList());
    setChecksOfChildren(item, item->check());
}

void IAnalyzeController::redraw(IAnalyzeFileSystemItem* item)
{
    // The root has no row of its own to redraw. Calls made while the quiet counter is above zero
    // are dropped, not kept for later.
    if (_observer && item && !isRoot(item) && _quiet == 0)
        _observer->itemChanged(item);
}

void IAnalyzeController::redrawChildren(IAnalyzeFileSystemItem* item, qsizetype first, qsizetype last)
{
    if (_observer && item && _quiet == 0 && first >= 0 && last >= first)
        _observer->childrenChanged(item, first, last);
}

// ---------------------------------------------------------------------------------------------
// Check boxes

void IAnalyzeController::setObjectValueForTableColumnByItem(const QVariant& value, const QString& column,
                                                            IAnalyzeFileSystemItem* item)
{
    ISynchron* project = _synchron;
    if (!value.isValid() || !item || column != kColumnIncluded || isRoot(item) || !project)
        return;
    const QString local = item->localPath();
    if (!value.toBool()) {
        // Entries below the folder go first, since the one entry for the folder covers them.
        project->removePathesFromExcludePathListWithPrefix(local);
        item->setCheck(kAnalyzeUnchecked);
        project->addPathToExcludePathList(local);
        if (item->isFolder())
            refreshChildrenOfItemSetIn(item, false);
        refreshParentsOfItem(item);
        redraw(item);
        return;
    }
    // Read before the list is changed, as it decides which of the two ways below brings the item
    // back in.
    const bool wasInList = project->isPathInExcludePathList(local);
    // Must come before the siblings are gone through: the item is among them and, still unchecked,
    // would be put on the exclude list itself.
    item->setCheck(kAnalyzeChecked);
    redraw(item);
    if (wasInList)
        project->removePathFromExcludePathList(local);
    else
        // Left out through an excluded folder above: its siblings stay out one by one.
        insertIntoExcludePathListUncheckedBrothersOfItem(item);
    if (item->isFolder())
        refreshChildrenOfItemSetIn(item, true);
    refreshParentsOfItem(item);
    redraw(item);
}

// Gives every node below the item the same check and takes its own entry off the exclude list.
// Entries below are not needed either way: an excluded folder covers its contents, and an included
// one leaves nothing out.
void IAnalyzeController::refreshChildrenOfItemSetIn(IAnalyzeFileSystemItem* item, bool on)
{
    ISynchron* project = _synchron;
    for (IAnalyzeFileSystemItem* child : item->childrenArray()) {
        child->setCheck(on ? kAnalyzeChecked : kAnalyzeUnchecked);
        if (project)
            project->removePathFromExcludePathList(child->localPath());
        redraw(child);
        refreshChildrenOfItemSetIn(child, on);
    }
}

// Sums up all children of the item's parent, the item included: all checked gives checked, none
// gives unchecked, and a mixture or a single mixed child gives mixed. An item without a parent
// gives -2, which is none of these states.
qint32 IAnalyzeController::stateOfAllBrothersOfItem(const IAnalyzeFileSystemItem* item)
{
    const IAnalyzeFileSystemItem* up = item ? item->parent() : nullptr;
    if (!up)
        return -2;
    bool on = false;
    bool off = false;
    for (const IAnalyzeFileSystemItem* sibling : up->childrenArray()) {
        const qint32 state = sibling->check();
        if (state == kAnalyzeMixed) {
            on = off = true;
            break;
        }
        if (state == kAnalyzeChecked)
            on = true;
        else
            off = true;
    }
    if (on && off)
        return kAnalyzeMixed;
    return on ? kAnalyzeChecked : kAnalyzeUnchecked;
}

// Used when an excluded folder is opened up for one of its children: the others, covered by the
// folder's entry until then, now need entries of their own. Those already listed are not added
// twice.
void IAnalyzeController::insertIntoExcludePathListUncheckedBrothersOfItem(IAnalyzeFileSystemItem* item)
{
    ISynchron* project = _synchron;
    if (!project || !item || !item->parent())
        return;
    for (IAnalyzeFileSystemItem* sibling : item->parent()->childrenArray()) {
        const QString local = sibling->localPath();
        if (sibling->check() == kAnalyzeUnchecked && !project->isPathInExcludePathList(local))
            project->addPathToExcludePathList(local);
    }
}

// The reverse step: once the folder above gets an entry, those of its children are no longer
// needed.
void IAnalyzeController::removeFromExcludePathListUncheckedBrothersOfItem(IAnalyzeFileSystemItem* item)
{
    ISynchron* project = _synchron;
    if (!project || !item || !item->parent())
        return;
    for (IAnalyzeFileSystemItem* sibling : item->parent()->childrenArray()) {
        const QString local = sibling->localPath();
        if (sibling->check() != kAnalyzeChecked && project->isPathInExcludePathList(local))
            project->removePathFromExcludePathList(local);
    }
}

// Carries a changed check upwards and rewrites the exclude list level by level. The item's own
// check must be set before the call, as each level is worked out from the checks of the children.
// With only "a" excluded, checking "a/b/c" beside "a/b/d" and "a/e" ends with "a/b/d" and "a/e" on
// the list, and "a" and "a/b" mixed.
void IAnalyzeController::refreshParentsOfItem(IAnalyzeFileSystemItem* item)
{
    ISynchron* project = _synchron;
    if (!project || !item)
        return;
    IAnalyzeFileSystemItem* current = item;
    IAnalyzeFileSystemItem* up = item->parent();
    while (up) {
        const qint32 state = stateOfAllBrothersOfItem(current);
        if (state == kAnalyzeMixed) {
            project->removePathFromExcludePathList(up->localPath());
            up->setCheck(kAnalyzeMixed);
            insertIntoExcludePathListUncheckedBrothersOfItem(current);
        } else if (state == kAnalyzeChecked) {
            project->removePathFromExcludePathList(up->localPath());
            up->setCheck(kAnalyzeChecked);
        } else if (state == kAnalyzeUnchecked && !isRoot(up)) {
            // With "a/b" excluded, unchecking "a/c", the only other child, replaces both entries
            // by "a". Entries that appear in the folder later are then left out as well. The root
            // is exempt and never gets an entry.
            removeFromExcludePathListUncheckedBrothersOfItem(current);
            project->addPathToExcludePathList(up->localPath());
            up->setCheck(kAnalyzeUnchecked);
        }
        redraw(up);
        current = up;
        up = up->parent();
        // The root is handled only as the direct parent of the item; coming from deeper down, the
        // walk stops below it.
        if (!up || isRoot(up))
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// End of a completed analysis

void IAnalyzeController::setFILES_NEED_PROCESSToItem(IAnalyzeFileSystemItem* item)
{
    if (!item)
        return;
    for (IAnalyzeFileSystemItem* child : item->childrenArray()) {
        // Subfolders come first, because their own need-process bits are read just below and have
        // to be settled by then. This carries a mark up from any depth. Bits are only added here,
        // never cleared.
        if (child->isFolder())
            setFILES_NEED_PROCESSToItem(child);
        if (child->isFlagOn(AF_COPY_TO_RIGHT | AF_DELETE_LEFT | AF_FILES_NEED_PROCESS_LEFT))
            item->setFlagOn(AF_FILES_NEED_PROCESS_LEFT);
        if (child->isFlagOn(AF_COPY_TO_LEFT | AF_DELETE_RIGHT | AF_FILES_NEED_PROCESS_RIGHT))
            item->setFlagOn(AF_FILES_NEED_PROCESS_RIGHT);
    }
}

void IAnalyzeController::finalAnalyze()
{
    // If the tree was dropped in the meantime there is nothing to mark, and the card's state is
    // left as it is.
    if (!_treeRootItem)
        return;
    // The folder marks are complete before the arrows and colours are turned on.
    setFILES_NEED_PROCESSToItem(_treeRootItem.get());
    setShowArrowsAndColors(true);
    if (_synchron)
        _synchron->card()->set(stateEmpty);
}
