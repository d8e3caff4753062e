/*
 * One set of three pictures serves every button: it is loaded on first need and freed when the
 * application object goes. The button's paint passes its enabled and down states to the cell,
 * which picks the matching picture and draws it at its own size.
 */
#include "QVToggleHeadButton.h"

#include "IIconUtil.h"
#include "ImageUtil.h"

#include <QCoreApplication>
#include <QPainter>

namespace {

struct Pictures {
    QIcon normal, pressed, inactive;
};

Pictures* g_pictures = nullptr;

} // namespace

void QVToggleHeadButtonCell::load()
{
    if (g_pictures)
        return;
    g_pictures = new Pictures{imageNamed(QStringLiteral("povorot")), imageNamed(QStringLiteral("povorot_press")),
                              imageNamed(QStringLiteral("povorot_dis"))};
    // Pixmaps go before the application that made them does.
    qAddPostRoutine([] {
        delete g_pictures;
        // Reset to null so that a later load() makes a new set instead of keeping a dangling
        // pointer.
        g_pictures = nullptr;
    });
}

QStringList QVToggleHeadButtonCell::imageNames()
{
    return {QStringLiteral("povorot"), QStringLiteral("povorot_press"), QStringLiteral("povorot_dis")};
}

QIcon QVToggleHeadButtonCell::pictureFor(bool enabled, bool highlighted)
{
    // Makes the pictures available even when no button has been constructed yet.
    load();
    if (!enabled)
        return g_pictures->inactive;
    return highlighted ? g_pictures->pressed : g_pictures->normal;
}

void QVToggleHeadButtonCell::drawInteriorWithFrame(QPainter* painter, const QRect& frame, bool enabled, bool highlighted)
{
    const QIcon picture = pictureFor(enabled, highlighted);
    const QSize own = imageOwnSize(picture);
    // A picture without a valid size draws nothing.
    if (own.isValid())
        painter->drawPixmap(QRect(frame.topLeft(), own), picture.pixmap(own));
}

QVToggleHeadButton::QVToggleHeadButton(QWidget* parent) : QAbstractButton(parent) { QVToggleHeadButtonCell::load(); }

QSize QVToggleHeadButton::sizeHint() const
{
    const QSize own = imageOwnSize(QVToggleHeadButtonCell::pictureFor(true, false));
    // The normal picture sets the size for all states; 13 by 13 is used when it has none.
    return own.isValid() ? own : QSize(13, 13);
}

void QVToggleHeadButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QVToggleHeadButtonCell::drawInteriorWithFrame(&painter, rect(), isEnabled(), isDown());
}
