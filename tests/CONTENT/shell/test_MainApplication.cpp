// The real program, started from its bundle offscreen in a temporary home: what start-up writes,
// what a SIGTERM leaves behind, and a backup that its schedule tick starts. Every wait is for a file's
// content or the program's end, never a fixed time.
#include "IBackup3.h"
#include "ICommon.h"
#include "IBackup3Container.h"
#include "ILocation.h"
#include "IVolumeBase.h"
#include "LinuxVolumeSource.h"
#include "ScheduleDate.h"
#include "VolumeBaseLocationSource.h"

#include "platform/MountTable.h"
#include "platform/PropertyList.h"

#include "../General/WorkspaceFixture.h"
#include "LauncherConnect.h"
#include "ScopedImages.h"
#include "SilentKeyring.h"
#include "TestSupport.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSysInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/utsname.h>

namespace {

class MainApplication : public WorkspaceFixture {
protected:
    void TearDown() override
    {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(10000);
        }
        WorkspaceFixture::TearDown();
    }

    QString logsFolder() const { return workspace() + QStringLiteral("/Logs"); }
    QString sessionLog() const { return logsFolder() + QStringLiteral("/SessionLog.txt"); }

    // The full log of the run ("log_<time>.txt"); empty until there is one.
    QString fullLogPath() const
    {
        const QStringList logs = QDir(logsFolder()).entryList({QStringLiteral("log_*.txt")}, QDir::Files, QDir::Name);
        return logs.isEmpty() ? QString() : logsFolder() + QLatin1Char('/') + logs.last();
    }
    // Once the program has quit, the bundle's log packer replaces the text by its packed copy.
    QByteArray fullLog() const
    {
        const QString path = fullLogPath();
        QFile text(path);
        if (!path.isEmpty() && text.open(QIODevice::ReadOnly))
            return text.readAll();
        const QStringList packed = QDir(logsFolder()).entryList({QStringLiteral("log_*.tgz")}, QDir::Files, QDir::Name);
        QByteArray unpacked;
        if (!packed.isEmpty())
            testsupport::runTool(QStringLiteral("tar"), {QStringLiteral("-xzOf"), logsFolder() + QLatin1Char('/') + packed.last()},
                                 &unpacked);
        return unpacked;
    }

    void start(const QMap<QString, QString>& extraEnv = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("MV_HOME"), home());
        env.insert(QStringLiteral("HOME"), home());
        // The desktop entry goes to the data folder of this home.
        env.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
        env.remove(QStringLiteral("XPC_SERVICE_NAME"));
        for (auto it = extraEnv.cbegin(); it != extraEnv.cend(); ++it)
            env.insert(it.key(), it.value());
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(testsupport::bundlePath() + QStringLiteral("/Contents/MacOS/Mellorin Vessora"), {});
        ASSERT_TRUE(app.waitForStarted(10000));
    }

    // Waits until the full log holds the text (the program writes it when it gets there).
    bool waitForFullLog(const QByteArray& text, int timeoutMs = 60000)
    {
        return QTest::qWaitFor([&] { return fullLog().contains(text) || app.state() == QProcess::NotRunning; },
                               timeoutMs)
               && fullLog().contains(text);
    }

    void terminate()
    {
        ASSERT_TRUE(testsupport::waitUntilCatches(app.processId(), SIGTERM));
        ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
        ASSERT_TRUE(app.waitForFinished(30000));
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);
    }

    QProcess app;
};

} // namespace

TEST_F(MainApplication, StartsInOrderAndQuitsInOrderOnSigterm)
{
    // The stored kit and a session log longer than what is kept.
    ASSERT_TRUE(QDir().mkpath(logsFolder()));
    ASSERT_TRUE(platform::PropertyList::writeFile(prefsFile(), QVariantMap{{QStringLiteral("SelectedFunctionKit"), 3},
                                                                          {QStringLiteral("CollectLogs"), true}}));
    QByteArray session;
    for (int i = 0; i < 1500; ++i)
        session += "old line " + QByteArray::number(i) + '\n';
    ASSERT_TRUE(testsupport::writeFile(sessionLog(), session));

    start();
    ASSERT_TRUE(waitForFullLog("Workspace folder: ")) << fullLog().toStdString();
    ASSERT_TRUE(waitForFullLog("version: ")) << fullLog().toStdString();
    const QByteArray startLog = fullLog();
    EXPECT_TRUE(startLog.contains("Workspace folder: " + QFile::encodeName(workspace()) + '\n'));
    // The header names the real system: the distribution of os-release, uname's kernel and machine,
    // and the toolkit's version.
    struct utsname system {};
    ASSERT_EQ(::uname(&system), 0);
    // The toolkit's name of the machine ("x86_64", "arm64" for uname's "aarch64").
    const QString machine = QSysInfo::currentCpuArchitecture();
    EXPECT_TRUE(QString::fromLatin1(system.machine).startsWith(machine.left(3) == QLatin1String("arm") ? "aarch64" : machine))
        << system.machine;
    const QString header = QStringLiteral("System: %1, kernel %2, %3, Qt %4\n")
                               .arg(ICommon::distributionName(), QString::fromLatin1(system.release), machine,
                                    QString::fromLatin1(qVersion()));
    EXPECT_TRUE(QString::fromUtf8(startLog).contains(header)) << startLog.toStdString();
    EXPECT_FALSE(startLog.contains("Mac OS")) << startLog.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("Mellorin Vessora version: \\S+ \\(%1\\), build \\S+\n\n").arg(machine))
                    .match(QString::fromUtf8(startLog))
                    .hasMatch())
        << startLog.toStdString();
    // The version lines come after the workspace line, once the late set-up is done.
    EXPECT_LT(startLog.indexOf("Workspace folder: "), startLog.indexOf("System: "));

    terminate();
    const QByteArray endLog = fullLog();
    // Between them, while the launcher is in use, the next dates that go to it.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\.\\.\\.\nClosing\\.\\.\\.\n(Next schedule dates:\n(.*\n)*?Date for autostart:\t.*\n)?"
                                                  "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d Exit\n$"))
                    .match(QString::fromUtf8(endLog))
                    .hasMatch())
        << endLog.toStdString();

    QVariantMap prefs;
    ASSERT_TRUE(platform::PropertyList::readDictionary(prefsFile(), &prefs));
    EXPECT_EQ(prefs.value(QStringLiteral("SelectedFunctionKit")).toLongLong(), 3);
    EXPECT_EQ(prefs.value(QStringLiteral("MainWindowFrame")).toList().size(), 4);
    EXPECT_TRUE(prefs.contains(QStringLiteral("QVCurrentBackupName")));
    EXPECT_TRUE(prefs.value(QStringLiteral("QVLastRunningPath")).toString().endsWith(QStringLiteral("/Mellorin Vessora")));

    const QList<QByteArray> lines = testsupport::readFile(sessionLog()).split('\n');
    EXPECT_LE(lines.size(), 1001);
    EXPECT_TRUE(lines.contains("old line 1499"));
    EXPECT_FALSE(lines.contains("old line 0"));
}

TEST_F(MainApplication, SigintQuitsInOrderToo)
{
    start();
    ASSERT_TRUE(waitForFullLog("version: ")) << fullLog().toStdString();
    ASSERT_TRUE(testsupport::waitUntilCatches(app.processId(), SIGINT));
    ::kill(static_cast<pid_t>(app.processId()), SIGINT);
    ASSERT_TRUE(app.waitForFinished(30000));
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(fullLog().endsWith(" Exit\n")) << fullLog().toStdString();
}

// The frame a window saved with QWidget::saveGeometry (its first rectangle), read without a widget:
// restoring it would move it onto the screen and hide where it was.
QRect savedFrame(const QByteArray& geometry)
{
    QDataStream stream(geometry);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    QRect frame;
    stream >> magic >> major >> minor >> frame;
    return stream.status() == QDataStream::Ok && magic == 0x1D9D0CB ? frame : QRect();
}

// A first start (nothing stored) on a screen narrower than the main window and the log window side
// by side: every window opens wholly inside the screen's available geometry, and the desktop entry
// with the application's icon is installed for the desktop.
TEST_F(MainApplication, AFirstStartOpensEveryWindowInsideTheScreenAndInstallsTheDesktopEntry)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    start();
    ASSERT_TRUE(waitForFullLog("version: ")) << fullLog().toStdString();
    terminate();

    QVariantMap prefs;
    ASSERT_TRUE(platform::PropertyList::readDictionary(prefsFile(), &prefs));
    const QVariantList main = prefs.value(QStringLiteral("MainWindowFrame")).toList();
    ASSERT_EQ(main.size(), 4);
    const QRect mainFrame(main.at(0).toInt(), main.at(1).toInt(), main.at(2).toInt(), main.at(3).toInt());
    EXPECT_TRUE(available.contains(mainFrame)) << mainFrame.x() << "," << mainFrame.y();
    // The log window shows at a first start, beside the main window where the screen allows.
    const QSettings defaults(home() + QStringLiteral("/.config/Mellorin/Mellorin Vessora.conf"), QSettings::IniFormat);
    const QRect logFrame = savedFrame(defaults.value(QStringLiteral("NSWindow Frame LogWindow")).toByteArray());
    ASSERT_TRUE(logFrame.isValid()) << defaults.allKeys().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(available.contains(logFrame)) << logFrame.x() << "," << logFrame.y() << " " << logFrame.width() << "x"
                                              << logFrame.height();

    const QString entry = home() + QStringLiteral("/.local/share/applications/com.mellorin.MellorinVessora.desktop");
    const QByteArray text = testsupport::readFile(entry);
    EXPECT_TRUE(text.contains("Icon=com.mellorin.MellorinVessora\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("/Contents/MacOS/Mellorin Vessora\"\n")) << text.toStdString();
    EXPECT_EQ(testsupport::readFile(home() + QStringLiteral("/.local/share/icons/hicolor/scalable/apps/"
                                                            "com.mellorin.MellorinVessora.svg")),
              testsupport::readFile(testsupport::bundlePath() + QStringLiteral("/Contents/Resources/AppIcon.svg")));
}

// The launcher's menu opens the preferences while the keyring never answers (a stand-in on a bus of the
// test's own): the program does not hang in the keyring's look-up and quits on SIGTERM at once, the
// look-up still unanswered.
TEST_F(MainApplication, PreferencesWithAKeyringThatNeverAnswersLeaveTheProgramQuittingAtOnce)
{
    testsupport::SilentKeyring keyring(QStringLiteral(MV_SECRET_STANDIN));
    ASSERT_TRUE(keyring.isReady()) << "no private bus or stand-in";
    // The launcher, on that bus, answers the program's start request with "Preferences..." of its menu.
    QProcess launcher;
    QProcessEnvironment launcherEnv = QProcessEnvironment::systemEnvironment();
    launcherEnv.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.busAddress());
    launcher.setProcessEnvironment(launcherEnv);
    launcher.start(QStringLiteral(MV_CONNECT_PEER), {QString(), QStringLiteral("0"), QStringLiteral("0"),
                                                      QStringLiteral("1"), QString::number(lrStatusMenu), QStringLiteral("4")});
    ASSERT_TRUE(launcher.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher.canReadLine() || launcher.state() == QProcess::NotRunning; }, 20000));
    ASSERT_EQ(launcher.readLine().trimmed(), QByteArray("ready"));

    start({{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.busAddress()},
           {QStringLiteral("XPC_SERVICE_NAME"), QStringLiteral("com.apple.xpc.launchd.oneshot.com.mellorin.MellorinVessora")}});
    // The dialog's look-up reached the keyring, which never answers it.
    EXPECT_TRUE(keyring.nextCall(60000).startsWith("call "));
    QElapsedTimer sinceTheCall;
    sinceTheCall.start();
    ASSERT_TRUE(testsupport::waitUntilCatches(app.processId(), SIGTERM));
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    // A program that waited for the look-up could not end before the bus gives up on the call, 25 s
    // after it was made; a busy machine may take its time to quit, but ends before that.
    constexpr qint64 busCallLimitMs = 25000;
    constexpr qint64 marginMs = 2000;
    ASSERT_TRUE(app.waitForFinished(static_cast<int>(qMax<qint64>(0, busCallLimitMs - marginMs - sinceTheCall.elapsed()))))
        << "still running " << sinceTheCall.elapsed() << " ms after the keyring call";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(keyring.isStandInRunning());
    launcher.closeWriteChannel();
    launcher.waitForFinished(10000);
}

// Root only: the destination is a loop-mounted volume, as a real backup disk would be.
TEST_F(MainApplication, TheScheduleTickStartsADueBackupAndItsResultReachesTheLogWindow)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts)";
    testsupport::ScopedLoopImage disk(QStringLiteral("MVDEST"), QStringLiteral("mnt"), QStringLiteral("32M"));
    ASSERT_TRUE(disk.isMounted()) << disk.error().toStdString();
    QTemporaryDir sources;
    ASSERT_TRUE(testsupport::writeFile(sources.filePath(QStringLiteral("data/a.txt")), "alpha"));

    // The project list as the program keeps it, made with the program's own classes.
    makeBundle({{QStringLiteral("Pref identifier"), QStringLiteral("com.mellorin.MellorinVessora")}});
    ASSERT_TRUE(QDir().mkpath(workspace() + QStringLiteral("/Backups")));
    {
        IVolumeBase volumes(std::make_unique<LinuxVolumeSource>());
        ASSERT_TRUE(volumes.fill());
        ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(volumes));
        IBackup3Container list;
        IBackup3* project = list.createNewBackup3(QStringLiteral("Docs"));
        ILocationPtr source = ILocation::create();
        ASSERT_TRUE(source->setupWithPath(sources.filePath(QStringLiteral("data"))));
        project->addSrcLocation(source);
        ILocationPtr dest = ILocation::create();
        ASSERT_TRUE(dest->setupWithPath(disk.mountPoint()));
        project->setDestLocation(dest);
        project->setUseAdminPrivileges(false);
        project->setBackupTargetType(kB3TargetFolder);
        project->setScheduled(true);
        project->setScheduleIntervalType(CBSchedDaily);
        const QDateTime due = QDateTime::currentDateTime().addSecs(-120);
        project->setScheduleTimeHHMM(static_cast<qint16>(due.time().hour()), static_cast<qint16>(due.time().minute()));
        project->setNextProcessDate(due);
        ASSERT_TRUE(list.save());
        ILocationVolumeSource::setShared(nullptr);
    }
    platform::Bundle::setMainBundlePath(QString());
    // The scheduler is on.
    ASSERT_TRUE(platform::PropertyList::writeFile(prefsFile(), QVariantMap{{QStringLiteral("ScheduleEnabled"), true},
                                                                          {QStringLiteral("CollectLogs"), true}}));

    start({{QStringLiteral("MV_SCHEDULE_TICK_MSECS"), QStringLiteral("300")}});
    const bool ended = QTest::qWaitFor(
        [&] {
            const QByteArray log = testsupport::readFile(sessionLog());
            return log.contains("Backup was successful") || log.contains("Backup failed")
                   || app.state() == QProcess::NotRunning;
        },
        120000);
    const QByteArray log = testsupport::readFile(sessionLog());
    ASSERT_TRUE(ended) << log.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\d\\d:\\d\\d:\\d\\d \"Docs\" .*Backup was successful\n"))
                    .match(QString::fromUtf8(log))
                    .hasMatch())
        << log.toStdString();
    EXPECT_TRUE(fullLog().contains("Started by scheduler")) << fullLog().toStdString();
    terminate();

    // The version is on the destination, and the saved list knows it.
    const QStringList projectFolders = QDir(disk.mountPoint()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_FALSE(projectFolders.isEmpty());
    QVariant saved;
    ASSERT_TRUE(platform::PropertyList::readFile(workspace() + QStringLiteral("/Backups/Projects.plist"), &saved));
    EXPECT_TRUE(QString::fromUtf8(testsupport::readFile(workspace() + QStringLiteral("/Backups/Projects.plist")))
                    .contains(QStringLiteral("b3_")));
}
