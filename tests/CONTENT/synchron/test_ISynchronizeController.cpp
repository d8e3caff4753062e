// The panes' headless core: new projects and their names, duplicate and remove with their log lines,
// the reorder of a list kept through a save and a new load, the properties sheets' ends, the window
// title, the direction and folders of a synchronisation, and the menu-validation table.
#include "SynchronTestSupport.h"

#include "CBFileNameCodec.h"
#include "ICommon.h"
#include "ILocation.h"
#include "ISynchronizeController.h"
#include "IBackup3VolumeTable.h"
#include "MessageOptions.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using synchrontest::SynchronFixture;

namespace {

// Drives the pane controller without a window: a fake view hands back prepared answers and records
// what the controller tells it, and the tests then check the projects, the log lines and the saved
// lists. The controller acts on the projects of the kit chosen with
// ICommon::setCurrentFunctionKit(), 4 for synchronisations and 3 for clones, so the kit has to fit
// the project before an action is called. Answers have to be in the view before the action that
// asks for them. The controller is given a plain pointer to the container, so it is dropped before
// the container is replaced or torn down.
struct FakePaneView : ISynchronizePaneView {
    QStringList inputAnswers; // taken in order; none when empty
    QStringList proposals;
    QList<int> alertAnswers;
    QStringList alerts;
    QStringList titles;
    // Unlike the queued answers, this one stays in force for later calls until a test changes it.
    QString folderAnswer;
    QStringList revealed;
    QList<QPair<qint32, ISynchron*>> propertiesOpened;
    QList<qint32> reloads;

    void setWindowTitle(const QString& title) override { titles << title; }
    void reloadProjectList(qint32 kind) override { reloads << kind; }
    // Notes the proposed name before answering. Once the prepared answers are used up it returns a
    // null string, the same value a test puts in to act a cancelled dialog.
    QString inputText(const QString&, const QString&, const QString& proposal) override
    {
        proposals << proposal;
        return inputAnswers.isEmpty() ? QString() : inputAnswers.takeFirst();
    }
    // Records the title alone, so texts and buttons cannot be checked through it. When a project
    // is deleted, the answer 0 cancels and 1 removes; -1 means that no answer was prepared.
    int runAlert(const QString& title, const QString&, const QStringList&) override
    {
        alerts << title;
        return alertAnswers.isEmpty() ? -1 : alertAnswers.takeFirst();
    }
    QString chooseFolder(const QString&, const QString&) override { return folderAnswer; }
    void revealInFileManager(const QString& path) override { revealed << path; }
    void openProperties(qint32 kind, ISynchron* project) override { propertiesOpened << qMakePair(kind, project); }
    QList<ISynchronizeTopPanelState> topPanels;
    void setTopPanel(const ISynchronizeTopPanelState& state) override { topPanels << state; }
};

class PaneControllerTest : public SynchronFixture {
protected:
    void SetUp() override
    {
        SynchronFixture::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        makeContainer();
        controller = std::make_unique<ISynchronizeController>(container.get());
        // The view is a member declared before the controller, so it is destroyed after it and the
        // address given here stays valid.
        controller->setView(&view);
        ICommon::setCurrentFunctionKit(4);
    }
    void TearDown() override
    {
        controller.reset();
        SynchronFixture::TearDown();
    }
    QStringList names(qint32 kind) const
    {
        QStringList list;
        for (const auto& project : container->listByType(kind))
            list << project->name();
        return list;
    }

    QTemporaryDir m_dir;
    FakePaneView view;
    std::unique_ptr<ISynchronizeController> controller;
};

TEST_F(PaneControllerTest, NewProjectsGetFreeNames)
{
    // The second Untitled is taken by the time it is typed and becomes Untitled1; the null string
    // cancels the third call.
    view.inputAnswers = {QStringLiteral("Untitled"), QStringLiteral("Untitled"), QString()};
    controller->actAddProject();
    controller->actAddProject();
    EXPECT_EQ(view.proposals, (QStringList{"Untitled", "Untitled1"}));
    EXPECT_EQ(names(kSyncTypeSynchron), (QStringList{"Untitled", "Untitled1"}));
    // Each new project opens its properties, and the log window hears of it.
    ASSERT_EQ(view.propertiesOpened.size(), 2);
    EXPECT_EQ(view.propertiesOpened.last().first, kSyncTypeSynchron);
    EXPECT_TRUE(controller->synchronPropertiesController()->isWindowVisible());
    EXPECT_EQ(routed.last().text, QStringLiteral("Sync project \"Untitled1\" was created"));
    EXPECT_EQ(routed.last().options, kOptLogWindowTimed);
    // Cancelled: nothing is made, the list is still saved.
    QFile::remove(syncsFile());
    controller->actAddProject();
    EXPECT_EQ(view.proposals.last(), QStringLiteral("Untitled2"));
    EXPECT_EQ(names(kSyncTypeSynchron).size(), 2);
    // The file was removed just before the cancelled call, so its presence proves a fresh save.
    EXPECT_TRUE(QFileInfo::exists(syncsFile()));
    // A taken name typed by the user gets a number; the clone kit has names of its own.
    view.inputAnswers = {QStringLiteral("Untitled")};
    ICommon::setCurrentFunctionKit(3);
    controller->actAddProject();
    // The synchronisation of the same name does not count here, so the clone keeps Untitled
    // without a number.
    EXPECT_EQ(names(kSyncTypeClone), QStringList{"Untitled"});
    EXPECT_EQ(routed.last().text, QStringLiteral("Clone project \"Untitled\" was created"));
    EXPECT_EQ(view.propertiesOpened.last().first, kSyncTypeClone);
    EXPECT_TRUE(controller->clonePropertiesController()->isWindowVisible());
}

TEST_F(PaneControllerTest, ReorderedListsKeepTheirOrderAfterSaveAndLoad)
{
    for (const char* name : {"Alpha", "Beta", "Gamma"})
        container->createNewSynchronType(QLatin1String(name), kSyncTypeSynchron);
    // Onto a row: refused, nothing moves.
    EXPECT_FALSE(controller->acceptDrop(0, 2, true, kSyncTypeSynchron));
    EXPECT_EQ(names(kSyncTypeSynchron), (QStringList{"Alpha", "Beta", "Gamma"}));
    // Between rows: Alpha goes below Gamma.
    EXPECT_TRUE(controller->acceptDrop(0, 3, false, kSyncTypeSynchron));
    // 3 is the gap after the last of three rows, so row 0 ends up last. The whole list is kept for
    // the comparison after loading.
    const QStringList moved = names(kSyncTypeSynchron);
    EXPECT_NE(moved, (QStringList{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(moved.last(), QStringLiteral("Alpha"));
    // The saved list loads in the new order.
    controller.reset();
    // The test calls no save() itself, so the new container finds the new order only if the code
    // under test has stored it.
    makeContainer();
    EXPECT_EQ(names(kSyncTypeSynchron), moved);
}

TEST_F(PaneControllerTest, DuplicateAndRemove)
{
    container->createNewSynchronType(QStringLiteral("Docs"), kSyncTypeSynchron);
    controller->actDuplicateProject();
    ASSERT_EQ(names(kSyncTypeSynchron).size(), 2);
    EXPECT_TRUE(routed.last().text.contains(QStringLiteral("(a duplicate of project \"Docs\") was created")));
    // Read before the removal, since the log line is checked against this name when the copy is
    // already gone.
    const QString copy = names(kSyncTypeSynchron).last();
    // Index 1 is the copy, which stands after Docs; the delete action works on the selected
    // project.
    container->setCurrentSynchronByIndexType(1, kSyncTypeSynchron);
    view.alertAnswers = {0};
    controller->actDeleteProject();
    EXPECT_EQ(names(kSyncTypeSynchron).size(), 2) << "Cancel keeps the project";
    view.alertAnswers = {1};
    controller->actDeleteProject();
    EXPECT_EQ(names(kSyncTypeSynchron), QStringList{"Docs"});
    EXPECT_EQ(routed.last().text, QStringLiteral("Sync project \"%1\" was removed").arg(copy));
    EXPECT_EQ(routed.last().options, kOptLogWindowTimed);
}

// Duplicate Project keeps both sides of a synchronisation and of a clone by their bytes, names that
// are not UTF-8 too, and so does the saved list.
TEST_F(PaneControllerTest, DuplicateProjectKeepsSidesWhoseNamesAreNotUtf8)
{
    const auto side = [](const QByteArray& below) {
        ILocationPtr location = ILocation::create();
        location->setMountPoint(QStringLiteral("/"));
        location->setURLStr(QStringLiteral("file:///"));
        location->setPathFromMountPoint(fileNameFromBytes(below));
        return location;
    };
    // Compares bytes and not displayed text, because two different undecodable names could look
    // alike on screen.
    const auto bytesOf = [](const ISynchron& project) {
        return QList<QByteArray>{fileNameToBytes(project.firstLocation()->getUnverifiedFullPath()),
                                 fileNameToBytes(project.secondLocation()->getUnverifiedFullPath())};
    };
    // A lone e9 at the end of a name and the bytes ff and fe are not valid UTF-8, so a plain UTF-8
    // round trip would replace them and lose the name.
    const QList<QByteArray> sides{"/home/u/caf\xe9", "/media/u/d\xff\xfe"};
    for (const qint32 kind : {kSyncTypeSynchron, kSyncTypeClone}) {
        SCOPED_TRACE(kind);
        // The duplicate action works on the kit in force, so the kit has to match the kind of this
        // round.
        ICommon::setCurrentFunctionKit(kind == kSyncTypeClone ? 3 : 4);
        ISynchron* original = container->createNewSynchronType(QStringLiteral("Odd"), kind);
        ASSERT_TRUE(original);
        // mid(1) drops the leading slash, because the path is given relative to the mount point
        // "/": "/home/u/..." goes in as "home/u/...".
        original->setFirstLocation(side(sides.at(0).mid(1)));
        original->setSecondLocation(side(sides.at(1).mid(1)));
        // Checked before duplicating, so that a loss found further down lies in the copy or the
        // saved list and not in setting the sides.
        ASSERT_EQ(bytesOf(*original), sides);
        const qsizetype before = names(kind).size();
        // The original was added last, so its index is one less than the count: with one project,
        // before is 1 and the index 0.
        container->setCurrentSynchronByIndexType(before - 1, kind);
        controller->actDuplicateProject();
        ASSERT_EQ(names(kind).size(), before + 1);
        const QString copyName = names(kind).last();
        EXPECT_NE(copyName, QStringLiteral("Odd"));
        EXPECT_EQ(bytesOf(*container->listByType(kind).last()), sides);

        ASSERT_TRUE(container->save());
        controller.reset();
        makeContainer();
        // The old controller went before its container was replaced; the rest of the loop needs a
        // new one, with the view set again.
        controller = std::make_unique<ISynchronizeController>(container.get());
        controller->setView(&view);
        const auto stored = container->listByType(kind);
        ASSERT_FALSE(stored.isEmpty());
        EXPECT_EQ(stored.last()->name(), copyName);
        EXPECT_EQ(bytesOf(*stored.last()), sides);
    }
}

TEST_F(PaneControllerTest, PropertiesSheetsEndThroughThePane)
{
    ISynchron* p = container->createNewSynchronType(QStringLiteral("Docs"), kSyncTypeSynchron);
    int engaged = 0;
    controller->setAgentEngager([&engaged] { ++engaged; });
    // A running project's sheet does not open.
    p->setInProcessOperation(true, kSyncOperationSynchron);
    controller->actShowProjectProperties();
    EXPECT_TRUE(view.propertiesOpened.isEmpty());
    // Back to idle, or the next request for the sheet would be refused as well.
    p->setInProcessOperation(false, kSyncOperationIdle);

    controller->actShowProjectProperties();
    ASSERT_EQ(view.propertiesOpened.size(), 1);
    // This pointer is used again further down after the sheet has been opened anew, so the
    // controller has to keep one sheet object instead of making a new one for each opening.
    ISynchronPropertiesController* sheet = controller->synchronPropertiesController();
    sheet->form().useScheduled = true;
    // Writing the form's field does not run the handler for the change, so the test calls it by
    // hand.
    sheet->changeUseScheduled();
    sheet->form().weekDays = 1;
    sheet->clickOk();
    EXPECT_TRUE(p->isScheduled());
    EXPECT_EQ(engaged, 1) << "a first schedule engages the launcher";
    // Already scheduled when the sheet opened: nothing more.
    controller->actShowProjectProperties();
    controller->synchronPropertiesController()->clickOk();
    EXPECT_EQ(engaged, 1);
    // Switched off: the next date goes.
    controller->actShowProjectProperties();
    sheet->form().useScheduled = false;
    // Here OK alone is enough to switch the schedule off, without the change handler being called
    // first.
    sheet->clickOk();
    EXPECT_FALSE(p->getNextProcessDate().isValid());
}

TEST_F(PaneControllerTest, TitleDirectionAndFolders)
{
    EXPECT_EQ(controller->validateWindowHeader(), QStringLiteral("Synchronize: No Projects"));
    ISynchron* p = container->createNewSynchronType(QStringLiteral("Docs"), kSyncTypeSynchron);
    EXPECT_EQ(controller->validateWindowHeader(), QStringLiteral("Synchronize: Docs"));
    ICommon::setCurrentFunctionKit(3);
    EXPECT_EQ(controller->validateWindowHeader(), QStringLiteral("Clone: No Projects"));
    ICommon::setCurrentFunctionKit(1);
    EXPECT_TRUE(controller->validateWindowHeader().isEmpty()) << "the title is left alone";
    // Kit 1 has no projects to show, so the synchronisation kit comes back before the direction
    // and folder actions, which act on the current project.
    ICommon::setCurrentFunctionKit(4);

    controller->directionChosen(kSyncDirectionBoth);
    EXPECT_EQ(p->direction(), kSyncDirectionBoth);
    controller->directionChosen(3);
    EXPECT_EQ(p->direction(), kSyncDirectionBoth) << "3 is no direction";

    const QString left = m_dir.path() + QStringLiteral("/left");
    QDir().mkpath(left);
    // The volume's mount point is the temporary folder, so the folder chosen below it lies on a
    // volume the table knows.
    addVolume(QStringLiteral("Data"), m_dir.path(), QStringLiteral("DATA-UUID"));
    view.folderAnswer = left;
    controller->actChooseFirstFolder();
    EXPECT_EQ(p->firstFolder(), left);
    EXPECT_EQ(controller->topPanelState().firstFolder, left);
    EXPECT_TRUE(controller->topPanelState().firstActive);
    EXPECT_TRUE(controller->actRevealInFinderItem(1));
    EXPECT_EQ(view.revealed, QStringList{left});
    // The project still names the folder when it is gone from the disk, so showing it fails with
    // an alert.
    QDir(left).removeRecursively();
    EXPECT_FALSE(controller->actRevealInFinderItem(1));
    EXPECT_EQ(view.alerts.last(), QStringLiteral("File or folder not found"));
}

// A run on mount needs a folder on a removable disk: choosing folders elsewhere switches it off, and
// the saved list keeps it off; a folder on such a disk keeps it.
TEST_F(PaneControllerTest, AFolderChangeAwayFromRemovableDisksSwitchesRunOnMountOff)
{
    const QString usb = m_dir.path() + QStringLiteral("/usb");
    const QString internal = m_dir.path() + QStringLiteral("/internal");
    for (const QString& folder : {usb + QStringLiteral("/left"), usb + QStringLiteral("/other"),
                                  internal + QStringLiteral("/right"), internal + QStringLiteral("/elsewhere")})
        ASSERT_TRUE(QDir().mkpath(folder));
    // Both disks are folders of one temporary directory; the kind given here is what makes the
    // first one count as removable.
    addVolume(QStringLiteral("Stick"), usb, QStringLiteral("USB-UUID"), LocationVolumeItem::kKindUSB);
    addVolume(QStringLiteral("Data"), internal, QStringLiteral("DATA-UUID"));
    ISynchron* p = container->createNewSynchronType(QStringLiteral("Stick"), kSyncTypeSynchron);
    p->setFirstFolder(usb + QStringLiteral("/left"));
    p->setSecondFolder(internal + QStringLiteral("/right"));
    p->setProcessOnMount(true);
    // Makes sure of the starting point: one side on the removable disk is enough for a run on
    // mount.
    ASSERT_TRUE(p->isSynchronProcessOnMountEnabled());

    // Another folder of the same removable disk: still started by its mount.
    view.folderAnswer = usb + QStringLiteral("/other");
    // The sides go from left and right to other and right, then to other and elsewhere, and at
    // last to right and elsewhere. Only that last pair has no folder on the stick, so only there
    // the trigger goes.
    controller->actChooseFirstFolder();
    EXPECT_EQ(p->firstFolder(), view.folderAnswer);
    EXPECT_TRUE(p->isProcessOnMount());
    // The other side changes: the removable disk is still one of them.
    view.folderAnswer = internal + QStringLiteral("/elsewhere");
    controller->actChooseSecondFolder();
    EXPECT_TRUE(p->isProcessOnMount());
    // No side on a removable disk any more.
    view.folderAnswer = internal + QStringLiteral("/right");
    controller->actChooseFirstFolder();
    EXPECT_EQ(p->firstFolder(), view.folderAnswer);
    EXPECT_FALSE(p->isProcessOnMount());

    controller.reset();
    makeContainer();
    ASSERT_EQ(container->listByType(kSyncTypeSynchron).size(), 1);
    EXPECT_FALSE(container->listByType(kSyncTypeSynchron).first()->isProcessOnMount());
}

// A folder box greys while its volume is away and no longer once the volume is back, the project
// shown all the while.
TEST_F(PaneControllerTest, AFolderBoxGreysWhileItsVolumeIsAwayOnly)
{
    const QString usb = m_dir.path() + QStringLiteral("/usb");
    const QString internal = m_dir.path() + QStringLiteral("/internal");
    ASSERT_TRUE(QDir().mkpath(usb + QStringLiteral("/left")));
    ASSERT_TRUE(QDir().mkpath(internal + QStringLiteral("/right")));
    addVolume(QStringLiteral("Stick"), usb, QStringLiteral("USB-UUID"), LocationVolumeItem::kKindUSB);
    addVolume(QStringLiteral("Data"), internal, QStringLiteral("DATA-UUID"));
    ISynchron* p = container->createNewSynchronType(QStringLiteral("Stick"), kSyncTypeSynchron);
    p->setFirstFolder(usb + QStringLiteral("/left"));
    p->setSecondFolder(internal + QStringLiteral("/right"));
    controller->eventProjectChanged(4);
    ASSERT_FALSE(view.topPanels.isEmpty());
    EXPECT_TRUE(view.topPanels.last().firstActive);
    removeVolume(QStringLiteral("USB-UUID"));
    QDir(usb).removeRecursively();
    // The table is refreshed before the event, so that the controller judges the folder by a table
    // that no longer holds the stick.
    ISynchron::volumeTable().refresh();
    controller->eventDeviceListChanged(12);
    // The record was not emptied before the event: had no new state been sent, last() would still
    // be the old active one and the check would fail.
    EXPECT_FALSE(view.topPanels.last().firstActive);
    ASSERT_TRUE(QDir().mkpath(usb + QStringLiteral("/left")));
    addVolume(QStringLiteral("Stick"), usb, QStringLiteral("USB-UUID"), LocationVolumeItem::kKindUSB);
    ISynchron::volumeTable().refresh();
    // Emptied so that an entry found afterwards proves that volumeBaseUpdated() sent a state by
    // itself.
    view.topPanels.clear();
    controller->volumeBaseUpdated();
    ASSERT_FALSE(view.topPanels.isEmpty());
    EXPECT_TRUE(view.topPanels.last().firstActive);
}

TEST_F(PaneControllerTest, MenuValidationOverThePanesStates)
{
    using A = ISynchronizeController::MenuAction;
    using S = ISynchronizeController::MenuState;
    const auto state = [](bool noProjects, bool empty, bool running, qint64 selected) {
        S s;
        s.noProjects = noProjects;
        s.empty = empty;
        s.running = running;
        s.selected = selected;
        return s;
    };
    // Each row: a pane's state, then whether each tree command is enabled.
    const struct {
        const char* what;
        S s;
        // selectedCommands is the answer expected for the three commands on selected rows,
        // allCommands for check all and uncheck all. Rows with none selected give false and true,
        // two selected rows give true for both, and a running project turns both off whatever is
        // selected.
        bool selectedCommands, allCommands;
    } cases[] = {
        {"no projects", state(true, true, false, 0), false, false},
        {"a project with an empty tree", state(false, true, false, 0), false, false},
        {"rows, none selected", state(false, false, false, 0), false, true},
        {"rows, two selected", state(false, false, false, 2), true, true},
        {"running", state(false, false, true, 2), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (A action : {A::ShowInFinder, A::CheckAllSelected, A::UncheckAllSelected})
            EXPECT_EQ(ISynchronizeController::validateMenuItem(action, c.s), c.selectedCommands);
        for (A action : {A::CheckAll, A::UncheckAll})
            EXPECT_EQ(ISynchronizeController::validateMenuItem(action, c.s), c.allCommands);
        EXPECT_TRUE(ISynchronizeController::validateMenuItem(A::Other, c.s));
    }
    S panel;
    EXPECT_FALSE(ISynchronizeController::validateMenuItem(A::ChooseFolderItem, panel));
    EXPECT_FALSE(ISynchronizeController::validateMenuItem(A::RevealInFinderItem, panel));
    // With a default state both folder commands are off; a place and a folder under the pointer
    // together turn them on.
    panel.mousePlace = 2;
    panel.folderUnderPointer = QStringLiteral("/data");
    EXPECT_TRUE(ISynchronizeController::validateMenuItem(A::ChooseFolderItem, panel));
    EXPECT_TRUE(ISynchronizeController::validateMenuItem(A::RevealInFinderItem, panel));
    // A running project keeps its folders; they can still be shown.
    panel.running = true;
    EXPECT_FALSE(ISynchronizeController::validateMenuItem(A::ChooseFolderItem, panel));
    EXPECT_TRUE(ISynchronizeController::validateMenuItem(A::RevealInFinderItem, panel));

    // The state as the panes give it.
    EXPECT_TRUE(controller->menuState(0, 0, 0).noProjects);
    container->createNewSynchronType(QStringLiteral("Docs"), kSyncTypeSynchron);
    S sync = controller->menuState(3, 0, 0);
    EXPECT_FALSE(sync.noProjects);
    // The state is empty although 3 selected rows were passed in: that number is handed through
    // and does not make the tree count as filled.
    EXPECT_TRUE(sync.empty) << "no folders set: nothing to show";
    EXPECT_EQ(sync.selected, 3);
    ICommon::setCurrentFunctionKit(3);
    container->createNewSynchronType(QStringLiteral("Disk"), kSyncTypeClone);
    // This clone has no disks set either, but with 5 as the second argument its state is not
    // empty, unlike the synchronisation above, which got 0.
    S clone = controller->menuState(1, 5, 0);
    EXPECT_FALSE(clone.empty);
    EXPECT_FALSE(clone.running);
    ICommon::setCurrentFunctionKit(1);
    // Both kinds hold a project by now; the answer follows from kit 1, which shows neither of
    // them.
    EXPECT_TRUE(controller->menuState(1, 5, 0).noProjects);
}

} // namespace
