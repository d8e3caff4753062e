/*
 * Shows the current colour as a swatch over a picture and lets the user pick another from a menu
 * of fixed colours. setColor and a menu choice both go through setInternalColor, which keeps
 * _color and the menu's check marks in step; the menu choice also emits colorChosen. Painting
 * reads the colour, the hover flag and the enabled state afresh.
 */
#include "PXColorButton.h"

#include "IIconUtil.h"
#include "ImageUtil.h"

#include <QMenu>
#include <QPainter>

namespace {

QColor rgb255(int r, int g, int b) { return QColor::fromRgbF(float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f); }

} // namespace

void PXColorButtonCell::drawWithFrame(QPainter* painter, const QRect& frame, const PXColorButton* button)
{
    // normalImage() may replace its cached icon and so is not const, hence the cast. A null button
    // is allowed and gives a black swatch with the grey outline and no picture.
    auto* self = const_cast<PXColorButton*>(button);
    const QIcon picture = button ? self->normalImage() : QIcon();
    const QSize own = imageOwnSize(picture);
    if (own.isValid())
        painter->drawPixmap(QRect(frame.topLeft(), own), picture.pixmap(own));
    const QRectF swatch(frame.x() + 5, frame.y() + 4, 17, 13);
    QColor fill = Qt::black;
    if (button) {
        const ColorRec c = button->internalColor();
        fill = QColor::fromRgbF(c.r, c.g, c.b);
    }
    painter->fillRect(swatch, fill);
    QColor line = QColor::fromRgbF(0.67f, 0.67f, 0.67f);
    if (button && !button->isEnabled())
        line = button->disabledColor();
    else if (button && button->isMouseEntered())
        line = button->mousedColor();
    painter->setPen(QPen(line, 1.0));
    // The half-unit inset keeps the one-unit line inside the fill: the swatch spans x 5 to 22, and
    // the line runs along 5.5 and 21.5.
    painter->drawRect(swatch.adjusted(0.5, 0.5, -0.5, -0.5));
}

PXColorButton::PXColorButton(QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
    // Row 0 is assigned directly because setInternalColor needs the menu, which does not exist
    // yet; buildMenu checks the matching entry itself.
    _color = colorMenuItems()[0];
    _color.title.clear();
    _normalColor = rgb255(76, 76, 76);
    _mousedColor = rgb255(53, 98, 216);
    _pressedColor = rgb255(0, 110, 255);
    _disabledColor = rgb255(181, 181, 181);
    buildMenu();
}

void PXColorButton::buildMenu()
{
    m_menu = new QMenu(this);
    // This entry takes index 0, so table row n is action n + 1. It carries no tag, which makes
    // actColorSelect ignore it.
    m_menu->addAction(QStringLiteral("-"));
    const auto& rows = colorMenuItems();
    for (int tag = 0; tag < kColorMenuItemCount; ++tag) {
        QAction* item = m_menu->addAction(colorSwatchImage(colorOfRec(rows[size_t(tag)])), rows[size_t(tag)].title);
        item->setData(tag);
        item->setCheckable(true);
    }
    connect(m_menu, &QMenu::triggered, this, &PXColorButton::actColorSelect);
    m_menu->actions().at(1)->setChecked(true);
    setMenu(m_menu);
}

void PXColorButton::setColor(const QColor& colour)
{
    // Alpha is dropped here, and color() always reports an opaque colour.
    const QColor rgb = convertToRGB(colour);
    ColorRec rec;
    rec.r = float(rgb.redF());
    rec.g = float(rgb.greenF());
    rec.b = float(rgb.blueF());
    setInternalColor(rec);
    update();
}

QColor PXColorButton::color() const { return QColor::fromRgbF(_color.r, _color.g, _color.b, 1.0f); }

void PXColorButton::setInternalColor(const ColorRec& colour)
{
    _color = colour;
    const QList<QAction*> items = m_menu->actions();
    if (items.size() < 2)
        return;
    const auto& rows = colorMenuItems();
    // The comparison is exact, so a colour that differs slightly from its row leaves that row
    // unchecked, and one outside the table checks none. The menu must hold no more entries than
    // the rows plus the leading one, or the index runs past the table.
    for (int i = 1; i < items.size(); ++i) {
        const ColorRec& row = rows[size_t(i - 1)];
        items[i]->setChecked(row.r == colour.r && row.g == colour.g && row.b == colour.b);
    }
}

void PXColorButton::actColorSelect(QAction* item)
{
    bool ok = false;
    const int tag = item->data().toInt(&ok);
    if (!ok || tag < 0 || tag >= kColorMenuItemCount)
        return;
    setInternalColor(colorMenuItems()[size_t(tag)]);
    // setInternalColor checks every row of equal colour; this leaves the mark on the chosen entry
    // alone.
    for (QAction* other : m_menu->actions())
        other->setChecked(other == item);
    update();
    // Sent last, so a receiver that reads the button already finds the new colour.
    emit colorChosen(color());
}

QIcon PXColorButton::normalImage()
{
    // Asked for at each paint, so a changed icon shows at the next repaint.
    const QIcon picture = IIconUtil::shared()->icon(23, 0);
    if (picture.cacheKey() != _normalImage.cacheKey())
        _normalImage = picture;
    return _normalImage;
}

void PXColorButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // QPushButton's own painting is not called, so neither its text nor its menu arrow appears.
    PXColorButtonCell::drawWithFrame(&painter, rect(), this);
}

void PXColorButton::enterEvent(QEnterEvent* event)
{
    _mouseEntered = true;
    update();
    QPushButton::enterEvent(event);
}

void PXColorButton::leaveEvent(QEvent* event)
{
    // Cleared before the repaint is requested, so the outline returns to its normal line.
    _mouseEntered = false;
    update();
    QPushButton::leaveEvent(event);
}
