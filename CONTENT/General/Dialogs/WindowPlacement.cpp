#include "WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// Set on a window from its show until the window manager has placed it with its frame.
constexpr const char* kPlacementPending = "mvPlacementPending";

// The frame around a window's client area as the window manager drew it; empty while unknown.
QMargins knownMargins(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

// The frame of another decorated window, the best guess for one the window manager has not told yet.
QMargins guessedMargins(const QWidget* window)
{
    const QMargins own = knownMargins(window);
    if (!own.isNull())
        return own;
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == window || !other->isVisible() || other->windowType() == Qt::Popup
            || other->windowType() == Qt::ToolTip)
            continue;
        const QMargins margins = knownMargins(other);
        if (!margins.isNull())
            return margins;
    }
    return {};
}

// Window systems where a window manager draws frames and places windows after they show.
bool framesComeLater() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

} // namespace

WindowPlacement::WindowPlacement(QObject* parent)
    : QObject(parent)
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

WindowPlacement::~WindowPlacement()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

QRect WindowPlacement::frameInsideArea(const QRect& frame, const QRect& area)
{
    if (!area.isValid())
        return frame;
    QRect placed = frame;
    // Right and bottom first, so that a frame larger than the area keeps its title bar and left edge
    // on the screen.
    if (placed.right() > area.right())
        placed.moveRight(area.right());
    if (placed.bottom() > area.bottom())
        placed.moveBottom(area.bottom());
    if (placed.left() < area.left())
        placed.moveLeft(area.left());
    if (placed.top() < area.top())
        placed.moveTop(area.top());
    return placed;
}

QRect WindowPlacement::availableGeometryFor(const QRect& frame)
{
    const QScreen* best = nullptr;
    qint64 bestArea = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->geometry().intersected(frame);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    if (!best)
        best = QGuiApplication::primaryScreen();
    return best ? best->availableGeometry() : QRect();
}

void WindowPlacement::keepInsideScreen(QWidget* window)
{
    if (!window || !window->isWindow())
        return;
    const bool known = !knownMargins(window).isNull();
    const QMargins margins = guessedMargins(window);
    const QRect client = window->geometry();
    const QRect frame = client.marginsAdded(margins);
    const QRect placed = frameInsideArea(frame, availableGeometryFor(frame));
    if (placed == frame)
        return;
    // A window's position is its frame's once the frame is known, its client area's before.
    window->move(known ? placed.topLeft() : placed.topLeft() + QPoint(margins.left(), margins.top()));
}

void WindowPlacement::centreOver(QWidget* dialog, const QWidget* over)
{
    if (!dialog || !over)
        return;
    const QRect base = over->frameGeometry();
    const QSize size = dialog->size().isValid() && !dialog->size().isEmpty() ? dialog->size() : dialog->sizeHint();
    const QMargins margins = guessedMargins(dialog);
    // Over the upper part of the window, as a sheet hangs from its title bar.
    const int x = base.center().x() - size.width() / 2;
    const int y = base.top() + std::max(margins.top(), (base.height() - size.height()) / 3);
    dialog->move(x, y);
    keepInsideScreen(dialog);
}

QWidget* WindowPlacement::mainWindow()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    QWidget* first = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!qobject_cast<QMainWindow*>(window))
            continue;
        if (window->isVisible() && !window->isMinimized())
            return window;
        if (!first)
            first = window;
    }
    return first;
}

bool WindowPlacement::isPlacedWindow(const QWidget* widget)
{
    if (!widget || !widget->isWindow())
        return false;
    switch (widget->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Drawer:
    case Qt::Tool:
        return true;
    default:
        return false;
    }
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // A window first drawn on the screen: the window manager has framed it by now, often without
    // moving it (a frame above the screen's top leaves the client where it asked to be).
    if (type == QEvent::Expose && watched->isWindowType()) {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->windowHandle() == watched && window->property(kPlacementPending).toBool()) {
                keepInsideScreen(window);
                if (!knownMargins(window).isNull())
                    window->setProperty(kPlacementPending, false);
            }
        return false;
    }
    if (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize)
        return false;
    if (!watched->isWidgetType())
        return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!isPlacedWindow(window))
        return false;
    if (type == QEvent::Show) {
        const Qt::WindowType kind = window->windowType();
        if (kind == Qt::Dialog || kind == Qt::Sheet) {
            QWidget* main = mainWindow();
            QWidget* over = window->parentWidget() ? window->parentWidget()->window() : main;
            // A dialog without a parent belongs to the main window: the window manager keeps it over it.
            if (!window->parentWidget() && main && main != window && main->isVisible() && window->windowHandle()
                && main->windowHandle() && !window->windowHandle()->transientParent())
                window->windowHandle()->setTransientParent(main->windowHandle());
            // Over the window it belongs to, at a place of its own, so that the window manager does not
            // put it wherever it finds room.
            if (!window->testAttribute(Qt::WA_Moved) && over && over != window && over->isVisible())
                centreOver(window, over);
        }
        keepInsideScreen(window);
        window->setProperty(kPlacementPending, framesComeLater());
        return false;
    }
    if (!window->property(kPlacementPending).toBool() || !window->isVisible())
        return false;
    keepInsideScreen(window);
    // Once the window manager has drawn the frame, the user moves the window where they like.
    if (!knownMargins(window).isNull())
        window->setProperty(kPlacementPending, false);
    return false;
}
