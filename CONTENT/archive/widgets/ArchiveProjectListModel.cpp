/*
 * Serves the rows of an ArchiveProjectList to Qt views. What a row shows is worked out afresh from
 * its runner and CBackup on each call; only the row count is kept. That count, m_rows, is taken at
 * construction and again in reload(), so a change in the list's size reaches the views through
 * reload(). A drag goes the other way: moveDraggedRows() passes it to the list and reports it with
 * rowMoved().
 */
#include "ArchiveProjectListModel.h"

#include "ArchiveProjectList.h"
#include "CBackup.h"
#include "CBackupRunnerLink.h"
#include "IBackup.h"

#include "ICommon.h"
#include "QVFormat.h"
#include "QVLog.h"

ArchiveProjectListModel::ArchiveProjectListModel(ArchiveProjectList* list, QObject* parent)
    : IQV3ProjectListModel(parent)
    , m_list(list)
{
    m_rows = int(m_list->projectList().size());
}

ArchiveProjectListModel::Row ArchiveProjectListModel::rowData(int row) const
{
    Row shown;
    const QList<IBackup*>& runners = m_list->projectList();
    // Checked against the live list, not m_rows, as the two may differ until reload(): with m_rows
    // at 5 and three runners left, row 4 gets a default Row.
    if (row < 0 || row >= runners.size() || g_appClosing.load())
        return shown;
    IBackup* runner = runners.at(row);
    const CBackup* project = runner ? runner->getBackup() : nullptr;
    if (!project)
        return shown;
    shown.name = project->getName();
    const QDateTime built = project->lastBuiltDate();
    const QString date = built.isValid() ? ICommon::generalStringFromDateTime(built) : QString();
    // The later checks override this text: first a failed build, unless a run is under way, then a
    // damaged catalogue, which wins over both.
    shown.status = date.isEmpty() ? QVLocalized("Never done") : date;
    // A failed last build shows in its row, whatever the date of the last good one.
    if (project->lastBuildFailed() && !runner->isInProcess())
        shown.status = QVLocalized("Last backup failed");
    // A catalogue that cannot be read whole: the project does nothing until it can.
    if (project->isCatalogueDamaged())
        shown.status = QVLocalized("Catalogue damaged");
    shown.color = project->getColor();
    shown.scheduled = project->schedule().use || project->isProcessOnMount();
    shown.inProcess = runner->isInProcess();
    // A waiting runner counts as in process too, so a queued row has both flags set.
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
    // The list is flat: a valid parent is itself a row and has no children.
    return parent.isValid() || g_appClosing.load() ? 0 : m_rows;
}

QVariant ArchiveProjectListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == ColumnName ? QVariant(rowData(index.row()).name) : QVariant();
    case Qt::ToolTipRole: {
        const QString tip = QVFormat(QVLocalized("Project: %@"), rowData(index.row()).name);
        // value() answers null for a row past the end of the list, where at() would not be
        // allowed.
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

bool ArchiveProjectListModel::moveDraggedRows(const QList<qint64>& rows, int to)
{
    // Just the first dragged row is moved, so the list of rows must not be empty.
    const int from = int(rows.first());
    if (!m_list->moveBackupFrom(from, to))
        return false;
    emit rowMoved(from, to);
    return true;
}
