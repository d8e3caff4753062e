#pragma once
// What every kit's project list model has in common: the columns of the kit's row cells, the rows
// dragged as the list's own drag type, and a drop between rows (below the last one is after it)
// that moves the dragged rows; a drop onto a row is refused unless the kit says otherwise. The kit's
// model says how many rows there are (m_rows), what a row shows and how its rows move.
//
// Main thread only.
#include "IQV3ProjectCell.h"
#include "IQV3ProjectListView.h"

#include <QAbstractTableModel>

class IQV3ProjectListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        ColumnColor = IQV3ProjectCell::ColumnColor,
        ColumnName = IQV3ProjectCell::ColumnName,
        ColumnTimer = IQV3ProjectCell::ColumnTimer,
        ColumnCount = IQV3ProjectCell::ColumnCount
    };
    static constexpr const char* kDragType = IQV3ProjectListView::kDragType;

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

protected:
    // Whether a drop onto a row (onto) or between rows is taken: between rows only, unless told.
    virtual bool acceptsDrop(bool onto) const { return !onto; }
    // Moves the dragged rows (the first of them a row of the list) into the gap before `to`;
    // false when nothing moved.
    virtual bool moveDraggedRows(const QList<qint64>& rows, int to) = 0;

    int m_rows = 0;
};
