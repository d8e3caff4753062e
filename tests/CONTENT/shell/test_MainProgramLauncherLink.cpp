// The real application and the launcher: one instance per session, the build check, the launch data
// at quit, and messages that only the launcher's own connection may send.
#include "LauncherConnect.h"
#include "LauncherTestBundle.h"
#include "QVConnectMessage.h"
#include "QVSingleInstance.h"

#include "ISynchron.h"
#include "ISynchronContainer.h"
#include "IVolumeBase.h"
#include "LinuxVolumeSource.h"
#include "ScopedImages.h"
#include "TestSupport.h"
#include "VolumeBaseLocationSource.h"

#include "../General/WorkspaceFixture.h"

#include "platform/MountTable.h"
#include "platform/PropertyList.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

using launchertest::waitFor;

namespace {

const QString kMainName = QLatin1String(kQVMainApplicationBusName);
const QString kLauncherName = QLatin1String(kQVLauncherBusName);

// One run of the real application with a home of its own.
class MainRun {
public:
    MainRun()
    {
        QDir().mkpath(home());
        QDir().mkpath(config());
        QDir().mkpath(data());
    }
    ~MainRun() { stop(); }

    QString home() const { return m_dir.path() + QStringLiteral("/home"); }
    QString config() const { return m_dir.path() + QStringLiteral("/config"); }
    QString data() const { return m_dir.path() + QStringLiteral("/data"); }
    // MV_HOME puts the workspace below the home.
    QString workspace() const { return home() + QStringLiteral("/.local/share/Mellorin Vessora"); }
    // The launcher the application starts lives in the same home.
    QString launcherStore() const { return home() + QStringLiteral("/.local/share/MVRLauncher/MVRLauncher.plist"); }
    QString autostartFile() const { return home() + QStringLiteral("/.config/autostart/com.mellorin.MVRLauncher.desktop"); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("MV_HOME"), home());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
        env.insert(QStringLiteral("XDG_DATA_HOME"), data());
        env.remove(QStringLiteral("XPC_SERVICE_NAME"));
        env.remove(QStringLiteral("MV_BUNDLE_PATH"));
        return env;
    }
    void start(const QStringList& arguments = {})
    {
        app.setProcessEnvironment(environment());
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(testsupport::bundlePath() + QStringLiteral("/Contents/MacOS/Mellorin Vessora"), arguments);
        app.waitForStarted(10000);
    }
    bool ownsMainName() const
    {
        qint64 pid = 0;
        return LauncherConnect::nameOwnerProcess(kMainName, &pid, nullptr) && pid == app.processId();
    }
    void stop()
    {
        if (app.state() == QProcess::NotRunning)
            return;
        testsupport::waitUntilCatches(app.processId(), SIGTERM);
        app.terminate();
        if (!app.waitForFinished(30000)) {
            app.kill();
            app.waitForFinished(10000);
        }
    }

    QProcess app;

private:
    QTemporaryDir m_dir;
};

class MainProgramLauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus (scripts/test runs the tests inside one)";
        ASSERT_TRUE(launchertest::stopLeftoverLauncher());
        ASSERT_TRUE(waitFor([] { return LauncherConnect::nameOwner(kMainName).isEmpty(); }));
    }
    void TearDown() override
    {
        LauncherConnect::releaseProgramName(kMainName);
        LauncherConnect::releaseProgramName(kLauncherName);
        QVConnectMessage::setSenderProgramType(cptMainApplication);
        launchertest::stopLeftoverLauncher();
    }
};

} // namespace

TEST_F(MainProgramLauncherTest, ASecondStartHandsOverToTheFirstAndEnds)
{
    // This test is the first instance.
    QVSingleInstance first;
    ASSERT_EQ(first.claim({}), QVSingleInstance::ciOwner);
    QSignalSpy shown(&first, &QVSingleInstance::showRequested);

    const struct {
        const char* name;
        QStringList arguments;
        int shows;
    } cases[] = {
        {"started by the user", {}, 1},
        {"started by the launcher's menu", {QStringLiteral("launcher")}, 1},
        {"started by the launcher for a run", {QStringLiteral("launcher"), QStringLiteral("minimize")}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        MainRun second;
        second.start(c.arguments);
        ASSERT_TRUE(waitFor([&] { return second.app.state() == QProcess::NotRunning; }, 30000));
        EXPECT_EQ(second.app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.app.exitCode(), 0);
        EXPECT_EQ(shown.size(), c.shows);
        // It ended before it read or wrote anything of its own.
        EXPECT_FALSE(QFileInfo::exists(second.workspace()));
    }
}

TEST_F(MainProgramLauncherTest, OnlyTheFirstOfTwoRealStartsWritesTheLists)
{
    MainRun first;
    first.start();
    ASSERT_TRUE(waitFor([&] { return first.ownsMainName(); }, 60000));
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(first.workspace()); }, 60000));
    MainRun second;
    second.start();
    ASSERT_TRUE(waitFor([&] { return second.app.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(second.app.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(second.workspace()));
    EXPECT_TRUE(first.ownsMainName());
}

TEST_F(MainProgramLauncherTest, ALauncherOfAnotherBuildIsRestartedFromThisBundle)
{
    // A launcher of build 1 from a bundle of its own; the application's bundle has another build.
    launchertest::TestBundle old(QStringLiteral(MV_LAUNCHER_RECORDER));
    ASSERT_TRUE(old.isMade());
    const QString info = old.launcherBundle() + QStringLiteral("/Contents/Info.plist");
    QVariantMap plist;
    ASSERT_TRUE(platform::PropertyList::readDictionary(info, &plist));
    plist.insert(QStringLiteral("CFBundleVersion"), QStringLiteral("1"));
    ASSERT_TRUE(platform::PropertyList::writeFile(info, plist));
    ASSERT_TRUE(old.startLauncher(60000));

    MainRun run;
    run.start();
    // The old launcher is stopped (SIGTERM to the owner of its name), the login item written, and
    // the launcher of the application's bundle owns the name.
    ASSERT_TRUE(waitFor([&] { return old.launcher().state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(old.launcher().exitStatus(), QProcess::NormalExit);
    const QString ours = testsupport::bundlePath() + QStringLiteral("/Contents/Library/LoginItems/MVRLauncher.app/Contents/MacOS/MVRLauncher");
    qint64 pid = 0;
    ASSERT_TRUE(waitFor([&] {
        return LauncherConnect::nameOwnerProcess(kLauncherName, &pid, nullptr)
            && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == QFileInfo(ours).canonicalFilePath();
    }, 60000));
    EXPECT_TRUE(QFileInfo::exists(run.autostartFile()));
    EXPECT_TRUE(testsupport::readFile(run.autostartFile()).contains("MVRLauncher.app/Contents/MacOS/MVRLauncher"));
}

TEST_F(MainProgramLauncherTest, TheLaunchDataSentAtQuitLandsInTheLaunchersStore)
{
    MainRun run;
    run.start();
    // A first start puts the launcher in use and starts it from the bundle.
    ASSERT_TRUE(waitFor([&] { return !LauncherConnect::nameOwner(kLauncherName).isEmpty(); }, 60000));
    ASSERT_TRUE(waitFor([&] { return run.ownsMainName(); }, 60000));
    run.stop();
    EXPECT_EQ(run.app.exitCode(), 0);
    ASSERT_TRUE(waitFor([&] {
        QVariantMap store;
        return platform::PropertyList::readDictionary(run.launcherStore(), &store)
            && store.value(QStringLiteral("LaunchPath")).toString() == testsupport::bundlePath();
    }, 30000));
}

TEST_F(MainProgramLauncherTest, MessagesFromAForeignConnectionChangeNothing)
{
    // This test is the launcher: it owns the name and answers nothing, so the build check runs into
    // its time limit, which must leave the launcher alone (we would be the one stopped).
    QVConnectMessage::setSenderProgramType(cptLauncher);
    ASSERT_TRUE(LauncherConnect::registerProgramName(kLauncherName));
    QList<QVConnectMessage> fromMain;
    LauncherConnect link;
    QObject::connect(&link, &LauncherConnect::messageReceivedFrom, [&](const QString& text, const QString& sender) {
        if (LauncherConnect::isSentByOwnerOf(sender, kMainName))
            fromMain.append(QVConnectMessage(text));
    });
    ASSERT_TRUE(link.observe());
    auto count = [&](qint64 type) {
        return std::count_if(fromMain.cbegin(), fromMain.cend(), [type](const QVConnectMessage& m) { return m.type() == type; });
    };

    MainRun run;
    run.start();
    // Build request, then (no answer in time) a data request instead of a restart.
    ASSERT_TRUE(waitFor([&] { return count(cmtBuildRequest) >= 1; }, 60000));
    ASSERT_TRUE(waitFor([&] { return count(cmtDataRequest) >= 1; }, 60000));
    EXPECT_EQ(run.app.state(), QProcess::Running);
    // Start-up ends by checking the launcher's login item (it writes it): the state is settled then.
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(run.autostartFile()); }, 60000));

    // The state the application holds now.
    auto askState = [&](QVAgentState* state) {
        const qsizetype before = count(cmtActiveData);
        QVConnectMessage::messageWithSenderAndType(cmtDataRequest).send();
        if (!waitFor([&] { return count(cmtActiveData) > before; }, 60000))
            return false;
        for (auto it = fromMain.crbegin(); it != fromMain.crend(); ++it) {
            if (it->type() == cmtActiveData)
                return it->getAgentStateTo(state);
        }
        return false;
    };
    QVAgentState before;
    ASSERT_TRUE(askState(&before));

    // A forged state unlike the application's, stamped ten years ahead so that it would win any
    // exchange: suspended until a date a year ahead.
    QVAgentState forged;
    forged.setModifyIntervalScheduleResumeDate(asSchedulerOn | asSchedulerSuspended | asAgentUsed,
                                               QVAgentState::nowInterval() + 10 * 365 * 86400.0,
                                               QDateTime::currentDateTimeUtc().addYears(1));
    ASSERT_NE(forged.getInt(), before.getInt());
    // The application may renew its own stamp at any time (a step of its start-up, the schedule): what
    // must not change is the value and the resume date, and the forged stamp must never be taken.
    auto expectUnchanged = [&](const QVAgentState& now) {
        EXPECT_EQ(now.getInt(), before.getInt());
        EXPECT_EQ(now.scheduleResumeDate(), before.scheduleResumeDate());
        EXPECT_GE(now.modifyInterval(), before.modifyInterval());
        EXPECT_LT(now.modifyInterval(), forged.modifyInterval());
    };

    // Every type, with the launcher's sender data, from another connection: once with the forged state
    // (an obeying program would take it), once with it stamped long ago (an obeying program would
    // answer with its own).
    QDBusConnection foreign = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("foreign-main-test"));
    const QString sender = QStringLiteral(R"("SenderData":{"ProgramType":2,"PromotionType":4,"ProtocolVersion":1})");
    const QString state = QStringLiteral(R"("AgentState":{"State":%1,"ModifyInterval":%2,"ScheduleResumeDate":"%3"})");
    const QString resume = QVAgentState::dateDescription(forged.scheduleResumeDate());
    const QString states[] = {state.arg(forged.getInt()).arg(forged.modifyInterval(), 0, 'f', 0).arg(resume),
                              state.arg(forged.getInt()).arg(1).arg(resume)};
    // Only a state message answers; the program's own timers may send other types meanwhile.
    const qsizetype answers = count(cmtActiveData);
    for (const QString& agentState : states) {
        for (int type = 1; type <= 8; ++type) {
            QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kQVConnectPath), QLatin1String(kQVConnectInterface),
                                                             QLatin1String(kQVConnectMessageName));
            signal << QStringLiteral(R"({"Type":%1,%2,%3,"LaunchingReason":1,"StatusMenuSelectedItemTag":4,"Build":9})")
                          .arg(type)
                          .arg(sender, agentState);
            ASSERT_TRUE(foreign.send(signal));
        }
    }
    // The bus has routed them once it answers a call made after them.
    ASSERT_TRUE(foreign.interface()->isServiceRegistered(kMainName).value());
    QVAgentState after;
    ASSERT_TRUE(askState(&after));
    expectUnchanged(after);
    // Only the answer to our own request came back.
    EXPECT_EQ(count(cmtActiveData), answers + 1);
    QDBusConnection::disconnectFromBus(QStringLiteral("foreign-main-test"));

    // A state message of ours in the wrong direction (type 5 travels only to the launcher) is dropped too.
    QVConnectMessage wrongWay = QVConnectMessage::messageWithSenderAndType(cmtLaunchData);
    wrongWay.setAgentState(forged);
    ASSERT_TRUE(wrongWay.send());
    QVAgentState last;
    ASSERT_TRUE(askState(&last));
    expectUnchanged(last);
    link.stopObserving();
}

// Two watched disks mounted close together while the program is closed (both in one go, or the
// second while the program that the first started is starting): the launcher of the bundle starts
// the program for them, and each disk's "run when mounted" synchronisation runs once.
TEST_F(MainProgramLauncherTest, TwoWatchedDisksMountedCloseTogetherRunEachDisksProjectOnce)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts)";
    const struct {
        const char* name;
        bool whileStarting;
    } cases[] = {{"mounted together", false}, {"the second while the program starts", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainRun run;
        testsupport::ScopedLoopImage one(QStringLiteral("MVOne"), QStringLiteral("One"));
        testsupport::ScopedLoopImage two(QStringLiteral("MVTwo"), QStringLiteral("Two"));
        ASSERT_TRUE(one.isMounted()) << one.error().toStdString();
        ASSERT_TRUE(two.isMounted()) << two.error().toStdString();
        QStringList uuids;
        for (const testsupport::ScopedLoopImage* disk : {&one, &two}) {
            ASSERT_TRUE(testsupport::writeFile(disk->mountPoint() + QStringLiteral("/src/from-") + QFileInfo(disk->mountPoint()).fileName(), "data"));
            ASSERT_TRUE(QDir().mkpath(disk->mountPoint() + QStringLiteral("/dst")));
            // Probed on the device itself, as the launcher's disk information reads it.
            QByteArray uuid;
            ASSERT_TRUE(testsupport::runTool(QStringLiteral("blkid"),
                                             {QStringLiteral("-p"), QStringLiteral("-s"), QStringLiteral("UUID"),
                                              QStringLiteral("-o"), QStringLiteral("value"), disk->device()},
                                             &uuid));
            ASSERT_FALSE(uuid.trimmed().isEmpty());
            uuids << QString::fromUtf8(uuid.trimmed());
        }
        // Each disk's project, made and saved with the program's own classes.
        {
            ScopedEnv home("MV_HOME", QFile::encodeName(run.home()));
            IVolumeBase volumes(std::make_unique<LinuxVolumeSource>());
            ASSERT_TRUE(volumes.fill());
            ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(volumes));
            {
                ISynchronContainer list;
                for (const testsupport::ScopedLoopImage* disk : {&one, &two}) {
                    ISynchron* project = list.createNewSynchronType(QFileInfo(disk->mountPoint()).fileName(), kSyncTypeSynchron);
                    project->setUseAdminPrivileges(false);
                    project->setExcludeAliases(false);
                    project->setFirstFolder(disk->mountPoint() + QStringLiteral("/src"));
                    project->setSecondFolder(disk->mountPoint() + QStringLiteral("/dst"));
                    project->setProcessOnMount(true);
                }
                ASSERT_TRUE(list.save());
            }
            ILocationVolumeSource::setShared(nullptr);
        }
        ASSERT_TRUE(platform::PropertyList::writeFile(run.workspace() + QStringLiteral("/MainPrefs.plist"),
                                                      QVariantMap{{QStringLiteral("ScheduleEnabled"), true},
                                                                  {QStringLiteral("CollectLogs"), true}}));
        ASSERT_TRUE(one.unmount());
        ASSERT_TRUE(two.unmount());
        QDir().mkpath(QFileInfo(run.launcherStore()).absolutePath());
        ASSERT_TRUE(platform::PropertyList::writeFile(
            run.launcherStore(),
            QVariantMap{{QStringLiteral("AgentState"), qint64(asSchedulerOn | asAgentUsed)},
                        {QStringLiteral("AgentStateModifyInterval"), 100.0},
                        {QStringLiteral("VolumeIDArray"), QVariantList(uuids.cbegin(), uuids.cend())}}));

        // The launcher of the bundle, in the program's home; its program ticks often. This test stands
        // for a running program until the launcher has asked it for its state: by then the launcher
        // watches the mounts (it reads them before it listens).
        QVConnectMessage::setSenderProgramType(cptMainApplication);
        ASSERT_TRUE(LauncherConnect::registerProgramName(kMainName));
        LauncherConnect link;
        bool asked = false;
        QObject::connect(&link, &LauncherConnect::messageReceivedFrom, [&](const QString& text, const QString& sender) {
            asked = asked || (LauncherConnect::isSentByOwnerOf(sender, kLauncherName) && QVConnectMessage(text).type() == cmtDataRequest);
        });
        ASSERT_TRUE(link.observe());
        QProcess launcher;
        QProcessEnvironment env = run.environment();
        // The launcher's store where the program's own launch data goes.
        env.insert(QStringLiteral("XDG_DATA_HOME"), run.home() + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("MV_LAUNCHER_TICK_MS"), QStringLiteral("100"));
        env.insert(QStringLiteral("MV_SCHEDULE_TICK_MSECS"), QStringLiteral("300"));
        launcher.setProcessEnvironment(env);
        launcher.setProcessChannelMode(QProcess::ForwardedChannels);
        launcher.start(testsupport::bundlePath() + QStringLiteral("/Contents/Library/LoginItems/MVRLauncher.app/Contents/MacOS/MVRLauncher"));
        ASSERT_TRUE(launcher.waitForStarted(10000));
        struct Stop {
            QProcess& process;
            ~Stop()
            {
                qint64 pid = 0;
                if (LauncherConnect::nameOwnerProcess(kMainName, &pid, nullptr) && pid > 0 && pid != ::getpid())
                    ::kill(pid_t(pid), SIGTERM);
                waitFor([] { return LauncherConnect::nameOwner(kMainName).isEmpty(); }, 30000);
                process.terminate();
                if (!process.waitForFinished(10000))
                    process.kill();
            }
        } stop{launcher};
        ASSERT_TRUE(waitFor([&] { return asked; })) << "the launcher did not start";
        link.stopObserving();
        LauncherConnect::releaseProgramName(kMainName);
        ASSERT_TRUE(waitFor([] { return LauncherConnect::nameOwner(kMainName).isEmpty(); }));

        ASSERT_TRUE(one.mount());
        if (c.whileStarting) {
            // The program started for the first disk has taken its name, and may not have asked yet.
            ASSERT_TRUE(waitFor([] {
                qint64 pid = 0;
                return LauncherConnect::nameOwnerProcess(kMainName, &pid, nullptr) && pid != ::getpid();
            }, 30000));
        }
        ASSERT_TRUE(two.mount());
        const QString sessionLog = run.workspace() + QStringLiteral("/Logs/SessionLog.txt");
        auto successes = [&](const QString& name) {
            return QString::fromUtf8(testsupport::readFile(sessionLog))
                .count(QRegularExpression(QStringLiteral("\"%1\" [^\\n]*Synchronization was successful").arg(name)));
        };
        const auto files = [&run] {
            QStringList names;
            QDirIterator it(run.home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext())
                names << it.next();
            return names.join(QLatin1Char('\n')).toStdString();
        };
        ASSERT_TRUE(waitFor([&] { return successes(QStringLiteral("One")) >= 1 && successes(QStringLiteral("Two")) >= 1; }, 120000))
            << testsupport::readFile(sessionLog).toStdString() << files()
            << testsupport::readFile(run.launcherStore()).toStdString()
            << testsupport::readFile(run.workspace() + QStringLiteral("/Syncs/Projects.plist")).toStdString()
            << [&run] {
                   // The program's full log, packed once it quit.
                   const QString folder = run.workspace() + QStringLiteral("/Logs/");
                   QByteArray text;
                   for (const QString& log : QDir(folder).entryList({QStringLiteral("log_*.txt"), QStringLiteral("log_*.tgz")})) {
                       if (log.endsWith(QLatin1String(".txt")))
                           text += testsupport::readFile(folder + log);
                       else
                           testsupport::runTool(QStringLiteral("tar"), {QStringLiteral("-xzOf"), folder + log}, &text);
                   }
                   return text.toStdString();
               }();
        // Started for the mounts, the program quits by itself once nothing is left to run.
        EXPECT_TRUE(waitFor([] { return LauncherConnect::nameOwner(kMainName).isEmpty(); }, 120000));
        EXPECT_EQ(successes(QStringLiteral("One")), 1) << testsupport::readFile(sessionLog).toStdString();
        EXPECT_EQ(successes(QStringLiteral("Two")), 1) << testsupport::readFile(sessionLog).toStdString();
        EXPECT_EQ(testsupport::readFile(one.mountPoint() + QStringLiteral("/dst/from-One")), QByteArray("data"));
        EXPECT_EQ(testsupport::readFile(two.mountPoint() + QStringLiteral("/dst/from-Two")), QByteArray("data"));
    }
}
