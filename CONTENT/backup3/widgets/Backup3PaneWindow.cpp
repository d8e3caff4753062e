/*
 * Builds the three views of the backup pane (project list, source tree, status strip) and wires
 * them to the core in both directions. User actions go from the widgets to m_pane, and the core
 * answers through methods here such as setButtons and setProcessIndicator, which use the widgets
 * without testing them; so everything is built before setView. A reload of the tree runs from
 * fileListWillReload to reloadFileList, and in between two flags keep selection, expansion and
 * scrolling done by code from being reported as the user's. Log, title, status and scheduler
 * requests leave through hooks that may be empty.
 */
#include "Backup3PaneWindow.h"

#include "Backup3FilesView.h"
#include "Backup3PaneDialogs.h"
#include "Backup3ProjectListModel.h"
#include "IBackup3.h"
#include "IBackup3Controller.h"
#include "IBackup3FileTreeModel.h"
#include "IColorUtil.h"
#include "IDiskImageToolRunner.h"
#include "IIconUtil.h"
#include "IDDImageView.h"
#include "IQV3ProjectCell.h"
#include "IQV3ProjectListView.h"
#include "IQVProcessIndicatorView.h"
#include "ImageUtil.h"
#include "PXBigButton.h"
#include "QV3ProcessIndicator.h"
#include "QVFormat.h"
#include "QVMessageTables.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Tool tips of the buttons (the message tables' numbers).
constexpr int kTipAddProject = 0;
constexpr int kTipDeleteProject = 1;
constexpr int kTipProperties = 2;
constexpr int kTipRestore = 3;
constexpr int kTipAddFile = 4;
constexpr int kTipTemplates = 5;
constexpr int kTipDeleteFile = 6;
constexpr int kTipLogWindow = 8;

// Icon packs of the buttons.
constexpr int kIconAddProject = 5;
constexpr int kIconDeleteProject = 6;
constexpr int kIconProperties = 7;
constexpr int kIconLogWindow = 10;
constexpr int kIconSchedulerRunning = 11;
constexpr int kIconSchedulerStopped = 12;
constexpr int kIconIncludedHeader = 13;

constexpr int kBarHeight = 34;

// In this code phase 0 is the resting picture and phase 1 the one for a hovered or pressed button.
QIcon icon(int pack, int phase) { return IIconUtil::shared()->icon(pack, phase); }

// A bar of buttons under a list or a tree.
QWidget* makeBar(QWidget* parent, const QString& name)
{
    auto* bar = new QWidget(parent);
    // prepareButtons looks the bars up by these names to colour them, so a name changed in one
    // place must change in the other.
    bar->setObjectName(name);
    bar->setFixedHeight(kBarHeight);
    // Without this the Window colour that prepareButtons puts in the palette would not be painted.
    bar->setAutoFillBackground(true);
    // Callers cast the bar's layout back to QHBoxLayout to add stretches, so the type has to stay.
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(4);
    return bar;
}


} // namespace

// The order matters: prepareButtons touches widgets of all three views, and the validate calls at
// the end report through the view, so they come after setView.
Backup3PaneWindow::Backup3PaneWindow(IBackup3Controller* pane, QObject* parent)
    : QObject(parent)
    , m_pane(pane)
{
    buildListView();
    buildContentView();
    buildStatusView();
    prepareButtons();
    m_pane->setView(this);
    reloadProjectList();
    m_pane->reloadFileList();
    m_pane->validateButtons();
    m_pane->validateProcessIndicator();
    m_pane->validateScheduleSuspenderControls();
    m_pane->validateWindowHeader();
    m_pane->validateStatusString();
}

Backup3PaneWindow::~Backup3PaneWindow()
{
    // Another view may have been registered since; only our own registration is withdrawn.
    if (m_pane->view() == this)
        m_pane->setView(nullptr);
    // Views that no window took are ours.
    for (QWidget* view : {m_listView.data(), m_contentView.data(), m_statusView.data()})
        if (view && !view->parentWidget())
            delete view;
}

// ---------------------------------------------------------------------------------------------
// Views

PXBigButton* Backup3PaneWindow::makeButton(QWidget* parent, const char* name)
{
    auto* button = new PXBigButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    // Clicking a button leaves the keyboard focus where it was, so the arrow keys and the space
    // bar go on working in the list or tree.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void Backup3PaneWindow::buildListView()
{
    // Made without a parent, for a window to take in later. Until one does, the destructor is what
    // deletes it; the same holds for the content and status views.
    m_listView = new QWidget;
    m_listView->setObjectName(QStringLiteral("backup3ProjectListView"));
    auto* layout = new QVBoxLayout(m_listView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_projectList = new IQV3ProjectListView(m_listView);
    m_projectList->setObjectName(QStringLiteral("projectListView"));
    m_projectModel = new Backup3ProjectListModel(m_pane, this);
    // Comes before the column set-up and the selection connection below. The header has sections
    // only with a model, and setModel brings a new selection model, so a connection made earlier
    // would listen to the old one.
    m_projectList->setModel(m_projectModel);
    m_projectCell = new IQV3ProjectCell(m_projectList);
    // Rows are filled in through this callback at display time, so a change in the core needs only
    // a repaint to show.
    m_projectCell->setWillDisplayCell([this](IQV3ProjectCell* cell, const QModelIndex& index) {
        configureProjectCell(cell, index);
    });
    m_projectList->setItemDelegate(m_projectCell);
    m_projectList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_projectList->setFrameShape(QFrame::NoFrame);
    m_projectList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QHeaderView* columns = m_projectList->horizontalHeader();
    // The minimum is put below the 6 pixels that the colour column gets next.
    columns->setMinimumSectionSize(4);
    columns->setSectionResizeMode(Backup3ProjectListModel::ColumnColor, QHeaderView::Fixed);
    columns->resizeSection(Backup3ProjectListModel::ColumnColor, 6);
    columns->setSectionResizeMode(Backup3ProjectListModel::ColumnName, QHeaderView::Stretch);
    columns->setSectionResizeMode(Backup3ProjectListModel::ColumnTimer, QHeaderView::Fixed);
    columns->resizeSection(Backup3ProjectListModel::ColumnTimer, 30);
    // Rows move by dragging them between other rows.
    m_projectList->setDragEnabled(true);
    m_projectList->setAcceptDrops(true);
    m_projectList->viewport()->setAcceptDrops(true);
    m_projectList->setDragDropMode(QAbstractItemView::DragDrop);
    m_projectList->setDefaultDropAction(Qt::MoveAction);
    m_projectList->setDropIndicatorShown(true);
    // A drop then inserts between rows and does not replace the row under the pointer.
    m_projectList->setDragDropOverwriteMode(false);
    // An emptied selection, as after a model reset, is not reported: the core hears only of a real
    // row. With single selection the first row is the only one.
    connect(m_projectList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList rows = m_projectList->selectionModel()->selectedRows();
        if (!rows.isEmpty())
            m_pane->tableViewSelectionDidChange(rows.first().row());
    });
    connect(m_projectList, &IQV3ProjectListView::actShowProjectProperties, this, [this] { m_pane->actShowProjectProperties(); });
    connect(m_projectList, &IQV3ProjectListView::actAddProject, this, [this] { m_pane->actAddProject(); });
    connect(m_projectList, &IQV3ProjectListView::menuColorLabelSelect, this,
            [this](int tag) { m_pane->actSetProjectColorLabel(tag); });

    // The menu, the buttons below and the list's own signals lead to the same core calls, so a
    // rule for a command belongs in the core and not in one of these handlers.
    m_projectMenu = new QMenu(m_projectList);
    m_projectMenu->setObjectName(QStringLiteral("projectMenu"));
    m_projectMenu->addAction(QVLocalized("New Project"), this, [this] { m_pane->actAddProject(); });
    m_projectMenu->addAction(QVLocalized("Duplicate Project"), this, [this] { m_pane->actDuplicateProject(); });
    m_projectMenu->addAction(QVLocalized("Delete Project"), this, [this] { m_pane->actDeleteCurrentProject(); });
    m_projectMenu->addAction(QVLocalized("Project Properties..."), this, [this] { m_pane->actShowProjectProperties(); });
    m_projectMenu->addSeparator();
    m_projectMenu->addAction(QVLocalized("Restore..."), this, [this] { m_pane->actRestoreProject(); });
    m_projectMenu->addAction(QVLocalized("Restore from Another Backup..."), this, [this] { m_pane->actRestoreExternal(); });
    m_projectList->setMenu(m_projectMenu);
    m_projectList->upgradeMenu();

    QWidget* bar = makeBar(m_listView, QStringLiteral("projectButtons"));
    m_addProject = makeButton(bar, "addProjectButton");
    m_deleteProject = makeButton(bar, "deleteProjectButton");
    m_projectProperty = makeButton(bar, "projectPropertyButton");
    for (PXBigButton* button : {m_addProject, m_deleteProject, m_projectProperty}) {
        button->setFixedSize(30, 28);
        bar->layout()->addWidget(button);
    }
    // The stretch after the last button keeps all three at the left edge.
    static_cast<QHBoxLayout*>(bar->layout())->addStretch(1);
    connect(m_addProject, &QAbstractButton::clicked, this, [this] { m_pane->actAddProject(); });
    connect(m_deleteProject, &QAbstractButton::clicked, this, [this] { m_pane->actDeleteCurrentProject(); });
    connect(m_projectProperty, &QAbstractButton::clicked, this, [this] { m_pane->actShowProjectProperties(); });

    // Stretch factor 1 gives the list all the height that the fixed bar leaves.
    layout->addWidget(m_projectList, 1);
    layout->addWidget(bar);
}

void Backup3PaneWindow::buildContentView()
{
    m_contentView = new QWidget;
    m_contentView->setObjectName(QStringLiteral("backup3ContentView"));
    auto* layout = new QVBoxLayout(m_contentView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_filesView = new Backup3FilesView(m_contentView);
    m_treeModel = new IBackup3FileTreeModel(m_pane, this);
    // The model has to be in place before the selectionChanged connection below, because setting
    // it replaces the selection model.
    m_filesView->setTreeModel(m_treeModel);
    m_filesView->setFrameShape(QFrame::NoFrame);
    // Makes this object the tree's controller; the methods for drops at the end of the file answer
    // it.
    m_filesView->setController(this);
    // The hint is asked from the core when the tree wants it, so it follows the current project.
    m_filesView->setEmptyContentSource([this](QString* hint) { return m_pane->isEmptyContentAndString(hint); });
    connect(m_filesView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { fileSelectionChanged(); });
    connect(m_filesView->verticalScrollBar(), &QScrollBar::valueChanged, this, &Backup3PaneWindow::filesViewScrolled);
    connect(m_filesView->horizontalScrollBar(), &QScrollBar::valueChanged, this, &Backup3PaneWindow::filesViewScrolled);
    // During a reload expandMarkedItems opens rows that are already marked as expanded. The flag
    // keeps those from going back to the core as if the user had opened them.
    connect(m_filesView, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (!m_fileSelectionByCode)
            m_pane->outlineViewItemDidExpand(m_treeModel->itemForIndex(index));
    });
    // Qt emits this once the row is closed, and unlike expanded it is passed on without looking at
    // the reload flag.
    connect(m_filesView, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        m_pane->outlineViewItemWillCollapse(m_treeModel->itemForIndex(index));
    });
    connect(m_filesView, &Backup3FilesView::checkBoxClicked, this, [this] {
        // What is left out is part of the project: kept at once.
        m_pane->savePreferences();
    });
    // Unlike a click on a row's box, nothing has changed yet when this signal arrives. The core
    // changes the marks first, then the tree is repainted and the result saved.
    connect(m_filesView, &Backup3FilesView::checkBoxHeaderClicked, this, [this] {
        m_pane->toggleAllChecks();
        m_filesView->viewport()->update();
        m_pane->savePreferences();
    });

    m_fileMenu = new QMenu(m_filesView);
    m_fileMenu->setObjectName(QStringLiteral("fileMenu"));
    m_fileMenu->addAction(QVLocalized("Add Files..."), this, [this] { m_pane->actAddContentMenuItem(); });
    QAction* remove = m_fileMenu->addAction(QVLocalized("Remove Files"), this, [this] { m_pane->actDeleteContentMenuItem(); });
    QAction* reveal = m_fileMenu->addAction(QVLocalized("Show in File Manager"), this, [this] { m_pane->actRevealInFinderItem(); });
    m_fileMenu->addSeparator();
    // Takes the same steps as Backup3KitController::checkAllSelected: change, repaint, save. The
    // order matters, since the save must find the new marks.
    m_fileMenu->addAction(QVLocalized("Check Selected"), this, [this] {
        m_pane->checkAllSelected();
        m_filesView->viewport()->update();
        m_pane->savePreferences();
    });
    m_fileMenu->addAction(QVLocalized("Uncheck Selected"), this, [this] {
        m_pane->uncheckAllSelected();
        m_filesView->viewport()->update();
        m_pane->savePreferences();
    });
    // Worked out each time the menu opens. Removing needs a selection and the core's leave,
    // showing only a selection: with deleteFile false and one row selected, the first is greyed
    // and the second is not.
    connect(m_fileMenu, &QMenu::aboutToShow, this, [this, remove, reveal] {
        const bool selected = !m_pane->selectedFileItems().isEmpty();
        remove->setEnabled(selected && m_pane->buttons().deleteFile);
        reveal->setEnabled(selected);
    });
    // Qt emits customContextMenuRequested only under this policy.
    m_filesView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_filesView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex index = m_filesView->indexAt(pos);
        // A right click outside the selection selects that row alone, so the menu acts on what was
        // clicked. Inside the selection all rows stay selected and the command applies to the
        // group.
        if (index.isValid() && !m_filesView->selectionModel()->isRowSelected(index.row(), index.parent()))
            m_filesView->selectItem(m_treeModel->itemForIndex(index));
        // Without a current project there is nothing to add to or remove from, so no menu appears.
        if (m_pane->currentBackup3())
            m_fileMenu->popup(m_filesView->viewport()->mapToGlobal(pos));
    });

    QWidget* bar = makeBar(m_contentView, QStringLiteral("fileButtons"));
    m_addFile = makeButton(bar, "addFileButton");
    m_deleteFile = makeButton(bar, "deleteFileButton");
    m_addTemplate = makeButton(bar, "addTemplateButton");
    m_projectRestore = makeButton(bar, "projectRestoreButton");
    auto* barLayout = static_cast<QHBoxLayout*>(bar->layout());
    for (PXBigButton* button : {m_addFile, m_deleteFile, m_addTemplate})
        barLayout->addWidget(button);
    // The stretch pushes the restore button to the right end, apart from the three that edit the
    // content.
    barLayout->addStretch(1);
    barLayout->addWidget(m_projectRestore);
    m_templateMenu = new QMenu(m_addTemplate);
    m_templateMenu->setObjectName(QStringLiteral("templateMenu"));
    connect(m_addFile, &QAbstractButton::clicked, this, [this] { m_pane->actAddContentMenuItem(); });
    connect(m_deleteFile, &QAbstractButton::clicked, this, [this] { m_pane->actDeleteContentMenuItem(); });
    connect(m_addTemplate, &QAbstractButton::clicked, this, [this] {
        // The menu opens upwards from the button, over the tree.
        const QSize size = m_templateMenu->sizeHint();
        // The size is read at each click because prepareButtons can refill the menu. For a height
        // of 120 the top lies at 3 - 120 = -117, so the menu's lower edge reaches 3 pixels into
        // the button.
        m_templateMenu->popup(m_addTemplate->mapToGlobal(QPoint(0, 3 - size.height())));
    });
    connect(m_projectRestore, &QAbstractButton::clicked, this, [this] { m_pane->actRestoreProject(); });

    layout->addWidget(m_filesView, 1);
    layout->addWidget(bar);
}

void Backup3PaneWindow::buildStatusView()
{
    m_statusView = new QWidget;
    m_statusView->setObjectName(QStringLiteral("backup3StatusView"));
    m_statusView->setFixedHeight(40);
    auto* layout = new QHBoxLayout(m_statusView);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(8);
    m_indicator = new IQVProcessIndicatorView(m_statusView);
    m_indicator->setObjectName(QStringLiteral("processIndicator"));
    m_indicator->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_indicator->setMinimumHeight(28);
    // Its stop acts at once while the run waits for the disk-image tool; a start clicked then is dropped.
    m_indicator->setProperty(IDiskImageToolRunner::kActsDuringWaitsProperty, true);
    connect(m_indicator, &IQVProcessIndicatorView::mainButtonClickedOn, this, [this] { m_pane->mainButtonClickedOn(); });
    m_logWindow = makeButton(m_statusView, "logWindowButton");
    m_scheduleSuspender = makeButton(m_statusView, "scheduleSuspendResumeButton");
    for (PXBigButton* button : {m_logWindow, m_scheduleSuspender})
        button->setFixedSize(30, 30);
    connect(m_logWindow, &QAbstractButton::clicked, this, [this] { showLogWindow(); });
    // The hook is tested at the click and not here, because it is installed only after this window
    // has been built.
    connect(m_scheduleSuspender, &QAbstractButton::clicked, this, [this] {
        if (m_scheduleSuspenderAction)
            m_scheduleSuspenderAction();
    });
    layout->addWidget(m_indicator, 1);
    layout->addWidget(m_logWindow);
    layout->addWidget(m_scheduleSuspender);
}

void Backup3PaneWindow::setIconButton(PXBigButton* button, int pack, bool hasMoused, bool hasDisabled)
{
    button->setImagesFromIconPack(pack, hasMoused, hasDisabled);
}

// Runs from the constructor and again whenever the kit controller asks, so each step replaces what
// the last run left. Clearing the menu also deletes its actions and with them their connections;
// without that the templates would pile up.
void Backup3PaneWindow::prepareButtons()
{
    // The templates button and its menu.
    m_templateMenu->clear();
    m_addTemplate->setTitle(QVLocalized("Apps Data+"));
    // Only the label is translated. The raw name picks the icon and is what the core receives, so
    // it must stay as the core gave it.
    for (const QString& name : m_pane->templateMenuNames()) {
        QAction* item = m_templateMenu->addAction(IDDImageView::templateIcon(name), QVLocalized(name));
        item->setData(name);
        // The name is captured by value, as the loop's reference is gone by the time the item is
        // chosen.
        connect(item, &QAction::triggered, this, [this, name] { m_pane->addTemplateToContent(name); });
    }
    m_addTemplate->setToolTip(QVToolTipStr(kTipTemplates));
    m_addFile->setToolTip(QVToolTipStr(kTipAddFile));
    m_deleteFile->setToolTip(QVToolTipStr(kTipDeleteFile));
    m_addProject->setToolTip(QVToolTipStr(kTipAddProject));
    m_deleteProject->setToolTip(QVToolTipStr(kTipDeleteProject));
    m_projectProperty->setToolTip(QVToolTipStr(kTipProperties));
    m_projectRestore->setToolTip(QVToolTipStr(kTipRestore));
    m_logWindow->setToolTip(QVToolTipStr(kTipLogWindow));
    m_addFile->setTitle(QVLocalized("File+"));
    m_deleteFile->setTitle(QVLocalized("File-"));
    m_projectRestore->setTitle(QVLocalized("Restore"));
    // Has to follow the titles, because the size hint depends on the text: a hint of 58 gives a
    // minimum of 70.
    for (PXBigButton* button : {m_addFile, m_deleteFile, m_addTemplate, m_projectRestore})
        button->setMinimumWidth(button->sizeHint().width() + 12);
    // The add and log buttons get no disabled picture; setButtons never disables them.
    setIconButton(m_addProject, kIconAddProject, true, false);
    setIconButton(m_deleteProject, kIconDeleteProject, true, true);
    setIconButton(m_projectProperty, kIconProperties, true, true);
    setIconButton(m_logWindow, kIconLogWindow, true, false);
    m_treeModel->setIncludedHeaderIcon(icon(kIconIncludedHeader, 0));
    // The bars take the window colour of the appearance.
    for (QWidget* bar : {m_listView->findChild<QWidget*>(QStringLiteral("projectButtons")),
                         m_contentView->findChild<QWidget*>(QStringLiteral("fileButtons")), m_statusView.data()}) {
        if (!bar)
            continue;
        // The palette is copied, changed in one role and set again, so its other colours stay.
        QPalette palette = bar->palette();
        palette.setColor(QPalette::Window, IColorUtil::colorForTarget(0));
        bar->setPalette(palette);
        bar->setAutoFillBackground(true);
    }
    // Fetches the scheduler's pictures anew for the remembered state and hands back the tool tip
    // already shown, so a refresh changes neither.
    setScheduleSuspender(m_schedulerRunning, m_scheduleSuspender->toolTip());
}

// For a widget inside no window, window() returns the widget itself. That case gives null, so a
// dialog is not hung on a content view that no window has taken.
QWidget* Backup3PaneWindow::parentWindow() const
{
    QWidget* view = m_contentView ? m_contentView->window() : nullptr;
    return view && view != m_contentView.data() ? view : nullptr;
}

// There is no default case, so a compiler that checks enum switches can report a new button left
// out here. A value outside the enum gives null.
PXBigButton* Backup3PaneWindow::button(Button which) const
{
    switch (which) {
    case Button::AddProject:
        return m_addProject;
    case Button::DeleteProject:
        return m_deleteProject;
    case Button::ProjectProperty:
        return m_projectProperty;
    case Button::AddFile:
        return m_addFile;
    case Button::DeleteFile:
        return m_deleteFile;
    case Button::AddTemplate:
        return m_addTemplate;
    case Button::ProjectRestore:
        return m_projectRestore;
    case Button::LogWindow:
        return m_logWindow;
    case Button::ScheduleSuspender:
        return m_scheduleSuspender;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Project list

QV3ProcessIndicator* Backup3PaneWindow::wielIndicatorForRow(qint64 row) { return m_projectList->wielIndicatorForRow(row); }

// Runs for a cell as it is displayed and asks the core for the row afresh. The braces fill the
// cell's data by position, so their order must match its fields. Only the timer column gets the
// wheel; the others pass null.
void Backup3PaneWindow::configureProjectCell(IQV3ProjectCell* cell, const QModelIndex& index)
{
    const IBackup3Controller::ProjectRow row = m_pane->rowData(index.row());
    cell->configureColumn(index.column(),
                          {row.name, row.status, row.color, row.scheduled, row.inProcess, row.inQueue, row.progress},
                          index.column() == IQV3ProjectCell::ColumnTimer ? wielIndicatorForRow(index.row()) : nullptr);
}

void Backup3PaneWindow::reloadProjectList()
{
    m_projectModel->reload();
    // A row that went away leaves no wheel turning where it was.
    m_projectList->hideWheelsFrom(m_projectModel->rowCount());
    const qint64 current = m_pane->currentBackup3Index();
    // A negative or too large index leaves the list without a selection.
    if (current >= 0 && current < m_projectModel->rowCount()) {
        const QModelIndex index = m_projectModel->index(int(current), Backup3ProjectListModel::ColumnName);
        // No flag covers this: if the selection changes, the handler from buildListView reports
        // the row to the core, which already has it as the current one.
        m_projectList->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_projectList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        m_projectList->scrollTo(index);
    }
    m_projectList->viewport()->update();
}

// ---------------------------------------------------------------------------------------------
// Source tree

void Backup3PaneWindow::fileListWillReload()
{
    // Both flags go up before the model starts its reset, since a reset clears the selection and
    // can move the scroll bars. They stay up until reloadFileList ends, so that call must follow;
    // otherwise the user's selections and scrolling would go unreported.
    m_fileSelectionByCode = true;
    m_scrollByCode = true;
    m_treeModel->willReload();
}

// Works in a fixed order: the model finishes its reset, marked rows open, and only then is the
// selection sought, because a row inside a closed folder has no place to scroll to. The scroll
// position is the fallback.
void Backup3PaneWindow::reloadFileList()
{
    m_treeModel->reloaded();
    m_filesView->expandMarkedItems();
    if (!restoreFileSelection()) {
        // No row to show: the place the user last scrolled to, once the rows are laid out.
        IBackup3* project = m_pane->currentBackup3();
        const QRectF visible = project ? project->lastSelectedRectangle() : QRectF();
        // Lays the rows out now, so that the scroll bars have their new range. Otherwise setValue
        // would be cut to the old one: with a maximum of 0, a stored 400 would become 0.
        m_filesView->doItemsLayout();
        m_filesView->horizontalScrollBar()->setValue(int(visible.x()));
        m_filesView->verticalScrollBar()->setValue(int(visible.y()));
    }
    // Lowered only after the scrolling above, which would otherwise be reported as the user's.
    m_fileSelectionByCode = false;
    m_scrollByCode = false;
    m_filesView->viewport()->update();
}

void Backup3PaneWindow::filesViewScrolled()
{
    if (m_scrollByCode)
        return;
    // Origin from the scroll bars, size from the viewport: bars at 0 and 40 with a 600 by 300
    // viewport give (0, 40, 600, 300). reloadFileList uses only x and y of the project's
    // rectangle.
    const QSize page = m_filesView->viewport()->size();
    m_pane->outlineViewScrollerPositionDidChange(QRectF(m_filesView->horizontalScrollBar()->value(),
                                                        m_filesView->verticalScrollBar()->value(), page.width(),
                                                        page.height()));
}

// Looks for the row by path and by the index of its source, because one path can appear twice: a
// folder may be a source itself and also lie within another source. False means that no path is
// stored or no visible row fits.
bool Backup3PaneWindow::restoreFileSelection()
{
    IBackup3* project = m_pane->currentBackup3();
    const QString path = project ? project->lastSelectedPath() : QString();
    if (path.isEmpty())
        return false;
    const QList<IQV3FileSystemItem*> rows = m_pane->visibleRows();
    // Searched from the bottom up, so of several matches the lowest row wins.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        IQV3FileSystemItem* item = *it;
        if (item->path() == path
            && item->topLevelParentItemAndLevelNumber()->backup3Index() == project->lastSelectedBackup3Index()) {
            m_filesView->selectItem(item);
            // fileSelectionChanged keeps quiet while the reload flag is up, so the core is given
            // the selection directly.
            m_pane->setSelectedFileItems({item});
            return true;
        }
    }
    return false;
}

// An empty selection is passed on too, so the core drops its old items; the project list does not
// report that case.
void Backup3PaneWindow::fileSelectionChanged()
{
    if (m_fileSelectionByCode)
        return;
    m_pane->setSelectedFileItems(m_filesView->selectedItems());
}

// Counts the core's list and not the tree's selection, so the number agrees with what the file
// commands act on.
qint64 Backup3PaneWindow::selectedFileRowCount() const
{
    return m_pane->selectedFileItems().size();
}

// ---------------------------------------------------------------------------------------------
// What the pane shows

void Backup3PaneWindow::setStatusLine(const QString& text)
{
    // Kept even when no sink is installed.
    m_statusLine = text;
    if (m_statusSink)
        m_statusSink(text);
}

void Backup3PaneWindow::setProcessIndicator(qint32 buttonState, double progress, bool drawNow)
{
    m_indicator->setStateButton(buttonState, progress);
    // repaint draws before it returns, so progress shows even while the caller keeps the event
    // loop waiting. update only asks for a paint later on, which is enough for a hidden indicator
    // or when there is no hurry.
    if (drawNow && m_indicator->isVisible())
        m_indicator->repaint();
    else
        m_indicator->update();
    // The running project's row shows the same progress.
    m_projectList->viewport()->update();
}

// The add-project, log and scheduler buttons are not covered by these flags and stay as they are.
void Backup3PaneWindow::setButtons(const IBackup3PaneButtons& buttons)
{
    m_deleteProject->setEnabled(buttons.deleteProject);
    m_projectProperty->setEnabled(buttons.projectProperty);
    m_addFile->setEnabled(buttons.addFile);
    m_addTemplate->setEnabled(buttons.addTemplate);
    m_deleteFile->setEnabled(buttons.deleteFile);
    m_projectRestore->setEnabled(buttons.projectRestore);
}

void Backup3PaneWindow::setWindowTitle(const QString& title)
{
    if (m_titleSink)
        m_titleSink(title);
}

void Backup3PaneWindow::setScheduleSuspender(bool running, const QString& toolTip)
{
    // Remembered for prepareButtons, which sets the pictures again without asking the core.
    m_schedulerRunning = running;
    const int pack = running ? kIconSchedulerRunning : kIconSchedulerStopped;
    m_scheduleSuspender->setNormalImage(icon(pack, 0));
    // The disabled button shows the resting picture, so the running or stopped state stays
    // readable.
    m_scheduleSuspender->setDisabledImage(icon(pack, 0));
    m_scheduleSuspender->setMousedImage(icon(pack, 1));
    m_scheduleSuspender->setPressedImage(icon(pack, 1));
    m_scheduleSuspender->setDrawImagesToButtonSize(false);
    m_scheduleSuspender->setToolTip(toolTip);
    m_scheduleSuspender->update();
}

void Backup3PaneWindow::showLogWindow()
{
    if (m_showLog)
        m_showLog();
}

void Backup3PaneWindow::openProperties(IBackup3* project)
{
    // The hook is taken by reference and tested in one step; an empty function counts as false,
    // and nothing opens.
    if (const auto& open = Backup3PaneDialogs::shared().openProperties)
        open(*m_pane, project, parentWindow());
}

void Backup3PaneWindow::openRestoreSheet()
{
    if (const auto& open = Backup3PaneDialogs::shared().openRestoreSheet)
        open(*m_pane, parentWindow());
}

// ---------------------------------------------------------------------------------------------
// Drops on the source tree

void Backup3PaneWindow::addFilesToContent(const QStringList& paths)
{
    m_pane->addFilesToContent(paths);
    // Saved after the files are in, so the stored project includes them.
    m_pane->savePreferences();
}

// The icon is left aside: the core needs only the name, as with the template menu.
void Backup3PaneWindow::addTemplateToContent(const QString& templateName, const QIcon&)
{
    m_pane->addTemplateToContent(templateName);
}

bool Backup3PaneWindow::isBackupRunning() { return m_pane->isProcessRunning(); }

// Drops need the core's leave and also a project to receive them.
bool Backup3PaneWindow::isDragAndDrop() { return m_pane->isDragAndDrop() && m_pane->currentBackup3(); }

void Backup3PaneWindow::reloadViewData()
{
    m_pane->eventProjectPropertyChanged();
    // Comes after the core has taken in the change, so that the buttons follow the new content.
    m_pane->validateButtons();
}
