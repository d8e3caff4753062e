// The real launcher program, run from a throw-away bundle whose main program is the recorder, on the
// session bus of the test run.
#include "LauncherTestBundle.h"

#include "LauncherConnect.h"
#include "QVConnectMessage.h"

#include "ScopedImages.h"
#include "TestSupport.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStandardPaths>
#include <QUuid>

#include <gtest/gtest.h>

using launchertest::TestBundle;
using launchertest::waitFor;

namespace {

const QString kNextDate = QStringLiteral("NextDateKey");

QVariantMap storeWith(qint32 state, const QVariantMap& more = {})
{
    QVariantMap store{{QStringLiteral("AgentState"), qint64(state)}, {QStringLiteral("AgentStateModifyInterval"), 100.0}};
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        store.insert(it.key(), it.value());
    return store;
}

class LauncherProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus (scripts/test runs the tests inside one)";
        ASSERT_TRUE(LauncherConnect::isBusAvailable());
        // Nothing else may speak for either program during the test.
        ASSERT_TRUE(launchertest::stopLeftoverLauncher());
        ASSERT_TRUE(waitFor([] { return LauncherConnect::nameOwner(QLatin1String(kQVMainApplicationBusName)).isEmpty(); }));
        m_bundle = std::make_unique<TestBundle>(QStringLiteral(MV_LAUNCHER_RECORDER), true);
        ASSERT_TRUE(m_bundle->isMade());
    }
    void TearDown() override
    {
        if (m_bundle)
            m_bundle->stopLauncher();
        LauncherConnect::releaseProgramName(QLatin1String(kQVMainApplicationBusName));
        // A recorder still waiting for its answer ends by itself.
        waitFor([] { return LauncherConnect::nameOwner(QLatin1String(kQVMainApplicationBusName)).isEmpty(); });
    }

    // The session log of the launcher (its "FullLogDebug" is on in the test bundle).
    QString sessionLog() const
    {
        const QFileInfoList logs = QDir(m_bundle->dataHome() + QStringLiteral("/MVRLauncher"))
                                       .entryInfoList({QStringLiteral("SessionLog_*.txt")}, QDir::Files);
        return logs.isEmpty() ? QString() : QString::fromUtf8(testsupport::readFile(logs.first().absoluteFilePath()));
    }
    bool awaitTicks(int count)
    {
        return waitFor([&] { return sessionLog().count(QStringLiteral("=== Schedule processing ===")) >= count; });
    }

    std::unique_ptr<TestBundle> m_bundle;
};

TEST_F(LauncherProgramTest, PastNextDateStartsTheMainApplicationMinimizedAndLeavesTheStore)
{
    const QDateTime past = QDateTime::currentDateTimeUtc().addSecs(-120);
    ASSERT_TRUE(m_bundle->writeStore(storeWith(asSchedulerOn | asAgentUsed, {{kNextDate, past}})));
    ASSERT_TRUE(m_bundle->startLauncher());

    ASSERT_TRUE(m_bundle->awaitRecords(1));
    const QJsonObject record = m_bundle->records().first();
    EXPECT_EQ(record.value(QStringLiteral("arguments")).toVariant().toStringList(),
              (QStringList{QStringLiteral("launcher"), QStringLiteral("minimize")}));
    EXPECT_TRUE(record.value(QStringLiteral("xpc")).toString().startsWith(QLatin1String("com.apple.xpc.launchd")));
    EXPECT_FALSE(record.value(QStringLiteral("xpc")).toString().endsWith(QLatin1String("Xcode")));
    EXPECT_TRUE(record.value(QStringLiteral("ownsName")).toBool());
    // Asked for the start parameters, the launcher names the schedule.
    EXPECT_EQ(record.value(QStringLiteral("reason")).toInt(), lrSchedule);

    // The start used up the date: it is gone from the store and nothing starts again.
    EXPECT_FALSE(m_bundle->store().contains(kNextDate));
    const int ticks = sessionLog().count(QStringLiteral("=== Schedule processing ==="));
    ASSERT_TRUE(awaitTicks(ticks + 3));
    EXPECT_EQ(m_bundle->records().size(), 1);
}

TEST_F(LauncherProgramTest, NothingStartsWhileTheSchedulerIsOffSuspendedOrTheDateIsAhead)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct {
        const char* name;
        qint32 state;
        QDateTime next;
        QDateTime resume;
    } cases[] = {
        {"scheduler off", asAgentUsed, now.addSecs(-60), {}},
        {"suspended", asSchedulerOn | asSchedulerSuspended | asAgentUsed, now.addSecs(-60), now.addSecs(3600)},
        {"date ahead", asSchedulerOn | asAgentUsed, now.addSecs(3600), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestBundle bundle(QStringLiteral(MV_LAUNCHER_RECORDER), true);
        ASSERT_TRUE(bundle.isMade());
        QVariantMap store = storeWith(c.state, {{kNextDate, c.next}});
        if (c.resume.isValid())
            store.insert(QStringLiteral("ScheduleResumeDate"), c.resume);
        ASSERT_TRUE(bundle.writeStore(store));
        ASSERT_TRUE(bundle.startLauncher());
        const QString logFolder = bundle.dataHome() + QStringLiteral("/MVRLauncher");
        auto ticks = [&] {
            const QFileInfoList logs = QDir(logFolder).entryInfoList({QStringLiteral("SessionLog_*.txt")}, QDir::Files);
            return logs.isEmpty() ? 0
                                  : QString::fromUtf8(testsupport::readFile(logs.first().absoluteFilePath()))
                                        .count(QStringLiteral("=== Schedule processing ==="));
        };
        ASSERT_TRUE(waitFor([&] { return ticks() >= 4; }));
        EXPECT_TRUE(bundle.records().isEmpty());
        EXPECT_TRUE(bundle.store().contains(kNextDate));
        bundle.stopLauncher();
    }
}

// The UUID of a mounted loop volume's file system, which is then unmounted (it is news to the
// launcher only once mounted again); empty when either fails. Probed on the device itself: blkid's
// cache trusts what it read from a reused loop device moments ago, another image's UUID.
QByteArray unmountedVolumeUuid(testsupport::ScopedLoopImage& image)
{
    QByteArray uuid;
    if (!image.isMounted()
        || !testsupport::runTool(QStringLiteral("blkid"),
                                 {QStringLiteral("-p"), QStringLiteral("-s"), QStringLiteral("UUID"), QStringLiteral("-o"),
                                  QStringLiteral("value"), image.device()},
                                 &uuid)
        || !image.unmount())
        return {};
    return uuid.trimmed();
}

TEST_F(LauncherProgramTest, MountingAWatchedVolumeStartsTheMainApplicationForThatVolume)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "loop mounts need root";
    testsupport::ScopedLoopImage watched(QStringLiteral("MVRWatched"), QStringLiteral("Watched Disk"));
    const QByteArray uuid = unmountedVolumeUuid(watched);
    ASSERT_FALSE(uuid.isEmpty()) << watched.error().toStdString();
    testsupport::ScopedLoopImage other(QStringLiteral("MVROther"), QStringLiteral("Other Disk"));
    ASSERT_TRUE(other.unmount());

    const QVariantList volumes{QStringLiteral("00000000-0000-0000-0000-000000000000"), QString::fromUtf8(uuid)};
    ASSERT_TRUE(m_bundle->writeStore(storeWith(asSchedulerOn | asAgentUsed, {{QStringLiteral("VolumeIDArray"), volumes}})));
    ASSERT_TRUE(m_bundle->startLauncher());
    // The launcher owns its bus name before it reads what is mounted; its first tick comes after
    // that reading. What is mounted before it is no news to the launcher.
    ASSERT_TRUE(awaitTicks(1));

    // A volume that is not in the list starts nothing; the watched one does.
    ASSERT_TRUE(other.mount());
    ASSERT_TRUE(watched.mount());
    ASSERT_TRUE(m_bundle->awaitRecords(1)) << sessionLog().toStdString();
    const QJsonObject record = m_bundle->records().first();
    EXPECT_EQ(record.value(QStringLiteral("arguments")).toVariant().toStringList(),
              (QStringList{QStringLiteral("launcher"), QStringLiteral("minimize")}));
    EXPECT_EQ(record.value(QStringLiteral("reason")).toInt(), lrVolumeMount);
    EXPECT_EQ(record.value(QStringLiteral("lastMounted")).toString(), watched.mountPoint());
    const int ticks = sessionLog().count(QStringLiteral("=== Schedule processing ==="));
    ASSERT_TRUE(awaitTicks(ticks + 3));
    EXPECT_EQ(m_bundle->records().size(), 1);
}

// The record of the start that asked (the later starts only hand over to it).
QJsonObject askingRecord(const TestBundle& bundle)
{
    for (const QJsonObject& record : bundle.records()) {
        if (record.value(QStringLiteral("ownsName")).toBool())
            return record;
    }
    return {};
}

QStringList mountedOf(const QJsonObject& record)
{
    return record.value(QStringLiteral("mounted")).toVariant().toStringList();
}

// Two watched volumes mounted close together: one while the program it started for the first is
// still starting, or both in one go. The program, when it asks, hears of both.
TEST_F(LauncherProgramTest, EveryWatchedVolumeMountedBeforeTheProgramAsksReachesIt)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "loop mounts need root";
    const struct {
        const char* name;
        bool together;
    } cases[] = {{"a second mount while the program starts", false}, {"two volumes mounted together", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestBundle bundle(QStringLiteral(MV_LAUNCHER_RECORDER), true);
        ASSERT_TRUE(bundle.isMade());
        testsupport::ScopedLoopImage first(QStringLiteral("MVRFirst"), QStringLiteral("First Disk"));
        testsupport::ScopedLoopImage second(QStringLiteral("MVRSecond"), QStringLiteral("Second Disk"));
        const QByteArray firstUuid = unmountedVolumeUuid(first);
        const QByteArray secondUuid = unmountedVolumeUuid(second);
        ASSERT_FALSE(firstUuid.isEmpty()) << first.error().toStdString();
        ASSERT_FALSE(secondUuid.isEmpty()) << second.error().toStdString();
        ASSERT_TRUE(bundle.writeStore(storeWith(
            asSchedulerOn | asAgentUsed,
            {{QStringLiteral("VolumeIDArray"), QVariantList{QString::fromUtf8(firstUuid), QString::fromUtf8(secondUuid)}}})));
        // The program asks only once this file is there.
        const QString go = bundle.recordsFolder() + QStringLiteral("/go");
        QProcessEnvironment wait;
        wait.insert(QStringLiteral("MV_RECORDER_ASK_WHEN"), go);
        ASSERT_TRUE(bundle.startLauncher(100, wait));
        const QString logFolder = bundle.dataHome() + QStringLiteral("/MVRLauncher");
        auto log = [&] {
            const QFileInfoList logs = QDir(logFolder).entryInfoList({QStringLiteral("SessionLog_*.txt")}, QDir::Files);
            return logs.isEmpty() ? QString() : QString::fromUtf8(testsupport::readFile(logs.first().absoluteFilePath()));
        };
        ASSERT_TRUE(waitFor([&] { return log().contains(QStringLiteral("=== Schedule processing ===")); }));

        if (c.together) {
            ASSERT_TRUE(first.mount());
            ASSERT_TRUE(second.mount());
        } else {
            ASSERT_TRUE(first.mount());
            // The program started for the first disk owns its name and has not asked yet.
            ASSERT_TRUE(waitFor([] { return !LauncherConnect::nameOwner(QLatin1String(kQVMainApplicationBusName)).isEmpty(); }))
                << log().toStdString();
            ASSERT_TRUE(second.mount());
        }
        // Each watched mount starts the program; the later start only hands over (and says so in its
        // record) before the first one asks.
        ASSERT_TRUE(waitFor([&] { return log().count(QStringLiteral("try to start...")) >= 2; })) << log().toStdString();
        ASSERT_TRUE(bundle.awaitRecords(1)) << log().toStdString();
        ASSERT_TRUE(testsupport::writeFile(go, "go"));
        ASSERT_TRUE(waitFor([&] { return askingRecord(bundle).contains(QStringLiteral("reason")); }, 30000))
            << log().toStdString();
        const QJsonObject record = askingRecord(bundle);
        EXPECT_EQ(record.value(QStringLiteral("reason")).toInt(), lrVolumeMount);
        EXPECT_EQ(mountedOf(record), (QStringList{first.mountPoint(), second.mountPoint()}));
        EXPECT_EQ(record.value(QStringLiteral("lastMounted")).toString(), second.mountPoint());
        EXPECT_EQ(bundle.records().size(), 2);
        bundle.stopLauncher();
        ASSERT_TRUE(waitFor([] { return LauncherConnect::nameOwner(QLatin1String(kQVMainApplicationBusName)).isEmpty(); }));
    }
}

TEST_F(LauncherProgramTest, ASecondLauncherEndsAtOnce)
{
    ASSERT_TRUE(m_bundle->startLauncher());
    QProcess second;
    second.setProgram(m_bundle->launcherExecutable());
    second.setProcessEnvironment(m_bundle->environment());
    second.start();
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_NE(second.exitCode(), 0);
    qint64 pid = 0;
    ASSERT_TRUE(LauncherConnect::nameOwnerProcess(QLatin1String(kQVLauncherBusName), &pid, nullptr));
    EXPECT_EQ(pid, m_bundle->launcher().processId());
}

TEST_F(LauncherProgramTest, AtQuitThePendingDateGoesOnlyWithTheLoginItem)
{
    const struct {
        const char* name;
        bool loginItem;
        bool dateKept;
    } cases[] = {{"login item in force", true, true}, {"login item gone", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestBundle bundle(QStringLiteral(MV_LAUNCHER_RECORDER));
        ASSERT_TRUE(bundle.isMade());
        if (c.loginItem) {
            ASSERT_TRUE(testsupport::writeFile(bundle.autostartPath(),
                                               "[Desktop Entry]\nType=Application\nExec=\"" + bundle.launcherExecutable().toUtf8()
                                                   + "\"\n"));
        }
        ASSERT_TRUE(bundle.writeStore(storeWith(asSchedulerOn | asAgentUsed, {{kNextDate, QDateTime::currentDateTimeUtc().addDays(1)}})));
        ASSERT_TRUE(bundle.startLauncher(60000));
        ASSERT_TRUE(testsupport::waitUntilCatches(bundle.launcher().processId(), SIGTERM));
        bundle.launcher().terminate();
        ASSERT_TRUE(bundle.launcher().waitForFinished(20000));
        EXPECT_EQ(bundle.launcher().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(bundle.store().contains(kNextDate), c.dateKept);
    }
}

TEST_F(LauncherProgramTest, ALauncherWhoseHomeIsGoneQuitsWithoutStartingAnything)
{
    ASSERT_TRUE(m_bundle->writeStore(storeWith(asSchedulerOn | asAgentUsed, {{kNextDate, QDateTime::currentDateTimeUtc().addSecs(-60)}})));
    ASSERT_TRUE(m_bundle->startLauncher(2000));
    ASSERT_TRUE(QDir(m_bundle->home()).removeRecursively());
    ASSERT_TRUE(m_bundle->launcher().waitForFinished(20000));
    EXPECT_EQ(m_bundle->launcher().exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(m_bundle->records().isEmpty());
    EXPECT_TRUE(m_bundle->store().contains(kNextDate));
}

// ---- Messages: this test speaks for the main application (it owns its bus name).

class LauncherMessageTest : public LauncherProgramTest {
protected:
    void SetUp() override
    {
        LauncherProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QVConnectMessage::setSenderProgramType(cptMainApplication);
        ASSERT_TRUE(LauncherConnect::registerProgramName(QLatin1String(kQVMainApplicationBusName)));
        QObject::connect(&m_link, &LauncherConnect::messageReceivedFrom, [this](const QString& text, const QString& sender) {
            if (LauncherConnect::isSentByOwnerOf(sender, QLatin1String(kQVLauncherBusName)))
                m_fromLauncher.append(QVConnectMessage(text));
        });
        ASSERT_TRUE(m_link.observe());
        ASSERT_TRUE(m_bundle->writeStore(storeWith(asSchedulerOn | asAgentUsed)));
        ASSERT_TRUE(m_bundle->startLauncher(60000));
        // At start the launcher asks the running main application for its state.
        ASSERT_TRUE(awaitFromLauncher(cmtDataRequest));
    }
    void TearDown() override
    {
        m_link.stopObserving();
        if (m_foreign.isConnected())
            QDBusConnection::disconnectFromBus(m_foreign.name());
        LauncherProgramTest::TearDown();
    }

    bool awaitFromLauncher(qint64 type)
    {
        return waitFor([&] {
            for (const QVConnectMessage& m : m_fromLauncher) {
                if (m.type() == type)
                    return true;
            }
            return false;
        });
    }
    QVConnectMessage lastFromLauncher(qint64 type) const
    {
        for (auto it = m_fromLauncher.crbegin(); it != m_fromLauncher.crend(); ++it) {
            if (it->type() == type)
                return *it;
        }
        return {};
    }
    qsizetype countFromLauncher(qint64 type) const
    {
        return std::count_if(m_fromLauncher.cbegin(), m_fromLauncher.cend(),
                             [type](const QVConnectMessage& m) { return m.type() == type; });
    }

    // A second connection to the same bus: any other program of the session.
    QDBusConnection foreign()
    {
        if (!m_foreign.isConnected())
            m_foreign = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                      QStringLiteral("foreign-") + QUuid::createUuid().toString());
        return m_foreign;
    }
    bool postForeign(const QString& text)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kQVConnectPath), QLatin1String(kQVConnectInterface),
                                                         QLatin1String(kQVConnectMessageName));
        signal << text;
        if (!foreign().send(signal))
            return false;
        // A call answered by the bus after the signal: the bus has routed the signal by then.
        return foreign().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")).isValid();
    }

    // One exchange that the launcher surely answers: every message sent before it has been handled.
    void roundTrip()
    {
        const qsizetype before = countFromLauncher(cmtActiveData);
        ASSERT_TRUE(QVConnectMessage::messageWithSenderAndType(cmtDataRequest).send());
        ASSERT_TRUE(waitFor([&] { return countFromLauncher(cmtActiveData) > before; }));
    }

    LauncherConnect m_link;
    QList<QVConnectMessage> m_fromLauncher;
    QDBusConnection m_foreign{QString()};
};

TEST_F(LauncherMessageTest, LaunchDataLandsInTheStore)
{
    const QDateTime next = QDateTime::currentDateTimeUtc().addSecs(7200);
    QVConnectMessage launch = QVConnectMessage::messageWithSenderAndType(cmtLaunchData);
    launch.setDateForKey(next, QLatin1String(cnsConnectFirstProcessDate));
    launch.setStringForKey(QStringLiteral("/somewhere/Other.app"), QLatin1String(cnsConnectMainAppWorkingPath));
    launch.setArrayForKey({QStringLiteral("UUID-A"), QStringLiteral("UUID-B")}, QLatin1String(cnsConnectStartOnMountVolumeIdArray));
    ASSERT_TRUE(launch.send());
    ASSERT_TRUE(waitFor([&] { return m_bundle->store().contains(kNextDate); }));
    const QVariantMap store = m_bundle->store();
    EXPECT_EQ(store.value(kNextDate).toDateTime().toSecsSinceEpoch(), next.toSecsSinceEpoch());
    EXPECT_EQ(store.value(QStringLiteral("VolumeIDArray")).toStringList(), (QStringList{QStringLiteral("UUID-A"), QStringLiteral("UUID-B")}));
    EXPECT_EQ(store.value(QStringLiteral("LaunchPath")).toString(), QStringLiteral("/somewhere/Other.app"));

    // Launch data without a date or volumes clears both.
    ASSERT_TRUE(QVConnectMessage::messageWithSenderAndType(cmtLaunchData).send());
    ASSERT_TRUE(waitFor([&] { return !m_bundle->store().contains(kNextDate); }));
    EXPECT_FALSE(m_bundle->store().contains(QStringLiteral("VolumeIDArray")));
}

TEST_F(LauncherMessageTest, BuildRequestIsAnsweredWithTheBundleBuild)
{
    ASSERT_TRUE(QVConnectMessage::messageWithSenderAndType(cmtBuildRequest).send());
    ASSERT_TRUE(awaitFromLauncher(cmtBuildReply));
    QVariantMap info;
    ASSERT_TRUE(platform::PropertyList::readDictionary(m_bundle->launcherBundle() + QStringLiteral("/Contents/Info.plist"), &info));
    const QVConnectMessage reply = lastFromLauncher(cmtBuildReply);
    EXPECT_DOUBLE_EQ(reply.floatForKeyDefault(QLatin1String(cnsConnectBuild), -1), info.value(QStringLiteral("CFBundleVersion")).toDouble());
    EXPECT_EQ(reply.senderProgramType(), cptLauncher);
}

TEST_F(LauncherMessageTest, StateExchangeKeepsTheNewerState)
{
    // Newer than the stored stamp 100: adopted and stored.
    QVAgentState newer;
    newer.setModifyIntervalScheduleResumeDate(asStatusMenuOn | asAgentUsed, 5000.0, QDateTime());
    QVConnectMessage message = QVConnectMessage::messageWithSenderAndType(cmtActiveData);
    message.setAgentState(newer);
    ASSERT_TRUE(message.send());
    ASSERT_TRUE(waitFor([&] { return m_bundle->store().value(QStringLiteral("AgentState")).toInt() == (asStatusMenuOn | asAgentUsed); }));
    EXPECT_DOUBLE_EQ(m_bundle->store().value(QStringLiteral("AgentStateModifyInterval")).toDouble(), 5000.0);

    // Older: answered with the launcher's own state, nothing changes.
    const qsizetype before = countFromLauncher(cmtActiveData);
    QVAgentState older;
    older.setModifyIntervalScheduleResumeDate(asSchedulerOn | asAgentUsed, 4999.0, QDateTime());
    message.setAgentState(older);
    ASSERT_TRUE(message.send());
    ASSERT_TRUE(waitFor([&] { return countFromLauncher(cmtActiveData) > before; }));
    QVAgentState answered;
    ASSERT_TRUE(lastFromLauncher(cmtActiveData).getAgentStateTo(&answered));
    EXPECT_EQ(answered.getInt(), asStatusMenuOn | asAgentUsed);
    EXPECT_DOUBLE_EQ(answered.modifyInterval(), 5000.0);
}

TEST_F(LauncherMessageTest, MessagesFromAnyOtherConnectionChangeNothing)
{
    const QByteArray storeBefore = testsupport::readFile(m_bundle->storePath());
    const QString mainSender = QStringLiteral(R"("SenderData":{"ProgramType":1,"PromotionType":4,"ProtocolVersion":1})");
    const QString date = textFromDate(QDateTime::currentDateTimeUtc().addSecs(-60));
    // Every type, with the main application's sender data, from a connection that is not it.
    const QStringList forged{
        QStringLiteral(R"({"Type":1,%1})").arg(mainSender),
        QStringLiteral(R"({"Type":3,%1})").arg(mainSender),
        QStringLiteral(R"({"Type":4,%1,"AgentState":{"State":0,"ModifyInterval":99999999}})").arg(mainSender),
        QStringLiteral(R"({"Type":5,%1,"FirstProcessDate":"%2","MainAppWorkingPath":"/tmp/evil.app","StartOnMountVolumeIdArray":["X"]})")
            .arg(mainSender, date),
        QStringLiteral(R"({"Type":6,%1})").arg(mainSender),
    };
    const qsizetype heardBefore = m_fromLauncher.size();
    for (const QString& text : forged)
        ASSERT_TRUE(postForeign(text)) << text.toStdString();
    // Types that travel only the other way, from the real main application's connection.
    for (const qint64 type : {qint64(cmtBuildReply), qint64(cmtStartParams), qint64(cmtDebug)}) {
        QVConnectMessage wrongWay = QVConnectMessage::messageWithSenderAndType(type);
        QVAgentState state;
        state.setModifyIntervalScheduleResumeDate(0, 99999999.0, QDateTime());
        wrongWay.setAgentState(state);
        ASSERT_TRUE(wrongWay.send());
    }
    roundTrip();
    // Only the answer to our own request came back; the store is as it was.
    EXPECT_EQ(m_fromLauncher.size(), heardBefore + 1);
    EXPECT_EQ(testsupport::readFile(m_bundle->storePath()), storeBefore);
    EXPECT_TRUE(m_bundle->records().isEmpty());
}

TEST_F(LauncherProgramTest, AMountWhileTheMainApplicationRunsDoesNotReachALaterScheduledStart)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "loop mounts need root";
    testsupport::ScopedLoopImage watched(QStringLiteral("MVRRunning"), QStringLiteral("Running Disk"));
    const QByteArray uuid = unmountedVolumeUuid(watched);
    ASSERT_FALSE(uuid.isEmpty()) << watched.error().toStdString();
    ASSERT_TRUE(m_bundle->writeStore(
        storeWith(asSchedulerOn | asAgentUsed, {{QStringLiteral("VolumeIDArray"), QVariantList{QString::fromUtf8(uuid)}}})));

    // This test is the running main application.
    QVConnectMessage::setSenderProgramType(cptMainApplication);
    ASSERT_TRUE(LauncherConnect::registerProgramName(QLatin1String(kQVMainApplicationBusName)));
    ASSERT_TRUE(m_bundle->startLauncher());
    ASSERT_TRUE(awaitTicks(1));

    // The disk comes while the main application runs: the start only hands over (the recorder
    // finds the name taken) and nobody asks why.
    ASSERT_TRUE(watched.mount());
    ASSERT_TRUE(m_bundle->awaitRecords(1)) << sessionLog().toStdString();
    EXPECT_FALSE(m_bundle->records().first().value(QStringLiteral("ownsName")).toBool());

    // The main application quits with a date that has passed; the launcher's next start is the
    // schedule's, not the old mount's.
    QVConnectMessage launch = QVConnectMessage::messageWithSenderAndType(cmtLaunchData);
    launch.setDateForKey(QDateTime::currentDateTimeUtc().addSecs(-30), QLatin1String(cnsConnectFirstProcessDate));
    launch.setArrayForKey({QString::fromUtf8(uuid)}, QLatin1String(cnsConnectStartOnMountVolumeIdArray));
    ASSERT_TRUE(launch.send());
    ASSERT_TRUE(waitFor([&] { return m_bundle->store().contains(kNextDate); }));
    LauncherConnect::releaseProgramName(QLatin1String(kQVMainApplicationBusName));
    ASSERT_TRUE(m_bundle->awaitRecords(2)) << sessionLog().toStdString();
    const QJsonObject record = m_bundle->records().last();
    EXPECT_TRUE(record.value(QStringLiteral("ownsName")).toBool());
    EXPECT_EQ(record.value(QStringLiteral("reason")).toInt(), lrSchedule);
    EXPECT_EQ(record.value(QStringLiteral("lastMounted")).toString(), QString());
}

// The program started for a mount ends without asking why (it crashed, say): the mount held for it
// is not handed to the next start, which is the schedule's.
TEST_F(LauncherProgramTest, AMountHeldForAProgramThatEndedWithoutAskingDoesNotReachALaterStart)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "loop mounts need root";
    testsupport::ScopedLoopImage watched(QStringLiteral("MVRSilent"), QStringLiteral("Silent Disk"));
    const QByteArray uuid = unmountedVolumeUuid(watched);
    ASSERT_FALSE(uuid.isEmpty()) << watched.error().toStdString();
    ASSERT_TRUE(m_bundle->writeStore(
        storeWith(asSchedulerOn | asAgentUsed, {{QStringLiteral("VolumeIDArray"), QVariantList{QString::fromUtf8(uuid)}}})));
    const QString silent = m_bundle->recordsFolder() + QStringLiteral("/silent");
    ASSERT_TRUE(testsupport::writeFile(silent, "silent"));
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("MV_RECORDER_SILENT_WHILE"), silent);
    ASSERT_TRUE(m_bundle->startLauncher(100, extra));
    ASSERT_TRUE(awaitTicks(1));

    ASSERT_TRUE(watched.mount());
    ASSERT_TRUE(m_bundle->awaitRecords(1)) << sessionLog().toStdString();
    EXPECT_TRUE(m_bundle->records().first().value(QStringLiteral("ownsName")).toBool());
    EXPECT_FALSE(m_bundle->records().first().contains(QStringLiteral("reason")));
    // The launcher sees its end (not waited for as a condition: the later start below is what counts).
    waitFor([&] { return sessionLog().contains(QStringLiteral("mounts dropped")); }, 10000);
    ASSERT_TRUE(waitFor([] { return LauncherConnect::nameOwner(QLatin1String(kQVMainApplicationBusName)).isEmpty(); }));
    ASSERT_TRUE(QFile::remove(silent));

    // The main application, run by the user, leaves a date that has passed and quits.
    QVConnectMessage::setSenderProgramType(cptMainApplication);
    ASSERT_TRUE(LauncherConnect::registerProgramName(QLatin1String(kQVMainApplicationBusName)));
    QVConnectMessage launch = QVConnectMessage::messageWithSenderAndType(cmtLaunchData);
    launch.setDateForKey(QDateTime::currentDateTimeUtc().addSecs(-30), QLatin1String(cnsConnectFirstProcessDate));
    launch.setArrayForKey({QString::fromUtf8(uuid)}, QLatin1String(cnsConnectStartOnMountVolumeIdArray));
    ASSERT_TRUE(launch.send());
    ASSERT_TRUE(waitFor([&] { return m_bundle->store().contains(kNextDate); }));
    LauncherConnect::releaseProgramName(QLatin1String(kQVMainApplicationBusName));
    ASSERT_TRUE(m_bundle->awaitRecords(2)) << sessionLog().toStdString();
    ASSERT_TRUE(waitFor([&] { return m_bundle->records().last().contains(QStringLiteral("reason")); }, 30000));
    const QJsonObject record = m_bundle->records().last();
    EXPECT_EQ(record.value(QStringLiteral("reason")).toInt(), lrSchedule);
    EXPECT_EQ(record.value(QStringLiteral("lastMounted")).toString(), QString());
    EXPECT_TRUE(mountedOf(record).isEmpty());
}

// ---- The tray menu, as a desktop's panel drives it: an X server of the test's own, and on the
// session bus a status-notifier watcher that takes the launcher's icon, whose menu the test reads and
// clicks over the bus.

// The panel's side of the tray protocol: it says a host is there and takes the items that register.
class StatusNotifierWatcher : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    explicit StatusNotifierWatcher(QObject* parent)
        : QDBusAbstractAdaptor(parent)
    {
    }
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return m_items; }
    QStringList m_items;
public slots:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message)
    {
        // An item names its bus name, or only its object path (then the sender is the service).
        m_items.append(service.startsWith(QLatin1Char('/')) ? message.service() : service);
    }
    void RegisterStatusNotifierHost(const QString&) {}
signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierHostRegistered();
};

struct MenuEntry {
    int id = 0;
    QString label;
};

// The entries of a dbusmenu layout, depth first.
void readLayout(const QDBusArgument& argument, QList<MenuEntry>* entries)
{
    int id = 0;
    QVariantMap properties;
    argument.beginStructure();
    argument >> id >> properties;
    entries->append({id, properties.value(QStringLiteral("label")).toString().remove(QLatin1Char('_'))});
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        readLayout(child.variant().value<QDBusArgument>(), entries);
    }
    argument.endArray();
    argument.endStructure();
}

class LauncherTrayTest : public LauncherProgramTest {
protected:
    void SetUp() override
    {
        LauncherProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!testsupport::isRoot())
            GTEST_SKIP() << "loop mounts need root";
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "needs Xvfb and xdotool (scripts/install-deps)";
        // The X server says its display number on its standard output once it takes connections.
        m_xserver.setProgram(QStringLiteral("Xvfb"));
        m_xserver.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24")});
        m_xserver.start();
        ASSERT_TRUE(m_xserver.waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return m_xserver.canReadLine(); })) << "the X server did not start";
        m_display = QStringLiteral(":") + QString::fromLatin1(m_xserver.readLine().trimmed());

        m_watcherObject = std::make_unique<QObject>();
        m_watcher = new StatusNotifierWatcher(m_watcherObject.get());
        QDBusConnection bus = QDBusConnection::sessionBus();
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), m_watcherObject.get()));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    }
    void TearDown() override
    {
        LauncherProgramTest::TearDown();
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        if (m_xserver.state() != QProcess::NotRunning) {
            m_xserver.terminate();
            m_xserver.waitForFinished(10000);
        }
    }

    // Starts the launcher on the test's display with the tray menu on and the disk watched; waits
    // until its icon has come to the panel.
    bool startWithTray(qint32 state, const QByteArray& uuid, const QString& askWhen = QString())
    {
        QVariantMap store = storeWith(state | asStatusMenuOn | asAgentUsed,
                                      {{QStringLiteral("VolumeIDArray"), QVariantList{QString::fromUtf8(uuid)}}});
        if (state & asSchedulerSuspended)
            store.insert(QStringLiteral("ScheduleResumeDate"), QDateTime::currentDateTimeUtc().addSecs(3600));
        if (!m_bundle->writeStore(store))
            return false;
        QProcessEnvironment display;
        display.insert(QStringLiteral("DISPLAY"), m_display);
        display.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (!askWhen.isEmpty())
            display.insert(QStringLiteral("MV_RECORDER_ASK_WHEN"), askWhen);
        if (!m_bundle->startLauncher(100, display) || !awaitTicks(1))
            return false;
        return waitFor([&] { return !m_watcher->m_items.isEmpty(); });
    }

    QList<MenuEntry> menu() const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(m_watcher->m_items.last(), QStringLiteral("/MenuBar"),
                                                           QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
        call << 0 << -1 << QStringList();
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
        QList<MenuEntry> entries;
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2)
            readLayout(reply.arguments().at(1).value<QDBusArgument>(), &entries);
        return entries;
    }
    // Clicks the menu entry with that title, as the panel does; false when there is none.
    bool click(const QString& title)
    {
        for (const MenuEntry& entry : menu()) {
            if (entry.label != title)
                continue;
            QDBusMessage call = QDBusMessage::createMethodCall(m_watcher->m_items.last(), QStringLiteral("/MenuBar"),
                                                               QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
            call << entry.id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
            return QDBusConnection::sessionBus().send(call);
        }
        return false;
    }
    bool xdotool(const QStringList& arguments, QByteArray* output = nullptr)
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(20000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
            return false;
        if (output)
            *output = tool.readAllStandardOutput().trimmed();
        return true;
    }

    QProcess m_xserver;
    QString m_display;
    std::unique_ptr<QObject> m_watcherObject;
    StatusNotifierWatcher* m_watcher = nullptr;
};

TEST_F(LauncherTrayTest, AfterTheSchedulerSwitchAMountStartIsTheMounts)
{
    testsupport::ScopedLoopImage watched(QStringLiteral("MVRTray"), QStringLiteral("Tray Disk"));
    const QByteArray uuid = unmountedVolumeUuid(watched);
    ASSERT_FALSE(uuid.isEmpty()) << watched.error().toStdString();

    const struct {
        const char* name;
        qint32 state;
    } cases[] = {{"Resume Scheduler", asSchedulerOn | asSchedulerSuspended}, {"suspend dialog cancelled", asSchedulerOn}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = m_bundle->records().size();
        ASSERT_TRUE(startWithTray(c.state, uuid)) << sessionLog().toStdString();
        if (c.state & asSchedulerSuspended) {
            ASSERT_TRUE(click(QStringLiteral("Resume Scheduler")));
            ASSERT_TRUE(waitFor([&] { return m_bundle->store().value(QStringLiteral("AgentState")).toInt() == (asSchedulerOn | asStatusMenuOn | asAgentUsed); }));
        } else {
            ASSERT_TRUE(click(QStringLiteral("Suspend Scheduler...")));
            QByteArray window;
            ASSERT_TRUE(xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                 QStringLiteral("--name"), QStringLiteral("^Suspend Scheduler$")},
                                &window));
            // From the period's menu, which has the focus, to Cancel.
            ASSERT_TRUE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::fromLatin1(window)}));
            ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("space")}));
            ASSERT_TRUE(waitFor([&] {
                return !xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                 QStringLiteral("^Suspend Scheduler$")});
            }));
            // Cancelled: the scheduler still runs.
            EXPECT_EQ(m_bundle->store().value(QStringLiteral("AgentState")).toInt(), asSchedulerOn | asStatusMenuOn | asAgentUsed);
        }
        ASSERT_TRUE(watched.mount());
        ASSERT_TRUE(m_bundle->awaitRecords(before + 1)) << sessionLog().toStdString();
        const QJsonObject record = m_bundle->records().last();
        EXPECT_EQ(record.value(QStringLiteral("reason")).toInt(), lrVolumeMount);
        EXPECT_EQ(record.value(QStringLiteral("lastMounted")).toString(), watched.mountPoint());
        m_bundle->stopLauncher();
        m_watcher->m_items.clear();
        ASSERT_TRUE(watched.unmount());
    }
}

// "Open" from the tray while the program started for a mount has not asked yet: the program, when
// it asks, still hears of the mount.
TEST_F(LauncherTrayTest, OpenBeforeTheProgramAskedKeepsTheMount)
{
    testsupport::ScopedLoopImage watched(QStringLiteral("MVROpen"), QStringLiteral("Open Disk"));
    const QByteArray uuid = unmountedVolumeUuid(watched);
    ASSERT_FALSE(uuid.isEmpty()) << watched.error().toStdString();
    const QString go = m_bundle->recordsFolder() + QStringLiteral("/go");
    ASSERT_TRUE(startWithTray(asSchedulerOn, uuid, go)) << sessionLog().toStdString();
    ASSERT_TRUE(watched.mount());
    ASSERT_TRUE(waitFor([] { return !LauncherConnect::nameOwner(QLatin1String(kQVMainApplicationBusName)).isEmpty(); }))
        << sessionLog().toStdString();
    const int startsBefore = sessionLog().count(QStringLiteral("try to start..."));
    ASSERT_TRUE(click(QStringLiteral("Open Mellorin Vessora")));
    ASSERT_TRUE(waitFor([&] { return sessionLog().count(QStringLiteral("try to start...")) > startsBefore; }))
        << sessionLog().toStdString();
    // That start only hands over, before the first one asks.
    ASSERT_TRUE(m_bundle->awaitRecords(1)) << sessionLog().toStdString();
    ASSERT_TRUE(testsupport::writeFile(go, "go"));
    ASSERT_TRUE(waitFor([&] { return askingRecord(*m_bundle).contains(QStringLiteral("reason")); }, 30000))
        << sessionLog().toStdString();
    const QJsonObject record = askingRecord(*m_bundle);
    EXPECT_EQ(record.value(QStringLiteral("reason")).toInt(), lrVolumeMount);
    EXPECT_EQ(mountedOf(record), QStringList{watched.mountPoint()});
    EXPECT_EQ(record.value(QStringLiteral("lastMounted")).toString(), watched.mountPoint());
}

} // namespace

#include "test_QVLauncherProgram.moc"
