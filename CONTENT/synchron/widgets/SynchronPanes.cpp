/*
 * Builds two panes, one for each kind of project, and is the view through which the core shows its
 * state and asks its questions. Clicks, menu choices and row selections go to the core, whose
 * answers come back through the setters here and end in the widgets. The widgets of each pane sit
 * in m_pane, index 0 for synchronisation and 1 for any other kind. While m_filling is set, the
 * code itself is changing a list or a menu, and the handlers must not report that as the user's
 * choice. The core must outlive this object, whose destructor still calls it.
 */
#include "SynchronPanes.h"

#include "CloneFileTreeModel.h"
#include "ClonePropertiesDialog.h"
#include "ICloneFileSystemItem.h"
#include "IColorUtil.h"
#include "ICommon.h"
#include "IIconUtil.h"
#include "IImageTextCell.h"
#include "IInputDialog.h"
#include "IOpenDialog.h"
#include "IOpenPanel.h"
#include "IQV3ProjectCell.h"
#include "IQVProcessIndicatorView.h"
#include "IQVSyncAnalyzeView.h"
#include "IQVSynchronizerTopPanel.h"
#include "ISynchronizeController.h"
#include "ImageUtil.h"
#include "PXBigButton.h"
#include "QV3ProcessIndicator.h"
#include "QVFormat.h"
#include "QVHelpBook.h"
#include "QVMessageTables.h"
#include "QVOpenQuestions.h"
#include "QVTreeView.h"
#include "SynchronProjectListModel.h"
#include "SynchronPropertiesDialog.h"
#include "platform/FileManager.h"

#include <QAbstractItemModel>
#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QHash>
#include <QItemSelectionModel>
#include <QMenu>
#include <QStandardItemModel>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Room between the synchronisation content and the right edge of its place.
constexpr int kContentRightMargin = 6;

// Tool tips of the buttons (the message tables' numbers).
constexpr int kTipAddProject = 0;
constexpr int kTipDeleteProject = 1;
constexpr int kTipProperties = 2;
constexpr int kTipLogWindow = 8;
constexpr int kTipSourceDisk = 9;
constexpr int kTipDestinationDisk = 10;
constexpr int kTipAnalyze = 14;

// Icon packs of the buttons.
constexpr int kIconAddProject = 5;
constexpr int kIconDeleteProject = 6;
constexpr int kIconProperties = 7;
constexpr int kIconLogWindow = 10;
constexpr int kIconSchedulerRunning = 11;
constexpr int kIconSchedulerStopped = 12;

// With makeBar's margins of 2 above and below, 34 leaves 30 for the contents, enough for the 28
// high buttons under a list. The status bar replaces this height with its own.
constexpr int kBarHeight = 34;
// The timer column adds 4 to this and is 30 wide.
constexpr int kMarkWidth = 26;
// The help page of the clone status's messages, for a status that names no part of it.
constexpr const char* kCloneHelpAnchor = "cloning_messages_html";

// Phase 0 is the normal picture, 1 the one under the pointer or pressed and 2 the disabled one, as
// setIconButton uses them.
QIcon icon(int pack, int phase) { return IIconUtil::shared()->icon(pack, phase); }

// A phase the pack is said not to have falls back to phase 0, so each of the four states gets an
// image. The Add button, for example, is set with hasDisabled false and keeps its normal picture
// while disabled.
void setIconButton(PXBigButton* button, int pack, bool hasMoused, bool hasDisabled)
{
    button->setNormalImage(icon(pack, 0));
    button->setMousedImage(hasMoused ? icon(pack, 1) : icon(pack, 0));
    button->setPressedImage(hasMoused ? icon(pack, 1) : icon(pack, 0));
    button->setDisabledImage(hasDisabled ? icon(pack, 2) : icon(pack, 0));
}

// The button is 2 lower than it is wide: side 30 gives 30 by 28, side 32 gives 32 by 30. As it
// takes no focus, a click leaves the keyboard with the list or tree that had it.
PXBigButton* makeButton(QWidget* parent, const QString& name, int side)
{
    auto* button = new PXBigButton(parent);
    button->setObjectName(name);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(side, side - 2);
    return button;
}

// A bar of buttons under a list, or the status bar.
QWidget* makeBar(QWidget* parent, const QString& name)
{
    auto* bar = new QWidget(parent);
    bar->setObjectName(name);
    bar->setFixedHeight(kBarHeight);
    // Callers cast the bar's layout back to QHBoxLayout with static_cast, so this type must not
    // change without them.
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(4);
    return bar;
}

} // namespace

SynchronPanes::SynchronPanes(ISynchronizeController* core, QWidget* mainWindow)
    : QObject(mainWindow)
    , m_core(core)
    , m_mainWindow(mainWindow)
{
    // Both panes come first, because prepareButtons touches widgets of each and the analysis
    // controller belongs to the tree that buildSyncContent creates. The core gets its view and
    // that controller before refresh, which starts the core's own validation.
    buildPane(kSyncTypeSynchron);
    buildPane(kSyncTypeClone);
    prepareButtons();
    m_core->setView(this);
    m_core->setAnalyzeController(m_syncFiles->controller());
    setCloneStatus(m_core->cloneStatus());
    refresh();
}

// The analysis controller belongs to a tree that is deleted below, so the core has to let go of it
// first. The view is cleared only if it is still this object; another view set in the meantime
// stays.
SynchronPanes::~SynchronPanes()
{
    m_core->setAnalyzeController(nullptr);
    if (m_core->view() == this)
        m_core->setView(nullptr);
    // The pane widgets were created without a parent, so they are deleted here by hand.
    delete m_pane[0].widget;
    delete m_pane[1].widget;
}

// Creates the list area, the content area and the status bar of one kind and stores them in its
// Pane. The lambdas capture kind and look the pane up again through pane(kind) when they run. The
// content builders must have given their widget a layout by the time the status label is added to
// it.
void SynchronPanes::buildPane(qint32 kind)
{
    Pane& pane = m_pane[kind == kSyncTypeSynchron ? 0 : 1];
    pane.widget = new QWidget;
    pane.widget->setObjectName(kind == kSyncTypeSynchron ? QStringLiteral("syncPane") : QStringLiteral("clonePane"));

    // The list area: the projects over their buttons.
    auto* left = new QWidget(pane.widget);
    pane.left = left;
    auto* listColumn = new QVBoxLayout(left);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    // The list every kit has: bold names over their last run, the colour strip and the run state,
    // the hint of an empty list, double clicks and the "Color label" submenu.
    pane.list = new IQV3ProjectListView(left);
    pane.list->setObjectName(QStringLiteral("projectList"));
    // The model has to be set before the header columns are configured, since those sections exist
    // only with a model, and before the selection model is connected, since setModel installs a
    // new one.
    pane.model = new SynchronProjectListModel(m_core, kind, pane.list);
    pane.list->setModel(pane.model);
    auto* cell = new IQV3ProjectCell(pane.list);
    cell->setWillDisplayCell([this, kind](IQV3ProjectCell* shown, const QModelIndex& index) {
        // The row is fetched from the core at the moment it is drawn, so a repaint of the viewport
        // is enough to show a new status or progress. Only the timer column asks for the row's
        // wheel; the others pass null.
        const ISynchronProjectRow row = m_core->rowData(index.row(), kind);
        shown->configureColumn(index.column(),
                               {row.name, row.status, row.color, row.scheduled, row.inProcess, row.inQueue, row.progress},
                               index.column() == IQV3ProjectCell::ColumnTimer ? wielIndicatorForRow(kind, index.row())
                                                                               : nullptr);
    });
    pane.list->setItemDelegate(cell);
    pane.list->setSelectionMode(QAbstractItemView::SingleSelection);
    pane.list->setFrameShape(QFrame::NoFrame);
    pane.list->setMinimumWidth(150);
    pane.list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QHeaderView* columns = pane.list->horizontalHeader();
    // The colour strip is as narrow as in the other kits' lists, below the header's own minimum.
    columns->setMinimumSectionSize(4);
    columns->setSectionResizeMode(IQV3ProjectCell::ColumnColor, QHeaderView::Fixed);
    columns->resizeSection(IQV3ProjectCell::ColumnColor, 6);
    columns->setSectionResizeMode(IQV3ProjectCell::ColumnName, QHeaderView::Stretch);
    columns->setSectionResizeMode(IQV3ProjectCell::ColumnTimer, QHeaderView::Fixed);
    columns->resizeSection(IQV3ProjectCell::ColumnTimer, kMarkWidth + 4);
    // Rows move by dragging them between other rows.
    pane.list->setDragEnabled(true);
    pane.list->setAcceptDrops(true);
    pane.list->viewport()->setAcceptDrops(true);
    // Rows are both dragged from and dropped on the same list, hence DragDrop with the move
    // action. With overwriting off, a drop lands between two rows and not on one.
    pane.list->setDragDropMode(QAbstractItemView::DragDrop);
    pane.list->setDefaultDropAction(Qt::MoveAction);
    pane.list->setDropIndicatorShown(true);
    pane.list->setDragDropOverwriteMode(false);
    connect(pane.list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, kind] {
        const QModelIndexList rows = this->pane(kind).list->selectionModel()->selectedRows();
        // An empty selection is ignored, so clearing it never makes the core lose its current
        // project. During a reload m_filling stops the report, or the core would be told of a
        // choice nobody made.
        if (!m_filling && !rows.isEmpty())
            m_core->tableViewSelectionDidChange(rows.first().row(), kind);
    });
    connect(pane.list, &IQV3ProjectListView::actShowProjectProperties, this, [this] { m_core->actShowProjectProperties(); });
    connect(pane.list, &IQV3ProjectListView::actAddProject, this, [this] { m_core->actAddProject(); });
    connect(pane.list, &IQV3ProjectListView::menuColorLabelSelect, this, [this](int tag) { m_core->actSetProjectColorLabel(tag); });
    // The list's context menu works on the project under the pointer, which becomes the current one.
    pane.menu = new QMenu(pane.list);
    pane.menu->setObjectName(QStringLiteral("projectMenu"));
    QAction* duplicate = pane.menu->addAction(QVLocalized("Duplicate Project"), this, [this] { m_core->actDuplicateProject(); });
    QAction* remove = pane.menu->addAction(QVLocalized("Delete Project"), this, [this] { m_core->actDeleteProject(); });
    QAction* properties =
        pane.menu->addAction(QVLocalized("Project Properties..."), this, [this] { m_core->actShowProjectProperties(); });
    // The items do what the buttons below the list do, and only while those may.
    connect(pane.menu, &QMenu::aboutToShow, this, [this, kind, duplicate, remove, properties] {
        // The buttons' state is read each time the menu opens. Duplicate has no button of its own
        // and follows the Properties button.
        const Pane& shown = this->pane(kind);
        duplicate->setEnabled(shown.properties->isEnabled());
        remove->setEnabled(shown.remove->isEnabled());
        properties->setEnabled(shown.properties->isEnabled());
    });
    pane.list->setMenu(pane.menu);
    pane.list->upgradeMenu();

    // Picture buttons keep the bar as narrow as the narrowest list.
    QWidget* bar = makeBar(left, QStringLiteral("projectButtons"));
    // Three buttons of 30, the side margins of 6 each and at most three gaps of 4 come to 114,
    // which fits the list's minimum width of 150.
    pane.add = makeButton(bar, QStringLiteral("addProject"), 30);
    pane.remove = makeButton(bar, QStringLiteral("deleteProject"), 30);
    pane.properties = makeButton(bar, QStringLiteral("projectProperties"), 30);
    auto* barLayout = static_cast<QHBoxLayout*>(bar->layout());
    barLayout->addWidget(pane.add);
    barLayout->addWidget(pane.remove);
    barLayout->addStretch(1);
    barLayout->addWidget(pane.properties);
    connect(pane.add, &QAbstractButton::clicked, this, [this] { m_core->actAddProject(); });
    connect(pane.remove, &QAbstractButton::clicked, this, [this] { m_core->actDeleteProject(); });
    connect(pane.properties, &QAbstractButton::clicked, this, [this] { m_core->actShowProjectProperties(); });
    listColumn->addWidget(pane.list, 1);
    listColumn->addWidget(bar);

    // The content area.
    pane.right = kind == kSyncTypeSynchron ? buildSyncContent(pane.widget) : buildCloneContent(pane.widget);
    pane.status = new QLabel(pane.right);
    pane.status->setObjectName(QStringLiteral("status"));
    pane.status->setTextFormat(Qt::PlainText);
    pane.status->setContentsMargins(6, 2, 6, 2);
    // This works for both kinds because each content builder uses a vertical layout; the label
    // becomes its last row.
    pane.right->layout()->addWidget(pane.status);

    // The status area: the start button with its progress, the log window and the scheduler.
    pane.statusBar = makeBar(pane.widget, QStringLiteral("statusBar"));
    // Less the margins of 4 above and below that are set further down, 32 remain, enough for the
    // 30 high buttons and the indicator's minimum of 28.
    pane.statusBar->setFixedHeight(40);
    pane.indicator = new IQVProcessIndicatorView(pane.statusBar);
    pane.indicator->setObjectName(QStringLiteral("processIndicator"));
    pane.indicator->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    pane.indicator->setMinimumHeight(28);
    pane.indicator->setToolTip(QVLocalized("Synchronize Now"));
    connect(pane.indicator, &IQVProcessIndicatorView::mainButtonClickedOn, this, [this] { m_core->mainButtonClickedOn(); });
    pane.logWindow = makeButton(pane.statusBar, QStringLiteral("logWindowButton"), 32);
    pane.scheduleSuspender = makeButton(pane.statusBar, QStringLiteral("scheduleSuspendResumeButton"), 32);
    // The callback is looked up at the click, not now: it is set after the panes are built and may
    // be emptied again, and then the button does nothing. The scheduler button works the same way.
    connect(pane.logWindow, &QAbstractButton::clicked, this, [this] {
        if (m_showLog)
            m_showLog();
    });
    connect(pane.scheduleSuspender, &QAbstractButton::clicked, this, [this] {
        if (m_scheduleSuspenderAction)
            m_scheduleSuspenderAction();
    });
    // The mode cells: which kind of project the pane shows.
    pane.mode = new QWidget(pane.statusBar);
    pane.mode->setObjectName(QStringLiteral("modeMatrix"));
    auto* modeLayout = new QHBoxLayout(pane.mode);
    modeLayout->setContentsMargins(0, 0, 0, 0);
    modeLayout->setSpacing(6);
    auto* modeGroup = new QButtonGroup(pane.mode);
    for (int column = 0; column < 2; ++column) {
        auto* cell = new QRadioButton(column == 0 ? QVLocalized("Synchronize") : QVLocalized("Clone"), pane.mode);
        cell->setObjectName(column == 0 ? QStringLiteral("modeSynchronize") : QStringLiteral("modeClone"));
        cell->setFocusPolicy(Qt::NoFocus);
        // The column serves as the button's id, 0 for synchronisation and 1 for clone, the same
        // numbering as the mode matrix and m_pane.
        modeGroup->addButton(cell, column);
        modeLayout->addWidget(cell);
    }
    modeGroup->button(kind == kSyncTypeSynchron ? 0 : 1)->setChecked(true);
    // A click changes nothing: the cells show what the project is.
    connect(modeGroup, &QButtonGroup::idClicked, this, [this, kind] { applyModeMatrix(kind); });
    auto* statusLayout = static_cast<QHBoxLayout*>(pane.statusBar->layout());
    statusLayout->setContentsMargins(8, 4, 8, 4);
    statusLayout->setSpacing(8);
    statusLayout->addWidget(pane.indicator, 1);
    statusLayout->addWidget(pane.mode);
    statusLayout->addWidget(pane.logWindow);
    statusLayout->addWidget(pane.scheduleSuspender);

    auto* splitter = new QSplitter(pane.widget);
    splitter->addWidget(left);
    splitter->addWidget(pane.right);
    // Extra width goes to the content on the right, while the list keeps its size until the user
    // moves the handle.
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);
    auto* column = new QVBoxLayout(pane.widget);
    column->setContentsMargins(4, 4, 4, 4);
    column->addWidget(splitter, 1);
    column->addWidget(pane.statusBar);
}

// Builds the content of the synchronisation pane from top to bottom: the folder boxes, the Analyze
// row and the tree. It also fills the members for these widgets, which the setters below use, so
// it has to run before the core can call them.
QWidget* SynchronPanes::buildSyncContent(QWidget* parent)
{
    auto* right = new QWidget(parent);
    auto* rightColumn = new QVBoxLayout(right);
    // The main window's content place runs to the window's edge: the folder boxes, the Analyze row
    // and the tree keep clear of it.
    rightColumn->setContentsMargins(0, 0, kContentRightMargin, 0);
    m_topPanel = new IQVSynchronizerTopPanel(right);
    m_topPanel->setObjectName(QStringLiteral("topPanel"));
    connect(m_topPanel, &IQVSynchronizerTopPanel::chooseFirstFolder, this, [this] { m_core->actChooseFirstFolder(); });
    connect(m_topPanel, &IQVSynchronizerTopPanel::chooseSecondFolder, this, [this] { m_core->actChooseSecondFolder(); });
    connect(m_topPanel, &IQVSynchronizerTopPanel::directionMenuOpened, this, [this] { m_core->directionMenuOpened(); });
    connect(m_topPanel, &IQVSynchronizerTopPanel::directionChosen, this,
            [this](qint64 direction) { m_core->directionChosen(direction); });
    // The panel has already changed the project by the time it sends this, so the core is merely
    // told of it. The signal's kind argument is not needed and the lambda leaves it out.
    connect(m_topPanel, &IQVSynchronizerTopPanel::projectPropertyChanged, this, [this] { m_core->topPanelFolderDropped(); });
    // A folder box's context menu: show its folder in the file manager, or choose another.
    m_folderMenu = new QMenu(m_topPanel);
    m_folderMenu->setObjectName(QStringLiteral("folderMenu"));
    QAction* reveal = m_folderMenu->addAction(QVLocalized("Reveal in File Manager"), this,
                                              [this] { m_core->actRevealInFinderItem(m_folderMenuPlace); });
    reveal->setObjectName(QStringLiteral("revealInFinderItem"));
    QAction* choose = m_folderMenu->addAction(QVLocalized("Choose Folder..."), this, [this] {
        // The place is 1 for the left box and 2 for the right one; any other value chooses
        // nothing.
        if (m_folderMenuPlace == 1)
            m_core->actChooseFirstFolder();
        else if (m_folderMenuPlace == 2)
            m_core->actChooseSecondFolder();
    });
    choose->setObjectName(QStringLiteral("chooseFolderItem"));
    connect(m_topPanel, &IQVSynchronizerTopPanel::folderMenuRequested, this,
            [this, reveal, choose](int place, const QPoint& globalPos) {
                using Action = ISynchronizeController::MenuAction;
                // The place is stored before the menu opens, because popup returns at once and the
                // items read the member later, when one of them is chosen.
                m_folderMenuPlace = place;
                const ISynchronizeController::MenuState state = m_core->menuState(0, 0, place);
                reveal->setEnabled(ISynchronizeController::validateMenuItem(Action::RevealInFinderItem, state));
                choose->setEnabled(ISynchronizeController::validateMenuItem(Action::ChooseFolderItem, state));
                m_folderMenu->popup(globalPos);
            });
    rightColumn->addWidget(m_topPanel);

    // What a run would change: the Analyze button, its progress, and the tree of both folders.
    auto* analyzeRow = new QHBoxLayout;
    m_analyze = new QPushButton(QVLocalized("Analyze"), right);
    m_analyze->setObjectName(QStringLiteral("analyze"));
    connect(m_analyze, &QPushButton::clicked, this, [this] { m_core->actSynchAnalyze(); });
    m_analyzeLabel = new QLabel(right);
    m_analyzeLabel->setObjectName(QStringLiteral("analyzeLabel"));
    m_analyzeLabel->setTextFormat(Qt::PlainText);
    // A failed analysis tells its reason here, which may be a long line of a tool: it wraps within the
    // room the row has and never widens the window.
    m_analyzeLabel->setWordWrap(true);
    m_analyzeLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_mountDiskImages = new QPushButton(QVLocalized("Mount Disk Images"), right);
    m_mountDiskImages->setObjectName(QStringLiteral("mountDiskImages"));
    // Hidden until setButtons learns that there are disk images to mount.
    m_mountDiskImages->hide();
    connect(m_mountDiskImages, &QPushButton::clicked, this, [this] { m_core->actMountDiskImage(); });
    analyzeRow->addWidget(m_analyze);
    analyzeRow->addWidget(m_analyzeLabel, 1);
    analyzeRow->addWidget(m_mountDiskImages);
    rightColumn->addLayout(analyzeRow);

    m_syncFiles = new IQVSyncAnalyzeView(right);
    m_syncFiles->setObjectName(QStringLiteral("syncFiles"));
    connect(m_syncFiles->contextMenu(), &QMenu::aboutToShow, this,
            [this] { validateTreeMenu(m_syncFiles->contextMenu(), kSyncTypeSynchron); });
    rightColumn->addWidget(m_syncFiles, 1);
    return right;
}

// Builds the content of the clone pane: the two disk menus, the status of the pair and the tree of
// files. The tree's model is given the address of the core's clone tree, so that tree has to exist
// as long as the model does.
QWidget* SynchronPanes::buildCloneContent(QWidget* parent)
{
    auto* right = new QWidget(parent);
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);

    // Source -> destination.
    auto* disks = new QHBoxLayout;
    const auto diskMenu = [this, right](const QString& name, bool source) {
        auto* menu = new QComboBox(right);
        menu->setObjectName(name);
        menu->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        menu->setMinimumContentsLength(14);
        menu->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The activated signal comes from choices of the user and not from setCurrentIndex, so the
        // m_filling test is a second guard while setDiskMenu rebuilds the entries.
        connect(menu, &QComboBox::activated, this, [this, menu, source](int index) {
            if (m_filling)
                return;
            // The core knows a disk by its tag and not by its row, since separators and headings
            // take up rows too.
            const qint64 tag = menu->itemData(index).toLongLong();
            if (source)
                m_core->actChooseSourceDisk(tag);
            else
                m_core->actChooseDestinationDisk(tag);
        });
        return menu;
    };
    m_sourceDisk = diskMenu(QStringLiteral("sourceDisk"), true);
    m_destinationDisk = diskMenu(QStringLiteral("destinationDisk"), false);
    auto* arrow = new QLabel(QStringLiteral("\u2192"), right);
    QFont arrowFont = arrow->font();
    arrowFont.setPointSizeF(arrowFont.pointSizeF() * 1.6);
    arrow->setFont(arrowFont);
    disks->addWidget(m_sourceDisk, 1);
    disks->addWidget(arrow);
    disks->addWidget(m_destinationDisk, 1);
    rightColumn->addLayout(disks);

    // What the analysis of the pair says, with its help link.
    auto* statusRow = new QHBoxLayout;
    m_cloneStatusIcon = new QLabel(right);
    m_cloneStatusIcon->setObjectName(QStringLiteral("cloneStatusIcon"));
    m_cloneStatusIcon->setFixedSize(20, 20);
    m_cloneStatus = new QLabel(right);
    m_cloneStatus->setObjectName(QStringLiteral("cloneStatus"));
    // The label reads its text as HTML, which is why setCloneStatus escapes what it is given. The
    // link is not opened by the label itself but reported through linkActivated.
    m_cloneStatus->setTextFormat(Qt::RichText);
    m_cloneStatus->setWordWrap(true);
    // The link opens the part of the page that explains the status shown.
    connect(m_cloneStatus, &QLabel::linkActivated, this, [](const QString& anchor) {
        // An empty anchor, or one the help book cannot open, leads to the general page, so a click
        // on the link is not lost.
        if (anchor.isEmpty() || !QVHelpBook::openAnchor(anchor))
            QVHelpBook::openAnchor(QLatin1String(kCloneHelpAnchor));
    });
    statusRow->addWidget(m_cloneStatusIcon);
    statusRow->addWidget(m_cloneStatus, 1);
    rightColumn->addLayout(statusRow);

    m_cloneFiles = new QVTreeView(right);
    m_cloneFiles->setObjectName(QStringLiteral("cloneFiles"));
    m_cloneModel = std::make_unique<CloneFileTreeModel>(&m_core->cloneTree());
    m_cloneModel->attachView(m_cloneFiles);
    // Names shortened in the middle, the volume's top folders in bold, hidden items marked.
    auto* names = new IImageTextCell(m_cloneFiles);
    names->setTopLevelItemsMain(true);
    names->setDotItemsHidden(true);
    m_cloneFiles->setItemDelegateForColumn(CloneFileTreeModel::ColumnFoldersAndFiles, names);
    m_cloneMenu = new QMenu(m_cloneFiles);
    m_cloneMenu->setObjectName(QStringLiteral("cloneMenu"));
    // validateTreeMenu recognises these items by their captions, so a caption changed here has to
    // be changed in its table as well, or the item is treated as Other.
    m_cloneMenu->addAction(QVLocalized("Show in File Manager"), this, [this] { m_core->actCloneShowInFinder(); });
    m_cloneMenu->addSeparator();
    m_cloneMenu->addAction(QVLocalized("Check Selected"), this, [this] { m_core->actCloneCheckAllSelected(); });
    m_cloneMenu->addAction(QVLocalized("Uncheck Selected"), this, [this] { m_core->actCloneUncheckAllSelected(); });
    m_cloneMenu->addSeparator();
    m_cloneMenu->addAction(QVLocalized("Check All"), this, [this] { m_core->actCloneCheckAll(); });
    m_cloneMenu->addAction(QVLocalized("Uncheck All"), this, [this] { m_core->actCloneUncheckAll(); });
    connect(m_cloneMenu, &QMenu::aboutToShow, this, [this] { validateTreeMenu(m_cloneMenu, kSyncTypeClone); });
    m_cloneFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_cloneFiles, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The position comes in viewport coordinates, as a scrolling view reports it, and has to
        // be mapped from the viewport; mapping from the tree itself would be off by the height of
        // its header.
        m_cloneMenu->popup(m_cloneFiles->viewport()->mapToGlobal(pos));
    });
    rightColumn->addWidget(m_cloneFiles, 1);
    return right;
}

// Sets tool tips, pictures and bar colours, and may be called again at any time after both panes
// are built, for instance when the appearance changes. It creates nothing and connects nothing, so
// repeating it leaves no duplicates.
void SynchronPanes::prepareButtons()
{
    for (Pane& pane : m_pane) {
        pane.add->setToolTip(QVToolTipStr(kTipAddProject));
        pane.remove->setToolTip(QVToolTipStr(kTipDeleteProject));
        pane.properties->setToolTip(QVToolTipStr(kTipProperties));
        pane.logWindow->setToolTip(QVToolTipStr(kTipLogWindow));
        setIconButton(pane.add, kIconAddProject, true, false);
        setIconButton(pane.remove, kIconDeleteProject, true, true);
        setIconButton(pane.properties, kIconProperties, true, true);
        setIconButton(pane.logWindow, kIconLogWindow, true, false);
        // The bars take the window colour of the appearance.
        for (QWidget* bar : {pane.left->findChild<QWidget*>(QStringLiteral("projectButtons")), pane.statusBar}) {
            // The bar under the list is not kept in the Pane but found by the object name
            // buildPane gave it, so the name must be the same in both places. The status bar comes
            // from the Pane.
            QPalette palette = bar->palette();
            palette.setColor(QPalette::Window, IColorUtil::colorForTarget(0));
            bar->setPalette(palette);
            bar->setAutoFillBackground(true);
        }
    }
    m_sourceDisk->setToolTip(QVToolTipStr(kTipSourceDisk));
    m_destinationDisk->setToolTip(QVToolTipStr(kTipDestinationDisk));
    m_analyze->setToolTip(QVToolTipStr(kTipAnalyze));
    // The remembered state and the tool tip already shown are passed in again, so just the
    // pictures are renewed. Both panes carry the same tool tip, and reading the first is enough.
    setScheduleSuspender(m_schedulerRunning, m_pane[0].scheduleSuspender->toolTip());
}

// Prepares a tree's context menu each time it is about to open, for both kinds. The number of
// selected rows and of rows in the tree go into the core's menu state, and the core's rule then
// decides on each item.
void SynchronPanes::validateTreeMenu(QMenu* menu, qint32 kind)
{
    using A = ISynchronizeController::MenuAction;
    // The keys are the translated captions, looked up in the language in use, so they match the
    // items as long as both go through QVLocalized with the same text.
    const QHash<QString, A> actions = {
        {QVLocalized("Show in File Manager"), A::ShowInFinder}, {QVLocalized("Check Selected"), A::CheckAllSelected},
        {QVLocalized("Uncheck Selected"), A::UncheckAllSelected}, {QVLocalized("Check All"), A::CheckAll},
        {QVLocalized("Uncheck All"), A::UncheckAll},
    };
    const ISynchronizeController::MenuState state = m_core->menuState(selectedTreeRows(kind), treeRows(kind), 0);
    for (QAction* item : menu->actions()) {
        if (item->isSeparator())
            continue;
        const bool enabled = ISynchronizeController::validateMenuItem(actions.value(item->text(), A::Other), state);
        // An item that cannot be used is hidden as well as disabled. Both are set again at each
        // opening, so an item returns as soon as its action is possible.
        item->setEnabled(enabled);
        item->setVisible(enabled);
    }
}

QV3ProcessIndicator* SynchronPanes::wielIndicatorForRow(qint32 kind, qint64 row)
{
    return m_pane[kind == kSyncTypeSynchron ? 0 : 1].list->wielIndicatorForRow(row);
}

// Counts selected rows, not cells, so a row with several columns counts once. Without a tree or a
// selection model the answer is 0. The cast gives the two different tree types a common one for
// the conditional.
qint64 SynchronPanes::selectedTreeRows(qint32 kind) const
{
    QTreeView* tree = kind == kSyncTypeSynchron ? static_cast<QTreeView*>(m_syncFiles) : m_cloneFiles;
    return tree && tree->selectionModel() ? tree->selectionModel()->selectedRows().size() : 0;
}

// Only top-level rows are counted, because rowCount is asked without a parent. A tree with 2 top
// folders and 50 files in them gives 2, which is enough to tell an empty tree from a filled one.
qint64 SynchronPanes::treeRows(qint32 kind) const
{
    QTreeView* tree = kind == kSyncTypeSynchron ? static_cast<QTreeView*>(m_syncFiles) : m_cloneFiles;
    return tree && tree->model() ? tree->model()->rowCount() : 0;
}

SynchronPropertiesDialog* SynchronPanes::synchronSheet() const
{
    // Null until openProperties has created the sheet; asking for it here does not create it. The
    // same holds for cloneSheet.
    return m_syncSheet.data();
}

ClonePropertiesDialog* SynchronPanes::cloneSheet() const
{
    return m_cloneSheet.data();
}

QWidget* SynchronPanes::statusView(qint32 kind) const
{
    return pane(kind).statusBar;
}

QWidget* SynchronPanes::dialogParent() const
{
    // The main window once its kit areas hold the panes; else the window given, if any.
    QWidget* shown = ISynchronContainer::currentSyncType() == kSyncTypeSynchron ? m_pane[0].right : m_pane[1].right;
    // While the content area still sits in its own pane, window() returns that pane's top-level
    // widget, which may not be on screen and makes no proper parent for a dialog. Any other window
    // means that the area has been moved into a real one.
    if (shown && shown->window() != m_pane[0].widget && shown->window() != m_pane[1].widget)
        return shown->window();
    return m_mainWindow.data();
}

// Reloads everything the panes show. The lists come first, so that their rows and selection fit
// the core's projects before the core validates its controls. The top panel is filled last, from
// the state the core has by then.
void SynchronPanes::refresh()
{
    reloadProjectList(kSyncTypeSynchron);
    reloadProjectList(kSyncTypeClone);
    m_core->validateControls();
    m_core->eventProjectPropertyChanged(4);
    if (m_topPanel)
        setTopPanel(m_core->topPanelState());
}

// ---------------------------------------------------------------------------------------------
// What the panes show

void SynchronPanes::setWindowTitle(const QString& title)
{
    // With a sink set, the window is never touched here, even if the sink decides to drop the
    // title. Without one, the window given at construction gets the title directly, if it still
    // exists.
    if (m_titleSink)
        m_titleSink(title);
    else if (m_mainWindow)
        m_mainWindow->setWindowTitle(title);
}

// Reads the rows again and selects the project the core holds as current for this kind. An index
// of -1, when there is no container, or one past the end selects nothing: with 3 rows, 0 to 2 are
// valid and 3 is not.
void SynchronPanes::reloadProjectList(qint32 kind)
{
    Pane& pane = m_pane[kind == kSyncTypeSynchron ? 0 : 1];
    // The old value is saved and put back instead of false, so a reload that runs inside another
    // filling does not end the outer one's protection early.
    const bool filling = m_filling;
    m_filling = true;
    pane.model->reload();
    const qint64 rows = pane.model->rowCount();
    const ISynchronContainer* container = m_core->synchronContainer();
    const qint64 current = container ? container->currentSynchronIndexByType(kind) : -1;
    QItemSelectionModel* selection = pane.list->selectionModel();
    // A row that is selected already is left alone, which spares the list a needless change of
    // selection.
    if (current >= 0 && current < rows && !selection->isRowSelected(int(current), QModelIndex())) {
        const QModelIndex row = pane.model->index(int(current), IQV3ProjectCell::ColumnName);
        selection->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // The current index decides where the arrow keys go on from. NoUpdate moves it without
        // touching the selection made one line above.
        selection->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
    }
    m_filling = filling;
    // A row that went away leaves no wheel turning where it was.
    pane.list->hideWheelsFrom(rows);
    pane.list->viewport()->update();
}

void SynchronPanes::setStatusLine(qint32 kind, const QString& text)
{
    QLabel* status = m_pane[kind == kSyncTypeSynchron ? 0 : 1].status;
    status->setText(text);
    // The main window's status line shows it instead.
    status->setVisible(!m_statusSink);
    // Both panes may get a text, but the shared line has room for one, so only the kind now in use
    // passes. A current type other than synchronisation counts as clone, as it does for the index
    // of m_pane.
    if (m_statusSink && kind == (ISynchronContainer::currentSyncType() == kSyncTypeSynchron ? kSyncTypeSynchron
                                                                                           : kSyncTypeClone))
        m_statusSink(text);
}

void SynchronPanes::setProcessIndicator(qint32 kind, qint32 buttonState, double progress)
{
    Pane& pane = m_pane[kind == kSyncTypeSynchron ? 0 : 1];
    pane.indicator->setStateButton(buttonState, progress);
    pane.indicator->update();
    // The running project's row shows its wheel.
    pane.list->viewport()->update();
}

// Applies the core's decision on what the user may press now. The list's context menu reads the
// enabled state of these buttons when it opens, so it follows without a call of its own.
void SynchronPanes::setButtons(qint32 kind, const ISynchronizePaneButtons& buttons)
{
    Pane& pane = m_pane[kind == kSyncTypeSynchron ? 0 : 1];
    pane.add->setEnabled(buttons.addProject);
    pane.remove->setEnabled(buttons.deleteProject);
    pane.properties->setEnabled(buttons.projectProperty);
    if (kind == kSyncTypeSynchron) {
        m_mountDiskImages->setEnabled(buttons.mountDiskImages);
        // The button is of no use without images to mount, so it disappears instead of staying
        // grey.
        m_mountDiskImages->setVisible(buttons.mountDiskImages);
    } else {
        // With no current project the disk menus stay usable whatever chooseFolders says; with
        // one, chooseFolders decides.
        m_sourceDisk->setEnabled(buttons.chooseFolders || !m_core->currentSynchron());
        m_destinationDisk->setEnabled(buttons.chooseFolders || !m_core->currentSynchron());
    }
}

// There is one scheduler for both kinds, so both panes' buttons get the same picture and tool tip.
// The state is remembered for prepareButtons, which has to draw the pictures again without asking
// the core.
void SynchronPanes::setScheduleSuspender(bool running, const QString& toolTip)
{
    m_schedulerRunning = running;
    const int pack = running ? kIconSchedulerRunning : kIconSchedulerStopped;
    for (Pane& pane : m_pane) {
        PXBigButton* button = pane.scheduleSuspender;
        button->setNormalImage(icon(pack, 0));
        button->setDisabledImage(icon(pack, 0));
        button->setMousedImage(icon(pack, 1));
        button->setPressedImage(icon(pack, 1));
        button->setDrawImagesToButtonSize(false);
        button->setToolTip(toolTip);
        button->update();
    }
}

// Rebuilds one disk menu and selects the entry with the given tag. For example, a disk with tag 4,
// a separator titled "Other" and a disk with tag 7 become four rows: disk, line, heading, disk. A
// selectedTag of 7 then makes row 3 current. If no tag matches, no row is chosen here.
void SynchronPanes::setDiskMenu(bool source, const QList<ISynchronDiskMenuItem>& items, qint64 selectedTag)
{
    QComboBox* menu = source ? m_sourceDisk : m_destinationDisk;
    const bool filling = m_filling;
    m_filling = true;
    menu->clear();
    // Single entries can be disabled only through the standard item model, which a combo box has
    // by default. With another model the cast gives null and the entries stay as they were added.
    auto* model = qobject_cast<QStandardItemModel*>(menu->model());
    for (const ISynchronDiskMenuItem& item : items) {
        if (item.separator) {
            // No line is drawn above the first entry, where it would separate nothing. A separator
            // without a title ends here, while one with a title goes on to become a heading below
            // the line.
            if (menu->count() > 0)
                menu->insertSeparator(menu->count());
            if (item.title.isEmpty())
                continue;
        }
        menu->addItem(item.image, item.title, item.tag);
        const int row = menu->count() - 1;
        menu->setItemData(row, item.toolTip, Qt::ToolTipRole);
        if (model && (item.separator || !item.enabled)) {
            QStandardItem* entry = model->item(row);
            // Without these two flags neither the mouse nor the keyboard can choose the entry, so
            // its tag never reaches the core as a choice.
            entry->setFlags(entry->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
            if (item.separator) {
                QFont bold = entry->font();
                bold.setBold(true);
                entry->setFont(bold);
                // A heading must not keep a tag, or the search below could take it for a disk with
                // the same number.
                entry->setData(QVariant(), Qt::UserRole);
            }
        }
    }
    for (int row = 0; row < menu->count(); ++row) {
        const QVariant tag = menu->itemData(row);
        // Lines and headings have no tag, and an invalid QVariant would convert to 0. Without the
        // isValid test a selectedTag of 0 could pick one of them.
        if (tag.isValid() && tag.toLongLong() == selectedTag) {
            menu->setCurrentIndex(row);
            break;
        }
    }
    m_filling = filling;
}

// Turns the plain status into HTML with at most one link. The text is escaped before the link goes
// in; the other way round, the link's own tags would be shown as text.
void SynchronPanes::setCloneStatus(const ISynchronCloneStatus& status)
{
    QString html = status.text.toHtmlEscaped();
    // An empty word would be found at position 0 and put an empty link in front of the text.
    if (!status.linkWord.isEmpty()) {
        // The first occurrence of the link word opens the help page.
        const QString word = status.linkWord.toHtmlEscaped();
        // The word is looked for in its escaped form, because the text is escaped already: "R&D"
        // stands there as "R&amp;D". A word that does not occur leaves the status without a link.
        const qsizetype at = html.indexOf(word);
        if (at >= 0)
            html.replace(at, word.size(),
                         QStringLiteral("<a href=\"%1\" style=\"color:#d00000;\">%2</a>").arg(status.anchor.toHtmlEscaped(), word));
    }
    m_cloneStatus->setText(html);
    // A null picture clears the icon, so none remains from an earlier status. The size of 18
    // leaves a margin of 1 on each side of the 20 wide label.
    m_cloneStatusIcon->setPixmap(status.image.isNull() ? QPixmap() : status.image.pixmap(QSize(18, 18)));
}

void SynchronPanes::setModeMatrix(const ISynchronModeMatrix& matrix)
{
    // The matrix given here only names the pane to update; its cells are filled from the matrix
    // that applyModeMatrix reads from the core.
    applyModeMatrix(matrix.selectedColumn == 0 ? kSyncTypeSynchron : kSyncTypeClone);
}

// Puts the two mode cells of one pane back to what the core says, also after a click has moved the
// mark. When the core's matrix belongs to the other kind, the pane shows its own: the
// synchronisation pane then has Synchronize checked and enabled, and Clone unchecked and disabled.
void SynchronPanes::applyModeMatrix(qint32 kind)
{
    const Pane& shown = pane(kind);
    const ISynchronModeMatrix matrix = m_core->modeMatrix();
    const bool own = matrix.selectedColumn == (kind == kSyncTypeSynchron ? 0 : 1);
    for (int column = 0; column < 2; ++column) {
        auto* cell = shown.mode->findChild<QRadioButton*>(column == 0 ? QStringLiteral("modeSynchronize")
                                                                      : QStringLiteral("modeClone"));
        const bool ownKind = column == (kind == kSyncTypeSynchron ? 0 : 1);
        // In an exclusive group the checked button cannot be unchecked directly; it loses its mark
        // when the other is checked. The loop sets both cells, so the result is right in either
        // order. setChecked does not send idClicked, so this does not call itself again.
        cell->setChecked(own ? column == matrix.selectedColumn : ownKind);
        cell->setEnabled(own ? (column == 0 ? matrix.synchronEnabled : matrix.cloneEnabled) : ownKind);
    }
}

void SynchronPanes::setAnalyzeControls(const QString& title, bool enabled, const QString& label, bool labelShown)
{
    m_analyze->setText(title);
    m_analyze->setEnabled(enabled);
    m_analyzeLabel->setText(label);
    // The label may be cut off when the row is narrow, and the tool tip still gives the whole
    // text.
    m_analyzeLabel->setToolTip(label);
    // A text is shown even when labelShown is false, so a message cannot be hidden by mistake. An
    // empty label stays visible only on request.
    m_analyzeLabel->setVisible(labelShown || !label.isEmpty());
}

// Returns the selected items in the order in which they stand on screen, and an empty list when
// the tree has no selection model or nothing is selected. The pointers are the model's own items
// and are not to be deleted by the caller.
QList<ICloneFileSystemItem*> SynchronPanes::selectedCloneItems() const
{
    QList<ICloneFileSystemItem*> items;
    if (!m_cloneFiles->selectionModel())
        return items;
    QModelIndexList rows = m_cloneFiles->selectionModel()->selectedRows();
    // selectedRows promises no order, so the rows are sorted by their top edge in the viewport.
    // Rows scrolled out above have negative tops and still come before the visible ones.
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex& a, const QModelIndex& b) {
        return m_cloneFiles->visualRect(a).top() < m_cloneFiles->visualRect(b).top();
    });
    // An index for which the model has no item is left out, so the result holds no null pointers.
    for (const QModelIndex& index : rows)
        if (ICloneFileSystemItem* item = m_cloneModel->itemForIndex(index))
            items << item;
    return items;
}

// Copies the core's state into the folder boxes. The direction is set by code here and not by the
// user's menu, and a single flag, enabled, governs both the panel and its direction menu.
void SynchronPanes::setTopPanel(const ISynchronizeTopPanelState& state)
{
    if (!m_topPanel)
        return;
    // The project is asked for by kind, so the panel keeps its synchronisation project even while
    // a clone project is the current one. Without a container it gets null, and it then refuses
    // drops.
    m_topPanel->setProject(m_core->synchronContainer()
                               ? m_core->synchronContainer()->currentSynchronByType(kSyncTypeSynchron)
                               : nullptr);
    m_topPanel->setFirstFolder(state.firstFolder);
    m_topPanel->setSecondFolder(state.secondFolder);
    m_topPanel->setDirection(state.direction);
    m_topPanel->setFirstFolderActivity(state.firstActive);
    m_topPanel->setSecondFolderActivity(state.secondActive);
    m_topPanel->setEnable(state.enabled);
    m_topPanel->setDirectionChangeEnabled(state.enabled);
}

void SynchronPanes::reloadCloneTree()
{
    if (m_cloneModel)
        m_cloneModel->reload();
}

// ---------------------------------------------------------------------------------------------
// What the panes ask

QString SynchronPanes::inputText(const QString& title, const QString& comment, const QString& defaultText)
{
    return IInputDialog::sharedInputDialog()->executeTitle(title, comment, defaultText, dialogParent());
}

// Shows a warning and returns the position of the button pressed, counted in the order given. With
// "Cancel" and "Delete", Cancel gives 0 and Delete 1. An empty list of buttons also gives -1,
// since the button Qt adds by itself is not in the list.
int SynchronPanes::runAlert(const QString& title, const QString& text, const QStringList& buttons)
{
    QMessageBox box(dialogParent());
    box.setIcon(QMessageBox::Warning);
    box.setText(title);
    box.setInformativeText(text);
    QList<QAbstractButton*> added;
    for (const QString& name : buttons)
        added << box.addButton(name, added.isEmpty() ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
    // The first button has the reject role and is the default, so Return alone takes the cautious
    // answer. Callers must therefore put their Cancel first.
    if (!added.isEmpty())
        box.setDefaultButton(qobject_cast<QPushButton*>(added.first()));
    // A closing program has nobody to answer; a quit answers the open alert as no button (-1), which
    // every caller takes as its Cancel.
    if (QVOpenQuestions::isClosing())
        return -1;
    // This holds a reference to the box, so it has to be declared after it: locals are destroyed
    // in reverse order, and it is gone before the box is.
    const QVOpenQuestions::Open open([&box] { box.reject(); });
    box.exec();
    return int(added.indexOf(box.clickedButton()));
}

namespace {

// Shows the folder chooser and returns the chosen path, or an empty string when the user cancels,
// nothing is chosen or the program is closing. Callers cannot tell these cases apart and have to
// treat each as a cancel.
QString chosenFolder(QWidget* parent, const QString& prompt, const QString& startPath)
{
    // The open panel, as a folder chooser: it lists, and lets choose, a folder whose name is not
    // UTF-8 too, and gives its path by its bytes.
    // A quit closes it as its Cancel, and while the program closes it does not show.
    if (QVOpenQuestions::isClosing())
        return QString();
    IOpenPanel panel(parent);
    panel.setWindowTitle(prompt);
    panel.setChoosable(true, false, false);
    panel.setOption(QFileDialog::ShowDirsOnly, true);
    panel.setDirectory(startPath);
    // Declared after the panel it refers to, so that it is destroyed before the panel.
    const QVOpenQuestions::Open open([&panel] { panel.reject(); });
    if (panel.exec() != QDialog::Accepted || panel.chosenPaths().isEmpty())
        return QString();
    // The caller expects one folder, so the first path is taken.
    return panel.chosenPaths().constFirst();
}

} // namespace

QString SynchronPanes::chooseFolder(const QString& prompt, const QString& startPath)
{
    return chosenFolder(dialogParent(), prompt, startPath);
}

QString SynchronPanes::chooseDiskImage(const QString& prompt, const QString& startPath)
{
    // A sparse bundle is a folder.
    return chosenFolder(dialogParent(), prompt, startPath);
}

void SynchronPanes::revealInFileManager(const QString& path)
{
    platform::FileManager::showItems({path});
}

// Creates the sheet of the kind at its first use and keeps it for later calls. The sheet works
// through the core's properties controller and not through the project passed in.
void SynchronPanes::openProperties(qint32 kind, ISynchron*)
{
    if (kind == kSyncTypeSynchron) {
        // The parent is worked out when the sheet is created, by which time the panes may have
        // moved into the main window. A sheet that exists already keeps the parent it was given.
        if (!m_syncSheet)
            m_syncSheet = new SynchronPropertiesDialog(m_core->synchronPropertiesController(), dialogParent());
        m_syncSheet->openForCore();
    } else {
        if (!m_cloneSheet)
            m_cloneSheet = new ClonePropertiesDialog(m_core->clonePropertiesController(), dialogParent());
        m_cloneSheet->openForCore();
    }
}
