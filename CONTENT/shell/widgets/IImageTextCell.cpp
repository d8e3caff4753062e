/*
 * Draws an outline row as a picture slot followed by text elided in the middle. One delegate
 * serves many rows: configure loads a row's text, icon, flags and colour into the members, and
 * painting, measuring and placing the editor work from them. So configure has to run before
 * anything that reads those members, or the previous row's values would be used.
 */
#include "IImageTextCell.h"

#include "IColorUtil.h"
#include "IIconUtil.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBrush>
#include <QPainter>

#include <cmath>

IImageTextCell::IImageTextCell(QObject* parent) : QStyledItemDelegate(parent) {}

namespace {

// The size an image is drawn at: its own, at most the 16 by 16 points the outlines give their
// items (a theme's icon may come without a size of its own, or with a large one first).
QSize drawnSize(const QIcon& image)
{
    if (image.isNull())
        return QSize();
    const QSize own = imageOwnSize(image);
    // A 12 by 12 icon keeps its size; 32 by 32, 20 by 10 or no known size gives 16 by 16.
    if (!own.isValid() || own.width() > 16 || own.height() > 16)
        return QSize(16, 16);
    return own;
}

} // namespace

int IImageTextCell::imageIndent() const
{
    const QSize own = drawnSize(_image);
    // A picture 16 wide gives 19, a row without one 3.
    return (own.isValid() ? own.width() : 0) + 3;
}

void IImageTextCell::configure(const QModelIndex& index) const
{
    // The delegate's paint and sizeHint are const, yet the row's values must be kept in members.
    auto* self = const_cast<IImageTextCell*>(this);
    self->m_text = index.data(Qt::DisplayRole).toString();
    self->_image = index.data(Qt::DecorationRole).value<QIcon>();
    const QVariant flags = index.data(FlagsRole);
    // Flags from the model replace the derived ones entirely; the two switches count only when the
    // role holds nothing.
    if (flags.isValid()) {
        self->_flags = flags.toULongLong();
    } else {
        self->_flags = 0;
        if (m_topLevelMain && !index.parent().isValid())
            self->_flags |= kMain;
        if (m_dotHidden && m_text.startsWith(QLatin1Char('.')))
            self->_flags |= kHidden;
    }
    const QVariant foreground = index.data(Qt::ForegroundRole);
    self->m_textColour = foreground.canConvert<QBrush>() ? foreground.value<QBrush>().color() : QColor();
    self->m_enabled = index.flags().testFlag(Qt::ItemIsEnabled);
    // Runs last, so it can override whatever the model gave.
    if (m_configure)
        m_configure(self, index);
}

void IImageTextCell::drawWithFrame(QPainter* painter, const QRect& frame, bool highlighted, bool focused,
                                   const QPalette& palette) const
{
    painter->save();
    const QRect slot(frame.x(), frame.y(), kSlotWidth, frame.height());
    const QRect textFrame(frame.x() + kSlotWidth, frame.y(), frame.width() - kSlotWidth, frame.height());
    QFont font = QApplication::font();
    const QSize own = drawnSize(_image);
    if (own.isValid()) {
        if (m_drawsBackground && m_background.isValid())
            painter->fillRect(slot, m_background);
        if (_flags & kHidden)
            painter->fillRect(slot, Qt::red);
        // Rounded up when the spare height is odd: a row 21 high with a picture of 16 gives 2.5
        // and so 3.
        const int y = slot.y() + int(std::ceil((frame.height() - own.height()) / 2.0));
        painter->setOpacity(m_enabled ? 1.0 : 0.6);
        painter->drawPixmap(QRect(QPoint(slot.x() + 3, y), own), _image.pixmap(own));
        painter->setOpacity(1.0);
        font.setBold((_flags & kMain) != 0);
    }
    QColor text;
    // Order of choice: selected with focus, then grey, then the model's colour, then the
    // palette's.
    if (highlighted && focused)
        text = palette.color(QPalette::HighlightedText);
    else
        text = (_flags & kGrey) ? QColor(Qt::gray) : m_textColour.isValid() ? m_textColour : palette.color(QPalette::Text);
    painter->setFont(font);
    painter->setPen(text);
    const QFontMetrics metrics(font);
    painter->drawText(textFrame.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(m_text, Qt::ElideMiddle, textFrame.width() - 4));
    painter->restore();
}

void IImageTextCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    configure(index);
    const bool highlighted = option.state & QStyle::State_Selected;
    const bool focused = option.widget && option.widget->hasFocus();
    if (highlighted)
        painter->fillRect(option.rect, option.palette.color(focused ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
    drawWithFrame(painter, option.rect, highlighted, focused, option.palette);
}

QSize IImageTextCell::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    configure(index);
    const QSize base = QFontMetrics(QApplication::font()).size(Qt::TextSingleLine, m_text) + QSize(4, 4);
    // The indent's 3 is taken off again, so a picture 16 wide adds 16 plus the slot width. The
    // minimum height of 18 leaves room for the largest picture, 16 high.
    return QSize(base.width() + imageIndent() + (kSlotWidth - 3), qMax(base.height(), 18));
}

void IImageTextCell::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // imageIndent depends on this row's icon.
    configure(index);
    editor->setGeometry(option.rect.adjusted(imageIndent(), 0, 0, 0));
}
