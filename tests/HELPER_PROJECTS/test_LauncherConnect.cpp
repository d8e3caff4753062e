#include "LauncherConnect.h"
#include "QVAgentState.h"
#include "QVConnectMessage.h"

#include "TestSupport.h"
#include "QV2Launcher/LauncherTestBundle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

constexpr const char* kTokenKey = "MVTestToken";

// The main application's side of an exchange with the peer program (the launcher's side), both on
// the session bus of the test run.
class BusExchangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus (scripts/test runs the tests inside one)";
        ASSERT_TRUE(LauncherConnect::isBusAvailable());
        QVConnectMessage::setSenderProgramType(cptMainApplication);
        // The peer takes the launcher's name, which a launcher that another test's program started may
        // still hold.
        ASSERT_TRUE(launchertest::stopLeftoverLauncher()) << "the launcher's name stays taken";
        m_token = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QObject::connect(&m_link, &LauncherConnect::messageReceived, [this](const QString& text) { m_heard.append(text); });
        ASSERT_TRUE(m_link.observe());

        m_peer.setProgram(QStringLiteral(MV_CONNECT_PEER));
        m_peer.setArguments({m_token, QString::number(1 | 4 | 8), QStringLiteral("1000.5"), QStringLiteral("1004"),
                             QString::number(lrVolumeMount)});
        m_peer.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&m_peer, &QProcess::readyReadStandardOutput, [this] {
            while (m_peer.canReadLine())
                m_peerSaid.append(QString::fromUtf8(m_peer.readLine()).chopped(1));
        });
        m_peer.start();
        ASSERT_TRUE(m_peer.waitForStarted(10000));
        ASSERT_TRUE(waitFor([this] { return m_peerSaid.contains(QStringLiteral("ready")); }))
            << m_peer.readAllStandardError().constData();
    }
    void TearDown() override
    {
        if (m_peer.state() != QProcess::NotRunning) {
            m_peer.closeWriteChannel(); // the peer ends with its input
            if (!m_peer.waitForFinished(10000))
                m_peer.kill();
            m_peer.waitForFinished(10000);
        }
        m_link.stopObserving();
    }

    // Runs the event loop until the condition holds (false after a generous limit).
    static bool waitFor(const std::function<bool()>& condition, int limitMs = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > limitMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        return true;
    }

    bool send(QVConnectMessage message)
    {
        message.setStringForKey(m_token, QLatin1String(kTokenKey));
        return message.send();
    }

    // The next message of the peer that the main application accepts and that has the type.
    QVConnectMessage awaitFromPeer(qint64 type)
    {
        QVConnectMessage found;
        waitFor([&] {
            for (qsizetype i = 0; i < m_heard.size(); ++i) {
                const QVConnectMessage message(m_heard.at(i));
                if (message.isAcceptedByMainApplication() && message.type() == type
                    && message.stringForKeyDefault(QLatin1String(kTokenKey), QString()) == m_token) {
                    found = message;
                    m_heard.removeAt(i);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // The peer's line that begins with the prefix (waits for it).
    QString awaitPeerLine(const QString& prefix)
    {
        QString found;
        waitFor([&] {
            for (qsizetype i = 0; i < m_peerSaid.size(); ++i) {
                if (m_peerSaid.at(i).startsWith(prefix)) {
                    found = m_peerSaid.takeAt(i);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    QString m_token;
    LauncherConnect m_link;
    QStringList m_heard;
    QProcess m_peer;
    QStringList m_peerSaid;
};

} // namespace

TEST_F(BusExchangeTest, EveryMessageTypeCrossesBetweenTwoPrograms)
{
    // The peer owns the launcher's name: a second launcher could not start.
    QString error;
    EXPECT_FALSE(LauncherConnect::registerProgramName(QLatin1String(kQVLauncherBusName), &error));
    EXPECT_FALSE(error.isEmpty());

    // 1 -> 2
    ASSERT_TRUE(send(QVConnectMessage::messageWithSenderAndType(cmtBuildRequest)));
    const QVConnectMessage build = awaitFromPeer(cmtBuildReply);
    ASSERT_TRUE(build.hasContent()) << m_peerSaid.join('\n').toStdString();
    EXPECT_EQ(build.floatForKeyDefault(QLatin1String(cnsConnectBuild), 0), 1004.0);
    EXPECT_EQ(build.senderProgramType(), cptLauncher);

    // 3 -> 4 with the peer's state
    ASSERT_TRUE(send(QVConnectMessage::messageWithSenderAndType(cmtDataRequest)));
    QVConnectMessage active = awaitFromPeer(cmtActiveData);
    QVAgentState peerState = QVAgentState::agentState();
    ASSERT_TRUE(active.getAgentStateTo(&peerState));
    EXPECT_EQ(peerState.getInt(), 1 | 4 | 8);
    EXPECT_EQ(peerState.modifyInterval(), 1000.5);

    // 4 with an equal stamp: adopted.
    QVAgentState ours;
    ours.setModifyIntervalScheduleResumeDate(1 | 2 | 8, 1000.5, QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC));
    QVConnectMessage equal = QVConnectMessage::messageWithSenderAndType(cmtActiveData);
    equal.setAgentState(ours);
    ASSERT_TRUE(send(equal));
    EXPECT_EQ(awaitPeerLine(QStringLiteral("adopted")), QStringLiteral("adopted 11"));

    // 4 with an older stamp: answered with the peer's own 4, which we then adopt.
    QVAgentState older;
    older.setModifyIntervalScheduleResumeDate(1 | 8, 999.25, QDateTime());
    QVConnectMessage stale = QVConnectMessage::messageWithSenderAndType(cmtActiveData);
    stale.setAgentState(older);
    ASSERT_TRUE(send(stale));
    EXPECT_EQ(awaitPeerLine(QStringLiteral("answered")), QStringLiteral("answered"));
    active = awaitFromPeer(cmtActiveData);
    QVAgentState incoming = QVAgentState::agentState();
    ASSERT_TRUE(active.getAgentStateTo(&incoming));
    EXPECT_TRUE(older.adoptIfNotOlder(incoming));
    EXPECT_EQ(older, ours) << "the peer kept the state it had adopted, resume date included";

    // 5: taken without an answer, every key intact.
    QVConnectMessage launch = QVConnectMessage::messageWithSenderAndType(cmtLaunchData);
    launch.setStringForKey(QStringLiteral("/opt/Mellorin Vessora.app"), QLatin1String(cnsConnectMainAppWorkingPath));
    const QDateTime first(QDate(2026, 10, 25), QTime(1, 30), Qt::UTC);
    launch.setDateForKey(first, QLatin1String(cnsConnectFirstProcessDate));
    launch.setArrayForKey({QStringLiteral("1111-2222"), QStringLiteral("3333-4444")},
                          QLatin1String(cnsConnectStartOnMountVolumeIdArray));
    ASSERT_TRUE(send(launch));
    const QString launchLine = awaitPeerLine(QStringLiteral("accept 5 "));
    ASSERT_FALSE(launchLine.isEmpty());
    const QVConnectMessage launchRead(launchLine.mid(QStringLiteral("accept 5 ").size()));
    EXPECT_EQ(launchRead.stringForKeyDefault(QLatin1String(cnsConnectMainAppWorkingPath), QString()),
              QStringLiteral("/opt/Mellorin Vessora.app"));
    EXPECT_EQ(launchRead.dateForKeyDefault(QLatin1String(cnsConnectFirstProcessDate), QDateTime()).toUTC(), first);
    EXPECT_EQ(launchRead.arrayForKey(QLatin1String(cnsConnectStartOnMountVolumeIdArray)),
              QVariant(QVariantList{QStringLiteral("1111-2222"), QStringLiteral("3333-4444")}));

    // 6 -> 7 with the state and why the main application was started.
    ASSERT_TRUE(send(QVConnectMessage::messageWithSenderAndType(cmtStartParamsRequest)));
    const QVConnectMessage params = awaitFromPeer(cmtStartParams);
    ASSERT_TRUE(params.hasContent());
    EXPECT_EQ(params.intForKeyDefault(QLatin1String(cnsConnectLaunchingReason), 0), lrVolumeMount);
    EXPECT_EQ(params.stringForKeyDefault(QLatin1String(cnsConnectLastMountedVolume), QString()),
              QStringLiteral("/media/user/Backup Disk"));
    QVAgentState startState = QVAgentState::agentState();
    ASSERT_TRUE(params.getAgentStateTo(&startState));
    EXPECT_EQ(startState, ours);

    // 8: heard, and dropped without an answer (receivers ignore debug lines).
    QVConnectMessage debug = QVConnectMessage::messageWithSenderAndType(cmtDebug);
    debug.setStringForKey(QStringLiteral("a debug line"), QLatin1String(cnsConnectText));
    ASSERT_TRUE(send(debug));
    EXPECT_TRUE(waitFor([&] {
        return std::any_of(m_peerSaid.cbegin(), m_peerSaid.cend(), [](const QString& line) {
            return line.startsWith(QLatin1String("drop ")) && line.contains(QLatin1String("a debug line"));
        });
    }));

    // 3 from the launcher's side: we answer with our state, which is newer, so the peer adopts it.
    m_peer.write("request\n");
    const QVConnectMessage request = awaitFromPeer(cmtDataRequest);
    ASSERT_TRUE(request.hasContent());
    QVAgentState newer;
    newer.setModifyIntervalScheduleResumeDate(4 | 8, 2000.0, QDateTime());
    QVConnectMessage answer = QVConnectMessage::messageWithSenderAndType(cmtActiveData);
    answer.setAgentState(newer);
    ASSERT_TRUE(send(answer));
    EXPECT_EQ(awaitPeerLine(QStringLiteral("adopted")), QStringLiteral("adopted 12"));

    // Every program also hears its own posts, and drops them.
    qsizetype ownHeard = 0;
    for (const QString& text : m_heard) {
        const QVConnectMessage message(text);
        if (message.stringForKeyDefault(QLatin1String(kTokenKey), QString()) == m_token
            && message.senderProgramType() == cptMainApplication) {
            ++ownHeard;
            EXPECT_FALSE(message.isAcceptedByMainApplication()) << text.toStdString();
        }
    }
    EXPECT_GE(ownHeard, 1);
}

TEST_F(BusExchangeTest, TextsThatAreNotJsonAreRefused)
{
    const QString junk = QStringLiteral("not json {") + m_token;
    EXPECT_FALSE(QVConnectMessage::messageWithString(junk).send());
    // Sent raw, as another tool on the bus might: both sides drop it.
    ASSERT_TRUE(LauncherConnect::post(junk));
    EXPECT_EQ(awaitPeerLine(QStringLiteral("drop ") + junk), QStringLiteral("drop ") + junk);
    ASSERT_TRUE(waitFor([&] { return m_heard.contains(junk); }));
    EXPECT_FALSE(QVConnectMessage(junk).isAcceptedByMainApplication());

    // A message from a foreign sender (another promotion type) is dropped as well.
    const QString foreign = QStringLiteral(R"({"Type":3,"SenderData":{"ProgramType":1,"PromotionType":3},"MVTestToken":"%1"})")
                                .arg(m_token);
    ASSERT_TRUE(LauncherConnect::post(foreign));
    EXPECT_EQ(awaitPeerLine(QStringLiteral("drop ") + foreign), QStringLiteral("drop ") + foreign);
    // Nothing came back.
    QCoreApplication::processEvents();
    for (const QString& text : m_heard) {
        const QVConnectMessage message(text);
        if (message.stringForKeyDefault(QLatin1String(kTokenKey), QString()) == m_token) {
            EXPECT_NE(message.senderProgramType(), cptLauncher) << text.toStdString();
        }
    }
}
