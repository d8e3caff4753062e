#pragma once
// Window services of the user interface: the backing scale factor of the main window (how many
// device pixels a point takes), bringing a window to the front and drawing a view at once. Main
// thread only.
#include <QPointF>
#include <Qt>

class QObject;
class QWidget;

// Mouse event types of postMouseEvent.
inline constexpr int kLeftMouseDownEvent = 1;
inline constexpr int kLeftMouseUpEvent = 2;
inline constexpr int kMouseMovedEvent = 5;

// While no factor is known yet, computes it: the window's device pixel ratio, or 1.0 without a
// window. A factor once computed stays for the run.
void validateBackingScaleFactorForWindow(const QWidget* window);
// The factor computed so far; 0 before the first computation.
float backingScaleFactor();
// Forgets the factor, so that the next question computes it anew (a new screen setup).
void resetBackingScaleFactor();
// Whether the window (null: the main window) shows two device pixels per point. Remembers the window.
bool isRetina(const QWidget* window);
// The window isRetina() was last asked for.
const QWidget* backingScaleFactorWindow();

// Synthetic input cannot be posted to the desktop from here: answers false and does nothing.
bool postMouseEvent(Qt::MouseButton button, int eventType, const QPointF& point);
// Brings the window to the front and gives it the keyboard; nothing for no window.
void activateWindow(QWidget* window);
// Draws a widget at once (the redrawer QVControlRedraw goes through); any other object is left alone.
void redrawWidget(QObject* view);
