/*
 * Creates the main window through the widget interface, restores its geometry and turns window
 * events into signals and shared state. At creation the default divider, the stored divider and
 * the stored frame are applied in that order before the window is shown. The size rules are static
 * functions of their arguments, so they work without a window. The divider is stored when the main
 * window closes or hides, and the frame is read from the main preferences. The view is not owned
 * here and may be missing, in which case the methods that need it skip that part.
 */
#include "MainWndControllerWindow.h"

#include "IAuthorizer.h"
#include "ICommon.h"
#include "IColorUtil.h"
#include "ILogDrawerController.h"
#include "IMainWindowWidgets.h"
#include "IPathUtil.h"
#include "QVLog.h"

#include <QSettings>

#include <algorithm>
#include <cmath>

namespace {

// The user defaults of this program (QSettings' file for its organisation and name).
QSettings userDefaults() { return QSettings(IPathUtil::defaultsPath(), QSettings::IniFormat); }

} // namespace

MainWndControllerWindow::MainWndControllerWindow(QObject* parent)
    : QObject(parent)
{
}

// Created at the first call and not deleted, since it has no parent; it therefore stays valid
// while other objects are torn down at exit.
MainWndControllerWindow* MainWndControllerWindow::shared()
{
    static MainWndControllerWindow* window = new MainWndControllerWindow;
    return window;
}

// ---------------------------------------------------------------------------------------------
// Frame and splitter

void MainWndControllerWindow::showMainWindow3()
{
    if (!m_view)
        return;
    if (m_view->hasMainWindow()) {
        m_view->showMainWindow();
        return;
    }
    m_view->createMainWindow();
    // This default remains in place when loadSplitterPosition finds nothing stored.
    m_view->setDividerPosition(kInitialDividerPosition);
    loadSplitterPosition();
    m_view->setWindowFrame(loadMainWindowFrame());
    // After a launcher start the window exists but stays hidden. A later call finds it in the
    // branch above and shows it.
    if (!g_startedByLauncher.load())
        m_view->showMainWindow();
}

QRect MainWndControllerWindow::loadMainWindowFrame()
{
    return mainWindowFrameFromValue(ICommon::loadMainPrefValueForKey(QLatin1String(kMainWindowFrameKey)));
}

// Accepts a frame as a whole or not at all, then raises it to the least size. A stored 10, 20,
// 600, 700 becomes 10, 20, 740, 700. Fewer than four values, or one that is no integer, give 0, 0,
// 740, 500; values after the fourth are ignored.
QRect MainWndControllerWindow::mainWindowFrameFromValue(const QVariant& stored)
{
    QRect frame(0, 0, 0, 0);
    // Only a stored array counts (a text would read as a list of its characters).
    const QVariantList values =
        stored.metaType().id() == QMetaType::QVariantList ? stored.toList() : QVariantList();
    if (values.size() >= 4) {
        bool ok[4] = {};
        const int x = values.at(0).toInt(&ok[0]);
        const int y = values.at(1).toInt(&ok[1]);
        const int w = values.at(2).toInt(&ok[2]);
        const int h = values.at(3).toInt(&ok[3]);
        if (ok[0] && ok[1] && ok[2] && ok[3])
            frame = QRect(x, y, w, h);
    }
    if (frame.width() < kMinimumWindowWidth)
        frame.setWidth(kMinimumWindowWidth);
    if (frame.height() < kMinimumWindowHeight)
        frame.setHeight(kMinimumWindowHeight);
    return frame;
}

// Truncation goes towards zero, so an x of -12.7 is stored as -12, not -13.
QVariantList MainWndControllerWindow::mainWindowFrameValue(const QRectF& frame)
{
    return {static_cast<qint64>(std::trunc(frame.x())), static_cast<qint64>(std::trunc(frame.y())),
            static_cast<qint64>(std::trunc(frame.width())), static_cast<qint64>(std::trunc(frame.height()))};
}

void MainWndControllerWindow::saveSplitterPosition()
{
    storeSplitterPosition(m_view ? m_view->listPaneWidth() : std::nullopt);
}

// A missing width is written as 0, which storedSplitterPosition reads back as nothing stored. The
// sync writes the value out now instead of at some later turn of the event loop.
void MainWndControllerWindow::storeSplitterPosition(std::optional<double> listPaneWidth)
{
    QSettings defaults = userDefaults();
    defaults.setValue(QLatin1String(kMainSplitterPositionKey), listPaneWidth.value_or(0.0));
    defaults.sync();
}

// A missing key or a text that is no number fails the conversion. Zero, infinity and NaN are
// refused as well, so a caller gets a finite position other than 0 or none.
std::optional<double> MainWndControllerWindow::storedSplitterPosition()
{
    bool ok = false;
    const double position = userDefaults().value(QLatin1String(kMainSplitterPositionKey)).toDouble(&ok);
    if (!ok || position == 0 || !std::isfinite(position))
        return std::nullopt;
    return position;
}

void MainWndControllerWindow::loadSplitterPosition()
{
    if (!m_view)
        return;
    if (const std::optional<double> position = storedSplitterPosition())
        m_view->setDividerPosition(*position);
}

// In a split view 1000 wide, a proposed 150 becomes 200, 500 becomes 460 to leave 540 on the
// right, and 300 stays.
double MainWndControllerWindow::splitViewConstrainSplitPosition(double proposed, double splitViewWidth)
{
    if (proposed < kMinimumListPaneWidth)
        return kMinimumListPaneWidth;
    if (splitViewWidth - proposed < kMinimumContentPaneWidth)
        return splitViewWidth - kMinimumContentPaneWidth;
    return proposed;
}

// With a width of 1000, a list pane of 250 and a divider of 1, the content pane starts at 251 and
// is 749 wide.
MainWndControllerWindow::PaneFrames MainWndControllerWindow::splitViewResizeSubviews(const QSizeF& splitViewSize,
                                                                                     double listPaneWidth,
                                                                                     double dividerThickness)
{
    PaneFrames frames;
    frames.list = QRectF(0, 0, listPaneWidth, splitViewSize.height());
    frames.content = QRectF(listPaneWidth + dividerThickness, 0,
                            splitViewSize.width() - listPaneWidth - dividerThickness, splitViewSize.height());
    return frames;
}

QSize MainWndControllerWindow::windowWillResizeToSize(const QSize& proposed, std::optional<double> listPaneWidth)
{
    // The cast drops a fraction: a pane of 250.6 gives 790. The height passes through unchanged.
    const int least = static_cast<int>(listPaneWidth.value_or(0.0) + kMinimumContentPaneWidth);
    return QSize(std::max(proposed.width(), least), proposed.height());
}

int MainWndControllerWindow::minimumWindowWidth() const
{
    // Proposing an empty size makes the resize rule return its own lower limit. A list pane of 180
    // gives 720, which the fixed minimum raises to 740; one of 300 gives 840.
    const int least = windowWillResizeToSize(QSize(0, 0), m_view ? m_view->listPaneWidth() : std::nullopt).width();
    return std::max(least, kMinimumWindowWidth);
}

// ---------------------------------------------------------------------------------------------
// The window's events

void MainWndControllerWindow::windowWillMiniaturize()
{
    ILogDrawerController* log = ILogDrawerController::shared();
    // A log window that is not visible is left alone, so miniaturising the main window does not
    // bring it into play.
    if (log->isWindowVisible())
        log->setWindowMiniaturized(true);
}

void MainWndControllerWindow::windowDidDeminiaturize()
{
    ILogDrawerController* log = ILogDrawerController::shared();
    if (log->isWindowVisible())
        log->setWindowMiniaturized(false);
}

// A key window of either kind ends the launcher-start state, which closeQVWhenHiddenStart tests
// before it quits; the signal is for the main window alone.
void MainWndControllerWindow::windowDidBecomeKey(bool isMainWindow)
{
    if (g_appClosing.load())
        return;
    if (isMainWindow)
        emit mainWindowBecameKey();
    // Someone uses the program: it no longer quits by itself after a launcher start.
    g_startedByLauncher.store(false);
}

void MainWndControllerWindow::windowWillClose(bool isMainWindow)
{
    if (isMainWindow)
        saveSplitterPosition();
}

void MainWndControllerWindow::themeChanged()
{
    // The shared colours are renewed first, so that whoever redraws on the signal or in the calls
    // below finds the new ones.
    IColorUtil::themeChanged();
    emit appearanceChanged();
    if (m_view)
        m_view->funcSelectorRedraw();
    ILogDrawerController::shared()->setTextColor();
}

// A refused question returns false and stores nothing.
bool MainWndControllerWindow::mainWindowShouldHide()
{
    const bool hide = !m_hideQuestion || m_hideQuestion();
    // The frame and divider of a hidden window are kept as they would be at quit.
    if (hide)
        saveSplitterPosition();
    return hide;
}
