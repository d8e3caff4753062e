/*
 * Passes the requests of disc burning on to the backup container, the hub or the shared archive
 * window host. It adds no state beyond two plain pointers, which it does not own, so the objects
 * behind them must outlive it.
 */
#include "ArchiveBurningHost.h"

#include "CBackupContainer.h"
#include "IArchiveWindowHost.h"
#include "ICoordinator.h"
#include "IMainWindowView.h"
#include "MainWndController.h"

ArchiveBurningHost::ArchiveBurningHost(MainWndController* hub, CBackupContainer* container)
    : m_hub(hub)
    , m_container(container)
{
}

CBackupContainer& ArchiveBurningHost::container() const
{
    return m_container ? *m_container : CBackupContainer::m_globalBackupContainer;
}

void ArchiveBurningHost::sendTextInfo(const QString& text, int type, quint32 target)
{
    // The target is cut to its low 8 bits: 0x101 would arrive as 1.
    if (m_hub)
        m_hub->sendTextInfo(text, type, quint8(target), nullptr);
}

void ArchiveBurningHost::addArchivesToDRFolder(const platform::DiscItem::Ptr& rootFolder)
{
    container().addArchivesToDRFolder(rootFolder);
}

void ArchiveBurningHost::addArchivesToKilnar(CKilnarTool* tool) { container().addArchivesToKilnar(tool); }

void ArchiveBurningHost::clearBurnBackups() { container().clearBurnBackups(); }

void ArchiveBurningHost::reloadContentViewData()
{
    // Without a coordinator the window host is still called, with a null runner.
    ICoordinator* coordinator = ICoordinator::shared();
    IArchiveWindowHost::shared().reloadContentViewData(coordinator ? coordinator->currentRunner() : nullptr);
}

void ArchiveBurningHost::updateSettingsControls() { IArchiveWindowHost::shared().updateSettingsData(); }

void ArchiveBurningHost::startReady()
{
    if (m_hub)
        m_hub->startReady();
}

void ArchiveBurningHost::activateApplication()
{
    // The hub may have no main window view, in which case nothing is raised.
    if (m_hub && m_hub->mainWindowView())
        m_hub->mainWindowView()->mainWindowShow();
}
