#pragma once
// The clone pane's file tree as an item model over its headless core (ICloneFileTree): four columns
// ("Included" with a check box, the name with the file's icon, the kind or size, the modification
// date); a name that is not wholly included shows in blue. A click on a check box goes to the core,
// which keeps the project's exclude path list exact and names the rows that changed.
//
// Main thread only.
#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>

class ICloneFileSystemItem;
class ICloneFileTree;
class QTreeView;

class CloneFileTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { ColumnIncluded, ColumnFoldersAndFiles, ColumnKind, ColumnDateModified, ColumnCount };

    explicit CloneFileTreeModel(ICloneFileTree* tree, QObject* parent = nullptr);
    ~CloneFileTreeModel() override;

    ICloneFileTree* tree() const { return m_tree; }
    ICloneFileSystemItem* itemForIndex(const QModelIndex& index) const;
    QModelIndex indexForItem(const ICloneFileSystemItem* item, int column = 0) const;
    // The levels are read again (a new project, a new source, or the pane showing again); the view
    // opens the folders the tree remembers as open.
    void reload();
    // Connects the view's expansion, header clicks and selection to the core.
    void attachView(QTreeView* view);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void expandRemembered(QTreeView* view, const QModelIndex& parent);
    // The icon of a row: one for folders, one per kind of file (its suffix), made once each.
    QIcon iconOf(const ICloneFileSystemItem* item) const;

    ICloneFileTree* m_tree;
    QTreeView* m_view = nullptr;
    mutable QHash<QString, QIcon> m_icons;
    mutable QIcon m_folderIcon;
    mutable QIcon m_plainFileIcon;
};
