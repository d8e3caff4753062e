/*
 * Builds and drives the panes of the archive kit: the project list on the left, the content
 * outline on the right and the status row, with the sheets opened from them. User actions go to
 * the project list object, the coordinator or the content controller, which change the data; the
 * pane then refills its widgets, mostly through reloadProjectList(), which ends in
 * validateControls(). Runs report back through the IBackupView methods, and treeWillChange() and
 * treeDidChange() enclose a change of a project's tree. While m_filling is set, selection changes
 * in the list aren't taken for the user's choice.
 */
#include "ArchivePaneWindow.h"

#include "ArchiveContentModel.h"
#include "ArchiveProjectListModel.h"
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
#include "FunctionKit.h"
#include "IAgentTool.h"
#include "IColorUtil.h"
#include "IDDImageView.h"
#include "ICommon.h"
#include "IImageTextCell.h"
#include "IInputDialog.h"
#include "IOpenDialog.h"
#include "ISaveDialog.h"
#include "IQV3ProjectCell.h"
#include "IQV3ProjectListView.h"
#include "IQVProcessIndicatorView.h"
#include "IVolumeBase.h"
#include "ITemplateTool.h"
#include "MainWndController.h"
#include "MainWndControllerBurning.h"
#include "PXBigButton.h"
#include "QVMessageTables.h"
#include "QVOpenQuestions.h"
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
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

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
        // The coordinator takes a reference, so a null location is answered with false before it
        // is dereferenced.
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

// Tool tips of the buttons (the message tables' numbers) and their icon packs, as in the other kits.
constexpr int kTipAddProject = 0;
constexpr int kTipDeleteProject = 1;
constexpr int kTipProperties = 2;
constexpr int kTipRestore = 3;
constexpr int kTipAddFile = 4;
constexpr int kTipTemplates = 5;
// The template buttons beside "Apps Data+", in this order: photos, mail, music, documents and the
// address book.
constexpr const char* kTemplateButtons[] = {"Pictures", "Thunderbird", "Music", "Documents", "Evolution"};
constexpr int kTipDeleteFile = 6;
constexpr int kTipDetailedContent = 7;
constexpr int kTipLogWindow = 8;
constexpr int kIconAddProject = 5;
constexpr int kIconDeleteProject = 6;
constexpr int kIconProperties = 7;
constexpr int kIconLogWindow = 10;
constexpr int kIconSchedulerRunning = 11;
constexpr int kIconSchedulerStopped = 12;
constexpr int kBarHeight = 34;

PXBigButton* button(QWidget* parent, const char* name)
{
    auto* b = new PXBigButton(parent);
    b->setObjectName(QLatin1String(name));
    // The button takes no keyboard focus, so a click leaves the focus in the list or outline that
    // had it.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// A bar of buttons under a list or the outline, in the window colour of the appearance.
QWidget* makeBar(QWidget* parent, const QString& name)
{
    auto* bar = new QWidget(parent);
    bar->setObjectName(name);
    bar->setFixedHeight(kBarHeight);
    // Without this fill a plain child widget paints no background, and the window colour that
    // prepareButtons() puts into the palette wouldn't show.
    bar->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(4);
    return bar;
}

// The box column shows its box only: the current cell's focus frame would draw an empty light-blue
// box beside the box of the current row.
class CheckBoxCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->state &= ~QStyle::State_HasFocus;
    }
};

// Shared by the main outline and the one in the details sheet. The view must have its model
// already: the header can set a resize mode for section 1 only when that section exists.
void setUpOutline(QTreeView* view)
{
    // A view doesn't take ownership of its delegates, so the view is made their parent and deletes
    // them with itself.
    view->setItemDelegateForColumn(0, new CheckBoxCellDelegate(view));
    // Names shortened in the middle beside their icons, hidden items marked.
    auto* names = new IImageTextCell(view);
    names->setDotItemsHidden(true);
    view->setItemDelegateForColumn(1, names);
    // The view measures one row and takes that height for the others, which spares it measuring
    // long trees. It holds only as long as no row needs a height of its own.
    view->setUniformRowHeights(true);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->header()->setStretchLastSection(false);
    view->header()->setSectionResizeMode(QHeaderView::Interactive);
    // The name column takes the width the others leave. The others need 28 + 44 + 150 + 80 = 302
    // pixels, so in an outline 500 wide the names get 198.
    view->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    view->header()->setSectionsClickable(true);
    view->setColumnWidth(0, 28);
    view->setColumnWidth(2, 44);
    view->setColumnWidth(3, 150);
    view->setColumnWidth(4, 80);
}

} // namespace

// The objects passed in are used but not owned: the destructor deletes only the panes and sheets
// made here. The hub may be null and is tested before each use; the list, the coordinator and the
// two content controllers are used without a test and must be there.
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
    // The application's container outlives the window and keeps the controller of its last start.
    CBackupContainer::m_globalBackupContainer.forgetProcessController(this);
    // The details sheet works on m_details, a member of this object, and its parent is a window
    // that may live longer. So the sheets are deleted here, while the members still exist.
    delete m_detailsSheet.data();
    delete m_restoreSheet.data();
    // Deleting a pane deletes the widgets inside it and takes it out of any parent it was given.
    // The two models are children of this object and go later, after the views that show them.
    delete m_left;
    delete m_right;
    delete m_status;
}

// The order of steps counts. A view gets its model before its selection model is connected,
// because setModel() gives the view a new selection model and a connection to the earlier one
// would stay silent. prepareButtons() comes last, as it needs the buttons, both bars and the
// status row.
void ArchivePaneWindow::build()
{
    m_left = new QWidget;
    m_left->setObjectName(QStringLiteral("archivePane"));
    m_list = new IQV3ProjectListView(m_left);
    m_list->setObjectName(QStringLiteral("projectList"));
    m_listModel = new ArchiveProjectListModel(m_projects, this);
    m_list->setModel(m_listModel);
    m_listCell = new IQV3ProjectCell(m_list);
    m_listCell->setWillDisplayCell([this](IQV3ProjectCell* cell, const QModelIndex& index) {
        configureProjectCell(cell, index);
    });
    m_list->setItemDelegate(m_listCell);
    // Several projects can be selected: building, restoring and the properties act on all of them.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMinimumWidth(200);
    QHeaderView* columns = m_list->horizontalHeader();
    // The smallest width allowed must lie below the 6 pixels of the colour column, since a header
    // widens sections that are narrower than its minimum.
    columns->setMinimumSectionSize(4);
    columns->setSectionResizeMode(ArchiveProjectListModel::ColumnColor, QHeaderView::Fixed);
    columns->resizeSection(ArchiveProjectListModel::ColumnColor, 6);
    columns->setSectionResizeMode(ArchiveProjectListModel::ColumnName, QHeaderView::Stretch);
    columns->setSectionResizeMode(ArchiveProjectListModel::ColumnTimer, QHeaderView::Fixed);
    // Colour and timer are fixed, so the name gets the rest: at the list's least width of 200 that
    // is 200 - 6 - 30 = 164 pixels, before any scroll bar.
    columns->resizeSection(ArchiveProjectListModel::ColumnTimer, 30);
    // Rows move by dragging them between other rows.
    m_list->setDragEnabled(true);
    m_list->setAcceptDrops(true);
    m_list->viewport()->setAcceptDrops(true);
    m_list->setDragDropMode(QAbstractItemView::DragDrop);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_list->setDropIndicatorShown(true);
    // A table view by default lets a drop overwrite the cells it lands on. With this off, a
    // dragged project goes in between rows.
    m_list->setDragDropOverwriteMode(false);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList rows = m_list->selectionModel()->selectedRows();
        // Two changes are not a choice of the user: those that reloadProjectList() causes while it
        // fills the list, and an emptied selection. In the second case the projects chosen before
        // stay chosen.
        if (m_filling || rows.isEmpty())
            return;
        QList<int> selected;
        for (const QModelIndex& index : rows)
            selected << index.row();
        // The list object learns the rows first, because eventProjectChanged() then reloads the
        // content of whatever project is current.
        m_projects->selectRows(selected);
        eventProjectChanged();
    });
    // The list has moved the project; the rows show the new order once the drop is done.
    connect(m_listModel, &ArchiveProjectListModel::rowMoved, this, [this] {
        // The backup list's file keeps the order: saved now, not only at quit.
        if (IBackup3Container* backups = IBackup3Container::shared())
            backups->save();
        // The call is queued, so it runs from the event loop after the view has finished its drop;
        // refilling the model at once would change the rows while the view is still working with
        // them. With this object as the context, the call is dropped if the pane goes first.
        QMetaObject::invokeMethod(this, [this] { currentProjectMoved(); }, Qt::QueuedConnection);
    });
    connect(m_list, &IQV3ProjectListView::actShowProjectProperties, this, [this] { actShowProjectProperties(nullptr); });
    connect(m_list, &IQV3ProjectListView::actAddProject, this, [this] { actAddProject(nullptr); });
    connect(m_list, &IQV3ProjectListView::menuColorLabelSelect, this, [this](int tag) {
        m_projects->actSetProjectColorLabel(tag);
        reloadProjectList();
    });

    QWidget* listBar = makeBar(m_left, QStringLiteral("projectButtons"));
    m_addProject = button(listBar, "addProject");
    m_deleteProject = button(listBar, "deleteProject");
    m_properties = button(listBar, "projectProperties");
    for (PXBigButton* b : {m_addProject, m_deleteProject, m_properties}) {
        b->setFixedSize(30, 28);
        listBar->layout()->addWidget(b);
    }
    // makeBar() gives each bar a QHBoxLayout, which makes this cast valid; a plain QLayout has no
    // addStretch().
    static_cast<QHBoxLayout*>(listBar->layout())->addStretch(1);
    connect(m_addProject, &QAbstractButton::clicked, this, [this] { actAddProject(nullptr); });
    connect(m_deleteProject, &QAbstractButton::clicked, this, [this] { actDeleteProject(nullptr); });
    connect(m_properties, &QAbstractButton::clicked, this, [this] { actShowProjectProperties(nullptr); });
    auto* leftColumn = new QVBoxLayout(m_left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(0);
    leftColumn->addWidget(m_list, 1);
    leftColumn->addWidget(listBar);

    m_right = new QWidget;
    m_outline = new IDDOutlineView(m_right);
    m_outline->setObjectName(QStringLiteral("contentOutline"));
    m_model = new ArchiveContentModel(m_content, true, this);
    m_outline->setModel(m_model);
    // This model shows top-level rows only, so there is nothing to open, and branch marks would
    // only take room.
    m_outline->setRootIsDecorated(false);
    m_outline->setItemsExpandable(false);
    setUpOutline(m_outline);
    m_outline->setController(this);
    m_outline->setEmptyContentSource([this](QString* hint) { return m_content->isEmptyContentAndString(hint); });
    // A click on the heading of the box column toggles all the boxes; clicks on the other headings
    // are ignored here.
    connect(m_outline->header(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == 0)
            m_content->toggleAllChecks();
    });
    // selectedRows() gives one index for each fully selected row and not one for each cell, so its
    // size is the number of items selected.
    connect(m_outline->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { m_content->selectionDidChange(int(m_outline->selectionModel()->selectedRows().size())); });
    // A reset keeps the view's selection model but empties it.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { m_content->selectionDidChange(0); });
    connect(m_outline, &IDDOutlineView::OutlineViewWillRemoveSelectedItems, this, [this] {
        // Items dragged to the trash leave the project, as "File-" does without asking.
        m_content->removeSelectedBy(selectedNodes(false));
        // The refill follows the removal, because selectedNodes() reads the items from the rows as
        // they stood before it.
        m_content->fillTopBackupContent(true);
        validateControls();
    });

    QWidget* contentBar = makeBar(m_right, QStringLiteral("fileButtons"));
    m_addContent = button(contentBar, "addContent");
    m_removeContent = button(contentBar, "removeContent");
    m_appsData = button(contentBar, "appsData");
    m_templateMenu = new QMenu(m_appsData);
    m_templateMenu->setObjectName(QStringLiteral("templateMenu"));
    m_restoreButton = button(contentBar, "restore");
    m_viewContent = button(contentBar, "viewContent");
    connect(m_addContent, &QAbstractButton::clicked, this, &ArchivePaneWindow::actAddContentFile);
    connect(m_removeContent, &QAbstractButton::clicked, this, &ArchivePaneWindow::actDeleteContentFile);
    // popup() takes the place of the menu's top left corner, so that corner is raised by the
    // menu's height. A menu 120 high starts at 3 - 120 = -117 above the button's top, and its
    // lower edge overlaps the button by 3 pixels.
    connect(m_appsData, &QAbstractButton::clicked, this, [this] {
        // The menu opens upwards from the button, over the outline.
        m_templateMenu->popup(m_appsData->mapToGlobal(QPoint(0, 3 - m_templateMenu->sizeHint().height())));
    });
    connect(m_restoreButton, &QAbstractButton::clicked, this, [this] { actRestoreProject(nullptr); });
    connect(m_viewContent, &QAbstractButton::clicked, this, &ArchivePaneWindow::actShowDatailedContent);
    auto* barLayout = static_cast<QHBoxLayout*>(contentBar->layout());
    // The stretch after these three pushes the other two buttons to the right edge.
    // prepareTemplatesButton() later inserts the picture buttons directly after m_appsData, so
    // they stay on the left side of the stretch.
    for (PXBigButton* b : {m_addContent, m_removeContent, m_appsData})
        barLayout->addWidget(b);
    barLayout->addStretch(1);
    barLayout->addWidget(m_viewContent);
    barLayout->addWidget(m_restoreButton);

    auto* rightColumn = new QVBoxLayout(m_right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->setSpacing(0);
    rightColumn->addWidget(m_outline, 1);
    rightColumn->addWidget(contentBar);

    // The status area as in the other kits: the process bar, the log and the scheduler buttons. The
    // kit's status line is the main window's.
    m_status = new QWidget;
    m_status->setObjectName(QStringLiteral("archiveStatusView"));
    m_status->setFixedHeight(40);
    m_status->setAutoFillBackground(true);
    auto* statusRow = new QHBoxLayout(m_status);
    statusRow->setContentsMargins(8, 4, 8, 4);
    statusRow->setSpacing(8);
    m_indicator = new IQVProcessIndicatorView(m_status);
    m_indicator->setObjectName(QStringLiteral("processIndicator"));
    m_indicator->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_indicator->setMinimumHeight(28);
    m_indicator->setToolTip(QVLocalized("Backup Now"));
    connect(m_indicator, &IQVProcessIndicatorView::mainButtonClickedOn, this, [this] { mainButtonClickedOn(nullptr); });
    m_logButton = button(m_status, "logWindowButton");
    m_scheduleSuspender = button(m_status, "scheduleSuspendResumeButton");
    for (PXBigButton* b : {m_logButton, m_scheduleSuspender})
        b->setFixedSize(30, 30);
    connect(m_logButton, &QAbstractButton::clicked, this, [this] {
        if (m_hub)
            m_hub->showLogWindow();
    });
    connect(m_scheduleSuspender, &QAbstractButton::clicked, this, [this] {
        if (m_hub)
            m_hub->actScheduleSuspender();
    });
    statusRow->addWidget(m_indicator, 1);
    statusRow->addWidget(m_logButton);
    statusRow->addWidget(m_scheduleSuspender);
    // Both functions ask the global container each time they are called, so no copy of the agent's
    // state is kept here that could grow old.
    m_scheduler.setAgentStateSource([] { return CBackupContainer::m_globalBackupContainer.agentState().getInt(); },
                                    [] { return CBackupContainer::m_globalBackupContainer.agentState().scheduleResumeDate(); });
    if (m_hub)
        connect(m_hub, &MainWndController::scheduleStateChanged, this, [this] { validateScheduleSuspenderControls(); });

    connect(m_content, &IBContentViewController::contentReloaded, this, [this] { validateControls(); });
    prepareButtons();
}

QWidget* ArchivePaneWindow::statusView() const { return m_status; }

RestoreDetailsDialog* ArchivePaneWindow::restoreSheet() const { return m_restoreSheet.data(); }

DetailedContentWindow* ArchivePaneWindow::detailsSheet() const { return m_detailsSheet.data(); }

QWidget* ArchivePaneWindow::dialogParent() const
{
    // m_right is created without a parent, and window() returns the widget itself until the pane
    // has been placed in a window. Until then the main window given at construction is the parent
    // for sheets and alerts.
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

// Gives the items of the selected rows from top to bottom, whatever order they were selected in.
// The sort goes by place on screen and not by row number, because rows under different folders can
// have the same number: the first child of two folders is row 0 in both. A request for the details
// sheet falls back to the main outline while that sheet hasn't been made.
QList<IBackupItem*> ArchivePaneWindow::selectedNodes(bool detailed) const
{
    const QTreeView* view = detailed && m_detailsSheet ? m_detailsSheet->outline() : m_outline;
    QModelIndexList rows = view->selectionModel() ? view->selectionModel()->selectedRows() : QModelIndexList();
    std::sort(rows.begin(), rows.end(), [view](const QModelIndex& a, const QModelIndex& b) {
        return view->visualRect(a).top() < view->visualRect(b).top();
    });
    QList<IBackupItem*> nodes;
    // The cast isn't checked, so an outline passed through here must carry an ArchiveContentModel.
    // The items belong to the project's tree; use the pointers at once and don't keep them across
    // a change of the tree.
    auto* model = static_cast<ArchiveContentModel*>(view->model());
    for (const QModelIndex& index : rows)
        nodes << model->nodeAt(index);
    return nodes;
}

// The details sheet counts only while it is visible. Once closed it still exists with its
// selection, and the main outline is counted instead.
qint64 ArchivePaneWindow::selectedRowCount(bool detailedContentSheet) const
{
    return selectedNodes(detailedContentSheet && isDetailedContentSheetAttached()).size();
}

// ---------------------------------------------------------------------------------------------
// IArchiveWindowHost

void ArchivePaneWindow::validateControls()
{
    // Actions that alter the project need a current project without a run. Looking at the content
    // is allowed during a run and needs at least one item; restoring needs at least one archive
    // and no run.
    CBackup* project = m_coordinator->currentBackup();
    const bool running = m_coordinator->isBackupRunning();
    m_deleteProject->setEnabled(project && !running);
    m_properties->setEnabled(project && !running);
    m_addContent->setEnabled(project && !running);
    m_appsData->setEnabled(project && !running && !m_templateMenu->isEmpty());
    // The template buttons add to the project as the menu does: only when it may take content.
    for (IDDImageView* button : m_templateButtons)
        button->setEnabled(project && !running);
    m_removeContent->setEnabled(project && !running && selectedRowCount(false) > 0);
    m_viewContent->setEnabled(project && project->count() > 0);
    m_restoreButton->setEnabled(project && !running && project->getArchCount() > 0);
    validateProcessIndicator();
    m_outline->viewport()->update();
}

void ArchivePaneWindow::contentSelectionDidChange()
{
    // Follows the same rule as validateControls(), and the two have to stay alike. Of the buttons
    // there, this is the one that depends on the outline's selection, so the others needn't be set
    // again at each click.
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
        // The signal is sent by hand on this path, so that validateControls(), connected to it in
        // build(), also turns the buttons off when no project is left.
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
    // Reloading and selecting below can send selectionChanged, and its handler would pass a
    // half-restored selection to selectRows() and reload the content. The flag must be cleared
    // again on every way out, or the list would ignore the user's clicks from then on.
    m_filling = true;
    m_listModel->reload();
    // A row that went away leaves no wheel turning where it was.
    m_list->hideWheelsFrom(m_listModel->rowCount());
    // Without a valid current row, as in an empty list, nothing is selected or scrolled to, but
    // the controls and the title are still brought up to date.
    const int row = m_projects->currentRow();
    if (row >= 0 && row < m_listModel->rowCount()) {
        // Every selected project's row shows selected; the current one has the focus.
        QItemSelection rows;
        // Each range covers all columns, because selectedRows(), which the selection handler
        // reads, counts only rows selected in full. The current row is added even if the list
        // doesn't report it as selected: with row 2 current and only row 0 reported, rows 0 and 2
        // are shown.
        for (int other = 0; other < m_listModel->rowCount(); ++other)
            if (other == row || m_projects->isRowSelected(other))
                rows.select(m_listModel->index(other, 0), m_listModel->index(other, m_listModel->columnCount() - 1));
        const QModelIndex index = m_listModel->index(row, ArchiveProjectListModel::ColumnName);
        m_list->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // The current index is set after the selection and with NoUpdate, so that only the focus
        // moves; a selecting flag would replace the rows just selected.
        m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        m_list->scrollTo(index);
    }
    m_list->viewport()->update();
    m_filling = false;
    validateControls();
    // The title names the current project, whichever way it became current.
    if (m_hub)
        m_hub->validateWindowHeader();
}

void ArchivePaneWindow::configureProjectCell(IQV3ProjectCell* cell, const QModelIndex& index)
{
    // Only the timer column is given a turning wheel; the other columns get null. The column comes
    // from the list model but is compared with the cell's constant, so the two enumerations must
    // agree on the timer's number.
    cell->configureColumn(index.column(), m_listModel->rowData(index.row()),
                          index.column() == IQV3ProjectCell::ColumnTimer ? m_list->wielIndicatorForRow(index.row())
                                                                         : nullptr);
}

void ArchivePaneWindow::showProperties(CBackup* project)
{
    if (!project)
        return;
    // An opener that has been set takes the place of the sheet entirely; none of the objects below
    // are made then.
    if (m_propertiesOpener) {
        m_propertiesOpener(project, dialogParent());
        return;
    }
    // The sheet, its core and its host live while it shows and go when it closes.
    auto host = std::make_shared<CoordinatorSettingsHost>(m_coordinator);
    // The core gets only a plain pointer to the host, and the sheet one to the core. Both
    // therefore have to be kept alive for as long as the sheet can use them.
    auto core = std::make_shared<IBSettingsViewController>(host.get());
    // The other selected projects of this list share what OK gives them.
    core->setContainer(&m_projects->projectContainer());
    if (m_propertiesCoreSetup)
        m_propertiesCoreSetup(*core);
    auto* sheet = new ArchivePropertiesDialog(core.get(), dialogParent());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->followVolumeBase(&IVolumeBase::shared());
    // The empty function matters for what it captures: the connection holds a share of the host
    // and the core until the sheet has been destroyed. Without it both would go at the end of this
    // method, while the sheet is still open.
    connect(sheet, &QObject::destroyed, this, [host, core] {});
    // When the core declines the project, the sheet is never shown and so never closed, and
    // WA_DeleteOnClose wouldn't remove it. It is deleted from the event loop instead, which also
    // releases the host and the core.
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
    // The sheet is made at its first use and kept for later ones; openFor() gives it the project
    // each time.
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
    // The dialog is shared with other callers, so its file types and parent are set again before
    // each prompt.
    IOpenDialog* dialog = IOpenDialog::shared();
    dialog->setFileTypes(request.fileTypes);
    dialog->setParentWindow(dialogParent());
    // A cancelled prompt returns an empty list, so a caller needs no separate sign for it.
    if (!dialog->executePrompt(request.prompt, request.buttonTitle, request.startPath, request.chooseFolders,
                               request.chooseFiles, request.multiple))
        return {};
    return dialog->filenames();
}

QString ArchivePaneWindow::chooseSavePath(const QString& proposedName, const QString& extension)
{
    ISaveDialog* dialog = ISaveDialog::sharedSaveDialog();
    // The extension is expected without its dot, which is added here: "Letters" and "abc" give
    // "Letters.abc".
    dialog->setDefaultFileName(proposedName + QLatin1Char('.') + extension);
    dialog->setParentWindow(dialogParent());
    return dialog->executePrompt(QString(), QVLocalized("Save"), QString(), false, true, false);
}

// Shows a modal warning and returns the index in the given list of the button pressed. The first
// button accepts and is the default; the others reject. With Continue and Cancel the answers are 0
// and 1, and -1 means that none of them was pressed, so callers should test for the number they
// want and not for a value other than zero.
int ArchivePaneWindow::runAlert(const QString& title, const QString& text, const QStringList& buttons)
{
    QMessageBox box(dialogParent());
    box.setIcon(QMessageBox::Warning);
    box.setText(title);
    box.setInformativeText(text);
    QList<QAbstractButton*> made;
    for (qsizetype i = 0; i < buttons.size(); ++i)
        made << box.addButton(buttons.at(i), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    // first() may not be called on an empty list. Without titles QMessageBox adds an OK button of
    // its own, which isn't in the list, so the answer is -1.
    if (!made.isEmpty())
        box.setDefaultButton(static_cast<QPushButton*>(made.first()));
    // A closing program has nobody to answer; a quit answers the open alert as no button (-1), which
    // every caller takes as its Cancel.
    if (QVOpenQuestions::isClosing())
        return -1;
    // Lets a quit end the event loop that exec() runs. The object is declared after the box and so
    // destroyed before it, which keeps its callback from referring to a box that is gone.
    const QVOpenQuestions::Open open([&box] { box.reject(); });
    box.exec();
    // After a reject() from outside, clickedButton() is null; indexOf() doesn't find it and gives
    // the -1 that stands for no button.
    return int(made.indexOf(box.clickedButton()));
}

void ArchivePaneWindow::buildSelectedBackups()
{
    // This object passes itself as the controller of the runs. The container keeps that pointer,
    // which is why the destructor calls forgetProcessController().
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
    // Without a burning object the answer is false and nothing is tried.
    return m_burning && m_burning->burnDisc(volumeNumber);
}

bool ArchivePaneWindow::kilnarDisc(int volumeNumber)
{
    return m_burning && m_burning->kilnarDisc(volumeNumber);
}

bool ArchivePaneWindow::confirmRestoreToOriginalPlaces()
{
    // Only 0, the Continue button, is consent. Cancel gives 1 and a closing program -1, and both
    // keep the restore from starting.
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
    // A template can also arrive by dragging its picture onto the outline, so the run is tested
    // here as well and not only through the state of the buttons.
    if (m_coordinator->isBackupRunning()) {
        QApplication::beep();
        return;
    }
    m_coordinator->addTemplateToContent(templateName);
    validateControls();
    validateStatusString();
}

bool ArchivePaneWindow::isBackupRunning() { return m_coordinator->isBackupRunning(); }

// Without a current project there is nothing to drop onto, so the coordinator isn't asked.
bool ArchivePaneWindow::isDragAndDrop() { return m_coordinator->currentBackup() && m_coordinator->isDragAndDrop(); }

void ArchivePaneWindow::reloadViewData() { m_coordinator->reloadViewData(); }

// ---------------------------------------------------------------------------------------------
// IBackupView

void ArchivePaneWindow::eventChangedProjectStatus(IBackup* runner)
{
    // A run that began or ended changes the rows' dates, the buttons and the status line.
    reloadProjectList();
    validateStatusString();
    // The restore sheet exists only after its first use; an open one has to learn that a run may
    // have added archives.
    if (m_restoreSheet)
        m_restoreSheet->archivesMayHaveChanged();
    if (m_hub)
        m_hub->funcSelectorRedraw();
    // Sent last, so that listeners find the list, the status line and the buttons already up to
    // date.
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

void ArchivePaneWindow::treeWillChange(IBackup* runner, bool topLevelStays)
{
    // Every outline over the project's tree lets go of the rows that may go.
    CBackup* project = runner ? runner->getBackup() : nullptr;
    // Has to be called before the tree changes, with treeDidChange() after it, because the
    // outlines' rows refer to items of the tree. Both controllers are told, as either may be
    // showing this project; a null runner is passed on as a null project.
    m_content->treeWillChange(project, topLevelStays);
    m_restore->treeWillChange(project, topLevelStays);
}

void ArchivePaneWindow::treeDidChange(IBackup* runner)
{
    CBackup* project = runner ? runner->getBackup() : nullptr;
    m_content->treeDidChange(project);
    m_restore->treeDidChange(project);
}

// ---------------------------------------------------------------------------------------------
// IFunctionKitController

QString ArchivePaneWindow::statusLine() const
{
    // The runner's own last text comes first. If it is empty, "Ready" is shown once the runner is
    // ready for the interface; with no runner, or one not ready yet, the line stays empty.
    IBackup* runner = m_coordinator->currentRunner();
    QString text = runner ? runner->lastStatusString() : QString();
    if (runner && text.isEmpty())
        text = runner->isReadyForInterface() ? QVLocalized("Ready") : QString();
    return text;
}

void ArchivePaneWindow::validateStatusString()
{
    // The kit's line goes to the main window's status line while the kit shows.
    if (m_hub && ICommon::currentFunctionKit() == fkArchive)
        m_hub->setStringToStatus(statusLine());
}

void ArchivePaneWindow::validateScheduleSuspenderControls()
{
    const bool running = m_scheduler.isScheduleRunning();
    const int pack = running ? kIconSchedulerRunning : kIconSchedulerStopped;
    m_scheduleSuspender->setImagesFromIconPack(pack, true, false);
    m_scheduleSuspender->setDrawImagesToButtonSize(false);
    m_scheduleSuspender->setToolTip(m_scheduler.scheduleSuspenderToolTipForState());
    m_scheduleSuspender->update();
}

void ArchivePaneWindow::validateProcessIndicator()
{
    IBackup* runner = m_coordinator->currentRunner();
    // With no current runner the position is 0.0, while the button's state still comes from the
    // coordinator.
    m_indicator->setStateButton(m_coordinator->buttonState(), runner ? runner->indicatorPosition() : 0.0);
    m_indicator->update();
}

// Brings the content, the status line and the title to the current project. It doesn't refill the
// project list itself, as the user's click that leads here has already selected the right rows;
// currentProjectMoved() does both.
void ArchivePaneWindow::eventProjectChanged()
{
    m_coordinator->fullReloadBackupData();
    validateStatusString();
    if (m_hub)
        m_hub->validateWindowHeader();
}

void ArchivePaneWindow::prepareButtons()
{
    // Comes first because it also sets the title of m_appsData, and the widths further down are
    // measured from the titles.
    prepareTemplatesButton();
    m_appsData->setToolTip(QVToolTipStr(kTipTemplates));
    m_addContent->setToolTip(QVToolTipStr(kTipAddFile));
    m_removeContent->setToolTip(QVToolTipStr(kTipDeleteFile));
    m_addProject->setToolTip(QVToolTipStr(kTipAddProject));
    m_deleteProject->setToolTip(QVToolTipStr(kTipDeleteProject));
    m_properties->setToolTip(QVToolTipStr(kTipProperties));
    m_restoreButton->setToolTip(QVToolTipStr(kTipRestore));
    m_logButton->setToolTip(QVToolTipStr(kTipLogWindow));
    m_viewContent->setToolTip(QVToolTipStr(kTipDetailedContent));
    // The titles must be in place before the least widths are set: a size hint of 58 then gives a
    // minimum of 58 + 12 = 70 pixels, while a button still untitled would be measured too narrow.
    m_addContent->setTitle(QVLocalized("File+"));
    m_removeContent->setTitle(QVLocalized("File-"));
    m_restoreButton->setTitle(QVLocalized("Restore"));
    m_viewContent->setTitle(QVLocalized("View Content"));
    // Titled buttons take the room their titles need.
    for (PXBigButton* b : {m_addContent, m_removeContent, m_appsData, m_restoreButton, m_viewContent})
        b->setMinimumWidth(b->sizeHint().width() + 12);
    m_logButton->setDrawImagesToButtonSize(false);
    m_addProject->setImagesFromIconPack(kIconAddProject, true, false);
    m_deleteProject->setImagesFromIconPack(kIconDeleteProject, true, true);
    m_properties->setImagesFromIconPack(kIconProperties, true, true);
    m_logButton->setImagesFromIconPack(kIconLogWindow, true, false);
    // The bars take the window colour of the appearance.
    for (QWidget* bar : {m_left->findChild<QWidget*>(QStringLiteral("projectButtons")),
                         m_right->findChild<QWidget*>(QStringLiteral("fileButtons")), m_status}) {
        if (!bar)
            continue;
        // The widget's palette can only be read in place, so a copy is changed and set back. Just
        // the window colour is replaced; the other roles keep their values.
        QPalette palette = bar->palette();
        palette.setColor(QPalette::Window, IColorUtil::colorForTarget(0));
        bar->setPalette(palette);
    }
    validateScheduleSuspenderControls();
}

void ArchivePaneWindow::prepareTemplatesButton()
{
    QMenu* menu = m_templateMenu;
    // The method can be called again: the menu is emptied here and the earlier picture buttons are
    // deleted below, so no template appears twice.
    menu->clear();
    m_appsData->setTitle(QVLocalized("Apps Data+"));
    // The template buttons beside the menu's button: each template's picture, clicked or dragged
    // onto the outline.
    for (IDDImageView* old : std::exchange(m_templateButtons, {}))
        delete old;
    auto* bar = static_cast<QHBoxLayout*>(m_appsData->parentWidget()->layout());
    // Looked up after the earlier buttons are gone, since a deleted widget leaves its layout.
    // m_appsData is third in the bar, at index 2, so the pictures go in at 3, 4 and so on and push
    // the stretch to the right.
    int place = bar->indexOf(m_appsData) + 1;
    ITemplateTool* tool = ITemplateTool::shared();
    QStringList names;
    // Without a template tool the loop doesn't run. The menu then stays empty, and
    // validateControls() keeps its button disabled.
    for (qint64 i = 0; tool && i < tool->count(); ++i) {
        const QString name = tool->templateName(i);
        // Photo libraries of the outside photo programs are never on this system.
        if (name == QLatin1String("Photos") || name == QLatin1String("iPhoto"))
            continue;
        names << name;
        QAction* action = menu->addAction(IDDImageView::templateIcon(name), QVLocalized(name));
        // The name is captured by value, because the loop's variable is gone by the time the item
        // is chosen.
        connect(action, &QAction::triggered, this, [this, name] { addTemplateToContent(name, QIcon()); });
    }
    for (const char* name : kTemplateButtons) {
        // A picture button is made only for a template that the tool offers, and the order is that
        // of kTemplateButtons: if the tool lists Music before Pictures, the bar still shows
        // Pictures first.
        if (!names.contains(QLatin1String(name)))
            continue;
        IDDImageView* button = IDDImageView::templateButton(QLatin1String(name), 20, m_appsData->parentWidget());
        connect(button, &IDDImageView::clicked, this,
                [this](IDDImageView* view) { addTemplateToContent(view->description(), view->smallImage()); });
        bar->insertWidget(place++, button);
        m_templateButtons.push_back(button);
    }
    // New widgets start out enabled, so the rule of validateControls() is applied to them right
    // here. The coordinator is tested as well before it is asked.
    const bool open = m_coordinator && m_coordinator->currentBackup() && !m_coordinator->isBackupRunning();
    for (IDDImageView* button : m_templateButtons)
        button->setEnabled(open);
}

// Only a menu action as the sender is held against the indicator's state. The process button in
// this pane passes null and goes straight to the coordinator.
void ArchivePaneWindow::mainButtonClickedOn(QObject* sender)
{
    // The menu's item or its key: taken for what the process button showed when it was given.
    if (qobject_cast<QAction*>(sender) && m_indicator && !m_indicator->takesCommandNow())
        return;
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
    // A false from the project list object ends the command before anything is removed from the
    // content.
    if (!m_projects->actDeleteContentFile())
        return;
    // The items are read from the rows while these still match the tree, and the outline is
    // refilled after the removal. Only then is the coordinator told, and the controls come last,
    // since they count the selection that is left.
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
        // The details sheet shows the whole tree, so a project loaded only in part is loaded in
        // full first. The top rows are refilled after that because the reload may have replaced
        // their items, and the runner is told that the items changed.
        project->reload();
        m_content->fillTopBackupContent(true);
        if (IBackup* runner = m_coordinator->currentRunner())
            runner->registerExternalChange(becItemsChanged);
    }
    if (!m_detailsSheet) {
        // Made once and kept. It holds a pointer to m_details, so it must not outlive this object.
        m_detailsSheet = new DetailedContentWindow(&m_details, dialogParent());
        setUpOutline(m_detailsSheet->outline());
        // Branches and indents are drawn in the name column, because column 0 is just wide enough
        // for the box.
        m_detailsSheet->outline()->setTreePosition(1);
        connect(m_detailsSheet, &QDialog::finished, this, [this] { validateStatusString(); });
    }
    // Done at each opening and not only when the sheet is made, so that a sheet kept from an
    // earlier project shows the current one.
    m_content->fullReloadContentData(m_coordinator->currentRunner());
    m_detailsSheet->showWindowForParentWindow();
}

void ArchivePaneWindow::actRevealInFinder()
{
    const QList<IBackupItem*> rows = selectedNodes(isDetailedContentSheetAttached());
    // A row may have no node, or a node without a backup item behind it. Both are ruled out before
    // the path is asked for; of several selected rows only the topmost is shown.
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
    // The command acts on the details sheet's selection while that sheet is visible and on the
    // main outline's otherwise.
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
    // One command both starts and stops: during a run it stops, and otherwise it does what a click
    // on the start button does.
    if (m_coordinator->isBackupRunning())
        stopTar();
    else
        m_coordinator->clickOnBB();
}

void ArchivePaneWindow::currentProjectMoved()
{
    // The refill selects the current row under m_filling, so the selection handler stays out of
    // it. The second call is therefore needed to load the content of the project that is now
    // current.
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

// Takes the command as a pointer to a member function, so that the four commands below share one
// null test. buildBackup(), for example, passes &IBViewController::buildBackup, which is then
// called on the coordinator's table controller; without such a controller the command does
// nothing.
void ArchivePaneWindow::toTable(void (IBViewController::*command)())
{
    if (IBViewController* table = m_coordinator->viewController())
        (table->*command)();
}

void ArchivePaneWindow::buildBackup() { toTable(&IBViewController::buildBackup); }

void ArchivePaneWindow::stopAll() { toTable(&IBViewController::stopAll); }

void ArchivePaneWindow::restoreFromBackupToOriginal() { toTable(&IBViewController::restoreFromBackupToOriginal); }

void ArchivePaneWindow::restoreFromBackupToFolder() { toTable(&IBViewController::restoreFromBackupToFolder); }
