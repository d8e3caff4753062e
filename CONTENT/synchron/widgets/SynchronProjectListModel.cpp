#include "SynchronProjectListModel.h"

#include "IQV3ProjectListView.h"
#include "ISynchronizeController.h"

#include <QMimeData>

SynchronProjectListModel::SynchronProjectListModel(ISynchronizeController* core, qint32 kind, QObject* parent)
    : QAbstractTableModel(parent)
    , m_core(core)
    , m_kind(kind)
{
    m_rows = int(m_core->numberOfRows(m_kind));
}

void SynchronProjectListModel::reload()
{
    const int rows = int(m_core->numberOfRows(m_kind));
    if (rows != m_rows) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    } else if (m_rows > 0) {
        // The same rows: drawn again in place (this may run inside the list's own selection notice).
        emit dataChanged(index(0, 0), index(m_rows - 1, IQV3ProjectCell::ColumnCount - 1));
    }
}

int SynchronProjectListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

int SynchronProjectListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : IQV3ProjectCell::ColumnCount;
}

QVariant SynchronProjectListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == IQV3ProjectCell::ColumnName ? QVariant(m_core->rowData(index.row(), m_kind).name)
                                                             : QVariant();
    case StatusRole:
        return m_core->lastRunText(index.row(), m_kind);
    case Qt::ToolTipRole:
        return m_core->toolTipForRow(index.row(), m_kind);
    default:
        return QVariant();
    }
}

Qt::ItemFlags SynchronProjectListModel::flags(const QModelIndex& index) const
{
    // Rows take drops too, so that a drop onto a row is seen as one (and refused).
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList SynchronProjectListModel::mimeTypes() const { return {QLatin1String(IQV3ProjectListView::kDragType)}; }

QMimeData* SynchronProjectListModel::mimeData(const QModelIndexList& indexes) const
{
    return IQV3ProjectListView::rowsMimeData(indexes);
}

bool SynchronProjectListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                               const QModelIndex& parent) const
{
    // Between rows (or below the last one), never onto a row.
    return data && data->hasFormat(QLatin1String(IQV3ProjectListView::kDragType)) && !(row < 0 && parent.isValid());
}

bool SynchronProjectListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                            const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    const QList<qint64> rows = IQV3ProjectListView::draggedRows(data);
    if (rows.isEmpty() || rows.first() >= m_rows)
        return false;
    // Below the last row is after it. The core reloads the list once the project has moved.
    return m_core->acceptDrop(rows.first(), row >= 0 ? row : m_rows, false, m_kind);
}
