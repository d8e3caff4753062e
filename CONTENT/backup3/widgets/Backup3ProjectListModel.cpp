/*
 * Feeds the project list from the pane's core. Only the row count is cached; names and tool tips
 * are asked of the core at each request. After a change in the core, reload() or rowsChanged()
 * must run to bring the count up to date.
 */
#include "Backup3ProjectListModel.h"

#include "IBackup3Controller.h"
#include "IQV3ProjectListView.h"

#include <QMimeData>

Backup3ProjectListModel::Backup3ProjectListModel(IBackup3Controller* pane, QObject* parent)
    : IQV3ProjectListModel(parent)
    , _pane(pane)
{
    m_rows = int(_pane->numberOfRows());
}

void Backup3ProjectListModel::reload()
{
    beginResetModel();
    m_rows = int(_pane->numberOfRows());
    endResetModel();
}

// A different count needs a full reset, because dataChanged cannot announce added or removed rows.
// With an equal count, 3 rows for example, rows 0 to 2 are redrawn and the view keeps its
// selection; an empty list emits nothing.
void Backup3ProjectListModel::rowsChanged()
{
    if (int(_pane->numberOfRows()) != m_rows) {
        reload();
        return;
    }
    if (m_rows > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, ColumnCount - 1));
}

QVariant Backup3ProjectListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == ColumnName ? QVariant(_pane->rowData(index.row()).name) : QVariant();
    case Qt::ToolTipRole:
        return _pane->toolTipForRow(index.row());
    default:
        return QVariant();
    }
}

QList<qint64> Backup3ProjectListModel::draggedRows(const QMimeData* data) { return IQV3ProjectListView::draggedRows(data); }

bool Backup3ProjectListModel::acceptsDrop(bool onto) const
{
    return IBackup3Controller::validateDrop(onto ? IBackup3Controller::DropOperation::On
                                                 : IBackup3Controller::DropOperation::Above);
}

bool Backup3ProjectListModel::moveDraggedRows(const QList<qint64>& rows, int to)
{
    // The core reloads the list (and this model with it) once the project has moved.
    return _pane->acceptDrop(rows, to);
}
