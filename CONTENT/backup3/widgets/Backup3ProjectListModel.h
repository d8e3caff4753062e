#pragma once
// The rows of the backup pane's project list as an item model: one row per project of the list, in
// the list's order, with the colour strip, the name with the last run, and the run-state column
// (wheel, waiting and scheduled marks). What a row shows comes from the pane's core; the cells draw
// it. Rows are reordered by dragging them between rows; a drop onto a row is refused.
//
// Main thread only.
#include "IQV3ProjectCell.h"
#include "IQV3ProjectListView.h"

#include <QAbstractTableModel>

class IBackup3Controller;

class Backup3ProjectListModel : public QAbstractTableModel {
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

    explicit Backup3ProjectListModel(IBackup3Controller* pane, QObject* parent = nullptr);

    // The core's rows changed (count, order or what they show).
    void reload();
    // Only what the rows show changed (run marks, names, colours): the same rows are drawn again.
    void rowsChanged();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    // Between rows (row >= 0, or below the last row) yes; onto a row (row -1 with a valid parent) no.
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // The row numbers a drag carries; empty when the data holds none.
    static QList<qint64> draggedRows(const QMimeData* data);

private:
    IBackup3Controller* _pane;
    int _rows = 0;
};
