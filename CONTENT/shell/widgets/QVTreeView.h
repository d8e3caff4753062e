#pragma once
// A tree view whose expansion keys cost the rows they open. "*" opens the current row and every
// folder below it, each folder once (files, rows that never have children, keep no state in the
// view; a folder the model names on disk is not opened again below itself, nor one of the kernel's
// own file systems; at most branchRowLimit rows, then the window says it stopped): in place, folder by folder, when the row is shown with few rows after it (and no column is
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
    // The most rows one "*" opens.
    qsizetype branchRowLimit() const { return m_branchRowLimit; }
    void setBranchRowLimit(qsizetype limit) { m_branchRowLimit = limit; }
    // Opens the row, its rows laid out with the next full layout (one for many rows opened in turn,
    // as when remembered folders open again).
    void expandInBatch(const QModelIndex& index);

signals:
    // "*" stopped at the row limit after opening that many rows.
    void branchStopped(qsizetype opened);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Whether every row above is open.
    bool isShownRow(const QModelIndex& index) const;
    // The rows shown after the row's branch, counted up to one more than enough.
    qsizetype shownRowsAfter(const QModelIndex& index, qsizetype enough) const;
    void tellBranchStopped(const QModelIndex& top, qsizetype opened);

    qsizetype m_branchRowLimit = 1'000'000;
};
