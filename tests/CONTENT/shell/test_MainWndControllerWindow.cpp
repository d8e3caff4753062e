#include "MainWndControllerWindow.h"

#include "IAuthorizer.h"
#include "ICommon.h"
#include "ILogDrawerController.h"
#include "IMainWindowWidgets.h"
#include "QVLog.h"

#include "../General/WorkspaceFixture.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Records what the controller asks of the window.
class RecordingView : public IMainWindowWidgets {
public:
    // False until createMainWindow has run, which is how the controller can tell a first showing
    // from a later one.
    bool hasMainWindow() const override { return built; }
    void createMainWindow() override
    {
        built = true;
        calls << QStringLiteral("create");
    }
    void showMainWindow() override { calls << QStringLiteral("show"); }
    // Keeps the position as the list width too, so listPaneWidth() reports the last divider set,
    // unless a test writes the width itself.
    void setDividerPosition(double position) override
    {
        listWidth = position;
        calls << QStringLiteral("divider %1").arg(position);
    }
    std::optional<double> listPaneWidth() const override { return listWidth; }
    void setWindowFrame(const QRect& frame) override
    {
        calls << QStringLiteral("frame %1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
    }
    QRect windowFrame() const override { return QRect(); }
    void funcSelectorRedraw() override { calls << QStringLiteral("redraw selector"); }

    bool built = false;
    // Empty means that there is no list pane to measure, which differs from a width of 0.
    std::optional<double> listWidth;
    QStringList calls;
};

// Reduces the log window to plain state that a test can set and read. Colour changes are counted
// rather than flagged, so a repeated call would show.
class LogView : public ILogWindowView {
public:
    void showFront() override { visible = true; }
    void orderOut() override { visible = false; }
    bool isVisible() const override { return visible; }
    void setMiniaturized(bool value) override { miniaturized = value; }
    void applyTextColor() override { ++colourChanges; }
    void revealFolder(const QString&) override {}

    bool visible = false;
    bool miniaturized = false;
    int colourChanges = 0;
};

class MainWindowControllerTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(workspace()));
        window.setView(&view);
        g_startedByLauncher.store(false);
        g_appClosing.store(false);
    }
    void TearDown() override
    {
        g_startedByLauncher.store(false);
        g_appClosing.store(false);
        // The log controller is shared and outlives the test, while the LogView it was given is
        // local to a test body, so the pointer is dropped here.
        ILogDrawerController::shared()->setView(nullptr);
        WorkspaceFixture::TearDown();
    }

    // Declared before the controller, and so destroyed after it, because the controller is given a
    // pointer to it in SetUp.
    RecordingView view;
    MainWndControllerWindow window;
};

} // namespace

// Width and height are raised separately and the origin is kept: 600 by 420 at (120, 80) becomes
// 740 by 500 there, while 739 by 900 grows by one in width only. A value that is not four numbers
// is dropped as a whole, so {10, 20, 1200} loses its origin as well.
TEST(MainWindowFrame, IsReadBackAtLeast740By500)
{
    const struct {
        const char* name;
        QVariant stored;
        QRect frame;
    } cases[] = {
        {"none stored", QVariant(), QRect(0, 0, 740, 500)},
        {"too small", QVariantList{120, 80, 600, 420}, QRect(120, 80, 740, 500)},
        {"large", QVariantList{10, 20, 1200, 800}, QRect(10, 20, 1200, 800)},
        {"narrow only", QVariantList{0, 0, 739, 900}, QRect(0, 0, 740, 900)},
        {"too few values", QVariantList{10, 20, 1200}, QRect(0, 0, 740, 500)},
        {"not numbers", QVariantList{"a", "b", "c", "d"}, QRect(0, 0, 740, 500)},
        {"not a list", QVariant(QStringLiteral("1200x800")), QRect(0, 0, 740, 500)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MainWndControllerWindow::mainWindowFrameFromValue(c.stored), c.frame);
    }
    // Stored values are truncated to integers: 739.6 becomes 739 (and reads back as 740).
    EXPECT_EQ(MainWndControllerWindow::mainWindowFrameValue(QRectF(10.7, 20.2, 739.6, 500.9)),
              QVariantList({10, 20, 739, 500}));
}

TEST(MainWindowSplitter, HoldsBothPanesToTheirLeastWidths)
{
    // The divider stops 200 from the left and 540 from the right.
    EXPECT_EQ(MainWndControllerWindow::splitViewConstrainSplitPosition(150, 1000), 200);
    // At a width of 900 the right-hand limit is 900 - 540 = 360, so 400 is pulled back, while 300
    // lies between 200 and 360 and stays.
    EXPECT_EQ(MainWndControllerWindow::splitViewConstrainSplitPosition(400, 900), 360);
    EXPECT_EQ(MainWndControllerWindow::splitViewConstrainSplitPosition(300, 900), 300);
    // With a 700-point list pane the window is at least 1240 wide; the height is free.
    EXPECT_EQ(MainWndControllerWindow::windowWillResizeToSize(QSize(800, 300), 700.0), QSize(1240, 300));
    EXPECT_EQ(MainWndControllerWindow::windowWillResizeToSize(QSize(1300, 600), 700.0), QSize(1300, 600));
    // Without a list pane only the content pane's 540 counts; with one, the least width is the
    // sum, 700 + 540 = 1240.
    EXPECT_EQ(MainWndControllerWindow::windowWillResizeToSize(QSize(400, 600), std::nullopt), QSize(540, 600));
    // On a resize the list pane keeps its width and the content pane takes the rest.
    const auto panes = MainWndControllerWindow::splitViewResizeSubviews(QSizeF(1000, 600), 250, 1);
    // The last argument is the divider's thickness: the content starts at 250 + 1 = 251 and gets
    // 1000 - 251 = 749.
    EXPECT_EQ(panes.list, QRectF(0, 0, 250, 600));
    EXPECT_EQ(panes.content, QRectF(251, 0, 749, 600));
}

TEST_F(MainWindowControllerTest, BuildsTheWindowOnceWithTheStoredFrameAndDivider)
{
    ASSERT_TRUE(ICommon::saveMainPrefValueForKey(QVariantList{30, 40, 600, 420}, QStringLiteral("MainWindowFrame")));
    MainWndControllerWindow::storeSplitterPosition(260.0);

    window.showMainWindow3();
    // The whole list is compared, so the order counts: the divider first goes to its least
    // position, then to the stored 260, the frame follows, raised from 600 by 420, and showing
    // comes last.
    EXPECT_EQ(view.calls, QStringList({"create", "divider 200", "divider 260", "frame 30 40 740 500", "show"}));

    view.calls.clear();
    window.showMainWindow3();
    EXPECT_EQ(view.calls, QStringList({"show"}));
}

TEST_F(MainWindowControllerTest, WithoutStoredValuesTheWindowOpensAtTheLeastSize)
{
    window.showMainWindow3();
    // With no stored position the second divider call is absent, and the pane stays at 200.
    EXPECT_EQ(view.calls, QStringList({"create", "divider 200", "frame 0 0 740 500", "show"}));
}

TEST_F(MainWindowControllerTest, ALauncherStartBuildsTheWindowButDoesNotShowIt)
{
    // Must be set before the call, since the controller looks at the flag while showing.
    g_startedByLauncher.store(true);
    window.showMainWindow3();
    EXPECT_TRUE(view.built);
    EXPECT_FALSE(view.calls.contains(QStringLiteral("show")));
}

TEST_F(MainWindowControllerTest, TheSplitterPositionIsKeptBetweenRuns)
{
    EXPECT_FALSE(MainWndControllerWindow::storedSplitterPosition().has_value());
    // Stands in for the user dragging the divider; saving reads the width back through
    // listPaneWidth().
    view.listWidth = 333.0;
    window.saveSplitterPosition();
    EXPECT_EQ(MainWndControllerWindow::storedSplitterPosition(), 333.0);
    // No pane stores 0, which means none.
    MainWndControllerWindow::storeSplitterPosition(std::nullopt);
    EXPECT_FALSE(MainWndControllerWindow::storedSplitterPosition().has_value());
    view.calls.clear();
    window.loadSplitterPosition();
    // Loading with nothing stored makes no divider call at all, so the present position is left
    // alone.
    EXPECT_TRUE(view.calls.isEmpty());
}

TEST_F(MainWindowControllerTest, BecomingKeyEndsTheLauncherStartUnlessClosing)
{
    QSignalSpy key(&window, &MainWndControllerWindow::mainWindowBecameKey);
    g_startedByLauncher.store(true);
    // The argument decides only about the signal: with false the launcher flag is still cleared
    // but nothing is emitted.
    window.windowDidBecomeKey(false);
    EXPECT_FALSE(g_startedByLauncher.load());
    EXPECT_EQ(key.count(), 0);
    window.windowDidBecomeKey(true);
    EXPECT_EQ(key.count(), 1);

    g_startedByLauncher.store(true);
    // While the application closes, becoming key has no effect: the launcher flag stays set and
    // the signal count remains 1 even with true passed.
    g_appClosing.store(true);
    window.windowDidBecomeKey(true);
    EXPECT_TRUE(g_startedByLauncher.load());
    EXPECT_EQ(key.count(), 1);
}

TEST_F(MainWindowControllerTest, TheLogWindowFollowsMiniaturisingAndAppearance)
{
    LogView log;
    ILogDrawerController::shared()->setView(&log);
    // A hidden log window stays as it is.
    window.windowWillMiniaturize();
    EXPECT_FALSE(log.miniaturized);
    log.visible = true;
    window.windowWillMiniaturize();
    EXPECT_TRUE(log.miniaturized);
    window.windowDidDeminiaturize();
    EXPECT_FALSE(log.miniaturized);

    QSignalSpy appearance(&window, &MainWndControllerWindow::appearanceChanged);
    // One theme change has three results: the signal, one recolouring of the log text, and a
    // redraw of the selector in the main window.
    window.themeChanged();
    EXPECT_EQ(appearance.count(), 1);
    EXPECT_EQ(log.colourChanges, 1);
    EXPECT_TRUE(view.calls.contains(QStringLiteral("redraw selector")));
}

TEST_F(MainWindowControllerTest, TheCloseButtonHidesOnlyWhenTheHubAgrees)
{
    // No question installed: the window hides.
    EXPECT_TRUE(window.mainWindowShouldHide());
    bool answer = false;
    int asked = 0;
    // Captures by reference, so the answer can change between attempts, and the count shows that
    // each attempt asks once.
    window.setHideQuestion([&] {
        ++asked;
        return answer;
    });
    EXPECT_FALSE(window.mainWindowShouldHide());
    answer = true;
    // Set just before the hide that is agreed to, which saves the list width; the last line reads
    // it back as 280.
    view.listWidth = 280.0;
    EXPECT_TRUE(window.mainWindowShouldHide());
    EXPECT_EQ(asked, 2);
    // Hiding neither starts closing the application nor counts as a quit.
    EXPECT_FALSE(g_appClosing.load());
    EXPECT_EQ(MainWndControllerWindow::storedSplitterPosition(), 280.0);
}
