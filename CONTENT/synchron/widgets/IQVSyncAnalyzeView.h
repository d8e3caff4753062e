#pragma once
// The analysis tree of the synchronisation pane: a tree view over the analysis controller's item
// model, with the check-box column "Included", the left entry "Source", the picture of what a run
// would do "Direction" and the right entry "Destination". The view makes and owns its controller;
// it only shows and forwards: clicks on check boxes and on the check column's header, expansion,
// selection and the context menu's commands go to the controller. Without anything to show it draws
// the controller's empty-state text on the background.
//
// Main thread only.
#include "IAnalyzeController.h"

#include <QPoint>
#include "QVTreeView.h"

#include <QTreeView>

#include <memory>

class IAnalyzeTreeModel;
class QMenu;

class IQVSyncAnalyzeView : public QVTreeView, public IAnalyzeOutlineView {
    Q_OBJECT
public:
    explicit IQVSyncAnalyzeView(QWidget* parent = nullptr);
    ~IQVSyncAnalyzeView() override;

    IAnalyzeController* controller() const { return _controller.get(); }
    IAnalyzeTreeModel* treeModel() const { return _model; }
    // The context menu's commands, for the pane to extend or to reach.
    QMenu* contextMenu() const { return _menu; }
    void setClickedGridColumnRow(int column, int row)
    {
        _clickedColumn = column;
        _clickedRow = row;
    }
    // Empties the tree through the controller and reloads.
    void clearTree();

    // IAnalyzeOutlineView
    void expandItem(IAnalyzeFileSystemItem* item) override;
    QList<IAnalyzeFileSystemItem*> selectedItems() const override;
    void selectItemAlone(IAnalyzeFileSystemItem* item) override;
    QPoint lastClickedGridPoint() const override { return QPoint(_clickedColumn, _clickedRow); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    bool isCheckColumnClick(QMouseEvent* event) const;
    void headerClicked(int section);

    std::unique_ptr<IAnalyzeController> _controller;
    IAnalyzeTreeModel* _model = nullptr;
    QMenu* _menu = nullptr;
    int _clickedRow = -1;
    int _clickedColumn = -1;
};
