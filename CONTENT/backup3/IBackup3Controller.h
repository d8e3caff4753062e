#pragma once
// The backup pane's headless core: everything the pane decides, without a window. It keeps the
// buttons, the start/stop indicator, the window title and the status line in step with the current
// project; it is the message hub of backup runs (every status or log line of a backup project, of the
// run engine and of the removal of old versions arrives in sendTextInfoTypeTargetSender and goes on
// to the status line, the external-restore window, the log window, the full log and user
// notifications); it carries out the project actions of the project list, the source file tree with
// its check boxes and exclude list, and the templates button; and it answers the run engine's
// questions (wait for the destination, choose a destination folder, the run comment).
//
// The window (IBackup3PaneView) only shows and forwards; without one nothing shows and every question
// gets its safe answer.
//
// Files by duty: IBackup3Controller.cpp (hub, controls, start/stop, external-restore window, run
// questions), IBackup3ControllerProjects.cpp (project list and project actions),
// IBackup3ControllerFiles.cpp (source file tree and templates).
//
// Main thread only.
#include "IBackup3PaneEvents.h"
#include "IBackup3PaneView.h"
#include "IBackup3Processor.h"
#include "IQV3FileSystemItem.h"
#include "QVRunLineHub.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class IBackup3;
class IBackup3Container;
class IB3RestoreController;
class IBackup3PropertiesController;
class ITemplateTool;

class QThread;

class IBackup3Controller : public QObject,
                           public IBackup3PaneEvents,
                           public IBackup3RunPrompter,
                           public QVRunLineHub,
                           private IQV3FileSystemTreeObserver {
    Q_OBJECT
public:
    // Becomes the list's interface controller and the shared pane; the list's run comments come here.
    explicit IBackup3Controller(IBackup3Container* container, QObject* parent = nullptr);
    ~IBackup3Controller() override;
    // The controller made last; none when it is gone.
    static IBackup3Controller* shared();

    IBackup3Container* backup3Container() const { return _backup3Container; }
    IB3RestoreController* restoreController() const { return _restoreController.get(); }
    IBackup3PropertiesController* propertiesController() const { return _propertiesController.get(); }
    void setView(IBackup3PaneView* view) { _view = view; }
    IBackup3PaneView* view() const { return _view; }

    // Where the hub's lines go (QVRunLineHub): the log window has to be installed (the shell's); the
    // full log is the program's (written while log collection is on); notifications the desktop's.
    // Whether the backup kit is the one shown (the window title is the kit's only then).
    void setKitShownSource(std::function<bool()> shown) { _kitShownSource = std::move(shown); }

    // ---- Message hub
    void sendTextInfoTypeTargetSender(const QString& text, qint64 type, quint32 target, QObject* sender) override;
    // The lines the hub writes for a text that already ends with a line feed.
    static QString logWindowLine(const QString& dateText, const QString& namePiece, const QString& text, bool withTime);
    static QString fullLogLine(const QString& dateText, const QString& namePiece, const QString& codePiece,
                               const QString& text, quint8 target);
    void setNoSendTextInfo(bool mute) override { _noSendTextInfo = mute; }
    bool isNoSendTextInfo() const { return _noSendTextInfo; }

    // ---- Events of the list (IBackup3PaneEvents)
    void eventProjectChanged() override;
    void eventProjectPropertyChanged() override;
    void eventProjectListChanged() override;
    void setStatusIsLogIsStatus(const QString& text, bool isLog, bool isStatus) override;
    void setProcessState(double position) override;
    void eventProcessFinished(qint64 result) override;
    void eventChangedProjectStatus(IBackup3* project) override;
    QString generateUUID() override;
    void validateStatusString() override;
    void processIndicatorPositionCollect(IBackup3* project) override;
    void funcSelectorRedraw() override;
    // Where a run's progress for the dock tile and the selector's redraws go (the main window's).
    void setDockProgressSink(std::function<void(const QString& processingCode, double position)> sink)
    {
        _dockProgressSink = std::move(sink);
    }
    void setSelectorRedrawSink(std::function<void()> sink) { _selectorRedrawSink = std::move(sink); }

    // ---- Controls
    void validateButtons();
    void validateProcessIndicator();
    void validateWindowHeader();
    void validateScheduleSuspenderControls();
    void validateControls();
    void eventFunctionKitChanged();
    // A volume was mounted or unmounted: an open properties dialog refreshes its destination
    // controls, and a run whose destination went away stops.
    void eventDeviceListChanged();
    // The table of mounted volumes changed: the properties dialog follows it.
    void volumeBaseUpdated();
    void interfaceRedraw();
    // The status line and the indicator from the current project, drawn at once.
    void globalControllerRedraw();
    void processIndicatorDisplay();
    void clearStatus() { setStringToStatus(QString()); }
    // What the program waits for (the disk-image tool, say) in the status line; an empty text
    // gives the line back to the current project.
    void showWaitNotice(const QString& text);
    // No text empties the line; one final "." goes unless the text ends in "...".
    void setStringToStatus(const QString& text);
    QString statusLine() const { return _statusLine; }
    IBackup3PaneButtons buttons() const { return _buttons; }
    QString windowTitle() const { return _windowTitle; }
    qint32 indicatorState() const { return _indicatorState; }
    double indicatorProgress() const { return _indicatorProgress; }
    QString scheduleSuspenderToolTip() const { return _schedulerToolTip; }

    // ---- Answers of the list and its current project
    qint64 countOfBackups3() const;
    qint64 currentBackup3Index() const;
    IBackup3* currentBackup3() const;
    bool isCurrentBackup3Running() const;
    bool isReadyCurrentBackup3() const;
    bool isProcessRunning() const;
    // Drops into the file tree are allowed while no backup run is active.
    bool isDragAndDrop() const { return !isProcessRunning(); }
    // YES when the list has no projects or the current one has no sources; the hint for the latter.
    bool isEmptyContentAndString(QString* hint) const;
    // The workspace's "Backups" folder when it exists.
    static QString projectsPath();
    void savePreferences();

    // ---- Start and stop
    // By the indicator's button state: 1 starts the current project, 2 stops it.
    void mainButtonClickedOn();
    // The same by the project's own button state, then the pane is refreshed.
    void actProcessButton();
    void startProcess();
    void stopProcess();
    bool terminateProcess();
    void eventAppClosing();

    // ---- External-restore window
    struct ERWState {
        bool visible = false;
        QString prompt;
        QString status;
        QString okLabel = QStringLiteral("Stop");
        bool buttonsShown = false;
        QString resultPath;
    };
    const ERWState& externalRestoreWindow() const { return _erw; }
    void externalRestoreWindowShow();
    void setERWPrompt(const QString& text);
    void setERWStatus(const QString& text);
    void setERWOkButtonLabel(const QString& text);
    void setERWResultPath(const QString& path) { _erw.resultPath = path; }
    void hideERWButtons();
    void validateERWButtons(IBackup3* project);
    void actERWOkButton();
    void actERWLogButton();
    void actERWShowInFinderButton();

    // ---- Questions
    // The disk-image size dialog: YES with the new size when confirmed (0.1 to 1,000,000 GB).
    bool getNewDICustomMaxSizeInGBByUserToWithOld(double* size, double oldSize);
    static bool isDICustomSizeAcceptable(double sizeInGB) { return sizeInGB >= 0.1 && sizeInGB <= 1000000.0; }
    // The folder chooser for a destination: YES when the location was set up with an existing folder.
    bool chooseDestPathByUser(const ILocationPtr& location);
    // IBackup3RunPrompter
    bool waitForDestination(IBackup3* project) override;
    bool chooseDestPathByUser(IBackup3* project, const ILocationPtr& location) override;

    // ---- Project list (IBackup3ControllerProjects.cpp)
    struct ProjectRow {
        QString name;
        QString status;       // date of the last run, or "Never done"
        QColor color;
        bool scheduled = false;
        bool inProcess = false;
        bool inQueue = false;
        double progress = 0;  // 0 to 100 while the project's run copies, else 0
    };
    qint64 numberOfRows() const;
    ProjectRow rowData(qint64 row) const;
    QString toolTipForRow(qint64 row) const;
    // Renames the row's project, then the pane is refreshed.
    void setNameForRow(qint64 row, const QString& name);
    // The user selected a row (not a selection made by code).
    void tableViewSelectionDidChange(qint64 row);
    void reloadProjectList();
    // Drops: between rows ("above") accepted, onto a row refused. accept moves the first dragged row.
    enum class DropOperation { On, Above };
    static bool validateDrop(DropOperation operation) { return operation == DropOperation::Above; }
    bool acceptDrop(const QList<qint64>& draggedRows, qint64 row);
    // A free name: base, else base followed by 1, 2, 3 ...
    QString uniqueProjectName(const QString& base) const { return uniqueNameInList(_backup3Container, base, nullptr); }
    // The same in a list, where the excluded project's own name counts as free.
    static QString uniqueNameInList(const IBackup3Container* list, const QString& base, const IBackup3* excluded);
    void actAddProject();
    void actDuplicateProject();
    void actDeleteCurrentProject();
    void actShowProjectProperties();
    void endBackup3Properties(bool ok, IBackup3* project);
    // The launcher is engaged the first time a project gets a trigger (agent-state writer and the
    // login-item switch are the shell's).
    void setAgentEngager(std::function<void()> engage) { _agentEngager = std::move(engage); }
    struct ColorLabel {
        const char* name;
        int red, green, blue;
    };
    static const QList<ColorLabel>& colorLabels();
    static QColor colorForLabel(int tag);
    void actSetProjectColorLabel(int tag);
    void changeColor(const QColor& color);
    void actRestoreProject();
    void actRestoreExternal();
    // Null for exactly one folder that holds a file "qv3info.plist", else the text to show.
    static QString validatorRestoreExternalSelect(const QStringList& paths);

    // ---- Source file tree (IBackup3ControllerFiles.cpp)
    // The top-level nodes, one per source of the current project; refilled by reloadFileList.
    QList<IQV3FileSystemItem*> topLevelItems() const;
    // The children of a node (or of the root for none), read from disk when not read yet.
    qsizetype numberOfChildrenOfItem(IQV3FileSystemItem* item);
    IQV3FileSystemItem* childOfItem(qsizetype index, IQV3FileSystemItem* item);
    static bool isItemExpandable(const IQV3FileSystemItem* item) { return IQV3FileSystemTree::isItemExpandable(item); }
    // The check box: 1 included, -1 included with something excluded below, 0 not included.
    static int includedState(const IQV3FileSystemItem* item);
    // Checks (YES) or unchecks the node; the exclude list follows.
    void setIncluded(IQV3FileSystemItem* item, bool included);
    void outlineViewItemDidExpand(IQV3FileSystemItem* item);
    void outlineViewItemWillCollapse(IQV3FileSystemItem* item);
    // The user scrolled the source tree: the current project keeps the visible rectangle, which a
    // reload without a remembered row shows again.
    void outlineViewScrollerPositionDidChange(const QRectF& visible);
    // The selected rows, in row order (the window reports them).
    void setSelectedFileItems(const QList<IQV3FileSystemItem*>& items);
    QList<IQV3FileSystemItem*> selectedFileItems() const { return _selectedFileItems; }
    // Every row of the tree from the top: top-level nodes and the children of expanded nodes.
    QList<IQV3FileSystemItem*> visibleRows();
    void reloadFileList();
    // What changed on disk in the folders the tree has read shows in it (the program became active):
    // the folders are read again off the main thread, and only the rows that changed are brought up
    // to date, in place, so that what is open, selected and checked stays so (a source that is no
    // longer of its kind makes the tree anew, as reloadFileList). fileListRefreshedFromDisk follows;
    // a call while one runs reads again once it has ended.
    void refreshFileListFromDisk();
    bool isRefreshingFileListFromDisk() const { return _diskRefresh != nullptr; }
    // The model that shows the tree follows the rows changed in place (none: nothing does).
    void setFileTreeObserver(IQV3FileSystemTreeObserver* observer) { _fileTreeObserver = observer; }
    IQV3FileSystemTreeObserver* fileTreeObserver() const { return _fileTreeObserver; }
    void checkAll();
    void uncheckAll();
    void checkAllSelected();
    void uncheckAllSelected();
    void toggleAllChecks();
    bool isAnySelectedFilesCheckedOrTopLevel() const;
    bool isPathInHiddensList(const QString& path) const;
    bool isPathInExcludedList(const QString& path) const;
    bool isPathIn_expandedFoldersList(const QString& path) const { return _fileTree.isPathExpanded(path); }
    void addPathTo_expandedFoldersList(const QString& path) { _fileTree.addExpandedPath(path); }
    void removePathFrom_expandedFoldersList(const QString& path) { _fileTree.removeExpandedPath(path); }
    QStringList expandedFoldersListArray() const { return _fileTree.expandedPaths(); }
    // Adds the paths (a leading "~" is the user's home) as sources of the current project; a path
    // that does not exist goes to the full log as "File Adding Error".
    void addFilesToContent(const QStringList& paths);
    void actAddContentMenuItem();
    // Removes the selected top-level sources (after asking) and excludes the selected rows below.
    void actDeleteContentMenuItem();
    void removeSelectedContent();
    QString actRevealInFinderItem();

    // ---- Templates (IBackup3ControllerFiles.cpp)
    // The template names the menu offers: "Photos" only when it is installed, "iPhoto" only when not.
    QStringList templateMenuNames() const;
    void addTemplateToContent(const QString& name);
    void setTemplateTool(ITemplateTool* tool) { _templateTool = tool; }

signals:
    // A refresh from disk has ended (its changes, if any, are shown).
    void fileListRefreshedFromDisk();

private:
    struct DiskRefresh;
    void diskRefreshEnded();
    // Stops the refresh under way and waits for its thread (its changes are dropped).
    void endDiskRefresh();
    // IQV3FileSystemTreeObserver: nothing keeps a node that goes; the model follows.
    void childrenWillBeRemoved(IQV3FileSystemItem* parent, qsizetype first, qsizetype last) override;
    void childrenRemoved() override;
    void childrenWillBeInserted(IQV3FileSystemItem* parent, qsizetype first, qsizetype last) override;
    void childrenInserted() override;
    void childrenChanged(IQV3FileSystemItem* parent, qsizetype first, qsizetype last) override;

    void setIndicator(qint32 state, double progress, bool drawNow);
    void setButtons(const IBackup3PaneButtons& buttons);
    void setWindowTitleText(const QString& title);
    ITemplateTool* templateTool() const;
    // Tree steps.
    void fill_currentFolderContent(IQV3FileSystemItem* item);
    void fillSrcVolumesLayerFolderContent();
    std::unique_ptr<IQV3FileSystemItem> newTreeItem(const QString& fullPath, const QString& storedPath,
                                                    IQV3FileSystemItem* parent) const;
    int stateOfAllBrothersOfItem(IQV3FileSystemItem* item) const;
    bool isAllUncheckedBrothersOfItem(IQV3FileSystemItem* item) const;
    void insertIntoExcludePathListUncheckedBrothersOfItem(IQV3FileSystemItem* item);
    void removeFromExcludePathListUncheckedBrothersOfItem(IQV3FileSystemItem* item);
    void refreshChildrenOfItemSetIn(IQV3FileSystemItem* item, bool included);
    void refreshParentsOfItem(IQV3FileSystemItem* item);

    IBackup3Container* _backup3Container;
    std::unique_ptr<IB3RestoreController> _restoreController;
    std::unique_ptr<IBackup3PropertiesController> _propertiesController;
    IBackup3PaneView* _view = nullptr;
    ITemplateTool* _templateTool = nullptr;
    std::function<bool()> _kitShownSource;
    std::function<void()> _agentEngager;
    std::function<void(const QString&, double)> _dockProgressSink;
    std::function<void()> _selectorRedrawSink;

    bool _noSendTextInfo = false;
    bool _selectionByCode = false;
    bool _checkToAllState = false;
    bool _oldUseSchedule = false;
    QString _statusLine;
    IBackup3PaneButtons _buttons;
    QString _windowTitle;
    qint32 _indicatorState = 0;
    double _indicatorProgress = 0;
    QString _schedulerToolTip;
    ERWState _erw;

    // The rows of the source tree; the expanded folders are shared by every project.
    IQV3FileSystemTree _fileTree;
    QList<IQV3FileSystemItem*> _selectedFileItems;
    IQV3FileSystemTreeObserver* _fileTreeObserver = nullptr;
    // The refresh from disk under way: its thread and what it reads and finds.
    QThread* _diskRefresh = nullptr;
    std::shared_ptr<DiskRefresh> _diskRefreshJob;
    bool _diskRefreshAgain = false;
};
