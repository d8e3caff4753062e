/*
 * Keeps one device pixel ratio for the user interface and offers small helpers for raising and
 * drawing widgets. The ratio is computed on the first question and then reused, whichever window
 * is asked about, until resetBackingScaleFactor() clears it. A value of 0 marks it as not computed
 * yet.
 */
#include "WindowUtil.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QWidget>

namespace {

float g_backingScaleFactor = 0;
// A QPointer turns null when its window is destroyed, so no dangling pointer is handed out.
QPointer<const QWidget> g_backingScaleWindow;

// The application's main window: its first top-level main window.
const QWidget* mainWindow()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget* w : windows)
        if (qobject_cast<const QMainWindow*>(w))
            return w;
    return nullptr;
}

} // namespace

void validateBackingScaleFactorForWindow(const QWidget* window)
{
    if (g_backingScaleFactor != 0)
        return;
    g_backingScaleFactor = window ? static_cast<float>(window->devicePixelRatioF()) : 1.0f;
}

float backingScaleFactor() { return g_backingScaleFactor; }

void resetBackingScaleFactor()
{
    g_backingScaleFactor = 0;
    g_backingScaleWindow = nullptr;
}

bool isRetina(const QWidget* window)
{
    if (!window)
        window = mainWindow();
    validateBackingScaleFactorForWindow(window);
    g_backingScaleWindow = window;
    // Only a ratio of exactly 2 counts: 1.5 and 3 both answer false.
    return g_backingScaleFactor == 2.0f;
}

const QWidget* backingScaleFactorWindow() { return g_backingScaleWindow.data(); }

bool postMouseEvent(Qt::MouseButton /*button*/, int /*eventType*/, const QPointF& /*point*/)
{
    return false;
}

void activateWindow(QWidget* window)
{
    if (!window)
        return;
    // The window system decides about focus; asking it directly does what a click on the window would.
    window->raise();
    window->activateWindow();
}

void redrawWidget(QObject* view)
{
    if (QWidget* widget = qobject_cast<QWidget*>(view)) {
        // repaint() draws before it returns, while update() alone would wait for the event loop.
        widget->update();
        widget->repaint();
    }
}
