#include "IDDImageView.h"

#include "IDDOutlineView.h"

#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

IDDImageView::IDDImageView(QWidget* parent) : QLabel(parent) {}

void IDDImageView::setImage(const QPixmap& image)
{
    _image = image;
    _alternateImage = QPixmap(image.size());
    _alternateImage.fill(Qt::transparent);
    QPainter painter(&_alternateImage);
    painter.drawPixmap(0, 0, image);
    // Only the picture's opaque pixels darken.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(_alternateImage.rect(), QColor::fromRgbF(0, 0, 0, 0.4f));
    painter.end();
    setPixmap(_image);
}

QString IDDImageView::description() const { return m_description.isNull() ? tr("No description") : m_description; }

void IDDImageView::mousePressEvent(QMouseEvent* event)
{
    if (!isEnabled() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    setPixmap(_alternateImage);
    event->accept();
}

void IDDImageView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed || !m_dragPossible)
        return;
    // The first drag event starts the drag, however small the movement.
    m_pressed = false;
    setPixmap(_image);
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setData(QLatin1String(kQVContentType), QByteArray());
    drag->setMimeData(data);
    QPixmap picture(_image.size());
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setOpacity(0.5);
    painter.drawPixmap(0, 0, _image);
    painter.end();
    drag->setPixmap(picture);
    drag->exec(Qt::CopyAction);
    setPixmap(_image);
    event->accept();
}

void IDDImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressed)
        return;
    m_pressed = false;
    setPixmap(_image);
    emit clicked(this);
    event->accept();
}
