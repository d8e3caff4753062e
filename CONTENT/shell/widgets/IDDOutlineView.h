#pragma once
// The content outline of a project: takes files dragged from the file manager and templates dragged
// from template buttons ("QV_CONTENT") and hands them to its controller, shows a centred hint while
// the content is empty, lets items be dragged out of the application to remove them, and remembers
// the last clicked cell and the scroll position for its controller. Main thread only.
#include <QIcon>
#include <QPointer>
#include <QStringList>
#include "QVTreeView.h"

#include <QTreeView>

#include <functional>

inline constexpr const char* kQVContentType = "application/x-qv-content";

class IDDOutlineViewController {
public:
    virtual ~IDDOutlineViewController() = default;
    virtual void addFilesToContent(const QStringList& paths) = 0;
    virtual void addTemplateToContent(const QString& templateName, const QIcon& icon) = 0;
    virtual bool isBackupRunning() = 0;
    virtual bool isDragAndDrop() = 0;
    virtual void reloadViewData() = 0;
};

class IDDOutlineView : public QVTreeView {
    Q_OBJECT
public:
    explicit IDDOutlineView(QWidget* parent = nullptr);

    // Stores the controller when it is one; otherwise none (drops are then refused).
    void setController(QObject* controller);
    IDDOutlineViewController* controller() const;
    // The data source's answer: whether the content is empty, and the hint to show then.
    void setEmptyContentSource(std::function<bool(QString* hint)> source) { m_emptySource = std::move(source); }
    void setColumnTitleText(int column, const QString& text);
    QRect scrollRect() const;
    void setScrollRect(const QRect& rect);
    QPoint lastClickedGridPoint() const { return QPoint(int(_clickedColumn), int(_clickedRow)); }
    void setClickedGridColumn(qint64 column, qint64 row)
    {
        _clickedColumn = column;
        _clickedRow = row;
    }
    bool isHighlighted() const { return m_highlight; }

signals:
    void outlineViewScrollerPositionDidChange(IDDOutlineView* outline);
    // Items were dragged out of the application and dropped where they are deleted.
    void OutlineViewWillRemoveSelectedItems(IDDOutlineView* outline);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    bool acceptsDrag(const QMimeData* data) const;
    // The row's place among the rows shown, counted from the top; -1 for none.
    qint64 visualRow(const QModelIndex& index) const;

    bool m_highlight = false;
    QPointer<QObject> m_controller;
    qint64 _clickedRow = -1;
    qint64 _clickedColumn = -1;
    std::function<bool(QString*)> m_emptySource;
};
