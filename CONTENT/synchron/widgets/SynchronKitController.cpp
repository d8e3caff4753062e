#include "SynchronKitController.h"

#include "CBackupContainer.h"
#include "FunctionKit.h"
#include "ISynchronizeController.h"
#include "MainWndController.h"
#include "QVAgentState.h"
#include "SynchronPanes.h"

#include <QAction>

SynchronKitController::SynchronKitController(MainWndController* hub, ISynchronizeController* core,
                                             SynchronPanes* panes, QObject* parent)
    : QObject(parent)
    , m_hub(hub)
    , m_core(core)
    , m_panes(panes)
{
    m_core->setAgentEngager([this] { engageAgent(); });
    if (m_panes) {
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
    if (m_panes) {
        m_panes->setStatusLineSink({});
        m_panes->setWindowTitleSink({});
    }
}

bool SynchronKitController::isShown()
{
    const int kit = MainWndController::currentFunctionKit();
    return kit == fkClone || kit == fkSynchron;
}

void SynchronKitController::validateButtons() { m_core->validateButtons(); }

void SynchronKitController::validateStatusString() { m_core->validateStatusString(); }

void SynchronKitController::validateWindowHeader() { m_core->validateWindowHeader(); }

void SynchronKitController::eventFunctionKitChanged() { m_core->eventProjectChanged(2); }

void SynchronKitController::eventProjectChanged() { m_core->eventProjectChanged(5); }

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

void SynchronKitController::actSetProjectColorLabel(QObject* sender)
{
    // Only a menu item carries a colour.
    auto* item = qobject_cast<QAction*>(sender);
    if (!item)
        return;
    const QVariant tag = item->property("tag");
    m_core->actSetProjectColorLabel(tag.isValid() ? tag.toInt() : item->data().toInt());
}

bool SynchronKitController::isCurrentProjectInProcess() const
{
    const ISynchron* project = m_core->currentSynchron();
    return project && project->isSelected() && project->isInProcess();
}

void SynchronKitController::engageAgent()
{
    // Once the launcher is in use its own switch decides; before, the first trigger switches the
    // scheduler on.
    QVAgentState& state = CBackupContainer::m_globalBackupContainer.agentState();
    if (state.isOn(asAgentUsed))
        return;
    state.setOn(asSchedulerOn);
    m_hub->validateScheduleSuspendStartMenuItem();
}
