// The backup pane's source file tree: one top-level row per source of the current project and, below
// each folder, what is on disk now; its check boxes keep the project's exclude-path list. Also the
// templates button.
//
// The exclude list holds the highest excluded folder when everything in a folder is excluded, and
// the single excluded items when a folder is mixed.
#include "IBackup3Controller.h"

#include "CBFileNameCodec.h"

#include "IBackup3.h"
#include "IBackup3Container.h"
#include "ICommon.h"
#include "IPathUtil.h"
#include "ITemplateTool.h"
#include "QVFormat.h"
#include "QVLog.h"
#include "QVSharedCodes.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <functional>

namespace {

// Removes the path and every path below it from the project's exclude list. A sibling whose name
// merely begins with the same letters ("/a/bc" beside "/a/b") is not below it.
void removeExcludedAtOrBelow(IBackup3* project, const QString& path)
{
    // A path that already ends in a slash, such as "/", is used as it is. With another slash it
    // would become "//" and match no entry.
    const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    for (const QString& entry : project->excludePathList())
        if (entry == path || entry.startsWith(prefix))
            project->removePathFromExcludePathList(entry);
}

// Unlike removeExcludedAtOrBelow, this leaves an entry equal to the path itself alone; setIncluded
// deals with that one separately.
void removeExcludedBelow(IBackup3* project, const QString& path)
{
    const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    for (const QString& entry : project->excludePathList())
        if (entry.startsWith(prefix))
            project->removePathFromExcludePathList(entry);
}

// The source of the project, other than except, whose folder holds path below it; null when none.
ILocationPtr sourceHolding(const IBackup3& project, const QString& path, const ILocation* except = nullptr)
{
    // A null source, the excepted one and a source without a path all give an empty root and are
    // skipped by one test. A source equal to the path does not count as holding it.
    for (const ILocationPtr& source : project.srcLocations()) {
        const QString root = source && source.get() != except ? source->getUnverifiedFullPath() : QString();
        if (root.isEmpty() || root == path)
            continue;
        // For the root "/home/a" the path "/home/a/x" matches and "/home/ab" does not. The first
        // match in the order of the sources is returned.
        if (path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/')))
            return source;
    }
    return {};
}

} // namespace

// The new row takes its state from its parent's flags first and from the exclude list second, so
// the parent's flags must be right before its children are made. No flag means unchecked,
// kIncluded alone means included whole, and kIncluded with kPartly means mixed. Without a project
// the row gets no flag.
std::unique_ptr<IQV3FileSystemItem> IBackup3Controller::newTreeItem(const QString& fullPath, const QString& storedPath,
                                                                    IQV3FileSystemItem* parent) const
{
    auto item = IQV3FileSystemItem::itemForPath(fullPath, storedPath, parent);
    IBackup3* project = currentBackup3();
    // Everything below an excluded folder shows unchecked; below a folder included whole nothing is
    // excluded, and the list need not be asked.
    const bool parentIncluded = !parent || parent->hasAttr(IQV3FileSystemItem::kIncluded);
    if (project && parentIncluded && parent && !parent->hasAttr(IQV3FileSystemItem::kPartly)) {
        item->addAttr(IQV3FileSystemItem::kIncluded);
        return item;
    }
    // Only source rows and children of a mixed folder get this far with parentIncluded set; for
    // them the list decides.
    if (project && parentIncluded && !project->isPathInExcludePathList(fullPath)) {
        item->addAttr(IQV3FileSystemItem::kIncluded);
        if (project->isPathChildInExcludePathList(fullPath))
            item->addAttr(IQV3FileSystemItem::kPartly);
    }
    return item;
}

void IBackup3Controller::fillSrcVolumesLayerFolderContent()
{
    // Cleared before the project is looked at, so that without a project the tree ends up empty
    // instead of showing the rows of the last one.
    _fileTree.clear();
    IBackup3* project = currentBackup3();
    if (!project)
        return;
    const QList<ILocationPtr> sources = project->srcLocations();
    for (qsizetype index = 0; index < sources.size(); ++index) {
        // A null source still gets a row, with an empty path, so that row numbers and source
        // indexes stay equal.
        const QString path = sources.at(index) ? sources.at(index)->getUnverifiedFullPath() : QString();
        auto item = newTreeItem(path, path, nullptr);
        // removeSelectedContent later deletes sources by this index, so it must be the position in
        // srcLocations().
        item->setBackup3Index(index);
        _fileTree.appendTopLevel(std::move(item));
    }
}

// Null stands for the level above the sources and makes the whole tree anew. That destroys the old
// nodes, so pointers to them must be dropped first, as reloadFileList does.
void IBackup3Controller::fill_currentFolderContent(IQV3FileSystemItem* item)
{
    if (!item) {
        fillSrcVolumesLayerFolderContent();
        return;
    }
    _fileTree.setHiddenPatterns(_backup3Container ? _backup3Container->defaultHiddensList() : QStringList());
    _fileTree.fillFolder(item);
}

QList<IQV3FileSystemItem*> IBackup3Controller::topLevelItems() const
{
    return _fileTree.topLevelItems();
}

qsizetype IBackup3Controller::numberOfChildrenOfItem(IQV3FileSystemItem* item)
{
    IBackup3* project = currentBackup3();
    // Reports no rows while the application closes, or when there is no project or no source,
    // without asking the tree.
    if (g_appClosing.load() || !project || project->srcLocations().isEmpty())
        return 0;
    return _fileTree.numberOfChildrenOfItem(item);
}

IQV3FileSystemItem* IBackup3Controller::childOfItem(qsizetype index, IQV3FileSystemItem* item)
{
    return _fileTree.childOfItem(index, item);
}

// Gives the check box value: 0 for unchecked, 1 for included whole, -1 for mixed. A null item
// counts as unchecked, and kPartly means nothing without kIncluded.
int IBackup3Controller::includedState(const IQV3FileSystemItem* item)
{
    if (!item || !item->hasAttr(IQV3FileSystemItem::kIncluded))
        return 0;
    return item->hasAttr(IQV3FileSystemItem::kPartly) ? -1 : 1;
}

// ---------------------------------------------------------------------------------------------
// Check boxes

int IBackup3Controller::stateOfAllBrothersOfItem(IQV3FileSystemItem* item) const
{
    // Sums up all children of the item's parent, the item among them: 0 when none is included, 2
    // when all are included whole, 10 when mixed, and -1 for a source row, which has no parent.
    IQV3FileSystemItem* parent = item ? item->parent() : nullptr;
    if (!parent || parent->childCount() == 0)
        return -1;
    bool anyIncluded = false;
    bool anyNotFully = false;
    for (IQV3FileSystemItem* sibling : parent->childrenArray()) {
        const bool included = sibling->hasAttr(IQV3FileSystemItem::kIncluded);
        anyIncluded = anyIncluded || included;
        anyNotFully = anyNotFully || !included || sibling->hasAttr(IQV3FileSystemItem::kPartly);
    }
    // Two whole siblings and one unchecked set both flags and give 10. So does a single sibling
    // that is itself only partly included, which is how a mixed state climbs up the tree.
    if (anyIncluded && anyNotFully)
        return 10;
    return anyIncluded ? 2 : 0;
}

// The item itself is counted too, so a caller that is about to uncheck it must clear its flag
// first. A source row gives false.
bool IBackup3Controller::isAllUncheckedBrothersOfItem(IQV3FileSystemItem* item) const
{
    IQV3FileSystemItem* parent = item ? item->parent() : nullptr;
    if (!parent)
        return false;
    for (IQV3FileSystemItem* sibling : parent->childrenArray())
        if (sibling->hasAttr(IQV3FileSystemItem::kIncluded))
            return false;
    return true;
}

// Gives each unchecked child of the parent its own entry. This is needed when the parent's entry
// goes away, because until then that one entry covered them all. The item is visited as well, so
// it must already carry kIncluded if it is not to be listed.
void IBackup3Controller::insertIntoExcludePathListUncheckedBrothersOfItem(IQV3FileSystemItem* item)
{
    IBackup3* project = currentBackup3();
    if (!project || !item || !item->parent())
        return;
    for (IQV3FileSystemItem* sibling : item->parent()->childrenArray()) {
        const QString path = sibling->path();
        if (!sibling->hasAttr(IQV3FileSystemItem::kIncluded) && !project->isPathInExcludePathList(path))
            project->addPathToExcludePathList(path);
    }
}

// Takes out the entries of all children of the parent, the item's own included, without looking at
// their check state. refreshParentsOfItem calls it when none of them is included and the parent's
// entry takes their place.
void IBackup3Controller::removeFromExcludePathListUncheckedBrothersOfItem(IQV3FileSystemItem* item)
{
    IBackup3* project = currentBackup3();
    if (!project || !item || !item->parent())
        return;
    for (IQV3FileSystemItem* sibling : item->parent()->childrenArray())
        project->removePathFromExcludePathList(sibling->path());
}

// Gives every node below the item the same whole state and takes their own entries out of the
// list. Afterwards the item's own entry, or the lack of one, speaks for all of them, so the caller
// must see to that entry.
void IBackup3Controller::refreshChildrenOfItemSetIn(IQV3FileSystemItem* item, bool included)
{
    IBackup3* project = currentBackup3();
    if (!project || !item)
        return;
    for (IQV3FileSystemItem* child : item->childrenArray()) {
        if (included)
            child->addAttr(IQV3FileSystemItem::kIncluded);
        else
            child->removeAttr(IQV3FileSystemItem::kIncluded);
        project->removePathFromExcludePathList(child->path());
        child->removeAttr(IQV3FileSystemItem::kPartly);
        refreshChildrenOfItemSetIn(child, included);
    }
}

// Works from the item up to its source row. Each parent's state is worked out from its children,
// and the step before has just set one of those, so the order must be from the bottom up.
void IBackup3Controller::refreshParentsOfItem(IQV3FileSystemItem* item)
{
    IBackup3* project = currentBackup3();
    if (!project || !item)
        return;
    IQV3FileSystemItem* node = item;
    IQV3FileSystemItem* parent = node->parent();
    while (parent) {
        switch (stateOfAllBrothersOfItem(node)) {
        // Nothing in the folder is included: with "/a/x" and "/a/y" both unchecked, their entries
        // leave the list and "/a" comes in. The next round may fold "/a" into its own parent in
        // the same way.
        case 0:
            removeFromExcludePathListUncheckedBrothersOfItem(node);
            project->addPathToExcludePathList(parent->path());
            parent->removeAttr(IQV3FileSystemItem::kIncluded | IQV3FileSystemItem::kPartly);
            break;
        // The parent's entry must go, or it would exclude the checked children too, and the
        // unchecked ones then need entries of their own. Checking "/a/x" under an excluded "/a"
        // that also holds "/a/y" turns the list from "/a" into "/a/y".
        case 10:
            project->removePathFromExcludePathList(parent->path());
            parent->addAttr(IQV3FileSystemItem::kIncluded | IQV3FileSystemItem::kPartly);
            insertIntoExcludePathListUncheckedBrothersOfItem(node);
            break;
        // All children are included whole, so the folder is as well and needs no entry.
        case 2:
            project->removePathFromExcludePathList(parent->path());
            parent->addAttr(IQV3FileSystemItem::kIncluded);
            parent->removeAttr(IQV3FileSystemItem::kPartly);
            break;
        default:
            break;
        }
        node = parent;
        parent = node->parent();
    }
}

// Changes one box and brings three things in line with it: the item's flags, the nodes below it,
// and the parents with their list entries. The item's own flags must be set before
// refreshParentsOfItem reads them.
void IBackup3Controller::setIncluded(IQV3FileSystemItem* item, bool included)
{
    IBackup3* project = currentBackup3();
    if (!project || !item)
        return;
    const QString path = item->path();
    if (!included) {
        // Works by path and not by node, so entries for items in folders that are not read now go
        // too. The single entry added below then stands for all of them.
        removeExcludedAtOrBelow(project, path);
        item->removeAttr(IQV3FileSystemItem::kIncluded | IQV3FileSystemItem::kPartly);
        project->addPathToExcludePathList(path);
        if (item->hasAttr(IQV3FileSystemItem::kFolder))
            refreshChildrenOfItemSetIn(item, false);
    } else {
        // Set before the siblings are listed further down, since every child without kIncluded
        // gets an entry there, and the item would be among them.
        item->addAttr(IQV3FileSystemItem::kIncluded);
        item->removeAttr(IQV3FileSystemItem::kPartly);
        // With an entry of its own, the item only needs to lose it. Without one it may have been
        // excluded through a folder above, so its unchecked siblings get their own entries before
        // refreshParentsOfItem takes that folder's entry away.
        if (project->isPathInExcludePathList(path))
            project->removePathFromExcludePathList(path);
        else
            insertIntoExcludePathListUncheckedBrothersOfItem(item);
        if (item->hasAttr(IQV3FileSystemItem::kFolder)) {
            // A checked folder is included whole, also below folders that are not read now.
            removeExcludedBelow(project, path);
            refreshChildrenOfItemSetIn(item, true);
        }
    }
    refreshParentsOfItem(item);
    validateButtons();
    project->printExcludePathList();
}

QList<IQV3FileSystemItem*> IBackup3Controller::visibleRows()
{
    return _fileTree.visibleRows();
}

void IBackup3Controller::checkAll()
{
    for (IQV3FileSystemItem* item : visibleRows())
        setIncluded(item, true);
}

void IBackup3Controller::uncheckAll()
{
    // Where an open folder and its children are both rows, the children are unchecked after the
    // folder and each adds an entry for a moment. refreshParentsOfItem folds it back into the
    // folder's entry.
    for (IQV3FileSystemItem* item : visibleRows())
        setIncluded(item, false);
}

void IBackup3Controller::checkAllSelected()
{
    for (IQV3FileSystemItem* item : _selectedFileItems)
        setIncluded(item, true);
}

void IBackup3Controller::uncheckAllSelected()
{
    for (IQV3FileSystemItem* item : _selectedFileItems)
        setIncluded(item, false);
}

void IBackup3Controller::toggleAllChecks()
{
    // The flag holds what the next call will do and flips on each call, whatever the boxes show by
    // then.
    if (_checkToAllState)
        checkAll();
    else
        uncheckAll();
    _checkToAllState = !_checkToAllState;
}

// A selected source row counts even when its box is unchecked. An empty selection gives false.
bool IBackup3Controller::isAnySelectedFilesCheckedOrTopLevel() const
{
    for (IQV3FileSystemItem* item : _selectedFileItems)
        if (!item->parent() || item->hasAttr(IQV3FileSystemItem::kIncluded))
            return true;
    return false;
}

void IBackup3Controller::setSelectedFileItems(const QList<IQV3FileSystemItem*>& items)
{
    // These are plain pointers to nodes of the tree. reloadFileList clears them and
    // childrenWillBeRemoved filters them, so that none outlives its node.
    _selectedFileItems = items;
    IBackup3* project = currentBackup3();
    if (project) {
        if (items.isEmpty()) {
            project->setLastSelectedPath(QString());
        } else {
            project->setLastSelectedPath(items.first()->path());
            // Only source rows are given an index when the tree is filled, so it is read from the
            // source row above the first selected item. An empty selection resets the path but
            // leaves the last index as it was.
            project->setLastSelectedBackup3Index(items.first()->topLevelParentItemAndLevelNumber()->backup3Index());
        }
    }
    validateControls();
}

// ---------------------------------------------------------------------------------------------
// Expansion and reloading

void IBackup3Controller::outlineViewItemDidExpand(IQV3FileSystemItem* item)
{
    _fileTree.itemDidExpand(item);
}

void IBackup3Controller::outlineViewItemWillCollapse(IQV3FileSystemItem* item)
{
    _fileTree.itemWillCollapse(item);
}

void IBackup3Controller::outlineViewScrollerPositionDidChange(const QRectF& visible)
{
    if (IBackup3* project = currentBackup3())
        project->setLastSelectedRectangle(visible);
}

// Shared by the controller and the worker thread. The snapshot is complete before the thread
// starts and the changes are read only after it has ended, so stop is the one member both may
// touch while it runs, and hence atomic.
struct IBackup3Controller::DiskRefresh {
    IQV3FileSystemTree::DiskSnapshot snapshot;
    IQV3FileSystemTree::DiskChanges changes;
    std::atomic<bool> stop{false};
};

void IBackup3Controller::refreshFileListFromDisk()
{
    // One worker runs at a time. Requests that come meanwhile are only remembered, so ten of them
    // during one run lead to a single further run.
    if (_diskRefresh) {
        _diskRefreshAgain = true;
        return;
    }
    // Nothing shown yet: there is nothing to compare, and the tree is made from the sources.
    if (_fileTree.isEmpty()) {
        reloadFileList();
        emit fileListRefreshedFromDisk();
        return;
    }
    _fileTree.setHiddenPatterns(_backup3Container ? _backup3Container->defaultHiddensList() : QStringList());
    auto job = std::make_shared<DiskRefresh>();
    job->snapshot = _fileTree.diskSnapshot();
    _diskRefreshJob = job;
    // The worker gets a snapshot and not the live nodes, which may change meanwhile. The lambda
    // holds its own reference to the job, so the job lasts as long as the thread needs it.
    _diskRefresh = QThread::create([job] { job->changes = IQV3FileSystemTree::diskChanges(job->snapshot, &job->stop); });
    // The signal comes from the worker thread, but with this as receiver the slot runs in the
    // controller's thread, where the tree may be changed.
    connect(_diskRefresh, &QThread::finished, this, &IBackup3Controller::diskRefreshEnded);
    _diskRefresh->start();
}

void IBackup3Controller::endDiskRefresh()
{
    if (!_diskRefresh)
        return;
    // Set before waiting, so that the comparison can break off early; wait() blocks this thread
    // until the worker has returned.
    _diskRefreshJob->stop = true;
    _diskRefresh->wait();
    delete _diskRefresh;
    _diskRefresh = nullptr;
    _diskRefreshJob.reset();
}

void IBackup3Controller::diskRefreshEnded()
{
    // A finished signal already queued can still arrive after endDiskRefresh has deleted the
    // thread; then there is nothing left to take over.
    if (!_diskRefresh)
        return;
    // The finished signal is sent shortly before the thread has really ended, and a QThread must
    // not be deleted while it still runs.
    _diskRefresh->wait();
    delete _diskRefresh;
    _diskRefresh = nullptr;
    const std::shared_ptr<DiskRefresh> job = std::move(_diskRefreshJob);
    // A tree made anew meanwhile already shows the disk as it was then.
    if (job->changes.generation == _fileTree.generation()) {
        // A change among the source rows makes the whole tree anew. Other changes are applied in
        // place, with this controller as the observer whose children... methods are called around
        // each step.
        if (job->changes.topLevelChanged)
            reloadFileList();
        else
            _fileTree.applyDiskChanges(job->changes, this);
    }
    // The flag is cleared before the new run starts, so that requests during that run count again.
    // The signal below is left to that run.
    if (std::exchange(_diskRefreshAgain, false)) {
        refreshFileListFromDisk();
        return;
    }
    emit fileListRefreshedFromDisk();
}

void IBackup3Controller::childrenWillBeRemoved(IQV3FileSystemItem* parent, qsizetype first, qsizetype last)
{
    // Drops selected items that are about to go, at whatever depth. If rows 2 to 4 of the parent
    // leave, an item deep inside row 3 climbs to the node directly under the parent, finds row 3
    // and is dropped; one inside row 5 stays. This must happen before the removal, while the nodes
    // and their row numbers still exist.
    _selectedFileItems.removeIf([parent, first, last](IQV3FileSystemItem* item) {
        for (IQV3FileSystemItem* node = item; node; node = node->parent())
            if (node->parent() == parent) {
                const qsizetype row = parent->indexOfChild(node);
                return row >= first && row <= last;
            }
        // The item does not lie below this parent, so it stays selected.
        return false;
    });
    if (_fileTreeObserver)
        _fileTreeObserver->childrenWillBeRemoved(parent, first, last);
}

void IBackup3Controller::childrenRemoved()
{
    if (_fileTreeObserver)
        _fileTreeObserver->childrenRemoved();
}

// The selection needs no change here: it holds nodes and not row numbers, so new rows do not shift
// it.
void IBackup3Controller::childrenWillBeInserted(IQV3FileSystemItem* parent, qsizetype first, qsizetype last)
{
    if (_fileTreeObserver)
        _fileTreeObserver->childrenWillBeInserted(parent, first, last);
}

void IBackup3Controller::childrenInserted()
{
    if (_fileTreeObserver)
        _fileTreeObserver->childrenInserted();
}

void IBackup3Controller::childrenChanged(IQV3FileSystemItem* parent, qsizetype first, qsizetype last)
{
    if (_fileTreeObserver)
        _fileTreeObserver->childrenChanged(parent, first, last);
}

void IBackup3Controller::reloadFileList()
{
    // The nodes are made anew: nothing may keep pointing at the old ones.
    if (_view)
        _view->fileListWillReload();
    _selectedFileItems.clear();
    // Must be set here, because filling with null returns before it would set the patterns itself.
    _fileTree.setHiddenPatterns(_backup3Container ? _backup3Container->defaultHiddensList() : QStringList());
    fill_currentFolderContent(nullptr);
    // Folders are opened once the source rows exist, and the view is told last, so that it reads a
    // finished tree.
    _fileTree.expandItemsIfNeed();
    if (_view)
        _view->reloadFileList();
}

// ---------------------------------------------------------------------------------------------
// Pattern lists

bool IBackup3Controller::isPathInHiddensList(const QString& path) const
{
    // Without a container there are no patterns, and no path counts as hidden.
    return _backup3Container && IQV3FileSystemItem::isPathInPatternList(path, _backup3Container->defaultHiddensList());
}

bool IBackup3Controller::isPathInExcludedList(const QString& path) const
{
    return _backup3Container && IQV3FileSystemItem::isPathInPatternList(path, _backup3Container->defaultExcludesList());
}

// ---------------------------------------------------------------------------------------------
// Adding and removing sources

void IBackup3Controller::addFilesToContent(const QStringList& paths)
{
    // Only adds to the project; reloading the tree and saving the preferences are left to the
    // callers. A path that cannot be added is reported and the rest still go on.
    IBackup3* project = currentBackup3();
    if (!project || paths.isEmpty())
        return;
    for (QString path : paths) {
        // Only the tilde is replaced: with the home folder "/home/u", "~/Docs" becomes
        // "/home/u/Docs".
        if (path.startsWith(QLatin1Char('~')))
            path = IPathUtil::realHomeDirectory() + path.mid(1);
        // By its bytes: a name that is not UTF-8 is there too.
        if (const ILocationPtr holder = fileNameExists(path) ? sourceHolding(*project, path) : ILocationPtr()) {
            // Listed once more it would be copied twice, and its boxes would be two rows' at once.
            sendTextInfoTypeTargetSender(QVFormat(QVLocalized("\"%@\" is not added: it lies inside \"%@\", which the "
                                                              "backup holds already"),
                                                  path, holder->getUnverifiedFullPath()),
                                         1, tpStatus | tpLog | tpFullLog, nullptr);
        } else if (fileNameExists(path)) {
            ILocationPtr location = ILocation::create();
            location->setupWithPath(path);
            project->addSrcLocation(location);
        } else {
            sendTextInfoTypeTargetSender(QStringLiteral("File Adding Error: file <%1> was not found.").arg(path), 1,
                                         tpFullLog, nullptr);
        }
    }
}

void IBackup3Controller::actAddContentMenuItem()
{
    if (!_view || !currentBackup3())
        return;
    IBackup3OpenPanelRequest request;
    request.prompt = QVLocalized("Choose files and folders to add to the backup");
    request.buttonTitle = QVLocalized("Choose");
    request.directories = true;
    request.files = true;
    request.multiple = true;
    const QStringList paths = _view->choosePaths(request);
    // Nothing was chosen, so the project and the preferences stay untouched.
    if (paths.isEmpty())
        return;
    addFilesToContent(paths);
    eventProjectChanged();
    savePreferences();
}

void IBackup3Controller::actDeleteContentMenuItem()
{
    if (_selectedFileItems.isEmpty() || !currentBackup3())
        return;
    // The question is asked only when a source itself is selected. Items below a source are merely
    // excluded and can be checked again.
    bool anyTopLevel = false;
    for (IQV3FileSystemItem* item : _selectedFileItems)
        anyTopLevel = anyTopLevel || !item->parent();
    if (anyTopLevel) {
        // The window's title bar cuts what is long: a short title there, the question in the text.
        const int answer = _view ? _view->runAlert(QVLocalized("Stop Backing Up"),
                                                   QVLocalized("Do you want to stop backing up the selected file/folder?"),
                                                   {QVLocalized("OK"), QVLocalized("Cancel")})
                                 : -1;
        // 0 is the position of OK in the button list. Without a view the answer is -1, so no
        // source is dropped unasked.
        if (answer != 0)
            return;
    }
    removeSelectedContent();
}

// Removing means two things here: an item below a source goes onto the exclude list, while a
// source row leaves the project. Nothing on disk is touched.
void IBackup3Controller::removeSelectedContent()
{
    IBackup3* project = currentBackup3();
    if (!project)
        return;
    // From the last row to the first; the sources go last, from the highest index down, so that
    // removing one never shifts the index of another still to be removed.
    const QList<IQV3FileSystemItem*> selected = _selectedFileItems;
    // The indexes are only gathered in the loop, since the lookup further down still needs
    // srcLocations() in the order the rows were made from.
    QList<qint64> sourcesToRemove;
    for (auto it = selected.crbegin(); it != selected.crend(); ++it) {
        IQV3FileSystemItem* item = *it;
        if (item->parent()) {
            // Cleared first, because isAllUncheckedBrothersOfItem counts the item too.
            item->removeAttr(IQV3FileSystemItem::kIncluded | IQV3FileSystemItem::kPartly);
            // This was the last included child, so the parent is excluded as a whole: its entry
            // replaces those of its children, and the refresh goes on from the parent upwards.
            if (isAllUncheckedBrothersOfItem(item)) {
                IQV3FileSystemItem* parent = item->parent();
                parent->removeAttr(IQV3FileSystemItem::kIncluded | IQV3FileSystemItem::kPartly);
                project->addPathToExcludePathList(parent->path());
                refreshChildrenOfItemSetIn(parent, false);
                refreshParentsOfItem(parent);
            } else {
                project->addPathToExcludePathList(item->path());
                if (item->hasAttr(IQV3FileSystemItem::kFolder))
                    refreshChildrenOfItemSetIn(item, false);
                refreshParentsOfItem(item);
            }
        } else {
            // The path may lie inside another source too (lists of older versions hold such): there
            // its box stays as it is.
            const qint64 index = item->backup3Index();
            const QList<ILocationPtr> sources = project->srcLocations();
            // The row's own source is passed along to be left out, so that only another source can
            // count as holding the path.
            const ILocation* own = index >= 0 && index < sources.size() ? sources.at(index).get() : nullptr;
            if (!sourceHolding(*project, item->path(), own))
                project->removePathFromExcludePathList(item->path());
            sourcesToRemove.append(index);
        }
    }
    // With indexes 1 and 3 to remove, 3 goes first and then 1. The other way round, the old 3
    // would have moved to 2.
    std::sort(sourcesToRemove.begin(), sourcesToRemove.end(), std::greater<qint64>());
    for (qint64 index : sourcesToRemove)
        project->deleteSrcLocationByIndex(index);
    // The remaining rows still carry their old source indexes, so the tree is made anew, which
    // also empties the selection.
    reloadFileList();
    savePreferences();
    validateButtons();
    validateProcessIndicator();
    validateStatusString();
}

QString IBackup3Controller::actRevealInFinderItem()
{
    // Only the first selected item is shown. Its existence is checked again, as the file may have
    // gone since the row was made; the result is empty if so.
    const QString path = _selectedFileItems.isEmpty() ? QString() : _selectedFileItems.first()->path();
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        if (_view)
            _view->revealInFileManager(path);
        return path;
    }
    if (_view)
        _view->runAlert(QVLocalized("File or folder not found"), QString(), {QVLocalized("OK")});
    return QString();
}

// ---------------------------------------------------------------------------------------------
// Templates

ITemplateTool* IBackup3Controller::templateTool() const
{
    // A tool set on the controller goes before the shared one. The callers check the result for
    // null.
    return _templateTool ? _templateTool : ITemplateTool::shared();
}

QStringList IBackup3Controller::templateMenuNames() const
{
    QStringList names;
    ITemplateTool* tool = templateTool();
    if (!tool)
        return names;
    // The Photos application never exists on Linux, whatever desktop entries claim.
    const bool photos = false;
    for (qint64 i = 0; i < tool->count(); ++i) {
        const QString name = tool->templateName(i);
        // As photos is false, this test drops "Photos" and the next one never applies, so "iPhoto"
        // stays in the menu if the tool has it.
        if (name == QLatin1String("Photos") && !photos)
            continue;
        if (name == QLatin1String("iPhoto") && photos)
            continue;
        names.append(name);
    }
    return names;
}

void IBackup3Controller::addTemplateToContent(const QString& name)
{
    if (ITemplateTool* tool = templateTool()) {
        // The tool reaches the log and the file dialog only through these two callbacks. Without a
        // view the dialog answers with an empty list, the same as when nothing is chosen.
        const QStringList paths = tool->templateContent(name, [this](const QString& line) {
            sendTextInfoTypeTargetSender(line, 1, tpFullLog, nullptr);
        }, [this](const IBackup3OpenPanelRequest& request) {
            return _view ? _view->choosePaths(request) : QStringList();
        });
        addFilesToContent(paths);
    }
    // Done even when there was no tool or it gave no paths, so the pane is brought up to date in
    // every case.
    reloadFileList();
    validateButtons();
    validateProcessIndicator();
    validateStatusString();
    savePreferences();
}
