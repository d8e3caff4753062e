#include "ArchiveProjectListModel.h"

#include "ArchiveProjectList.h"
#include "CBackup.h"
#include "CBackupRunnerLink.h"
#include "IBackup.h"

#include "ICommon.h"
#include "QVFormat.h"
#include "QVLog.h"

#include <QMimeData>


ArchiveProjectListModel::ArchiveProjectListModel(ArchiveProjectList* list, QObject* parent)
    : QAbstractTableModel(parent)
    , m_list(list)
{
    m_rows = int(m_list->projectList().size());
}

ArchiveProjectListModel::Row ArchiveProjectListModel::rowData(int row) const
{
    Row shown;
    const QList<IBackup*>& runners = m_list->projectList();
    if (row < 0 || row >= runners.size() || g_appClosing.load())
        return shown;
    IBackup* runner = runners.at(row);
    const CBackup* project = runner ? runner->getBackup() : nullptr;
    if (!project)
        return shown;
    shown.name = project->getName();
    const QDateTime built = project->lastBuiltDate();
    const QString date = built.isValid() ? ICommon::generalStringFromDateTime(built) : QString();
    shown.status = date.isEmpty() ? QVLocalized("Never done") : date;
    // A catalogue that cannot be read whole: the project does nothing until it can.
    if (project->isCatalogueDamaged())
        shown.status = QVLocalized("Catalogue damaged");
    shown.color = project->getColor();
    shown.scheduled = project->schedule().use || project->isProcessOnMount();
    shown.inProcess = runner->isInProcess();
    shown.inQueue = shown.inProcess && runner->currentOperation() == cboWaitingInQueue;
    return shown;
}

void ArchiveProjectListModel::reload()
{
    beginResetModel();
    m_rows = int(m_list->projectList().size());
    endResetModel();
}

int ArchiveProjectListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || g_appClosing.load() ? 0 : m_rows;
}

int ArchiveProjectListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant ArchiveProjectListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == ColumnName ? QVariant(rowData(index.row()).name) : QVariant();
    case Qt::ToolTipRole: {
        const QString tip = QVFormat(QVLocalized("Project: %@"), rowData(index.row()).name);
        const IBackup* runner = m_list->projectList().value(index.row());
        const CBackup* project = runner ? runner->getBackup() : nullptr;
        if (project && project->isCatalogueDamaged())
            return tip + QLatin1Char('\n') + QVFormat(QVLocalized("Damaged catalogue: %@"), project->catalogueDamage());
        return tip;
    }
    default:
        return QVariant();
    }
}

Qt::ItemFlags ArchiveProjectListModel::flags(const QModelIndex& index) const
{
    // Rows take drops too, so that a drop onto a row is seen as one (and refused).
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList ArchiveProjectListModel::mimeTypes() const { return {QLatin1String(kDragType)}; }

QMimeData* ArchiveProjectListModel::mimeData(const QModelIndexList& indexes) const
{
    return IQV3ProjectListView::rowsMimeData(indexes);
}

bool ArchiveProjectListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                              const QModelIndex& parent) const
{
    // Between rows, or below the last one; never onto a row.
    return data && data->hasFormat(QLatin1String(kDragType)) && !(row < 0 && parent.isValid());
}

bool ArchiveProjectListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                           const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    const QList<qint64> rows = IQV3ProjectListView::draggedRows(data);
    if (rows.isEmpty() || rows.first() < 0 || rows.first() >= m_rows)
        return false;
    const int from = int(rows.first());
    const int to = row >= 0 ? row : m_rows;
    if (!m_list->moveBackupFrom(from, to))
        return false;
    emit rowMoved(from, to);
    return true;
}
