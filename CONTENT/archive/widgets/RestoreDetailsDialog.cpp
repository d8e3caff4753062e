/*
 * Shows the restore sheet and passes the user's choices to the controller, which does the work and
 * decides when the sheet ends. openFor resets the options, lets the controller load the project,
 * fills the archive list and opens the window without blocking. A button press goes through
 * pressed() to restoreButton; the sheet closes when the controller emits restoreSheetEnded.
 * m_filling keeps changes made by code from being taken for the user's, and m_open keeps the sheet
 * registered for a quit until it has finished.
 */
#include "RestoreDetailsDialog.h"

#include "ArchiveContentModel.h"
#include "CBackup.h"
#include "IBContentViewController.h"
#include "QVFormat.h"
#include "QVHelpBook.h"
#include "QVTreeView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

RestoreDetailsDialog::RestoreDetailsDialog(IBContentViewController* controller, QWidget* parent)
    : QDialog(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("RestoreDetailsDialog"));
    setWindowTitle(QVLocalized("Restore"));
    setWindowModality(Qt::WindowModal);
    resize(720, 520);

    auto* archivesLabel = new QLabel(QVLocalized("Backup archive:"), this);
    m_archives = new QComboBox(this);
    m_archives->setObjectName(QStringLiteral("archives"));
    m_archives->setToolTip(QVLocalized("Choose an archive you want to restore"));
    m_archives->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_loading = new QProgressBar(this);
    m_loading->setObjectName(QStringLiteral("loading"));
    // A range of 0 to 0 makes the bar a busy indicator without a percentage.
    m_loading->setRange(0, 0);
    m_loading->setMaximumWidth(80);
    m_loading->hide();
    connect(m_archives, &QComboBox::currentIndexChanged, this, [this](int position) {
        if (!m_filling)
            m_controller->changeBackupArchive(position);
    });

    m_items = new QVTreeView(this);
    m_items->setObjectName(QStringLiteral("restoreItems"));
    m_model = new ArchiveContentModel(controller, false, this);
    // Has to come before the header and selection calls below: the columns exist only with a
    // model, and setModel creates the selection model that countSelection is connected to.
    m_items->setModel(m_model);
    m_items->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_items->setUniformRowHeights(true);
    m_items->header()->setStretchLastSection(false);
    m_items->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    // The restore outline has no boxes: rows are chosen by selecting them.
    m_items->setColumnHidden(0, true);
    // Column 0 is hidden, so the branches and expand arrows are drawn in column 1.
    m_items->setTreePosition(1);
    m_items->setColumnWidth(2, 70);
    m_items->setColumnWidth(3, 150);
    m_items->setColumnWidth(4, 80);
    auto countSelection = [this] {
        m_controller->selectionDidChange(int(m_items->selectionModel()->selectedRows().size()));
    };
    connect(m_items->selectionModel(), &QItemSelectionModel::selectionChanged, this, countSelection);
    connect(m_items, &QTreeView::expanded, this, [this] { m_controller->itemDidExpand(); });
    // A model reset clears the selection without emitting selectionChanged, so the controller
    // would otherwise keep the old count.
    connect(m_model, &QAbstractItemModel::modelReset, this, countSelection);

    auto* target = new QGroupBox(QVLocalized("Restore to"), this);
    m_toSource = new QRadioButton(QVLocalized("The original location of each item"), target);
    m_toSource->setObjectName(QStringLiteral("targetSource"));
    m_toFolder = new QRadioButton(QVLocalized("A folder of your choice..."), target);
    m_toFolder->setObjectName(QStringLiteral("targetFolder"));
    m_toSource->setChecked(true);
    auto* targetColumn = new QVBoxLayout(target);
    targetColumn->addWidget(m_toSource);
    targetColumn->addWidget(m_toFolder);

    m_fromSelected = new QCheckBox(QVLocalized("Restore only from the selected archive"), this);
    m_fromSelected->setObjectName(QStringLiteral("fromSelectedArchive"));
    m_notUseHistory = new QCheckBox(QVLocalized("Do not use history data"), this);
    m_notUseHistory->setObjectName(QStringLiteral("notUseHistoryData"));
    // This box has no m_filling test: if it was checked, the reset in openFor reaches the
    // controller too. Clearing a box that is already clear emits nothing.
    connect(m_fromSelected, &QCheckBox::toggled, this, [this](bool on) { m_controller->changeStateOfcbFromSelectedArchive(on); });
    // Cleared on opening without a word to the controller: the opening itself sets the project's flag.
    connect(m_notUseHistory, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_filling)
            m_controller->changeStateOfchbNotUseHistoryData(on);
    });
    auto* options = new QVBoxLayout;
    options->addWidget(m_fromSelected);
    options->addWidget(m_notUseHistory);
    options->addStretch(1);

    m_cancel = new QPushButton(QVLocalized("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_restoreSelected = new QPushButton(QVLocalized("Restore Selected"), this);
    m_restoreSelected->setObjectName(QStringLiteral("restoreSelected"));
    m_restoreAll = new QPushButton(QVLocalized("Restore All"), this);
    m_restoreAll->setObjectName(QStringLiteral("restoreAll"));
    m_restoreAll->setDefault(true);
    // The tags are 0 for cancel, 1 for everything and 2 for the selected items. No button closes
    // the sheet itself.
    connect(m_cancel, &QPushButton::clicked, this, [this] { pressed(0); });
    connect(m_restoreAll, &QPushButton::clicked, this, [this] { pressed(1); });
    connect(m_restoreSelected, &QPushButton::clicked, this, [this] { pressed(2); });

    connect(controller, &IBContentViewController::restoreControlsChanged, this, &RestoreDetailsDialog::applyControls);
    connect(controller, &IBContentViewController::restoreSheetEnded, this, [this] { done(0); });
    // finished follows done(), so the registration for a quit ends together with the sheet.
    connect(this, &QDialog::finished, this, [this] { m_open.reset(); });

    auto* top = new QHBoxLayout;
    top->addWidget(archivesLabel);
    top->addWidget(m_archives, 1);
    top->addWidget(m_loading);
    auto* middle = new QHBoxLayout;
    middle->addWidget(target, 1);
    middle->addLayout(options, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(QVHelpBook::makeHelpButton(QStringLiteral("restore_qv_html"), this));
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_restoreSelected);
    buttons->addWidget(m_restoreAll);
    auto* column = new QVBoxLayout(this);
    column->addLayout(top);
    column->addWidget(m_items, 1);
    column->addLayout(middle);
    column->addLayout(buttons);
}

int RestoreDetailsDialog::targetTag() const { return m_toFolder->isChecked() ? 1 : 2; }

void RestoreDetailsDialog::openFor(CBackup* project)
{
    m_filling = true;
    m_fromSelected->setChecked(false);
    m_notUseHistory->setChecked(false);
    m_toSource->setChecked(true);
    // The flag is a plain bool and fillArchives sets and clears it again, so this span ends before
    // that call.
    m_filling = false;
    // Must precede fillArchives and applyControls, which read the archives and the button states
    // from the controller.
    m_controller->showRestoreDetailsScheetForBackup(project);
    fillArchives();
    applyControls();
    // Its Cancel, as the button would: the controller learns that the sheet ended.
    m_open.emplace([this] { m_controller->restoreButton(0, targetTag(), {}); });
    open();
}

void RestoreDetailsDialog::archivesMayHaveChanged()
{
    // A hidden sheet does not ask the controller at all, since openFor fills the list anyway. A
    // false answer leaves the list and its current row untouched.
    if (!isVisible() || !m_controller->refreshBackupArchives())
        return;
    fillArchives();
    applyControls();
}

void RestoreDetailsDialog::fillArchives()
{
    // Clearing the list and adding the first entry both change the current index. Without the flag
    // each rebuild would ask the controller to change the archive.
    m_filling = true;
    m_archives->clear();
    for (const IBContentViewController::ArchiveEntry& entry : m_controller->backupArchives())
        m_archives->addItem(entry.title, entry.tag);
    // A position of -1 becomes 0 and shows the first archive; an empty list still ends up without
    // a current row.
    m_archives->setCurrentIndex(std::max(0, m_controller->chosenArchivePosition()));
    m_archives->setEnabled(m_controller->isRestoreButtonEnabled());
    m_filling = false;
}

void RestoreDetailsDialog::applyControls()
{
    const IBContentViewController::RestoreControls controls = m_controller->restoreControls();
    m_restoreSelected->setEnabled(controls.restoreSelected);
    m_restoreAll->setEnabled(controls.restoreAll);
    m_fromSelected->setVisible(controls.fromSelectedArchiveVisible);
    m_loading->setVisible(m_controller->isRetrievingInfo());
    // Repaints the rows without resetting the model, so the selection and the expanded items stay.
    m_items->viewport()->update();
}

void RestoreDetailsDialog::pressed(int buttonTag)
{
    QModelIndexList rows = m_items->selectionModel()->selectedRows();
    // selectedRows() promises no order, so the rows are sorted by their place on the screen. Tops
    // of 40, -20 and 0 become -20, 0 and 40; a negative top is a row scrolled out above.
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex& a, const QModelIndex& b) {
        return m_items->visualRect(a).top() < m_items->visualRect(b).top();
    });
    QList<IBackupItem*> nodes;
    for (const QModelIndex& index : rows)
        nodes << m_model->nodeAt(index);
    // The nodes go along with every tag, also for cancel and for everything, and the list is empty
    // when nothing is selected.
    m_controller->restoreButton(buttonTag, targetTag(), nodes);
}
