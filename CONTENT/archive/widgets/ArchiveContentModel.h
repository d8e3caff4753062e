#pragma once
// The item model of an archive content outline over its controller (IBContentViewController): the
// main outline shows the top-level rows only, the detail and restore outlines the whole tree. The
// first column carries the inclusion box (ticked, clear or partly ticked); ticking goes to the
// controller, which keeps parents and children consistent. Main thread.
#include "FileKindIcons.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>

class IBContentViewController;
class CBackupItem;
class IBackupItem;

class ArchiveContentModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // The columns, in the order of columnIdentifiers().
    enum Column { ColumnIncluded, ColumnName, ColumnLocation, ColumnDate, ColumnSize, ColumnCount };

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
    QIcon locationIcon(const QString& image) const;

    IBContentViewController* m_controller;
    bool m_mainOutline;
    FileKindIcons m_icons;
    mutable QHash<QString, QIcon> m_locationIcons;
    // The item whose place in its folder was looked up last, and that place.
    mutable const CBackupItem* m_lastRowItem = nullptr;
    mutable qsizetype m_lastRow = 0;
};
