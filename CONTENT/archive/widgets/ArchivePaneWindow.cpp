#include "ArchivePaneWindow.h"

#include "ArchiveContentModel.h"
#include "ArchiveProjectList.h"
#include "ArchivePropertiesDialog.h"
#include "CBackup.h"
#include "CBackupContainer.h"
#include "CBackupItem.h"
#include "DetailedContentWindow.h"
#include "IBContentViewController.h"
#include "IBSettingsViewController.h"
#include "IBackup3Container.h"
#include "IBViewController.h"
#include "IBackup.h"
#include "ICoordinator.h"
#include "RestoreDetailsDialog.h"

#include "ColorMenuItems.h"
#include "IAgentTool.h"
#include "ICommon.h"
#include "IInputDialog.h"
#include "IOpenDialog.h"
#include "ISaveDialog.h"
#include "IQVProcessIndicatorView.h"
#include "IVolumeBase.h"
#include "ITemplateTool.h"
#include "MainWndController.h"
#include "MainWndControllerBurning.h"
#include "QVFormat.h"
#include "platform/FileManager.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The properties sheet asks the kit's coordinator for names, folders and colours, and the launcher
// for a project that now runs by itself.
class CoordinatorSettingsHost : public IBSettingsHost {
public:
    explicit CoordinatorSettingsHost(ICoordinator* coordinator) : m_coordinator(coordinator) {}
    bool isUniqueNameExcludeProject(const QString& name, const CBackup* excluded) const override
    {
        return m_coordinator->isUniqueName(name, excluded);
    }
    bool chooseDestPathByUser(const ILocationPtr& location) override
    {
        return location && m_coordinator->chooseDestPathByUser(*location);
    }
    void setCurrentBackupColor(const QColor& color) override { m_coordinator->setCurrentBackupColor(color); }
    void eventChangedCurrentBackup() override { m_coordinator->fullReloadBackupData(); }
    void setAgentAutostart(bool on) override { IAgentTool::shared()->setAgentAutostart(on); }
    // After OK everything is written: the list shows the new name, colour and schedule.
    void settingsSheetDidEnd(int returnCode) override
    {
        if (returnCode == 1)
            IArchiveWindowHost::shared().projectListRedraw();
    }

private:
    ICoordinator* m_coordinator;
};

QPushButton* button(QWidget* parent, const char* name, const QString& title, const QString& toolTip)
{
    auto* b = new QPushButton(title, parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(toolTip);
    return b;
}

void setUpOutline(QTreeView* view)
{
    view->setUniformRowHeights(true);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->header()->setStretchLastSection(false);
    view->header()->setSectionResizeMode(QHeaderView::Interactive);
    view->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    view->header()->setSectionsClickable(true);
    view->setColumnWidth(0, 28);
    view->setColumnWidth(2, 44);
    view->setColumnWidth(3, 150);
    view->setColumnWidth(4, 80);
}

} // namespace

ArchivePaneWindow::ArchivePaneWindow(MainWndController* hub, ICoordinator* coordinator, ArchiveProjectList* list,
                                     IBContentViewController* content, IBContentViewController* restore,
                                     QWidget* mainWindow)
    : m_hub(hub), m_coordinator(coordinator), m_projects(list), m_content(content), m_restore(restore),
      m_mainWindow(mainWindow), m_details(coordinator, content)
{
    build();
}

ArchivePaneWindow::~ArchivePaneWindow()
{
    delete m_detailsSheet.data();
    delete m_restoreSheet.data();
    delete m_left;
    delete m_right;
    delete m_status;
}

void ArchivePaneWindow::build()
{
    m_left = new QWidget;
    m_left->setObjectName(QStringLiteral("archivePane"));
    m_list = new QListWidget(m_left);
    m_list->setObjectName(QStringLiteral("projectList"));
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_list->setMinimumWidth(200);
    m_list->setIconSize(QSize(12, 12));
    m_list->setSpacing(2);
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_filling || row < 0)
            return;
        m_projects->selectRow(row);
        eventProjectChanged();
    });
    connect(m_list->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int from, int, const QModelIndex&, int to) {
                if (m_filling)
                    return;
                m_projects->moveBackupFrom(from, to);
                reloadProjectList();
                // The backup list's file keeps the order: saved now, not only at quit.
                if (IBackup3Container* backups = IBackup3Container::shared())
                    backups->save();
            });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { actShowProjectProperties(nullptr); });
    m_addProject = button(m_left, "addProject", QStringLiteral("+"), QVLocalized("Add new project"));
    m_deleteProject =
        button(m_left, "deleteProject", QStringLiteral("\u2212"), QVLocalized("Delete project from the list"));
    m_properties = button(m_left, "projectProperties", QVLocalized("Properties..."), QVLocalized("Setup project Properties"));
    connect(m_addProject, &QPushButton::clicked, this, [this] { actAddProject(nullptr); });
    connect(m_deleteProject, &QPushButton::clicked, this, [this] { actDeleteProject(nullptr); });
    connect(m_properties, &QPushButton::clicked, this, [this] { actShowProjectProperties(nullptr); });
    auto* leftColumn = new QVBoxLayout(m_left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->addWidget(m_list, 1);
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(m_addProject);
    listButtons->addWidget(m_deleteProject);
    listButtons->addStretch(1);
    listButtons->addWidget(m_properties);
    leftColumn->addLayout(listButtons);

    m_right = new QWidget;
    m_outline = new IDDOutlineView(m_right);
    m_outline->setObjectName(QStringLiteral("contentOutline"));
    m_model = new ArchiveContentModel(m_content, true, this);
    m_outline->setModel(m_model);
    m_outline->setRootIsDecorated(false);
    m_outline->setItemsExpandable(false);
    setUpOutline(m_outline);
    m_outline->setController(this);
    m_outline->setEmptyContentSource([this](QString* hint) { return m_content->isEmptyContentAndString(hint); });
    connect(m_outline->header(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == 0)
            m_content->toggleAllChecks();
    });
    connect(m_outline->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { m_content->selectionDidChange(int(m_outline->selectionModel()->selectedRows().size())); });
    // A reset keeps the view's selection model but empties it.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { m_content->selectionDidChange(0); });
    connect(m_outline, &IDDOutlineView::OutlineViewWillRemoveSelectedItems, this, [this] {
        // Items dragged to the trash leave the project, as "File-" does without asking.
        m_content->removeSelectedBy(selectedNodes(false));
        m_content->fillTopBackupContent(true);
        validateControls();
    });

    m_addContent = button(m_right, "addContent", QVLocalized("File+"), QVLocalized("Add file/folder to the project"));
    m_removeContent =
        button(m_right, "removeContent", QVLocalized("File-"), QVLocalized("Remove file/folder from the project"));
    m_appsData = new QToolButton(m_right);
    m_appsData->setObjectName(QStringLiteral("appsData"));
    m_appsData->setText(QVLocalized("Apps Data+"));
    m_appsData->setToolTip(QVLocalized("Add app data to the project"));
    m_appsData->setPopupMode(QToolButton::InstantPopup);
    m_appsData->setMenu(new QMenu(m_appsData));
    m_restoreButton = button(m_right, "restore", QVLocalized("Restore"),
                             QVLocalized("Choose one of the previous backups to restore"));
    m_viewContent = button(m_right, "viewContent", QVLocalized("View Content"),
                           QVLocalized("Show files/folders in this project"));
    connect(m_addContent, &QPushButton::clicked, this, &ArchivePaneWindow::actAddContentFile);
    connect(m_removeContent, &QPushButton::clicked, this, &ArchivePaneWindow::actDeleteContentFile);
    connect(m_restoreButton, &QPushButton::clicked, this, [this] { actRestoreProject(nullptr); });
    connect(m_viewContent, &QPushButton::clicked, this, &ArchivePaneWindow::actShowDatailedContent);

    m_indicator = new IQVProcessIndicatorView(m_right);
    m_indicator->setObjectName(QStringLiteral("processIndicator"));
    m_indicator->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_indicator->setToolTip(QVLocalized("Backup Now"));
    connect(m_indicator, &IQVProcessIndicatorView::mainButtonClickedOn, this, [this] { mainButtonClickedOn(nullptr); });

    auto* rightColumn = new QVBoxLayout(m_right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->addWidget(m_outline, 1);
    auto* contentButtons = new QHBoxLayout;
    contentButtons->addWidget(m_addContent);
    contentButtons->addWidget(m_removeContent);
    contentButtons->addWidget(m_appsData);
    contentButtons->addStretch(1);
    contentButtons->addWidget(m_viewContent);
    contentButtons->addWidget(m_restoreButton);
    rightColumn->addLayout(contentButtons);
    rightColumn->addWidget(m_indicator);

    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setTextFormat(Qt::PlainText);

    connect(m_content, &IBContentViewController::contentReloaded, this, [this] { validateControls(); });
    prepareTemplatesButton();
}

QWidget* ArchivePaneWindow::statusView() const { return m_status; }

RestoreDetailsDialog* ArchivePaneWindow::restoreSheet() const { return m_restoreSheet.data(); }

DetailedContentWindow* ArchivePaneWindow::detailsSheet() const { return m_detailsSheet.data(); }

QWidget* ArchivePaneWindow::dialogParent() const
{
    if (m_right && m_right->window() != m_right)
        return m_right->window();
    return m_mainWindow.data();
}

void ArchivePaneWindow::refresh()
{
    reloadProjectList();
    m_coordinator->fullReloadBackupData();
    validateStatusString();
}

QList<IBackupItem*> ArchivePaneWindow::selectedNodes(bool detailed) const
{
    const QTreeView* view = detailed && m_detailsSheet ? m_detailsSheet->outline() : m_outline;
    QModelIndexList rows = view->selectionModel() ? view->selectionModel()->selectedRows() : QModelIndexList();
    std::sort(rows.begin(), rows.end(), [view](const QModelIndex& a, const QModelIndex& b) {
        return view->visualRect(a).top() < view->visualRect(b).top();
    });
    QList<IBackupItem*> nodes;
    auto* model = static_cast<ArchiveContentModel*>(view->model());
    for (const QModelIndex& index : rows)
        nodes << model->nodeAt(index);
    return nodes;
}

qint64 ArchivePaneWindow::selectedRowCount(bool detailedContentSheet) const
{
    return selectedNodes(detailedContentSheet && isDetailedContentSheetAttached()).size();
}

// ---------------------------------------------------------------------------------------------
// IArchiveWindowHost

void ArchivePaneWindow::validateControls()
{
    CBackup* project = m_coordinator->currentBackup();
    const bool running = m_coordinator->isBackupRunning();
    m_deleteProject->setEnabled(project && !running);
    m_properties->setEnabled(project && !running);
    m_addContent->setEnabled(project && !running);
    m_appsData->setEnabled(project && !running && !m_appsData->menu()->isEmpty());
    m_removeContent->setEnabled(project && !running && selectedRowCount(false) > 0);
    m_viewContent->setEnabled(project && project->count() > 0);
    m_restoreButton->setEnabled(project && !running && project->getArchCount() > 0);
    validateProcessIndicator();
    m_outline->viewport()->update();
}

void ArchivePaneWindow::contentSelectionDidChange()
{
    m_removeContent->setEnabled(m_coordinator->currentBackup() && !m_coordinator->isBackupRunning()
                                && selectedRowCount(false) > 0);
}

void ArchivePaneWindow::syncBackupsSelectionWithData() { reloadProjectList(); }

void ArchivePaneWindow::projectListRedraw() { reloadProjectList(); }

void ArchivePaneWindow::reloadContentViewData(IBackup* runner)
{
    if (runner)
        m_content->fullReloadContentData(runner);
    else {
        m_content->setIBackup(nullptr);
        m_content->fillTopBackupContent(true);
        emit m_content->contentReloaded();
    }
}

IBackup* ArchivePaneWindow::deleteBackupAndGetCurrent(IBackup* runner)
{
    return m_projects->deleteBackupAndGetCurrent(runner);
}

bool ArchivePaneWindow::isDetailedContentSheetAttached() const { return m_detailsSheet && m_detailsSheet->isVisible(); }

void ArchivePaneWindow::reloadProjectList()
{
    m_filling = true;
    m_list->clear();
    for (IBackup* runner : m_projects->projectList()) {
        CBackup* project = runner->getBackup();
        if (!project)
            continue;
        const QDateTime built = project->lastBuiltDate();
        const QString date = built.isValid() ? ICommon::generalStringFromDateTime(built) : QVLocalized("Never done");
        auto* item = new QListWidgetItem(QStringLiteral("%1\n%2").arg(project->getName(), date), m_list);
        item->setToolTip(QVFormat(QVLocalized("Project: %@"), project->getName()));
        QPixmap swatch(12, 12);
        swatch.fill(project->getColor().isValid() ? project->getColor() : QColor(Qt::transparent));
        item->setIcon(QIcon(swatch));
    }
    const int row = m_projects->currentRow();
    if (row >= 0)
        m_list->setCurrentRow(row);
    m_filling = false;
    validateControls();
}

void ArchivePaneWindow::showProperties(CBackup* project)
{
    if (!project)
        return;
    if (m_propertiesOpener) {
        m_propertiesOpener(project, dialogParent());
        return;
    }
    // The sheet, its core and its host live while it shows and go when it closes.
    auto host = std::make_shared<CoordinatorSettingsHost>(m_coordinator);
    auto core = std::make_shared<IBSettingsViewController>(host.get());
    if (m_propertiesCoreSetup)
        m_propertiesCoreSetup(*core);
    auto* sheet = new ArchivePropertiesDialog(core.get(), dialogParent());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->followVolumeBase(&IVolumeBase::shared());
    connect(sheet, &QObject::destroyed, this, [host, core] {});
    if (!core->showWindowForBackup(project)) {
        sheet->deleteLater();
        return;
    }
    sheet->openForCore();
}

void ArchivePaneWindow::showRestoreSheet(CBackup* project)
{
    if (!project)
        return;
    if (!m_restoreSheet)
        m_restoreSheet = new RestoreDetailsDialog(m_restore, dialogParent());
    m_restoreSheet->openFor(project);
}

QString ArchivePaneWindow::inputText(const QString& title, const QString& comment, const QString& defaultText)
{
    return IInputDialog::sharedInputDialog()->executeTitle(title, comment, defaultText, dialogParent());
}

QStringList ArchivePaneWindow::chooseOpenPaths(const ArchiveOpenRequest& request)
{
    IOpenDialog* dialog = IOpenDialog::shared();
    dialog->setFileTypes(request.fileTypes);
    dialog->setParentWindow(dialogParent());
    if (!dialog->executePrompt(request.prompt, request.buttonTitle, request.startPath, request.chooseFolders,
                               request.chooseFiles, request.multiple))
        return {};
    return dialog->filenames();
}

QString ArchivePaneWindow::chooseSavePath(const QString& proposedName, const QString& extension)
{
    ISaveDialog* dialog = ISaveDialog::sharedSaveDialog();
    dialog->setDefaultFileName(proposedName + QLatin1Char('.') + extension);
    dialog->setParentWindow(dialogParent());
    return dialog->executePrompt(QString(), QVLocalized("Save"), QString(), false, true, false);
}

int ArchivePaneWindow::runAlert(const QString& title, const QString& text, const QStringList& buttons)
{
    QMessageBox box(dialogParent());
    box.setIcon(QMessageBox::Warning);
    box.setText(title);
    box.setInformativeText(text);
    QList<QAbstractButton*> made;
    for (qsizetype i = 0; i < buttons.size(); ++i)
        made << box.addButton(buttons.at(i), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    if (!made.isEmpty())
        box.setDefaultButton(static_cast<QPushButton*>(made.first()));
    box.exec();
    return int(made.indexOf(box.clickedButton()));
}

void ArchivePaneWindow::buildSelectedBackups()
{
    CBackupContainer::m_globalBackupContainer.buildSelectedBackups(this);
    validateControls();
}

void ArchivePaneWindow::restoreSelectedBackups(const QString& folder, const std::optional<QStringList>& list,
                                               bool fromSelectedArchive)
{
    CBackupContainer::m_globalBackupContainer.restoreSelectedBackups(this, folder, list,
                                                                     fromSelectedArchive);
    validateControls();
}

void ArchivePaneWindow::stopTar()
{
    CBackupContainer::m_globalBackupContainer.stopTar();
    validateControls();
}

bool ArchivePaneWindow::burnDisc(int volumeNumber)
{
    return m_burning && m_burning->burnDisc(volumeNumber);
}

bool ArchivePaneWindow::kilnarDisc(int volumeNumber)
{
    return m_burning && m_burning->kilnarDisc(volumeNumber);
}

bool ArchivePaneWindow::confirmRestoreToOriginalPlaces()
{
    return runAlert(QVLocalized("Warning! The existing files may be replaced with the same ones from the backup during "
                                "the operation."),
                    QVLocalized("Would you like to continue?"), {QVLocalized("Continue"), QVLocalized("Cancel")})
        == 0;
}

// ---------------------------------------------------------------------------------------------
// IDDOutlineViewController

void ArchivePaneWindow::addFilesToContent(const QStringList& paths)
{
    m_coordinator->addFilesToContent(paths);
    validateControls();
}

void ArchivePaneWindow::addTemplateToContent(const QString& templateName, const QIcon&)
{
    if (m_coordinator->isBackupRunning()) {
        QApplication::beep();
        return;
    }
    m_coordinator->addTemplateToContent(templateName);
    validateControls();
    validateStatusString();
}

bool ArchivePaneWindow::isBackupRunning() { return m_coordinator->isBackupRunning(); }

bool ArchivePaneWindow::isDragAndDrop() { return m_coordinator->currentBackup() && m_coordinator->isDragAndDrop(); }

void ArchivePaneWindow::reloadViewData() { m_coordinator->reloadViewData(); }

// ---------------------------------------------------------------------------------------------
// IBackupView

void ArchivePaneWindow::eventChangedProjectStatus(IBackup* runner)
{
    // A run that began or ended changes the rows' dates, the buttons and the status line.
    reloadProjectList();
    validateStatusString();
    if (m_hub)
        m_hub->funcSelectorRedraw();
    emit projectStatusChanged(runner);
}

void ArchivePaneWindow::processIndicatorPositionCollect(IBackup* runner)
{
    if (m_hub && runner)
        m_hub->DIIProcessIndicatorPositionCollect(runner->processingCodeString(), runner->indicatorPositionForGlobal());
}

void ArchivePaneWindow::funcSelectorRedraw()
{
    if (m_hub)
        m_hub->funcSelectorRedraw();
}

IBackup* ArchivePaneWindow::currentBackup() const { return m_coordinator->currentRunner(); }

// ---------------------------------------------------------------------------------------------
// IFunctionKitController

void ArchivePaneWindow::validateStatusString()
{
    IBackup* runner = m_coordinator->currentRunner();
    QString text = runner ? runner->lastStatusString() : QString();
    if (runner && text.isEmpty())
        text = runner->isReadyForInterface() ? QVLocalized("Ready") : QString();
    m_status->setText(text);
}

void ArchivePaneWindow::validateProcessIndicator()
{
    IBackup* runner = m_coordinator->currentRunner();
    m_indicator->setStateButton(m_coordinator->buttonState(), runner ? runner->indicatorPosition() : 0.0);
    m_indicator->update();
}

void ArchivePaneWindow::eventProjectChanged()
{
    m_coordinator->fullReloadBackupData();
    validateStatusString();
    if (m_hub)
        m_hub->validateWindowHeader();
}

void ArchivePaneWindow::prepareButtons() { prepareTemplatesButton(); }

void ArchivePaneWindow::prepareTemplatesButton()
{
    QMenu* menu = m_appsData->menu();
    menu->clear();
    ITemplateTool* tool = ITemplateTool::shared();
    for (qint64 i = 0; tool && i < tool->count(); ++i) {
        const QString name = tool->templateName(i);
        // Photo libraries of the outside photo programs are never on this system.
        if (name == QLatin1String("Photos") || name == QLatin1String("iPhoto"))
            continue;
        QAction* action = menu->addAction(QVLocalized(name));
        connect(action, &QAction::triggered, this, [this, name] { addTemplateToContent(name, QIcon()); });
    }
}

void ArchivePaneWindow::mainButtonClickedOn(QObject*)
{
    m_coordinator->mainButtonClickedOn();
    validateControls();
}

void ArchivePaneWindow::actAddProject(QObject*)
{
    m_projects->actAddProject();
    reloadProjectList();
}

void ArchivePaneWindow::actDuplicateProject(QObject*)
{
    m_projects->actDuplicateProject();
    reloadProjectList();
}

void ArchivePaneWindow::actDeleteProject(QObject*)
{
    m_projects->actDeleteProject();
    eventProjectChanged();
}

void ArchivePaneWindow::actShowProjectProperties(QObject*) { showProperties(m_coordinator->currentBackup()); }

void ArchivePaneWindow::actSetProjectColorLabel(QObject* sender)
{
    // Only a menu item with a colour row's tag carries a colour; anything else changes nothing.
    const std::optional<int> tag = colorLabelTagOf(sender);
    if (!tag)
        return;
    m_projects->actSetProjectColorLabel(*tag);
    reloadProjectList();
}

void ArchivePaneWindow::actRestoreProject(QObject*) { showRestoreSheet(m_coordinator->currentBackup()); }

bool ArchivePaneWindow::isCurrentProjectInProcess() const { return m_coordinator->isBackupRunning(); }

// ---------------------------------------------------------------------------------------------
// Content commands

void ArchivePaneWindow::actAddContentFile() { m_projects->addContentMenuItem(); }

void ArchivePaneWindow::actDeleteContentFile()
{
    if (!m_projects->actDeleteContentFile())
        return;
    m_content->removeSelectedBy(selectedNodes(false));
    m_content->fillTopBackupContent(true);
    m_coordinator->changedCurrentBackupContent();
    validateControls();
    validateStatusString();
}

void ArchivePaneWindow::actShowDatailedContent()
{
    CBackup* project = m_coordinator->currentBackup();
    if (project && project->loadLevel() != cbllFull) {
        project->reload();
        m_content->fillTopBackupContent(true);
        if (IBackup* runner = m_coordinator->currentRunner())
            runner->registerExternalChange(becItemsChanged);
    }
    if (!m_detailsSheet) {
        m_detailsSheet = new DetailedContentWindow(&m_details, dialogParent());
        setUpOutline(m_detailsSheet->outline());
        m_detailsSheet->outline()->setTreePosition(1);
        connect(m_detailsSheet, &QDialog::finished, this, [this] { validateStatusString(); });
    }
    m_content->fullReloadContentData(m_coordinator->currentRunner());
    m_detailsSheet->showWindowForParentWindow();
}

void ArchivePaneWindow::actRevealInFinder()
{
    const QList<IBackupItem*> rows = selectedNodes(isDetailedContentSheetAttached());
    if (!m_coordinator->currentBackup() || rows.isEmpty() || !rows.first() || !rows.first()->getBackupItem())
        return;
    const QString path = rows.first()->getBackupItem()->getAbsolutePath();
    if (QFileInfo::exists(path))
        platform::FileManager::showItems({path});
    else
        runAlert(QVLocalized("File or folder not found"), QString(), {QVLocalized("OK")});
}

void ArchivePaneWindow::setIncludedForSelectedRows(bool ticked)
{
    if (!m_coordinator->currentBackup())
        return;
    m_content->setIncludedForRows(selectedNodes(isDetailedContentSheetAttached()), ticked);
    validateControls();
}

void ArchivePaneWindow::checkAllSelected() { setIncludedForSelectedRows(true); }

void ArchivePaneWindow::uncheckAllSelected() { setIncludedForSelectedRows(false); }

void ArchivePaneWindow::checkAll()
{
    m_content->checkAll();
    validateControls();
}

void ArchivePaneWindow::uncheckAll()
{
    m_content->uncheckAll();
    validateControls();
}

// ---------------------------------------------------------------------------------------------
// Project files and the archive queue

void ArchivePaneWindow::actSaveCurrentBackupToFile() { m_projects->saveCurrentBackupToFile(); }

void ArchivePaneWindow::openBackupFromFile()
{
    m_projects->openBackupFromFile();
    reloadProjectList();
}

void ArchivePaneWindow::startBackup()
{
    if (m_coordinator->isBackupRunning())
        stopTar();
    else
        m_coordinator->clickOnBB();
}

void ArchivePaneWindow::currentProjectMoved()
{
    reloadProjectList();
    eventProjectChanged();
}

void ArchivePaneWindow::prevBackup()
{
    m_coordinator->prevBackup();
    currentProjectMoved();
}

void ArchivePaneWindow::nextBackup()
{
    m_coordinator->nextBackup();
    currentProjectMoved();
}

void ArchivePaneWindow::toTable(void (IBViewController::*command)())
{
    if (IBViewController* table = m_coordinator->viewController())
        (table->*command)();
}

void ArchivePaneWindow::buildBackup() { toTable(&IBViewController::buildBackup); }

void ArchivePaneWindow::stopAll() { toTable(&IBViewController::stopAll); }

void ArchivePaneWindow::restoreFromBackupToOriginal() { toTable(&IBViewController::restoreFromBackupToOriginal); }

void ArchivePaneWindow::restoreFromBackupToFolder() { toTable(&IBViewController::restoreFromBackupToFolder); }
