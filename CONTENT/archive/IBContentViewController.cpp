/*
 * Feeds the rows of the archive content view and the restore sheet from the selected project's
 * item tree. Top-level rows are cached in m_topBackupContent together with the project they came
 * from; deeper rows are reached through their items and, outside restore mode, read from disk when
 * a view asks for a child count. Ticking a box changes the row's attributes and the runner's
 * exclude path list together, and the boxes of the folders above are then worked out from both.
 * Changes to the tree are bracketed by treeWillChange() and treeDidChange(), between which no
 * children are handed out.
 */
#include "IBContentViewController.h"

#include "CBFileNameCodec.h"

#include "CBackup.h"
#include "CBackupContainer.h"
#include "CBackupItem.h"
#include "IArchiveWindowHost.h"
#include "IBackup.h"

#include "ICommon.h"
#include "MessageOptions.h"
#include "QVFormat.h"

#include <QFileInfo>

namespace {

// Null both for no project and for a project driven by some other kind of runner, so callers test
// the result before use.
IBackup* runnerOf(CBackup* project) { return project ? dynamic_cast<IBackup*>(&project->runner()) : nullptr; }

// "~/Docs" becomes the home folder plus "/Docs", since mid(1) keeps the slash. A form such as
// "~name/Docs" comes back unchanged.
QString expandedHome(const QString& path)
{
    if (path == QLatin1String("~"))
        return ICommon::realHomeDirectory();
    if (path.startsWith(QLatin1String("~/")))
        return ICommon::realHomeDirectory() + path.mid(1);
    return path;
}

// The source of the project whose folder holds path below it; null when none does.
const CBackupItem* sourceHolding(const CBackup& project, const QString& path)
{
    for (qsizetype i = 0; i < project.count(); ++i) {
        const CBackupItem* source = project.childAt(i);
        const QString root = source->getAbsolutePath();
        // Removed sources stay in the project only for restores and do not block a new one. A
        // source equal to path does not hold it below itself and is passed over as well.
        if (source->isRemoved() || root.isEmpty() || root == path)
            continue;
        // The closing slash makes whole names match: "/a/b" holds "/a/b/c" but not "/a/bc". A root
        // of "/" already ends in one, and a doubled slash would match nothing.
        if (path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/')))
            return source;
    }
    return nullptr;
}

// The first source, not removed, that lies inside path.
const CBackupItem* sourceInside(const CBackup& project, const QString& path)
{
    // Compares with a closing slash for the same reason as sourceHolding(). A source with an empty
    // path can't start with the folder, so it needs no test of its own.
    const QString folder = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    for (qsizetype i = 0; i < project.count(); ++i) {
        const CBackupItem* source = project.childAt(i);
        if (!source->isRemoved() && source->getAbsolutePath().startsWith(folder))
            return source;
    }
    return nullptr;
}

// Where a row's item lies: the path of its source (the top-level row it belongs to) and the names
// below it. A source may lie inside another one (catalogues of older versions hold such), so a
// path alone would find the item in the wrong row.
struct RowPlace {
    QString sourcePath;
    QStringList names;
};

// Climbs to the top-level item, prepending each name so that the list reads from the top down. For
// y.txt in folder x of the source "/d" it gives "/d" and the names x, y.txt; a top-level item
// gives no names. The item must not be null.
RowPlace placeOf(const CBackupItem* item)
{
    RowPlace place;
    while (item->getParent()) {
        place.names.prepend(item->getName());
        item = item->getParent();
    }
    place.sourcePath = item->getAbsolutePath();
    return place;
}

// The reverse of placeOf(). The first source with the recorded path decides: if a name is missing
// below it, the result is null and no further source is tried. Without names the source itself is
// returned.
CBackupItem* itemAt(const CBackup& project, const RowPlace& place)
{
    for (qsizetype i = 0; i < project.count(); ++i) {
        CBackupItem* item = project.childAt(i);
        if (item->getAbsolutePath() != place.sourcePath)
            continue;
        for (const QString& name : place.names) {
            item = item->childNamed(name);
            if (!item)
                break;
        }
        return item;
    }
    return nullptr;
}

} // namespace

IBContentViewController::IBContentViewController(bool restoreMode, CBackupContainer* container, QObject* parent)
    : QObject(parent), m_restoreMode(restoreMode), m_container(container)
{
}

IBContentViewController::~IBContentViewController() = default;

CBackupContainer& IBContentViewController::container() const
{
    // A controller made without a container works on the global one.
    return m_container ? *m_container : CBackupContainer::m_globalBackupContainer;
}

CBackup* IBContentViewController::currentBackup() const { return container().findFirstSelected(); }

IBackup* IBContentViewController::currentRunner() const { return runnerOf(currentBackup()); }

// ---------------------------------------------------------------------------------------------
// Content

void IBContentViewController::fillTopBackupContent(bool reload)
{
    CBackup* project = currentBackup();
    // While its top-level items may go, the project shows no row.
    if (!project || project->count() == 0 || project->isTopLevelChanging()) {
        m_topBackupContent.clear();
        // The project is remembered even when it shows no rows, so that treeWillChange() and
        // treeDidChange() still recognise it as the one on view.
        m_rowsProject = project;
        return;
    }
    // Without reload, the cached rows serve only while they belong to the same project; an empty
    // cache is always filled again.
    if (!reload && !m_topBackupContent.isEmpty() && m_rowsProject == project)
        return;
    m_topBackupContent.clear();
    m_rowsProject = project;
    for (qsizetype i = 0; i < project->count(); ++i) {
        CBackupItem* item = project->childAt(i);
        IBackupItem* node = IBackupItem::nodeOf(item);
        // The row's flag is brought in line with the item on each fill, because rootRows() filters
        // by the row and not by the item.
        node->setDeletedFromBackup(item->isRemoved());
        m_topBackupContent.append(node);
    }
}

void IBContentViewController::reloadContentData(IBackup* runner)
{
    fillTopBackupContent(false);
    // Set before the signal: rootRows() gives nothing without a runner, and views may ask for rows
    // as soon as they hear it.
    m_iBackup = runner;
    emit contentReloaded();
    IArchiveWindowHost::shared().validateControls();
}

void IBContentViewController::fullReloadContentData(IBackup* runner)
{
    m_iBackup = runner;
    // Forces the rows to be rebuilt, for callers that have changed the set of top-level items;
    // reloadContentData() would keep the cached ones.
    fillTopBackupContent(true);
    emit contentReloaded();
    IArchiveWindowHost::shared().validateControls();
}

void IBContentViewController::treeWillChange(CBackup* project, bool topLevelStays)
{
    // Both projects are compared because the selection may have moved on while the rows still
    // belong to the previous project.
    if (!project || (project != m_rowsProject && project != currentBackup()))
        return;
    // The views drop their rows before any item goes; until the change is over they see only the
    // top-level rows that stay, without children (the data source asks the project).
    emit contentWillReset();
    if (!topLevelStays)
        m_topBackupContent.clear();
    emit contentDidReset();
}

void IBContentViewController::treeDidChange(CBackup* project)
{
    if (!project || (project != m_rowsProject && project != currentBackup()))
        return;
    // Cached rows can't be trusted to match the tree after a change, so they are rebuilt. The
    // project must no longer report its top level as changing by now, or the fill would leave the
    // list empty.
    fillTopBackupContent(true);
    emit contentReloaded();
}

void IBContentViewController::ensureFullCatalogue(CBackup* project, IBackup* runner)
{
    // Nothing is read when the catalogue is already loaded in full, or when there is no file to
    // read, as with a project that was never saved.
    if (project->loadLevel() == cbllFull || project->backupsCataloguePath().isEmpty()
        || !QFileInfo::exists(project->backupsCataloguePath()))
        return;
    // The reload replaces the items, so the rows are rebuilt right after it. Item and row pointers
    // a caller took earlier must not be used past this call.
    project->reload();
    fillTopBackupContent(true);
    if (runner)
        runner->registerExternalChange(becItemsChanged);
}

bool IBContentViewController::addingFiles(const QStringList& paths)
{
    CBackup* project = currentBackup();
    // A running project's tree is being walked: nothing joins it meanwhile.
    if (!project || project->isInProcess() || project->isTreeChanging())
        return false;
    IBackup* runner = runnerOf(project);
    m_iBackup = runner;
    // Done before the sources are compared and before anything is added, since a later reload
    // would replace the items.
    ensureFullCatalogue(project, runner);
    // Items added to a catalogue that is not read whole would never be saved.
    if (project->refuseDamagedCatalogue())
        return false;
    if (runner)
        runner->processMessage(QVLocalized("Reload content data..."), kOptRunStatusLogNow);
    // Each path is checked against the project as it stands at that turn, not against a snapshot.
    // A refused path is reported and skipped, and the rest are still tried.
    for (const QString& given : paths) {
        const QString path = expandedHome(given);
        // By its bytes: a name that is not UTF-8 is there too.
        if (!fileNameExists(path)) {
            if (runner)
                runner->processMessage(QVFormat(QVLocalized("File Adding Error: file <%@> was not found."), path),
                                       kOptRunFullLogNow);
            continue;
        }
        // Listed once more it would be archived twice, and its boxes would be two rows' at once.
        if (const CBackupItem* source = sourceHolding(*project, path)) {
            if (runner)
                runner->processMessage(QVFormat(QVLocalized("\"%@\" is not added: it lies inside \"%@\", which the "
                                                            "backup holds already"),
                                                path, source->getAbsolutePath()),
                                       kOptRunStatusLogNow);
            continue;
        }
        // Nor may it hold a source: that one's files would go into each archive twice.
        if (const CBackupItem* source = sourceInside(*project, path)) {
            if (runner)
                runner->processMessage(QVFormat(QVLocalized("\"%@\" is not added: it holds \"%@\", which the "
                                                            "backup holds already"),
                                                path, source->getAbsolutePath()),
                                       kOptRunStatusLogNow);
            continue;
        }
        project->addItemFromDisk(path);
    }
    // True means that paths were given, not that any was added: a list whose every path was
    // refused still returns true and reloads the rows. False comes from an empty list or from the
    // early exits above.
    const bool given = !paths.isEmpty();
    if (given)
        fullReloadContentData(runner);
    if (runner)
        runner->processMessage(QString(), kOptBytesStatusNow);
    return given;
}

void IBContentViewController::removeSelectedBy(const QList<IBackupItem*>& selectedRows)
{
    CBackup* project = currentBackup();
    if (selectedRows.isEmpty() || !project || project->isInProcess() || project->isTreeChanging())
        return;
    // A full load replaces every item: the chosen rows are found again by their sources and names.
    QList<RowPlace> places;
    // The places are recorded before ensureFullCatalogue(), while the selected rows still have
    // their items.
    for (IBackupItem* node : selectedRows)
        if (node && node->getBackupItem())
            places << placeOf(node->getBackupItem());
    ensureFullCatalogue(project, runnerOf(project));
    QList<CBackupItem*> chosen;
    // A row whose source or name is not found after the load is left out.
    for (const RowPlace& place : std::as_const(places))
        if (CBackupItem* item = itemAt(*project, place))
            chosen << item;
    // Lives until the function returns, so the loop, the signal and the runner's notice all run
    // under it.
    const CBackup::TreeChange change(*project, false);
    // Goes from last to first. When a folder and an item inside it are both chosen in outline
    // order, the inner item is handled before the folder that owns it, so no pointer outlives its
    // item.
    for (qsizetype i = chosen.size() - 1; i >= 0; --i) {
        CBackupItem* item = chosen.at(i);
        IBackupItem* node = IBackupItem::nodeOf(item);
        if (!item->getParent()) {
            if (item->lastBackupDate().isValid()) {
                // Archived once: the catalogue keeps it for restores.
                item->setRemoved(true);
                node->setDeletedFromBackup(true);
            } else {
                // The row leaves the cached list before its item goes, so the list never names a
                // row without an item.
                m_topBackupContent.removeAll(node);
                project->removeItem(item);
            }
        } else if (item->attributes() & (cbiaFromArchiveListing | cbiaExistsOnDisk)) {
            // An item known from the archive listing or present on disk stays in the tree and only
            // loses its include mark; the row then takes over the item's new attributes. Only an
            // item with neither flag is dropped from its parent below.
            item->setIncludeByUser(false);
            node->syncAttrWithCBItem();
        } else {
            item->getParent()->removeItem(item);
        }
        // Inside the loop, so that a selection of which nothing was found again does not mark the
        // project as changed.
        project->setContentChanged(true);
    }
    emit contentReloaded();
    if (IBackup* runner = runnerOf(project))
        runner->registerExternalChange(becItemsChanged);
}

// ---------------------------------------------------------------------------------------------
// Boxes

void IBContentViewController::excludePath(const QString& path)
{
    // Tested first, so that a path is not put on the list twice. Without an IBackup runner there
    // is no list to keep, and the tick lives in the rows alone.
    if (IBackup* runner = currentRunner(); runner && !runner->isPathInExcludePathList(path))
        runner->addPathToExcludePathList(path);
}

void IBContentViewController::includePath(const QString& path)
{
    if (IBackup* runner = currentRunner())
        runner->removePathFromExcludePathList(path);
}

// The node itself is part of the result. A top-level row has no parent item and counts as its own
// only brother, so other sources of the project never influence its box.
QList<IBackupItem*> IBContentViewController::siblingsOf(IBackupItem* node) const
{
    QList<IBackupItem*> siblings;
    CBackupItem* item = node->getBackupItem();
    CBackupItem* parent = item ? item->getParent() : nullptr;
    if (!parent)
        return {node};
    for (qsizetype i = 0; i < parent->count(); ++i)
        siblings << IBackupItem::nodeOf(parent->childAt(i));
    return siblings;
}

bool IBContentViewController::isAllUncheckedBrothersOfItem(IBackupItem* node) const
{
    // A partly ticked brother counts as ticked: something below it is still wanted.
    for (IBackupItem* sibling : siblingsOf(node))
        if (sibling->attr() & (ibaIncluded | ibaPartly))
            return false;
    return true;
}

// Needed once a folder is no longer clear as a whole: each brother without a tick then needs its
// own entry. Partly ticked brothers carry the included bit as well and are passed over here;
// refreshParentsOfItem() lists such folders.
void IBContentViewController::insertIntoExcludePathListUncheckedBrothersOfItem(IBackupItem* node)
{
    for (IBackupItem* sibling : siblingsOf(node))
        if (sibling != node && !(sibling->attr() & ibaIncluded))
            excludePath(sibling->path());
}

// Reaches only the children already in the tree, since it does not read the disk; recursive
// carries the change down through the folders below.
void IBContentViewController::refreshChildrenOfItem(IBackupItem* node, bool ticked, bool recursive)
{
    CBackupItem* item = node->getBackupItem();
    if (!item)
        return;
    for (qsizetype i = 0; i < item->count(); ++i) {
        IBackupItem* child = IBackupItem::nodeOf(item->childAt(i));
        child->setAttr(ticked ? (child->attr() | ibaIncluded) : (child->attr() & ~quint32(ibaIncluded | ibaPartly)));
        // The child leaves the exclude list even when it is being cleared. For a cleared folder
        // below the top level, the caller lists the folder itself or its parent instead, and one
        // entry stands for all the children.
        includePath(child->path());
        if (CBackup* project = item->project())
            project->setContentChanged(true);
        if (recursive && (child->attr() & ibaFolder))
            refreshChildrenOfItem(child, ticked, true);
    }
}

// Works upwards from the node's parent, because each level is judged by the boxes of the level
// below. The node's own box and list entry must therefore be final before the call.
void IBContentViewController::refreshParentsOfItem(IBackupItem* node)
{
    IBackup* runner = currentRunner();
    for (IBackupItem* p = node->parent(); p; p = p->parent()) {
        quint32 attributes;
        bool allClear = true;
        CBackupItem* item = p->getBackupItem();
        for (qsizetype i = 0; item && i < item->count(); ++i)
            if (IBackupItem::nodeOf(item->childAt(i))->attr() & (ibaIncluded | ibaPartly))
                allClear = false;
        if (allClear) {
            // Only the direct children are touched: their own entries give way to the folder's,
            // which is added further down.
            refreshChildrenOfItem(p, false, false);
            attributes = p->attr() & ~quint32(ibaIncluded | ibaPartly);
        } else {
            attributes = p->attr() | ibaIncluded;
            // A folder is partly ticked when the list has an entry below it. Since a partly ticked
            // folder is listed itself, the state climbs: the next folder up finds that entry and
            // becomes partly ticked too.
            if (runner && runner->isPathChildInExcludePathList(p->path()))
                attributes |= ibaPartly;
            else
                attributes &= ~quint32(ibaPartly);
        }
        // A folder is on the list while it is not wholly ticked: the boxes above read the list.
        if ((attributes & ibaIncluded) && !(attributes & ibaPartly))
            includePath(p->path());
        else
            excludePath(p->path());
        // Stored before the loop moves up, as the next level reads this box.
        p->setAttr(attributes);
    }
    if (CBackup* project = currentBackup())
        project->setContentChanged(true);
}

// Suppose folder P holds a and b, both clear, with only P on the list. Ticking a lists b, and P
// becomes partly ticked and stays listed. Ticking b then removes b's entry, nothing below P is
// listed any more, and P becomes fully ticked and leaves the list.
void IBContentViewController::setIncluded(IBackupItem* node, bool ticked)
{
    if (!node || !node->getBackupItem())
        return;
    if (CBackup* project = node->getBackupItem()->project())
        project->setContentChanged(true);
    if (ticked) {
        node->setAttr((node->attr() | ibaIncluded) & ~quint32(ibaPartly));
        includePath(node->path());
        if (node->attr() & ibaFolder)
            refreshChildrenOfItem(node, true, true);
        // The brothers are listed before the parents are refreshed, because the parent's partly
        // state is read from those entries.
        insertIntoExcludePathListUncheckedBrothersOfItem(node);
        refreshParentsOfItem(node);
    } else {
        node->setAttr(node->attr() & ~quint32(ibaIncluded | ibaPartly));
        // The node's own bits are already cleared, so this asks whether it was the last ticked one
        // in its folder. For a top-level row the answer is yes, having no brothers to look at.
        if (isAllUncheckedBrothersOfItem(node)) {
            // A folder whose box is cleared leaves nothing ticked below it.
            if (node->attr() & ibaFolder)
                refreshChildrenOfItem(node, false, true);
            if (IBackupItem* parent = node->parent()) {
                // With nothing ticked left in it, the parent is cleared and listed as a whole. The
                // refresh then starts above the parent, whose own state is settled here.
                parent->setAttr(parent->attr() & ~quint32(ibaIncluded | ibaPartly));
                excludePath(parent->path());
                refreshParentsOfItem(parent);
            }
        } else {
            excludePath(node->path());
            if (node->attr() & ibaFolder)
                refreshChildrenOfItem(node, false, true);
            refreshParentsOfItem(node);
        }
    }
    emit rowsChanged();
}

void IBContentViewController::setIncludedForRows(const QList<IBackupItem*>& rows, bool ticked)
{
    // Each row is carried through to its parents before the next, so later rows see the boxes and
    // the list as the earlier ones left them. rowsChanged is emitted once per usable row.
    for (IBackupItem* node : rows)
        setIncluded(node, ticked);
}

void IBContentViewController::checkAll() { setIncludedForRows(rootRows(), true); }

void IBContentViewController::uncheckAll() { setIncludedForRows(rootRows(), false); }

void IBContentViewController::toggleAllChecks()
{
    // The flag holds what the next call will do and flips each time, whatever boxes were changed
    // by hand in between.
    if (m_checkToAllState)
        checkAll();
    else
        uncheckAll();
    m_checkToAllState = !m_checkToAllState;
}

// ---------------------------------------------------------------------------------------------
// Data source

QList<IBackupItem*> IBContentViewController::rootRows() const
{
    // Without a runner there are no rows, even if the cache is filled. Restore mode also shows
    // sources removed from the project, since their archives can still be restored; the content
    // view hides them.
    if (!m_iBackup)
        return {};
    if (m_restoreMode)
        return m_topBackupContent;
    QList<IBackupItem*> rows;
    for (IBackupItem* node : m_topBackupContent)
        if (!node->isDeletedFromBackup())
            rows << node;
    return rows;
}

int IBContentViewController::childCount(IBackupItem* node)
{
    CBackupItem* item = node ? node->getBackupItem() : nullptr;
    // While the project's tree changes, rows below the top level may go at any event pass.
    if (!item || (item->project() && item->project()->isTreeChanging()))
        return 0;
    // The restore sheet shows the catalogue as the builds recorded it (what was archived, with its
    // size then), never what the disk holds now.
    if (node->getShouldRefresh() && !m_restoreMode) {
        // Reads the folder from disk the first time its children are counted. The mark is cleared
        // afterwards, so repeated calls don't read again until itemDidCollapse() sets it. The
        // count is taken last because the read may add items.
        const CBackupItem::EventPassHold hold;
        item->addSubItmesFromDisk(m_iBackup ? m_iBackup->getBackup() : item->project());
        node->setShouldRefresh(false);
    }
    return int(item->count());
}

// Does not read the disk: the index refers to the children that childCount() has brought in, so a
// view asks for the count first. An index out of range gives null.
IBackupItem* IBContentViewController::child(IBackupItem* node, int index)
{
    CBackupItem* item = node ? node->getBackupItem() : nullptr;
    if (!item || index < 0 || index >= item->count() || (item->project() && item->project()->isTreeChanging()))
        return nullptr;
    return IBackupItem::nodeOf(item->childAt(index));
}

bool IBContentViewController::isExpandable(IBackupItem* node, bool mainOutline) const
{
    CBackupItem* item = node ? node->getBackupItem() : nullptr;
    // The main outline is a flat list of sources, so nothing opens there.
    if (mainOutline || !item || (item->project() && item->project()->isTreeChanging()))
        return false;
    // A folder of the catalogue opens in the restore sheet also when it is gone from the disk.
    if (m_restoreMode)
        return restoreShowsFolder(item) && !(item->attributes() & cbiaBundle) && item->count() > 0;
    // A row below the top level was read from disk with its folder (childCount): only a top-level
    // row is looked at again here, so that a view asking of every row costs no status call.
    if (!item->getParent()) {
        const CBackupItem::EventPassHold hold;
        item->refreshFromDisk(item->project(), false, false, false);
    }
    // Flags are read after the refresh, so that a source that has vanished from disk since the
    // last look can't be opened. Bundles stay closed, shown as single items.
    const quint32 flags = item->attributes();
    return (flags & cbiaFolder) && (flags & cbiaExistsOnDisk) && !(flags & cbiaBundle);
}

bool IBContentViewController::showsAsFolder(IBackupItem* node) const
{
    const CBackupItem* item = node ? node->getBackupItem() : nullptr;
    if (!item)
        return false;
    // Restore mode uses the same folder test as isExpandable(), though an empty folder or a bundle
    // still does not open there.
    return m_restoreMode ? restoreShowsFolder(item) : item->isFolder();
}

QVariant IBContentViewController::columnValue(IBackupItem* node, const QString& column) const
{
    CBackupItem* item = node ? node->getBackupItem() : nullptr;
    if (!item)
        return {};
    if (column == QLatin1String(kColumnName))
        return item->getName();
    if (column == QLatin1String(kColumnLocation))
        return m_restoreMode ? restoreLocationValue(node) : QVariant(node->getLocationImage());
    if (column == QLatin1String(kColumnDate)) {
        // The restore sheet shows what the chosen archive holds, not the newest build.
        if (m_restoreMode)
            return restoreDateValue(item);
        const QDateTime modified = item->modificationDate();
        // An invalid date gives an empty cell instead of a made-up one. An unknown column name
        // likewise ends in an empty value.
        return modified.isValid() ? QVariant(ICommon::generalStringFromDateTime(modified)) : QVariant();
    }
    if (column == QLatin1String(kColumnSize)) {
        if (m_restoreMode)
            return restoreSizeValue(item);
        return ICommon::fileKindOrSizeString(item->attributes() & cbiaBundle, item->isFolder(), item->size());
    }
    if (column == QLatin1String(kColumnIncluded))
        return node->includedState();
    return {};
}

void IBContentViewController::itemDidExpand()
{
    if (CBackup* project = currentBackup())
        project->resetProgressCount();
}

// Marks the row so that the next childCount() outside restore mode reads the folder again; opening
// it anew thus shows what the disk holds by then.
void IBContentViewController::itemDidCollapse(IBackupItem* node)
{
    if (node)
        node->setShouldRefresh(true);
}

// True when there are no projects or no rows, but the text is written only when projects exist.
// With none, the caller's string stays as it was. A damaged catalogue takes precedence over the
// hint to add files, and text may be null.
bool IBContentViewController::isEmptyContentAndString(QString* text) const
{
    CBackup* project = currentBackup();
    const bool noProjects = container().backupCount() == 0;
    const bool noItems = !project || rootRows().isEmpty();
    if (!noProjects && noItems && text)
        *text = project && project->isCatalogueDamaged()
                    ? QVFormat(QVLocalized("The catalogue of this project cannot be read whole (%@): nothing is "
                                           "built, restored or saved until it can."),
                               project->catalogueDamage())
                    : QVLocalized("Add files and folders to the backup using \"File+\" button below or drag and drop them.");
    return noProjects || noItems;
}

void IBContentViewController::selectionDidChange(int selectedRowCount)
{
    // The count is stored before the controls are validated, so that the new selection is in place
    // by then.
    m_selectedRowCount = selectedRowCount;
    validateControls();
}
