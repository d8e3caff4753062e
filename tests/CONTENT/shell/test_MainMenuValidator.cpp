/*
 * Checks how menu items are enabled, hidden and titled from the state of the application. A test
 * fills an AppState and wraps it in a TableSource, which answers the validator's questions from
 * it. The source then goes with a MenuItemInfo to validateMenuItem, and the test compares the
 * returned MenuItemDecision with what it expects. The first test runs a table of independent rows,
 * with a new source and validator for each. The tests of the synchronisation and clone kits keep
 * one validator over several calls, because it remembers readiness flags between them, so the
 * order of those calls matters.
 */
#include "MainMenuValidator.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// The application's state as the menus see it.
struct AppState {
    // The defaults describe an idle kit 1 with projects, ready to start and with nothing selected.
    // Table rows rely on them and change only what they are about, so a new default here can alter
    // the expected result of many rows.
    int kit = 1;
    bool projects = true;
    bool busy = false;
    // Overrules the row selection: with one selected row and the sheet attached, deleting content
    // in kit 2 is still off.
    bool detailedSheet = false;
    qint64 selectedRows = 0;
    // Switches off commands that need sources, such as menuSetUncheckToAll: in kit 1 or
    // menuAnalyze: at the head of the menu in kit 4.
    bool noSources = false;
    bool treeEmpty = false; // kits 3 and 4: the file tree offers nothing to check
    bool history = false;
    // Readiness to start as kit 1 reports it. Kit 3 answers through the clone flags and kit 4
    // through syncReady instead.
    bool kitReady = true;
    // Left at its defaults, the method flags are off: menuProcessProject3: in kit 3 is disabled
    // until a row sets readyProcessUserRSYNC.
    IMenuValidationSource::CloneReadyFlags clone;
    bool syncReady = false;
    bool logVisible = false;
    // Lies after 10.10, so a decision carries a hidden value unless a test lowers the version.
    qint64 version = 140000;
};

// Answers straight from the stored state and ignores the kit and other arguments, so the answer is
// the same whichever kit the validator asks about. Only the two expensive-looking questions that a
// test counts do more than return a field.
class TableSource : public IMenuValidationSource {
public:
    // Takes a copy: changing the caller's AppState afterwards has no effect on the answers. To
    // change them, write to the member s.
    explicit TableSource(AppState state)
        : s(state)
    {
    }
    int currentFunctionKit() override { return s.kit; }
    bool hasProjects(int) override { return s.projects; }
    bool isCurrentProjectBusy(int) override { return s.busy; }
    bool isDetailedContentSheetAttached() override { return s.detailedSheet; }
    qint64 selectedRowCount(int, bool) override { return s.selectedRows; }
    bool hasNoSources(int) override
    {
        // Counted before answering, so the tests can tell a source that was never asked from one
        // that was asked and said no.
        ++sourceQuestions;
        return s.noSources;
    }
    bool isContentTreeEmpty(int) override { return s.treeEmpty; }
    bool hasHistory(int) override { return s.history; }
    bool kitReadyProcess(int) override { return s.kitReady; }
    CloneReadyFlags cloneReadyFlags() override { return s.clone; }
    bool syncReadyProcessAfterAnalysis() override
    {
        // Each call stands for one analysis run; the count shows at which menu positions the
        // validator asks for a new one.
        ++analyses;
        return s.syncReady;
    }
    bool isLogWindowVisible() override { return s.logVisible; }
    QString suspendSchedulerTitle() override { return QStringLiteral("Suspend Scheduler..."); }
    qint64 systemVersion() override { return s.version; }

    // Public so that a test can change the state between two calls on the same source, as the
    // analysis test does with syncReady.
    AppState s;
    // Neither counter is ever reset, so expected values add up over the life of a source.
    int analyses = 0;
    int sourceQuestions = 0;
};

// An item of the Process menu. The default index 3 keeps it away from positions 0 and 1, where the
// analysis test expects kit 4 to analyse; pass 0 for the head of the menu. Note that index comes
// before tag here, while MenuItemInfo takes the tag first.
MenuItemInfo processItem(const char* action, int index = 3, int tag = 0)
{
    return MenuItemInfo{QString::fromLatin1(action), tag, true, QStringLiteral("Process"), index};
}

// An item of a context menu: it has no menu title and the flag before the title is false. The
// validator still applies the project rules to it, so menuDuplicateProject: is off while the
// project is busy.
MenuItemInfo contextItem(const char* action, int index = 3)
{
    return MenuItemInfo{QString::fromLatin1(action), 0, false, QString(), index};
}

// An item of a menu other than Process. The title makes the difference: menuDeleteProject: is
// enabled for an idle kit 1 in the Process menu but disabled here, with the same state.
MenuItemInfo otherMenuItem(const char* action, const char* menu = "View")
{
    return MenuItemInfo{QString::fromLatin1(action), 0, true, QString::fromLatin1(menu), 2};
}

// One row of the table. Rows are written as brace lists, so the order of these fields is part of
// every row.
struct Case {
    // Shown with each failure of the row, as the rows share the same assertions.
    const char* name;
    AppState state;
    MenuItemInfo item;
    // Also fixes the expected hidden value, which must be its opposite.
    bool enabled;
    // Leaving it out is an expectation too: the decision must then carry no title at all.
    std::optional<QString> title = std::nullopt;
};

AppState kit(int k)
{
    AppState s;
    s.kit = k;
    return s;
}
// Works on its own copy and returns it, so calls can be built inside a table row. The change is a
// plain function pointer, so only lambdas without captures fit.
AppState with(AppState s, void (*change)(AppState&))
{
    change(s);
    return s;
}

} // namespace

TEST(MainMenuValidator, DecidesEveryItemFromTheApplicationState)
{
    const std::vector<Case> cases = {
        // Adding a project is always possible; editing needs an idle project.
        {"add while busy", with(kit(2), [](AppState& s) { s.busy = true; }), processItem("menuAddProject:"), true},
        {"add without projects", with(kit(3), [](AppState& s) { s.projects = false; }), processItem("menuAddProject:"),
         true},
        {"delete idle", kit(1), processItem("menuDeleteProject:"), true},
        {"delete busy", with(kit(1), [](AppState& s) { s.busy = true; }), processItem("menuDeleteProject:"), false},
        {"properties without projects", with(kit(4), [](AppState& s) { s.projects = false; }),
         processItem("menuProjectProperties:"), false},
        {"colour label idle", kit(3), contextItem("menuColorLabelSelect:"), true},
        {"duplicate busy", with(kit(4), [](AppState& s) { s.busy = true; }), contextItem("menuDuplicateProject:"),
         false},
        {"tag 754 idle", kit(1), processItem("someAction:", 5, 754), true},
        {"tag 754 busy", with(kit(1), [](AppState& s) { s.busy = true; }), processItem("someAction:", 5, 754), false},
        // Items of the other menus see no kit and no project.
        {"delete from the View menu", kit(1), otherMenuItem("menuDeleteProject:"), false},
        {"restore external from the View menu", kit(1), otherMenuItem("menuRestoreExternal:"), false},
        {"add from the View menu", kit(1), otherMenuItem("menuAddProject:"), true},
        {"kit switch from the View menu", kit(3), otherMenuItem("toggleBackupView:"), true},
        // Never.
        {"welcome", kit(1), processItem("showWellcomeWindow:"), false},
        {"perform close", kit(1), otherMenuItem("performClose:", "Window"), false},
        // Folders of a synchronisation project.
        {"first folder kit 4", kit(4), processItem("menuChooseFirstFolder:"), true},
        {"first folder kit 3", kit(3), processItem("menuChooseFirstFolder:"), false},
        {"second folder kit 4 busy", with(kit(4), [](AppState& s) { s.busy = true; }),
         processItem("menuChooseSecondFolder:"), false},
        // Archive project files.
        {"save kit 2", kit(2), processItem("menuSaveProject:"), true},
        {"save kit 2 busy", with(kit(2), [](AppState& s) { s.busy = true; }), processItem("menuSaveProject:"), false},
        {"save kit 1", kit(1), processItem("menuSaveProject:"), false},
        {"load kit 2 without projects", with(kit(2), [](AppState& s) { s.projects = false; }),
         processItem("menuLoadProject:"), true},
        {"load kit 2 busy", with(kit(2), [](AppState& s) { s.busy = true; }), processItem("menuLoadProject:"), false},
        {"load kit 4", kit(4), processItem("menuLoadProject:"), false},
        // Content commands.
        {"add content kit 1", kit(1), processItem("menuAddProjectContentFile:"), true},
        {"add content kit 3", kit(3), processItem("menuAddProjectContentFile:"), false},
        {"add content with the detailed sheet", with(kit(2), [](AppState& s) { s.detailedSheet = true; }),
         processItem("menuAddProjectContentFile:"), false},
        {"delete content without rows", kit(1), processItem("menuDeleleProjectContentFile:"), false},
        {"delete content with rows", with(kit(1), [](AppState& s) { s.selectedRows = 2; }),
         processItem("menuDeleleProjectContentFile:"), true},
        {"delete content with rows and the sheet",
         with(kit(2),
              [](AppState& s) {
                  // Selected rows alone would enable the command, as the row before shows with
                  // two; the attached sheet has to win.
                  s.selectedRows = 1;
                  s.detailedSheet = true;
              }),
         processItem("menuDeleleProjectContentFile:"), false},
        {"detailed content kit 2", kit(2), processItem("menuShowDetailedContent:"), true},
        {"detailed content without sources", with(kit(2), [](AppState& s) { s.noSources = true; }),
         processItem("menuShowDetailedContent:"), false},
        {"detailed content kit 1", kit(1), processItem("menuShowDetailedContent:"), false},
        {"show in file manager with rows", with(kit(2), [](AppState& s) { s.selectedRows = 1; }),
         processItem("menuShowInFinder:"), true},
        {"check selected without rows", kit(1), processItem("menuSetCheckToAllSelected:"), false},
        {"check all kit 1", kit(1), processItem("menuSetCheckToAll:"), true},
        {"uncheck all without sources", with(kit(1), [](AppState& s) { s.noSources = true; }),
         processItem("menuSetUncheckToAll:"), false},
        // The check commands of the clone tree (kit 3) and the analysis tree (kit 4): the selected ones
        // need selected rows, all of them a tree with something to check; none while the project runs
        // or without projects. Showing in the file manager stays with kits 1 and 2.
        {"uncheck selected kit 3 with rows", with(kit(3), [](AppState& s) { s.selectedRows = 4; }),
         processItem("menuSetUncheckToAllSelected:"), true},
        {"check selected kit 4 with rows", with(kit(4), [](AppState& s) { s.selectedRows = 1; }),
         processItem("menuSetCheckToAllSelected:"), true},
        {"check selected kit 3 without rows", kit(3), processItem("menuSetCheckToAllSelected:"), false},
        {"check selected kit 4 running",
         with(kit(4),
              [](AppState& s) {
                  // The selection is there, so only the running project can switch the command
                  // off.
                  s.selectedRows = 2;
                  s.busy = true;
              }),
         processItem("menuSetCheckToAllSelected:"), false},
        {"uncheck selected kit 3 without projects",
         with(kit(3),
              [](AppState& s) {
                  // Rows are selected here as well, which leaves the lack of projects as the one
                  // reason for the refusal.
                  s.selectedRows = 2;
                  s.projects = false;
              }),
         processItem("menuSetUncheckToAllSelected:"), false},
        {"check all kit 3", kit(3), processItem("menuSetCheckToAll:"), true},
        {"uncheck all kit 4", kit(4), processItem("menuSetUncheckToAll:"), true},
        {"check all kit 3 with an empty tree", with(kit(3), [](AppState& s) { s.treeEmpty = true; }),
         processItem("menuSetCheckToAll:"), false},
        {"uncheck all kit 4 not ready", with(kit(4), [](AppState& s) { s.treeEmpty = true; }),
         processItem("menuSetUncheckToAll:"), false},
        {"check all kit 3 running", with(kit(3), [](AppState& s) { s.busy = true; }), processItem("menuSetCheckToAll:"),
         false},
        {"uncheck all kit 4 without projects", with(kit(4), [](AppState& s) { s.projects = false; }),
         processItem("menuSetUncheckToAll:"), false},
        {"show in file manager kit 3 with rows", with(kit(3), [](AppState& s) { s.selectedRows = 1; }),
         processItem("menuShowInFinder:"), false},
        // Titles that follow the state.
        {"show log", kit(1), otherMenuItem("toggleLog:"), true, QStringLiteral("Show Log")},
        {"hide log", with(kit(1), [](AppState& s) { s.logVisible = true; }), otherMenuItem("toggleLog:"), true,
         QStringLiteral("Hide Log")},
        {"preferences", kit(2), otherMenuItem("showPreferences:", "File"), true, QStringLiteral("Preferences...")},
        {"scheduler", kit(2), otherMenuItem("menuSuspendStartSchedule:", "File"), true,
         QStringLiteral("Suspend Scheduler...")},
        // Start and stop.
        {"start backup", kit(1), processItem("menuProcessProject:", 0), true, QStringLiteral("Start Backup")},
        {"stop backup", with(kit(1), [](AppState& s) { s.busy = true; }), processItem("menuProcessProject:", 0), true,
         QStringLiteral("Stop Backup")},
        {"start backup not ready", with(kit(1), [](AppState& s) { s.kitReady = false; }),
         processItem("menuProcessProject:", 0), false, QStringLiteral("Start Backup")},
        {"start archive without projects", with(kit(2), [](AppState& s) { s.projects = false; }),
         processItem("menuProcessProject:", 0), false, QStringLiteral("Start Backup")},
        {"start cloning without projects", with(kit(3), [](AppState& s) { s.projects = false; }),
         processItem("menuProcessProject:", 0), false, QStringLiteral("Start Cloning")},
        {"stop cloning", with(kit(3),
                              [](AppState& s) {
                                  // Kit 3 gets its permission to stop from its own flags, so the
                                  // row sets readyStopProcess besides busy. The stop row of kit 1
                                  // sets busy alone.
                                  s.busy = true;
                                  s.clone.readyStopProcess = true;
                              }),
         processItem("menuProcessProject:", 0), true, QStringLiteral("Stop Cloning")},
        {"start synchronize", with(kit(4), [](AppState& s) { s.syncReady = true; }),
         processItem("menuProcessProject:", 0), true, QStringLiteral("Start Synchronize")},
        {"clone by ASR", with(kit(3), [](AppState& s) { s.clone.readyProcessUserASR = true; }),
         processItem("menuProcessProject2:"), true},
        {"clone by rsync not ready", kit(3), processItem("menuProcessProject3:"), false},
        {"clone by rsync ready", with(kit(3), [](AppState& s) { s.clone.readyProcessUserRSYNC = true; }),
         processItem("menuProcessProject3:"), true},
        // Analysis, restore.
        {"analyze kit 4", kit(4), processItem("menuAnalyze:", 0), true},
        {"analyze kit 4 without sources", with(kit(4), [](AppState& s) { s.noSources = true; }),
         processItem("menuAnalyze:", 0), false},
        {"analyze kit 3", kit(3), processItem("menuAnalyze:", 0), false},
        {"restore without history", kit(1), processItem("menuRestoreProject:"), false},
        {"restore with history", with(kit(2), [](AppState& s) { s.history = true; }), processItem("menuRestoreProject:"),
         true},
        {"restore with history busy",
         with(kit(1),
              [](AppState& s) {
                  // History is what enables restoring in the row before; together with a busy
                  // project it must not.
                  s.history = true;
                  s.busy = true;
              }),
         processItem("menuRestoreProject:"), false},
        {"restore external kit 1", kit(1), processItem("menuRestoreExternal:"), true},
        {"restore external kit 2", kit(2), processItem("menuRestoreExternal:"), false},
        {"restore external kit 1 without projects", with(kit(1), [](AppState& s) { s.projects = false; }),
         processItem("menuRestoreExternal:"), true},
        // Everything else.
        {"other action", kit(3), processItem("goToProductSite:"), true},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableSource source(c.state);
        // A new validator for each row keeps the readiness flags of one row from deciding the
        // next, so rows can be added or reordered freely.
        MainMenuValidator validator;
        const MenuItemDecision decision = validator.validateMenuItem(c.item, source);
        EXPECT_EQ(decision.enabled, c.enabled);
        // From OS 10.10 on, a disabled item is hidden and an enabled one shows.
        ASSERT_TRUE(decision.hidden.has_value());
        // Reading the optional relies on the ASSERT before it. If that fails, the whole test ends
        // and the remaining rows do not run, while a failed EXPECT lets the loop go on.
        EXPECT_EQ(*decision.hidden, !c.enabled);
        if (c.title)
            EXPECT_EQ(decision.title.value_or(QString()), *c.title);
        else
            EXPECT_FALSE(decision.title.has_value());
    }
}

TEST(MainMenuValidator, BeforeTenTenDisabledItemsStillShow)
{
    AppState state = kit(3);
    state.projects = false;
    // Lies before 10.10. The same kit without projects appears in the table under the default
    // version, where the disabled item is also hidden; here hidden must stay unset rather than be
    // false.
    state.version = 100905;
    TableSource source(state);
    MainMenuValidator validator;
    const MenuItemDecision decision = validator.validateMenuItem(processItem("menuProcessProject:", 0), source);
    EXPECT_FALSE(decision.enabled);
    EXPECT_FALSE(decision.hidden.has_value());
}

// The decision for one item also tells whether the item with tag 754 should hide. The item asked
// about is menuAddProject:, which stays enabled while busy, so the flag must come from the state
// and not from that item's own result.
TEST(MainMenuValidator, TheEditableProjectItemHidesWhileBusyOrWithoutProjects)
{
    MainMenuValidator validator;
    AppState idle = kit(1);
    TableSource idleSource(idle);
    EXPECT_FALSE(validator.validateMenuItem(processItem("menuAddProject:"), idleSource).hideTag754Item);

    AppState busy = kit(1);
    busy.busy = true;
    TableSource busySource(busy);
    EXPECT_TRUE(validator.validateMenuItem(processItem("menuAddProject:"), busySource).hideTag754Item);

    AppState none = kit(4);
    // The project is idle here, so the lack of projects is enough by itself, and a context menu
    // item reports it as well.
    none.projects = false;
    TableSource noneSource(none);
    EXPECT_TRUE(validator.validateMenuItem(contextItem("menuAddProject:"), noneSource).hideTag754Item);
}

// One validator and one source go through all the steps. The counts add up and the kept flag comes
// from earlier calls, so a step cannot be moved or removed alone.
TEST(MainMenuValidator, TheSynchronisationKitAnalysesOnlyAtTheHeadOfAMenu)
{
    MainMenuValidator validator;
    AppState state = kit(4);
    state.syncReady = true;
    // Set on purpose: menuAnalyze: at index 0 is off without sources, so its being enabled at
    // index 1 shows that the sources were not consulted there.
    state.noSources = true;
    TableSource source(state);

    // Head of the Process menu: analysed, sources asked.
    EXPECT_TRUE(validator.validateMenuItem(processItem("menuProcessProject:", 0), source).enabled);
    EXPECT_EQ(source.analyses, 1);
    // The sources are asked at the head even though starting does not depend on them: the item is
    // enabled while noSources is true.
    EXPECT_EQ(source.sourceQuestions, 1);
    // Second item of a context menu: analysed, but its sources count as present.
    EXPECT_TRUE(validator.validateMenuItem(contextItem("menuAnalyze:", 1), source).enabled);
    EXPECT_EQ(source.analyses, 2);
    EXPECT_EQ(source.sourceQuestions, 1);
    // Further down a menu: neither; the flag keeps the last analysis.
    source.s.syncReady = false;
    // The source would now answer false. The item stays enabled only because index 4 starts no new
    // analysis and the true from the previous one is still kept.
    EXPECT_TRUE(validator.validateMenuItem(processItem("menuProcessProject:", 4), source).enabled);
    EXPECT_EQ(source.analyses, 2);
    EXPECT_TRUE(validator.readyProcess());
    // Head again: the new answer counts.
    EXPECT_FALSE(validator.validateMenuItem(processItem("menuProcessProject:", 0), source).enabled);
}

TEST(MainMenuValidator, OnlyTheCloneKitKeepsItsMethodFlags)
{
    MainMenuValidator validator;
    AppState clone = kit(3);
    // With all four flags true, the order of the members does not matter, and a flag that turns
    // false later was dropped by the validator.
    clone.clone = {true, true, true, true};
    TableSource cloneSource(clone);
    // Called for the flags it leaves in the validator; the decision itself is not needed.
    validator.validateMenuItem(processItem("menuProcessProject:", 0), cloneSource);
    EXPECT_TRUE(validator.readyProcessUserASR());
    EXPECT_TRUE(validator.readyProcessUserRSYNC());

    // Items outside the Process menu leave every flag alone.
    validator.validateMenuItem(otherMenuItem("toggleLog:"), cloneSource);
    EXPECT_TRUE(validator.readyProcessUserASR());

    // Another kit drops the method flags, so the clone-only items go off.
    AppState backup = kit(1);
    TableSource backupSource(backup);
    // Same validator as before, which still holds true for both methods from kit 3. The items must
    // go off because kit 1 clears those flags when its own item is validated.
    EXPECT_FALSE(validator.validateMenuItem(processItem("menuProcessProject2:"), backupSource).enabled);
    EXPECT_FALSE(validator.validateMenuItem(processItem("menuProcessProject3:"), backupSource).enabled);
    // Only the two method flags are expected to drop; the stop flag is still true after the change
    // to kit 1.
    EXPECT_TRUE(validator.readyStopProcess());
}
