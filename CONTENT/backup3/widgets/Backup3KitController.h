#pragma once
// Kit 1 of the main window: the backup pane's core (IBackup3Controller) and its window joined to the
// hub. It answers the kit-controller protocol and the backup kit's menu commands by passing them to
// the core, and connects the core's outside ends: the status line and the window title (the main
// window's, while kit 1 is shown), the log window, the scheduler's state and switch, and the
// launcher that the first trigger of a project engages. Main thread.
#include "IFunctionKitController.h"

#include <QObject>

class Backup3PaneWindow;
class IBackup3Controller;
class MainWndController;

class Backup3KitController : public QObject, public IFunctionKitController {
    Q_OBJECT
public:
    // The window may be none (the core then shows nothing and asks nothing).
    Backup3KitController(MainWndController* hub, IBackup3Controller* pane, Backup3PaneWindow* window,
                         QObject* parent = nullptr);
    ~Backup3KitController() override;

    IBackup3Controller* pane() const { return m_pane; }
    Backup3PaneWindow* window() const { return m_window; }
    // Kit 1 is the kit on display.
    static bool isShown();

    // ---- IFunctionKitController
    void validateButtons() override;
    void validateStatusString() override;
    void validateWindowHeader() override;
    void validateProcessIndicator() override;
    void validateScheduleSuspenderControls() override;
    void eventFunctionKitChanged() override;
    void eventProjectChanged() override;
    void reloadProjectList() override;
    void reloadFileList() override;
    void refreshFileListFromDisk() override;
    void projectListRedraw() override;
    void globalControllerRedraw() override;
    void prepareButtons() override;
    void volumeBaseUpdated() override;
    void mainButtonClickedOn(QObject* sender) override;
    void actAddProject(QObject* sender) override;
    void actDuplicateProject(QObject* sender) override;
    void actDeleteProject(QObject* sender) override;
    void actShowProjectProperties(QObject* sender) override;
    // The colour of the sender's tag (its "tag" property, else its data).
    void actSetProjectColorLabel(QObject* sender) override;
    void actRestoreProject(QObject* sender) override;
    bool isCurrentProjectInProcess() const override;

    // ---- The backup kit's other menu commands (called by name)
    Q_INVOKABLE void actRestoreExternal(QObject* sender);
    Q_INVOKABLE void actAddContentMenuItem(QObject* sender);
    Q_INVOKABLE void actDeleteContentMenuItem(QObject* sender);
    Q_INVOKABLE void actRevealInFinderItem(QObject* sender);
    Q_INVOKABLE void checkAllSelected();
    Q_INVOKABLE void uncheckAllSelected();
    Q_INVOKABLE void checkAll();
    Q_INVOKABLE void uncheckAll();

    // The first project that gets a schedule or a mount trigger switches the scheduler on while the
    // launcher is not in use yet.
    void engageAgent();

private:
    // The check boxes changed from a menu: drawn again and kept.
    void checksChanged();

    MainWndController* m_hub;
    IBackup3Controller* m_pane;
    Backup3PaneWindow* m_window;
};
