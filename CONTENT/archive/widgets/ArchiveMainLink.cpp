/*
 * Answers the hub's questions about archive runs and passes its commands on, most of them to one
 * project container. That container is the one given at construction or else the application's
 * global one, looked up again at each call. The object also gives the shared backup list a
 * callback that supplies the user's row order for saving, and takes it back when it is destroyed.
 */
#include "ArchiveMainLink.h"

#include "ArchiveProjectList.h"
#include "ArchivePropertiesDialog.h"
#include "CBackup.h"
#include "CBackupContainer.h"
#include "IBackup3Container.h"
#include "ICoordinator.h"

ArchiveMainLink::ArchiveMainLink(ICoordinator* coordinator, ArchiveProjectList* list, CBackupContainer* container)
    : m_coordinator(coordinator), m_list(list), m_container(container)
{
    if (IBackup3Container* backups = IBackup3Container::shared()) {
        m_orderSaver = backups;
        // The callback holds the bare list pointer, so the list has to stay alive until the
        // destructor has dropped the callback.
        backups->setArchiveOrderListProvider(
            [list, backups] { return list->orderListForSave(backups->archiveOrderList()); });
    }
}

ArchiveMainLink::~ArchiveMainLink()
{
    // A backup list that is gone already has no provider to drop.
    if (m_orderSaver && IBackup3Container::shared() == m_orderSaver)
        m_orderSaver->setArchiveOrderListProvider({});
}

CBackupContainer& ArchiveMainLink::container() const
{
    return m_container ? *m_container : CBackupContainer::m_globalBackupContainer;
}

bool ArchiveMainLink::isQueueNotEmpty() const { return container().isQueueNotEmpty(); }

bool ArchiveMainLink::isTarRunning() const { return CBackup::m_nTarRunning > 0; }

bool ArchiveMainLink::isRunning() const
{
    // A start under way counts as running even when no project's runner is in process yet.
    if (CBackup::startsUnderWay() > 0)
        return true;
    const CBackupContainer& projects = container();
    for (int i = 0; i < projects.backupCount(); ++i) {
        const CBackup* project = projects.backupAt(i);
        if (!project)
            continue;
        const CBackupRunnerLink& runner = project->runner();
        // A project waiting in the queue is in process too, but doesn't count: one waiting and
        // none working gives false.
        if (runner.isInProcess() && runner.operation() != cboWaitingInQueue)
            return true;
    }
    return false;
}

void ArchiveMainLink::processNext() { container().processNext(); }

void ArchiveMainLink::checkNeedBackupingOnSchedule() { container().checkNeedBackupingOnSchedule(); }

void ArchiveMainLink::checkNeedBackupingOnMount(const QString& mountPath)
{
    container().checkNeedBackupingOnMount(mountPath);
}

QDateTime ArchiveMainLink::getFirstNextDate() const { return container().getFirstNextDate(); }

bool ArchiveMainLink::isScheduleTabShown() const { return ArchivePropertiesDialog::isAnyScheduleTabShown(); }

QStringList ArchiveMainLink::getVolumeUUIDListForStartOnMountEvent() const
{
    return container().getVolumeUUIDListForStartOnMountEvent();
}

void ArchiveMainLink::loadRecentBackups()
{
    container().loadRecentBackups();
    // The list is set up after the projects are loaded, and the first project is chosen last.
    m_list->setupProjectList();
    m_coordinator->initFirstBackup();
}

int ArchiveMainLink::backupCount() const { return container().backupCount(); }

QString ArchiveMainLink::currentBackupName() const
{
    CBackup* project = container().findFirstSelected();
    return project ? project->getName() : QString();
}

void ArchiveMainLink::appClosing() { m_coordinator->appClosing(); }

void ArchiveMainLink::stopTar() { container().stopTar(); }

void ArchiveMainLink::saveAllBackups() { container().saveAllBackups(); }
