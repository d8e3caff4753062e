#include "Backup3ProjectListModel.h"

#include "IBackup3Controller.h"
#include "IQV3ProjectListView.h"

#include <QDataStream>
#include <QMimeData>

#include <algorithm>

Backup3ProjectListModel::Backup3ProjectListModel(IBackup3Controller* pane, QObject* parent)
    : QAbstractTableModel(parent)
    , _pane(pane)
{
    _rows = int(_pane->numberOfRows());
}

void Backup3ProjectListModel::reload()
{
    beginResetModel();
    _rows = int(_pane->numberOfRows());
    endResetModel();
}

void Backup3ProjectListModel::rowsChanged()
{
    if (int(_pane->numberOfRows()) != _rows) {
        reload();
        return;
    }
    if (_rows > 0)
        emit dataChanged(index(0, 0), index(_rows - 1, ColumnCount - 1));
}

int Backup3ProjectListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : _rows;
}

int Backup3ProjectListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant Backup3ProjectListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= _rows)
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

Qt::ItemFlags Backup3ProjectListModel::flags(const QModelIndex& index) const
{
    // Rows take drops too, so that a drop onto a row is seen as one (and refused).
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList Backup3ProjectListModel::mimeTypes() const
{
    return {QLatin1String(kDragType)};
}

QMimeData* Backup3ProjectListModel::mimeData(const QModelIndexList& indexes) const
{
    return IQV3ProjectListView::rowsMimeData(indexes);
}

QList<qint64> Backup3ProjectListModel::draggedRows(const QMimeData* data) { return IQV3ProjectListView::draggedRows(data); }

bool Backup3ProjectListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                              const QModelIndex& parent) const
{
    if (!data || !data->hasFormat(QLatin1String(kDragType)))
        return false;
    const bool onto = row < 0 && parent.isValid();
    return IBackup3Controller::validateDrop(onto ? IBackup3Controller::DropOperation::On
                                                 : IBackup3Controller::DropOperation::Above);
}

bool Backup3ProjectListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                           const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    const QList<qint64> rows = draggedRows(data);
    // Below the last row is after it.
    const qint64 target = row >= 0 ? row : _rows;
    if (rows.isEmpty() || rows.first() >= _rows)
        return false;
    // The core reloads the list (and this model with it) once the project has moved.
    return _pane->acceptDrop(rows, target);
}
