// The real program, started from its bundle as a user who is not root, on an X server of the test's
// own: a scheduled backup with administrator rights and no kept password opens the administrator's
// password window (the rights come through the real sudo). A SIGTERM (logout) then closes the window
// as its Cancel and ends the run once; the program exits within seconds with the list saved and one
// session header in its log, which says why the run ended. Needs root to make the user, Xvfb and
// xdotool to see the window.
#include "X11Windows.h"
#include "CBackup.h"
#include "CBackupContainer.h"
#include "IBackup3.h"
#include "IBackup3Container.h"
#include "ILocation.h"
#include "IVolumeBase.h"
#include "LinuxVolumeSource.h"
#include "ScheduleDate.h"
#include "VolumeBaseLocationSource.h"

#include "../CONTENT/archive/ArchiveTestTools.h"
#include "platform/Bundle.h"
#include "platform/PropertyList.h"

#include "../CONTENT/General/WorkspaceFixture.h"
#include "ScopedSudoUser.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::ScopedSudoUser;

namespace {

const QByteArray kPassword = "c0rrect horse $ 'battery'";

class UserQuitDuringAdminPassword : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::isRoot())
            GTEST_SKIP() << "needs root to make a user with sudo rights";
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "needs Xvfb and xdotool (scripts/install-deps)";
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
        m_user = std::make_unique<ScopedSudoUser>(kPassword, QStringList{QStringLiteral("ALL=(root) ALL")});
        ASSERT_TRUE(m_user->isValid()) << m_user->error().toStdString();
        m_home = m_dir.path() + QStringLiteral("/home");
        ASSERT_TRUE(QDir().mkpath(m_home));

        ASSERT_TRUE(m_xserver.start()) << "the X server did not start";
        m_display = m_xserver.display();
    }

    void TearDown() override
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished(10000);
        }
        m_xserver.stop();
        platform::Bundle::setMainBundlePath(QString());
        // The program leaves its log packer behind as it quits: the user goes once nothing of theirs
        // runs (the system keeps a user whose processes run).
        if (m_user && m_user->isValid())
            EXPECT_TRUE(QTest::qWaitFor([this] { return !runsAsUser(); }, 30000)) << "a process of the user still runs";
    }

    // Whether a process of the user runs.
    bool runsAsUser() const
    {
        const QByteArray uid = QByteArray::number(m_user->uid());
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            entry.toInt(&number);
            if (!number)
                continue;
            for (const QByteArray& line : testsupport::readFile(QStringLiteral("/proc/") + entry + QStringLiteral("/status")).split('\n'))
                if (line.startsWith("Uid:") && line.simplified().split(' ').value(1) == uid)
                    return true;
        }
        return false;
    }

    QString workspace() const { return m_home + QStringLiteral("/.local/share/Mellorin Vessora"); }
    QString listFile() const { return workspace() + QStringLiteral("/Backups/Projects.plist"); }
    QString sessionLog() const { return workspace() + QStringLiteral("/Logs/SessionLog.txt"); }

    // The program's preferences (scheduler on, full logs, the kit shown) in the user's workspace, and
    // a bundle under the program's identifier, so that the list is written where the program reads
    // it: in the user's home.
    void writeProgramSettings(int kit)
    {
        ASSERT_TRUE(QDir().mkpath(workspace() + QStringLiteral("/Backups")));
        ASSERT_TRUE(platform::PropertyList::writeFile(workspace() + QStringLiteral("/MainPrefs.plist"),
                                                      QVariantMap{{QStringLiteral("ScheduleEnabled"), true},
                                                                  {QStringLiteral("CollectLogs"), true},
                                                                  {QStringLiteral("SelectedFunctionKit"), kit}}));
        const QString bundle = m_dir.path() + QStringLiteral("/T.app");
        ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Contents/Resources")));
        ASSERT_TRUE(platform::PropertyList::writeFile(
            bundle + QStringLiteral("/Contents/Info.plist"),
            QVariantMap{{QStringLiteral("Pref identifier"), QStringLiteral("com.mellorin.MellorinVessora")}}));
        platform::Bundle::setMainBundlePath(bundle);
    }

    // Everything in the home, made by root here, goes to the user.
    void handHomeToUser()
    {
        QStringList below{m_home};
        for (QDirIterator it(m_home, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
             it.hasNext();)
            below << it.next();
        for (const QString& path : below)
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), m_user->uid(), m_user->gid()), 0) << path.toStdString();
        ASSERT_EQ(::chmod(QFile::encodeName(m_home).constData(), 0700), 0);
    }

    // One scheduled project with administrator rights, due now, from the user's folder into one only
    // root may write to; the user's home and workspace are the user's own.
    void makeProject()
    {
        const QString source = m_dir.path() + QStringLiteral("/src");
        ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/one.txt"), "one"));
        const QString dest = m_dir.path() + QStringLiteral("/dest");
        ASSERT_TRUE(QDir().mkpath(dest));
        ASSERT_NO_FATAL_FAILURE(writeProgramSettings(1));
        {
            ScopedEnv home("MV_HOME", QFile::encodeName(m_home));
            IVolumeBase volumes(std::make_unique<LinuxVolumeSource>());
            ASSERT_TRUE(volumes.fill());
            ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(volumes));
            const auto unshare = qScopeGuard([] { ILocationVolumeSource::setShared(nullptr); });
            IBackup3Container list;
            IBackup3* project = list.createNewBackup3(QStringLiteral("Rooted"));
            ILocationPtr from = ILocation::create();
            ASSERT_TRUE(from->setupWithPath(source));
            project->addSrcLocation(from);
            ILocationPtr into = ILocation::create();
            ASSERT_TRUE(into->setupWithPath(dest));
            project->setDestLocation(into);
            project->setUseAdminPrivileges(true);
            project->setBackupTargetType(kB3TargetFolder);
            project->setScheduled(true);
            project->setScheduleIntervalType(CBSchedDaily);
            const QDateTime when = QDateTime::currentDateTime().addSecs(-120);
            project->setScheduleTimeHHMM(qint16(when.time().hour()), qint16(when.time().minute()));
            project->setNextProcessDate(when);
            ASSERT_TRUE(list.save());
        }
        platform::Bundle::setMainBundlePath(QString());
        ASSERT_NO_FATAL_FAILURE(handHomeToUser());
    }

    // One scheduled archive project with administrator rights, due now, from the user's folder into
    // an archive folder of root's (made by an earlier run with the rights).
    void makeArchiveProject()
    {
        const QString source = m_dir.path() + QStringLiteral("/src");
        ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/one.txt"), "one"));
        const QString dest = m_dir.path() + QStringLiteral("/dest");
        ASSERT_TRUE(QDir().mkpath(dest + QStringLiteral("/Rooted archives")));
        ASSERT_NO_FATAL_FAILURE(writeProgramSettings(2));
        {
            ScopedEnv home("MV_HOME", QFile::encodeName(m_home));
            IVolumeBase volumes(std::make_unique<LinuxVolumeSource>());
            ASSERT_TRUE(volumes.fill());
            ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(volumes));
            const auto unshare = qScopeGuard([] { ILocationVolumeSource::setShared(nullptr); });
            CBackupContainer::checkCreateAppSupportPath();
            CBackupContainer& container = CBackupContainer::m_globalBackupContainer;
            CBackup* project = container.addNewBackup(QStringLiteral("Rooted Archive"));
            ASSERT_NE(project, nullptr);
            project->setFileName(QStringLiteral("Rooted archives"));
            project->setUseAdminRights(true);
            ILocationPtr into = ILocation::create();
            ASSERT_TRUE(into->setupWithPath(dest));
            project->setLocation(into.get(), true);
            project->setBackupMethod(bmFull);
            ASSERT_NE(project->addItemFromDisk(source), nullptr);
            ASSERT_TRUE(archivetest::saveDueDaily(project, QDateTime::currentDateTime().addSecs(-120)));
        }
        platform::Bundle::setMainBundlePath(QString());
        ASSERT_NO_FATAL_FAILURE(handHomeToUser());
    }

    // The program from the built bundle, as the user, with nothing of root's environment.
    void startProgram()
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin"));
        env.insert(QStringLiteral("HOME"), m_home);
        env.insert(QStringLiteral("MV_HOME"), m_home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("TMPDIR"), m_home);
        env.insert(QStringLiteral("USER"), m_user->name());
        env.insert(QStringLiteral("LOGNAME"), m_user->name());
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("MV_SCHEDULE_TICK_MSECS"), QStringLiteral("1000"));
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::ForwardedChannels);
        m_app.start(QStringLiteral("/usr/bin/setpriv"),
                    {QStringLiteral("--reuid"), QString::number(m_user->uid()), QStringLiteral("--regid"),
                     QString::number(m_user->gid()), QStringLiteral("--init-groups"), QStringLiteral("--"),
                     testsupport::bundlePath() + QStringLiteral("/Contents/MacOS/Mellorin Vessora")});
        ASSERT_TRUE(m_app.waitForStarted(10000));
        ASSERT_TRUE(testsupport::waitUntilCatches(m_app.processId(), SIGTERM));
    }

    QByteArray x11Tool(const QString& program, const QStringList& arguments)
    {
        return testsupport::x11Tool(m_display, program, arguments);
    }

    // Whether a dialog window of that title shows, waiting for it up to the limit.
    bool dialogShows(const QString& title, int limitMs)
    {
        return testsupport::x11DialogShows(m_display, title, limitMs,
                                           [this] { return m_app.state() == QProcess::Running; });
    }

    QTemporaryDir m_dir;
    std::unique_ptr<ScopedSudoUser> m_user;
    QString m_home;
    testsupport::ScopedXServer m_xserver;
    QString m_display;
    QProcess m_app;
};

} // namespace

TEST_F(UserQuitDuringAdminPassword, ASigtermWhileAScheduledRunAsksForThePasswordClosesItAndQuitsInOrder)
{
    ASSERT_NO_FATAL_FAILURE(makeProject());
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_TRUE(dialogShows(QStringLiteral("Authorization"), 60000))
        << "no password window: " << testsupport::readFile(sessionLog()).toStdString();

    ::kill(pid_t(m_app.processId()), SIGTERM);
    // Within seconds: nobody is waited for any more.
    ASSERT_TRUE(m_app.waitForFinished(15000)) << "the program did not quit: "
                                              << testsupport::readFile(sessionLog()).toStdString();
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app.exitCode(), 0);

    // The list was saved after the run began: the project's next run lies ahead.
    QVariantMap list;
    ASSERT_TRUE(platform::PropertyList::readDictionary(listFile(), &list));
    const QVariantList projects = list.value(QLatin1String(cnsB3Backups3)).toList();
    ASSERT_EQ(projects.size(), 1);
    EXPECT_GT(projects.first().toMap().value(QLatin1String(cnsB3NextDate)).toDateTime(), QDateTime::currentDateTime())
        << testsupport::readFile(listFile()).toStdString();
    // Nothing was copied without the rights.
    EXPECT_TRUE(QDir(m_dir.path() + QStringLiteral("/dest")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    // One session, the run ended once, and why.
    const QString log = QString::fromUtf8(testsupport::readFile(sessionLog()));
    EXPECT_EQ(log.count(QStringLiteral("Session has started")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Terminated by user")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Quitting: the open question was answered Cancel"))) << log.toStdString();
    EXPECT_LT(log.indexOf(QStringLiteral("Quitting: the open question")), log.indexOf(QStringLiteral("Terminated by user")))
        << log.toStdString();
}

// The same for a scheduled archive build with administrator rights: the SIGTERM closes the
// Authorization window as its Cancel, and the build ends once, as the user's quit and not as a
// failure, before the log closes; the log holds one session header and no second account of it.
TEST_F(UserQuitDuringAdminPassword, ASigtermWhileAnArchiveBuildAsksForThePasswordEndsItOnceAndQuitsInOrder)
{
    ASSERT_NO_FATAL_FAILURE(makeArchiveProject());
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_TRUE(dialogShows(QStringLiteral("Authorization"), 60000))
        << "no password window: " << testsupport::readFile(sessionLog()).toStdString();

    ::kill(pid_t(m_app.processId()), SIGTERM);
    ASSERT_TRUE(m_app.waitForFinished(15000)) << "the program did not quit: "
                                              << testsupport::readFile(sessionLog()).toStdString();
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app.exitCode(), 0);
    EXPECT_TRUE(QDir(m_dir.path() + QStringLiteral("/dest/Rooted archives"))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());

    const QString log = QString::fromUtf8(testsupport::readFile(sessionLog()));
    EXPECT_EQ(log.count(QStringLiteral("Session has started")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Terminated by user")), 1) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Failed"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("has failed"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Quitting: the open question was answered Cancel"))) << log.toStdString();
    EXPECT_LT(log.indexOf(QStringLiteral("Quitting: the open question")), log.indexOf(QStringLiteral("Terminated by user")))
        << log.toStdString();
}
