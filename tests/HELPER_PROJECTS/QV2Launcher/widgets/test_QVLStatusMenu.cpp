// The launcher's tray icon and menu as the launcher program makes them: over the controller of the
// launcher in the built bundle, with the state of its store.
#include "QVLMainController.h"
#include "QVLStatusMenu.h"

#include "NoDesktopHandlers.h"
#include "TestSupport.h"

#include "platform/PropertyList.h"
#include "platform/UrlOpener.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

namespace {

QAction* actionTitled(QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

} // namespace

TEST(LauncherTray, TheIconIsMadeWithoutATrayAndFeedbackWritesToTheBundlesAddress)
{
    // The test runs offscreen: there is no tray, as for a launcher started before the desktop's panel.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString launcher = testsupport::bundlePath() + QStringLiteral("/Contents/Library/LoginItems/MVRLauncher.app");
    ASSERT_TRUE(platform::PropertyList::writeFile(data.filePath(QStringLiteral("MVRLauncher.plist")),
                                                  QVariantMap{{QStringLiteral("AgentState"), asStatusMenuOn}}));
    QVLMainController::Setup setup;
    setup.dataFolder = data.path();
    setup.launcherBundlePath = launcher;
    setup.autostartFilePath = data.filePath(QStringLiteral("autostart.desktop"));
    setup.homeFolder = data.path();
    setup.watchMounts = false;
    QVLMainController controller(setup);
    QVLStatusMenu menu(&controller);
    controller.setStatusMenuView(&menu);
    controller.loadData();

    ASSERT_TRUE(menu.hasStatusItem());
    ASSERT_NE(menu.statusBarMenu(), nullptr);
    QAction* feedback = actionTitled(menu.statusBarMenu(), QStringLiteral("Send Feedback..."));
    ASSERT_NE(feedback, nullptr);

    // The desktop's opener takes it.
    std::optional<testsupport::ScopedStandInOpener> opener(std::in_place, 0);
    ASSERT_TRUE(opener->isMade());
    testsupport::MessageBoxReader boxes;
    feedback->trigger();
    // The opener's answer comes on the event loop.
    ASSERT_TRUE(QTest::qWaitFor([] { return platform::UrlOpener::pendingCount() == 0; }, 20000));
    const QStringList opened = opener->opened();
    opener.reset();
    EXPECT_TRUE(boxes.shown.isEmpty());
    ASSERT_EQ(opened.size(), 1);
    const QUrl mail(opened.first());
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    EXPECT_FALSE(mail.path().isEmpty());
    // The subject ends with the launcher's build.
    EXPECT_TRUE(mail.toString(QUrl::FullyDecoded).endsWith(QStringLiteral("(build %1)").arg(controller.bundleVersionText())))
        << mail.toString().toStdString();

    // The menu goes with the status-menu bit.
    QVAgentState off = controller.agentState();
    off.setOff(asStatusMenuOn);
    controller.setAgentState(off);
    menu.removeStatusMenu();
    EXPECT_FALSE(menu.hasStatusItem());
}

// Without a mail program, "Send Feedback..." shows where to write instead of doing nothing.
TEST(LauncherTray, WithoutAMailProgramFeedbackShowsTheAddress)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ASSERT_TRUE(platform::PropertyList::writeFile(data.filePath(QStringLiteral("MVRLauncher.plist")),
                                                  QVariantMap{{QStringLiteral("AgentState"), asStatusMenuOn}}));
    QVLMainController::Setup setup;
    setup.dataFolder = data.path();
    setup.launcherBundlePath = testsupport::bundlePath() + QStringLiteral("/Contents/Library/LoginItems/MVRLauncher.app");
    setup.autostartFilePath = data.filePath(QStringLiteral("autostart.desktop"));
    setup.homeFolder = data.path();
    setup.watchMounts = false;
    QVLMainController controller(setup);
    QVLStatusMenu menu(&controller);
    controller.setStatusMenuView(&menu);
    controller.loadData();
    ASSERT_NE(menu.statusBarMenu(), nullptr);
    QAction* feedback = actionTitled(menu.statusBarMenu(), QStringLiteral("Send Feedback..."));
    ASSERT_NE(feedback, nullptr);

    // No opener at all, or one that starts and finds no mail program (Debian's exits 3).
    for (const bool standIn : {false, true}) {
        SCOPED_TRACE(standIn ? "an opener that exits 3" : "no opener");
        std::optional<testsupport::ScopedNoDesktopHandlers> noHandlers;
        std::optional<testsupport::ScopedStandInOpener> failing;
        if (standIn)
            failing.emplace(3);
        else
            noHandlers.emplace();
        testsupport::MessageBoxReader boxes;
        feedback->trigger();
        ASSERT_TRUE(QTest::qWaitFor([] { return platform::UrlOpener::pendingCount() == 0; }, 20000));
        if (standIn)
            EXPECT_EQ(failing->opened().size(), 1);
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown.first().text, QStringLiteral("Send Feedback..."));
        const QString text = boxes.shown.first().informativeText;
        EXPECT_TRUE(text.startsWith(QStringLiteral("No program sends mail here. Write to:\n"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1Char('@'))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("(build %1)").arg(controller.bundleVersionText()))) << text.toStdString();
    }
}

