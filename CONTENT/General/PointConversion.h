#pragma once
// Screen points for placing pop-up dialogs: which screen holds the mouse, and a point turned into a
// screen's own coordinates or flipped against its height. A null screen stands for a screen whose
// frame starts at (0, 0) with no height.
#include <QPoint>
#include <QPointF>
#include <QRect>

class QScreen;

// The first screen, in the system's screen order, whose frame holds the mouse; null when none does.
QScreen* currentScreenForMouseLocation();
// The same for any point (global coordinates).
QScreen* currentScreenForPoint(const QPoint& point);

// x: the absolute difference between the absolute x of the frame's origin and the absolute x of the
// point; y: the point's y less the origin's y. Both rounded to single precision.
QPointF convertPointToScreenCoordinates(const QScreen* screen, const QPointF& point);
QPointF convertPointToScreenCoordinates(const QRect& screenFrame, const QPointF& point);

// (x, H - y), H the height of the screen's frame.
QPointF flipPoint(const QScreen* screen, const QPointF& point);
QPointF flipPoint(const QRect& screenFrame, const QPointF& point);
