#pragma once
// The archive kit's pane (function kit 2) over its headless cores, built from the same widgets as the
// other kits' panes: the project list (rows with the colour strip, the bold name over the last build
// date, the run wheel; reordered by dragging) with its +, - and properties buttons, the content
// outline of the current project with its "File+", "File-", "Apps Data+", "View Content" and
// "Restore" buttons, and the status area with the process bar, the log and the scheduler buttons;
// the kit's status line is the main window's. The detail sheet and the restore sheet open over the
// main window. It is the archive window's host (IArchiveWindowHost: redraws and the user's answers)
// and answers the kit's commands for the hub.
//
// Object names: "archivePane", "projectList", "addProject", "deleteProject", "projectProperties",
// "contentOutline", "addContent", "removeContent", "appsData", "restore", "viewContent",
// "processIndicator", "logWindowButton", "scheduleSuspendResumeButton", "archiveStatusView".
#include "CBackupContainer.h"
#include "IArchiveWindowHost.h"
#include "IBackupView.h"
#include "IDDOutlineView.h"
#include "IDetailedContentDrawerController.h"
#include "IFunctionKitController.h"
#include "QVRunLineHub.h"

#include <QObject>
#include <QPointer>

#include <vector>

#include <functional>

class ArchiveContentModel;
class ArchiveProjectList;
class ArchiveProjectListModel;
class IDDImageView;
class IQV3ProjectCell;
class IQV3ProjectListView;
class PXBigButton;
class QMenu;
class QV3ProcessIndicator;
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
    IQV3ProjectListView* projectListView() const { return m_list; }
    ArchiveProjectListModel* projectListModel() const { return m_listModel; }
    QMenu* templateMenu() const { return m_templateMenu; }
    // What the kit's status line says (the main window shows it while the kit shows).
    QString statusLine() const;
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
    void treeWillChange(IBackup* runner, bool topLevelStays) override;
    void treeDidChange(IBackup* runner) override;

    // ---- IFunctionKitController
    void validateButtons() override { validateControls(); }
    void validateStatusString() override;
    void validateProcessIndicator() override;
    void validateScheduleSuspenderControls() override;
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
    void configureProjectCell(IQV3ProjectCell* cell, const QModelIndex& index);

    MainWndController* m_hub;
    ICoordinator* m_coordinator;
    ArchiveProjectList* m_projects;
    IBContentViewController* m_content;
    IBContentViewController* m_restore;
    QPointer<QWidget> m_mainWindow;
    MainWndControllerBurning* m_burning = nullptr;

    QWidget* m_left = nullptr;
    QWidget* m_right = nullptr;
    IQV3ProjectListView* m_list = nullptr;
    ArchiveProjectListModel* m_listModel = nullptr;
    IQV3ProjectCell* m_listCell = nullptr;
    PXBigButton* m_addProject = nullptr;
    PXBigButton* m_deleteProject = nullptr;
    PXBigButton* m_properties = nullptr;
    IDDOutlineView* m_outline = nullptr;
    ArchiveContentModel* m_model = nullptr;
    PXBigButton* m_addContent = nullptr;
    PXBigButton* m_removeContent = nullptr;
    PXBigButton* m_appsData = nullptr;
    QMenu* m_templateMenu = nullptr;
    std::vector<IDDImageView*> m_templateButtons;
    PXBigButton* m_restoreButton = nullptr;
    PXBigButton* m_viewContent = nullptr;
    IQVProcessIndicatorView* m_indicator = nullptr;
    PXBigButton* m_logButton = nullptr;
    PXBigButton* m_scheduleSuspender = nullptr;
    QWidget* m_status = nullptr;
    // The scheduler's state for its button.
    QVRunLineHub m_scheduler;
    IDetailedContentDrawerController m_details;
    QPointer<DetailedContentWindow> m_detailsSheet;
    QPointer<RestoreDetailsDialog> m_restoreSheet;
    PropertiesOpener m_propertiesOpener;
    PropertiesCoreSetup m_propertiesCoreSetup;
    bool m_filling = false;
};
