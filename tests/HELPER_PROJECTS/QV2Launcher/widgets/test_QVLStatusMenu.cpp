// The launcher's tray icon and menu as the launcher program makes them: over the controller of the
// launcher in the built bundle, with the state of its store.
#include "QVLMainController.h"
#include "QVLStatusMenu.h"

#include "NoDesktopHandlers.h"
#include "TestSupport.h"

#include "platform/PropertyList.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Takes the URLs the desktop would open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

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

    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &recorder, "open");
    feedback->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    ASSERT_EQ(recorder.opened.size(), 1);
    const QUrl mail = recorder.opened.first();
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

    testsupport::ScopedNoDesktopHandlers noHandlers;
    testsupport::MessageBoxReader boxes;
    feedback->trigger();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown.first().text, QStringLiteral("Send Feedback..."));
    const QString text = boxes.shown.first().informativeText;
    EXPECT_TRUE(text.startsWith(QStringLiteral("No program sends mail here. Write to:\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1Char('@'))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("(build %1)").arg(controller.bundleVersionText()))) << text.toStdString();
}

#include "test_QVLStatusMenu.moc"
