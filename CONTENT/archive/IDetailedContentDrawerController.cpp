/*
 * Ties the sheet's opening and closing to the current project's progress text, and passes dropped
 * files to the content controller; both pointers are used unchecked and must outlive this object.
 */
#include "IDetailedContentDrawerController.h"

#include "CBackup.h"
#include "IBackup.h"
#include "IBContentViewController.h"
#include "ICoordinator.h"

#include "MessageOptions.h"
#include "QVFormat.h"

IDetailedContentDrawerController::IDetailedContentDrawerController(ICoordinator* coordinator,
                                                                   IBContentViewController* content)
    : m_coordinator(coordinator), m_content(content)
{
}

void IDetailedContentDrawerController::showWindowForParentWindow()
{
    if (CBackup* project = m_coordinator->currentBackup())
        project->setRefreshProcessText(QVLocalized("Importing file list: %lu items processed"));
}

void IDetailedContentDrawerController::closeButton()
{
    // Comes before the project check, so the reload is requested even when no project is current.
    m_coordinator->reloadViewData();
    CBackup* project = m_coordinator->currentBackup();
    if (!project)
        return;
    project->setRefreshProcessText(QString());
    if (IBackup* runner = m_coordinator->currentRunner())
        runner->processMessage(QString(), kOptStatusNow);
}

bool IDetailedContentDrawerController::acceptsFileDrop() const
{
    // The runner tested is the one the content controller holds, not the coordinator's current
    // one.
    const IBackup* runner = m_content->getIBackup();
    return runner && runner->getBackup();
}

bool IDetailedContentDrawerController::dropFiles(const QStringList& paths)
{
    if (paths.isEmpty() || !acceptsFileDrop())
        return false;
    return m_content->addingFiles(paths);
}
