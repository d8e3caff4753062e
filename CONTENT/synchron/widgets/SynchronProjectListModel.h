#pragma once
// The rows of a synchronisation or clone project list as an item model: one row per project of the
// kind, in the list's order, in the columns every kit's list has (colour strip, name with the last
// run, run state). What a row shows comes from the panes' core; the list's cells draw it. Rows are
// reordered by dragging them between rows; a drop onto a row is refused.
//
// Main thread only.
#include "IQV3ProjectListModel.h"

class ISynchronizeController;

class SynchronProjectListModel : public IQV3ProjectListModel {
    Q_OBJECT
public:
    // The status line of a row (the date of the last run, or "Never done").
    static constexpr int StatusRole = Qt::UserRole + 1;

    SynchronProjectListModel(ISynchronizeController* core, qint32 kind, QObject* parent = nullptr);

    // The core's rows changed: the same rows are drawn again, or the list is made anew when their
    // number changed.
    void reload();

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

protected:
    bool moveDraggedRows(const QList<qint64>& rows, int to) override;

private:
    ISynchronizeController* m_core;
    qint32 m_kind;
};
