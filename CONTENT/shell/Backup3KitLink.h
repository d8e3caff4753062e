#pragma once
// Kit 1 while its pane is not built: the backup list's events reach the hub, so that the status line
// shows the current project's status, the older entry point's lines reach the logs and the selector
// knows a run. It draws nothing; the backup pane's controller takes its place when it exists.
#include "IBackup3PaneEvents.h"
#include "IFunctionKitController.h"

class IBackup3Container;
class MainWndController;

class Backup3KitLink : public IBackup3PaneEvents, public IFunctionKitController {
public:
    Backup3KitLink(MainWndController* hub, IBackup3Container* list);

    // ---- IBackup3PaneEvents
    void eventProjectChanged() override;
    void eventProjectPropertyChanged() override {}
    void eventProjectListChanged() override;
    void setStatusIsLogIsStatus(const QString& text, bool isLog, bool isStatus) override;
    void setProcessState(double) override {}
    void eventProcessFinished(qint64 result) override;
    void eventChangedProjectStatus(IBackup3* project) override;
    void sendTextInfoTypeTargetSender(const QString& text, qint64 type, quint32 target, QObject* sender) override;
    QString generateUUID() override;

    // ---- IFunctionKitController
    void validateStatusString() override;
    // The list's current project is the one it stored, or the first.
    void reloadProjectList() override;
    void eventFunctionKitChanged() override { validateStatusString(); }
    bool isCurrentProjectInProcess() const override;

private:
    bool isShown() const;

    MainWndController* m_hub;
    IBackup3Container* m_list;
};
