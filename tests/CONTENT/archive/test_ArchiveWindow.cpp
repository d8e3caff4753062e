// The archive window's coordinator, project table and project list, and the kit's project commands.
#include "ArchiveProjectList.h"
#include "CBackup.h"
#include "CBackupContainer.h"
#include "IArchiveWindowHost.h"
#include "IBContentViewController.h"
#include "IBViewController.h"
#include "IBackup.h"
#include "ICoordinator.h"

#include "ICommon.h"
#include "ILocation.h"
#include "IPathUtil.h"

#include "../General/WorkspaceFixture.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Drives the archive window's commands with scripted answers in place of real dialogs and checks
// the results. A test puts projects in the fixture's container, sets the answers this host will
// give, then calls the project list, coordinator or table. Those objects share the container, so
// the selection made through one is what the next acts on, while the list keeps a row order of its
// own. They reach the host through the shared IArchiveWindowHost pointer, which the fixture sets
// before a test and clears after it.
class Host : public IArchiveWindowHost {
public:
    QString inputText(const QString&, const QString&, const QString& defaultText) override
    {
        defaults << defaultText;
        return nameAnswer;
    }
    // The answer is not used up: the same paths come back on every call until a test assigns
    // others, and an empty list stands for a cancelled panel.
    QStringList chooseOpenPaths(const ArchiveOpenRequest& request) override
    {
        requests.push_back(request);
        return openAnswer;
    }
    QString chooseSavePath(const QString& name, const QString& extension) override
    {
        saveProposals << name + "." + extension;
        return saveAnswer;
    }
    // The title is recorded before whileAsked runs, so alerts holds the question first and a
    // follow-up alert second. The title check keeps the hook from firing again on that follow-up.
    int runAlert(const QString& title, const QString& text, const QStringList&) override
    {
        alerts << title;
        texts << text;
        // What the event loop of a real alert lets happen while it waits for the user.
        if (whileAsked && title == QLatin1String("Do you want to remove this project from the list?"))
            whileAsked();
        // Read only after the hook has run, so the command sees the changed state together with
        // the button the user pressed.
        return alertAnswer;
    }
    // Passes the request back to the list under test, which keeps the row order and so can name
    // the neighbour. With no list attached the answer is null, meaning no project is left to
    // select.
    IBackup* deleteBackupAndGetCurrent(IBackup* runner) override
    {
        return list ? list->deleteBackupAndGetCurrent(runner) : nullptr;
    }
    void buildSelectedBackups() override { ++builds; }
    void validateControls() override { ++validations; }
    void projectListRedraw() override { ++redraws; }
    void showProperties(CBackup* project) override { properties << project->getName(); }

    ArchiveProjectList* list = nullptr;
    QString nameAnswer;
    QStringList openAnswer;
    QString saveAnswer;
    // Index of the pressed button. The default of -1 matches no button, so a test that expects an
    // alert has to choose one.
    int alertAnswer = -1;
    QStringList defaults;
    std::vector<ArchiveOpenRequest> requests;
    QStringList saveProposals;
    QStringList alerts;
    QStringList texts;
    std::function<void()> whileAsked;
    QStringList properties;
    int builds = 0;
    int validations = 0;
    int redraws = 0;
};

class ArchiveWindowTest : public WorkspaceFixture {
protected:
    // A fatal assertion here makes GoogleTest skip the test body, so no test runs without its
    // temporary folder. The host gets its list before it is published as the shared one.
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        ASSERT_TRUE(m_files.isValid());
        makeBundle({{"Pref identifier", "com.mellorin.test"}, {"CFBundleName", "T"}});
        host.list = &list;
        IArchiveWindowHost::setShared(&host);
        coordinator.setContentViewController(&content);
        coordinator.setViewController(&table);
    }
    // The shared pointer is static while the host is a member of this fixture. Clearing it here
    // keeps it from pointing at a destroyed host once the test object is gone.
    void TearDown() override
    {
        IArchiveWindowHost::setShared(nullptr);
        WorkspaceFixture::TearDown();
    }
    // The rows are rebuilt once, after the last name is in the container. New projects are not
    // selected, so a test that needs a current one selects it itself.
    void addProjects(const QStringList& names)
    {
        for (const QString& name : names)
            container.addNewBackup(name);
        list.setupProjectListWithContainerOrder();
    }
    // Gives the row order, which differs from the container's order once a row has moved or a
    // saved order was applied.
    QStringList listNames() const
    {
        QStringList names;
        for (IBackup* runner : list.projectList())
            names << runner->getBackup()->getName();
        return names;
    }
    QString current()
    {
        CBackup* project = container.findFirstSelected();
        return project ? project->getName() : QString();
    }

    // Declaration order matters: members are destroyed in reverse, so the container outlives the
    // controllers, coordinator and list that hold its address, and the host outlives them all.
    Host host;
    CBackupContainer container;
    IBContentViewController content{false, &container};
    IBViewController table{&container};
    ICoordinator coordinator{&container};
    ArchiveProjectList list{&coordinator, &container};
    QTemporaryDir m_files;
};

TEST_F(ArchiveWindowTest, NeighboursWrapAround)
{
    struct Case {
        int count;
        int current; // -1: none selected
        int next;
        int previous;
    };
    // The results fit stepping modulo the count. With three projects, next from 2 is 3 % 3 = 0 and
    // previous from 0 is (0 - 1 + 3) % 3 = 2. With none selected, -1 steps forward to 0 and back
    // to (-1 - 1 + 3) % 3 = 1. An empty container gives 0 both ways instead of dividing by zero.
    const Case cases[] = {{1, -1, 0, 0}, {3, 2, 0, 1}, {3, 0, 1, 2}, {3, -1, 0, 1}, {0, -1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " projects, current " << c.current);
        CBackupContainer projects;
        for (int i = 0; i < c.count; ++i)
            projects.addNewBackup(QString("P%1").arg(i));
        if (c.current >= 0)
            projects.makeSingleSelection(c.current);
        ICoordinator hub(&projects);
        EXPECT_EQ(hub.currentBackupIndex(), c.current);
        EXPECT_EQ(hub.nextBPLItemIndex(hub.currentBackupIndex()), c.next);
        EXPECT_EQ(hub.prevBPLItemIndex(hub.currentBackupIndex()), c.previous);
        // For an empty container the index 0 names no project, so there is nothing to select.
        if (c.count > 0) {
            hub.nextBackup();
            EXPECT_EQ(hub.currentBackupIndex(), c.next);
        }
    }
    CBackupContainer one;
    one.addNewBackup("Only");
    ICoordinator hub(&one);
    // Stepping back with nothing selected still selects the only project.
    hub.prevBackup();
    EXPECT_EQ(hub.currentBackupIndex(), 0);
}

TEST_F(ArchiveWindowTest, StartUpChoosesTheSavedProjectElseTheFirst)
{
    addProjects({"A", "B"});
    CBackupContainer::checkCreateAppSupportPath();
    ASSERT_TRUE(ICommon::saveMainPrefValueForKey(QString("B"), "QVCurrentBackupName"));
    coordinator.initFirstBackup();
    EXPECT_EQ(current(), "B");
    // With B deselected the second start begins with no selection, like the first, so A can only
    // come from the fallback for a saved name that matches no project.
    container.backupAt(1)->setSelection(false);
    ASSERT_TRUE(ICommon::saveMainPrefValueForKey(QString("Gone"), "QVCurrentBackupName"));
    coordinator.initFirstBackup();
    EXPECT_EQ(current(), "A");
    // One redraw for each of the two initFirstBackup calls; adding projects and changing the
    // selection directly caused none.
    EXPECT_EQ(host.redraws, 2);
}

TEST_F(ArchiveWindowTest, ANewProjectGetsANumberWhenItsNameIsTaken)
{
    addProjects({"Office", "Office1"});
    struct Case {
        QString answer;
        bool created;
        QString name;
    };
    // Office and Office1 are both taken, so the answer Office becomes Office2. A free name is kept
    // as typed, and an empty answer creates nothing.
    const Case cases[] = {{"Office", true, "Office2"}, {"Home", true, "Home"}, {"", false, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        host.nameAnswer = c.answer;
        const int before = container.backupCount();
        EXPECT_EQ(list.actAddProject(), c.created);
        if (c.created) {
            EXPECT_EQ(current(), c.name);
            EXPECT_EQ(listNames().last(), c.name);
            EXPECT_EQ(host.properties.last(), c.name);
        } else {
            EXPECT_EQ(container.backupCount(), before);
        }
    }
    // The proposal skips the Untitled names that are taken.
    container.addNewBackup("Untitled");
    container.addNewBackup("Untitled1");
    // An empty answer ends the command without a project, yet the proposed name has been recorded
    // by then. The proposals of the three cases above are cleared so that exactly one remains to
    // compare.
    host.nameAnswer.clear();
    host.defaults.clear();
    list.actAddProject();
    EXPECT_EQ(host.defaults, QStringList{"Untitled2"});
}

TEST_F(ArchiveWindowTest, OpeningOfficeBifBesideOfficeGivesOffice1WithANewUUID)
{
    // A container of its own keeps the saved project out of the window's list, so the window meets
    // it only as a file.
    CBackupContainer elsewhere;
    CBackup* original = elsewhere.addNewBackup("Office");
    original->insertNewItem(m_files.path(), nullptr);
    const QString file = m_files.filePath("Office.bif");
    ASSERT_TRUE(original->saveTo(file, true));
    ASSERT_TRUE(QFile::exists(m_files.filePath("Office.bih")));

    addProjects({"Office"});
    // Taken before opening, to show that the new UUID differs from the one already in the list as
    // well as from the one in the file.
    const QString existingUUID = container.backupAt(0)->getUUID();
    host.openAnswer = {file};
    ASSERT_TRUE(list.openBackupFromFile());
    ASSERT_EQ(container.backupCount(), 2);
    CBackup* opened = container.backupAt(1);
    EXPECT_EQ(opened->getName(), "Office1");
    EXPECT_EQ(current(), "Office1");
    EXPECT_NE(opened->getUUID(), original->getUUID());
    EXPECT_NE(opened->getUUID(), existingUUID);
    // The stored file name joins the new name and the new UUID, so two projects opened from the
    // same file do not share files in the backups folder.
    EXPECT_EQ(opened->getFileName(), "Office1_" + opened->getUUID());
    EXPECT_EQ(opened->count(), 1);
    EXPECT_EQ(listNames(), QStringList({"Office", "Office1"}));
    const QString backups = IPathUtil::getBackupsPath();
    EXPECT_TRUE(QFile::exists(backups + "/Office1_" + opened->getUUID() + ".bif"));
    EXPECT_TRUE(QFile::exists(backups + "/Office1_" + opened->getUUID() + ".bih"));
    // The file itself is left as it was.
    CBackupContainer check;
    CBackup* reread = check.addNewBackup("x");
    // Reads the file from disk again: had opening written the new UUID back into it, this
    // comparison with the original would fail.
    ASSERT_TRUE(reread->load(file, false));
    EXPECT_EQ(reread->getUUID(), original->getUUID());
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_EQ(host.requests[0].fileTypes, QStringList({"bif", "bifx"}));

    // A file that does not load leaves nothing behind.
    ASSERT_TRUE(testsupport::writeFile(m_files.filePath("Broken.bif"), "junk"));
    host.openAnswer = {m_files.filePath("Broken.bif")};
    list.openBackupFromFile();
    // Container and list are both checked, because a project left in just one of them would put
    // the rows out of step with the projects.
    EXPECT_EQ(container.backupCount(), 2);
    EXPECT_EQ(list.projectList().size(), 2);
}

TEST_F(ArchiveWindowTest, TheSavedOrderComesFirstAndDeletedProjectsAreSkipped)
{
    addProjects({"A", "B", "C", "D"});
    // Indexes the container, whose order stays A, B, C, D while the rows are rearranged, so
    // uuid(2) is C throughout.
    const auto uuid = [this](int i) { return container.backupAt(i)->getUUID(); };
    // C and A come first as saved, the unknown UUID is passed over, and B and D, which the saved
    // order does not mention, follow in container order.
    list.setupProjectListWithSavedOrder({uuid(2), "no-such-project", uuid(0)});
    EXPECT_EQ(listNames(), QStringList({"C", "A", "B", "D"}));
    QVariantList saved;
    list.saveProjectOrderListToDict(&saved);
    EXPECT_EQ(saved, QVariantList({uuid(2), uuid(0), uuid(1), uuid(3)}));
    // A null target has to be tolerated; there is no result to check beyond returning.
    list.saveProjectOrderListToDict(nullptr);
}

TEST_F(ArchiveWindowTest, MovingAndDeletingRows)
{
    addProjects({"0", "1", "2", "3", "4"});
    // The target is an insertion slot counted before the row is taken out. Moving row 0 to slot 3
    // puts it ahead of the row named 3, and once its old place closes up it sits at row 2. The
    // moved project also becomes the current one.
    EXPECT_TRUE(list.moveBackupFrom(0, 3));
    EXPECT_EQ(listNames(), QStringList({"1", "2", "0", "3", "4"}));
    EXPECT_EQ(current(), "0");
    EXPECT_EQ(list.currentRow(), 2);
    EXPECT_TRUE(list.moveBackupFrom(4, 0));
    EXPECT_EQ(listNames(), QStringList({"4", "1", "2", "0", "3"}));
    EXPECT_FALSE(list.moveBackupFrom(5, 0));
    // Five rows have slots 0 to 5, the last being the one after the final row, so 6 is refused, as
    // is the source row 5 above.
    EXPECT_FALSE(list.moveBackupFrom(0, 6));

    CBackupContainer three;
    ICoordinator hub(&three);
    ArchiveProjectList rows(&hub, &three);
    for (const char* name : {"a", "b", "c"})
        three.addNewBackup(name);
    rows.setupProjectListWithContainerOrder();
    // The runners are fetched before anything is deleted, since the same index would name another
    // row afterwards.
    IBackup* first = rows.projectList().at(0);
    IBackup* second = rows.projectList().at(1);
    IBackup* last = rows.projectList().at(2);
    // The following row takes over. When the last row goes, the one before it does, and null comes
    // back when no row remains or the runner is no longer in the list.
    EXPECT_EQ(rows.deleteBackupAndGetCurrent(first), second);
    EXPECT_EQ(rows.deleteBackupAndGetCurrent(last), second);
    EXPECT_EQ(rows.deleteBackupAndGetCurrent(second), nullptr);
    EXPECT_EQ(rows.deleteBackupAndGetCurrent(second), nullptr);
}

TEST_F(ArchiveWindowTest, RemovingTheCurrentProjectByTheAlertsAnswer)
{
    struct Case {
        const char* name;
        int alertAnswer; // 0 "Save & Remove", 1 "Cancel", 2 "Remove"
        QString saveAnswer;
        QStringList left;
        QString current;
    };
    const QString saveTo = m_files.filePath("B.bif");
    // The cases build on each other. Cancelling the alert or the save panel keeps B; saving
    // removes B and moves the selection on to C; the last case then removes C, which has no row
    // after it, so A becomes current.
    const Case cases[] = {
        {"cancel", 1, {}, {"A", "B", "C"}, "B"},
        {"save cancelled", 0, {}, {"A", "B", "C"}, "B"},
        {"save and remove", 0, saveTo, {"A", "C"}, "C"},
        {"remove", 2, {}, {"A"}, "A"},
    };
    addProjects({"A", "B", "C"});
    container.makeSingleSelection(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.alertAnswer = c.alertAnswer;
        host.saveAnswer = c.saveAnswer;
        list.actDeleteProject();
        EXPECT_EQ(listNames(), c.left);
        EXPECT_EQ(current(), c.current);
    }
    EXPECT_TRUE(QFile::exists(saveTo));
    // The first proposal comes from the case whose save panel was cancelled, as the case before it
    // never got that far.
    EXPECT_EQ(host.saveProposals.first(), "B.bif");
    EXPECT_EQ(host.alerts.first(), "Do you want to remove this project from the list?");
}

// The remove alert waits for the user while the schedule's tick or a mount goes on: a project that
// was queued meanwhile is not removed (nor saved), and the user is told why; when another project
// became current, neither is touched.
TEST_F(ArchiveWindowTest, TheRemoveAlertLeavesAProjectThatStartedOrIsNoLongerTheOneAsked)
{
    struct Case {
        const char* name;
        int alertAnswer;
        bool queued; // else another project is selected
        QString saveAnswer;
    };
    const QString saveTo = m_files.filePath("B.bif");
    const Case cases[] = {
        {"queued, remove", 2, true, {}},
        {"queued, save and remove", 0, true, saveTo},
        {"another selected, remove", 2, false, {}},
        {"another selected, save and remove", 0, false, saveTo},
    };
    addProjects({"A", "B", "C"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Selects B again, because a case that switched projects leaves C selected.
        container.makeSingleSelection(1);
        CBackup* asked = container.findBackup("B");
        ASSERT_NE(asked, nullptr);
        host.alerts.clear();
        host.texts.clear();
        host.alertAnswer = c.alertAnswer;
        host.saveAnswer = c.saveAnswer;
        // Runs inside runAlert, before the button index is returned. It captures the case and the
        // project by reference, so it is valid only within this turn of the loop and is replaced
        // on the next.
        host.whileAsked = [&] {
            if (c.queued)
                asked->setInProcess(true, cboWaitingInQueue);
            else
                container.makeSingleSelection(2);
        };
        list.actDeleteProject();
        // Takes the queued state off again so that the next case starts with an idle project.
        asked->setInProcess(false, cboWaitingInQueue);
        EXPECT_EQ(listNames(), (QStringList{"A", "B", "C"}));
        // The save cases do offer a usable path, so a missing file shows that nothing was written
        // before the command gave up.
        EXPECT_FALSE(QFile::exists(saveTo));
        if (c.queued) {
            ASSERT_EQ(host.alerts.size(), 2);
            EXPECT_EQ(host.alerts.at(1), "The project was not removed");
            EXPECT_TRUE(host.texts.at(1).contains("\"B\" started while its removal was being confirmed"))
                << host.texts.at(1).toStdString();
        } else {
            // Only the question itself was shown: a changed selection ends the command without a
            // further message, and C stays selected.
            EXPECT_EQ(host.alerts.size(), 1);
            EXPECT_EQ(current(), "C");
        }
    }
}

TEST_F(ArchiveWindowTest, ColourLabels)
{
    addProjects({"A"});
    container.makeSingleSelection(0);
    EXPECT_TRUE(list.actSetProjectColorLabel(5));
    const QColor blue = container.backupAt(0)->getColor();
    // 84/255 equals 21588/65535, so QColor's 16-bit channel holds it exactly; the tolerance only
    // covers floating-point rounding.
    EXPECT_NEAR(blue.redF(), 84.0 / 255, 1e-6);
    EXPECT_NEAR(blue.greenF(), 168.0 / 255, 1e-6);
    EXPECT_NEAR(blue.blueF(), 1.0, 1e-6);
    // A label number outside the known ones is refused and the colour set before stays.
    EXPECT_FALSE(list.actSetProjectColorLabel(9));
    EXPECT_EQ(container.backupAt(0)->getColor(), blue);
    EXPECT_EQ(coordinator.backupColorAt(0), blue);
    // There is no row 1, and an invalid colour says so without reading past the end.
    EXPECT_FALSE(coordinator.backupColorAt(1).isValid());
}

TEST_F(ArchiveWindowTest, TheTableAndProjectsMadeFromDroppedFolders)
{
    for (const char* folder : {"one", "two", "three"})
        ASSERT_TRUE(QDir().mkpath(m_files.filePath(folder)));
    EXPECT_FALSE(table.createBackup({}));
    // The missing folder is skipped, so the project is named after the first one that exists and
    // gets three items out of four paths.
    EXPECT_TRUE(table.createBackup({m_files.filePath("gone"), m_files.filePath("one"), m_files.filePath("two"),
                                    m_files.filePath("three")}));
    ASSERT_EQ(container.backupCount(), 1);
    EXPECT_EQ(current(), "one");
    EXPECT_EQ(container.backupAt(0)->count(), 3);
    EXPECT_EQ(table.numberOfRows(), 1);
    // The table's text counts from one while its rows count from zero, hence "1." for row 0.
    EXPECT_EQ(table.objectValue(0, "Backups").toString(), "1. one");
    EXPECT_EQ(table.objectValue(0, "Date").toString(), "Never done");
    EXPECT_FALSE(table.objectValue(0, "Schedule").isValid());
    EXPECT_FALSE(table.objectValue(1, "Backups").isValid());
    container.addNewBackup("other");
    // A name held by another project is refused. The next rename differs from the project's own
    // name only in case and is accepted.
    EXPECT_FALSE(table.setObjectValue(1, "Backups", "one"));
    EXPECT_TRUE(table.setObjectValue(1, "Backups", "Other"));
    EXPECT_EQ(table.objectValue(1, "Backups").toString(), "2. Other");
}

TEST_F(ArchiveWindowTest, TheProcessButtonAndTheDestinationChooser)
{
    // With no project at all, the click neither builds nor validates.
    coordinator.clickOnBB();
    EXPECT_EQ(host.builds, 0);
    EXPECT_EQ(host.validations, 0);
    addProjects({"A"});
    container.makeSingleSelection(0);
    // A project without sources cannot start.
    coordinator.clickOnBB();
    EXPECT_EQ(host.builds, 0);
    container.backupAt(0)->insertNewItem(m_files.path(), nullptr);
    coordinator.clickOnBB();
    EXPECT_EQ(host.builds, 1);
    // One validation in total over the three clicks, so the refused ones added none.
    EXPECT_EQ(host.validations, 1);

    ILocationPtr location = ILocation::create();
    host.openAnswer = {m_files.filePath("plain")};
    ASSERT_TRUE(testsupport::writeFile(m_files.filePath("plain"), "x"));
    // A plain file is refused as a destination and so is an empty answer, while an existing folder
    // is accepted.
    EXPECT_FALSE(coordinator.chooseDestPathByUser(*location));
    host.openAnswer = {};
    EXPECT_FALSE(coordinator.chooseDestPathByUser(*location));
    host.openAnswer = {m_files.path()};
    EXPECT_TRUE(coordinator.chooseDestPathByUser(*location));
    EXPECT_EQ(host.requests.back().fileTypes, QStringList{"sparsebundle"});
}

TEST_F(ArchiveWindowTest, AddingContentRemembersTheFolder)
{
    addProjects({"A"});
    container.makeSingleSelection(0);
    ASSERT_TRUE(testsupport::writeFile(m_files.filePath("sub/file"), "x"));
    host.openAnswer = {m_files.filePath("sub/file")};
    list.addContentMenuItem();
    // Nothing has been remembered yet, so the panel opens at the root. Afterwards the folder
    // holding the chosen file is kept, and the second call starts there.
    EXPECT_EQ(host.requests.back().startPath, "/");
    EXPECT_EQ(list.getLastPathForAddContentFiles(), m_files.filePath("sub"));
    EXPECT_EQ(container.backupAt(0)->count(), 1);
    list.addContentMenuItem();
    EXPECT_EQ(host.requests.back().startPath, m_files.filePath("sub"));
    list.setLastPathForAddContentFiles(m_files.filePath("missing"));
    // A remembered folder that does not exist reads back as empty, so the panel is not sent to a
    // missing place.
    EXPECT_EQ(list.getLastPathForAddContentFiles(), "");
}

} // namespace

namespace {

// A project that burns its archives to disc starts only where the machine has a recorder.
TEST_F(ArchiveWindowTest, ADiscDestinationNeedsARecorder)
{
    addProjects({"Disc"});
    container.makeSingleSelection(0);
    CBackup* project = container.backupAt(0);
    // Gives the project a source, since without one it could not start whether or not a recorder
    // is present.
    project->insertNewItem(m_files.path(), nullptr);
    ILocationPtr recorder = ILocation::create();
    recorder->setDeviceType(ldtCDDVD);
    recorder->setDisplayName(QStringLiteral("Recorder"));
    project->setLocation(recorder.get(), true);
    ASSERT_EQ(project->getLocationDeviceType(), qint32(ldtCDDVD));
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present ? "a recorder" : "no recorder");
        // The probe is static and replaces the real hardware check. It captures by value because
        // it stays installed after this turn of the loop ends.
        IBackup::setDiscRecorderProbe([present] { return present; });
        auto* runner = dynamic_cast<IBackup*>(&project->runner());
        EXPECT_EQ(runner->isReadyForInterface(), present);
        EXPECT_EQ(coordinator.buttonState(), present ? 1 : 0);
        // The host's counter keeps adding up over the loop, so each turn compares with its own
        // starting value.
        const int builds = host.builds;
        coordinator.clickOnBB();
        EXPECT_EQ(host.builds, builds + (present ? 1 : 0));
    }
    // Removes the test's probe, which would otherwise stay in force for later tests in the same
    // process.
    IBackup::setDiscRecorderProbe(nullptr);
    // Any other destination needs none.
    ILocationPtr disk = ILocation::create();
    disk->setDeviceType(ldtUSB);
    project->setLocation(disk.get(), true);
    // Reports no recorder on purpose: the project is ready all the same, so the check applies only
    // to disc destinations.
    IBackup::setDiscRecorderProbe([] { return false; });
    EXPECT_TRUE(dynamic_cast<IBackup*>(&project->runner())->isReadyForInterface());
    IBackup::setDiscRecorderProbe(nullptr);
}

} // namespace
