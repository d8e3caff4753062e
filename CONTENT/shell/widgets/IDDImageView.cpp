/*
 * Makes template buttons and turns mouse events into a click or a drag. A press shows the darkened
 * picture and sets m_pressed; the first move after it starts a drag and clears the flag, so a
 * later release is no click, while a release with the flag still set emits clicked. With dragging
 * turned off, moves are ignored and the press stays a click.
 */
#include "IDDImageView.h"

#include "IDDOutlineView.h"
#include "ITemplateTool.h"
#include "ImageUtil.h"
#include "QVFormat.h"

#include <QDrag>
#include <QFileIconProvider>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

IDDImageView::IDDImageView(QWidget* parent) : QLabel(parent) {}

namespace {

// The template's own picture (the bundle's, else the desktop theme's); none when neither has it.
QIcon ownTemplateIcon(const QString& templateName)
{
    ITemplateTool* tool = ITemplateTool::shared();
    const QString name = tool ? tool->templateIconName(templateName) : QString();
    // The bundle comes first; the theme is then asked for the same name, if there is one.
    QIcon image = imageNamed(name);
    if (image.isNull() && !name.isEmpty())
        image = QIcon::fromTheme(name);
    return image;
}

} // namespace

QIcon IDDImageView::templateIcon(const QString& templateName)
{
    const QIcon image = ownTemplateIcon(templateName);
    return image.isNull() ? QFileIconProvider().icon(QFileIconProvider::Folder) : image;
}

IDDImageView* IDDImageView::templateButton(const QString& templateName, int side, QWidget* parent)
{
    auto* button = new IDDImageView(parent);
    const QIcon image = templateIcon(templateName);
    button->setObjectName(QStringLiteral("template:") + templateName);
    QPixmap picture = image.pixmap(side, side);
    // Asks for the template's own picture again, because templateIcon has already replaced a
    // missing one with the folder.
    if (ownTemplateIcon(templateName).isNull() && !templateName.isEmpty()) {
        // A folder alone would not tell the templates apart: it carries the template's initial.
        QPainter painter(&picture);
        QFont font = painter.font();
        font.setBold(true);
        // Just over half the side but at least 8 pixels: side 32 gives 17, side 10 gives 5 and so
        // 8.
        font.setPixelSize(qMax(8, side * 11 / 20));
        painter.setFont(font);
        painter.setPen(Qt::white);
        // Cutting a sixth of the side off the top moves the centred letter down: side 32 cuts 5
        // pixels.
        painter.drawText(picture.rect().adjusted(0, side / 6, 0, 0), Qt::AlignCenter, templateName.left(1).toUpper());
    }
    button->setImage(picture);
    button->setSmallImage(image);
    button->setDescription(templateName);
    button->setToolTip(QVLocalized(templateName));
    button->setFixedSize(side + 4, side + 4);
    button->setAlignment(Qt::AlignCenter);
    return button;
}

void IDDImageView::setImage(const QPixmap& image)
{
    _image = image;
    _alternateImage = QPixmap(image.size());
    // A new pixmap has undefined contents; it must be transparent for the darkening below to
    // follow the picture's alpha.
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
    // The data is empty: its format marks a template drag, and the outline reads the name and icon
    // from the source button.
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
