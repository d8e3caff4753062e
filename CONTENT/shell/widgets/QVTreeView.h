#pragma once
// A tree view whose expansion keys cost the rows they open. "*" opens the current row and every
// folder below it, each folder once (files, rows that never have children, keep no state in the
// view): in place, folder by folder, when the row is shown with few rows after it (and no column is
// sized by its contents), so that a press costs what it opens and not what is open already;
// otherwise under one pending layout of every row.
// "*", "+" and "-" go neither to an editor nor to the keyboard search: both would lay out every row
// shown to find the current one, at every press. Every tree window of the program uses it.
//
// Main thread only.
#include <QTreeView>

class QVTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit QVTreeView(QWidget* parent = nullptr);

    // Opens the row and every folder below it, as the "*" key does.
    void expandBranch(const QModelIndex& index);
    // Opens the row, its rows laid out with the next full layout (one for many rows opened in turn,
    // as when remembered folders open again).
    void expandInBatch(const QModelIndex& index);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Whether every row above is open.
    bool isShownRow(const QModelIndex& index) const;
    // The rows shown after the row's branch, counted up to one more than enough.
    qsizetype shownRowsAfter(const QModelIndex& index, qsizetype enough) const;
};
