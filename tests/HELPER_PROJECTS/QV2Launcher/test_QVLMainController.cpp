// The launcher's controller without its program: the menu actions, the start parameters they leave,
// the store they write, and a view that records what the menu was asked to show.
#include "QVLMainController.h"
#include "QVLStatusMenuView.h"

#include "TestSupport.h"

#include "platform/PropertyList.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct RecordingView : QVLStatusMenuView {
    void createStatusMenu() override { calls << QStringLiteral("create"); }
    void removeStatusMenu() override { calls << QStringLiteral("remove"); }
    void validateAgentStateControls() override { calls << QStringLiteral("validate"); }
    void showSuspendDialog() override { calls << QStringLiteral("dialog"); }
    QStringList calls;
};

struct Start {
    QString program;
    QStringList arguments;
    QString xpc;
};

class LauncherControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A bundle with a main program and the launcher in its LoginItems.
        const QString app = m_dir.path() + QStringLiteral("/Test Vessora.app");
        ASSERT_TRUE(QDir().mkpath(app + QStringLiteral("/Contents/MacOS")));
        ASSERT_TRUE(platform::PropertyList::writeFile(
            app + QStringLiteral("/Contents/Info.plist"),
            QVariantMap{{QStringLiteral("CFBundleExecutable"), QStringLiteral("main")},
                        {QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.mellorin.MellorinVessora")}}));
        ASSERT_TRUE(testsupport::writeFile(app + QStringLiteral("/Contents/MacOS/main"), "#!/bin/true\n"));
        QFile::setPermissions(app + QStringLiteral("/Contents/MacOS/main"), QFile::ReadOwner | QFile::ExeOwner);
        m_app = app;
        QVLMainController::Setup setup;
        setup.dataFolder = m_dir.path() + QStringLiteral("/MVRLauncher");
        setup.launcherBundlePath = app + QStringLiteral("/Contents/Library/LoginItems/MVRLauncher.app");
        setup.autostartFilePath = m_dir.path() + QStringLiteral("/autostart.desktop");
        setup.homeFolder = m_dir.path();
        setup.watchMounts = false;
        controller = std::make_unique<QVLMainController>(setup);
        controller->setStatusMenuView(&view);
        controller->setMainAppWorkingProbe([this] { return mainRunning; });
        controller->setStarter([this](const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
                                      std::unique_ptr<platform::Process>*) {
            starts.append({program, arguments, env.value(QStringLiteral("XPC_SERVICE_NAME"))});
            return true;
        });
        controller->loadData();
    }
    QVariantMap store() const
    {
        QVariantMap map;
        platform::PropertyList::readDictionary(controller->storePath(), &map);
        return map;
    }

    QTemporaryDir m_dir;
    QString m_app;
    RecordingView view;
    bool mainRunning = false;
    QList<Start> starts;
    std::unique_ptr<QVLMainController> controller;
};

} // namespace

TEST_F(LauncherControllerTest, TheMenuOpensTheMainApplicationOfItsOwnBundleInFront)
{
    const struct {
        const char* name;
        void (QVLMainController::*action)();
        qint64 tag;
    } cases[] = {
        {"open", &QVLMainController::statusMenuStartMainApp, 3},
        {"preferences", &QVLMainController::statusMenuStartMainAppWithPrefs, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        starts.clear();
        controller->setLaunchPath(QStringLiteral("/elsewhere/Other.app")); // reported, never started
        (controller.get()->*c.action)();
        ASSERT_EQ(starts.size(), 1);
        EXPECT_EQ(starts.first().program, m_app + QStringLiteral("/Contents/MacOS/main"));
        EXPECT_EQ(starts.first().arguments, QStringList{QStringLiteral("launcher")});
        EXPECT_TRUE(starts.first().xpc.startsWith(QLatin1String("com.apple.xpc.launchd")));
        const QVConnectMessage params = controller->startParametersMessage();
        EXPECT_EQ(params.intForKeyDefault(QLatin1String(cnsConnectLaunchingReason), 0), lrStatusMenu);
        EXPECT_EQ(params.intForKeyDefault(QLatin1String(cnsConnectStatusMenuSelectedItemTag), 0), c.tag);
    }
}

TEST_F(LauncherControllerTest, SuspendingAndResumingFromTheMenuIsStored)
{
    QVAgentState on;
    on.setOn(asSchedulerOn | asStatusMenuOn);
    controller->setAgentState(on);

    // Suspend: the dialog opens; its OK with a date suspends until then.
    controller->statusMenuScheduleEnabledToggle();
    EXPECT_EQ(view.calls.last(), QStringLiteral("dialog"));
    EXPECT_EQ(controller->selectedMenuItemTag(), 1);
    const QDateTime resume = QDateTime::currentDateTimeUtc().addSecs(1800);
    controller->SSD_OkButton(resume);
    EXPECT_TRUE(controller->agentState().isOn(asSchedulerOn));
    EXPECT_TRUE(controller->agentState().isOn(asSchedulerSuspended));
    EXPECT_EQ(store().value(QStringLiteral("ScheduleResumeDate")).toDateTime().toSecsSinceEpoch(), resume.toSecsSinceEpoch());
    EXPECT_EQ(store().value(QStringLiteral("AgentState")).toInt(), asSchedulerOn | asSchedulerSuspended | asStatusMenuOn | asAgentUsed);

    // Resume: no dialog, the scheduler runs again.
    view.calls.clear();
    controller->statusMenuScheduleEnabledToggle();
    EXPECT_EQ(controller->selectedMenuItemTag(), 2);
    EXPECT_EQ(view.calls, QStringList{QStringLiteral("validate")});
    EXPECT_FALSE(controller->agentState().isOn(asSchedulerSuspended));
    EXPECT_EQ(store().value(QStringLiteral("AgentState")).toInt(), asSchedulerOn | asStatusMenuOn | asAgentUsed);

    // "unlimited time" turns the scheduler off.
    controller->SSD_OkButton(QDateTime());
    EXPECT_FALSE(controller->agentState().isOn(asSchedulerOn));
    EXPECT_TRUE(starts.isEmpty());
}

TEST_F(LauncherControllerTest, AStartUsesUpTheDateAndAMissingBundleIsNoStart)
{
    controller->setDate(QDateTime::currentDateTimeUtc().addSecs(-5));
    QVAgentState on;
    on.setOn(asSchedulerOn);
    controller->setAgentState(on);

    // While the main application runs, a passed date waits.
    mainRunning = true;
    controller->timeEvent();
    EXPECT_TRUE(starts.isEmpty());
    EXPECT_TRUE(controller->date().isValid());

    mainRunning = false;
    controller->timeEvent();
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts.first().arguments, (QStringList{QStringLiteral("launcher"), QStringLiteral("minimize")}));
    EXPECT_FALSE(controller->date().isValid());
    EXPECT_FALSE(store().contains(QStringLiteral("NextDateKey")));

    // Without its main program the bundle starts nothing, and the date is dropped all the same.
    ASSERT_TRUE(QFile::remove(m_app + QStringLiteral("/Contents/MacOS/main")));
    controller->setDate(QDateTime::currentDateTimeUtc().addSecs(-5));
    controller->timeEvent();
    EXPECT_EQ(starts.size(), 1);
    EXPECT_FALSE(controller->date().isValid());
}

TEST_F(LauncherControllerTest, EachStartCarriesItsOwnReasonAndNothingOfAnEarlierOne)
{
    QVAgentState on;
    on.setOn(asSchedulerOn | asStatusMenuOn);
    auto reason = [this] {
        return controller->startParametersMessage().intForKeyDefault(QLatin1String(cnsConnectLaunchingReason), 0);
    };

    // The scheduler switch and the suspend dialog start nothing: no later start speaks of them.
    controller->setAgentState(on);
    controller->statusMenuScheduleEnabledToggle(); // the suspend dialog opens
    EXPECT_EQ(reason(), lrSchedule);
    controller->setAgentState(QVAgentState());
    controller->statusMenuScheduleEnabledToggle(); // "Resume Scheduler"
    EXPECT_EQ(controller->selectedMenuItemTag(), smtSchedulerResumed);
    EXPECT_EQ(reason(), lrSchedule);
    controller->setLastMountedVolumePath(QStringLiteral("/media/disk"));
    EXPECT_EQ(reason(), lrVolumeMount);

    // A scheduled start carries a mount that no start has answered yet; once answered, it is gone.
    controller->setDate(QDateTime::currentDateTimeUtc().addSecs(-5));
    controller->timeEvent();
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(reason(), lrVolumeMount);
    EXPECT_EQ(controller->startParametersMessage().arrayForKey(QLatin1String(cnsConnectMountedVolumes)).toStringList(),
              QStringList{QStringLiteral("/media/disk")});
    controller->processConnectMessage(QVConnectMessage::messageWithSenderAndType(cmtStartParamsRequest));
    EXPECT_EQ(reason(), lrSchedule);
    EXPECT_FALSE(controller->startParametersMessage().arrayForKey(QLatin1String(cnsConnectMountedVolumes)).isValid());

    // The open item while the main application runs is answered at once; a later start is not it.
    mainRunning = true;
    controller->statusMenuStartMainApp();
    ASSERT_EQ(starts.size(), 2);
    EXPECT_EQ(reason(), lrSchedule);

    // Asked for the start parameters, the launcher forgets them.
    mainRunning = false;
    controller->statusMenuStartMainApp();
    EXPECT_EQ(reason(), lrStatusMenu);
    controller->processConnectMessage(QVConnectMessage::messageWithSenderAndType(cmtStartParamsRequest));
    EXPECT_EQ(reason(), lrSchedule);
}
