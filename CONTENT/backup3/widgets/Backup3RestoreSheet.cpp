/*
 * Shows the sheet that picks a backup version, its items and a target, and leaves every decision
 * to the restore core. The widgets and both models are built once; openForCore() then copies the
 * core's state into them and opens the sheet. User actions go straight to the core, and
 * validateControls() reads back what is enabled after a change of version or selection. Every
 * ending, whether by button or reject(), passes through restoreButton(), which closes the sheet
 * only when the core no longer reports it as visible.
 */
#include "Backup3RestoreSheet.h"

#include "FileKindIcons.h"
#include "IB3RestoreContentModel.h"
#include "IB3RestoreController.h"
#include "IB3RestoreVersionsModel.h"
#include "IImageTextCell.h"
#include "QVFormat.h"
#include "QVHelpBook.h"
#include "QVTreeView.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <memory>

Backup3RestoreSheet::Backup3RestoreSheet(IB3RestoreController* core, QWidget* parent)
    : QDialog(parent)
    , m_core(core)
{
    setObjectName(QStringLiteral("RestoreDetailsDialog"));
    setWindowModality(Qt::WindowModal);
    // Runs once per sheet object, so values that depend on the current restore belong in
    // openForCore(), which sets them again at each opening.
    build();
    // QDialog::done() emits finished for both results, so whatever openForCore() put in m_open is
    // released however the sheet ends.
    connect(this, &QDialog::finished, this, [this] { m_open.reset(); });
}

Backup3RestoreSheet::~Backup3RestoreSheet() = default;

void Backup3RestoreSheet::build()
{
    m_versionsModel = new IB3RestoreVersionsModel(m_core, this);
    m_contentModel = new IB3RestoreContentModel(m_core, this);
    // Shared ownership keeps the icon object alive after build() returns, for as long as the
    // closure below or a copy of it exists.
    auto icons = std::make_shared<FileKindIcons>();
    m_contentModel->setIconSource([icons](const IQV3FileSystemItem* item) {
        const bool folder = item->hasAttr(IQV3FileSystemItem::kFolder);
        // The third argument is true only for a file without a parent: a file inside a folder
        // gives false, and so does a folder at any level. The path is handed over as a callable,
        // so item->path() is called only if iconFor() asks for it; the callable holds the bare
        // item pointer and must not outlive the item.
        return icons->iconFor(item->pathValue(), folder, !folder && !item->parent(), [item] { return item->path(); });
    });

    m_versions = new QComboBox(this);
    m_versions->setObjectName(QStringLiteral("backupArchives"));
    m_versions->setModel(m_versionsModel);
    m_versions->setToolTip(QVLocalized("Choose an archive you want to restore"));
    m_versions->setMinimumContentsLength(28);
    // activated comes only from a choice by the user, so setCurrentIndex() in openForCore() does
    // not switch the archive again. The core changes version first, because the expansion and the
    // button states depend on the new contents.
    connect(m_versions, &QComboBox::activated, this, [this](int row) {
        m_core->changeBackupArchive(row);
        expandRemembered(QModelIndex());
        validateControls();
    });

    m_content = new QVTreeView(this);
    m_content->setObjectName(QStringLiteral("restoreContentView"));
    m_content->setModel(m_contentModel);
    // Names shortened in the middle beside their pictures, the sources in bold, hidden items marked.
    auto* names = new IImageTextCell(m_content);
    names->setTopLevelItemsMain(true);
    names->setDotItemsHidden(true);
    m_content->setItemDelegateForColumn(IB3RestoreContentModel::ColumnFoldersAndFiles, names);
    m_content->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_content->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Lets the view take one row's height for all rows; it holds only while the delegates draw
    // every row equally high.
    m_content->setUniformRowHeights(true);
    m_content->setAlternatingRowColors(true);
    m_content->setMinimumSize(560, 260);
    QHeaderView* header = m_content->header();
    header->setStretchLastSection(false);
    // Sizing a single section needs that section to exist, so these calls must stay after
    // setModel().
    header->setSectionResizeMode(IB3RestoreContentModel::ColumnFoldersAndFiles, QHeaderView::Stretch);
    header->setSectionResizeMode(IB3RestoreContentModel::ColumnIncluded, QHeaderView::ResizeToContents);
    header->resizeSection(IB3RestoreContentModel::ColumnSize, 90);
    header->resizeSection(IB3RestoreContentModel::ColumnDateModified, 170);
    connect(m_content, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { m_core->outlineViewItemDidExpand(m_contentModel->itemForIndex(index)); });
    connect(m_content, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        m_core->outlineViewItemWillCollapse(m_contentModel->itemForIndex(index));
    });
    // setModel() gives the view a new selection model, so this connection has to be made after it.
    // The content model must know the rows before validateControls() asks the core about them. A
    // model reset clears the selection without this signal, which is why modelReset is connected
    // as well.
    connect(m_content->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        m_contentModel->setSelectedRows(m_content->selectionModel()->selectedRows());
        validateControls();
    });
    // A new version shows new nodes: the selection is gone with the old ones.
    connect(m_contentModel, &QAbstractItemModel::modelReset, this, [this] { validateControls(); });

    m_targetOriginal = new QRadioButton(QVLocalized("Where the items came from"), this);
    m_targetOriginal->setObjectName(QStringLiteral("targetOriginal"));
    m_targetFolder = new QRadioButton(QVLocalized("Into a folder I choose"), this);
    m_targetFolder->setObjectName(QStringLiteral("targetFolder"));
    auto* targets = new QButtonGroup(this);
    // The button ids are the core's target constants, so idClicked can pass its argument on
    // unchanged.
    targets->addButton(m_targetOriginal, IB3RestoreController::kTargetOriginal);
    targets->addButton(m_targetFolder, IB3RestoreController::kTargetFolder);
    connect(targets, &QButtonGroup::idClicked, this, [this](int target) { m_core->setRestoreTarget(target); });

    m_externalNote = new QLabel(this);
    m_externalNote->setObjectName(QStringLiteral("externalNote"));
    m_externalNote->setWordWrap(true);
    m_externalNote->setText(QVLocalized("This backup is not one of your projects: it may come from another project or "
                                        "another computer. Before anything is restored you see where the items "
                                        "would go."));
    m_asAdmin = new QCheckBox(QVLocalized("Restore with administrator rights"), this);
    m_asAdmin->setObjectName(QStringLiteral("externalAsAdmin"));
    // Unlike idClicked above, toggled also fires when code changes the box, so openForCore()
    // blocks signals while setting it.
    connect(m_asAdmin, &QCheckBox::toggled, this, [this](bool on) { m_core->setExternalRestoreAsAdmin(on); });

    m_cancel = new QPushButton(QVLocalized("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_restoreSelected = new QPushButton(QVLocalized("Restore Selected"), this);
    m_restoreSelected->setObjectName(QStringLiteral("restoreSelected"));
    m_restoreAll = new QPushButton(QVLocalized("Restore All"), this);
    m_restoreAll->setObjectName(QStringLiteral("restoreAll"));
    m_restoreAll->setDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, [this] { restoreButton(IB3RestoreController::kButtonCancel); });
    connect(m_restoreSelected, &QPushButton::clicked, this,
            [this] { restoreButton(IB3RestoreController::kButtonSelection); });
    connect(m_restoreAll, &QPushButton::clicked, this, [this] { restoreButton(IB3RestoreController::kButtonEverything); });

    // A sheet shows its title inside: window managers may draw no title bar over it.
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("heading"));
    QFont bold = m_heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    m_heading->setFont(bold);

    auto* versionRow = new QFormLayout;
    versionRow->addRow(QVLocalized("Version:"), m_versions);
    auto* target = new QGroupBox(QVLocalized("Restore to"), this);
    auto* targetRow = new QHBoxLayout(target);
    targetRow->addWidget(m_targetOriginal);
    targetRow->addWidget(m_targetFolder);
    targetRow->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(QVHelpBook::makeHelpButton(QStringLiteral("restore_qv_html"), this));
    buttons->addWidget(m_asAdmin);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_restoreSelected);
    buttons->addWidget(m_restoreAll);
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_heading);
    column->addLayout(versionRow);
    column->addWidget(m_content, 1);
    column->addWidget(target);
    column->addWidget(m_externalNote);
    column->addLayout(buttons);
    resize(720, 480);
}

void Backup3RestoreSheet::openForCore()
{
    setWindowTitle(m_core->windowTitle());
    m_heading->setText(m_core->windowTitle());
    // A core without a backup project means an external backup; the flag also decides in
    // restoreButton() whether the administrator box counts.
    m_external = m_core->backup() == nullptr;
    m_externalNote->setVisible(m_external);
    m_asAdmin->setVisible(m_external);
    {
        const QSignalBlocker block(m_asAdmin);
        m_asAdmin->setChecked(m_core->isExternalRestoreAsAdmin());
    }
    (m_core->restoreTarget() == IB3RestoreController::kTargetFolder ? m_targetFolder : m_targetOriginal)
        ->setChecked(true);
    m_versions->setCurrentIndex(int(m_core->selectedVersion()));
    expandRemembered(QModelIndex());
    validateControls();
    // Replaces any earlier object and hands it a callback that ends the sheet just as Cancel does.
    m_open.emplace([this] { reject(); });
    // Returns at once without a nested event loop; the outcome arrives through restoreButton().
    open();
}

// Walks the tree from the top and descends only into folders it has just expanded. With /A and
// /A/B remembered, A opens and then B; with only /A/B remembered, A stays closed and B is never
// reached.
void Backup3RestoreSheet::expandRemembered(const QModelIndex& parent)
{
    // Nothing remembered means nothing to expand, so the rows are not walked at all.
    if (m_core->expandedFoldersCount() == 0)
        return;
    const int rows = m_contentModel->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = m_contentModel->index(row, 0, parent);
        IQV3FileSystemItem* item = m_contentModel->itemForIndex(index);
        if (item && IB3RestoreController::isItemExpandable(item) && m_core->isPathIn_expandedFoldersList(item->path())) {
            m_content->expandInBatch(index);
            expandRemembered(index);
        }
    }
}

void Backup3RestoreSheet::validateControls()
{
    m_restoreSelected->setEnabled(m_core->isRestoreSelectedEnabled());
    m_restoreAll->setEnabled(m_core->isRestoreAllEnabled());
    m_versions->setEnabled(m_core->isRestoreButtonEnabled());
}

void Backup3RestoreSheet::restoreButton(int tag)
{
    // The target shown is written again here, since a radio button set by openForCore() sends no
    // idClicked.
    m_core->setRestoreTarget(m_targetFolder->isChecked() ? IB3RestoreController::kTargetFolder
                                                         : IB3RestoreController::kTargetOriginal);
    // For a project's own backup the result is false even if the hidden box is ticked.
    m_core->setExternalRestoreAsAdmin(m_external && m_asAdmin->isChecked());
    m_core->restoreButton(tag);
    // The core keeps the sheet open when the user cancelled a question on the way. A quit may have
    // closed the sheet as its Cancel meanwhile.
    if (!m_core->isSheetVisible() && isVisible())
        QDialog::done(tag == IB3RestoreController::kButtonCancel ? QDialog::Rejected : QDialog::Accepted);
}

// Escape and closing the window arrive here too. The base reject() is deliberately not called: the
// core may refuse to close. For the same reason restoreButton() ends with QDialog::done(), as
// calling reject() there would lead back into itself.
void Backup3RestoreSheet::reject()
{
    restoreButton(IB3RestoreController::kButtonCancel);
}
