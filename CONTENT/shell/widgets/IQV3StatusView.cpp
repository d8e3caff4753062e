/*
 * Paints a translucent band that keeps mouse presses from going further, and a label that takes
 * its height from the font and margins and fits its text to the width at each paint.
 */
#include "IQV3StatusView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

void IQV3StatusView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor::fromRgbF(0, 0, 0, 0.1f));
}

void IQV3StatusView::mousePressEvent(QMouseEvent* event) { event->accept(); }

int IQV3StatusLine::lineHeight() const
{
    const QMargins margins = contentsMargins();
    return fontMetrics().height() + margins.top() + margins.bottom();
}

QSize IQV3StatusLine::sizeHint() const { return {QLabel::sizeHint().width(), lineHeight()}; }

QSize IQV3StatusLine::minimumSizeHint() const { return {0, lineHeight()}; }

QString IQV3StatusLine::shownText() const
{
    // simplified() turns line breaks into single spaces first, so the width is measured on the one
    // line that is drawn.
    return fontMetrics().elidedText(text().simplified(), Qt::ElideRight, contentsRect().width());
}

void IQV3StatusLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(),
                          shownText(), foregroundRole());
}
