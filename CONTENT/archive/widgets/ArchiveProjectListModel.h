#pragma once
// The rows of the archive kit's project list as an item model, laid out as the other kits' lists:
// the colour strip, the name with the last build date ("Never done" before the first), and the
// run-state column (wheel while running, the waiting mark in the queue, the scheduled mark). Rows
// follow the main window's own order of the projects and are reordered by dragging them between
// rows; a drop onto a row is refused. Main thread only.
#include "IQV3ProjectCell.h"
#include "IQV3ProjectListView.h"

#include <QAbstractTableModel>

class ArchiveProjectList;

class ArchiveProjectListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The columns of every kit's list, and the list's own drag type (the dragged rows' numbers).
    enum Column {
        ColumnColor = IQV3ProjectCell::ColumnColor,
        ColumnName = IQV3ProjectCell::ColumnName,
        ColumnTimer = IQV3ProjectCell::ColumnTimer,
        ColumnCount = IQV3ProjectCell::ColumnCount
    };
    static constexpr const char* kDragType = IQV3ProjectListView::kDragType;
    using Row = IQV3ProjectCell::RowLook;

    explicit ArchiveProjectListModel(ArchiveProjectList* list, QObject* parent = nullptr);

    Row rowData(int row) const;
    // The list changed (count, order or what the rows show).
    void reload();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

signals:
    // A row was dragged into the gap before `to`; the list has moved it.
    void rowMoved(int from, int to);

private:
    ArchiveProjectList* m_list;
    int m_rows = 0;
};
