#include "ArchiveMainLink.h"

#include "ArchiveProjectList.h"
#include "CBackup.h"
#include "CBackupContainer.h"
#include "ICoordinator.h"

ArchiveMainLink::ArchiveMainLink(ICoordinator* coordinator, ArchiveProjectList* list, CBackupContainer* container)
    : m_coordinator(coordinator), m_list(list), m_container(container)
{
}

CBackupContainer& ArchiveMainLink::container() const
{
    return m_container ? *m_container : CBackupContainer::m_globalBackupContainer;
}

bool ArchiveMainLink::isQueueNotEmpty() const { return container().isQueueNotEmpty(); }

bool ArchiveMainLink::isTarRunning() const { return CBackup::m_nTarRunning > 0; }

void ArchiveMainLink::processNext() { container().processNext(); }

void ArchiveMainLink::checkNeedBackupingOnSchedule() { container().checkNeedBackupingOnSchedule(); }

void ArchiveMainLink::checkNeedBackupingOnMount(const QString& mountPath)
{
    container().checkNeedBackupingOnMount(mountPath);
}

QDateTime ArchiveMainLink::getFirstNextDate() const { return container().getFirstNextDate(); }

void ArchiveMainLink::loadRecentBackups()
{
    container().loadRecentBackups();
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
