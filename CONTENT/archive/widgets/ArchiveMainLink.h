#pragma once
// The archive kit's side of the hub's link (IMainArchiveLink): loading the archive projects at
// start-up into the container, the main window's list and the current choice, saving them at quit,
// and what the hub asks about archive runs. Main thread.
#include "IMainArchiveLink.h"

class ArchiveProjectList;
class CBackupContainer;
class IBackup3Container;
class ICoordinator;

class ArchiveMainLink : public IMainArchiveLink {
public:
    // While it lives, the user's order of the list goes into the backup list's "Projects.plist"
    // whenever that list is saved (the shared backup list, when there is one).
    ArchiveMainLink(ICoordinator* coordinator, ArchiveProjectList* list, CBackupContainer* container = nullptr);
    ~ArchiveMainLink() override;

    bool isQueueNotEmpty() const override;
    bool isTarRunning() const override;
    bool isRunning() const override;
    void processNext() override;
    void checkNeedBackupingOnSchedule() override;
    void checkNeedBackupingOnMount(const QString& mountPath) override;
    QDateTime getFirstNextDate() const override;
    QStringList getVolumeUUIDListForStartOnMountEvent() const override;
    bool isScheduleTabShown() const override;
    void loadRecentBackups() override;
    int backupCount() const override;
    QString currentBackupName() const override;
    void appClosing() override;
    void stopTar() override;
    void saveAllBackups() override;

private:
    CBackupContainer& container() const;

    ICoordinator* m_coordinator;
    IBackup3Container* m_orderSaver = nullptr;
    ArchiveProjectList* m_list;
    CBackupContainer* m_container;
};
