/*
 * Gives project list models their shared table shape and drag and drop. A drag packs its rows
 * through IQV3ProjectListView; a drop is tested by canDropMimeData(), unpacked again and handed to
 * moveDraggedRows(), which the derived model supplies. m_rows must match the derived model's data,
 * since both the row count and the drop checks rely on it.
 */
#include "IQV3ProjectListModel.h"

#include <QMimeData>

int IQV3ProjectListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

int IQV3ProjectListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

Qt::ItemFlags IQV3ProjectListModel::flags(const QModelIndex& index) const
{
    // Rows take drops too, so that a drop onto a row is seen as one (and refused).
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList IQV3ProjectListModel::mimeTypes() const { return {QLatin1String(kDragType)}; }

QMimeData* IQV3ProjectListModel::mimeData(const QModelIndexList& indexes) const
{
    return IQV3ProjectListView::rowsMimeData(indexes);
}

bool IQV3ProjectListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                           const QModelIndex& parent) const
{
    // A negative row with a valid parent is a drop onto that row; a negative row without a parent
    // is the space below the rows.
    return data && data->hasFormat(QLatin1String(kDragType)) && acceptsDrop(row < 0 && parent.isValid());
}

bool IQV3ProjectListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                        const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    const QList<qint64> rows = IQV3ProjectListView::draggedRows(data);
    // Unreadable drag data arrives here as an empty list and is refused.
    if (rows.isEmpty() || rows.first() < 0 || rows.first() >= m_rows)
        return false;
    // Below the last row is after it.
    return moveDraggedRows(rows, row >= 0 ? row : m_rows);
}
