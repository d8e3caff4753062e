/*
 * Shows the backup sources as a tree with a check box in each row, and keeps checking apart from
 * selecting. Left presses on a box and the space bar become check-state writes on the model; the
 * view then repaints and emits checkBoxClicked, so a listener finds the new state in place.
 * setTreeModel comes first: it sets the model, the name delegate and the column widths, and until
 * then the selection and expansion helpers do nothing or return an empty list. m_swallowRelease
 * links a press on a box to the release that follows it.
 */
#include "Backup3FilesView.h"

#include "IBackup3FileTreeModel.h"
#include "IImageTextCell.h"
#include "IQV3FileSystemItem.h"

#include "FileKindIcons.h"

#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace {

// The name cell: the file's icon before the name, shortened in the middle; a top-level source in
// bold, a hidden item marked red.
class NameDelegate : public IImageTextCell {
public:
    explicit NameDelegate(QObject* parent)
        : IImageTextCell(parent)
    {
        setTopLevelItemsMain(true);
        setDotItemsHidden(true);
        // For an index of another kind of model the cast gives null, and the cell gets no icon
        // here.
        setWillDisplayCell([this](IImageTextCell* cell, const QModelIndex& index) {
            const auto* model = qobject_cast<const IBackup3FileTreeModel*>(index.model());
            const IQV3FileSystemItem* item = model ? model->itemForIndex(index) : nullptr;
            if (item)
                cell->setImage(iconFor(item));
        });
    }

private:
    // Files and plain folders share their kind's icon; sources and packages get their own.
    QIcon iconFor(const IQV3FileSystemItem* item) const
    {
        const bool own = !item->parent() || item->hasAttr(IQV3FileSystemItem::kPackage);
        const bool folder = item->hasAttr(IQV3FileSystemItem::kFolder);
        // The full path goes in as a function, so it is built only if the lookup asks for it.
        return m_icons.iconFor(item->pathValue(), folder, own, [item] { return item->path(); });
    }

    FileKindIcons m_icons;
};

} // namespace

Backup3FilesView::Backup3FilesView(QWidget* parent)
    : IDDOutlineView(parent)
{
    setObjectName(QStringLiteral("filesView"));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Qt measures one row and uses its height for all, so no row may need more.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setAlternatingRowColors(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == IBackup3FileTreeModel::ColumnIncluded) {
            // The column holds no data to sort by: no sort mark on it.
            header()->setSortIndicatorShown(false);
            // Row -1 stands for the header; a click on a box passes its own row.
            setClickedGridColumn(section, -1);
            emit checkBoxHeaderClicked();
        }
    });
}

void Backup3FilesView::setTreeModel(IBackup3FileTreeModel* model)
{
    m_model = model;
    // Must precede the header calls below: the sections they name exist only once the model has
    // supplied its columns.
    setModel(model);
    // The tree's branches go with the names; the first column keeps only the check box.
    setTreePosition(IBackup3FileTreeModel::ColumnFoldersAndFiles);
    setItemDelegateForColumn(IBackup3FileTreeModel::ColumnFoldersAndFiles, new NameDelegate(this));
    QHeaderView* head = header();
    head->setMinimumSectionSize(24);
    head->setSectionResizeMode(IBackup3FileTreeModel::ColumnIncluded, QHeaderView::Fixed);
    head->resizeSection(IBackup3FileTreeModel::ColumnIncluded, 30);
    // Names take the width the other columns leave: with these four columns in a 700 pixel
    // viewport, 700 - 30 - 80 - 160 = 430.
    head->setSectionResizeMode(IBackup3FileTreeModel::ColumnFoldersAndFiles, QHeaderView::Stretch);
    head->setSectionResizeMode(IBackup3FileTreeModel::ColumnKind, QHeaderView::Interactive);
    head->resizeSection(IBackup3FileTreeModel::ColumnKind, 80);
    head->setSectionResizeMode(IBackup3FileTreeModel::ColumnDateModified, QHeaderView::Interactive);
    head->resizeSection(IBackup3FileTreeModel::ColumnDateModified, 160);
    head->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QList<IQV3FileSystemItem*> Backup3FilesView::selectedItems() const
{
    QList<IQV3FileSystemItem*> items;
    if (!m_model || !selectionModel())
        return items;
    QModelIndexList rows = selectionModel()->selectedRows(IBackup3FileTreeModel::ColumnIncluded);
    // The selection model promises no visual order, so rows are sorted by their place on screen.
    // Rows scrolled off the top have negative values: 40, -20, 0 becomes -20, 0, 40.
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex& a, const QModelIndex& b) {
        return visualRect(a).top() < visualRect(b).top();
    });
    for (const QModelIndex& index : rows)
        if (IQV3FileSystemItem* item = m_model->itemForIndex(index))
            items.append(item);
    return items;
}

void Backup3FilesView::expandMarkedItems()
{
    if (m_model)
        expandMarkedBelow(QModelIndex());
}

// Goes down only through marked rows. If A is marked, its child B is not and B's child C is, only
// A opens. The caller has checked m_model.
void Backup3FilesView::expandMarkedBelow(const QModelIndex& parent)
{
    IQV3FileSystemItem* parentItem = m_model->itemForIndex(parent);
    // Only rows already read are visited: nothing is read from disk to find them.
    if (parentItem && !parentItem->hasChildrenArray())
        return;
    const int rows = m_model->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = m_model->index(row, 0, parent);
        IQV3FileSystemItem* item = m_model->itemForIndex(index);
        if (item && item->hasAttr(IQV3FileSystemItem::kExpanded)) {
            expandInBatch(index);
            expandMarkedBelow(index);
        }
    }
}

void Backup3FilesView::selectItem(IQV3FileSystemItem* item)
{
    const QModelIndex index = m_model ? m_model->indexForItem(item) : QModelIndex();
    if (!index.isValid())
        return;
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate moves the keyboard position to the row without touching the selection just made.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    scrollTo(index);
}

bool Backup3FilesView::isCheckColumnPress(const QMouseEvent* event) const
{
    if (event->button() != Qt::LeftButton)
        return false;
    const QModelIndex index = indexAt(event->position().toPoint());
    return index.isValid() && index.column() == IBackup3FileTreeModel::ColumnIncluded;
}

void Backup3FilesView::mousePressEvent(QMouseEvent* event)
{
    if (!isCheckColumnPress(event)) {
        // Clears a flag left by a box press whose release never arrived; otherwise this press
        // would lose its own release.
        m_swallowRelease = false;
        IDDOutlineView::mousePressEvent(event);
        return;
    }
    // The box toggles; the selection stays as it is. An included box (mixed too) unchecks, any other
    // checks.
    const QModelIndex index = indexAt(event->position().toPoint());
    setClickedGridColumn(index.column(), index.row());
    // The base class never saw this press, so it must not see the release either.
    m_swallowRelease = true;
    IQV3FileSystemItem* item = m_model->itemForIndex(index);
    const bool included = item->hasAttr(IQV3FileSystemItem::kIncluded);
    m_model->setData(index, included ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    viewport()->update();
    emit checkBoxClicked(item);
    event->accept();
}

void Backup3FilesView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_swallowRelease) {
        m_swallowRelease = false;
        event->accept();
        return;
    }
    IDDOutlineView::mouseReleaseEvent(event);
}

void Backup3FilesView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A quick second click on a box is a second toggle, not a double click.
    if (isCheckColumnPress(event)) {
        // Qt sends the double click in place of the second press, so two quick clicks on a checked
        // box uncheck it and check it again.
        mousePressEvent(event);
        return;
    }
    IDDOutlineView::mouseDoubleClickEvent(event);
}

void Backup3FilesView::keyPressEvent(QKeyEvent* event)
{
    // The space bar toggles the boxes of the selected rows together.
    if (event->key() == Qt::Key_Space && m_model && selectionModel() && selectionModel()->hasSelection()) {
        const QList<IQV3FileSystemItem*> items = selectedItems();
        if (!items.isEmpty()) {
            // The topmost selected row decides for all: checked, unchecked, unchecked ends with
            // all three unchecked.
            const bool check = !items.first()->hasAttr(IQV3FileSystemItem::kIncluded);
            for (IQV3FileSystemItem* item : items)
                m_model->setData(m_model->indexForItem(item), check ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
            viewport()->update();
            // One signal for the whole group, so a listener that saves does so once.
            emit checkBoxClicked(items.first());
            event->accept();
            return;
        }
    }
    IDDOutlineView::keyPressEvent(event);
}
