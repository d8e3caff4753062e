/*
 * Checks the arithmetic between coordinates with y counted from the bottom and from the top, and
 * the search for the screen under a point. The conversions are tested first on plain rectangles,
 * which allow layouts with several screens that the test machine need not have, and then through
 * the QScreen overloads, including a null screen. The screen searches run against the real primary
 * screen, so their points are derived from its geometry rather than fixed.
 */
#include "PointConversion.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

// EXPECT_DOUBLE_EQ allows a few units of rounding, which an exact comparison of the two points
// would not.
void expectPoint(const QPointF& actual, const QPointF& expected)
{
    EXPECT_DOUBLE_EQ(actual.x(), expected.x());
    EXPECT_DOUBLE_EQ(actual.y(), expected.y());
}

} // namespace

TEST(PointConversion, FlipPointTurnsYAgainstTheFramesHeight)
{
    // The new y is the height minus the old y and x stays: 1080 - 30 = 1050 on the second screen,
    // whose left edge of 1440 plays no part. A point above the frame turns negative, 600 - 700 =
    // -100, and an empty QRect counts as height 0.
    const struct {
        const char* what;
        QRect frame;
        QPointF point;
        QPointF flipped;
    } cases[] = {
        {"screen of height 900", QRect(0, 0, 1440, 900), {10, 100}, {10, 800}},
        {"second screen to the right", QRect(1440, 0, 1920, 1080), {1500, 30}, {1500, 1050}},
        {"point above the screen", QRect(0, 0, 800, 600), {5, 700}, {5, -100}},
        {"no screen", QRect(), {10, 100}, {10, -100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectPoint(flipPoint(c.frame, c.point), c.flipped);
    }
    // A null screen gives the same result as the empty rectangle above: 0 - 100 = -100.
    expectPoint(flipPoint(static_cast<const QScreen*>(nullptr), {10, 100}), {10, -100});
}

TEST(PointConversion, FlipPointOnTheOffscreenScreen)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const int height = screen->geometry().height();
    ASSERT_GT(height, 0);
    expectPoint(flipPoint(screen, {10, 100}), {10, double(height - 100)});
}

TEST(PointConversion, ConvertPointToScreenCoordinates)
{
    // The frame's origin is subtracted, and x is then taken without its sign: 1500 - 1440 = 60 and
    // 350 - 100 = 250, but 1000 - 1440 = -440 becomes 440. y keeps its sign, as the -20 shows. The
    // last row expects coordinates that went through float, so 0.1 comes back as double(0.1f).
    const struct {
        const char* what;
        QRect frame;
        QPointF point;
        QPointF converted;
    } cases[] = {
        {"origin at zero", QRect(0, 0, 800, 600), {100, 200}, {100, 200}},
        {"screen to the right", QRect(1440, 100, 1920, 1080), {1500, 350}, {60, 250}},
        {"screen to the left", QRect(-1440, 0, 1440, 900), {-1000, 50}, {440, 50}},
        {"point left of a right screen", QRect(1440, 0, 1920, 1080), {1000, -20}, {440, -20}},
        {"no screen", QRect(), {-30, 40}, {30, 40}},
        {"single precision", QRect(0, 0, 10, 10), {0.1, 0.2}, {double(0.1f), double(0.2f)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectPoint(convertPointToScreenCoordinates(c.frame, c.point), c.converted);
    }
    expectPoint(convertPointToScreenCoordinates(static_cast<const QScreen*>(nullptr), {-30, 40}), {30, 40});
}

TEST(PointConversion, ScreenThatHoldsAPoint)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect frame = screen->geometry();
    const struct {
        const char* what;
        QPoint point;
        bool onScreen;
    } cases[] = {
        {"inside", frame.topLeft() + QPoint(10, 10), true},
        {"origin", frame.topLeft(), true},
        {"last pixel", frame.topLeft() + QPoint(frame.width() - 1, frame.height() - 1), true},
        {"right edge", frame.topLeft() + QPoint(frame.width(), 10), false},
        {"bottom edge", frame.topLeft() + QPoint(10, frame.height()), false},
        {"far away", QPoint(-100000, -100000), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(currentScreenForPoint(c.point), c.onScreen ? screen : nullptr);
    }
}

TEST(PointConversion, ScreenOfTheMouse)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect frame = screen->geometry();
    QCursor::setPos(screen, frame.topLeft() + QPoint(20, 30));
    // Some platforms ignore setPos, and the lookup below would then be tested against an unknown
    // position.
    if (QCursor::pos(screen) != frame.topLeft() + QPoint(20, 30))
        GTEST_SKIP() << "this platform does not move the mouse";
    EXPECT_EQ(currentScreenForMouseLocation(), screen);
    QCursor::setPos(screen, QPoint(-100000, -100000));
    // A platform may hold the cursor inside the screen. Only when it really went off every screen
    // can a null result be expected.
    if (QCursor::pos(screen) == QPoint(-100000, -100000)) {
        EXPECT_EQ(currentScreenForMouseLocation(), nullptr);
    }
}
