/*
 * Provides the table behind a project list: it turns double clicks and colour menu entries into
 * signals, selects the row under a right click, and paints a hint while there are no rows. It also
 * hands out one run wheel per row, made on first use and kept for later, and converts dragged rows
 * to and from drag data. Wheels belong to row numbers, not to projects, so after the list shrinks
 * hideWheelsFrom() has to hide the ones left over.
 */
#include "IQV3ProjectListView.h"

#include "ColorMenuItems.h"
#include "IColorUtil.h"
#include "QV3ProcessIndicator.h"
#include "QVLog.h"

#include <QContextMenuEvent>
#include <QDataStream>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTextOption>

#include <algorithm>

const char* const IQV3ProjectListView::kEmptyHint =
    "To add a project, double click here or click the \"+\" button below.";

IQV3ProjectListView::IQV3ProjectListView(QWidget* parent) : QTableView(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setShowGrid(false);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // The same height as IQV3ProjectCell::kCellHeight; rows take it from here unless they are
    // resized.
    verticalHeader()->setDefaultSectionSize(56);
}

IQV3ProjectListView::~IQV3ProjectListView() = default;

void IQV3ProjectListView::drawText(QPainter* painter, const QString& text, const QRectF& rect, double fontSize,
                                   const QColor& colour)
{
    if (text.isEmpty())
        return;
    painter->save();
    QFont font = painter->font();
    // Sizes are scaled to points by 0.75, so the hint's 18 becomes 13.5.
    font.setPointSizeF(fontSize * 0.75);
    painter->setFont(font);
    painter->setPen(colour);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WordWrap);
    painter->drawText(rect, text, option);
    painter->restore();
}

void IQV3ProjectListView::paintEvent(QPaintEvent* event)
{
    if (g_appClosing)
        return;
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, IColorUtil::colorForTarget(1));
    // Setting a palette asks for a repaint, so doing it on every paint would keep the view
    // painting without end; it is set only when the colour differs.
    if (pal != viewport()->palette())
        viewport()->setPalette(pal);
    QTableView::paintEvent(event);
    if (!model() || model()->rowCount(rootIndex()) == 0) {
        const QRect r = viewport()->rect();
        QPainter painter(viewport());
        // The text is laid out from the top of its rectangle, which starts 55 above the middle: at
        // 95 in a viewport 300 high.
        drawText(&painter, QLatin1String(kEmptyHint), QRectF(r.x() + 10, r.height() / 2.0 - 55, r.width() - 20, r.height()),
                 18, IColorUtil::colorForTarget(4));
    }
}

void IQV3ProjectListView::mousePressEvent(QMouseEvent* event)
{
    // Selects before Qt handles the press, so the menu that follows acts on the row under the
    // pointer.
    if (event->button() == Qt::RightButton)
        selectRowUnder(event->position().toPoint());
    QTableView::mousePressEvent(event);
    _lastClickIsMoveable = true;
}

void IQV3ProjectListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // rowAt() gives -1 in the empty area below the rows; a double click there adds a project,
    // while one on a row opens its properties.
    if (rowAt(event->position().toPoint().y()) >= 0)
        emit actShowProjectProperties(this);
    else
        emit actAddProject(this);
}

void IQV3ProjectListView::selectRowUnder(const QPoint& pos)
{
    const int row = rowAt(pos.y());
    if (row < 0)
        return;
    // A row that is already the only one selected is not selected again. If it is one of several,
    // the selection shrinks to it.
    if (selectionModel() && !(selectionModel()->selectedRows().size() == 1 && selectionModel()->isRowSelected(row, rootIndex())))
        selectRow(row);
    viewport()->update();
}

void IQV3ProjectListView::contextMenuEvent(QContextMenuEvent* event)
{
    selectRowUnder(viewport()->mapFrom(this, event->pos()));
    if (m_menu)
        m_menu->popup(event->globalPos());
}

void IQV3ProjectListView::upgradeMenu()
{
    if (!m_menu)
        return;
    // The tag marks the submenu as already there, so this can be called repeatedly without adding
    // a second one.
    for (QAction* action : m_menu->actions()) {
        if (action->data().toInt() == kColorLabelTag && action->menu())
            return;
    }
    auto* submenu = new QMenu(QStringLiteral("Color label"), m_menu);
    fillColorMenuItems(submenu);
    QAction* item = submenu->menuAction();
    item->setData(kColorLabelTag);
    const QList<QAction*> existing = m_menu->actions();
    // insertAction() with a null position appends, which covers an empty menu; otherwise the
    // submenu goes to the top.
    m_menu->insertAction(existing.isEmpty() ? nullptr : existing.first(), item);
}

void IQV3ProjectListView::fillColorMenuItems(QMenu* menu)
{
    const auto& rows = colorMenuItems();
    // The tag is the position in colorMenuItems(); the same number is the action's data and the
    // argument of menuColorLabelSelect().
    for (int tag = 0; tag < kColorMenuItemCount; ++tag) {
        QAction* item = menu->addAction(colorSwatchImage(colorOfRec(rows[size_t(tag)])), rows[size_t(tag)].title);
        item->setData(tag);
        connect(item, &QAction::triggered, this, [this, tag] { emit menuColorLabelSelect(tag); });
    }
}

// ---------------------------------------------------------------------------------------------
// Run wheels and dragged rows

QV3ProcessIndicator* IQV3ProjectListView::wielIndicatorForRow(qint64 row)
{
    // Rows past the limit get no wheel, so callers have to cope with null.
    if (row < 0 || row >= kWheelRows)
        return nullptr;
    if (m_wheels.size() <= size_t(row))
        m_wheels.resize(size_t(row) + 1);
    QPointer<QV3ProcessIndicator>& wheel = m_wheels[size_t(row)];
    // The pointer is empty for a row not asked for before and for a wheel deleted since; both get
    // a new one, owned by the viewport.
    if (!wheel)
        wheel = new QV3ProcessIndicator(viewport());
    return wheel;
}

void IQV3ProjectListView::hideWheelsFrom(qint64 rows)
{
    // With 5 wheels and 3 rows left, wheels 3 and 4 are hidden and kept for reuse; a negative
    // count hides them all.
    for (size_t row = size_t(std::max<qint64>(rows, 0)); row < m_wheels.size(); ++row)
        if (m_wheels[row])
            m_wheels[row]->hide();
}

QMimeData* IQV3ProjectListView::rowsMimeData(const QModelIndexList& indexes)
{
    QList<qint64> rows;
    // A selected row brings one index per column, so repeats are dropped: rows 4 and 1 in three
    // columns are six indexes and become 1, 4 after sorting.
    for (const QModelIndex& index : indexes)
        if (index.isValid() && !rows.contains(index.row()))
            rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << rows;
    auto* data = new QMimeData;
    data->setData(QLatin1String(kDragType), bytes);
    return data;
}

QList<qint64> IQV3ProjectListView::draggedRows(const QMimeData* data)
{
    QList<qint64> rows;
    if (!data || !data->hasFormat(QLatin1String(kDragType)))
        return rows;
    QDataStream stream(data->data(QLatin1String(kDragType)));
    stream >> rows;
    // Data that breaks off could leave part of a list, so it is emptied, which dropMimeData() in
    // the model takes as nothing to move.
    if (stream.status() != QDataStream::Ok)
        rows.clear();
    return rows;
}
