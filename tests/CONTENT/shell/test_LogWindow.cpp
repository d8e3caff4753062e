/*
 * Checks how the log controller drives its window: showing, hiding, remembering visibility,
 * revealing the log folder and displaying text. The controller talks to an abstract view, so most
 * tests use a fake that just stores what it was told, and the last one attaches the real widget.
 * Visibility is read back from the stored preference, not from the controller. The flag for a
 * closing application and the log file name are global, so the fixture resets them after each
 * test.
 */
#include "LogWindow.h"

#include "CBackupContainer.h"
#include "ICommon.h"
#include "ILogDrawerController.h"
#include "IPathUtil.h"
#include "QVLog.h"

#include "../General/WorkspaceFixture.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Remembers visibility and the last revealed folder without opening a window. The controller reads
// isVisible back when it toggles, so that value has to follow the show and hide calls.
class FakeLogView : public ILogWindowView {
public:
    void showFront() override { visible = true; }
    void orderOut() override { visible = false; }
    bool isVisible() const override { return visible; }
    void setMiniaturized(bool) override {}
    void applyTextColor() override {}
    void revealFolder(const QString& path) override { revealed = path; }

    bool visible = false;
    QString revealed;
};

class LogWindowTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(workspace()));
        g_appClosing.store(false);
        CBackupContainer::m_globalBackupContainer.setCollectLogs(true);
    }
    void TearDown() override
    {
        g_appClosing.store(false);
        IPathUtil::setLogFileName(QString());
        WorkspaceFixture::TearDown();
    }
    // Returns no value when the preference cannot be loaded, so a comparison with false passes
    // just for a stored NO and not for a missing entry.
    static std::optional<bool> showLogPreference()
    {
        bool value = false;
        if (!ICommon::loadMainPrefValueForKeyToBool(QLatin1String(cnsShowLog), &value))
            return std::nullopt;
        return value;
    }
};

} // namespace

TEST_F(LogWindowTest, TheWindowsVisibilityIsRemembered)
{
    ILogDrawerController drawer;
    FakeLogView view;
    drawer.setView(&view);

    drawer.showWindow();
    EXPECT_TRUE(drawer.isWindowVisible());
    EXPECT_EQ(showLogPreference(), true);

    // Toggling hides a visible window and stores NO; a hidden one shows and stores YES.
    drawer.toggleLogWindow();
    EXPECT_FALSE(view.visible);
    EXPECT_EQ(showLogPreference(), false);
    drawer.toggleLogWindow();
    EXPECT_TRUE(view.visible);
    EXPECT_EQ(showLogPreference(), true);

    // The user's close stores NO and closes the file; the next line opens it again.
    drawer.appendLog(QStringLiteral("one\n"));
    EXPECT_TRUE(drawer.isLogFileOpen());
    drawer.windowWillClose();
    EXPECT_EQ(showLogPreference(), false);
    EXPECT_FALSE(drawer.isLogFileOpen());

    // The close while the application quits leaves the preference as it was.
    drawer.showWindow();
    // Set between showing and closing. The show has just stored YES, so finding YES afterwards
    // proves that this close wrote nothing, where the earlier one stored NO.
    g_appClosing.store(true);
    drawer.windowWillClose();
    EXPECT_EQ(showLogPreference(), true);
}

TEST_F(LogWindowTest, WithoutAWindowLinesStillReachTheFile)
{
    ILogDrawerController drawer;
    EXPECT_FALSE(drawer.isWindowVisible());
    // With no view attached, showing the window has nothing to show and must not keep the next
    // line from being written.
    drawer.showWindow();
    drawer.appendLog(QStringLiteral("kept\n"));
    EXPECT_TRUE(testsupport::readFile(ILogDrawerController::sessionLogPath()).endsWith("kept\n"));
    EXPECT_EQ(drawer.drawerState(), ILogDrawerController::DrawerClosed);
}

TEST_F(LogWindowTest, HistoryShowsTheFolderOfTheFullLog)
{
    ILogDrawerController drawer;
    FakeLogView view;
    drawer.setView(&view);
    drawer.showHistory();
    // While no full log has a name there is no folder to show, so the view is not called.
    EXPECT_TRUE(view.revealed.isEmpty());
    // The test never creates this file. The controller takes the folder part of the path, and that
    // is what the view receives.
    IPathUtil::setLogFileName(home() + QStringLiteral("/Logs/log_2026-11-09_21-00-01.txt"));
    drawer.showHistory();
    EXPECT_EQ(view.revealed, home() + QStringLiteral("/Logs"));
}

TEST_F(LogWindowTest, TheWindowShowsTheTextAndClearsIt)
{
    ILogDrawerController drawer;
    {
        // The window registers itself as the controller's view when constructed and withdraws when
        // destroyed. The inner block ends its life while the controller is still there to be
        // checked.
        LogWindow window(&drawer);
        EXPECT_EQ(drawer.view(), &window);
        drawer.showWindow();
        EXPECT_TRUE(window.isVisible());

        drawer.appendLog(QStringLiteral("first line\n"));
        drawer.appendLog(QStringLiteral("second line\n"));
        // Appended text reaches the widget through the event loop, so it has to run before the
        // text is read.
        QCoreApplication::processEvents();
        // The window opened the session log: its header shows first, then the lines.
        const QString shown = window.logView()->toPlainText();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("\n\n###  Session has started "))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("\n\nfirst line\nsecond line\n"))) << shown.toStdString();

        window.clearLogViewButton()->click();
        // Clearing is checked after the event loop has run, so text still on its way would show up
        // here.
        QCoreApplication::processEvents();
        EXPECT_TRUE(window.logView()->toPlainText().isEmpty());
        EXPECT_TRUE(window.logView()->isReadOnly());

        drawer.toggleLogWindow();
        EXPECT_FALSE(window.isVisible());
    }
    // A window that is gone is no longer the view.
    EXPECT_EQ(drawer.view(), nullptr);
}
