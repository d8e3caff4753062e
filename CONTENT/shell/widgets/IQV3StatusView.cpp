#include "IQV3StatusView.h"

#include <QMouseEvent>
#include <QPainter>

void IQV3StatusView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor::fromRgbF(0, 0, 0, 0.1f));
}

void IQV3StatusView::mousePressEvent(QMouseEvent* event) { event->accept(); }
