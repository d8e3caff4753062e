#pragma once
// The archive kit's pane (function kit 2) over its headless cores: the project list (rows
// reordered by dragging), the content outline of the current project with its "File+", "File-",
// "Apps Data+", "Restore" and "View Content" buttons, the process button and the status line; the
// detail sheet and the restore sheet open over the main window. It is the archive window's host
// (IArchiveWindowHost: redraws and the user's answers) and answers the kit's commands for the hub.
//
// Object names: "archivePane", "projectList", "addProject", "deleteProject", "projectProperties",
// "contentOutline", "addContent", "removeContent", "appsData", "restore", "viewContent",
// "processIndicator", "status".
#include "CBackupContainer.h"
#include "IArchiveWindowHost.h"
#include "IBackupView.h"
#include "IDDOutlineView.h"
#include "IDetailedContentDrawerController.h"
#include "IFunctionKitController.h"

#include <QObject>
#include <QPointer>

#include <functional>

class ArchiveContentModel;
class ArchiveProjectList;
class CBackup;
class DetailedContentWindow;
class IBContentViewController;
class IBSettingsViewController;
class IBViewController;
class ICoordinator;
class IQVProcessIndicatorView;
class MainWndController;
class MainWndControllerBurning;
class QDialog;
class QLabel;
class QListWidget;
class QPushButton;
class QToolButton;
class RestoreDetailsDialog;

class ArchivePaneWindow : public QObject,
                          public IArchiveWindowHost,
                          public CBackupProcessController,
                          public IBackupView,
                          public IDDOutlineViewController,
                          public IFunctionKitController {
    Q_OBJECT
public:
    ArchivePaneWindow(MainWndController* hub, ICoordinator* coordinator, ArchiveProjectList* list,
                      IBContentViewController* content, IBContentViewController* restore, QWidget* mainWindow = nullptr);
    ~ArchivePaneWindow() override;

    // The parts the main window places in the kit's areas.
    QWidget* listView() const { return m_left; }
    QWidget* contentView() const { return m_right; }
    QWidget* statusView() const;
    IDDOutlineView* contentOutline() const { return m_outline; }
    QListWidget* projectListView() const { return m_list; }
    RestoreDetailsDialog* restoreSheet() const;
    DetailedContentWindow* detailsSheet() const;
    // Rows selected in the main outline, or in the detail sheet while it is open.
    qint64 selectedRowCount(bool detailedContentSheet) const;
    // The archive properties dialog (another part of the window); none: the command does nothing.
    using PropertiesOpener = std::function<void(CBackup* project, QWidget* parent)>;
    void setPropertiesOpener(PropertiesOpener opener) { m_propertiesOpener = std::move(opener); }
    // Prepares the core of each properties sheet before it opens (where its volumes come from).
    using PropertiesCoreSetup = std::function<void(IBSettingsViewController& core)>;
    void setPropertiesCoreSetup(PropertiesCoreSetup setup) { m_propertiesCoreSetup = std::move(setup); }
    void setMainWindow(QWidget* window) { m_mainWindow = window; }
    void refresh();

    // ---- IArchiveWindowHost
    void validateControls() override;
    void contentSelectionDidChange() override;
    void syncBackupsSelectionWithData() override;
    void projectListRedraw() override;
    void reloadContentViewData(IBackup* runner) override;
    IBackup* deleteBackupAndGetCurrent(IBackup* runner) override;
    bool isDetailedContentSheetAttached() const override;
    void reloadProjectList() override;
    void showProperties(CBackup* project) override;
    void showRestoreSheet(CBackup* project) override;
    QString inputText(const QString& title, const QString& comment, const QString& defaultText) override;
    QStringList chooseOpenPaths(const ArchiveOpenRequest& request) override;
    QString chooseSavePath(const QString& proposedName, const QString& extension) override;
    int runAlert(const QString& title, const QString& text, const QStringList& buttons) override;
    void buildSelectedBackups() override;
    void restoreSelectedBackups(const QString& folder, const std::optional<QStringList>& list,
                                bool fromSelectedArchive) override;
    void stopTar() override;

    // ---- CBackupProcessController (the container's questions during a run)
    // Archives go to disc through the burning part of the main window controller (not owned); without
    // one nothing is burnt.
    void setBurning(MainWndControllerBurning* burning) { m_burning = burning; }
    bool burnDisc(int volumeNumber) override;
    bool kilnarDisc(int volumeNumber) override;
    bool confirmRestoreToOriginalPlaces() override;

    // ---- IDDOutlineViewController
    void addFilesToContent(const QStringList& paths) override;
    void addTemplateToContent(const QString& templateName, const QIcon& icon) override;
    bool isBackupRunning() override;
    bool isDragAndDrop() override;
    void reloadViewData() override;

    // ---- IBackupView (what the archive runners tell the window)
    void eventChangedProjectStatus(IBackup* runner) override;
    void processIndicatorPositionCollect(IBackup* runner) override;
    void funcSelectorRedraw() override;
    IBackup* currentBackup() const override;

    // ---- IFunctionKitController
    void validateButtons() override { validateControls(); }
    void validateStatusString() override;
    void validateProcessIndicator() override;
    void eventFunctionKitChanged() override { refresh(); }
    void eventProjectChanged() override;
    void prepareButtons() override;
    void mainButtonClickedOn(QObject* sender) override;
    void actAddProject(QObject* sender) override;
    void actDuplicateProject(QObject* sender) override;
    void actDeleteProject(QObject* sender) override;
    void actShowProjectProperties(QObject* sender) override;
    void actSetProjectColorLabel(QObject* sender) override;
    void actRestoreProject(QObject* sender) override;
    bool isCurrentProjectInProcess() const override;

signals:
    // A runner told the window that its state changed: a run began, advanced or ended.
    void projectStatusChanged(IBackup* runner);
public:

    // ---- Content commands of the kit (the main menu reaches them by name)
    Q_INVOKABLE void actAddContentFile();
    Q_INVOKABLE void actDeleteContentFile();
    Q_INVOKABLE void actShowDatailedContent();
    Q_INVOKABLE void actRevealInFinder();
    void prepareTemplatesButton();
    // The boxes of the selected rows (of the detail sheet while it shows), or of every row.
    Q_INVOKABLE void checkAllSelected();
    Q_INVOKABLE void uncheckAllSelected();
    Q_INVOKABLE void checkAll();
    Q_INVOKABLE void uncheckAll();

    // ---- Project files and the archive queue from the main menu
    Q_INVOKABLE void actSaveCurrentBackupToFile();
    Q_INVOKABLE void openBackupFromFile();
    // Stops the current project's run, else starts it as the process button does.
    Q_INVOKABLE void startBackup();
    Q_INVOKABLE void prevBackup();
    Q_INVOKABLE void nextBackup();
    Q_INVOKABLE void buildBackup();
    Q_INVOKABLE void stopAll();
    Q_INVOKABLE void restoreFromBackupToOriginal();
    Q_INVOKABLE void restoreFromBackupToFolder();

private:
    void build();
    QWidget* dialogParent() const;
    QList<class IBackupItem*> selectedNodes(bool detailed) const;
    void setIncludedForSelectedRows(bool ticked);
    // A command of the archive project table controller.
    void toTable(void (IBViewController::*command)());
    void currentProjectMoved();

    MainWndController* m_hub;
    ICoordinator* m_coordinator;
    ArchiveProjectList* m_projects;
    IBContentViewController* m_content;
    IBContentViewController* m_restore;
    QPointer<QWidget> m_mainWindow;
    MainWndControllerBurning* m_burning = nullptr;

    QWidget* m_left = nullptr;
    QWidget* m_right = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_addProject = nullptr;
    QPushButton* m_deleteProject = nullptr;
    QPushButton* m_properties = nullptr;
    IDDOutlineView* m_outline = nullptr;
    ArchiveContentModel* m_model = nullptr;
    QPushButton* m_addContent = nullptr;
    QPushButton* m_removeContent = nullptr;
    QToolButton* m_appsData = nullptr;
    QPushButton* m_restoreButton = nullptr;
    QPushButton* m_viewContent = nullptr;
    IQVProcessIndicatorView* m_indicator = nullptr;
    QLabel* m_status = nullptr;
    IDetailedContentDrawerController m_details;
    QPointer<DetailedContentWindow> m_detailsSheet;
    QPointer<RestoreDetailsDialog> m_restoreSheet;
    PropertiesOpener m_propertiesOpener;
    PropertiesCoreSetup m_propertiesCoreSetup;
    bool m_filling = false;
};
