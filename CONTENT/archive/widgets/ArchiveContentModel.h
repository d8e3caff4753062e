#pragma once
// The item model of an archive content outline over its controller (IBContentViewController): the
// main outline shows the top-level rows only, the detail and restore outlines the whole tree. The
// first column carries the inclusion box (ticked, clear or partly ticked); ticking goes to the
// controller, which keeps parents and children consistent. Main thread.
#include <QAbstractItemModel>
#include <QFileIconProvider>

class IBContentViewController;
class IBackupItem;

class ArchiveContentModel : public QAbstractItemModel {
    Q_OBJECT
public:
    ArchiveContentModel(IBContentViewController* controller, bool mainOutline, QObject* parent = nullptr);

    IBackupItem* nodeAt(const QModelIndex& index) const;
    // The column identifiers in order.
    static QStringList columnIdentifiers();

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    int rowOf(IBackupItem* node) const;

    IBContentViewController* m_controller;
    bool m_mainOutline;
    QFileIconProvider m_icons;
};
