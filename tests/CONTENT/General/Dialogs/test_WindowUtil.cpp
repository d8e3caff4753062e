/*
 * Checks window helpers that keep state for the whole process: a cached scale factor with the
 * window it was taken from, and an installed redraw function. Tests of the scale factor therefore
 * reset it first, and the redraw test removes its function at the end.
 */
#include "WindowUtil.h"

#include "QVLog.h"

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

TEST(WindowUtil, BackingScaleFactorIsComputedOnce)
{
    resetBackingScaleFactor();
    EXPECT_EQ(backingScaleFactor(), 0.0f);
    // After a reset the factor is 0, meaning not computed yet. Without a window it becomes 1.
    validateBackingScaleFactorForWindow(nullptr);
    EXPECT_EQ(backingScaleFactor(), 1.0f);

    QWidget window;
    window.resize(50, 50);
    // The factor is already set, so this window is not asked, whatever its pixel ratio. Only the
    // reset below lets its value in.
    validateBackingScaleFactorForWindow(&window);
    EXPECT_EQ(backingScaleFactor(), 1.0f);

    resetBackingScaleFactor();
    validateBackingScaleFactorForWindow(&window);
    EXPECT_EQ(backingScaleFactor(), static_cast<float>(window.devicePixelRatioF()));
}

TEST(WindowUtil, IsRetinaAsksTheMainWindowWhenGivenNone)
{
    resetBackingScaleFactor();
    // Never shown: it only has to exist to be found when no window is given.
    QMainWindow main;
    QWidget other;
    EXPECT_EQ(isRetina(nullptr), main.devicePixelRatioF() == 2.0);
    EXPECT_EQ(backingScaleFactorWindow(), &main);
    EXPECT_EQ(isRetina(&other), backingScaleFactor() == 2.0f);
    EXPECT_EQ(backingScaleFactorWindow(), &other);
}

TEST(WindowUtil, ActivateWindowBringsItToTheFront)
{
    EXPECT_FALSE(postMouseEvent(Qt::LeftButton, kLeftMouseDownEvent, QPointF(1, 1)));
    activateWindow(nullptr);

    QWidget first;
    QWidget second;
    first.setWindowTitle(QStringLiteral("first"));
    second.setWindowTitle(QStringLiteral("second"));
    first.resize(100, 80);
    second.resize(100, 80);
    first.show();
    second.show();
    // A window cannot become active before the window system has shown it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));

    // Ends on the first window again, so that one which has already lost its place to another is
    // also brought back.
    for (QWidget* w : {&first, &second, &first}) {
        SCOPED_TRACE(w->windowTitle().toStdString());
        activateWindow(w);
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        EXPECT_EQ(QApplication::activeWindow(), w);
    }
}

namespace {
class CountingWidget : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};
} // namespace

// Installed as the redrawer (as the application does), a widget is painted at once.
TEST(WindowUtil, ControlRedrawPaintsAWidgetAtOnce)
{
    QVSetControlRedrawer(redrawWidget);
    CountingWidget w;
    w.resize(40, 40);
    w.show();
    // Lets the paints caused by show() happen before the count is taken. No events are processed
    // between the redraw call and the check, so a higher count means that the widget was painted
    // inside the call.
    QCoreApplication::processEvents();
    const int before = w.paints;
    QVControlRedraw(&w);
    EXPECT_GT(w.paints, before);
    // An object that is no widget, and null, must be accepted.
    QObject notAView;
    QVControlRedraw(&notAView);
    QVControlRedraw(nullptr);
    QVSetControlRedrawer(nullptr);
}
