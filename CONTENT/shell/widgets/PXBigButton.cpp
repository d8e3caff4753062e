/*
 * Draws a button as a centred title or a picture, chosen by its enabled and hover state. The
 * picture setters and the enter and leave handlers store state and ask for a repaint; paintEvent
 * then hands the button to the cell, which reads that state back through the getters. A button
 * starts as title only, and its first normal picture switches it to pictures for good.
 */
#include "PXBigButton.h"

#include "IColorUtil.h"
#include "IIconUtil.h"

#include <QPainter>

#include <cmath>

void PXBigButtonCell::drawInteriorWithFrame(QPainter* painter, const QRect& frame, const PXBigButton* button)
{
    const bool enabled = button->isEnabled();
    const bool hovered = enabled && button->isMouseEntered();
    if (button->isTitleOnly()) {
        if (button->title().isEmpty())
            return;
        QFont font(QStringLiteral("Helvetica"));
        font.setPointSizeF(14.3 * 0.75);
        painter->setFont(font);
        painter->setPen(!enabled ? button->disabledColor() : hovered ? button->mousedColor() : button->normalColor());
        const QFontMetricsF metrics(font);
        const double w = metrics.horizontalAdvance(button->title());
        const double h = metrics.height();
        // drawText() takes the baseline, so the ascent is added to the centred top. In a frame at
        // y 0 and 40 high, text 14 high with an ascent of 11 has its top at 13 and its baseline at
        // 24.
        const QPointF origin(std::trunc(double(frame.x())) + (frame.width() - w) * 0.5,
                             std::trunc(double(frame.y())) + (frame.height() - h) * 0.5 + metrics.ascent());
        painter->drawText(origin, button->title());
        return;
    }
    QIcon image = !enabled ? button->disabledImage() : hovered ? button->mousedImage() : button->normalImage();
    // Without a disabled picture of its own, a disabled button shows its picture greyed, never nothing.
    const QIcon::Mode mode = !enabled && image.isNull() ? QIcon::Disabled : QIcon::Normal;
    // Comes after the mode is chosen, since replacing the image earlier would hide that the
    // disabled picture was missing. A missing hover picture falls back the same way, but ungreyed.
    if (image.isNull())
        image = button->normalImage();
    const QSize own = imageOwnSize(image);
    if (image.isNull() || !own.isValid())
        return;
    // pixmap() may return less than the size asked for; drawing into the whole frame stretches it
    // to fill.
    if (button->isDrawImagesToButtonSize()) {
        painter->drawPixmap(frame, image.pixmap(frame.size(), mode));
        return;
    }
    // A 32 by 32 picture in a 40 by 40 frame at the origin lands at 4.5, 4.5: half of the spare 8,
    // plus the half pixel.
    const QPointF at(frame.x() + (frame.width() - own.width()) * 0.5 + 0.5, frame.y() + (frame.height() - own.height()) * 0.5 + 0.5);
    painter->drawPixmap(QRectF(at, QSizeF(own)), image.pixmap(own, mode), QRectF(QPointF(0, 0), QSizeF(own)));
}

PXBigButton::PXBigButton(QWidget* parent) : QAbstractButton(parent)
{
    m_mousedColor = QColor::fromRgbF(53.0f / 255, 98.0f / 255, 216.0f / 255);
    m_pressedColor = QColor::fromRgbF(0, 110.0f / 255, 1);
    setAttribute(Qt::WA_Hover);
}

void PXBigButton::setTitle(const QString& title)
{
    m_title = title;
    update();
}

void PXBigButton::setNormalImage(const QIcon& image)
{
    // cacheKey() tells icons apart by identity, not by pixels, so setting the same icon again
    // costs no repaint.
    if (image.cacheKey() != m_normalImage.cacheKey()) {
        m_normalImage = image;
        m_titleOnly = false;
        update();
    }
    // Only empty slots are filled. Setting A and then B as the normal picture leaves A in both, so
    // a caller that changes pictures has to set these as well.
    if (m_mousedImage.isNull())
        m_mousedImage = image;
    if (m_pressedImage.isNull())
        m_pressedImage = image;
}

void PXBigButton::setMousedImage(const QIcon& image)
{
    if (image.cacheKey() != m_mousedImage.cacheKey()) {
        m_mousedImage = image;
        update();
    }
}

void PXBigButton::setPressedImage(const QIcon& image)
{
    if (image.cacheKey() != m_pressedImage.cacheKey()) {
        m_pressedImage = image;
        update();
    }
}

void PXBigButton::setDisabledImage(const QIcon& image)
{
    if (image.cacheKey() != m_disabledImage.cacheKey()) {
        m_disabledImage = image;
        update();
    }
}

void PXBigButton::setImagesFromIconPack(int pack, bool hasMoused, bool hasDisabled)
{
    IIconUtil* icons = IIconUtil::shared();
    const QIcon normal = icons->icon(pack, 0);
    const QIcon moused = hasMoused ? icons->icon(pack, 1) : normal;
    // All four slots are set on each call, so no picture of an earlier pack stays behind. Without
    // a disabled phase the normal icon itself is stored there, and drawing then does not grey it.
    setNormalImage(normal);
    setMousedImage(moused);
    setPressedImage(moused);
    setDisabledImage(hasDisabled ? icons->icon(pack, 2) : normal);
}

QColor PXBigButton::normalColor() const { return IColorUtil::colorForTarget(13); }
QColor PXBigButton::disabledColor() const { return IColorUtil::colorForTarget(14); }

QSize PXBigButton::sizeHint() const
{
    const QSize own = imageOwnSize(m_normalImage);
    if (!m_titleOnly && own.isValid())
        return own;
    // Must stay the same font as in drawInteriorWithFrame, or the title may not fit. The padding
    // gives 8 at each side and 5 above and below: a 60 by 13 title asks for 76 by 23.
    QFont font(QStringLiteral("Helvetica"));
    font.setPointSizeF(14.3 * 0.75);
    return QFontMetrics(font).size(Qt::TextSingleLine, m_title) + QSize(16, 10);
}

void PXBigButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    PXBigButtonCell::drawInteriorWithFrame(&painter, rect(), this);
}

void PXBigButton::enterEvent(QEnterEvent* event)
{
    m_mouseEntered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PXBigButton::leaveEvent(QEvent* event)
{
    m_mouseEntered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
