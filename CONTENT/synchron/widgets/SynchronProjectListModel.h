#pragma once
// The rows of a synchronisation or clone project list as an item model: one row per project of the
// kind, in the list's order, in the columns every kit's list has (colour strip, name with the last
// run, run state). What a row shows comes from the panes' core; the list's cells draw it. Rows are
// reordered by dragging them between rows; a drop onto a row is refused.
//
// Main thread only.
#include "IQV3ProjectCell.h"

#include <QAbstractTableModel>

class ISynchronizeController;

class SynchronProjectListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The status line of a row (the date of the last run, or "Never done").
    static constexpr int StatusRole = Qt::UserRole + 1;

    SynchronProjectListModel(ISynchronizeController* core, qint32 kind, QObject* parent = nullptr);

    // The core's rows changed: the same rows are drawn again, or the list is made anew when their
    // number changed.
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

private:
    ISynchronizeController* m_core;
    qint32 m_kind;
    int m_rows = 0;
};
