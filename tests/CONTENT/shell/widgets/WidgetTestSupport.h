#pragma once
// Helpers of the widget tests: the build's bundle as the main bundle, and grabs of windows written
// where MV_GRAB_DIR points (for a person to look at), always returned for the test to read pixels.
#include "platform/Bundle.h"

#include "TestSupport.h"

#include <QDir>
#include <QImage>
#include <QWidget>

namespace widgettest {

inline void useBuildBundle() { platform::Bundle::setMainBundlePath(testsupport::bundlePath()); }

inline QImage grab(QWidget* widget, const QString& name)
{
    const QImage image = widget->grab().toImage();
    const QByteArray dir = qgetenv("MV_GRAB_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        image.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    return image;
}

inline void saveForViewing(const QImage& image, const QString& name)
{
    const QByteArray dir = qgetenv("MV_GRAB_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    image.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// How many pixels of the rectangle differ clearly from the colour.
inline int pixelsDifferentFrom(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 40)
{
    int count = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue()) > tolerance)
                ++count;
        }
    return count;
}

} // namespace widgettest
