/*
 * Draws the cells of a project list with one delegate whose fields describe the row at hand.
 * paint() and createEditor() first let the configurator fill those fields; drawWithFrame() then
 * branches on the mode, and paint() lays the progress bar over a name cell. Fields keep their
 * values from one row to the next, so a configurator has to set all that its mode reads, as
 * configureColumn() does. The run wheel is a live widget that is moved into place, not painted.
 */
#include "IQV3ProjectCell.h"

#include "IColorUtil.h"
#include "IIconUtil.h"
#include "QV3ProcessIndicator.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>

IQV3ProjectCell::IQV3ProjectCell(QObject* parent) : QStyledItemDelegate(parent) {}

void IQV3ProjectCell::hideWiel()
{
    if (_wiel)
        _wiel->hide();
}

void IQV3ProjectCell::unhideWiel()
{
    if (_wiel)
        _wiel->show();
}

// A frame of 200 by 56 at (0, 0) gives an editor of 194 by 21 at (6, 7), which leaves the status
// line below it uncovered.
QRect IQV3ProjectCell::editFrame(const QRect& f)
{
    return QRect(f.x() + 6, f.y() + 7, f.width() - 6, f.height() - 35);
}

QColor IQV3ProjectCell::statusColour(QWidget* view, bool highlighted) const
{
    const bool focused = view && view->window()->isActiveWindow() && view->hasFocus();
    // The highlight colour applies only while the view has the focus in an active window; a
    // selected row elsewhere keeps the normal text colour.
    if (highlighted && focused)
        return IColorUtil::colorForTarget(16);
    return QApplication::palette().color(QPalette::Text);
}

void IQV3ProjectCell::drawWithFrame(QPainter* painter, const QRect& frame, QWidget* controlView, bool highlighted) const
{
    const double x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    painter->save();
    // Separator: a wide line in the window colour under the row, the thin frame line over it.
    const QPalette palette = QApplication::palette();
    QPainterPath path;
    path.moveTo(x - 12, y + h - 0.5);
    path.lineTo(x + w + 28, y + h - 0.5);
    painter->strokePath(path, QPen(palette.color(QPalette::Window), 1.0));
    path.moveTo(x + 0.5, y + h - 0.5);
    path.lineTo(x + w, y + h - 0.5);
    painter->strokePath(path, QPen(palette.color(QPalette::Mid), 0.3));

    if (_mode == 0) {
        painter->fillRect(QRectF(x - 1, y - 1, w, h + 1), _color.isValid() ? _color : palette.color(QPalette::Window));
        painter->restore();
        return;
    }
    if (_mode == 2) {
        const int Y = int(y) - 1;
        if (_wiel) {
            // The frame is in viewport coordinates, so the wheel has to be a child of the viewport
            // for move() to put it into its row.
            QWidget* host = controlView;
            if (auto* table = qobject_cast<QAbstractItemView*>(controlView))
                host = table->viewport();
            // setParent() hides a widget, so it is called only when the parent really differs; the
            // branches below show the wheel again if the row runs.
            if (_wiel->parentWidget() != host)
                _wiel->setParent(host);
            _wiel->move(int(x), Y + 19);
        }
        int iconIndex = -1;
        // Being in the queue counts only together with being in process: both give the waiting
        // icon, in process alone the wheel, neither the scheduled icon if set. The wheel is hidden
        // in every case but the second.
        if (_inProcess && _inQueue) {
            if (_wiel)
                _wiel->hide();
            iconIndex = 9;
        } else if (_inProcess) {
            if (_wiel) {
                _wiel->startAnimation();
                _wiel->show();
            }
        } else {
            if (_wiel)
                _wiel->hide();
            if (_scheduled)
                iconIndex = 8;
        }
        if (iconIndex >= 0) {
            const QIcon icon = IIconUtil::shared()->icon(iconIndex, highlighted ? 1 : 0);
            const QSize own = imageOwnSize(icon);
            // Icons of any height share one bottom edge: for a row at y 0, Y is -1, and an icon 16
            // high starts at 18 and ends at 34.
            if (own.isValid())
                painter->drawPixmap(QRect(QPoint(int(x), Y + 35 - own.height()), own), icon.pixmap(own));
        }
        painter->restore();
        return;
    }

    const QRect textFrame(int(x) + 6, int(y), int(w) - 6, int(h));
    QColor statusColor;
    if (!_statusString.isEmpty()) {
        QFont statusFont = QApplication::font();
        statusFont.setPointSizeF(12 * 0.75);
        statusFont.setStretch(QFont::SemiCondensed);
        statusColor = statusColour(controlView, highlighted);
        painter->setFont(statusFont);
        painter->setPen(statusColor);
        const QFontMetrics metrics(statusFont);
        // drawText() takes the baseline, so the ascent is added to put the top of the text 26
        // above the row's bottom edge, at 30 in a row of 56.
        painter->drawText(QPointF(x + 9, y + h - 26 + metrics.ascent()), _statusString);
        m_boldName = true;
    }
    const QRect nameFrame(textFrame.x(), int(y) + 10, textFrame.width(), int(h) - 35);
    // Left out for a selected row, where it would cover the highlight that paint() has already
    // filled in.
    if (m_drawsBackground && !highlighted)
        painter->fillRect(nameFrame, IColorUtil::colorForTarget(1));
    QFont nameFont = QApplication::font();
    if (m_boldName) {
        nameFont.setBold(true);
        nameFont.setPointSizeF(14 * 0.75);
    }
    painter->setFont(nameFont);
    // With a status line the name takes the same colour as the status; without one statusColor is
    // still invalid and the palette's text colour is used.
    painter->setPen(statusColor.isValid() ? statusColor : palette.color(QPalette::Text));
    const QFontMetrics metrics(nameFont);
    // The text is inset by 2 on both sides, hence the 4 taken off the width it is shortened to.
    painter->drawText(nameFrame.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignTop,
                      metrics.elidedText(m_stringValue, Qt::ElideRight, nameFrame.width() - 4));
    painter->restore();
}

void IQV3ProjectCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Qt calls this as a const method, yet the configurator has to write the row's fields, so
    // constness is cast away.
    auto* self = const_cast<IQV3ProjectCell*>(this);
    self->m_stringValue = index.data(Qt::DisplayRole).toString();
    // Runs after the display text is stored, so a configurator may replace that name.
    if (m_configure)
        m_configure(self, index);
    const bool highlighted = option.state & QStyle::State_Selected;
    if (highlighted)
        painter->fillRect(option.rect, option.palette.color(QPalette::Highlight));
    drawWithFrame(painter, option.rect, const_cast<QWidget*>(option.widget), highlighted);
    if (_mode == 0 || _mode == 2 || m_progress <= 0)
        return;
    const QRect track = progressFrame(option.rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(option.palette.color(QPalette::Mid));
    painter->drawRoundedRect(track, 2, 2);
    QRect done = track;
    // A cell 200 wide has a track of 180: 50 percent fills 90, 1 percent would fill 1 and is
    // raised to 4 so that it shows, and values over 100 stop at the full track.
    done.setWidth(qMax(4, int(track.width() * qMin(m_progress, 100.0) / 100.0)));
    painter->setBrush(highlighted ? option.palette.color(QPalette::HighlightedText) : option.palette.color(QPalette::Highlight));
    painter->drawRoundedRect(done, 2, 2);
    painter->restore();
}

QSize IQV3ProjectCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), kCellHeight);
}

QWidget* IQV3ProjectCell::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    auto* self = const_cast<IQV3ProjectCell*>(this);
    // The fields may still describe the row drawn last, so the cell is configured for this index
    // before the mode is read.
    if (m_configure)
        m_configure(self, index);
    if (_mode == 2)
        return nullptr;
    return QStyledItemDelegate::createEditor(parent, option, index);
}

void IQV3ProjectCell::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const
{
    editor->setGeometry(editFrame(option.rect));
}

void IQV3ProjectCell::configureColumn(int column, const RowLook& row, QV3ProcessIndicator* wheel)
{
    switch (column) {
    case ColumnColor:
        setMode(0);
        setColor(row.color);
        break;
    case ColumnTimer:
        setMode(2);
        // A null wheel is allowed, for example from a row past the view's wheel limit; drawing
        // then skips it.
        setWiel(wheel);
        setScheduled(row.scheduled);
        setInProcess(row.inProcess);
        setInQueue(row.inQueue);
        break;
    default:
        setMode(1);
        setImage(QIcon());
        setStringValue(row.name);
        setStatusString(row.status);
        setDrawsBackground(true);
        setProgress(row.progress);
        break;
    }
}
