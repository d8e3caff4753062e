// The function kits: the stored kit decides the kit shown at start, switching shows the kit's tabs
// and tells its controller, and the selector's wheels follow the runs of each kit.
#include "MainWndController.h"

#include "CBackupContainer.h"
#include "FunctionKit.h"
#include "IAuthorizer.h"
#include "ICommon.h"
#include "ImageUtil.h"
#include "QVLog.h"

#include "../General/WorkspaceFixture.h"
#include "ShellFakes.h"

#include "platform/Bundle.h"

#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace shelltest;

namespace {

// Follows each stored number through three lookups: number to kit, kit to tab, tab back to kit.
// Only 2, 3 and 4 select another kit than fkBackup3; numbers outside the range, such as -1 and
// 1000, end there too.
TEST(FunctionKit, StoredValuesAndTabIdentifiers)
{
    struct Case {
        qint64 value;
        FunctionKit kit;
        const char* tab;
    };
    // The way back gives the kit, not the number: 5 becomes fkBackup3, whose tab is "backup3", and
    // that tab leads to fkBackup3 again.
    const Case cases[] = {
        {0, fkBackup3, "backup3"}, {1, fkBackup3, "backup3"}, {2, fkArchive, "backup"},  {3, fkClone, "clone"},
        {4, fkSynchron, "synchron"}, {5, fkBackup3, "backup3"}, {-1, fkBackup3, "backup3"}, {1000, fkBackup3, "backup3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(functionKitFromValue(c.value), c.kit);
        EXPECT_EQ(tabIdentifierForFunctionKit(functionKitFromValue(c.value)), QLatin1String(c.tab));
        EXPECT_EQ(functionKitForTabIdentifier(QLatin1String(c.tab)), c.kit);
    }
    // The tab lookup has no fallback of its own. A raw 0 or 5 gives an empty identifier, so a
    // stored number has to pass through functionKitFromValue before its tab is asked for.
    EXPECT_TRUE(tabIdentifierForFunctionKit(0).isEmpty());
    EXPECT_TRUE(tabIdentifierForFunctionKit(5).isEmpty());
    // An unknown tab gives fkNone and not fkBackup3, so a caller can tell a foreign tab from the
    // first kit's.
    EXPECT_EQ(functionKitForTabIdentifier(QStringLiteral("other")), fkNone);
}

// A hub of its own in a temporary workspace, with the fakes installed.
class KitTest : public WorkspaceFixture {
protected:
    // The bundle is made before the hub, and its CFBundleName is the title that the switching test
    // expects for a kit without a controller.
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        makeBundle({{QStringLiteral("Pref identifier"), QStringLiteral("com.mellorin.MellorinVessora")},
                    {QStringLiteral("CFBundleName"), QStringLiteral("Mellorin Vessora")}});
        CBackupContainer::checkCreateAppSupportPath();
        // The current kit outlives a single hub, so both places that hold it are cleared before
        // the hub is made; otherwise a test would start with the kit of the one before.
        g_CFK = fkNone;
        ICommon::setCurrentFunctionKit(fkNone);
        hub = std::make_unique<MainWndController>();
        hub->setMainWindowView(&view);
        hub->setArchiveLink(&archive);
        hub->setSynchronLink(&synchron);
        // fkArchive is left out on purpose: the hub answers for that kit itself, through the
        // archive link and the optional archive commands.
        for (int kit : {fkBackup3, fkClone, fkSynchron})
            hub->setKitController(kit, &controllers[kit]);
    }
    void TearDown() override
    {
        // The hub goes first, while the workspace and the fakes it was given by address still
        // exist. The closing flag is cleared because a quit in one test would otherwise keep the
        // wheels still in the next.
        hub.reset();
        g_appClosing = false;
        g_CFK = fkNone;
        ICommon::setCurrentFunctionKit(fkNone);
        WorkspaceFixture::TearDown();
    }

    // The fakes stand before the hub because members are destroyed in reverse order, so the hub
    // can't outlive what it points to.
    FakeMainWindowView view;
    FakeArchiveLink archive;
    FakeSynchronLink synchron;
    // Indexed by the kit's own value, so five entries reach up to fkSynchron.
    FakeKitController controllers[5];
    std::unique_ptr<MainWndController> hub;
};

} // namespace

TEST_F(KitTest, TheStoredKitIsShownAtStartAndAnythingElseShowsKitOne)
{
    struct Case {
        const char* name;
        QVariant stored; // invalid: the key is absent
        FunctionKit shown;
    };
    // The stored type counts as well as the value: the number 3 shows the clone kit, but the text
    // "3" is not converted and shows fkBackup3.
    const Case cases[] = {
        {"absent", QVariant(), fkBackup3},
        {"zero", QVariant(qint64(0)), fkBackup3},
        {"five", QVariant(qint64(5)), fkBackup3},
        {"text", QVariant(QStringLiteral("3")), fkBackup3},
        {"archive", QVariant(qint64(2)), fkArchive},
        {"clone", QVariant(qint64(3)), fkClone},
        {"synchron", QVariant(qint64(4)), fkSynchron},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a preferences file, so the value saved by the case before can't
        // decide this one.
        QFile::remove(prefsFile());
        if (c.stored.isValid()) {
            ASSERT_TRUE(ICommon::saveMainPrefValueForKey(c.stored, QLatin1String(cnsSelectedFunctionKit)));
        }
        // A kit that is already set wins over the stored one. Without this reset the first case
        // would leave fkBackup3 here, and the archive, clone and synchron cases would show it too.
        g_CFK = fkNone;
        MainWndController started;
        FakeMainWindowView shown;
        started.setMainWindowView(&shown);
        started.awakeFromNib2();
        EXPECT_EQ(MainWndController::currentFunctionKit(), c.shown);
        EXPECT_EQ(g_CFK.load(), c.shown);
        EXPECT_EQ(shown.shownKit, c.shown);
        EXPECT_EQ(shown.shownTab, tabIdentifierForFunctionKit(c.shown));
        EXPECT_EQ(shown.selectorButton, c.shown);
    }
}

TEST_F(KitTest, AKitAskedForBeforeTheLateSetUpWins)
{
    // The two sources disagree on purpose: the stored 4 alone would show "synchron", so seeing
    // "clone" proves that the preset kit was kept.
    ASSERT_TRUE(ICommon::saveMainPrefValueForKey(qint64(4), QLatin1String(cnsSelectedFunctionKit)));
    g_CFK = fkClone;
    hub->awakeFromNib2();
    EXPECT_EQ(view.shownTab, QStringLiteral("clone"));
}

TEST_F(KitTest, TheLateSetUpLoadsTheStatusPictures)
{
    // Pictures of a size no other test uses, so that only a load at the late set-up shows them.
    const QString resources = platform::Bundle::main().resourcePath();
    for (const char* name : {"CloneStatus_ok", "CloneStatus_warning", "CloneStatus_error"}) {
        QImage picture(7, 7, QImage::Format_ARGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(resources + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png")));
    }
    hub->awakeFromNib2();
    for (const QIcon& icon : {ICommon::cloneParamStatusIcon_ok(), ICommon::cloneParamStatusIcon_warn(),
                              ICommon::cloneParamStatusIcon_error()}) {
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(getBitmapImageRep(icon).size(), QSize(7, 7));
    }
}

TEST_F(KitTest, SwitchingShowsTheTabsAndTellsTheKitsController)
{
    hub->toggleFunctionKit(fkClone);
    EXPECT_EQ(MainWndController::currentFunctionKit(), fkClone);
    EXPECT_EQ(view.shownTab, QStringLiteral("clone"));
    EXPECT_EQ(view.selectorButton, fkClone);
    // Only a lower bound, as the number of selector redraws is left open, while the new kit's
    // controller must get each of its calls exactly once.
    EXPECT_GE(view.selectorRedraws, 1);
    EXPECT_EQ(controllers[fkClone].reloads, 1);
    EXPECT_EQ(controllers[fkClone].kitChanged, 1);
    EXPECT_EQ(controllers[fkClone].headers, 1);
    EXPECT_EQ(controllers[fkClone].suspenders, 1);
    EXPECT_EQ(controllers[fkSynchron].kitChanged, 0);

    // The archive kit is the hub's own: its title names the current project or says there is none.
    hub->toggleArchiveView();
    EXPECT_EQ(view.shownTab, QStringLiteral("backup"));
    EXPECT_EQ(view.title, QStringLiteral("Archive: No Projects"));
    archive.currentName = QStringLiteral("Photos");
    // Revalidating the header is enough to bring the new project name into the title; no further
    // switch of kits is needed.
    hub->generalValidateWindowHeader();
    EXPECT_EQ(view.title, QStringLiteral("Archive: Photos"));

    // A kit whose pane is not built: its tabs show their empty pane and the title names the program.
    hub->setKitController(fkSynchron, nullptr);
    hub->toggleSynchronizeView();
    EXPECT_EQ(view.shownTab, QStringLiteral("synchron"));
    EXPECT_EQ(view.title, QStringLiteral("Mellorin Vessora"));

    // No kit beyond the four.
    hub->toggleFunctionKit(5);
    // An unknown kit leaves the shown one in place. This differs from a stored 5, which falls back
    // to fkBackup3.
    EXPECT_EQ(MainWndController::currentFunctionKit(), fkSynchron);
}

TEST_F(KitTest, TheRedrawOfARunningCurrentProjectGoesToTheShownKitOnly)
{
    hub->toggleCloneView();
    controllers[fkClone].inProcess = false;
    hub->globalActiveProjectRedraw();
    EXPECT_EQ(controllers[fkClone].redraws, 0);
    controllers[fkClone].inProcess = true;
    // Both controllers now report a running project, so only the choice of the shown kit can keep
    // the synchron controller's count at 0.
    controllers[fkSynchron].inProcess = true;
    hub->globalActiveProjectRedraw();
    EXPECT_EQ(controllers[fkClone].redraws, 1);
    EXPECT_EQ(controllers[fkSynchron].redraws, 0);
}

TEST_F(KitTest, SelectorWheelsFollowTheRunsOfEachKit)
{
    struct Case {
        const char* name;
        bool archiveQueue, tar, syncRunning, clone, closing;
        bool wheel[6]; // kits 0..5
        bool backupNow, synchronizationNow;
    };
    // One synchron link serves two kits: while it runs, its clone flag moves the wheel from kit 4
    // to kit 3, and isSynchronizationNow is true for both. For the archive kit, a queue or a
    // running tar is enough.
    const Case cases[] = {
        {"idle", false, false, false, false, false, {false, false, false, false, false, false}, false, false},
        {"archive queued", true, false, false, false, false, {false, false, true, false, false, false}, true, false},
        {"tar running", false, true, false, false, false, {false, false, true, false, false, false}, true, false},
        {"clone", false, false, true, true, false, {false, false, false, true, false, false}, false, true},
        {"synchron", false, false, true, false, false, {false, false, false, false, true, false}, false, true},
        // While closing the wheels stop, but the quit still sees the runs.
        {"closing", true, false, true, false, true, {false, false, false, false, false, false}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        archive.queueNotEmpty = c.archiveQueue;
        archive.tarRunning = c.tar;
        synchron.running = c.syncRunning;
        synchron.clone = c.clone;
        g_appClosing = c.closing;
        for (int kit = 0; kit <= 5; ++kit)
            EXPECT_EQ(hub->funcSelectorNeedShowIndicator(kit), c.wheel[kit]) << kit;
        // isAnyProcessNow goes with the wheels, not with the runs. In the "closing" case it is
        // false although isBackupNow and isSynchronizationNow are both true, so it can't tell a
        // quit whether work is still active.
        EXPECT_EQ(hub->isAnyProcessNow(), c.wheel[2] || c.wheel[3] || c.wheel[4]);
        EXPECT_EQ(hub->isBackupNow(), c.backupNow);
        EXPECT_EQ(hub->isSynchronizationNow(), c.synchronizationNow);
    }
}

// A launchd service name counts as a launcher start, even without a suffix, except where it ends
// in Xcode. An application's name or an empty value means an ordinary start.
TEST(StartUp, ALauncherStartIsKnownFromTheServiceName)
{
    const struct {
        const char* value;
        bool launcher;
    } cases[] = {
        {"com.apple.xpc.launchd.oneshot.0x10000001.MVRLauncher", true},
        {"com.apple.xpc.launchd", true},
        {"com.apple.xpc.launchd.oneshot.Xcode", false},
        {"application.com.mellorin", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(MainWndController::isLauncherStart(QString::fromLatin1(c.value)), c.launcher);
    }
}

TEST_F(KitTest, TheFirstInterfacePassShowsTheWindowsUnlessTheLauncherStartedUs)
{
    struct Case {
        const char* name;
        bool byLauncher;
        QVariant showLog; // invalid: never stored
        QStringList calls;
    };
    // The log preference has three outcomes: never stored calls showLogWindow with 1, stored true
    // calls it with 0, and stored false doesn't call it. The log window comes before the main
    // window, and the splitter is loaded last.
    const Case cases[] = {
        {"first start", false, QVariant(),
         {QStringLiteral("showLogWindow 1"), QStringLiteral("mainWindowShow"), QStringLiteral("loadSplitterPosition")}},
        {"log shown before", false, QVariant(true),
         {QStringLiteral("showLogWindow 0"), QStringLiteral("mainWindowShow"), QStringLiteral("loadSplitterPosition")}},
        {"log closed before", false, QVariant(false), {QStringLiteral("mainWindowShow"), QStringLiteral("loadSplitterPosition")}},
        {"launcher start", true, QVariant(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(prefsFile());
        if (c.showLog.isValid()) {
            ASSERT_TRUE(ICommon::saveMainPrefValueForKey(c.showLog, QLatin1String(cnsShowLog)));
        }
        Journal journal;
        FakeMainWindowView windows(&journal);
        MainWndController starting;
        starting.setMainWindowView(&windows);
        // The flag is global, so it is set just around the pass and put back for the tests that
        // follow.
        g_startedByLauncher = c.byLauncher;
        starting.interfaceFinishLaunching();
        g_startedByLauncher = false;
        // Comparing the whole list checks the order too, and for the launcher start that nothing
        // at all was shown.
        EXPECT_EQ(journal.calls, c.calls);
    }
}

TEST_F(KitTest, TheLateSetUpAsksTheLauncherByHowTheProgramWasStarted)
{
    for (bool byLauncher : {false, true}) {
        SCOPED_TRACE(byLauncher);
        Journal journal;
        FakeLauncherLink launcher(&journal);
        MainWndController started;
        started.setLauncherLink(&launcher);
        started.setArchiveLink(&archive);
        // The flag has to stay set across both start-up calls, since the journal is judged only
        // after the two have run.
        g_startedByLauncher = byLauncher;
        started.awakeFromNib2();
        started.pochatokEvent();
        g_startedByLauncher = false;
        EXPECT_TRUE(started.isScheduleRunning());
        EXPECT_TRUE(started.isReadyRunning());
        started.stopSchedule();
        started.stopReady();
        const QString check = byLauncher ? QStringLiteral("launcher sendStartParamsRequest")
                                         : QStringLiteral("launcher validateLauncher");
        const QString other = byLauncher ? QStringLiteral("launcher validateLauncher")
                                         : QStringLiteral("launcher sendStartParamsRequest");
        EXPECT_TRUE(journal.calls.contains(check)) << journal.calls.join(QLatin1Char(',')).toStdString();
        EXPECT_FALSE(journal.calls.contains(other));
        // On a string list this compares the first entry: the message receiver must be in place
        // before the launcher is asked for anything.
        EXPECT_TRUE(journal.calls.startsWith(QStringLiteral("launcher setConnectMessageReceiver")));
        EXPECT_TRUE(journal.calls.contains(QStringLiteral("launcher invalidateLauncher")));
    }
}

TEST_F(KitTest, AMissingTarToolIsToldAndExitQuits)
{
    // The container is shared by the whole process, so the tar path is saved here and restored
    // below.
    CBackupContainer& container = CBackupContainer::m_globalBackupContainer;
    const QString savedTar = container.tarTool();
    container.setTarTool(home() + QStringLiteral("/no/tar"));
    for (bool exit : {false, true}) {
        SCOPED_TRACE(exit);
        FakeQuestions questions;
        questions.tarExit = exit;
        MainWndController started;
        started.setQuestions(&questions);
        QSignalSpy quit(&started, &MainWndController::quitRequested);
        started.awakeFromNib2();
        EXPECT_EQ(questions.tarAsked, 1);
        if (exit) {
            // The spy counts only a signal that arrives during the wait, so the quit must come
            // later through the event loop and not from inside awakeFromNib2.
            EXPECT_TRUE(quit.wait(5000));
        } else {
            // Runs what is already queued, so that an unwanted quit would show up in the count
            // below.
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(quit.size(), exit ? 1 : 0);
        // The quit of the second pass leaves the program marked as closing, which must not
        // influence the later check that no question is asked.
        g_appClosing = false;
    }
    container.setTarTool(savedTar);

    FakeQuestions questions;
    hub->setQuestions(&questions);
    hub->awakeFromNib2();
    EXPECT_EQ(questions.tarAsked, 0) << "the system's tar is there";
}

TEST_F(KitTest, TheArchiveKitsCommandsGoToTheArchiveWindow)
{
    hub->toggleArchiveView();
    // Without the window the archive kit answers as an empty pane.
    hub->currentKitController()->reloadProjectList();
    EXPECT_FALSE(hub->currentKitController()->isCurrentProjectInProcess());

    FakeKitController window;
    hub->setArchiveKitCommands(&window);
    hub->currentKitController()->reloadProjectList();
    hub->toggleCloneView();
    hub->toggleArchiveView();
    // The count covers the direct reload and the switch away and back together. The reload sent
    // before the window was set is not delivered afterwards.
    EXPECT_EQ(window.reloads, 1);
    EXPECT_EQ(window.kitChanged, 1);
    // The title stays the hub's.
    EXPECT_EQ(window.headers, 0);
    window.inProcess = true;
    EXPECT_TRUE(hub->currentKitController()->isCurrentProjectInProcess());
    // The window is local to this test, while the hub lives on until TearDown, so the pointer is
    // taken back before the window is destroyed.
    hub->setArchiveKitCommands(nullptr);
}
