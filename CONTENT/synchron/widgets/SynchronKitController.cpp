/*
 * Joins the project core and its two panes to the main window. The constructor hands the core and
 * the panes callbacks that end in the hub, the full log and the notifier, and the destructor
 * replaces them with empty ones, so the core and the panes must outlive this object. Commands
 * travel the other way: a call from the hub or a menu is passed on to the core, with a check first
 * where the sender, the container or the kit may not fit. No project state is kept here, just
 * three pointers, of which the panes' may be null.
 */
#include "SynchronKitController.h"

#include "CBackupContainer.h"
#include "ColorMenuItems.h"
#include "FunctionKit.h"
#include "IMessageUtil.h"
#include "QVFullLogFile.h"
#include "ISynchronizeController.h"
#include "MainWndController.h"
#include "QVAgentState.h"
#include "IQVProcessIndicatorView.h"
#include "SynchronPanes.h"

#include <QAction>

SynchronKitController::SynchronKitController(MainWndController* hub, ISynchronizeController* core,
                                             SynchronPanes* panes, QObject* parent)
    : QObject(parent)
    , m_hub(hub)
    , m_core(core)
    , m_panes(panes)
{
    // This callback captures the controller itself, because engageAgent is a member; others
    // capture the hub or nothing. A new callback set in this constructor needs its counterpart in
    // the destructor.
    m_core->setAgentEngager([this] { engageAgent(); });
    m_core->setDockProgressSink([hub](const QString& code, double position) {
        hub->DIIProcessIndicatorPositionCollect(code, position);
    });
    m_core->setSelectorRedrawSink([hub] { hub->funcSelectorRedraw(); });
    m_core->setLogWindowSink([hub](const QString& line) { hub->appendToWinLog(line); });
    m_core->setFullLogSink([](const QByteArray& line) { QVFullLogFile::shared().traceToLog(line); });
    m_core->setNotificationSink([](const QString& title, const QString& text) {
        IMessageUtil::shared()->showLocalNotificationTitleText(title, text);
    });
    // Two getters are passed instead of two values, so the core reads the agent's state and resume
    // date when it needs them and holds no copy that could grow old.
    m_core->setAgentStateSource([] { return CBackupContainer::m_globalBackupContainer.agentState().getInt(); },
                                [] { return CBackupContainer::m_globalBackupContainer.agentState().scheduleResumeDate(); });
    // The getters above announce nothing by themselves, so a change of state also has to make the
    // core check its scheduler controls again. With this as context object, Qt drops the
    // connection when the controller is destroyed.
    connect(hub, &MainWndController::scheduleStateChanged, this, [this] { m_core->validateScheduleSuspenderControls(); });
    if (m_panes) {
        m_panes->setLogWindowShower([hub] { hub->showLogWindow(); });
        m_panes->setScheduleSuspenderAction([hub] { hub->actScheduleSuspender(); });
        // The kit is tested at each call, not once here, because it can change between two
        // reports. A text that comes while another kit is shown is dropped, not kept for later.
        m_panes->setStatusLineSink([hub](const QString& text) {
            if (isShown())
                hub->setStringToStatus(text);
        });
        m_panes->setWindowTitleSink([hub](const QString& title) {
            if (isShown())
                hub->setMainTitle(title);
        });
    }
}

SynchronKitController::~SynchronKitController()
{
    m_core->setAgentEngager({});
    m_core->setDockProgressSink({});
    m_core->setSelectorRedrawSink({});
    m_core->setLogWindowSink({});
    m_core->setFullLogSink({});
    m_core->setNotificationSink({});
    m_core->setAgentStateSource({});
    if (m_panes) {
        m_panes->setLogWindowShower({});
        m_panes->setScheduleSuspenderAction({});
        m_panes->setStatusLineSink({});
        m_panes->setWindowTitleSink({});
    }
}

// Static, so that the callbacks which capture the hub alone can call it. It asks the main window
// each time and caches nothing.
bool SynchronKitController::isShown()
{
    const int kit = MainWndController::currentFunctionKit();
    return kit == fkClone || kit == fkSynchron;
}

void SynchronKitController::validateButtons() { m_core->validateButtons(); }

void SynchronKitController::validateStatusString() { m_core->validateStatusString(); }

void SynchronKitController::validateWindowHeader() { m_core->validateWindowHeader(); }

void SynchronKitController::validateProcessIndicator() { m_core->validateProcessIndicator(); }

void SynchronKitController::validateScheduleSuspenderControls() { m_core->validateScheduleSuspenderControls(); }

void SynchronKitController::volumeBaseUpdated() { m_core->volumeBaseUpdated(); }

void SynchronKitController::globalControllerRedraw() { m_core->globalControllerRedraw(); }

// The panes set their pictures first and the core checks the scheduler controls after that, so the
// core has the last word on them.
void SynchronKitController::prepareButtons()
{
    if (m_panes)
        m_panes->prepareButtons();
    m_core->validateScheduleSuspenderControls();
}

void SynchronKitController::mainButtonClickedOn(QObject* sender)
{
    // The menu's item or its key: taken for what the process button showed when it was given.
    IQVProcessIndicatorView* button
        = qobject_cast<QAction*>(sender) && m_panes ? m_panes->processIndicator(m_core->currentSyncType()) : nullptr;
    // A sender that is no QAction, or a controller without panes, leaves the pointer null and goes
    // straight on to the core. A refused menu command is dropped, not queued.
    if (button && !button->takesCommandNow())
        return;
    m_core->mainButtonClickedOn();
}

void SynchronKitController::toggleCurrentProjectProcessState() { m_core->toggleCurrentProjectProcessState(); }

void SynchronKitController::showSynchronProperties(QObject*) { m_core->actShowProjectProperties(); }

void SynchronKitController::actChooseFirstFolder(QObject*) { m_core->actChooseFirstFolder(); }

void SynchronKitController::actChooseSecondFolder(QObject*) { m_core->actChooseSecondFolder(); }

void SynchronKitController::actSynchAnalyze(QObject*) { m_core->actSynchAnalyze(); }

void SynchronKitController::actSyncCheckAllSelected(QObject*) { m_core->actSyncCheckAllSelected(); }

void SynchronKitController::actSyncUncheckAllSelected(QObject*) { m_core->actSyncUncheckAllSelected(); }

void SynchronKitController::actSyncCheckAll(QObject*) { m_core->actSyncCheckAll(); }

void SynchronKitController::actSyncUncheckAll(QObject*) { m_core->actSyncUncheckAll(); }

void SynchronKitController::actSyncShowInFinder(QObject*) { m_core->actSyncShowInFinder(); }

void SynchronKitController::actCloneCheckAllSelected(QObject*) { m_core->actCloneCheckAllSelected(); }

void SynchronKitController::actCloneUncheckAllSelected(QObject*) { m_core->actCloneUncheckAllSelected(); }

void SynchronKitController::actCloneCheckAll(QObject*) { m_core->actCloneCheckAll(); }

void SynchronKitController::actCloneUncheckAll(QObject*) { m_core->actCloneUncheckAll(); }

void SynchronKitController::actCloneShowInFinder(QObject*) { m_core->actCloneShowInFinder(); }

void SynchronKitController::processCurrentProjectCloneASR()
{
    if (ISynchronContainer* list = m_core->synchronContainer())
        list->processCurrentProjectCloneASR();
}

void SynchronKitController::processCurrentProjectCloneRSYNC()
{
    if (ISynchronContainer* list = m_core->synchronContainer())
        list->processCurrentProjectCloneRSYNC();
}

void SynchronKitController::eventFunctionKitChanged() { m_core->eventProjectChanged(2); }

void SynchronKitController::eventProjectChanged() { m_core->eventProjectChanged(5); }

// This does more than its name says: refresh reloads the lists of both kinds and has the core
// validate its controls too.
void SynchronKitController::reloadProjectList()
{
    if (m_panes)
        m_panes->refresh();
}

void SynchronKitController::projectListRedraw() { reloadProjectList(); }

void SynchronKitController::actAddProject(QObject*) { m_core->actAddProject(); }

void SynchronKitController::actDuplicateProject(QObject*) { m_core->actDuplicateProject(); }

void SynchronKitController::actDeleteProject(QObject*) { m_core->actDeleteProject(); }

void SynchronKitController::actShowProjectProperties(QObject*) { m_core->actShowProjectProperties(); }

// The optional is tested for presence, not for its value, so a tag of 0 still reaches the core as
// a colour, while a sender without a tag leaves the project unchanged.
void SynchronKitController::actSetProjectColorLabel(QObject* sender)
{
    // Only a menu item with a colour row's tag carries a colour.
    if (const std::optional<int> tag = colorLabelTagOf(sender))
        m_core->actSetProjectColorLabel(*tag);
}

// A project that runs without being selected does not count, and neither does having no current
// project.
bool SynchronKitController::isCurrentProjectInProcess() const
{
    const ISynchron* project = m_core->currentSynchron();
    return project && project->isSelected() && project->isInProcess();
}

void SynchronKitController::engageAgent() { m_hub->engageLauncher(); }

// Outside the clone kit, or without a current project, the command does nothing.
void SynchronKitController::cloneStatusDataPrint()
{
    if (MainWndController::currentFunctionKit() != fkClone)
        return;
    if (ISynchron* project = m_core->currentSynchron())
        project->RZC_dataPrint();
}
