/*
 * Adapts a tree of clone items to Qt's model interface, so that a tree view can show and tick
 * them. Each index carries a pointer to its item, while rows, children and check states are asked
 * of the tree each time. In attachView the view's expansions, header clicks and current row are
 * wired to the tree; in the other direction the tree's row listener becomes dataChanged. Because
 * indexes hold bare pointers, reload swaps the items inside a model reset and reopens the
 * remembered folders afterwards.
 */
#include "CloneFileTreeModel.h"

#include "ICloneFileTree.h"
#include "ICommon.h"
#include "IQV3FileSystemItemModel.h"
#include "QVFormat.h"
#include "QVTreeView.h"
#include "TreeBranchRoles.h"
#include "CBFileNameCodec.h"

#include <QDateTime>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetrics>
#include <QStyle>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeView>

namespace {

// A function-local static is built at the first icon request rather than at program start, when
// there is no application object yet. All models share it.
QFileIconProvider& iconProvider()
{
    static QFileIconProvider provider;
    return provider;
}

} // namespace

CloneFileTreeModel::CloneFileTreeModel(ICloneFileTree* tree, QObject* parent)
    : QAbstractItemModel(parent)
    , m_tree(tree)
{
    // The listener captures this model, and an item the tree can't place yields an invalid index
    // and no signal. The signal spans the whole row, since a changed check state also alters the
    // colour of the name.
    m_tree->setRowChangedListener([this](ICloneFileSystemItem* item) {
        const QModelIndex first = indexForItem(item, 0);
        if (first.isValid())
            emit dataChanged(first, first.siblingAtColumn(ColumnCount - 1));
    });
}

// Takes the listener back because it points to this model. The tree is used here, so it must
// outlive the model.
CloneFileTreeModel::~CloneFileTreeModel()
{
    m_tree->setRowChangedListener({});
}

// An invalid index gives null, which index() and rowCount() hand to the tree to mean the top
// level.
ICloneFileSystemItem* CloneFileTreeModel::itemForIndex(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<ICloneFileSystemItem*>(index.internalPointer()) : nullptr;
}

QModelIndex CloneFileTreeModel::indexForItem(const ICloneFileSystemItem* item, int column) const
{
    // The row is looked up in the tree and not stored in the item; a negative one means the tree
    // doesn't hold the item.
    const int row = m_tree->indexOfItem(item);
    return row < 0 ? QModelIndex() : createIndex(row, column, const_cast<ICloneFileSystemItem*>(item));
}

// The reset makes the view drop its old indexes, and with them its open folders. Reopening
// therefore has to wait until endResetModel.
void CloneFileTreeModel::reload()
{
    beginResetModel();
    m_tree->reload();
    endResetModel();
    if (m_view)
        expandRemembered(m_view, QModelIndex());
}

// Goes down only into folders that are themselves remembered. With "/a" and "/a/b/c" remembered
// but not "/a/b", just "/a" is opened.
void CloneFileTreeModel::expandRemembered(QTreeView* view, const QModelIndex& parent)
{
    for (int row = 0; row < rowCount(parent); ++row) {
        const QModelIndex child = index(row, 0, parent);
        ICloneFileSystemItem* item = itemForIndex(child);
        if (item && ICloneFileTree::isItemExpandable(item) && m_tree->isPathInExpandedFoldersList(item->path())) {
            if (auto* rows = qobject_cast<QVTreeView*>(view))
                rows->expandInBatch(child);
            else
                view->expand(child);
            expandRemembered(view, child);
        }
    }
}

// Meant to be called once for a view: each call adds its own connections, so after a second one a
// click on the header would toggle all checks twice.
void CloneFileTreeModel::attachView(QTreeView* view)
{
    m_view = view;
    // Has to come before the column set-up and the last connection: the header gets its sections,
    // and the view its selection model, from the model set here.
    view->setModel(this);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->header()->setSectionsClickable(true);
    // Every row is one line high, and the narrow columns get their widths from what they show, not
    // from measuring every row: opening a folder of many entries costs what reading them costs.
    view->setUniformRowHeights(true);
    const QFontMetrics metrics(view->font());
    const int margin = 3 * view->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, view->header());
    view->header()->setSectionResizeMode(ColumnIncluded, QHeaderView::Fixed);
    view->header()->resizeSection(ColumnIncluded, view->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 2 * margin);
    view->header()->setSectionResizeMode(ColumnFoldersAndFiles, QHeaderView::Stretch);
    view->header()->setSectionResizeMode(ColumnKind, QHeaderView::Interactive);
    // Starts with the title so that it fits as well, then grows to the widest sample. The first
    // two samples are the wordings for a package and a folder, the rest are file sizes.
    int kindWidth = metrics.horizontalAdvance(headerData(ColumnKind, Qt::Horizontal).toString());
    // Sizes count in steps of a thousand: the widest of each unit is 999.9 of it.
    for (const QString& kind : {ICommon::fileKindOrSizeString(true, true, 0), ICommon::fileKindOrSizeString(false, true, 0),
                                ICommon::fileKindOrSizeString(false, false, 999),
                                ICommon::fileKindOrSizeString(false, false, 999'900),
                                ICommon::fileKindOrSizeString(false, false, 999'900'000),
                                ICommon::fileKindOrSizeString(false, false, 999'900'000'000)})
        kindWidth = qMax(kindWidth, metrics.horizontalAdvance(kind));
    view->header()->resizeSection(ColumnKind, kindWidth + 2 * margin);
    view->header()->setSectionResizeMode(ColumnDateModified, QHeaderView::Interactive);
    // The sample date has two digits in its day, month, hour, minute and second, so that shorter
    // dates fit too.
    view->header()->resizeSection(
        ColumnDateModified,
        qMax(metrics.horizontalAdvance(ICommon::generalStringFromDateTime(QDateTime(QDate(2028, 12, 28), QTime(23, 58, 58)))),
             metrics.horizontalAdvance(headerData(ColumnDateModified, Qt::Horizontal).toString())) +
            2 * margin);
    // The name column takes up the spare width; otherwise the last column would stretch as well.
    view->header()->setStretchLastSection(false);
    // Draws the arrows and indentation beside the names, although column 0 is the check box. In
    // the model, children still hang on column 0.
    view->setTreePosition(ColumnFoldersAndFiles);
    connect(view, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { m_tree->outlineViewItemDidExpand(itemForIndex(index)); });
    connect(view, &QTreeView::collapsed, this,
            [this](const QModelIndex& index) { m_tree->outlineViewItemWillCollapse(itemForIndex(index)); });
    connect(view->header(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == ColumnIncluded)
            m_tree->toggleAllChecks();
    });
    // Follows the current row, not the selection: of several selected rows the tree hears of one,
    // and of null when there is no current row.
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { m_tree->selectionDidChange(itemForIndex(current)); });
}

// Only the column is checked here. The row is left to the tree, whose null answer becomes an
// invalid index.
QModelIndex CloneFileTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column < 0 || column >= ColumnCount)
        return QModelIndex();
    ICloneFileSystemItem* child = m_tree->childOfItem(row, itemForIndex(parent));
    return child ? createIndex(row, column, child) : QModelIndex();
}

// An item without a parent is at the top level. A parent that the tree can't place gives an
// invalid index too, so its children also count as top-level rows.
QModelIndex CloneFileTreeModel::parent(const QModelIndex& index) const
{
    ICloneFileSystemItem* item = itemForIndex(index);
    return item && item->parent() ? indexForItem(item->parent()) : QModelIndex();
}

// By Qt's convention only the first column has children; other columns answer 0 so that a level
// isn't offered once per column.
int CloneFileTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return m_tree->numberOfChildrenOfItem(itemForIndex(parent));
}

int CloneFileTreeModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

bool CloneFileTreeModel::hasChildren(const QModelIndex& parent) const
{
    // A folder shows its arrow before its level is read.
    if (parent.isValid())
        return ICloneFileTree::isItemExpandable(itemForIndex(parent));
    return rowCount(parent) > 0;
}

QIcon CloneFileTreeModel::iconOf(const ICloneFileSystemItem* item) const
{
    // Folders and packages by their own look; a file by its suffix, as the desktop shows it. The two
    // commonest looks (a folder, a file without a suffix) are kept apart from the table of suffixes.
    const bool folder = item->hasAttr(ciaFolder);
    const bool package = item->hasAttr(ciaPackage);
    if (folder && !package) {
        if (m_folderIcon.isNull())
            m_folderIcon = iconProvider().icon(QFileIconProvider::Folder);
        return m_folderIcon;
    }
    const QStringView name = item->nameView();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The dot must be neither first nor last: ".profile" (dot at 0) and "notes." (nothing after
    // it) count as having no suffix, while "photo.JPG" gives "jpg" and "archive.tar.gz" gives
    // "gz".
    const bool suffixed = dot > 0 && dot + 1 < name.size();
    if (!folder && !suffixed) {
        if (m_plainFileIcon.isNull())
            m_plainFileIcon = iconProvider().icon(QFileInfo(item->path()));
        return m_plainFileIcon;
    }
    const QString suffix = suffixed ? name.sliced(dot + 1).toString().toLower() : QString();
    // The prefix keeps a package and a file with the same suffix apart. A package folder without a
    // suffix gets the key "p:".
    const QString key = (package ? QStringLiteral("p:") : QStringLiteral("f:")) + suffix;
    const auto it = m_icons.constFind(key);
    if (it != m_icons.constEnd())
        return it.value();
    // The first item met with a key supplies the icon for later ones, so the provider is asked
    // once per suffix and not once per row.
    const QIcon icon = iconProvider().icon(QFileInfo(item->path()));
    m_icons.insert(key, icon);
    return icon;
}

QVariant CloneFileTreeModel::data(const QModelIndex& index, int role) const
{
    const ICloneFileSystemItem* item = itemForIndex(index);
    if (!item)
        return QVariant();
    // Answered before the columns are told apart, so every cell of a folder's row gives the path;
    // other items give an empty value.
    if (role == treebranch::FolderPathRole)
        return item->hasAttr(ciaFolder) ? QVariant(fileNameToBytes(item->path())) : QVariant();
    switch (index.column()) {
    case ColumnIncluded:
        if (role == Qt::CheckStateRole) {
            switch (ICloneFileTree::checkState(item)) {
            case 1:
                return Qt::Checked;
            case -1:
                return Qt::PartiallyChecked;
            default:
                return Qt::Unchecked;
            }
        }
        break;
    case ColumnFoldersAndFiles:
        if (role == Qt::DisplayRole)
            return item->name();
        if (role == Qt::DecorationRole)
            return iconOf(item);
        // Covers mixed items as well as unchecked ones: any state but 1 is drawn in this colour.
        if (role == Qt::ForegroundRole && ICloneFileTree::checkState(item) != 1)
            return IQV3FileSystemItemModel::partlyIncludedColor();
        if (role == Qt::ToolTipRole)
            return item->path();
        break;
    case ColumnKind:
        if (role == Qt::DisplayRole) {
            return ICommon::fileKindOrSizeString(item->hasAttr(ciaPackage), item->hasAttr(ciaFolder), item->size());
        }
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case ColumnDateModified:
        // The time in whole seconds, told without a time-zone look-up per row (the first second of
        // 1970, which that form leaves blank, the slow way).
        if (role == Qt::DisplayRole && item->modifyDate() > 0) {
            // The cast cuts off fractions: 1.9 becomes 1 and takes the quick form, while 0.5
            // becomes 0 and is shown through 500 milliseconds. Times of 0 or below never get here
            // and leave the cell blank.
            const qint64 secs = qint64(item->modifyDate());
            return secs > 0 ? ICommon::generalStringFromSecsSinceEpoch(secs)
                            : ICommon::generalStringFromDateTime(
                                  QDateTime::fromMSecsSinceEpoch(qint64(item->modifyDate() * 1000.0)));
        }
        break;
    default:
        break;
    }
    return QVariant();
}

// The proposed value is ignored and the tree decides the new state. No dataChanged is emitted
// here; that signal comes from the listener set in the constructor.
bool CloneFileTreeModel::setData(const QModelIndex& index, const QVariant&, int role)
{
    ICloneFileSystemItem* item = itemForIndex(index);
    if (!item || index.column() != ColumnIncluded || role != Qt::CheckStateRole)
        return false;
    // A box that is on or mixed goes off, one that is off goes on, whatever the view proposes.
    m_tree->clickCheckBox(item);
    return true;
}

Qt::ItemFlags CloneFileTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A file never has rows: the view keeps no state for it.
    if (!ICloneFileTree::isItemExpandable(itemForIndex(index)))
        flags |= Qt::ItemNeverHasChildren;
    // The view offers a click on the box only with this flag, and setData accepts the same column
    // alone.
    if (index.column() == ColumnIncluded)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant CloneFileTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QVariant();
    // Has to stand before the display-role test, which turns every other role away.
    if (role == Qt::ToolTipRole && section == ColumnIncluded)
        return QVLocalized("Check or uncheck every item");
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case ColumnIncluded:
        // A check mark serves as the title because this header is also the button that toggles all
        // checks.
        return QStringLiteral("\u2713");
    case ColumnFoldersAndFiles:
        // attachView measures the size and date titles through this function, so a longer
        // translation widens those columns; this one stretches anyway.
        return QVLocalized("Folders and Files");
    case ColumnKind:
        return QVLocalized("Size");
    case ColumnDateModified:
        return QVLocalized("Date Modified");
    default:
        return QVariant();
    }
}
