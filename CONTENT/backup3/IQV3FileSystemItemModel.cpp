/*
 * Turns tree nodes into Qt model indexes and back. An index carries its node as the internal
 * pointer, so finding the node needs no search; the way back asks the parent node, or the
 * top-level list, for the row. Rows come from the owner's virtual functions, and the expandable
 * test decides first whether a node has any.
 */
#include "IQV3FileSystemItemModel.h"

#include "CBFileNameCodec.h"
#include "IQV3FileSystemItem.h"

QColor IQV3FileSystemItemModel::partlyIncludedColor()
{
    return QColor::fromRgbF(0.2f, 0.5f, 0.9f, 1.0f);
}

IQV3FileSystemItem* IQV3FileSystemItemModel::itemForIndex(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<IQV3FileSystemItem*>(index.internalPointer()) : nullptr;
}

QModelIndex IQV3FileSystemItemModel::indexForItem(IQV3FileSystemItem* item, int column) const
{
    if (!item)
        return QModelIndex();
    qsizetype row = -1;
    if (IQV3FileSystemItem* parentItem = item->parent())
        row = parentItem->indexOfChild(item);
    else
        row = topLevelNodes().indexOf(item);
    // A negative row, as QList::indexOf gives for a node outside the top level, becomes an invalid
    // index.
    return row < 0 ? QModelIndex() : createIndex(int(row), column, item);
}

QModelIndex IQV3FileSystemItemModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only column 0 carries children, so an index in another column of the same row has none.
    if (row < 0 || column < 0 || column >= columnCount(parent) || (parent.isValid() && parent.column() != 0))
        return QModelIndex();
    IQV3FileSystemItem* child = childOfNode(row, itemForIndex(parent));
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex IQV3FileSystemItemModel::parent(const QModelIndex& index) const
{
    IQV3FileSystemItem* item = itemForIndex(index);
    // A top-level node has no parent, so indexForItem gets null and returns the invalid index that
    // stands for the root.
    return item ? indexForItem(item->parent()) : QModelIndex();
}

int IQV3FileSystemItemModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    // An invalid parent gives null, which skips the test below and counts the top level.
    IQV3FileSystemItem* item = itemForIndex(parent);
    if (item && !IQV3FileSystemTree::isItemExpandable(item))
        return 0;
    return int(childCountOfNode(item));
}

bool IQV3FileSystemItemModel::hasChildren(const QModelIndex& parent) const
{
    // A folder is not read before it is opened.
    if (!parent.isValid())
        return !topLevelNodes().isEmpty();
    // Decided without counting, so an expandable folder that proves empty still answers true.
    return parent.column() == 0 && IQV3FileSystemTree::isItemExpandable(itemForIndex(parent));
}

Qt::ItemFlags IQV3FileSystemItemModel::leafFlag(const QModelIndex& index) const
{
    IQV3FileSystemItem* item = itemForIndex(index);
    return item && !IQV3FileSystemTree::isItemExpandable(item) ? Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

QVariant IQV3FileSystemItemModel::folderPathOf(const IQV3FileSystemItem* item)
{
    // A package is refused even when it also has the folder attribute.
    if (!item || !item->hasAttr(IQV3FileSystemItem::kFolder) || item->hasAttr(IQV3FileSystemItem::kPackage))
        return QVariant();
    return fileNameToBytes(item->path());
}
