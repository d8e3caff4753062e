#include "SynchronPanes.h"

#include "CloneFileTreeModel.h"
#include "ClonePropertiesDialog.h"
#include "ICommon.h"
#include "IInputDialog.h"
#include "IOpenDialog.h"
#include "IQVProcessIndicatorView.h"
#include "IQVSynchronizerTopPanel.h"
#include "ISynchronizeController.h"
#include "QVFormat.h"
#include "SynchronPropertiesDialog.h"
#include "platform/FileManager.h"

#include <QAbstractItemModel>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

SynchronPanes::SynchronPanes(ISynchronizeController* core, QWidget* mainWindow)
    : QObject(mainWindow)
    , m_core(core)
    , m_mainWindow(mainWindow)
{
    buildPane(kSyncTypeSynchron);
    buildPane(kSyncTypeClone);
    m_core->setView(this);
    refresh();
}

SynchronPanes::~SynchronPanes()
{
    if (m_core->view() == this)
        m_core->setView(nullptr);
    delete m_pane[0].widget;
    delete m_pane[1].widget;
}

void SynchronPanes::buildPane(qint32 kind)
{
    Pane& pane = m_pane[kind == kSyncTypeSynchron ? 0 : 1];
    pane.widget = new QWidget;
    pane.widget->setObjectName(kind == kSyncTypeSynchron ? QStringLiteral("syncPane") : QStringLiteral("clonePane"));

    pane.list = new QListWidget(pane.widget);
    pane.list->setObjectName(QStringLiteral("projectList"));
    pane.list->setDragDropMode(QAbstractItemView::InternalMove);
    pane.list->setDefaultDropAction(Qt::MoveAction);
    pane.list->setMinimumWidth(200);
    pane.list->setIconSize(QSize(12, 12));
    connect(pane.list, &QListWidget::currentRowChanged, this, [this, kind](int row) {
        if (!m_filling && row >= 0)
            m_core->tableViewSelectionDidChange(row, kind);
    });
    connect(pane.list->model(), &QAbstractItemModel::rowsMoved, this,
            [this, kind](const QModelIndex&, int from, int, const QModelIndex&, int to) { rowsMoved(kind, from, to); });
    connect(pane.list, &QListWidget::itemDoubleClicked, this, [this] { m_core->actShowProjectProperties(); });

    const auto button = [&pane](const QString& name, const QString& title, const QString& toolTip) {
        auto* b = new QPushButton(title, pane.widget);
        b->setObjectName(name);
        b->setToolTip(toolTip);
        return b;
    };
    pane.add = button(QStringLiteral("addProject"), QStringLiteral("+"), QVLocalized("Add new project"));
    pane.remove = button(QStringLiteral("deleteProject"), QStringLiteral("\u2212"), QVLocalized("Delete project from the list"));
    pane.properties = button(QStringLiteral("projectProperties"), QVLocalized("Properties..."),
                             QVLocalized("Setup project Properties"));
    connect(pane.add, &QPushButton::clicked, this, [this] { m_core->actAddProject(); });
    connect(pane.remove, &QPushButton::clicked, this, [this] { m_core->actDeleteProject(); });
    connect(pane.properties, &QPushButton::clicked, this, [this] { m_core->actShowProjectProperties(); });

    pane.indicator = new IQVProcessIndicatorView(pane.widget);
    pane.indicator->setObjectName(QStringLiteral("processIndicator"));
    pane.indicator->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    pane.indicator->setToolTip(kind == kSyncTypeSynchron ? QVLocalized("Synchronize Now") : QVLocalized("Clone Now"));
    pane.status = new QLabel(pane.widget);
    pane.status->setObjectName(QStringLiteral("status"));
    pane.status->setTextFormat(Qt::PlainText);

    auto* listColumn = new QVBoxLayout;
    listColumn->addWidget(pane.list, 1);
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(pane.add);
    listButtons->addWidget(pane.remove);
    listButtons->addStretch(1);
    listButtons->addWidget(pane.properties);
    listColumn->addLayout(listButtons);
    auto* left = new QWidget(pane.widget);
    left->setLayout(listColumn);
    pane.left = left;

    auto* right = new QWidget(pane.widget);
    pane.right = right;
    auto* rightColumn = new QVBoxLayout(right);
    if (kind == kSyncTypeSynchron) {
        m_topPanel = new IQVSynchronizerTopPanel(right);
        m_topPanel->setObjectName(QStringLiteral("topPanel"));
        connect(m_topPanel, &IQVSynchronizerTopPanel::chooseFirstFolder, this, [this] { m_core->actChooseFirstFolder(); });
        connect(m_topPanel, &IQVSynchronizerTopPanel::chooseSecondFolder, this, [this] { m_core->actChooseSecondFolder(); });
        connect(m_topPanel, &IQVSynchronizerTopPanel::directionChosen, this,
                [this](qint64 direction) { m_core->directionChosen(direction); });
        connect(m_topPanel, &IQVSynchronizerTopPanel::projectPropertyChanged, this,
                [this] { m_core->topPanelFolderDropped(); });
        rightColumn->addWidget(m_topPanel);
        // What a run would change shows here once an analysis has run; until then, how to begin.
        auto* hint = new QLabel(QVLocalized("Drop a folder on either box, or click a box to choose one.\nThe arrow "
                                            "between them sets the direction of the synchronization."),
                                right);
        hint->setObjectName(QStringLiteral("syncHint"));
        hint->setWordWrap(true);
        hint->setAlignment(Qt::AlignCenter);
        hint->setEnabled(false);
        QFont larger = hint->font();
        larger.setPointSizeF(larger.pointSizeF() * 1.15);
        hint->setFont(larger);
        auto* area = new QFrame(right);
        area->setFrameShape(QFrame::StyledPanel);
        auto* areaColumn = new QVBoxLayout(area);
        areaColumn->addStretch(1);
        areaColumn->addWidget(hint);
        areaColumn->addStretch(1);
        rightColumn->addWidget(area, 1);
    } else {
        m_cloneFiles = new QTreeView(right);
        m_cloneFiles->setObjectName(QStringLiteral("cloneFiles"));
        m_cloneModel = std::make_unique<CloneFileTreeModel>(&m_core->cloneTree());
        m_cloneModel->attachView(m_cloneFiles);
        rightColumn->addWidget(m_cloneFiles, 1);
    }
    rightColumn->addWidget(pane.indicator);
    rightColumn->addWidget(pane.status);

    auto* splitter = new QSplitter(pane.widget);
    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    auto* column = new QVBoxLayout(pane.widget);
    column->setContentsMargins(4, 4, 4, 4);
    column->addWidget(splitter);
}

SynchronPropertiesDialog* SynchronPanes::synchronSheet() const
{
    return m_syncSheet.data();
}

ClonePropertiesDialog* SynchronPanes::cloneSheet() const
{
    return m_cloneSheet.data();
}

QWidget* SynchronPanes::statusView(qint32 kind) const
{
    return pane(kind).status;
}

QWidget* SynchronPanes::dialogParent() const
{
    // The main window once its kit areas hold the panes; else the window given, if any.
    QWidget* shown = ISynchronContainer::currentSyncType() == kSyncTypeSynchron ? m_pane[0].right : m_pane[1].right;
    if (shown && shown->window() != m_pane[0].widget && shown->window() != m_pane[1].widget)
        return shown->window();
    return m_mainWindow.data();
}

void SynchronPanes::refresh()
{
    reloadProjectList(kSyncTypeSynchron);
    reloadProjectList(kSyncTypeClone);
    m_core->validateControls();
    if (m_topPanel)
        setTopPanel(m_core->topPanelState());
}

void SynchronPanes::rowsMoved(qint32 kind, int from, int to)
{
    if (m_filling)
        return;
    m_core->acceptDrop(from, to, false, kind);
    reloadProjectList(kind);
}

// ---------------------------------------------------------------------------------------------
// What the panes show

void SynchronPanes::setWindowTitle(const QString& title)
{
    if (m_titleSink)
        m_titleSink(title);
    else if (m_mainWindow)
        m_mainWindow->setWindowTitle(title);
}

void SynchronPanes::reloadProjectList(qint32 kind)
{
    Pane& pane = m_pane[kind == kSyncTypeSynchron ? 0 : 1];
    const bool filling = m_filling;
    m_filling = true;
    const qint64 rows = m_core->numberOfRows(kind);
    // The same number of rows: the items are refreshed in place (this may run inside the list's own
    // selection notice).
    if (pane.list->count() != rows) {
        pane.list->clear();
        for (qint64 row = 0; row < rows; ++row)
            pane.list->addItem(new QListWidgetItem);
    }
    for (qint64 row = 0; row < rows; ++row) {
        ISynchron* project = m_core->projectForRow(row, kind);
        QListWidgetItem* item = pane.list->item(int(row));
        item->setText(project->name() + QLatin1Char('\n') + m_core->lastRunText(row, kind));
        item->setToolTip(m_core->toolTipForRow(row, kind));
        QPixmap swatch(12, 12);
        swatch.fill(project->getColor().isValid() ? project->getColor() : QColor(Qt::transparent));
        item->setIcon(QIcon(swatch));
    }
    const ISynchronContainer* container = m_core->synchronContainer();
    const qint64 current = container ? container->currentSynchronIndexByType(kind) : -1;
    if (current >= 0 && current < rows && pane.list->currentRow() != int(current))
        pane.list->setCurrentRow(int(current));
    m_filling = filling;
}

void SynchronPanes::setStatusLine(qint32 kind, const QString& text)
{
    m_pane[kind == kSyncTypeSynchron ? 0 : 1].status->setText(text);
    if (m_statusSink && kind == (ISynchronContainer::currentSyncType() == kSyncTypeSynchron ? kSyncTypeSynchron
                                                                                           : kSyncTypeClone))
        m_statusSink(text);
}

void SynchronPanes::setProcessIndicator(qint32 kind, qint32 buttonState, double progress)
{
    m_pane[kind == kSyncTypeSynchron ? 0 : 1].indicator->setStateButton(buttonState, progress);
}

void SynchronPanes::setButtons(qint32 kind, const ISynchronizePaneButtons& buttons)
{
    Pane& pane = m_pane[kind == kSyncTypeSynchron ? 0 : 1];
    pane.add->setEnabled(buttons.addProject);
    pane.remove->setEnabled(buttons.deleteProject);
    pane.properties->setEnabled(buttons.projectProperty);
}

void SynchronPanes::setTopPanel(const ISynchronizeTopPanelState& state)
{
    if (!m_topPanel)
        return;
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

int SynchronPanes::runAlert(const QString& title, const QString& text, const QStringList& buttons)
{
    QMessageBox box(dialogParent());
    box.setIcon(QMessageBox::Warning);
    box.setText(title);
    box.setInformativeText(text);
    QList<QAbstractButton*> added;
    for (const QString& name : buttons)
        added << box.addButton(name, added.isEmpty() ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
    if (!added.isEmpty())
        box.setDefaultButton(qobject_cast<QPushButton*>(added.first()));
    box.exec();
    return int(added.indexOf(box.clickedButton()));
}

QString SynchronPanes::chooseFolder(const QString& prompt, const QString& startPath)
{
    return QFileDialog::getExistingDirectory(dialogParent(), prompt, startPath);
}

void SynchronPanes::revealInFileManager(const QString& path)
{
    platform::FileManager::showItems({path});
}

void SynchronPanes::openProperties(qint32 kind, ISynchron*)
{
    if (kind == kSyncTypeSynchron) {
        if (!m_syncSheet)
            m_syncSheet = new SynchronPropertiesDialog(m_core->synchronPropertiesController(), dialogParent());
        m_syncSheet->openForCore();
    } else {
        if (!m_cloneSheet)
            m_cloneSheet = new ClonePropertiesDialog(m_core->clonePropertiesController(), dialogParent());
        m_cloneSheet->openForCore();
    }
}
