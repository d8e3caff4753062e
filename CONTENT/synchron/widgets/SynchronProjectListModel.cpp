/*
 * Answers the list's questions by asking the core for each cell on demand, so no project data is
 * copied here. Just the row count is held, and the core must have its new rows ready when reload()
 * compares the two counts. A finished drag is handed to the core, which does the move.
 */
#include "SynchronProjectListModel.h"

#include "ISynchronizeController.h"

SynchronProjectListModel::SynchronProjectListModel(ISynchronizeController* core, qint32 kind, QObject* parent)
    : IQV3ProjectListModel(parent)
    , m_core(core)
    , m_kind(kind)
{
    m_rows = int(m_core->numberOfRows(m_kind));
}

void SynchronProjectListModel::reload()
{
    const int rows = int(m_core->numberOfRows(m_kind));
    if (rows != m_rows) {
        // The count has to change between these two calls, so that no view pairs old indexes with
        // the new number, as when 3 rows become 4.
        beginResetModel();
        m_rows = rows;
        endResetModel();
    } else if (m_rows > 0) {
        // The same rows: drawn again in place (this may run inside the list's own selection notice).
        emit dataChanged(index(0, 0), index(m_rows - 1, ColumnCount - 1));
    }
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

bool SynchronProjectListModel::moveDraggedRows(const QList<qint64>& rows, int to)
{
    // The core reloads the list once the project has moved.
    return m_core->acceptDrop(rows.first(), to, false, m_kind);
}
