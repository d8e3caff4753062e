#pragma once
// An item model over a tree of file-system nodes (IQV3FileSystemItem), as the backup pane's source
// tree and the restore sheet's version browser show them: the rows and their parents come from the
// tree's owner, which reads a folder when it is first opened; the columns and what they show are the
// subclass's. A node that cannot be expanded (a file, a package) has no rows.
//
// Main thread only.
#include <QAbstractItemModel>
#include <QColor>
#include <QList>

class IQV3FileSystemItem;

class IQV3FileSystemItemModel : public QAbstractItemModel {
    Q_OBJECT
public:
    using QAbstractItemModel::QAbstractItemModel;

    // Text colour of the names of items that are not, or not wholly, included.
    static QColor partlyIncludedColor();

    IQV3FileSystemItem* itemForIndex(const QModelIndex& index) const;
    QModelIndex indexForItem(IQV3FileSystemItem* item, int column = 0) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;

protected:
    // Qt::ItemNeverHasChildren for a node that cannot be expanded: a view then keeps no state for
    // its files and asks nothing more of them when it lays out or opens a branch.
    Qt::ItemFlags leafFlag(const QModelIndex& index) const;
    // The bytes of the path of a folder node on disk, which a view opening every folder below a
    // row needs; nothing for a file or a package.
    static QVariant folderPathOf(const IQV3FileSystemItem* item);

    // The tree's owner: its top-level nodes, and the children of a node (the top level for none).
    virtual QList<IQV3FileSystemItem*> topLevelNodes() const = 0;
    virtual qsizetype childCountOfNode(IQV3FileSystemItem* node) const = 0;
    virtual IQV3FileSystemItem* childOfNode(qsizetype row, IQV3FileSystemItem* node) const = 0;
};
