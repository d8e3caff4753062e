#include "IBackup3FileTreeModel.h"

#include "IBackup3Controller.h"
#include "ICommon.h"
#include "QVFormat.h"

#include <QColor>
#include <QDateTime>

IBackup3FileTreeModel::IBackup3FileTreeModel(IBackup3Controller* pane, QObject* parent)
    : QAbstractItemModel(parent)
    , _pane(pane)
{
}

QColor IBackup3FileTreeModel::partlyIncludedColor()
{
    return QColor::fromRgbF(0.2f, 0.5f, 0.9f, 1.0f);
}

IQV3FileSystemItem* IBackup3FileTreeModel::itemForIndex(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<IQV3FileSystemItem*>(index.internalPointer()) : nullptr;
}

QModelIndex IBackup3FileTreeModel::indexForItem(IQV3FileSystemItem* item, int column) const
{
    if (!item)
        return QModelIndex();
    qsizetype row = -1;
    if (IQV3FileSystemItem* parentItem = item->parent())
        row = parentItem->indexOfChild(item);
    else
        row = _pane->topLevelItems().indexOf(item);
    return row < 0 ? QModelIndex() : createIndex(int(row), column, item);
}

QModelIndex IBackup3FileTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount || (parent.isValid() && parent.column() != 0))
        return QModelIndex();
    IQV3FileSystemItem* child = _pane->childOfItem(row, itemForIndex(parent));
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex IBackup3FileTreeModel::parent(const QModelIndex& index) const
{
    IQV3FileSystemItem* item = itemForIndex(index);
    return item ? indexForItem(item->parent()) : QModelIndex();
}

int IBackup3FileTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    IQV3FileSystemItem* item = itemForIndex(parent);
    if (item && !IBackup3Controller::isItemExpandable(item))
        return 0;
    return int(_pane->numberOfChildrenOfItem(item));
}

int IBackup3FileTreeModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

bool IBackup3FileTreeModel::hasChildren(const QModelIndex& parent) const
{
    // A folder is not read from disk before it is opened.
    if (!parent.isValid())
        return !_pane->topLevelItems().isEmpty();
    return parent.column() == 0 && IBackup3Controller::isItemExpandable(itemForIndex(parent));
}

QVariant IBackup3FileTreeModel::data(const QModelIndex& index, int role) const
{
    const IQV3FileSystemItem* item = itemForIndex(index);
    if (!item)
        return QVariant();
    const int state = IBackup3Controller::includedState(item);
    if (role == Qt::CheckStateRole && index.column() == ColumnIncluded)
        return state == 1 ? Qt::Checked : (state == -1 ? Qt::PartiallyChecked : Qt::Unchecked);
    if (role == Qt::ForegroundRole && index.column() == ColumnFoldersAndFiles && state != 1)
        return partlyIncludedColor();
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (index.column()) {
    case ColumnFoldersAndFiles:
        return item->name();
    case ColumnKind:
        if (item->hasAttr(IQV3FileSystemItem::kPackage))
            return QVLocalized("Bundle");
        if (item->hasAttr(IQV3FileSystemItem::kFolder))
            return QStringLiteral("--");
        return ICommon::spaceToString(item->size());
    case ColumnDateModified:
        return ICommon::generalStringFromDateTime(QDateTime::fromSecsSinceEpoch(qint64(item->modifyDate())));
    default:
        return QVariant();
    }
}

void IBackup3FileTreeModel::checkBoxesChanged(const QModelIndex& parent)
{
    IQV3FileSystemItem* item = itemForIndex(parent);
    // Only what was read is shown; nothing more is read to refresh it.
    if (item && !item->hasChildrenArray())
        return;
    const int rows = item ? int(item->childCount()) : int(_pane->topLevelItems().size());
    if (rows == 0)
        return;
    emit dataChanged(index(0, ColumnIncluded, parent), index(rows - 1, ColumnFoldersAndFiles, parent),
                     {Qt::CheckStateRole, Qt::ForegroundRole});
    for (int row = 0; row < rows; ++row) {
        const QModelIndex child = index(row, 0, parent);
        if (IBackup3Controller::isItemExpandable(itemForIndex(child)))
            checkBoxesChanged(child);
    }
}

bool IBackup3FileTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    IQV3FileSystemItem* item = itemForIndex(index);
    if (!item || role != Qt::CheckStateRole || index.column() != ColumnIncluded)
        return false;
    // A mixed box is checked by a click, as the core does.
    _pane->setIncluded(item, value.toInt() != Qt::Unchecked);
    checkBoxesChanged(QModelIndex());
    return true;
}

Qt::ItemFlags IBackup3FileTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == ColumnIncluded)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant IBackup3FileTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DecorationRole && section == ColumnIncluded
        && !_includedHeaderIcon.isNull())
        return _includedHeaderIcon;
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case ColumnFoldersAndFiles:
        return QVLocalized("Name");
    case ColumnKind:
        return QVLocalized("Kind");
    case ColumnDateModified:
        return QVLocalized("Date Modified");
    default:
        return QString();
    }
}
