#pragma once
// The rows of the archive kit's project list as an item model, laid out as the other kits' lists:
// the colour strip, the name with the last build date ("Never done" before the first), and the
// run-state column (wheel while running, the waiting mark in the queue, the scheduled mark). Rows
// follow the main window's own order of the projects and are reordered by dragging them between
// rows; a drop onto a row is refused. Main thread only.
#include "IQV3ProjectListModel.h"

class ArchiveProjectList;

class ArchiveProjectListModel : public IQV3ProjectListModel {
    Q_OBJECT
public:
    using Row = IQV3ProjectCell::RowLook;

    explicit ArchiveProjectListModel(ArchiveProjectList* list, QObject* parent = nullptr);

    Row rowData(int row) const;
    // The list changed (count, order or what the rows show).
    void reload();

    // No rows while the program closes.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

signals:
    // A row was dragged into the gap before `to`; the list has moved it.
    void rowMoved(int from, int to);

private:
    bool moveDraggedRows(const QList<qint64>& rows, int to) override;

    ArchiveProjectList* m_list;
};
