/*
 * Filters the application's events while a wait runs and swallows user input that may not act now.
 * waitBegins() and waitEnds() must come in pairs; they push and pop the modal window of each wait,
 * and the filter is installed while that stack is not empty. eventFilter() lets other events
 * through and leaves the decision on input to passes().
 */
#include "DiskImageToolWaitGate.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace {

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
        return true;
    default:
        return false;
    }
}

// Climbs the parents, so marking a container also admits the widgets and actions inside it.
bool actsDuringWaits(const QObject* object)
{
    for (; object; object = object->parent())
        if (object->property(IDiskImageToolRunner::kActsDuringWaitsProperty).toBool())
            return true;
    return false;
}

// A menu item that opens a menu, or one that may act now: anything else stays untriggered.
bool leadsToWhatActs(const QAction* action)
{
    // No action means a click beside the items or a key with none active, which triggers nothing
    // and may pass.
    return !action || action->menu() || action->isSeparator() || actsDuringWaits(action);
}

} // namespace

DiskImageToolWaitGate::DiskImageToolWaitGate()
{
    IDiskImageToolRunner::setWaitInput(this);
}

DiskImageToolWaitGate::~DiskImageToolWaitGate()
{
    IDiskImageToolRunner::setWaitInput(nullptr);
}

void DiskImageToolWaitGate::waitBegins()
{
    // Only the outermost wait installs the filter; a nested one just adds its entry.
    if (m_modalAtStart.isEmpty())
        qApp->installEventFilter(this);
    // Null is stored too when no modal window is up, so that each wait has its entry.
    m_modalAtStart.append(QApplication::activeModalWidget());
}

void DiskImageToolWaitGate::waitEnds()
{
    if (!m_modalAtStart.isEmpty())
        m_modalAtStart.removeLast();
    if (m_modalAtStart.isEmpty())
        qApp->removeEventFilter(this);
}

bool DiskImageToolWaitGate::eventFilter(QObject* watched, QEvent* event)
{
    if (m_modalAtStart.isEmpty() || !isUserInput(event->type()))
        return false;
    // True from an event filter stops the event, so the answer of passes() is inverted.
    return !passes(watched, event);
}

bool DiskImageToolWaitGate::passes(QObject* receiver, QEvent* event) const
{
    // The window system hands its input to the top-level window first, which passes it on to the
    // widget it is for: judged there.
    if (qobject_cast<QWindow*>(receiver))
        return true;
    // A shortcut is delivered to the action itself, without passing through a menu.
    if (auto* action = qobject_cast<QAction*>(receiver))
        return actsDuringWaits(action);
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget)
        return false;
    if (actsDuringWaits(widget))
        return true;
    // A question that came up during this wait (the quit's) is answered as always.
    QWidget* window = widget->window();
    // With window A up when the wait began, input to A is dropped here and input to a later modal
    // B passes. If none was up, the entry is null and any modal window passes.
    if (window && window->isModal() && window != m_modalAtStart.last())
        return true;
    if (qobject_cast<QMenuBar*>(widget))
        return true;
    if (auto* menu = qobject_cast<QMenu*>(widget)) {
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
            // The release is what triggers a menu item, so it is judged by the item under the
            // pointer, while presses and moves pass freely.
            return leadsToWhatActs(menu->actionAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_Escape:
                return true;
            // These keys trigger the active item and are judged like a click on it. Other keys,
            // letters among them, are dropped, since a mnemonic could trigger an item too.
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Space:
                return leadsToWhatActs(menu->activeAction());
            default:
                return false;
            }
        default:
            return false;
        }
    }
    return false;
}
