#pragma once
// The source tree of the backup pane: the shell's content outline over the pane's tree model, with the
// check boxes in the first column and the tree drawn in the name column. A click in the check-box
// column toggles the box and never changes the selection (as a check box should); a click on that
// column's header checks or unchecks everything (the pane's core decides which). Names carry the
// file's icon, top-level sources in bold. Main thread only.
#include "IDDOutlineView.h"

#include <functional>

class IBackup3FileTreeModel;
class IQV3FileSystemItem;

class Backup3FilesView : public IDDOutlineView {
    Q_OBJECT
public:
    explicit Backup3FilesView(QWidget* parent = nullptr);

    // Sets the model and lays out its columns.
    void setTreeModel(IBackup3FileTreeModel* model);
    IBackup3FileTreeModel* treeModel() const { return m_model; }

    // The nodes of the selected rows, from the top.
    QList<IQV3FileSystemItem*> selectedItems() const;
    // Opens again every row whose node is marked expanded (after the model was made anew).
    void expandMarkedItems();
    // Selects the row of the node alone and scrolls it into view.
    void selectItem(IQV3FileSystemItem* item);

signals:
    // The check box of a row was clicked (the model has taken the new state).
    void checkBoxClicked(IQV3FileSystemItem* item);
    // The header of the check-box column was clicked.
    void checkBoxHeaderClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void expandMarkedBelow(const QModelIndex& parent);
    bool isCheckColumnPress(const QMouseEvent* event) const;

    IBackup3FileTreeModel* m_model = nullptr;
    bool m_swallowRelease = false;
};
