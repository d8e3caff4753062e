#pragma once
// The clone pane's tree of the current clone project's source, as a headless core: levels read from
// the source when first asked for (and again after a reload), the check state of every node derived
// from the project's exclude path list, the check and uncheck rules that keep that list naming
// exactly the unchecked paths, the check commands, the memory of expanded folders, and the hidden
// list that keeps system paths out of the tree. The pane's view shows it and forwards the user's
// clicks; an unchecked node becomes an entry of the exclude path list and the clone leaves it out.
//
// Main thread only.
#include "ICloneFileSystemItem.h"
#include "ISynchron.h"
#include "TreePathSets.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class ICloneFileTree {
public:
    using Nodes = ICloneFileSystemItem::Children;

    ICloneFileTree();
    ~ICloneFileTree();

    // ---- The project and its source
    void setProject(ISynchron* project);
    ISynchron* project() const { return _currentCLONSynchron.data(); }
    // The application or the main window is closing: the tree shows nothing.
    void setClosing(bool closing) { _closing = closing; }
    // The folder the tree shows: the source's full path while it is mounted, the content mount point
    // of its disk image while that is attached; empty otherwise.
    QString sourceRoot() const;
    // The source can be read (the analysis set the card's content flag) and nothing is closing.
    bool canLoadContent() const;
    // YES when the project, its source's mount point, the folder shown or whether it can be read
    // changed since the last call.
    bool needReloadFolderContent();
    // Drops every level read so far; the next question reads them again.
    void reload();

    // ---- Levels
    // Reads one level of the source into the node (the top level for none).
    void fillcurrentFolderContent(ICloneFileSystemItem* node);
    // The number of children of the node (the top level for none); reads the level on first ask.
    int numberOfChildrenOfItem(ICloneFileSystemItem* node);
    ICloneFileSystemItem* childOfItem(int index, ICloneFileSystemItem* node);
    // The row of the node among its siblings; -1 when it is not in the tree.
    int indexOfItem(const ICloneFileSystemItem* node) const;
    // Folders that are not packages can be expanded.
    static bool isItemExpandable(const ICloneFileSystemItem* node);
    // The tree's rows from the first to the last: the top level, and the children of expanded nodes.
    QList<ICloneFileSystemItem*> rows() const;
    // The node of the path among the levels read so far.
    ICloneFileSystemItem* itemForPath(const QString& path) const;

    // ---- Check states
    // 1 included, 0 not included, -1 partly excluded.
    static int checkState(const ICloneFileSystemItem* node);
    // The check box of the node set on or off, with the rules that keep the exclude list exact.
    void setObjectValue(bool included, ICloneFileSystemItem* node);
    // A click on the node's check box: a box that is on or mixed goes off, one that is off goes on.
    void clickCheckBox(ICloneFileSystemItem* node);
    void checkAll();
    void uncheckAll();
    void checkAllSelected(const QList<ICloneFileSystemItem*>& selected);
    void uncheckAllSelected(const QList<ICloneFileSystemItem*>& selected);
    // The header's check box: all off the first time, all on the next.
    void toggleAllChecks();
    // Called with every node whose row shows something new.
    void setRowChangedListener(std::function<void(ICloneFileSystemItem*)> listener) { _rowChanged = std::move(listener); }

    // ---- Expanded folders (full paths, shared by every clone project of the run)
    // Each question costs the same however many folders are open.
    bool isPathInExpandedFoldersList(const QString& path) const { return _expandedFoldersList.contains(path); }
    void addPathToexpandedFoldersList(const QString& path);
    void removePathFromExpandedFoldersList(const QString& path) { _expandedFoldersList.remove(path); }
    // In the order they were first opened.
    QStringList expandedFoldersListArray() const { return _expandedFoldersList.paths(); }
    void outlineViewItemDidExpand(ICloneFileSystemItem* node);
    void outlineViewItemWillCollapse(ICloneFileSystemItem* node);

    // ---- Selection
    // The first selected node's path becomes the project's last selected path.
    void selectionDidChange(const ICloneFileSystemItem* firstSelected);

    // ---- Hidden and default-exclude lists
    // A pattern ending in "*" matches by prefix (without its "/*"), one beginning with "/" by
    // equality, any other by suffix of the path relative to the source root; empty ones never.
    static bool isPathInList(const QString& path, const QStringList& patterns);
    bool isPathInHiddensList(const QString& relativePath) const;
    bool isPathInExcludedList(const QString& path) const;
    // The container's lists unless set (tests).
    void setHiddensList(const QStringList& list) { _hiddens = list; _hiddensSet = true; }

    // ---- An empty tree's description
    // YES when the tree shows a text instead of rows; the text goes to the place given. sourceChosen:
    // the source menu shows a volume, not its first item.
    bool isEmptyContentAndString(QString* text, bool sourceChosen) const;

    // The package test (a folder shown as one file: an application or disk-image bundle); never
    // asked below "/dev".
    static bool isFilePackageAtPath(const QString& path);

private:
    Nodes* siblingsOf(const ICloneFileSystemItem* node) const;
    void rowChanged(ICloneFileSystemItem* node)
    {
        if (_rowChanged)
            _rowChanged(node);
    }
    void insertIntoExcludePathListUncheckedBrothersOfItem(const ICloneFileSystemItem* node);
    bool isAllUncheckedBrothersOfItem(const ICloneFileSystemItem* node) const;
    void refreshChildrenOfItem(ICloneFileSystemItem* node, bool setIn);
    void refreshParentsOfItem(ICloneFileSystemItem* node, bool makeIncluded);
    void setAll(bool included);

    QPointer<ISynchron> _currentCLONSynchron;
    QString _currentFirstLocationMountPoint;
    ISynchron* _lastAskedProject = nullptr;
    QString _lastAskedRoot;
    bool _lastAskedReadable = false;
    std::unique_ptr<Nodes> _currentFolderContent;
    OrderedPathSet _expandedFoldersList;
    ExcludePathIndex _excludes;
    bool _checkToAllState = false;
    bool _closing = false;
    QStringList _hiddens;
    bool _hiddensSet = false;
    std::function<void(ICloneFileSystemItem*)> _rowChanged;
};
