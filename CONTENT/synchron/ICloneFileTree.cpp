/*
 * Reads the clone source's folders one level at a time, when a view first asks how many children a
 * row has, and keeps the check boxes in step with the project's exclude path list.
 * numberOfChildrenOfItem() fills a level and childOfItem() then hands out its nodes, so the count
 * has to be asked first. A check box click runs through setObjectValue(), which changes the node,
 * its read children and the folders above, and writes the list along the way. Expanded folders are
 * also kept by path, apart from the nodes, so they open again after reload() drops the tree.
 */
#include "ICloneFileTree.h"

#include "CBFileNameCodec.h"
#include "IProcessCard.h"
#include "IQV3FileSystemItem.h"
#include "ISynchron.h"
#include "ISynchronContainer.h"
#include "ProcessCardFlag.h"
#include "QVFormat.h"

#include <QCollator>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

ICloneFileTree::ICloneFileTree() = default;
ICloneFileTree::~ICloneFileTree() = default;

// ---------------------------------------------------------------------------------------------
// The project and its source

void ICloneFileTree::setProject(ISynchron* project)
{
    if (project != _currentCLONSynchron.data())
        reload();
    _currentCLONSynchron = project;
}

// Empty when there is no project, no first location or the location is not active; the rest of the
// class takes an empty root as nothing to read.
QString ICloneFileTree::sourceRoot() const
{
    ISynchron* project = _currentCLONSynchron.data();
    const ILocationPtr source = project ? project->firstLocation() : nullptr;
    if (!source)
        return QString();
    if (source->isBDI())
        return source->isBDIActive() ? source->getBDIContentPath() : QString();
    return source->isActive() ? source->getFullPath() : QString();
}

bool ICloneFileTree::canLoadContent() const
{
    if (_closing)
        return false;
    const ISynchron* project = _currentCLONSynchron.data();
    return project && project->card() && project->card()->isFlag(readyLoadContent);
}

// Asking uses up the answer: the state just seen is stored, so a second call with nothing changed
// in between gives false. A caller that gets true has to act on it, as it will not be told again.
bool ICloneFileTree::needReloadFolderContent()
{
    ISynchron* project = _currentCLONSynchron.data();
    const ILocationPtr source = project ? project->firstLocation() : nullptr;
    const QString mountPoint = source ? source->getMountPoint() : QString();
    // A source that went or came back at the same place shows other files: what was read of it
    // before no longer holds.
    const QString root = sourceRoot();
    const bool readable = canLoadContent();
    const bool changed = project != _lastAskedProject || mountPoint != _currentFirstLocationMountPoint ||
                         root != _lastAskedRoot || readable != _lastAskedReadable;
    _lastAskedProject = project;
    _currentFirstLocationMountPoint = mountPoint;
    _lastAskedRoot = root;
    _lastAskedReadable = readable;
    return changed;
}

void ICloneFileTree::reload()
{
    // Frees every node, as each folder owns its children; pointers handed out before must not be
    // used again. The next count of the top level reads the source anew.
    _currentFolderContent.reset();
}

// ---------------------------------------------------------------------------------------------
// Levels

namespace {

struct EntryStatus {
    struct stat status {};
    bool readable = false;
};

// One status call for each entry, relative to the open folder, of what a link points at (unreadable
// when that cannot be read). A big folder's calls are shared out over a few threads that do nothing
// else: it opens in a fraction of the time one thread takes.
template <typename Entry, typename NameOf>
std::vector<EntryStatus> statusesOf(int folder, const std::vector<Entry>& entries, NameOf nameOf)
{
    // Each thread writes just its own elements of this vector, which has its full size before a
    // thread starts, so no lock is needed.
    std::vector<EntryStatus> statuses(entries.size());
    const auto statRange = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            statuses[i].readable = ::fstatat(folder, nameOf(entries[i]), &statuses[i].status, 0) == 0;
    };
    constexpr size_t kShareFrom = 4096;
    // hardware_concurrency() may give 0, which the clamp turns into 1. With 8 hardware threads and
    // 10000 entries there are 4 workers, and a slice is 2500 entries.
    const size_t workers = entries.size() < kShareFrom ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
    if (workers <= 1) {
        statRange(0, entries.size());
        return statuses;
    }
    const size_t slice = (entries.size() + workers - 1) / workers;
    std::vector<std::thread> threads;
    // The slices no thread could be started for are this thread's too.
    size_t shared = 1;
    try {
        for (; shared < workers; ++shared)
            threads.emplace_back(statRange, std::min(entries.size(), shared * slice),
                                 std::min(entries.size(), (shared + 1) * slice));
    } catch (const std::system_error&) {
    }
    statRange(0, std::min(entries.size(), slice));
    // With 4 slices of 2500, shared is 4 when all threads started, and this range is empty. Had
    // the thread for the slice from 5000 failed to start, shared would be 2 and this covers 5000
    // to 10000.
    statRange(std::min(entries.size(), shared * slice), entries.size());
    for (std::thread& thread : threads)
        thread.join();
    return statuses;
}

} // namespace

bool ICloneFileTree::isFilePackageAtPath(const QString& path)
{
    // The same folders as the backup tree shows as one file.
    return IQV3FileSystemItem::isPackagePath(path);
}

void ICloneFileTree::fillcurrentFolderContent(ICloneFileSystemItem* node)
{
    // A node that is no folder gets no level. When a folder cannot be opened, an empty level is
    // still stored, so it counts as read and numberOfChildrenOfItem() does not try it again.
    if (node && !node->hasAttr(ciaFolder))
        return;
    ISynchron* project = _currentCLONSynchron.data();
    const QString root = sourceRoot();
    const QString folder = node ? node->path() : root;
    auto level = std::make_unique<Nodes>();
    DIR* dir = project && !root.isEmpty() ? ::opendir(fileNameToBytes(folder).constData()) : nullptr;
    if (dir) {
        // The entries by the bytes of their names, every kind (hidden and system ones too), in the
        // order the desktop shows names (case-insensitive); each keeps its bytes for its status call.
        struct Listed {
            QString name;
            QByteArray bytes;
            size_t at = 0;    // its place in the listing, and so in the statuses
        };
        std::vector<Listed> names;
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            QByteArray bytes(name);
            // Braces evaluate from left to right, so the name is made from the bytes before they
            // are moved away, and names.size() is still the number of entries before this one.
            names.push_back({fileNameFromBytes(bytes), std::move(bytes), names.size()});
        }
        // Has to run while the folder is open, as the calls are relative to its descriptor, and
        // before the sort, as the statuses are in listing order; afterwards the field at finds the
        // right one.
        const std::vector<EntryStatus> statuses = statusesOf(::dirfd(dir), names, [](const Listed& l) { return l.bytes.constData(); });
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Names the collator takes as equal (twins in case) are two entries, in one order.
        std::sort(names.begin(), names.end(), [&collator](const Listed& a, const Listed& b) {
            const int order = collator.compare(a.name, b.name);
            return order != 0 ? order < 0 : a.bytes < b.bytes;
        });
        // The exclude list is looked up, not searched, for each entry.
        _excludes.sync(project->excludePathList());
        // Below an excluded folder each entry starts unchecked, even without an entry of its own
        // in the exclude list.
        const bool parentIncluded = !node || node->hasAttr(ciaIncluded);
        const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        const bool underDevFolder = folder == QLatin1String("/dev") || folder.startsWith(QLatin1String("/dev/"));
        level->reserve(size_t(names.size()));
        for (const Listed& listed : std::as_const(names)) {
            const QString full = prefix + listed.name;
            // Hidden patterns are matched against the path from the source's root: with root
            // /Volumes/A the entry /Volumes/A/x is tested as /x. Below root / the path is left
            // whole, since cutting one character would take its leading slash.
            if (isPathInHiddensList(root == QLatin1String("/") ? full : full.mid(root.size())))
                continue;
            const struct stat& status = statuses[listed.at].status;
            const bool readable = statuses[listed.at].readable;
            quint32 attr = 0;
            if (readable && S_ISDIR(status.st_mode)) {
                attr = ciaFolder;
                const bool underDev = underDevFolder || full == QLatin1String("/dev");
                if (!underDev && isFilePackageAtPath(full))
                    attr |= ciaPackage;
            }
            const double size = readable ? double(status.st_size) : 0;
            // In whole milliseconds, as the time is shown and compared elsewhere.
            const double modified =
                readable ? double(qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000) / 1000.0 : 0;
            if (parentIncluded && !_excludes.contains(full)) {
                attr |= ciaIncluded;
                if (_excludes.holdsEntryBelow(full))
                    attr |= ciaPartlyExcluded;
            }
            // A folder that was open stays open when its level is read again.
            if ((attr & (ciaFolder | ciaPackage)) == ciaFolder && isPathInExpandedFoldersList(full))
                attr |= ciaExpanded;
            // prefix.size() is where the name begins: for prefix /s/a/ and name b that is 5, so
            // the node need not look for the last slash.
            level->push_back(std::make_unique<ICloneFileSystemItem>(full, prefix.size(), attr, size, modified, node));
            level->back()->setRow(int(level->size() - 1));
        }
        ::closedir(dir);
    }
    if (node)
        node->setChildrenArray(std::move(level));
    else
        _currentFolderContent = std::move(level);
}

int ICloneFileTree::numberOfChildrenOfItem(ICloneFileSystemItem* node)
{
    if (!canLoadContent())
        return 0;
    if (node) {
        if (!isItemExpandable(node))
            return 0;
        if (!node->childrenArray())
            fillcurrentFolderContent(node);
        return node->childrenArray() ? int(node->childrenArray()->size()) : 0;
    }
    if (!_currentFolderContent)
        fillcurrentFolderContent(nullptr);
    return _currentFolderContent ? int(_currentFolderContent->size()) : 0;
}

ICloneFileSystemItem* ICloneFileTree::childOfItem(int index, ICloneFileSystemItem* node)
{
    if (_closing)
        return nullptr;
    // Nothing is read here: an unread level gives null even where the folder has files.
    Nodes* level = node ? node->childrenArray() : _currentFolderContent.get();
    if (!level || index < 0 || size_t(index) >= level->size())
        return nullptr;
    return (*level)[size_t(index)].get();
}

ICloneFileTree::Nodes* ICloneFileTree::siblingsOf(const ICloneFileSystemItem* node) const
{
    if (!node)
        return nullptr;
    return node->parent() ? node->parent()->childrenArray() : _currentFolderContent.get();
}

int ICloneFileTree::indexOfItem(const ICloneFileSystemItem* node) const
{
    const Nodes* level = siblingsOf(node);
    if (!level)
        return -1;
    // The place it was given when its level was read.
    if (const int row = node->row(); row >= 0 && size_t(row) < level->size() && (*level)[size_t(row)].get() == node)
        return row;
    for (size_t i = 0; i < level->size(); ++i)
        if ((*level)[i].get() == node)
            return int(i);
    return -1;
}

bool ICloneFileTree::isItemExpandable(const ICloneFileSystemItem* node)
{
    return node && node->hasAttr(ciaFolder) && !node->hasAttr(ciaPackage);
}

QList<ICloneFileSystemItem*> ICloneFileTree::rows() const
{
    QList<ICloneFileSystemItem*> list;
    // Goes down only into expanded folders, each folder before its children, which gives the rows
    // from top to bottom as shown.
    const std::function<void(const Nodes*)> walk = [&](const Nodes* level) {
        if (!level)
            return;
        for (const auto& node : *level) {
            list << node.get();
            if (node->hasAttr(ciaExpanded))
                walk(node->childrenArray());
        }
    };
    walk(_currentFolderContent.get());
    return list;
}

ICloneFileSystemItem* ICloneFileTree::itemForPath(const QString& path) const
{
    const std::function<ICloneFileSystemItem*(const Nodes*)> find = [&](const Nodes* level) -> ICloneFileSystemItem* {
        if (!level)
            return nullptr;
        for (const auto& node : *level) {
            if (node->path() == path)
                return node.get();
            // The added slash keeps /s/ab from being looked for under /s/a. One folder at most can
            // hold the path, so its answer is final; a level not read yet gives null.
            if (path.startsWith(node->path() + QLatin1Char('/')))
                return find(node->childrenArray());
        }
        return nullptr;
    };
    return find(_currentFolderContent.get());
}

// ---------------------------------------------------------------------------------------------
// Check states

int ICloneFileTree::checkState(const ICloneFileSystemItem* node)
{
    if (!node || !node->hasAttr(ciaIncluded))
        return 0;
    return node->hasAttr(ciaPartlyExcluded) ? -1 : 1;
}

void ICloneFileTree::insertIntoExcludePathListUncheckedBrothersOfItem(const ICloneFileSystemItem* node)
{
    ISynchron* project = _currentCLONSynchron.data();
    const Nodes* level = siblingsOf(node);
    if (!project || !level)
        return;
    // Brothers that were excluded only through an entry of the folder above get entries of their
    // own here; otherwise removing that folder's entry would bring them back into the clone.
    for (const auto& brother : *level) {
        if (brother.get() == node || brother->hasAttr(ciaIncluded | ciaPartlyExcluded))
            continue;
        if (!project->isPathInExcludePathList(brother->path()))
            project->addPathToExcludePathList(brother->path());
    }
}

bool ICloneFileTree::isAllUncheckedBrothersOfItem(const ICloneFileSystemItem* node) const
{
    const Nodes* level = siblingsOf(node);
    if (!level)
        return true;
    // An only child counts as having all its brothers unchecked, so unchecking it unchecks its
    // folder too.
    return std::none_of(level->begin(), level->end(), [node](const auto& brother) {
        return brother.get() != node && brother->hasAttr(ciaIncluded | ciaPartlyExcluded);
    });
}

void ICloneFileTree::refreshChildrenOfItem(ICloneFileSystemItem* node, bool setIn)
{
    ISynchron* project = _currentCLONSynchron.data();
    // Only levels already read are changed; one read later takes its state from the folder's bit
    // and the exclude list.
    Nodes* level = node->childrenArray();
    if (!project || !level)
        return;
    for (const auto& child : *level) {
        if (setIn)
            child->addAttr(ciaIncluded);
        else
            child->clearAttr(ciaIncluded);
        child->clearAttr(ciaPartlyExcluded);
        // The children's own entries go in both directions: included children must not be listed,
        // and excluded ones are covered by the folder's entry.
        project->removePathFromExcludePathList(child->path());
        rowChanged(child.get());
        refreshChildrenOfItem(child.get(), setIn);
    }
}

void ICloneFileTree::refreshParentsOfItem(ICloneFileSystemItem* node, bool makeIncluded)
{
    ISynchron* project = _currentCLONSynchron.data();
    if (!project)
        return;
    ICloneFileSystemItem* below = node;
    // Climbs to the top, one folder at a time. Say /s/a is listed and holds b and d, and b holds c
    // and e: including c first lists e and includes b, then lists d, removes the entry of a and
    // includes a. The list ends with e and d, and a and b are mixed.
    for (ICloneFileSystemItem* above = node->parent(); above; below = above, above = above->parent()) {
        insertIntoExcludePathListUncheckedBrothersOfItem(below);
        if (makeIncluded) {
            project->removePathFromExcludePathList(above->path());
            above->addAttr(ciaIncluded);
        }
        // The mixed bit is worked out anew from the list, so this must follow the changes made to
        // the entries above.
        if (above->hasAttr(ciaIncluded)) {
            if (project->isPathChildInExcludePathList(above->path()))
                above->addAttr(ciaPartlyExcluded);
            else
                above->clearAttr(ciaPartlyExcluded);
        }
        rowChanged(above);
    }
}

void ICloneFileTree::setObjectValue(bool included, ICloneFileSystemItem* node)
{
    ISynchron* project = _currentCLONSynchron.data();
    if (!project || !node)
        return;
    if (included) {
        node->addAttr(ciaIncluded);
        node->clearAttr(ciaPartlyExcluded);
        project->removePathFromExcludePathList(node->path());
        if (node->hasAttr(ciaFolder)) {
            refreshChildrenOfItem(node, true);
            // Nothing below a wholly included folder stays excluded, read or not.
            project->removePathesFromExcludePathListWithPrefix(node->path() + QLatin1Char('/'));
        }
        insertIntoExcludePathListUncheckedBrothersOfItem(node);
        refreshParentsOfItem(node, true);
        rowChanged(node);
        return;
    }
    node->clearAttr(ciaIncluded | ciaPartlyExcluded);
    ICloneFileSystemItem* parent = node->parent();
    // While a brother is still on, or at the top level, where there is no folder to uncheck, the
    // node gets an entry of its own. Otherwise the folder itself is unchecked further down.
    if (!parent || !isAllUncheckedBrothersOfItem(node)) {
        if (!project->isPathInExcludePathList(node->path()))
            project->addPathToExcludePathList(node->path());
        if (node->hasAttr(ciaFolder))
            refreshChildrenOfItem(node, false);
        refreshParentsOfItem(node, false);
        rowChanged(node);
        return;
    }
    // The last included child of its folder: the folder is unchecked in its place, and its children
    // stay listed beside it.
    parent->clearAttr(ciaIncluded | ciaPartlyExcluded);
    if (!project->isPathInExcludePathList(parent->path()))
        project->addPathToExcludePathList(parent->path());
    // This takes the children's entries out of the list, so the two steps after it have to come
    // later: they put back the brothers and then the node. For /s/a with x on and y off,
    // unchecking x leaves /s/a, /s/a/y and /s/a/x listed.
    refreshChildrenOfItem(parent, false);
    refreshParentsOfItem(node, false);
    if (!project->isPathInExcludePathList(node->path()))
        project->addPathToExcludePathList(node->path());
    rowChanged(parent);
}

void ICloneFileTree::clickCheckBox(ICloneFileSystemItem* node)
{
    if (!node)
        return;
    // A mixed box counts as on, so a click on it unchecks.
    setObjectValue(!node->hasAttr(ciaIncluded | ciaPartlyExcluded), node);
    rowChanged(node);
}

void ICloneFileTree::setAll(bool included)
{
    // Works on the rows of expanded levels, listed once before the first change; what was read
    // inside a collapsed folder follows through the change of that folder.
    for (ICloneFileSystemItem* node : rows()) {
        setObjectValue(included, node);
        rowChanged(node);
    }
}

void ICloneFileTree::checkAll()
{
    setAll(true);
}

void ICloneFileTree::uncheckAll()
{
    setAll(false);
}

void ICloneFileTree::checkAllSelected(const QList<ICloneFileSystemItem*>& selected)
{
    for (ICloneFileSystemItem* node : selected)
        setObjectValue(true, node);
}

void ICloneFileTree::uncheckAllSelected(const QList<ICloneFileSystemItem*>& selected)
{
    for (ICloneFileSystemItem* node : selected)
        setObjectValue(false, node);
}

void ICloneFileTree::toggleAllChecks()
{
    // Alternates from call to call and does not look at the check boxes themselves.
    if (_checkToAllState)
        checkAll();
    else
        uncheckAll();
    _checkToAllState = !_checkToAllState;
}

// ---------------------------------------------------------------------------------------------
// Expanded folders and selection

void ICloneFileTree::addPathToexpandedFoldersList(const QString& path)
{
    _expandedFoldersList.add(path);
}

void ICloneFileTree::outlineViewItemDidExpand(ICloneFileSystemItem* node)
{
    // Only a folder opens (a view that opens everything below a row names files too).
    if (!isItemExpandable(node))
        return;
    node->addAttr(ciaExpanded);
    addPathToexpandedFoldersList(node->path());
}

void ICloneFileTree::outlineViewItemWillCollapse(ICloneFileSystemItem* node)
{
    if (!node)
        return;
    node->clearAttr(ciaExpanded);
    removePathFromExpandedFoldersList(node->path());
}

void ICloneFileTree::selectionDidChange(const ICloneFileSystemItem* firstSelected)
{
    if (ISynchron* project = _currentCLONSynchron.data(); project && firstSelected)
        project->setLastSelectedPath(firstSelected->path());
}

// ---------------------------------------------------------------------------------------------
// Hidden and default-exclude lists

bool ICloneFileTree::isPathInList(const QString& path, const QStringList& patterns)
{
    return IQV3FileSystemItem::isPathInPatternList(path, patterns);
}

bool ICloneFileTree::isPathInHiddensList(const QString& relativePath) const
{
    // The flag decides, not the list's content, so an own list that is empty still takes the place
    // of the container's default one.
    if (_hiddensSet)
        return isPathInList(relativePath, _hiddens);
    const ISynchronContainer* container = ISynchronContainer::shared();
    return container && isPathInList(relativePath, container->defaultHiddensList());
}

bool ICloneFileTree::isPathInExcludedList(const QString& path) const
{
    const ISynchronContainer* container = ISynchronContainer::shared();
    return container && isPathInList(path, container->defaultExcludesList());
}

// ---------------------------------------------------------------------------------------------
// Description of an empty tree

bool ICloneFileTree::isEmptyContentAndString(QString* text, bool sourceChosen) const
{
    const ISynchronContainer* container = ISynchronContainer::shared();
    // A result of true means there is nothing to show. With clones and a chosen source the text
    // says why; without a chosen source it asks for one; without clones the text stays as the
    // caller passed it.
    const bool haveClones = container && container->countOfSynchronsByType(kSyncTypeClone) > 0;
    if (haveClones && sourceChosen) {
        if (canLoadContent())
            return false;
        if (text)
            *text = QVLocalized("Source not mounted or not available");
        return true;
    }
    if (haveClones && text)
        *text = QVLocalized("Select Source and Destination volumes from the drop down menus above to begin cloning.");
    return true;
}
