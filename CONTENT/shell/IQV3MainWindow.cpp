#include "IQV3MainWindow.h"

#include "IAuthorizer.h"
#include "MainWndControllerWindow.h"
#include "QVLog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

IQV3MainWindow::IQV3MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mainWindow3"));
    setWindowTitle(QStringLiteral("Mellorin Vessora"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kMinimumWidth, kMinimumHeight);
}

IQV3MainWindow* IQV3MainWindow::create()
{
    auto* window = new IQV3MainWindow;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 0, 0);
    window->setGeometry(initialFrame(available));
    window->setDelegate(MainWndControllerWindow::shared());
    return window;
}

int IQV3MainWindow::initialOriginY(int visibleHeight)
{
    return visibleHeight >= 501 ? visibleHeight - 550 : 50;
}

QRect IQV3MainWindow::initialFrame(const QRect& availableGeometry)
{
    // The origin counts upwards from the bottom; the window's top then lies at height - (y + 500).
    const int height = availableGeometry.height();
    const int top = height - (initialOriginY(height) + kMinimumHeight);
    return QRect(availableGeometry.x() + kInitialX, availableGeometry.y() + std::max(top, 0), kMinimumWidth,
                 kMinimumHeight);
}

void IQV3MainWindow::showWindow()
{
    show();
    makeKeyAndOrderFront();
}

void IQV3MainWindow::makeKeyAndOrderFront()
{
    if (g_startedByLauncher.load())
        return;
    raise();
    activateWindow();
}

void IQV3MainWindow::deminiaturize()
{
    if (g_startedByLauncher.load())
        return;
    if (isMinimized())
        showNormal();
}

void IQV3MainWindow::performClose()
{
    if (!m_delegate || m_delegate->mainWindowShouldHide())
        hide();
}

void IQV3MainWindow::closeEvent(QCloseEvent* event)
{
    // The user's close (from the window manager) hides the window; a close that the program makes
    // itself, as when it quits, goes ahead.
    if (!event->spontaneous() || g_appClosing.load()) {
        if (m_delegate)
            m_delegate->windowWillClose(true);
        event->accept();
        return;
    }
    event->ignore();
    performClose();
}

void IQV3MainWindow::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ActivationChange:
        if (isActiveWindow() && m_delegate)
            m_delegate->windowDidBecomeKey(true);
        break;
    case QEvent::WindowStateChange: {
        const bool minimized = isMinimized();
        if (minimized != m_wasMinimized && m_delegate) {
            if (minimized)
                m_delegate->windowWillMiniaturize();
            else
                m_delegate->windowDidDeminiaturize();
        }
        m_wasMinimized = minimized;
        break;
    }
    case QEvent::PaletteChange:
        // The light or dark appearance changed.
        if (m_delegate)
            m_delegate->themeChanged();
        break;
    default:
        break;
    }
    QMainWindow::changeEvent(event);
}

void IQV3MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The first time the window shows it comes up and to the front, even after a launcher start.
    if (!m_shownOnce) {
        m_shownOnce = true;
        if (isMinimized())
            showNormal();
        raise();
        activateWindow();
    }
}
