/*
 * Presents a backup pane's file tree to a Qt view, with check boxes for what the backup includes.
 * Items and their children come from the pane, which also reports changes to the tree through the
 * observer calls; these become Qt's begin and end notifications. A click travels the other way:
 * setData() passes it to the pane, then the boxes already loaded are announced as changed. The
 * pane is held by plain pointer and must outlive the model.
 */
#include "IBackup3FileTreeModel.h"

#include "TreeBranchRoles.h"

#include "IBackup3Controller.h"
#include "ICommon.h"
#include "QVFormat.h"

#include <QColor>
#include <QDateTime>

IBackup3FileTreeModel::IBackup3FileTreeModel(IBackup3Controller* pane, QObject* parent)
    : IQV3FileSystemItemModel(parent)
    , _pane(pane)
{
    _pane->setFileTreeObserver(this);
}

IBackup3FileTreeModel::~IBackup3FileTreeModel()
{
    // Another model may have registered with the pane since; its registration must survive the end
    // of this one.
    if (_pane->fileTreeObserver() == this)
        _pane->setFileTreeObserver(nullptr);
}

void IBackup3FileTreeModel::childrenWillBeRemoved(IQV3FileSystemItem* parent, qsizetype first, qsizetype last)
{
    // Has to run while the children are still in place, with childrenRemoved() following once they
    // are gone. Both row numbers are inclusive, as Qt expects: removing only the third child
    // passes 2 and 2.
    beginRemoveRows(indexForItem(parent), int(first), int(last));
}

void IBackup3FileTreeModel::childrenRemoved()
{
    endRemoveRows();
}

void IBackup3FileTreeModel::childrenWillBeInserted(IQV3FileSystemItem* parent, qsizetype first, qsizetype last)
{
    // The rows are numbered as they will be after the insertion, and the children may appear only
    // between this call and childrenInserted().
    beginInsertRows(indexForItem(parent), int(first), int(last));
}

void IBackup3FileTreeModel::childrenInserted()
{
    endInsertRows();
}

void IBackup3FileTreeModel::childrenChanged(IQV3FileSystemItem* parent, qsizetype first, qsizetype last)
{
    const QModelIndex above = indexForItem(parent);
    // The range runs from the first column to the last, so every cell of the changed rows is read
    // again.
    emit dataChanged(index(int(first), 0, above), index(int(last), ColumnCount - 1, above));
}

QList<IQV3FileSystemItem*> IBackup3FileTreeModel::topLevelNodes() const
{
    return _pane->topLevelItems();
}

qsizetype IBackup3FileTreeModel::childCountOfNode(IQV3FileSystemItem* node) const
{
    return _pane->numberOfChildrenOfItem(node);
}

IQV3FileSystemItem* IBackup3FileTreeModel::childOfNode(qsizetype row, IQV3FileSystemItem* node) const
{
    return _pane->childOfItem(row, node);
}

int IBackup3FileTreeModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

QVariant IBackup3FileTreeModel::data(const QModelIndex& index, int role) const
{
    const IQV3FileSystemItem* item = itemForIndex(index);
    if (!item)
        return QVariant();
    if (role == treebranch::FolderPathRole)
        return folderPathOf(item);
    // The state is 1 for included and -1 for partly included; other values show an empty box.
    // Names are coloured differently for anything but 1, so excluded items and mixed folders look
    // alike there.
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
        return ICommon::fileKindOrSizeString(item->hasAttr(IQV3FileSystemItem::kPackage),
                                             item->hasAttr(IQV3FileSystemItem::kFolder), item->size());
    case ColumnDateModified:
        return ICommon::generalStringFromSecsSinceEpoch(qint64(item->modifyDate()));
    default:
        return QVariant();
    }
}

void IBackup3FileTreeModel::checkBoxesChanged(const QModelIndex& parent)
{
    // An invalid index yields no item and stands for the top level, which is how setData() starts
    // a refresh of the whole tree.
    IQV3FileSystemItem* item = itemForIndex(parent);
    // Only what was read is shown; nothing more is read to refresh it.
    if (item && !item->hasChildrenArray())
        return;
    const int rows = item ? int(item->childCount()) : int(_pane->topLevelItems().size());
    if (rows == 0)
        return;
    // One signal covers the box and the name, whose colour depends on the same state. The columns
    // between them are included, so ColumnIncluded must not come after ColumnFoldersAndFiles.
    emit dataChanged(index(0, ColumnIncluded, parent), index(rows - 1, ColumnFoldersAndFiles, parent),
                     {Qt::CheckStateRole, Qt::ForegroundRole});
    // Goes down into expandable children; the test at the top of the method ends each branch where
    // no children have been loaded.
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
    // Refreshes from the root, because one click can alter the state of folders above the item as
    // well as of everything below it.
    checkBoxesChanged(QModelIndex());
    return true;
}

Qt::ItemFlags IBackup3FileTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | leafFlag(index);
    if (index.column() == ColumnIncluded)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant IBackup3FileTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The icon is offered only once one is set; without it this request ends in the empty answer
    // below.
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
