#pragma once
// The headless core behind the synchronisation pane (kit 4) and the clone pane (kit 3): the two
// project lists and their order, the project commands (new, duplicate, remove, properties, colour
// label, direction, the two folders of a synchronisation), the properties sheets' ends, the window
// title, the enabling of the panes' controls and of the menu items, the top panel's contents and the
// clone tree of the current clone project. It owns (or is given) the project container and is the
// container's pane; the window (ISynchronizePaneView) only shows and forwards.
//
// It is also the hub of the runs' lines (status line, log window, full log, notifications), the
// start and stop of the current project, the analysis controls of the synchronisation pane (through
// the analysis controller of the pane's analysis tree), the check commands of both trees, the row
// marks of the project lists, the scheduler button, and the clone pane's two disk menus with the
// analysis status of the current clone.
//
// Files by duty: ISynchronizeController.cpp (lists, project commands, what the panes show),
// ISynchronizeControllerRuns.cpp (lines, status, start and stop, analysis and check commands),
// ISynchronizeControllerCloning.cpp (disk menus and clone status).
//
// The current kind is the container's: 0 while kit 4 shows, 1 while kit 3 shows, -1 otherwise;
// everything that depends on a pane takes the synchronisation pane for 0 and the clone pane
// otherwise.
//
// Main thread only.
#include "AttachedImageEjects.h"
#include "IAnalyzeController.h"
#include "ICloneFileTree.h"
#include "IClonePropertiesController.h"
#include "ISynchronContainer.h"
#include "ISynchronPaneEvents.h"
#include "ISynchronPropertiesController.h"
#include "ISynchronizePaneView.h"
#include "ModalRecheck.h"
#include "QVRunLineHub.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>

class IAnalyzeProcController;
class IDiskImageCreater;

class ISynchronizeController : public QObject,
                               public ISynchronPaneEvents,
                               public ISynchronPropertiesPane,
                               public IAnalyzePane,
                               public QVRunLineHub {
    Q_OBJECT
public:
    // With no container given it makes its own (which becomes the shared one) and selects the stored
    // current project of each kind.
    explicit ISynchronizeController(ISynchronContainer* container = nullptr, QObject* parent = nullptr);
    ~ISynchronizeController() override;
    // The instance made most recently; none when it is gone.
    static ISynchronizeController* shared();

    void setView(ISynchronizePaneView* view) { _view = view; }
    ISynchronizePaneView* view() const { return _view; }
    // Called when a sheet newly switches a project's schedule or mount trigger on (the launcher takes
    // over the triggers).
    void setAgentEngager(std::function<void()> engager) { _agentEngager = std::move(engager); }

    ISynchronContainer* synchronContainer() const { return _synchronContainer; }
    qint32 currentSyncType() const { return ISynchronContainer::currentSyncType(); }
    ISynchron* currentSynchron() const;
    ICloneFileTree& cloneTree() { return _cloneTree; }
    ISynchronPropertiesController* synchronPropertiesController() { return &_synchronProperties; }
    IClonePropertiesController* clonePropertiesController() { return &_cloneProperties; }

    // Where the hub's lines go (QVRunLineHub): the log window (the shell's), the full log (the
    // program's, while log collection is on) and notifications (the desktop's).

    // ---- The analysis tree of the synchronisation pane: its controller (owned by the tree's view)
    // gets this pane and a run of its own.
    void setAnalyzeController(IAnalyzeController* controller);
    IAnalyzeController* analyzeController() const { return _analyzeController; }
    IAnalyzeProcController* analyzeProcController() const { return _analyzeRun.get(); }

    // ---- Project lists (kind 0 synchronisation, 1 clone)
    qint64 numberOfRows(qint32 kind) const;
    ISynchron* projectForRow(qint64 row, qint32 kind) const;
    QString toolTipForRow(qint64 row, qint32 kind) const;
    ISynchronProjectRow rowData(qint64 row, qint32 kind) const;
    // The status text of a row: the date of the last run, or "Never done".
    QString lastRunText(qint64 row, qint32 kind) const;
    // The user selected a row.
    void tableViewSelectionDidChange(qint64 row, qint32 kind);
    // A drop of the dragged row at a place of the list: only between rows (not onto one) moves it;
    // the list is saved. YES when the drop is taken.
    bool acceptDrop(qint64 fromRow, qint64 toRow, bool ontoRow, qint32 kind);

    // ---- Project commands
    void actAddProject();
    void actDuplicateProject();
    void actDeleteProject();
    void actShowProjectProperties();
    void endSynchronPropertiesSynchron(bool ok, ISynchron* project) override;
    void actSetProjectColorLabel(int tag);
    void changeColor(const QColor& color);
    // The top panel's direction menu opens over the current project; the direction chosen in it
    // is for that project (3 and above are not stored), and only while it is still current and idle.
    void directionMenuOpened();
    void directionChosen(qint64 direction);
    void actChooseFirstFolder();
    void actChooseSecondFolder();
    // The folder of a top-panel box (1 left, 2 right) in the file manager; NO when it is missing (the
    // user is told).
    bool actRevealInFinderItem(int mousePlace);
    // A folder dropped on a top-panel box became the project's (the panel set it already).
    void topPanelFolderDropped();

    // ---- Start and stop
    // Stops the current project when it runs (a full ASR clone asks first), else starts it.
    void toggleCurrentProjectProcessState();
    // The process indicator's click (or the menu's, which passes the indicator).
    void mainButtonClickedOn();
    bool isRunningProcess() const;
    // Stops every run; YES when nothing runs afterwards.
    bool terminateProcess();
    // Mounts the current project's disk-image locations that are not attached.
    void actMountDiskImage();

    // ---- Analysis controls of the synchronisation pane
    void actSynchAnalyze();
    void setSyncAnalyzeProcess(bool running) override;
    void setSyncAnalyzeEnabled(bool enabled) override;
    void sendAnalyzeInfo(const QString& text) override;
    void setNoSendTextInfo(bool mute) override { _noSendTextInfo = mute; }
    void analyzeStateChanged() override;
    void stopAnalyze() override;
    void stopAnalyzeProject(ISynchron* project);
    void clearAnalyze() override;
    bool isSyncAnalyzeEnabled() const { return _syncAnalyzeEnabled; }
    bool isSyncAnalyzeProcess() const { return _syncAnalyzeProcess; }
    bool isReadyCurrentSynchron() const;
    QString syncAnalyzeLabel() const { return _syncAnalyzeLabel; }
    // The button's title: "Analyze", or "Stop Analyze" while one runs.
    QString syncAnalyzeButtonTitle() const;

    // ---- Check commands of the two trees (their context menus and the main window's menus)
    void actSyncCheckAllSelected();
    void actSyncUncheckAllSelected();
    void actSyncCheckAll();
    void actSyncUncheckAll();
    void actSyncShowInFinder();
    void actCloneCheckAllSelected();
    void actCloneUncheckAllSelected();
    void actCloneCheckAll();
    void actCloneUncheckAll();
    void actCloneShowInFinder();

    // ---- Status line and indicator
    // No text empties the line; one final "." goes unless the text ends in "...".
    void setStringToStatus(const QString& text);
    void clearStatus() { setStringToStatus(QString()); }
    QString statusLine(qint32 kind) const { return _statusLine[kind == kSyncTypeSynchron ? 0 : 1]; }
    void validateProcessIndicator() override;
    void processIndicatorDisplay() { validateProcessIndicator(); }
    // The indicator keeps its button state and takes the position.
    void setProcessState(double position);
    // The status line and the indicator from the current project, drawn at once.
    void globalControllerRedraw();

    // ---- Scheduler button
    void validateScheduleSuspenderControls();
    QString scheduleSuspenderToolTip() const { return _schedulerToolTip; }

    // ---- Clone pane: disk menus and analysis status
    static constexpr qint64 kTagMissingSource = 1000;
    static constexpr qint64 kTagMissingDestination = 1001;
    static constexpr qint64 kTagSelect = 1005;
    static constexpr qint64 kTagSeparator = 1006;
    static constexpr qint64 kTagChooseDiskImage = 1007;
    static constexpr qint64 kTagCreateDiskImage = 1008;
    static constexpr qint64 kTagProjectDiskImage = 1009;
    // The mounted volumes a disk menu may offer; the volume table walked with the clone filter unless
    // replaced (tests).
    void setDeviceListSource(std::function<QList<ILocationPtr>()> source) { _deviceListSource = std::move(source); }
    void fillActiveDiskArray();
    QList<ILocationPtr> diskArray() const { return _diskArray; }
    ILocationPtr getLocationFromDiskArrayByIndex(qint64 index) const;
    // Fills the side's menu and selects the project's volume (a missing one under "Missing Volume");
    // the eject entries of the disk images that the program attached as root come last.
    void setupDiskList(ISynchron* project, bool source);
    QList<ISynchronDiskMenuItem> diskMenu(bool source) const { return _diskMenu[source ? 0 : 1]; }
    qint64 selectedDiskTag(bool source) const { return _diskMenuSelected[source ? 0 : 1]; }
    // A disk chosen in a menu; an eject entry ejects its image and leaves the project's disks.
    void actChooseSourceDisk(qint64 tag);
    void actChooseDestinationDisk(qint64 tag);
    // Ejects, as root, the disk image of the side's eject entry; both menus follow. NO, after telling
    // why, when it stays attached.
    bool ejectAttachedImage(qint64 tag, bool source);
    // Whether a disk menu offers the volume enabled on a system of that version code.
    static bool isDiskMenuItemEnabled(const ILocation& location, bool source, qint64 systemVersion);
    // The disk-image creator behind "Create Disk Image..."; the application's (IDiskImageCreater::
    // shared()) unless set.
    void setDiskImageCreater(IDiskImageCreater* creater) { _diskImageCreater = creater; }
    // Lets the user make a new disk image and sets the location up with it; NO when cancelled or
    // when the location stays empty.
    bool createDIPathByUser(const ILocationPtr& location, bool source);
    // The mode cells as the current project sets them.
    ISynchronModeMatrix modeMatrix() const { return _modeMatrix; }
    void setCloneParamStatusForSync(ISynchron* project);
    ISynchronCloneStatus cloneStatus() const { return _cloneStatus; }
    void validateCloneStatusString();
    // The volume table changed: both menus follow it.
    void volumeBaseUpdated();

    // ---- What the panes show
    QString validateWindowHeader();
    ISynchronizePaneButtons validateButtons();
    ISynchronizeTopPanelState topPanelState() const;
    void validateControls();
    void savePreferences();

    // ---- Menu validation
    enum class MenuAction {
        RevealInFinderItem,
        ChooseFolderItem,
        ShowInFinder,     // sync and clone variants
        CheckAllSelected,
        UncheckAllSelected,
        CheckAll,
        UncheckAll,
        Other,
    };
    struct MenuState {
        bool noProjects = true;
        bool empty = true;
        bool running = false;
        qint64 selected = 0;
        int mousePlace = 0;          // top panel: 0 none, 1 left box, 2 right box
        QString folderUnderPointer;  // the current project's folder of that box
    };
    // The panes' state for the menus: the kit shown, its projects, the tree's rows and selection.
    MenuState menuState(qint64 selectedRows, qint64 treeRows, int mousePlace) const;
    static bool validateMenuItem(MenuAction action, const MenuState& state);

    // ---- The container's notices (ISynchronPaneEvents)
    void eventProjectChanged(int kind) override;
    void eventProjectPropertyChanged(int kind) override;
    void eventProjectListChanged(int kind) override;
    void eventChangedProjectStatus(ISynchron* project) override;
    void sendTextInfoTypeTargetSender(const QString& text, qint64 type, quint32 target, QObject* sender) override;
    void validateStatusString() override;
    void setProcessIndicatorStateButtonIndicator(qint32 state, double position) override;
    // A run ended: the pane shows the project's new state.
    void eventProcessFinished(qint64 result) override;
    // The selected project's overall progress goes to its row.
    void processIndicatorPositionCollect(ISynchron* project) override;
    void funcSelectorRedraw() override;
    // Where a run's progress for the dock tile and the selector's redraws go (the main window's).
    void setDockProgressSink(std::function<void(const QString& processingCode, double position)> sink)
    {
        _dockProgressSink = std::move(sink);
    }
    void setSelectorRedrawSink(std::function<void()> sink) { _selectorRedrawSink = std::move(sink); }
    void refreshButtons() override { validateButtons(); }

    // ---- Volumes
    // Volumes came or went: an open synchronisation sheet follows, the pane is redrawn.
    void eventDeviceListChanged(int code);

private:
    QString uniqueProjectName(const QString& base, qint32 kind) const;
    qint32 paneKind() const { return kindIsClone() ? kSyncTypeClone : kSyncTypeSynchron; }
    void loadSettingsFromSynchron(ISynchron* project);
    void fillActiveDisksToDiskList(ISynchron* project, bool source);
    void addNoActiveLocationToDiskList(ISynchron* project, const ILocationPtr& location, bool source);
    qint64 getMenuItemFromDiskList(bool source, const ILocationPtr& location) const;
    void chooseDisk(qint64 tag, bool source);
    void setModeMatrixForSynchron(const ISynchron* project);
    void cloneTreeChanged();
    void chooseFolder(bool second);
    // Whether a command that waited in a modal window for the project may go on with it: it is still
    // the current one of its kind and neither queued nor running (the view's alert says why not).
    bool mayGoOnAfterModal(ISynchron* project, qint32 kind, const ModalRecheck::Refusal& refusal);
    void reloadProjectListByType(qint32 kind);
    bool kindIsClone() const { return currentSyncType() != kSyncTypeSynchron; }

    std::unique_ptr<ISynchronContainer> _ownContainer;
    ISynchronContainer* _synchronContainer = nullptr;
    ISynchronizePaneView* _view = nullptr;
    ISynchronPropertiesController _synchronProperties;
    IClonePropertiesController _cloneProperties;
    ICloneFileTree _cloneTree;
    std::function<void()> _agentEngager;
    std::function<void(const QString&, double)> _dockProgressSink;
    std::function<void()> _selectorRedrawSink;
    bool _oldUseSchedule = false;
    // The project the direction menu was opened for (compared, never read, until it is current).
    ISynchron* _directionMenuProject = nullptr;
    bool _noSendTextInfo = false;

    QString _statusLine[2];
    QString _schedulerToolTip;

    IAnalyzeController* _analyzeController = nullptr;
    std::unique_ptr<IAnalyzeProcController> _analyzeRun;
    bool _syncAnalyzeProcess = false;
    bool _syncAnalyzeEnabled = false;
    QString _syncAnalyzeLabel;

    std::function<QList<ILocationPtr>()> _deviceListSource;
    QList<ILocationPtr> _diskArray;
    QList<ISynchronDiskMenuItem> _diskMenu[2];
    AttachedImageEjects _diskEjects[2];
    qint64 _diskMenuSelected[2] = {kTagSelect, kTagSelect};
    ISynchronCloneStatus _cloneStatus;
    ISynchronModeMatrix _modeMatrix;
    IDiskImageCreater* _diskImageCreater = nullptr;
};
