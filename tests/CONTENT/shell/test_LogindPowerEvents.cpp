// The hub's sleep control through logind: a mock logind on a private bus records the inhibitors and
// sends PrepareForSleep; the runs are the stand-in kits'.
#include "LogindPowerEvents.h"
#include "MainWndController.h"

#include "CBackupContainer.h"
#include "IAuthorizer.h"
#include "QVLog.h"

#include "../General/WorkspaceFixture.h"
#include "MockLogind.h"
#include "ShellFakes.h"
#include "TestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace shelltest;

namespace {

class LogindPowerTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        makeBundle({{QStringLiteral("Pref identifier"), QStringLiteral("com.mellorin.MellorinVessora")}});
        if (!logind.isReady())
            GTEST_SKIP() << logind.error().toStdString();
        savedState = CBackupContainer::m_globalBackupContainer.agentState();
        savedCollectLogs = CBackupContainer::m_globalBackupContainer.isCollectLogs();
        QVAgentState on;
        on.setOn(asSchedulerOn);
        CBackupContainer::m_globalBackupContainer.setAgentState(on);
        g_appClosing = false;
        hub.setArchiveLink(&archive);
        hub.setSynchronLink(&synchron);
        power = std::make_unique<LogindPowerEvents>(logind.bus());
        power->setIdleCheckInterval(20);
        hub.setPowerEvents(power.get());
    }
    void TearDown() override
    {
        hub.removeSleepControl();
        hub.setPowerEvents(nullptr);
        power.reset();
        CBackupContainer::m_globalBackupContainer.setAgentState(savedState);
        CBackupContainer::m_globalBackupContainer.setCollectLogs(savedCollectLogs);
        WorkspaceFixture::TearDown();
    }

    MockLogind logind;
    QVAgentState savedState;
    bool savedCollectLogs = false;
    Journal journal;
    FakeArchiveLink archive{&journal};
    FakeSynchronLink synchron{&journal};
    MainWndController hub;
    std::unique_ptr<LogindPowerEvents> power;
};

} // namespace

TEST_F(LogindPowerTest, TheIdleInhibitorIsHeldExactlyWhileARunIsActive)
{
    hub.setSleepControl();
    ASSERT_TRUE(hub.isSleepControlSet());
    // Always: a delay on sleep, so that a forced sleep waits for the runs to stop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logind.holds(QStringLiteral("sleep"), QStringLiteral("delay")); }));
    EXPECT_FALSE(logind.holds(QStringLiteral("idle"), QStringLiteral("block")));

    synchron.running = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return logind.holds(QStringLiteral("idle"), QStringLiteral("block")); }));
    EXPECT_EQ(hub.systemInSleep(), 0);
    synchron.running = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !logind.holds(QStringLiteral("idle"), QStringLiteral("block")); }));
    EXPECT_EQ(hub.systemInSleep(), 1);

    // Removing the sleep control gives every inhibitor back.
    hub.removeSleepControl();
    ASSERT_TRUE(QTest::qWaitFor([&] { return logind.inhibitors().isEmpty(); }));
}

TEST_F(LogindPowerTest, AForcedSleepStopsTheRunAndTicksWaitForTheWakeUp)
{
    CBackupContainer::m_globalBackupContainer.setCollectLogs(true);
    hub.setSleepControl();
    ASSERT_TRUE(QTest::qWaitFor([&] { return logind.holds(QStringLiteral("sleep"), QStringLiteral("delay")); }));
    synchron.running = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return logind.holds(QStringLiteral("idle"), QStringLiteral("block")); }));

    journal.calls.clear();
    ASSERT_TRUE(logind.emitPrepareForSleep(true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.systemInSleep() == 2; }));
    EXPECT_TRUE(journal.calls.contains(QStringLiteral("synchron terminateProcess")));
    EXPECT_TRUE(journal.calls.contains(QStringLiteral("archive stopTar")));
    // The line reaches the log window and its session log.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return testsupport::readFile(workspace() + QStringLiteral("/Logs/SessionLog.txt"))
            .contains("Processes were terminated due to hard system sleep");
    }));
    // The delay is given back, so the sleep goes ahead; the run is gone, and nothing holds idle.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !logind.holds(QStringLiteral("sleep"), QStringLiteral("delay")); }));

    // Until the wake-up, a tick starts nothing, even with a project queued.
    archive.queueNotEmpty = true;
    journal.calls.clear();
    hub.scheduleEvent();
    // The idle checks keep quiet while the machine sleeps.
    power->checkIdle();
    hub.scheduleEvent();
    EXPECT_TRUE(journal.calls.isEmpty()) << journal.calls.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(hub.systemInSleep(), 2);

    ASSERT_TRUE(logind.emitPrepareForSleep(false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.systemInSleep() != 2; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return logind.holds(QStringLiteral("sleep"), QStringLiteral("delay")); }));
    hub.scheduleEvent();
    EXPECT_TRUE(journal.calls.contains(QStringLiteral("archive processNext")));
}

TEST_F(LogindPowerTest, WithoutLogindTheApplicationRunsWithoutSleepControl)
{
    QDBusConnection nowhere = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere"));
    LogindPowerEvents absent(nowhere);
    MainWndController other;
    other.setPowerEvents(&absent);
    other.setSleepControl();
    EXPECT_FALSE(other.isSleepControlSet());
    other.setPowerEvents(nullptr);
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}
