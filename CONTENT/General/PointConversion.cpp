/*
 * Finds the screen that holds a point and converts points against a screen's frame. The mouse
 * lookup feeds the cursor position to the point lookup. The QScreen overloads get their frame from
 * frameOf and leave the arithmetic to the QRect overloads.
 */
#include "PointConversion.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace {

QRect frameOf(const QScreen* screen) { return screen ? screen->geometry() : QRect(); }

// A frame holds the points from its origin up to, not including, origin + size.
bool frameHolds(const QRect& frame, const QPoint& point)
{
    return point.x() >= frame.x() && point.x() < frame.x() + frame.width() && point.y() >= frame.y()
        && point.y() < frame.y() + frame.height();
}

// Rounds to single precision. Through memory, so that the compiler keeps the rounding.
double toSingle(double value)
{
    volatile float rounded = static_cast<float>(value);
    return rounded;
}

} // namespace

QScreen* currentScreenForPoint(const QPoint& point)
{
    // Under a plain QCoreApplication, or with no application object, the cast gives null and no
    // screen is asked for.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens)
        if (frameHolds(screen->geometry(), point))
            return screen;
    return nullptr;
}

QScreen* currentScreenForMouseLocation()
{
    // Checked here as well, because QCursor::pos() runs before the callee's own check.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    return currentScreenForPoint(QCursor::pos());
}

QPointF convertPointToScreenCoordinates(const QRect& screenFrame, const QPointF& point)
{
    // Signs are dropped before subtracting: origin -1920 and point -1900 give |1920 - 1900| = 20.
    const double x = std::fabs(std::fabs(double(screenFrame.x())) - std::fabs(point.x()));
    const double y = point.y() - double(screenFrame.y());
    return QPointF(toSingle(x), toSingle(y));
}

QPointF convertPointToScreenCoordinates(const QScreen* screen, const QPointF& point)
{
    return convertPointToScreenCoordinates(frameOf(screen), point);
}

QPointF flipPoint(const QRect& screenFrame, const QPointF& point)
{
    // Flipping twice against one frame restores y: with height 1080, 100 becomes 980, then 100
    // again.
    return QPointF(point.x(), double(screenFrame.height()) - point.y());
}

QPointF flipPoint(const QScreen* screen, const QPointF& point) { return flipPoint(frameOf(screen), point); }
