#pragma once
// Kits 3 and 4 of the main window: the clone and synchronisation panes' core
// (ISynchronizeController) and their windows (SynchronPanes) joined to the hub. It answers the
// kit-controller protocol for both kits by passing it to the core, which tells the panes apart by the
// kit on display, and connects the core's outside ends: the status line and the window title (the
// main window's, while kit 3 or 4 is shown), the log window, the full log and notifications of the
// runs' lines, the scheduler's state, the colour labels of the menus and the launcher that the first
// trigger of a project engages. The main window's menu commands of both kits reach the core through
// the invokable methods below, named as the menus name them. Main thread.
#include "IFunctionKitController.h"

#include <QObject>

class ISynchronizeController;
class MainWndController;
class SynchronPanes;

class SynchronKitController : public QObject, public IFunctionKitController {
    Q_OBJECT
public:
    SynchronKitController(MainWndController* hub, ISynchronizeController* core, SynchronPanes* panes,
                          QObject* parent = nullptr);
    ~SynchronKitController() override;

    // Kit 3 or 4 is the kit on display.
    static bool isShown();

    // ---- IFunctionKitController
    void validateButtons() override;
    void validateStatusString() override;
    void validateWindowHeader() override;
    void validateProcessIndicator() override;
    void validateScheduleSuspenderControls() override;
    void globalControllerRedraw() override;
    void prepareButtons() override;
    void volumeBaseUpdated() override;
    void mainButtonClickedOn(QObject* sender) override;
    void eventFunctionKitChanged() override;
    void eventProjectChanged() override;
    void reloadProjectList() override;
    void projectListRedraw() override;
    void actAddProject(QObject* sender) override;
    void actDuplicateProject(QObject* sender) override;
    void actDeleteProject(QObject* sender) override;
    void actShowProjectProperties(QObject* sender) override;
    void actSetProjectColorLabel(QObject* sender) override;
    bool isCurrentProjectInProcess() const override;

    // ---- The menus' commands of kits 3 and 4
    Q_INVOKABLE void toggleCurrentProjectProcessState();
    Q_INVOKABLE void showSynchronProperties(QObject* sender);
    Q_INVOKABLE void actChooseFirstFolder(QObject* sender);
    Q_INVOKABLE void actChooseSecondFolder(QObject* sender);
    Q_INVOKABLE void actSynchAnalyze(QObject* sender);
    Q_INVOKABLE void actSyncCheckAllSelected(QObject* sender);
    Q_INVOKABLE void actSyncUncheckAllSelected(QObject* sender);
    Q_INVOKABLE void actSyncCheckAll(QObject* sender);
    Q_INVOKABLE void actSyncUncheckAll(QObject* sender);
    Q_INVOKABLE void actSyncShowInFinder(QObject* sender);
    Q_INVOKABLE void actCloneCheckAllSelected(QObject* sender);
    Q_INVOKABLE void actCloneUncheckAllSelected(QObject* sender);
    Q_INVOKABLE void actCloneCheckAll(QObject* sender);
    Q_INVOKABLE void actCloneUncheckAll(QObject* sender);
    Q_INVOKABLE void actCloneShowInFinder(QObject* sender);
    Q_INVOKABLE void processCurrentProjectCloneASR();
    Q_INVOKABLE void processCurrentProjectCloneRSYNC();
    Q_INVOKABLE void cloneStatusDataPrint();

private:
    void engageAgent();

    MainWndController* m_hub;
    ISynchronizeController* m_core;
    SynchronPanes* m_panes;
};
