/*
 * Checks drags against the controller and passes dropped files or templates to it, then has it
 * reload its data. Entering, leaving and dropping switch m_highlight, which paintEvent turns into
 * a yellow frame. Without a live controller drags are refused. Items dragged out are reported by a
 * signal, and removing them is left to its receiver.
 */
#include "IDDOutlineView.h"

#include "CBFileNameCodec.h"
#include "IColorUtil.h"
#include "IDDImageView.h"
#include "IQV3ProjectListView.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>

IDDOutlineView::IDDOutlineView(QWidget* parent) : QVTreeView(parent)
{
    setAcceptDrops(true);
    setDragEnabled(true);
    setDropIndicatorShown(false);
    viewport()->setAcceptDrops(true);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { emit outlineViewScrollerPositionDidChange(this); });
}

void IDDOutlineView::setController(QObject* controller)
{
    // The cast goes across from QObject to the interface, so the object's class must derive from
    // both.
    m_controller = dynamic_cast<IDDOutlineViewController*>(controller) ? controller : nullptr;
}

// The guarded pointer is null once the controller is destroyed, and casting null gives null, so
// callers must test the result.
IDDOutlineViewController* IDDOutlineView::controller() const { return dynamic_cast<IDDOutlineViewController*>(m_controller.data()); }

void IDDOutlineView::setColumnTitleText(int column, const QString& text)
{
    if (model() && column >= 0 && column < model()->columnCount())
        model()->setHeaderData(column, Qt::Horizontal, text);
}

QRect IDDOutlineView::scrollRect() const
{
    // The position is what counts; the fixed size of 100 keeps the rect from being empty, since
    // setScrollRect ignores an empty one.
    return QRect(horizontalScrollBar()->value(), verticalScrollBar()->value(), 100, 100);
}

void IDDOutlineView::setScrollRect(const QRect& rect)
{
    if (rect.width() == 0 || rect.height() == 0)
        return;
    horizontalScrollBar()->setValue(rect.x());
    verticalScrollBar()->setValue(rect.y());
}

void IDDOutlineView::paintEvent(QPaintEvent* event)
{
    QString hint;
    if (m_emptySource && m_emptySource(&hint)) {
        QPainter painter(viewport());
        const QRect r = viewport()->rect();
        painter.fillRect(r, IColorUtil::colorForTarget(0));
        // The text box starts 25 pixels above the middle: a viewport 400 high puts its top at 175.
        IQV3ProjectListView::drawText(&painter, hint, QRectF(r.x() + 10, r.height() / 2.0 - 25, r.width() - 20, r.height()),
                                      18, IColorUtil::colorForTarget(4));
        return;
    }
    QTreeView::paintEvent(event);
    if (m_highlight) {
        QPainter painter(viewport());
        painter.setPen(QPen(Qt::yellow, 5));
        painter.drawRect(viewport()->rect());
    }
}

void IDDOutlineView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Stored before the base class handles the press, so that whatever the press triggers there
    // finds the new cell.
    _clickedRow = visualRow(index);
    _clickedColumn = _clickedRow >= 0 ? index.column() : -1;
    QTreeView::mousePressEvent(event);
}

qint64 IDDOutlineView::visualRow(const QModelIndex& index) const
{
    if (!index.isValid() || !model())
        return -1;
    const QModelIndex wanted = index.siblingAtColumn(0);
    qint64 row = 0;
    // Walks down the rows as displayed, leaving out the children of collapsed rows. With A open
    // over B and C, and D after them, D is row 3; with A closed it is row 1. The cost grows with
    // the row number.
    for (QModelIndex i = model()->index(0, 0, rootIndex()); i.isValid(); i = indexBelow(i), ++row) {
        if (i == wanted)
            return row;
    }
    return -1;
}

void IDDOutlineView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(viewport()->mapFrom(this, event->pos()));
    // An existing selection is kept, so a menu can act on several rows; with none, the row under
    // the pointer becomes current.
    if (index.isValid() && selectionModel() && !selectionModel()->hasSelection())
        setCurrentIndex(index);
    setFocus();
    if (contextMenuPolicy() == Qt::DefaultContextMenu)
        QTreeView::contextMenuEvent(event);
}

bool IDDOutlineView::acceptsDrag(const QMimeData* data) const
{
    IDDOutlineViewController* target = controller();
    if (!target || !target->isDragAndDrop() || !data)
        return false;
    return data->hasUrls() || data->hasFormat(QLatin1String(kQVContentType));
}

void IDDOutlineView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!acceptsDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    m_highlight = true;
    viewport()->update();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void IDDOutlineView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!acceptsDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void IDDOutlineView::dragLeaveEvent(QDragLeaveEvent* event)
{
    m_highlight = false;
    viewport()->update();
    event->accept();
}

void IDDOutlineView::dropEvent(QDropEvent* event)
{
    m_highlight = false;
    viewport()->update();
    IDDOutlineViewController* target = controller();
    if (event->source() == this || !target) {
        // A drop of the outline's own items adds nothing, and neither does one without a
        // controller.
        event->acceptProposedAction();
        return;
    }
    const QMimeData* data = event->mimeData();
    if (data->hasFormat(QLatin1String(kQVContentType))) {
        // A drag from another application has no source object here, so the cast gives null and
        // nothing is added.
        if (auto* button = qobject_cast<IDDImageView*>(event->source()))
            target->addTemplateToContent(button->description(), button->smallImage());
    } else if (data->hasUrls()) {
        QStringList paths;
        // By their bytes: a name that is not UTF-8 names its file too.
        for (const QUrl& url : data->urls())
            if (const QString path = fileNameFromLocalUrl(url); !path.isEmpty())
                paths.append(path);
        target->addFilesToContent(paths);
    }
    target->reloadViewData();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void IDDOutlineView::startDrag(Qt::DropActions)
{
    const QModelIndexList selected = selectedIndexes();
    if (selected.isEmpty() || !model())
        return;
    auto* drag = new QDrag(this);
    // After the drag, a null target means that the drop landed outside the application; a move
    // within it does not emit the signal.
    drag->setMimeData(model()->mimeData(selected));
    // Only moving out is offered: dropped where items are deleted, they leave the content.
    if (drag->exec(Qt::MoveAction) == Qt::MoveAction && !drag->target())
        emit OutlineViewWillRemoveSelectedItems(this);
}
