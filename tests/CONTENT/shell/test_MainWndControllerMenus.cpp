/*
 * Follows menu actions from their names to the work they cause: a static lookup pairs an action
 * and a function kit with a target and a method, and an instance hands the result to callbacks
 * that a test installs. The address tests based on the workspace fixture install no URL opener on
 * the instance, so addresses go to the desktop's opener, whose answer arrives on the event loop.
 * They wait for that answer before they go on. The current function kit and the UpdateCheck
 * callbacks are static state outside the controller, so tests that set them also put them back or
 * clear them.
 */
#include "MainWndControllerMenus.h"

#include "ICommon.h"
#include "UpdateCheck.h"

#include "platform/UrlOpener.h"

#include "NoDesktopHandlers.h"
#include "TestSupport.h"

#include "../General/WorkspaceFixture.h"

#include <QDir>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using Target = MainWndControllerMenus::Target;

namespace {

// Remembers the kit that is current at construction and puts it back on destruction, so a test
// that switches kits leaves no trace for the next one, even if an assertion returns early.
class KitGuard {
public:
    KitGuard()
        : m_kit(ICommon::currentFunctionKit())
    {
    }
    ~KitGuard() { ICommon::setCurrentFunctionKit(m_kit); }

private:
    int m_kit;
};

// The desktop's opener answers on the event loop: true once every opening has told its answer
// (and what it showed for it was closed).
bool openersAnswered()
{
    // Runs the event loop while waiting, because a plain sleep would keep the answers from being
    // delivered. After 20 seconds it gives up and returns false, which is why callers assert the
    // result.
    return QTest::qWaitFor([] { return platform::UrlOpener::pendingCount() == 0; }, 20000);
}

} // namespace

// Uses only the static lookup, so neither callbacks nor the current kit matter here. One action
// may change its method name as well as its target with the kit: menuDeleteProject: becomes
// actDeleteCurrentProject: for kit 1 but actDeleteProject: for kit 3.
TEST(MainWndControllerMenus, KitCommandsGoToTheShownKitsController)
{
    // A pair that leads nowhere is expected as Target::None with an empty method, as
    // menuSaveProject: is in kit 1. Method names are compared exactly, trailing colon included:
    // openBackupFromFile has none, actAddProject: has one.
    const struct {
        const char* action;
        int kit;
        Target target;
        const char* method;
    } cases[] = {
        {"menuAddProject:", 1, Target::BackupController, "actAddProject:"},
        {"menuAddProject:", 2, Target::Hub, "actAddProject:"},
        {"menuAddProject:", 3, Target::SynchronizeController, "actAddProject:"},
        {"menuAddProject:", 4, Target::SynchronizeController, "actAddProject:"},
        {"menuDeleteProject:", 1, Target::BackupController, "actDeleteCurrentProject:"},
        {"menuDeleteProject:", 3, Target::SynchronizeController, "actDeleteProject:"},
        {"menuSaveProject:", 2, Target::Hub, "actSaveCurrentBackupToFile:"},
        {"menuSaveProject:", 1, Target::None, ""},
        {"menuLoadProject:", 2, Target::Hub, "openBackupFromFile"},
        {"menuProcessProject:", 1, Target::BackupController, "mainButtonClickedOn:"},
        {"menuProcessProject:", 2, Target::Coordinator, "mainButtonClickedOn:"},
        {"menuProcessProject2:", 3, Target::SynchronContainer, "processCurrentProjectCloneASR"},
        {"menuProcessProject2:", 4, Target::None, ""},
        {"menuProcessProject3:", 3, Target::SynchronContainer, "processCurrentProjectCloneRSYNC"},
        {"menuRestoreProject:", 3, Target::None, ""},
        {"menuRestoreExternal:", 1, Target::BackupController, "actRestoreExternal:"},
        {"menuRestoreExternal:", 2, Target::None, ""},
        {"menuAddProjectContentFile:", 2, Target::Hub, "actAddContentFile:"},
        {"menuDeleleProjectContentFile:", 1, Target::BackupController, "actDeleteContentMenuItem:"},
        {"menuSetCheckToAllSelected:", 2, Target::ContentController, "checkAllSelected"},
        {"menuSetCheckToAllSelected:", 3, Target::SynchronizeController, "actCloneCheckAllSelected:"},
        {"menuSetUncheckToAll:", 4, Target::SynchronizeController, "actSyncUncheckAll:"},
        {"menuShowDetailedContent:", 2, Target::Hub, "actShowDatailedContent:"},
        {"menuAnalyze:", 4, Target::SynchronizeController, "actSynchAnalyze:"},
        {"menuAnalyze:", 3, Target::None, ""},
        {"menuShowInFinder:", 1, Target::BackupController, "actRevealInFinderItem:"},
        {"menuChooseSecondFolder:", 4, Target::SynchronizeController, "actChooseSecondFolder:"},
    };
    for (const auto& c : cases) {
        // All rows share the same two expectations, so the trace is what tells which action and
        // kit failed.
        SCOPED_TRACE(std::string(c.action) + " kit " + std::to_string(c.kit));
        const auto forward = MainWndControllerMenus::forwardForAction(QString::fromLatin1(c.action), c.kit);
        EXPECT_EQ(forward.target, c.target);
        EXPECT_EQ(forward.method, QString::fromLatin1(c.method));
    }
}

TEST(MainWndControllerMenus, PerformsThroughTheInstalledTargets)
{
    KitGuard guard;
    MainWndControllerMenus menus;
    QStringList delivered;
    // Records the target as its enum number, so the expected strings further down depend on the
    // order of the Target values as well as on the method names.
    menus.setKitCommandPerformer([&](Target target, const QString& method, QObject*) {
        delivered << QStringLiteral("%1 %2").arg(static_cast<int>(target)).arg(method);
        return true;
    });
    // Captured by reference below, so changing it later alters the answer of the target test that
    // is already installed.
    bool synchronizeControllerExists = false;
    menus.setTargetTest([&](Target target) {
        return target == Target::BackupController
               || (target == Target::SynchronizeController && synchronizeControllerExists);
    });

    // No kit is passed to canPerform or performAction; both take it from ICommon, so it has to be
    // set before each group of calls.
    ICommon::setCurrentFunctionKit(1);
    EXPECT_TRUE(menus.canPerform(QStringLiteral("menuAddProject:")));
    menus.performAction(QStringLiteral("menuAddProject:"), nullptr);
    ICommon::setCurrentFunctionKit(4);
    // Without the synchronisation controller the kit-4 commands reach nothing.
    EXPECT_FALSE(menus.canPerform(QStringLiteral("menuAnalyze:")));
    // The same question under the same kit now gets the other answer, which shows that the target
    // test is asked on each call and its result is not kept.
    synchronizeControllerExists = true;
    EXPECT_TRUE(menus.canPerform(QStringLiteral("menuAnalyze:")));
    menus.performAction(QStringLiteral("menuAnalyze:"), nullptr);
    // Kit-independent forwarders go to their one target.
    menus.performAction(QStringLiteral("startClone:"), nullptr);
    // The leading number is the target, not the kit: menuAnalyze: was sent under kit 4 and arrives
    // at target 3.
    EXPECT_EQ(delivered, QStringList({"1 actAddProject:", "3 actSynchAnalyze:", "3 toggleCurrentProjectProcessState"}));

    // Commands that do nothing are never shown.
    EXPECT_FALSE(menus.canPerform(QStringLiteral("showWellcomeWindow:")));
    // Hub commands need their server.
    EXPECT_FALSE(menus.canPerform(QStringLiteral("showPreferences:")));
    int preferences = 0;
    // Installing a handler under the action's name is what turns canPerform from false to true.
    // The handler then runs in place of a forwarded method, and the counter shows that it ran
    // once.
    menus.setHubCommand(QStringLiteral("showPreferences:"), [&](QObject*) { ++preferences; });
    EXPECT_TRUE(menus.canPerform(QStringLiteral("showPreferences:")));
    menus.performAction(QStringLiteral("showPreferences:"), nullptr);
    EXPECT_EQ(preferences, 1);
}

TEST(MainWndControllerMenus, KitSwitchesAndAddresses)
{
    MainWndControllerMenus menus;
    QList<int> kits;
    menus.setKitSwitcher([&](int kit) { kits << kit; });
    for (const char* action : {"toggleBackupView:", "toggleArchiveView:", "toggleCloneView:", "toggleSynchronizeView:",
                               "showSynchronizer:"})
        menus.performAction(QString::fromLatin1(action), nullptr);
    // Two different actions lead to kit 4, toggleSynchronizeView: and showSynchronizer:, hence the
    // repeated last value.
    EXPECT_EQ(kits, QList<int>({1, 2, 3, 4, 4}));

    // The feedback address is the mail address followed by the build and ")".
    QStringList opened;
    // Takes the place of the desktop's opener and answers true, meaning opened, so this test needs
    // no event loop and no wait.
    menus.setUrlOpener([&](const QString& url) {
        opened << url;
        return true;
    });
    menus.performAction(QStringLiteral("goToProductSite:"), nullptr);
    menus.performAction(QStringLiteral("sendFeedback:"), nullptr);
    // The expectation is built from the controller's own getters, because either address may be
    // empty. An empty one must not be opened: if both are empty, the recorded list has to stay
    // empty too.
    QStringList expected;
    if (!MainWndControllerMenus::productSiteUrl().isEmpty())
        expected << MainWndControllerMenus::productSiteUrl();
    if (!MainWndControllerMenus::feedbackUrl().isEmpty()) {
        EXPECT_TRUE(MainWndControllerMenus::feedbackUrl().endsWith(QLatin1Char(')')));
        expected << MainWndControllerMenus::feedbackUrl();
    }
    EXPECT_EQ(opened, expected);
}

// Without a web browser or mail program, "Web Site..." and "Send Feedback..." show their address
// in a box instead of doing nothing, as "Check for Updates..." does.
class MenuAddressTest : public WorkspaceFixture {};

TEST_F(MenuAddressTest, WithoutABrowserOrMailProgramTheMenuItemsShowTheirAddress)
{
    // The feedback address deliberately stops after "(build%20". The controller completes it with
    // the bundle version and the bracket, so 1234 gives "(build%201234)".
    makeBundle({{QStringLiteral("CFBundleName"), QStringLiteral("Mellorin Vessora")},
                {QStringLiteral("CFBundleVersion"), QStringLiteral("1234")},
                {QStringLiteral("JQProductSiteURL"), QStringLiteral("https://example.org/vessora/")},
                {QStringLiteral("JQFeedbackMailURL"),
                 QStringLiteral("mailto:vessora@example.org?subject=Vessora%20feedback%20(build%20")}});
    MainWndControllerMenus menus;
    testsupport::ScopedNoDesktopHandlers noHandlers;
    // A picture of each box where MV_GRAB_DIR points, for a person to look at.
    int pictures = 0;
    // The callback gets each box while it is on screen. The counter goes into the file name, so
    // the second picture does not overwrite the first.
    testsupport::MessageBoxReader boxes([&pictures](QMessageBox* box) {
        const QString dir = qEnvironmentVariable("MV_GRAB_DIR");
        if (!dir.isEmpty() && QDir().mkpath(dir))
            box->grab().save(dir + QStringLiteral("/address-notice-%1.png").arg(++pictures));
    });
    menus.performAction(QStringLiteral("goToProductSite:"), nullptr);
    // Waiting here, before the second action, fixes the order of the boxes: index 0 belongs to the
    // web site and index 1 to the feedback.
    ASSERT_TRUE(openersAnswered());
    menus.performAction(QStringLiteral("sendFeedback:"), nullptr);
    ASSERT_TRUE(openersAnswered());
    // An assertion rather than an expectation, since the lines below index both entries and must
    // not run on a shorter list.
    ASSERT_EQ(boxes.shown.size(), 2);
    // Only the ending is compared, which leaves open what comes before it in the item's title.
    EXPECT_TRUE(boxes.shown.at(0).text.endsWith(QStringLiteral(" Web Site..."))) << boxes.shown.at(0).text.toStdString();
    EXPECT_TRUE(boxes.shown.at(0).informativeText.endsWith(QStringLiteral("\nhttps://example.org/vessora/")))
        << boxes.shown.at(0).informativeText.toStdString();
    EXPECT_EQ(boxes.shown.at(1).text, QStringLiteral("Send Feedback..."));
    // The mail address is taken apart for a person to read: the scheme is gone, the recipient has
    // its own line, and each %20 in the subject has become a space.
    EXPECT_EQ(boxes.shown.at(1).informativeText,
              QStringLiteral("No program sends mail here. Write to:\nvessora@example.org\nSubject: Vessora feedback (build 1234)"));
}

// The desktop's opener starts and then fails when it finds no browser or mail program (Debian's
// exits 3): the menu items then show their address; an opener that takes it shows nothing.
TEST_F(MenuAddressTest, TheOpenersExitStatusDecidesWhetherTheAddressShows)
{
    makeBundle({{QStringLiteral("CFBundleName"), QStringLiteral("Mellorin Vessora")},
                {QStringLiteral("CFBundleVersion"), QStringLiteral("1234")},
                {QStringLiteral("JQProductSiteURL"), QStringLiteral("https://example.org/vessora/")},
                {QStringLiteral("JQFeedbackMailURL"),
                 QStringLiteral("mailto:vessora@example.org?subject=Vessora%20feedback%20(build%20")}});
    // The box count covers both menu items of a row: status 3 gives one box for each, so two, and
    // status 0 gives none.
    const struct {
        const char* name;
        int exitStatus;
        qsizetype boxes;
    } cases[] = {{"no method available", 3, 2}, {"taken", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainWndControllerMenus menus;
        // Made afresh for each row, so opened() holds just the two addresses of that row, and its
        // process ends with the status given here.
        testsupport::ScopedStandInOpener opener(c.exitStatus);
        ASSERT_TRUE(opener.isMade());
        testsupport::MessageBoxReader boxes;
        menus.performAction(QStringLiteral("goToProductSite:"), nullptr);
        ASSERT_TRUE(openersAnswered());
        menus.performAction(QStringLiteral("sendFeedback:"), nullptr);
        ASSERT_TRUE(openersAnswered());
        // Unlike the box, the opener receives the mail address still encoded. Both rows expect the
        // same two addresses, so the exit status affects only what is shown afterwards.
        EXPECT_EQ(opener.opened(), (QStringList{QStringLiteral("https://example.org/vessora/"),
                                                QStringLiteral("mailto:vessora@example.org?subject=Vessora%20feedback%20(build%201234)")}));
        ASSERT_EQ(boxes.shown.size(), c.boxes);
        // The "taken" row has an empty list, which must not be indexed.
        if (c.boxes > 0) {
            EXPECT_TRUE(boxes.shown.at(0).text.endsWith(QStringLiteral(" Web Site...")));
            EXPECT_EQ(boxes.shown.at(1).text, QStringLiteral("Send Feedback..."));
        }
    }
}

// An opener that keeps the browser in the foreground (a plain window manager) holds nobody: each
// Help menu item that opens an address returns at once, the window's events go on while the opener
// works, and when it fails at last (no method: Debian's exits 3) the address shows after all.
TEST_F(MenuAddressTest, TheWindowGoesOnWhileTheOpenerWorksAndItsLateFailureShowsTheAddress)
{
    makeBundle({{QStringLiteral("CFBundleName"), QStringLiteral("Mellorin Vessora")},
                {QStringLiteral("CFBundleVersion"), QStringLiteral("1234")},
                {QStringLiteral("JQProductSiteURL"), QStringLiteral("https://example.org/vessora/")},
                {QStringLiteral("JQFeedbackMailURL"),
                 QStringLiteral("mailto:vessora@example.org?subject=Vessora%20feedback%20(build%20")}});
    // As the shell serves "Check for Updates...": the page, its address in a box when not opened.
    MainWndControllerMenus menus;
    // onlineUpdate: needs an installed handler, unlike the two address items, which the controller
    // serves by itself.
    menus.setHubCommand(QStringLiteral("onlineUpdate:"), [](QObject*) { UpdateCheck::checkNow(); });
    UpdateCheck::setOpener(nullptr);
    UpdateCheck::setAddressShower(
        [](const QString& url) { AddressNotice::show(QStringLiteral("Check for Updates..."), url, nullptr); });
    const struct {
        const char* action;
        const char* title;
    } cases[] = {{"goToProductSite:", " Web Site..."},
                 {"sendFeedback:", "Send Feedback..."},
                 {"onlineUpdate:", "Check for Updates..."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        // Held until release() is called, so the failing status 3 cannot arrive before the test
        // allows it.
        testsupport::ScopedStandInOpener opener(3, testsupport::ScopedStandInOpener::Held::UntilReleased);
        ASSERT_TRUE(opener.isMade());
        testsupport::MessageBoxReader boxes;
        // The window's next event lets the opener go: it comes only while the opener still works.
        bool turned = false;
        // A zero timer fires only once the event loop runs. If performAction ran a nested loop to
        // wait for the opener, the timer would fire inside it and the check for false right after
        // the call would fail.
        QTimer::singleShot(0, [&] {
            turned = true;
            opener.release();
        });
        menus.performAction(QString::fromLatin1(c.action), nullptr);
        EXPECT_FALSE(turned);
        // This wait is what lets the loop turn: the timer fires and releases the opener, the
        // opener exits with 3, and that failure brings up the box.
        ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.shown.size() == 1; }, 10000));
        EXPECT_TRUE(turned);
        EXPECT_TRUE(boxes.shown.at(0).text.endsWith(QString::fromLatin1(c.title))) << boxes.shown.at(0).text.toStdString();
        EXPECT_EQ(opener.opened().size(), 1);
        ASSERT_TRUE(openersAnswered());
    }
    // The shower is static and would otherwise stay installed for tests that run later.
    UpdateCheck::setAddressShower(nullptr);
}
