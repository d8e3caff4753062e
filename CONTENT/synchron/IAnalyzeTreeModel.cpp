/*
 * Answers a tree view's questions from the controller's analysis rows and passes the controller's
 * row changes on as Qt model signals. The structure is read through three overrides,
 * topLevelNodes(), childCountOfNode() and childOfNode(), which fetch nodes from the controller, so
 * this class stores no rows itself. A check box click goes out through setData() to the
 * controller, and news of changed rows comes back through the observer calls. Resets, insertions
 * and removals are told in pairs around the change, and a reset counter keeps the plain change
 * signals quiet while a reset is open.
 */
#include "IAnalyzeTreeModel.h"

#include "CBFileNameCodec.h"
#include "ImageUtil.h"
#include "QVFormat.h"
#include "TreeBranchRoles.h"

// Needs a live controller: it is used here without a null check and kept as a plain pointer, so it
// must also outlive the model, whose destructor calls it again.
IAnalyzeTreeModel::IAnalyzeTreeModel(IAnalyzeController* controller, QObject* parent)
    : IQV3FileSystemItemModel(parent)
    , _controller(controller)
{
    _controller->setTreeObserver(this);
}

IAnalyzeTreeModel::~IAnalyzeTreeModel()
{
    if (_controller)
        _controller->setTreeObserver(nullptr);
}

QString IAnalyzeTreeModel::identifierOfColumn(int column)
{
    switch (column) {
    case ColumnIncluded:
        return IAnalyzeController::kColumnIncluded;
    case ColumnSource:
        return IAnalyzeController::kColumnSource;
    case ColumnDirection:
        return IAnalyzeController::kColumnDirection;
    case ColumnDestination:
        return IAnalyzeController::kColumnDestination;
    default:
        return QString();
    }
}

QColor IAnalyzeTreeModel::greyTextColor()
{
    return QColor(0x8c, 0x8c, 0x8c);
}

QIcon IAnalyzeTreeModel::directionImage(IAnalyzeFileSystemItem* item, bool selected) const
{
    const QString name = _controller->imageForSyncTypeSelected(_controller->syncTypeForItem(item), selected);
    return name.isEmpty() ? QIcon() : imageNamed(name);
}

QModelIndex IAnalyzeTreeModel::parent(const QModelIndex& index) const
{
    IAnalyzeFileSystemItem* item = analyzeItem(index);
    return item ? parentIndexOf(item->parent()) : QModelIndex();
}

int IAnalyzeTreeModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

QVariant IAnalyzeTreeModel::data(const QModelIndex& index, int role) const
{
    IAnalyzeFileSystemItem* item = analyzeItem(index);
    if (!item)
        return QVariant();
    // Answered before the column is looked at, so each cell of a row gives the same paths: those
    // of the sides that exist, left first, as file name bytes. A file gives no value.
    if (role == treebranch::FolderPathRole) {
        if (!item->isFolder())
            return QVariant();
        QByteArrayList paths;
        if (item->isFlagOn(AF_LEFT_EXISTS))
            paths << fileNameToBytes(item->leftPath());
        if (item->isFlagOn(AF_RIGHT_EXISTS))
            paths << fileNameToBytes(item->rightPath());
        return QVariant::fromValue(paths);
    }
    const int column = index.column();
    if (column == ColumnIncluded) {
        if (role != Qt::CheckStateRole)
            return QVariant();
        switch (item->check()) {
        case kAnalyzeChecked:
            return Qt::Checked;
        case kAnalyzeMixed:
            return Qt::PartiallyChecked;
        default:
            return Qt::Unchecked;
        }
    }
    const bool left = column == ColumnSource;
    if (column == ColumnSource || column == ColumnDestination) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return _controller->objectValueForTableColumnByItem(identifierOfColumn(column), item);
        case Qt::DecorationRole: {
            const QIcon icon = left ? item->leftImage() : item->rightImage();
            if (!icon.isNull() && item->isFlagOn(left ? AF_LEFT_EXISTS : AF_RIGHT_EXISTS))
                return icon;
            return QVariant();
        }
        case Qt::ForegroundRole:
            if (_controller->isCellGrey(identifierOfColumn(column), item, false))
                return greyTextColor();
            return QVariant();
        default:
            return QVariant();
        }
    }
    // The model cannot know what the view has selected, so it gives the plain picture; whoever
    // paints a selected row can ask directionImage() with selected true.
    if (column == ColumnDirection && role == Qt::DecorationRole) {
        const QIcon icon = directionImage(item, false);
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    return QVariant();
}

bool IAnalyzeTreeModel::setData(const QModelIndex& index, const QVariant&, int role)
{
    IAnalyzeFileSystemItem* item = analyzeItem(index);
    if (!item || index.column() != ColumnIncluded || role != Qt::CheckStateRole)
        return false;
    // The value handed in by the view is ignored; the target state is worked out from the item's
    // present one. No dataChanged is sent here, since the controller reports what it changed
    // through the observer calls.
    _controller->setObjectValueForTableColumnByItem(item->check() == kAnalyzeUnchecked, IAnalyzeController::kColumnIncluded,
                                                    item);
    return true;
}

Qt::ItemFlags IAnalyzeTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | leafFlag(index);
    if (index.column() == ColumnIncluded)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant IAnalyzeTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QVariant();
    if (section == ColumnIncluded && role == Qt::DecorationRole && !_includedHeaderIcon.isNull())
        return _includedHeaderIcon;
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case ColumnSource:
        return QVLocalized("Source");
    case ColumnDestination:
        return QVLocalized("Destination");
    default:
        return QString();
    }
}

void IAnalyzeTreeModel::setIncludedHeaderIcon(const QIcon& icon)
{
    _includedHeaderIcon = icon;
    emit headerDataChanged(Qt::Horizontal, ColumnIncluded, ColumnIncluded);
}

// ---------------------------------------------------------------------------------------------
// The controller's changes

void IAnalyzeTreeModel::treeWillReset()
{
    // Resets may nest, but Qt must see one pair: with two nested resets the counter goes 0, 1, 2,
    // 1, 0, so the model reset begins at the first call and ends at the last.
    if (_resetDepth++ == 0)
        beginResetModel();
}

void IAnalyzeTreeModel::treeDidReset()
{
    // The test above zero ignores an end without a beginning, which would otherwise take the
    // counter below zero.
    if (_resetDepth > 0 && --_resetDepth == 0)
        endResetModel();
}

QModelIndex IAnalyzeTreeModel::parentIndexOf(IAnalyzeFileSystemItem* parent) const
{
    // The root is never a row: its children are the top level.
    if (!parent || !parent->parent())
        return QModelIndex();
    return indexForItem(parent);
}

void IAnalyzeTreeModel::childrenWillBeInserted(IAnalyzeFileSystemItem* parent, qsizetype first, qsizetype last)
{
    // Has to come before the controller puts the rows in, and childrenInserted() after it; last is
    // the number of the last new row, not one past it.
    beginInsertRows(parentIndexOf(parent), int(first), int(last));
}

void IAnalyzeTreeModel::childrenInserted()
{
    endInsertRows();
}

void IAnalyzeTreeModel::childrenWillBeRemoved(IAnalyzeFileSystemItem* parent, qsizetype first, qsizetype last)
{
    beginRemoveRows(parentIndexOf(parent), int(first), int(last));
}

void IAnalyzeTreeModel::childrenRemoved()
{
    endRemoveRows();
}

void IAnalyzeTreeModel::itemChanged(IAnalyzeFileSystemItem* item)
{
    // The end of the reset makes views read the rows again, so a single change needs no signal of
    // its own.
    if (_resetDepth > 0)
        return;
    const QModelIndex first = indexForItem(item, ColumnIncluded);
    if (first.isValid())
        emit dataChanged(first, indexForItem(item, ColumnDestination));
}

void IAnalyzeTreeModel::childrenChanged(IAnalyzeFileSystemItem* parent, qsizetype first, qsizetype last)
{
    if (_resetDepth > 0 || !parent)
        return;
    // The parent's place is looked for once; its rows are known by their number.
    const QModelIndex above = parentIndexOf(parent);
    // An invalid index stands for the top level, so going on when the parent's row was not found
    // would announce changes in the wrong rows.
    if (parent->parent() && !above.isValid())
        return;
    const int rows = rowCount(above);
    if (first >= rows)
        return;
    // Cut to the rows that exist: with 4 rows, a change reported for 2 to 9 is sent on as 2 to 3.
    emit dataChanged(index(int(first), ColumnIncluded, above), index(int(qMin<qsizetype>(last, rows - 1)), ColumnDestination, above));
}

QList<IQV3FileSystemItem*> IAnalyzeTreeModel::topLevelNodes() const
{
    QList<IQV3FileSystemItem*> nodes;
    if (IAnalyzeFileSystemItem* root = _controller->treeRoot())
        for (IAnalyzeFileSystemItem* child : root->childrenArray())
            nodes.append(child);
    return nodes;
}

qsizetype IAnalyzeTreeModel::childCountOfNode(IQV3FileSystemItem* node) const
{
    return _controller->rowCountOfItem(static_cast<IAnalyzeFileSystemItem*>(node));
}

IQV3FileSystemItem* IAnalyzeTreeModel::childOfNode(qsizetype row, IQV3FileSystemItem* node) const
{
    return _controller->childOfItem(row, static_cast<IAnalyzeFileSystemItem*>(node));
}
