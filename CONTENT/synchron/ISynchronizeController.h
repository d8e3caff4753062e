#pragma once
// The headless core behind the synchronisation pane (kit 4) and the clone pane (kit 3): the two
// project lists and their order, the project commands (new, duplicate, remove, properties, colour
// label, direction, the two folders of a synchronisation), the properties sheets' ends, the window
// title, the enabling of the panes' controls and of the menu items, the top panel's contents and the
// clone tree of the current clone project. It owns (or is given) the project container and is the
// container's pane; the window (ISynchronizePaneView) only shows and forwards.
//
// The current kind is the container's: 0 while kit 4 shows, 1 while kit 3 shows, -1 otherwise;
// everything that depends on a pane takes the synchronisation pane for 0 and the clone pane
// otherwise.
//
// Main thread only.
#include "ICloneFileTree.h"
#include "IClonePropertiesController.h"
#include "ISynchronContainer.h"
#include "ISynchronPaneEvents.h"
#include "ISynchronPropertiesController.h"
#include "ISynchronizePaneView.h"

#include <QObject>

#include <functional>
#include <memory>

class ISynchronizeController : public QObject, public ISynchronPaneEvents, public ISynchronPropertiesPane {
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

    // ---- Project lists (kind 0 synchronisation, 1 clone)
    qint64 numberOfRows(qint32 kind) const;
    ISynchron* projectForRow(qint64 row, qint32 kind) const;
    QString toolTipForRow(qint64 row, qint32 kind) const;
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
    // The top panel's direction chosen by the user; 3 and above are not stored.
    void directionChosen(qint64 direction);
    void actChooseFirstFolder();
    void actChooseSecondFolder();
    // The folder of a top-panel box (1 left, 2 right) in the file manager; NO when it is missing (the
    // user is told).
    bool actRevealInFinderItem(int mousePlace);
    // A folder dropped on a top-panel box became the project's (the panel set it already).
    void topPanelFolderDropped();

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
    void refreshButtons() override { validateButtons(); }

    // ---- Volumes
    // Volumes came or went: an open synchronisation sheet follows, the pane is redrawn.
    void eventDeviceListChanged(int code);

private:
    QString uniqueProjectName(const QString& base, qint32 kind) const;
    void chooseFolder(bool second);
    void reloadProjectListByType(qint32 kind);
    bool kindIsClone() const { return currentSyncType() != kSyncTypeSynchron; }

    std::unique_ptr<ISynchronContainer> _ownContainer;
    ISynchronContainer* _synchronContainer = nullptr;
    ISynchronizePaneView* _view = nullptr;
    ISynchronPropertiesController _synchronProperties;
    IClonePropertiesController _cloneProperties;
    ICloneFileTree _cloneTree;
    std::function<void()> _agentEngager;
    bool _oldUseSchedule = false;
    bool _noSendTextInfo = false;
};
