#pragma once
// The archive kit's side of the hub's link (IMainArchiveLink): loading the archive projects at
// start-up into the container, the main window's list and the current choice, saving them at quit,
// and what the hub asks about archive runs. Main thread.
#include "IMainArchiveLink.h"

class ArchiveProjectList;
class CBackupContainer;
class ICoordinator;

class ArchiveMainLink : public IMainArchiveLink {
public:
    ArchiveMainLink(ICoordinator* coordinator, ArchiveProjectList* list, CBackupContainer* container = nullptr);

    bool isQueueNotEmpty() const override;
    bool isTarRunning() const override;
    void processNext() override;
    void checkNeedBackupingOnSchedule() override;
    void checkNeedBackupingOnMount(const QString& mountPath) override;
    QDateTime getFirstNextDate() const override;
    bool isScheduleTabShown() const override { return false; }
    void loadRecentBackups() override;
    int backupCount() const override;
    QString currentBackupName() const override;
    void appClosing() override;
    void stopTar() override;
    void saveAllBackups() override;

private:
    CBackupContainer& container() const;

    ICoordinator* m_coordinator;
    ArchiveProjectList* m_list;
    CBackupContainer* m_container;
};
