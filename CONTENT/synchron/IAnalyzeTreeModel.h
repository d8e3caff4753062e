#pragma once
// The analysis tree as an item model for a tree view: the rows of the analysis controller, with the
// columns "Included" (check box), "Source" (the left entry's name and icon), "Direction" (the picture
// of what a run would do) and "Destination" (the right entry). A name that is missing on its side is
// grey. A click on a check box goes to the controller, which keeps the project's exclude path list;
// the controller tells the model of every change of the rows.
//
// Main thread only.
#include "IAnalyzeController.h"
#include "IQV3FileSystemItemModel.h"

class IAnalyzeTreeModel : public IQV3FileSystemItemModel, public IAnalyzeTreeObserver {
    Q_OBJECT
public:
    enum Column { ColumnIncluded, ColumnSource, ColumnDirection, ColumnDestination, ColumnCount };

    explicit IAnalyzeTreeModel(IAnalyzeController* controller, QObject* parent = nullptr);
    ~IAnalyzeTreeModel() override;

    IAnalyzeController* controller() const { return _controller; }
    IAnalyzeFileSystemItem* analyzeItem(const QModelIndex& index) const
    {
        return static_cast<IAnalyzeFileSystemItem*>(itemForIndex(index));
    }
    // The column identifier the controller knows.
    static QString identifierOfColumn(int column);
    // The picture of the direction column for a row, in its highlighted form when selected.
    QIcon directionImage(IAnalyzeFileSystemItem* item, bool selected) const;
    static QColor greyTextColor();

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // The top level's parent is the tree's root, never a row: known without a search.
    QModelIndex parent(const QModelIndex& index) const override;
    using IQV3FileSystemItemModel::parent;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The check box: a click checks an unchecked entry and unchecks a checked or mixed one.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void setIncludedHeaderIcon(const QIcon& icon);

    // IAnalyzeTreeObserver
    void treeWillReset() override;
    void treeDidReset() override;
    void childrenWillBeInserted(IAnalyzeFileSystemItem* parent, qsizetype first, qsizetype last) override;
    void childrenInserted() override;
    void childrenWillBeRemoved(IAnalyzeFileSystemItem* parent, qsizetype first, qsizetype last) override;
    void childrenRemoved() override;
    void itemChanged(IAnalyzeFileSystemItem* item) override;
    void childrenChanged(IAnalyzeFileSystemItem* parent, qsizetype first, qsizetype last) override;

protected:
    QList<IQV3FileSystemItem*> topLevelNodes() const override;
    qsizetype childCountOfNode(IQV3FileSystemItem* node) const override;
    IQV3FileSystemItem* childOfNode(qsizetype row, IQV3FileSystemItem* node) const override;

private:
    QModelIndex parentIndexOf(IAnalyzeFileSystemItem* parent) const;

    IAnalyzeController* _controller;
    QIcon _includedHeaderIcon;
    int _resetDepth = 0;
};
