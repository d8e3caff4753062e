#pragma once
// The backup pane's source tree as an item model for a tree view: the rows and check boxes of the
// pane's core (IBackup3Controller), with the columns "Included" (check box), "FoldersAndFiles",
// "Kind" and "DateModified". Checking a box goes to the core, which keeps the exclude list; the
// model then refreshes every check box, since a change reaches parents and children. The window
// calls willReload and reloaded around the core's reloads (IBackup3PaneView).
//
// Main thread only.
#include "IQV3FileSystemItem.h"
#include "IQV3FileSystemItemModel.h"

#include <QColor>
#include <QIcon>

class IBackup3Controller;
class IQV3FileSystemItem;

class IBackup3FileTreeModel : public IQV3FileSystemItemModel, public IQV3FileSystemTreeObserver {
    Q_OBJECT
public:
    enum Column { ColumnIncluded, ColumnFoldersAndFiles, ColumnKind, ColumnDateModified, ColumnCount };

    // Follows the rows the core changes in place (a refresh from disk) until it goes.
    explicit IBackup3FileTreeModel(IBackup3Controller* pane, QObject* parent = nullptr);
    ~IBackup3FileTreeModel() override;

    // The picture in the header of the check-box column (the window's).
    void setIncludedHeaderIcon(const QIcon& icon)
    {
        _includedHeaderIcon = icon;
        emit headerDataChanged(Qt::Horizontal, ColumnIncluded, ColumnIncluded);
    }
    void willReload() { beginResetModel(); }
    void reloaded() { endResetModel(); }

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // IQV3FileSystemTreeObserver
    void childrenWillBeRemoved(IQV3FileSystemItem* parent, qsizetype first, qsizetype last) override;
    void childrenRemoved() override;
    void childrenWillBeInserted(IQV3FileSystemItem* parent, qsizetype first, qsizetype last) override;
    void childrenInserted() override;
    void childrenChanged(IQV3FileSystemItem* parent, qsizetype first, qsizetype last) override;

protected:
    QList<IQV3FileSystemItem*> topLevelNodes() const override;
    qsizetype childCountOfNode(IQV3FileSystemItem* node) const override;
    IQV3FileSystemItem* childOfNode(qsizetype row, IQV3FileSystemItem* node) const override;

private:
    void checkBoxesChanged(const QModelIndex& parent);

    IBackup3Controller* _pane;
    QIcon _includedHeaderIcon;
};
