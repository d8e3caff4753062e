#pragma once
// The rows of the backup pane's project list as an item model: one row per project of the list, in
// the list's order, with the colour strip, the name with the last run, and the run-state column
// (wheel, waiting and scheduled marks). What a row shows comes from the pane's core; the cells draw
// it. Rows are reordered by dragging them between rows; a drop onto a row is refused.
//
// Main thread only.
#include "IQV3ProjectListModel.h"

class IBackup3Controller;

class Backup3ProjectListModel : public IQV3ProjectListModel {
    Q_OBJECT
public:
    explicit Backup3ProjectListModel(IBackup3Controller* pane, QObject* parent = nullptr);

    // The core's rows changed (count, order or what they show).
    void reload();
    // Only what the rows show changed (run marks, names, colours): the same rows are drawn again.
    void rowsChanged();

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The row numbers a drag carries; empty when the data holds none.
    static QList<qint64> draggedRows(const QMimeData* data);

protected:
    // Onto a row or between rows, as the core validates a drop.
    bool acceptsDrop(bool onto) const override;
    bool moveDraggedRows(const QList<qint64>& rows, int to) override;

private:
    IBackup3Controller* _pane;
};
