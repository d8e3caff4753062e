/*
 * Shows the restore controller's item tree to Qt views. Structure questions go straight to the
 * controller, and the cells are worked out from a node's name, attributes, size and date when the
 * view asks. The controller's content hooks wrap its rebuilds in a model reset, so that views drop
 * their indexes before the nodes go away. The selection travels the other way, sorted into tree
 * order by setSelectedRows().
 */
#include "IB3RestoreContentModel.h"

#include "TreeBranchRoles.h"

#include "IB3RestoreController.h"

#include <QPointer>
#include "ICommon.h"
#include "QVFormat.h"

#include <QDateTime>

#include <algorithm>

IB3RestoreContentModel::IB3RestoreContentModel(IB3RestoreController* sheet, QObject* parent)
    : IQV3FileSystemItemModel(parent)
    , _sheet(sheet)
{
    // The hooks hold the model weakly: a sheet that outlives its model calls nothing.
    QPointer<IB3RestoreContentModel> self(this);
    // The first hook has to run while the old nodes still stand and the second once the new ones
    // do; a reset that is begun and not ended would leave the views stuck. The sheet is used
    // unchecked, so it must not be null.
    _sheet->setContentHooks({[self] {
                    if (self)
                        self->willReload();
                },
                [self] {
                    if (self)
                        self->reloaded();
                }});
}

QList<IQV3FileSystemItem*> IB3RestoreContentModel::topLevelNodes() const
{
    return _sheet->topLevelItems();
}

qsizetype IB3RestoreContentModel::childCountOfNode(IQV3FileSystemItem* node) const
{
    return _sheet->numberOfChildrenOfItem(node);
}

IQV3FileSystemItem* IB3RestoreContentModel::childOfNode(qsizetype row, IQV3FileSystemItem* node) const
{
    return _sheet->childOfItem(row, node);
}

void IB3RestoreContentModel::setSelectedRows(const QModelIndexList& rows)
{
    // Row order: as the rows stand from the top of the tree.
    QList<QModelIndex> sorted;
    // A view that selects whole rows reports an index for each column; keeping column 0 gives one
    // entry per row.
    for (const QModelIndex& index : rows)
        if (index.isValid() && index.column() == 0)
            sorted.append(index);
    auto pathOf = [this](const QModelIndex& index) {
        QList<int> path;
        for (QModelIndex i = index; i.isValid(); i = parent(i))
            path.prepend(i.row());
        return path;
    };
    // Row paths compare number by number from the top: {0} comes before {0, 2}, that before {0,
    // 10}, and all of them before {1}. A folder thus precedes what is below it.
    std::sort(sorted.begin(), sorted.end(),
              [&](const QModelIndex& a, const QModelIndex& b) { return pathOf(a) < pathOf(b); });
    QList<IQV3FileSystemItem*> items;
    for (const QModelIndex& index : std::as_const(sorted))
        items.append(itemForIndex(index));
    // An empty list is passed on too, which clears the controller's selection.
    _sheet->setSelectedItems(items);
}

int IB3RestoreContentModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

QVariant IB3RestoreContentModel::data(const QModelIndex& index, int role) const
{
    IQV3FileSystemItem* item = itemForIndex(index);
    if (!item)
        return QVariant();
    const bool included = item->hasAttr(IQV3FileSystemItem::kIncluded);
    // The partly mark counts only together with the included one: an excluded item shows an empty
    // box even if it carries both.
    const bool partly = included && item->hasAttr(IQV3FileSystemItem::kPartly);
    const bool folder = item->hasAttr(IQV3FileSystemItem::kFolder);
    switch (role) {
    case treebranch::FolderPathRole:
        return folderPathOf(item);
    case TopLevelRole:
        return item->parent() == nullptr;
    case Qt::CheckStateRole:
        if (index.column() != ColumnIncluded)
            return QVariant();
        return !included ? Qt::Unchecked : (partly ? Qt::PartiallyChecked : Qt::Checked);
    case Qt::ForegroundRole:
        // The colour marks rows that are left out as well as those included in part; fully
        // included rows keep the view's own colour.
        if (index.column() == ColumnFoldersAndFiles && (!included || partly))
            return partlyIncludedColor();
        return QVariant();
    case Qt::DecorationRole:
        if (index.column() == ColumnFoldersAndFiles && _iconSource)
            return _iconSource(item);
        return QVariant();
    case Qt::ToolTipRole:
        return index.column() == ColumnFoldersAndFiles ? QVariant(item->path()) : QVariant();
    case Qt::TextAlignmentRole:
        if (index.column() == ColumnSize)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    case Qt::DisplayRole:
        break;
    default:
        return QVariant();
    }
    switch (index.column()) {
    case ColumnFoldersAndFiles:
        return item->name();
    case ColumnSize:
        return ICommon::fileKindOrSizeString(item->hasAttr(IQV3FileSystemItem::kPackage), folder, item->size());
    case ColumnDateModified:
        return ICommon::generalStringFromSecsSinceEpoch(qint64(item->modifyDate()));
    default:
        return QVariant();
    }
}

Qt::ItemFlags IB3RestoreContentModel::flags(const QModelIndex& index) const
{
    // The check box only shows what was backed up: clicking it changes nothing.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | leafFlag(index) : Qt::NoItemFlags;
}

QVariant IB3RestoreContentModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case ColumnFoldersAndFiles:
        return QVLocalized("Name");
    case ColumnIncluded:
        return QVLocalized("Included");
    case ColumnSize:
        return QVLocalized("Size");
    case ColumnDateModified:
        return QVLocalized("Date Modified");
    default:
        return QVariant();
    }
}
