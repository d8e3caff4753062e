#pragma once
// The analysis tree of the current synchronisation project and everything the analysis window does
// with it, without the window: the merged listing of the project's two folders, kept up to date as
// folders are opened; the check boxes, kept exact in the project's exclude path list; the marks of
// an analysis run and what the direction column shows for them; the folders the user opened, the
// selection, the commands of the context menu and the text shown instead of an empty tree.
//
// The window installs two seams: the tree's observer (its item model, told before and after every
// change of the rows) and the outline view (expansion, selection, the last click). With neither
// installed the controller works alone, as the tests drive it.
//
// Main thread only.
#include "IAnalyzeFileSystemItem.h"
#include "TreePathSets.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

#include "ISynchron.h"

// Told of every change of the tree's rows. A parent of none is the top level.
class IAnalyzeTreeObserver {
public:
    virtual ~IAnalyzeTreeObserver() = default;
    virtual void treeWillReset() = 0;
    virtual void treeDidReset() = 0;
    virtual void childrenWillBeInserted(IAnalyzeFileSystemItem* parent, qsizetype first, qsizetype last) = 0;
    virtual void childrenInserted() = 0;
    virtual void childrenWillBeRemoved(IAnalyzeFileSystemItem* parent, qsizetype first, qsizetype last) = 0;
    virtual void childrenRemoved() = 0;
    virtual void itemChanged(IAnalyzeFileSystemItem* item) = 0;
    // The rows first to last of the parent show something new.
    virtual void childrenChanged(IAnalyzeFileSystemItem* parent, qsizetype first, qsizetype last) = 0;
};

// What the controller asks of the outline view that shows the tree.
class IAnalyzeOutlineView {
public:
    virtual ~IAnalyzeOutlineView() = default;
    virtual void expandItem(IAnalyzeFileSystemItem* item) = 0;
    // In row order.
    virtual QList<IAnalyzeFileSystemItem*> selectedItems() const = 0;
    // Selects the item's row alone and scrolls it into view.
    virtual void selectItemAlone(IAnalyzeFileSystemItem* item) = 0;
    // x the column, y the row of the last click; -1 for none (a header click has row -1).
    virtual QPoint lastClickedGridPoint() const = 0;
};

// What the controller asks and tells its analysis run.
class IAnalyzeRunControl {
public:
    virtual ~IAnalyzeRunControl() = default;
    virtual bool isRunning() const = 0;
    virtual bool hasChildProcess() const = 0;
    // The project of the run, none when there is none.
    virtual ISynchron* runProject() const = 0;
    virtual void terminateProcess() = 0;
    // Starts the analysis of the project; its end comes back through passFinished.
    virtual void processProject(ISynchron* project) = 0;
    // Why the analysis under way or just ended failed, as the tool or the check before it said;
    // empty when nothing said why.
    virtual QString failureReason() const { return QString(); }
};

// What the synchronisation pane shows of an analysis.
class IAnalyzePane {
public:
    virtual ~IAnalyzePane() = default;
    virtual void sendAnalyzeInfo(const QString& text) = 0;
    // The Analyze button reads "Stop Analyze" while on.
    virtual void setSyncAnalyzeProcess(bool running) = 0;
    virtual void setSyncAnalyzeEnabled(bool enabled) = 0;
    virtual void setNoSendTextInfo(bool mute) = 0;
    // The pane's content is redrawn and its buttons validated.
    virtual void analyzeStateChanged() = 0;
};

class IAnalyzeController : public QObject {
    Q_OBJECT
public:
    // Column identifiers.
    static const QString kColumnIncluded;
    static const QString kColumnSource;
    static const QString kColumnDirection;
    static const QString kColumnDestination;

    explicit IAnalyzeController(QObject* parent = nullptr);
    ~IAnalyzeController() override;

    // ---- Seams
    void setTreeObserver(IAnalyzeTreeObserver* observer) { _observer = observer; }
    void setOutlineView(IAnalyzeOutlineView* view) { _view = view; }
    IAnalyzeOutlineView* view() const { return _view; }
    void setRunControl(IAnalyzeRunControl* run) { _processor = run; }
    IAnalyzeRunControl* runControl() const { return _processor; }
    // The icon of an entry on disk; none unless the window installs a maker.
    // folder: the entry is a folder itself (not a link to one), as its listing told.
    void setIconMaker(std::function<QIcon(const QString& fullPath, bool folder)> maker) { _iconMaker = std::move(maker); }

    // ---- The project shown
    ISynchron* synchron() const { return _synchron; }
    // Another project: its direction is remembered, the tree prepared and the view reloaded.
    void setSynchron(ISynchron* project);
    qint32 direct() const { return _direct; }

    // ---- Tree
    IAnalyzeFileSystemItem* treeRoot() const { return _treeRootItem.get(); }
    void setTreeRootItem(std::unique_ptr<IAnalyzeFileSystemItem> root);
    bool isTreeEmpty() const { return !_treeRootItem; }
    // Changes whenever the root is replaced or dropped: a run that marks the tree checks it first.
    quint64 treeGeneration() const { return _treeGeneration; }
    void prepareFileTree();
    void loadChildrenForFileTreeItem(IAnalyzeFileSystemItem* item);
    void synchronizeChildrenForFileTreeItem(IAnalyzeFileSystemItem* item);
    // Read without following a link; both left as they are for an empty path.
    static void fileIsDirIsLink(const QString& fullPath, bool* isDir, bool* isLink);
    void clearTree();
    void setFileTreeFlagOff(quint64 bits);
    void setShowArrowsAndColors(bool on);
    bool didShowArrowsAndColors() const { return _showArrowsAndColors; }
    void setIncludeCheckesToItem(IAnalyzeFileSystemItem* item);

    // ---- Check boxes
    // A check box was set (YES) or cleared; only for the "Included" column.
    void setObjectValueForTableColumnByItem(const QVariant& value, const QString& column, IAnalyzeFileSystemItem* item);
    void refreshChildrenOfItemSetIn(IAnalyzeFileSystemItem* item, bool on);
    void refreshParentsOfItem(IAnalyzeFileSystemItem* item);
    void insertIntoExcludePathListUncheckedBrothersOfItem(IAnalyzeFileSystemItem* item);
    void removeFromExcludePathListUncheckedBrothersOfItem(IAnalyzeFileSystemItem* item);
    // 1 all siblings checked, 0 all unchecked, -1 mixed, -2 for the root.
    static qint32 stateOfAllBrothersOfItem(const IAnalyzeFileSystemItem* item);

    // ---- Data source: the top level for none
    qsizetype numberOfChildrenOfItem(IAnalyzeFileSystemItem* item);
    bool isItemExpandable(const IAnalyzeFileSystemItem* item) const;
    IAnalyzeFileSystemItem* childOfItem(qsizetype index, IAnalyzeFileSystemItem* item);
    // The rows the view shows below the item, read from disk the first time.
    qsizetype rowCountOfItem(IAnalyzeFileSystemItem* item);
    QVariant objectValueForTableColumnByItem(const QString& column, IAnalyzeFileSystemItem* item) const;
    static bool shouldEditTableColumn(const QString& column) { return column == kColumnIncluded; }
    // Greyed names: the entry is missing on that side.
    bool isCellGrey(const QString& column, IAnalyzeFileSystemItem* item, bool highlighted) const;
    // The kind of picture of the direction column (0 none).
    qint32 syncTypeForItem(const IAnalyzeFileSystemItem* item) const;
    // The image name for a kind; empty for none and while no result is shown.
    QString imageForSyncTypeSelected(qint32 type, bool selected) const;

    // ---- The view's events
    void eventSyncParamsChanged(qint32 kind);
    void reloadData();
    void scrollFileListToPath(const QString& localPath);
    void outlineViewItemDidExpand(IAnalyzeFileSystemItem* item);
    void outlineViewItemWillCollapse(IAnalyzeFileSystemItem* item);
    bool selectionShouldChangeInOutlineView();
    void outlineViewSelectionDidChange();
    bool fileSelectionByCode() const { return _fileSelectionByCode; }

    // ---- Folders the user opened
    // Each question costs the same however many folders are open.
    bool isPathIn_expandedFoldersList(const QString& localPath) const { return _expandedFoldersList.contains(localPath); }
    void addPathTo_expandedFoldersList(const QString& localPath);
    void removePathFrom_expandedFoldersList(const QString& localPath) { _expandedFoldersList.remove(localPath); }
    // In the order they were first opened.
    QStringList expandedFoldersList() const { return _expandedFoldersList.paths(); }
    void expandItemsIfNeed();
    void expandChildrenOfItemIfNeed(IAnalyzeFileSystemItem* item);
    // The rows shown: the top level and, below every opened folder, its children.
    QList<IAnalyzeFileSystemItem*> visibleItems() const;

    // ---- Commands
    void showInFinder();
    void checkAllSelected();
    void uncheckAllSelected();
    void checkAll();
    void uncheckAll();
    void toggleAllChecks();

    // ---- Empty state: YES when the view shows a text (or nothing) instead of the tree.
    bool isEmptyContentAndString(QString* text);

    // ---- Analysis runs
    void setPane(IAnalyzePane* pane) { _pane = pane; }
    // The Analyze button: stops a running analysis, starts one unless another run of the project is
    // under way (NO).
    bool analyzeCurrentSync();
    void startAnalyze();
    void stopAnalyze();
    // The end of one pass of the run: its status bits (ProcessStatus), and the pass that comes next
    // (-1 after the last). A failed or stopped analysis shows no marks; a run with errors is never
    // shown as completed.
    void passFinished(quint64 status, qint32 nextPass);
    // "Analyze failed", with the reason when the run said one.
    QString failedText() const;
    // A progress text of the run on the pane.
    void sendAnalyzeProgress(const QString& text);

    // ---- End of a completed analysis
    void finalAnalyze();
    static void setFILES_NEED_PROCESSToItem(IAnalyzeFileSystemItem* item);

private:
    void redraw(IAnalyzeFileSystemItem* item);
    // The children's rows first to last show something new.
    void redrawChildren(IAnalyzeFileSystemItem* item, qsizetype first, qsizetype last);
    void listSide(IAnalyzeFileSystemItem* item, bool right, bool sorted, bool notify);
    void removeUnlisted(IAnalyzeFileSystemItem* item, bool notify);
    void setChecksOfChildren(IAnalyzeFileSystemItem* item, qint32 parentState);
    void setChecksOfAll(const QList<IAnalyzeFileSystemItem*>& items, bool on);
    void collectVisible(IAnalyzeFileSystemItem* item, QList<IAnalyzeFileSystemItem*>* rows) const;
    void dropTree();
    bool isRoot(const IAnalyzeFileSystemItem* item) const { return item && !item->parent(); }

    IAnalyzeOutlineView* _view = nullptr;
    QPointer<ISynchron> _synchron;
    qint32 _direct = 0;
    IAnalyzeRunControl* _processor = nullptr;
    std::unique_ptr<IAnalyzeFileSystemItem> _treeRootItem;
    bool _showArrowsAndColors = false;
    OrderedPathSet _expandedFoldersList;
    // The folder that the view's question for its rows has just read: its expansion needs no second
    // reading.
    IAnalyzeFileSystemItem* _listedForExpansion = nullptr;
    ExcludePathIndex _excludes;
    bool _fileSelectionByCode = false;
    bool _checkToAllState = false;
    IAnalyzeTreeObserver* _observer = nullptr;
    IAnalyzePane* _pane = nullptr;
    quint64 _treeGeneration = 0;
    int _quiet = 0;
    std::function<QIcon(const QString&, bool)> _iconMaker;
};

// The analysis controller made last; none once it is gone.
extern IAnalyzeController* g_IAnalyzeController;
