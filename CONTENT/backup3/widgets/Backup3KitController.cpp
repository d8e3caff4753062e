/*
 * Joins the backup pane's core and window to the hub of the main window. Commands from the hub are
 * passed on to the core, while reports from the core and the window travel back through function
 * hooks installed by the constructor. Those hooks hold bare pointers, so the destructor empties
 * them, and the core and the window must therefore outlive this object. The window may be null and
 * is tested before each use here. Check changes made from menus end in checksChanged, which
 * repaints the tree and saves.
 */
#include "Backup3KitController.h"

#include "Backup3FilesView.h"
#include "Backup3PaneWindow.h"
#include "CBackupContainer.h"
#include "ColorMenuItems.h"
#include "FunctionKit.h"
#include "IBackup3.h"
#include "IBackup3Controller.h"
#include "IQV3ProjectListView.h"
#include "IQVProcessIndicatorView.h"
#include "MainWndController.h"
#include "QVAgentState.h"

#include <QAction>

// The hooks go in before the closing validate call, so the core already has its state sources when
// it refreshes the scheduler controls.
Backup3KitController::Backup3KitController(MainWndController* hub, IBackup3Controller* pane, Backup3PaneWindow* window,
                                           QObject* parent)
    : QObject(parent)
    , m_hub(hub)
    , m_pane(pane)
    , m_window(window)
{
    m_pane->setKitShownSource(&Backup3KitController::isShown);
    m_pane->setLogWindowSink([hub](const QString& line) { hub->appendToWinLog(line); });
    // Both functions read the global container at the time of the call, so no stale copy of the
    // agent's state is held here.
    m_pane->setAgentStateSource([] { return CBackupContainer::m_globalBackupContainer.agentState().getInt(); },
                                [] { return CBackupContainer::m_globalBackupContainer.agentState().scheduleResumeDate(); });
    m_pane->setAgentEngager([this] { engageAgent(); });
    m_pane->setDockProgressSink([hub](const QString& code, double position) {
        hub->DIIProcessIndicatorPositionCollect(code, position);
    });
    m_pane->setSelectorRedrawSink([hub] { hub->funcSelectorRedraw(); });
    // With this object as context, Qt drops the connection when it is destroyed; the hooks need
    // clearing by hand.
    connect(hub, &MainWndController::scheduleStateChanged, this, [this] { m_pane->validateScheduleSuspenderControls(); });
    if (m_window) {
        // The kit is tested on each delivery, not once at set-up. Text that comes while another
        // kit is shown is dropped here and not queued, so it cannot overwrite that kit's status
        // line.
        m_window->setStatusLineSink([hub](const QString& text) {
            if (isShown())
                hub->setStringToStatus(text);
        });
        m_window->setWindowTitleSink([hub](const QString& title) {
            if (isShown())
                hub->setMainTitle(title);
        });
        m_window->setLogWindowShower([hub] { hub->showLogWindow(); });
        m_window->setScheduleSuspenderAction([hub] { hub->actScheduleSuspender(); });
    }
    m_pane->validateScheduleSuspenderControls();
}

Backup3KitController::~Backup3KitController()
{
    m_pane->setLogWindowSink({});
    m_pane->setAgentEngager({});
    m_pane->setDockProgressSink({});
    m_pane->setSelectorRedrawSink({});
    m_pane->setKitShownSource({});
    // The window tests these hooks before calling them, so an empty function simply turns them
    // off.
    if (m_window) {
        m_window->setStatusLineSink({});
        m_window->setWindowTitleSink({});
        m_window->setLogWindowShower({});
        m_window->setScheduleSuspenderAction({});
    }
}

bool Backup3KitController::isShown() { return MainWndController::currentFunctionKit() == fkBackup3; }

void Backup3KitController::validateButtons() { m_pane->validateButtons(); }

void Backup3KitController::validateStatusString() { m_pane->validateStatusString(); }

void Backup3KitController::validateWindowHeader() { m_pane->validateWindowHeader(); }

void Backup3KitController::validateProcessIndicator() { m_pane->validateProcessIndicator(); }

void Backup3KitController::validateScheduleSuspenderControls() { m_pane->validateScheduleSuspenderControls(); }

void Backup3KitController::eventFunctionKitChanged() { m_pane->eventFunctionKitChanged(); }

void Backup3KitController::eventProjectChanged() { m_pane->eventProjectChanged(); }

void Backup3KitController::reloadProjectList() { m_pane->reloadProjectList(); }

// A repaint is enough for changed values, since the cells fetch their row data from the core as
// they are drawn. Added or removed rows need reloadProjectList.
void Backup3KitController::projectListRedraw()
{
    if (m_window)
        m_window->projectListView()->viewport()->update();
}

void Backup3KitController::reloadFileList() { m_pane->reloadFileList(); }
void Backup3KitController::refreshFileListFromDisk() { m_pane->refreshFileListFromDisk(); }

void Backup3KitController::volumeBaseUpdated() { m_pane->volumeBaseUpdated(); }

void Backup3KitController::globalControllerRedraw() { m_pane->globalControllerRedraw(); }

void Backup3KitController::prepareButtons()
{
    if (m_window)
        m_window->prepareButtons();
    // The window has just put back the scheduler state it remembered; this lets the core set it
    // anew.
    m_pane->validateScheduleSuspenderControls();
}

// Only a QAction sender is tested against the process button. Any other sender, null included,
// goes straight to the core, as does an action when there is no window or indicator.
void Backup3KitController::mainButtonClickedOn(QObject* sender)
{
    // The menu's item or its key: taken for what the process button showed when it was given.
    if (qobject_cast<QAction*>(sender) && m_window && m_window->processIndicator()
        && !m_window->processIndicator()->takesCommandNow())
        return;
    m_pane->mainButtonClickedOn();
}

void Backup3KitController::actAddProject(QObject*) { m_pane->actAddProject(); }

void Backup3KitController::actDuplicateProject(QObject*) { m_pane->actDuplicateProject(); }

void Backup3KitController::actDeleteProject(QObject*) { m_pane->actDeleteCurrentProject(); }

void Backup3KitController::actShowProjectProperties(QObject*) { m_pane->actShowProjectProperties(); }

// The optional is tested for presence and not for its value, so a tag of 0 is passed on like any
// other.
void Backup3KitController::actSetProjectColorLabel(QObject* sender)
{
    // Only a menu item with a colour row's tag carries a colour.
    if (const std::optional<int> tag = colorLabelTagOf(sender))
        m_pane->actSetProjectColorLabel(*tag);
}

void Backup3KitController::actRestoreProject(QObject*) { m_pane->actRestoreProject(); }

// False without a current project; otherwise the project must be both selected and in process.
bool Backup3KitController::isCurrentProjectInProcess() const
{
    const IBackup3* project = m_pane->currentBackup3();
    return project && project->isSelected() && project->isInProcess();
}

void Backup3KitController::actRestoreExternal(QObject*) { m_pane->actRestoreExternal(); }

void Backup3KitController::actAddContentMenuItem(QObject*) { m_pane->actAddContentMenuItem(); }

void Backup3KitController::actDeleteContentMenuItem(QObject*) { m_pane->actDeleteContentMenuItem(); }

void Backup3KitController::actRevealInFinderItem(QObject*) { m_pane->actRevealInFinderItem(); }

// Runs after the core has changed the marks, so that the repaint and the save both see the new
// ones. The save happens without a window too.
void Backup3KitController::checksChanged()
{
    if (m_window)
        m_window->filesView()->viewport()->update();
    m_pane->savePreferences();
}

void Backup3KitController::checkAllSelected()
{
    m_pane->checkAllSelected();
    checksChanged();
}

void Backup3KitController::uncheckAllSelected()
{
    m_pane->uncheckAllSelected();
    checksChanged();
}

void Backup3KitController::checkAll()
{
    m_pane->checkAll();
    checksChanged();
}

void Backup3KitController::uncheckAll()
{
    m_pane->uncheckAll();
    checksChanged();
}

// Makes no test of its own; the core calls it through the hook set in the constructor.
void Backup3KitController::engageAgent() { m_hub->engageLauncher(); }
