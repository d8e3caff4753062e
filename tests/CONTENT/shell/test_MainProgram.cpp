#include "IQV3MainWindow.h"
#include "MainMenu.h"
#include "MainWndController.h"
#include "MainWndControllerMenus.h"
#include "MainWndControllerWindow.h"
#include "MainProgramRun.h"
#include "QVLog.h"

#include "TestSupport.h"

#include "platform/PropertyList.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

TEST(MainWindow, IsTitledAndItsQuitCommandQuits)
{
    // The quit runs the hub's orderly shutdown: in a home of its own, with a hub of its own.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray oldHome = qgetenv("MV_HOME");
    qputenv("MV_HOME", QFile::encodeName(home.path()));
    MainWndController hub;
    QObject::connect(&hub, &MainWndController::quitRequested, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    MainWndControllerWindow windowController;
    MainWndControllerMenus menus;
    MainMenu menu(&windowController, &menus, &hub);
    hub.setMainWindowView(&menu);
    menu.createMainWindow();
    IQV3MainWindow& window = *menu.mainWindow3();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Mellorin Vessora"));
    EXPECT_GE(window.minimumWidth(), IQV3MainWindow::kMinimumWidth);
    EXPECT_GE(window.minimumHeight(), IQV3MainWindow::kMinimumHeight);

    auto* quit = window.findChild<QAction*>(QStringLiteral("actionQuit"));
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcut(), QKeySequence(QKeySequence::Quit));

    // The quit command ends the event loop.
    QTimer::singleShot(0, quit, &QAction::trigger);
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [] { QApplication::exit(1); });
    failsafe.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(hub.isQuitDialogUsed());
    g_appClosing.store(false);
    if (oldHome.isNull())
        qunsetenv("MV_HOME");
    else
        qputenv("MV_HOME", oldHome);
}

using shelltest::runUntilSignal;

// The real program, started from its bundle: it shows its window and ends cleanly on SIGTERM, SIGINT
// and SIGHUP (the terminal that started it closed), with the preferences of its quit written whole.
TEST(MainProgram, StartsAndQuitsInOrderOnTermination)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        QProcess app;
        QTemporaryDir home; // the program makes its workspace there
        ASSERT_NO_FATAL_FAILURE(runUntilSignal(app, home.path(), sig));
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);
        const QString workspace = home.path() + QStringLiteral("/.local/share/Mellorin Vessora");
        EXPECT_TRUE(QFileInfo(workspace + QStringLiteral("/Backups")).isDir());
        QVariantMap prefs;
        ASSERT_TRUE(platform::PropertyList::readDictionary(workspace + QStringLiteral("/MainPrefs.plist"), &prefs));
        EXPECT_TRUE(prefs.contains(QStringLiteral("MainWindowFrame"))) << prefs.keys().join(u' ').toStdString();
        EXPECT_TRUE(prefs.contains(QStringLiteral("SelectedFunctionKit"))) << prefs.keys().join(u' ').toStdString();
    }
}

// The real program collects its full log; once it has quit, the bundle's packer leaves the log
// packed beside the others.
TEST(MainProgram, ItsFullLogIsPackedAfterItQuits)
{
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString workspace = home.path() + QStringLiteral("/.local/share/Mellorin Vessora");
        ASSERT_TRUE(QDir().mkpath(workspace));
        ASSERT_TRUE(platform::PropertyList::writeFile(workspace + QStringLiteral("/MainPrefs.plist"),
                                                      QVariantMap{{QStringLiteral("CollectLogs"), true}}));
        QProcess app;
        ASSERT_NO_FATAL_FAILURE(runUntilSignal(app, home.path(), sig));
        EXPECT_EQ(app.exitCode(), 0);

        const QDir logs(workspace + QStringLiteral("/Logs"));
        const auto packed = [&logs] { return logs.entryList({QStringLiteral("log_*.tgz")}, QDir::Files); };
        ASSERT_TRUE(QTest::qWaitFor([&] { return !packed().isEmpty(); }, 30000)) << logs.entryList().join(u' ').toStdString();
        // The text log is gone only once its archive is complete; it holds the session's last line.
        ASSERT_TRUE(QTest::qWaitFor([&] { return logs.entryList({QStringLiteral("log_*.txt")}, QDir::Files).isEmpty(); }, 30000));
        QByteArray text;
        ASSERT_TRUE(testsupport::runTool(QStringLiteral("tar"), {QStringLiteral("-xzOf"), logs.filePath(packed().first())}, &text));
        EXPECT_TRUE(text.contains("Exit")) << text.toStdString();
    }
}
