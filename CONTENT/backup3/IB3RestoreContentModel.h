#pragma once
// The restore sheet's version browser as an item model for a tree view: the content of the chosen
// version per source, read through the sheet's core (IB3RestoreController), with the columns
// "FoldersAndFiles", "Included" (the check box of the project's exclude list, shown only), "Size" and
// "DateModified". It follows the core's rebuilds of its nodes (IB3RestoreController::ReloadHooks) and
// tells the core which rows are selected.
//
// Main thread only.
#include "IQV3FileSystemItemModel.h"

#include <QColor>
#include <QIcon>

#include <functional>

class IB3RestoreController;
class IQV3FileSystemItem;

class IB3RestoreContentModel : public IQV3FileSystemItemModel {
    Q_OBJECT
public:
    enum Column { ColumnFoldersAndFiles, ColumnIncluded, ColumnSize, ColumnDateModified, ColumnCount };
    // The role that tells a top-level row (a source) from the rows below it.
    static constexpr int TopLevelRole = Qt::UserRole + 1;

    explicit IB3RestoreContentModel(IB3RestoreController* sheet, QObject* parent = nullptr);

    // The icon of a row's file or folder (the window's icons); none by default.
    void setIconSource(std::function<QIcon(const IQV3FileSystemItem* item)> source) { _iconSource = std::move(source); }

    // The core's rebuilds; installed by the constructor through the core's hooks.
    void willReload() { beginResetModel(); }
    void reloaded() { endResetModel(); }
    // The rows the view has selected go to the core, in row order.
    void setSelectedRows(const QModelIndexList& rows);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

protected:
    QList<IQV3FileSystemItem*> topLevelNodes() const override;
    qsizetype childCountOfNode(IQV3FileSystemItem* node) const override;
    IQV3FileSystemItem* childOfNode(qsizetype row, IQV3FileSystemItem* node) const override;

private:
    IB3RestoreController* _sheet;
    std::function<QIcon(const IQV3FileSystemItem*)> _iconSource;
};
