// IAnalyzeController: what the analysis window asks and tells it (rows, cells, clicks, opened
// folders, commands and the empty state).
#include "IAnalyzeController.h"

#include "QVFormat.h"

#include "FileManager.h"
#include "ISynchron.h"
#include "ISynchronContainer.h"
#include "ProcessCardFlag.h"
#include "QVLog.h"

#include <QFileInfo>

// ---------------------------------------------------------------------------------------------
// Rows and cells

qsizetype IAnalyzeController::numberOfChildrenOfItem(IAnalyzeFileSystemItem* item)
{
    // A missing tree is built on demand. Preparing it can still leave none, hence the second test.
    if (isTreeEmpty())
        prepareFileTree();
    if (isTreeEmpty())
        return 0;
    if (!item)
        return _treeRootItem->childCount();
    synchronizeChildrenForFileTreeItem(item);
    return item->childCount();
}

// Unlike numberOfChildrenOfItem, this never builds a missing tree and never refreshes a folder
// that has already been listed.
qsizetype IAnalyzeController::rowCountOfItem(IAnalyzeFileSystemItem* item)
{
    if (isTreeEmpty())
        return 0;
    if (!item)
        return _treeRootItem->childCount();
    if (!item->isFolder())
        return 0;
    // The first time a folder is opened it is read; later readings come with its expansion, where
    // the rows can be told of their changes.
    if (!item->isChildrenListed()) {
        loadChildrenForFileTreeItem(item);
        // outlineViewItemDidExpand compares its item with this note and skips its own reading
        // once. There is a single slot: reading another folder replaces the note.
        _listedForExpansion = item;
    }
    return item->childCount();
}

// Answers without reading the disk, so an empty folder is expandable too.
bool IAnalyzeController::isItemExpandable(const IAnalyzeFileSystemItem* item) const
{
    return !isTreeEmpty() && item && item->isFolder();
}

IAnalyzeFileSystemItem* IAnalyzeController::childOfItem(qsizetype index, IAnalyzeFileSystemItem* item)
{
    if (isTreeEmpty())
        return nullptr;
    return (item ? item : _treeRootItem.get())->childAtIndex(index);
}

QVariant IAnalyzeController::objectValueForTableColumnByItem(const QString& column, IAnalyzeFileSystemItem* item) const
{
    // With no tree or no item, the source column carries the text of the empty state and the other
    // columns stay blank.
    if (isTreeEmpty() || !item) {
        if (column != kColumnSource)
            return QVariant();
        QString text;
        // The cast is needed because the method asked is not const; it changes no member of the
        // controller.
        const_cast<IAnalyzeController*>(this)->isEmptyContentAndString(&text);
        return text;
    }
    if (column == kColumnSource || column == kColumnDestination)
        return item->name();
    // Any state other than kAnalyzeChecked reads as false, not just kAnalyzeUnchecked.
    if (column == kColumnIncluded)
        return item->check() == kAnalyzeChecked;
    return QVariant();
}

bool IAnalyzeController::isCellGrey(const QString& column, IAnalyzeFileSystemItem* item, bool highlighted) const
{
    if (!item)
        return false;
    if (column == kColumnSource)
        return highlighted ? _showArrowsAndColors : !item->isFlagOn(AF_LEFT_EXISTS);
    if (column == kColumnDestination)
        return !highlighted && !item->isFlagOn(AF_RIGHT_EXISTS);
    return false;
}

// The order of the tests decides when several marks are set, and it differs by kind of entry:
// folders test deletion first, files test copying first. With AF_COPY_TO_RIGHT and both delete
// marks on, a folder gives 8 and a file gives 3. An entry with none of these marks gives 1,
// nothing to do.
qint32 IAnalyzeController::syncTypeForItem(const IAnalyzeFileSystemItem* item) const
{
    if (!_showArrowsAndColors || !item)
        return 0;
    if (item->isFolder()) {
        if (item->isFlagOn(AF_DELETE_LEFT | AF_DELETE_RIGHT))
            return 8;
        if (item->isFlagOn(AF_FILES_NEED_PROCESS_LEFT | AF_FILES_NEED_PROCESS_RIGHT))
            return 9;
        if (item->isFlagOn(AF_COPY_TO_RIGHT))
            return 5;
        if (item->isFlagOn(AF_COPY_TO_LEFT))
            return 4;
        return 1;
    }
    if (item->isFlagOn(AF_COPY_TO_RIGHT))
        return 3;
    if (item->isFlagOn(AF_COPY_TO_LEFT))
        return 2;
    if (item->isFlagOn(AF_DELETE_LEFT | AF_DELETE_RIGHT))
        return 8;
    return 1;
}

// Kinds 2 and 3 are the copy arrows of files, 4 and 5 those of folders; 8 serves both and 9 is
// given to folders alone. Kind 1 has the same picture whether selected or not. A new kind in
// syncTypeForItem needs a case here, or its cell stays without a picture.
QString IAnalyzeController::imageForSyncTypeSelected(qint32 type, bool selected) const
{
    if (!_showArrowsAndColors)
        return QString();
    switch (type) {
    case 1:
        return QStringLiteral("nothing_do");
    case 2:
        return selected ? QStringLiteral("copy_white_left") : QStringLiteral("copy_left");
    case 3:
        return selected ? QStringLiteral("copy_white_right") : QStringLiteral("copy_right");
    case 4:
        return selected ? QStringLiteral("copy_prop_white_left") : QStringLiteral("copy_prop_left");
    case 5:
        return selected ? QStringLiteral("copy_prop_white_right") : QStringLiteral("copy_prop_right");
    case 8:
        return selected ? QStringLiteral("delete_white") : QStringLiteral("delete");
    case 9:
        return selected ? QStringLiteral("edit_folder_white") : QStringLiteral("edit_folder");
    default:
        return QString();
    }
}

// ---------------------------------------------------------------------------------------------
// Events

void IAnalyzeController::eventSyncParamsChanged(qint32 kind)
{
    // These two kinds leave the run, the arrows and the tree as they are.
    if (kind == 1 || kind == 2)
        return;
    // The run is ended before the tree is touched, since it would go on marking for parameters
    // that no longer hold.
    if (_processor && _processor->isRunning())
        _processor->terminateProcess();
    setShowArrowsAndColors(false);
    // These kinds drop the tree even when both paths and the direction are unchanged, a case in
    // which the test further down would keep it.
    if (kind == 4 || kind == 7) {
        clearTree();
        reloadData();
    }
    ISynchron* project = _synchron;
    if (project) {
        project->analyzeGeneralCondition();
        if (!project->card()->isFlag(readyLoadContent)) {
            clearTree();
        } else {
            const QString left =
                project->firstLocation() ? project->firstLocation()->getContentPathVerify(true) : QString();
            const QString right =
                project->secondLocation() ? project->secondLocation()->getContentPathVerify(true) : QString();
            // Same two folders and same direction: the tree is kept and its top level brought up
            // to date. If one of the three differs, a new tree is prepared and its result marks
            // are cleared.
            if (_treeRootItem && _treeRootItem->leftPath() == left && _treeRootItem->rightPath() == right &&
                _direct == project->direction()) {
                synchronizeChildrenForFileTreeItem(_treeRootItem.get());
                reloadData();
                return;
            }
            // Remembered so that the next event compares with the direction this tree was prepared
            // for.
            _direct = project->direction();
            prepareFileTree();
            setFileTreeFlagOff(AF_RESULT_MASK);
        }
    }
    reloadData();
}

// The observer gets both calls back to back because the rows have already changed by then. A reset
// makes a view forget its open folders, so they are opened again, and this must come before the
// selection: a row can be selected only once it is shown.
void IAnalyzeController::reloadData()
{
    if (_observer) {
        _observer->treeWillReset();
        _observer->treeDidReset();
    }
    expandItemsIfNeed();
    if (_fileSelectionByCode && _synchron)
        scrollFileListToPath(_synchron->lastSelectedPath());
    _fileSelectionByCode = false;
}

// Searches the shown rows only. A path inside a closed folder is not found, and the selection then
// stays as it was.
void IAnalyzeController::scrollFileListToPath(const QString& localPath)
{
    if (localPath.isEmpty() || !_view)
        return;
    const QList<IAnalyzeFileSystemItem*> rows = visibleItems();
    for (IAnalyzeFileSystemItem* item : rows)
        if (item->localPath() == localPath) {
            _view->selectItemAlone(item);
            return;
        }
}

void IAnalyzeController::outlineViewItemDidExpand(IAnalyzeFileSystemItem* item)
{
    // Only a folder opens (a view that opens everything below a row names files too).
    if (!item || !item->isFolder())
        return;
    // Remembered before any reading, so visibleItems already counts the folder as open while its
    // children are being loaded.
    addPathTo_expandedFoldersList(item->localPath());
    // Read for this very expansion, or never shown: the one reading is enough.
    if (item == _listedForExpansion) {
        // Cleared after one use, so that the next expansion of the same folder does look at the
        // disk again.
        _listedForExpansion = nullptr;
        return;
    }
    if (!item->isChildrenListed()) {
        loadChildrenForFileTreeItem(item);
        return;
    }
    synchronizeChildrenForFileTreeItem(item);
}

// Hands over the folder's own path alone, not those of open folders below it. Those rows still
// leave visibleItems, which does not go down into a closed folder.
void IAnalyzeController::outlineViewItemWillCollapse(IAnalyzeFileSystemItem* item)
{
    if (item)
        removePathFrom_expandedFoldersList(item->localPath());
}

// True lets the selection move. Column 0 holds the check boxes: a click there changes a box and
// leaves the selection alone, and a click on its header goes to all boxes. Without a view or a
// click both coordinates are -1 and nothing happens.
bool IAnalyzeController::selectionShouldChangeInOutlineView()
{
    const QPoint click = _view ? _view->lastClickedGridPoint() : QPoint(-1, -1);
    const int column = click.x();
    const int row = click.y();
    if (column < 0 && row < 0)
        return false;
    // The flag is set by a click on a check box. If the question comes again, it clears the flag
    // and returns before the toggle, so the same click does not turn the box back.
    if (_fileSelectionByCode) {
        _fileSelectionByCode = false;
        return column != 0;
    }
    if (row >= 0) {
        if (column != 0)
            return true;
        // The row number is used as an index into visibleItems, so that list must keep the order
        // of the view's rows. A row beyond its end changes nothing.
        const QList<IAnalyzeFileSystemItem*> rows = visibleItems();
        if (row >= rows.size())
            return false;
        IAnalyzeFileSystemItem* item = rows.at(row);
        // An unchecked box becomes checked; any other state becomes unchecked.
        const bool value = item->check() == kAnalyzeUnchecked;
        // The view is there for certain: without one the coordinates are -1 and the method has
        // already returned. A row that is part of the selection keeps its box here.
        if (!_view->selectedItems().contains(item))
            setObjectValueForTableColumnByItem(value, kColumnIncluded, item);
        redraw(item);
        _fileSelectionByCode = true;
        return false;
    }
    if (column == 0)
        toggleAllChecks();
    return false;
}

void IAnalyzeController::outlineViewSelectionDidChange()
{
    // The change that follows a click on a check box is swallowed once and not remembered as the
    // user's choice.
    if (_fileSelectionByCode) {
        _fileSelectionByCode = false;
        return;
    }
    // An empty selection keeps the path remembered before, and of several rows the first one is
    // stored.
    const QList<IAnalyzeFileSystemItem*> selected = _view ? _view->selectedItems() : QList<IAnalyzeFileSystemItem*>();
    if (!selected.isEmpty() && _synchron)
        _synchron->setLastSelectedPath(selected.first()->localPath());
}

// ---------------------------------------------------------------------------------------------
// Opened folders

void IAnalyzeController::addPathTo_expandedFoldersList(const QString& localPath)
{
    _expandedFoldersList.add(localPath);
}

void IAnalyzeController::expandChildrenOfItemIfNeed(IAnalyzeFileSystemItem* item)
{
    if (!item)
        return;
    for (IAnalyzeFileSystemItem* child : item->childrenArray()) {
        if (!isItemExpandable(child))
            continue;
        if (isPathIn_expandedFoldersList(child->localPath())) {
            // The children are read before the view is told to expand, so that they are there for
            // the view and for the recursion below. A first reading also leaves the note that
            // spares outlineViewItemDidExpand a second one.
            rowCountOfItem(child);
            if (_view)
                _view->expandItem(child);
        }
        // Goes into closed folders as well, because an open folder may lie below a closed one.
        expandChildrenOfItemIfNeed(child);
    }
}

void IAnalyzeController::expandItemsIfNeed()
{
    expandChildrenOfItemIfNeed(_treeRootItem.get());
}

// A folder comes directly before its children, as on screen. With an open folder a holding x,
// followed by b, the list is a, x, b, and row 1 is x.
void IAnalyzeController::collectVisible(IAnalyzeFileSystemItem* item, QList<IAnalyzeFileSystemItem*>* rows) const
{
    for (IAnalyzeFileSystemItem* child : item->childrenArray()) {
        rows->append(child);
        if (child->isFolder() && isPathIn_expandedFoldersList(child->localPath()))
            collectVisible(child, rows);
    }
}

QList<IAnalyzeFileSystemItem*> IAnalyzeController::visibleItems() const
{
    QList<IAnalyzeFileSystemItem*> rows;
    if (_treeRootItem)
        collectVisible(_treeRootItem.get(), &rows);
    return rows;
}

// ---------------------------------------------------------------------------------------------
// Commands

void IAnalyzeController::showInFinder()
{
    const QList<IAnalyzeFileSystemItem*> selected = _view ? _view->selectedItems() : QList<IAnalyzeFileSystemItem*>();
    if (selected.isEmpty())
        return;
    // Of several selected rows, the first one is shown, on each side where it exists.
    IAnalyzeFileSystemItem* item = selected.first();
    for (const QString& path : {item->leftPath(), item->rightPath()}) {
        const QFileInfo info(path);
        // exists() follows links and is false for a link whose target is gone; the second test
        // keeps such links.
        if (info.exists() || info.isSymLink())
            platform::FileManager::showItems({path});
    }
}

// Goes through the same method as a click on a single box, so the exclude path list follows here
// too.
void IAnalyzeController::setChecksOfAll(const QList<IAnalyzeFileSystemItem*>& items, bool on)
{
    for (IAnalyzeFileSystemItem* item : items) {
        setObjectValueForTableColumnByItem(on, kColumnIncluded, item);
        redraw(item);
    }
}

void IAnalyzeController::checkAllSelected()
{
    if (_view)
        setChecksOfAll(_view->selectedItems(), true);
}

void IAnalyzeController::uncheckAllSelected()
{
    if (_view)
        setChecksOfAll(_view->selectedItems(), false);
}

void IAnalyzeController::checkAll()
{
    setChecksOfAll(visibleItems(), true);
}

void IAnalyzeController::uncheckAll()
{
    setChecksOfAll(visibleItems(), false);
}

// The flag starts as false, so the first call unchecks and the second checks. It merely
// alternates: it does not look at the boxes, and checkAll or uncheckAll called directly does not
// change it.
void IAnalyzeController::toggleAllChecks()
{
    if (_checkToAllState)
        checkAll();
    else
        uncheckAll();
    _checkToAllState = !_checkToAllState;
}

// ---------------------------------------------------------------------------------------------
// Empty state

bool IAnalyzeController::isEmptyContentAndString(QString* text)
{
    // Cleared first, so that true with an empty text means showing nothing at all, as while
    // closing or without a project.
    if (text)
        text->clear();
    if (g_appClosing.load())
        return true;
    ISynchron* project = _synchron;
    ISynchronContainer* container = ISynchronContainer::shared();
    // Without a container, the project shown counts as the only one.
    const qint64 projects = container ? container->countOfSynchronsByType(kSyncTypeSynchron) : (project ? 1 : 0);
    if (!project || projects == 0)
        return true;
    const bool ready = project->card()->isFlag(readyLoadContent);
    const ILocationPtr first = project->firstLocation();
    const ILocationPtr second = project->secondLocation();
    // The question only reads: the volume identities stay, or the project would take any volume
    // mounted at the same place for its own.
    if (second)
        second->isActiveForce();
    const bool same = first && second && first->isEqualToLocation(second.get());
    // Returns true even when no text is wanted, so each case below can return its result directly.
    auto say = [text](const char* words) {
        if (text)
            *text = QString::fromLatin1(words);
        return true;
    };
    // The three loops before the ready test apply to a ready project as well: if its network side
    // is no longer active, the text replaces the tree. The first case that fits gives the text, so
    // their order matters.
    for (const ILocationPtr& side : {first, second})
        if (side && side->isNetwork() && !side->isActive())
            return say("Source or destination not mounted");
    for (const ILocationPtr& side : {first, second})
        if (side && side->isActive() && side->isBDI() && side->getFullPath().isEmpty())
            return say("Choose left and right folder above to start synchronization.");
    for (const ILocationPtr& side : {first, second})
        if (side && side->isBDI() && !side->isBDIActive())
            return say("Source or destination Disk Image not mounted");
    // From here on the project is not ready, and what follows merely picks the words.
    if (ready)
        return false;
    if (same)
        return say("Source and destination must differ");
    // Both folders are chosen: the text says which one is missing, and why.
    const QString firstPath = first ? first->getUnverifiedFullPath() : QString();
    const QString secondPath = second ? second->getUnverifiedFullPath() : QString();
    // A path that is not empty also proves that its location exists, so side can be used without a
    // test in the loop.
    if (!firstPath.isEmpty() && !secondPath.isEmpty()) {
        for (const auto& [side, path] : {std::pair{first, firstPath}, std::pair{second, secondPath}}) {
            QString why;
            // The volume is asked about before the folder: on a volume that is not mounted the
            // folder would be missing too, and the text would give the wrong reason.
            if (!side->isActive())
                why = QVFormat(QVLocalized("The folder \"%@\" cannot be reached: its volume is not mounted."), path);
            else if (!QFileInfo(path).isDir())
                why = QVFormat(QVLocalized("The folder \"%@\" is not found."), path);
            if (!why.isEmpty()) {
                if (text)
                    *text = why;
                return true;
            }
        }
    }
    // Left for when a folder is not chosen yet, or when both are found and the project is still
    // not ready.
    return say("Choose left and right folder above to start synchronization.");
}
