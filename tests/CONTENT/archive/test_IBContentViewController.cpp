/*
 * Drives a real content view controller against a real container, project and temporary files,
 * with the main window replaced by a recorder that stores what it is asked to do. The base fixture
 * registers that recorder as the shared host, writes a small file tree and selects a new project;
 * the controllers are given just the container and work on that selected project. The first tests
 * tick, add and remove rows and compare the box states with the runner's exclude list and the
 * project's items. The restore tests extend the fixture with two archive names and hand-set
 * history states, then compare the argument lists that reach the recorder.
 */
#include "IBContentViewController.h"

#include "CBackup.h"
#include "CBackupContainer.h"
#include "CBackupItem.h"
#include "IArchiveWindowHost.h"
#include "IBackup.h"

#include "../General/WorkspaceFixture.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// What the controllers hand to the main window and the restore queue.
class RecordingHost : public IArchiveWindowHost {
public:
    // One recorded restore call. A list without a value is how a restore of everything arrives; a
    // selection arrives as an argument list.
    struct Restore {
        QString folder;
        std::optional<QStringList> list;
        bool fromSelectedArchive = false;
    };
    void restoreSelectedBackups(const QString& folder, const std::optional<QStringList>& list,
                                bool fromSelectedArchive) override
    {
        restores.push_back({folder, list, fromSelectedArchive});
    }
    // Stands in for the file dialog: it keeps the prompt and returns the canned answer at once. An
    // empty answer plays the part of a cancelled dialog.
    QStringList chooseOpenPaths(const ArchiveOpenRequest& request) override
    {
        prompts << request.prompt;
        return answer;
    }
    std::vector<Restore> restores;
    QStringList prompts;
    QStringList answer;
};

class ContentTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        ASSERT_TRUE(m_files.isValid());
        // The host is shared through a global pointer to a member of this fixture, so TearDown has
        // to clear it before the fixture is destroyed.
        IArchiveWindowHost::setShared(&host);
        //   top/a/a1, top/a/a2, top/b, top/c ; other/d
        for (const char* path : {"top/a/a1", "top/a/a2", "top/b", "top/c", "other/d"})
            ASSERT_TRUE(testsupport::writeFile(m_files.filePath(path), "x"));
        project = container.addNewBackup("P");
        // The controllers never receive the project itself, so it has to be the container's
        // selection before a test calls them.
        container.makeSingleSelection(project);
    }
    void TearDown() override
    {
        IArchiveWindowHost::setShared(nullptr);
        WorkspaceFixture::TearDown();
    }
    // The pointer form of the cast yields null for a runner of another type instead of throwing.
    IBackup* runner() const { return dynamic_cast<IBackup*>(&project->runner()); }
    // The node of a path below the files folder ("top", "top/a/a1"), its folders read from disk.
    IBackupItem* node(IBContentViewController& controller, const QString& path)
    {
        const QStringList parts = path.split('/');
        IBackupItem* found = nullptr;
        for (IBackupItem* row : controller.rootRows())
            if (row->getBackupItem()->getName() == parts.first())
                found = row;
        // Walks down one name at a time: "top/a/a1" finds the root row "top", then its child "a",
        // then "a1". A name that isn't found sets the result to null, which ends the loop.
        for (qsizetype i = 1; found && i < parts.size(); ++i) {
            IBackupItem* next = nullptr;
            for (int c = 0; c < controller.childCount(found); ++c)
                if (controller.child(found, c)->getBackupItem()->getName() == parts.at(i))
                    next = controller.child(found, c);
            found = next;
        }
        // EXPECT is used because ASSERT can't appear in a function that returns a value. The
        // failing path is printed and the caller gets null.
        EXPECT_NE(found, nullptr) << path.toStdString();
        return found;
    }
    // Renders the tree under "top" as one string, so a whole state can be compared at once. State
    // 1 prints as "on", -1 as "mixed" and anything else as "off"; "(x)" follows when the item
    // itself is not included. The order of the paths must match the expected strings in the tests.
    QString boxes(IBContentViewController& controller)
    {
        QStringList states;
        for (const char* path : {"top", "top/a", "top/a/a1", "top/a/a2", "top/b", "top/c"}) {
            IBackupItem* n = node(controller, path);
            const int state = n->includedState();
            const bool included = n->getBackupItem()->isIncluded();
            states << QString("%1=%2%3").arg(path).arg(state == 1 ? "on" : state == -1 ? "mixed" : "off",
                                                       included ? "" : "(x)");
        }
        return states.join(' ');
    }

    RecordingHost host;
    CBackupContainer container;
    CBackup* project = nullptr;
    QTemporaryDir m_files;
};

// The steps build on each other: each starts from the boxes and exclude list the previous one
// left, so reordering or removing a step changes what the later ones must expect.
TEST_F(ContentTest, BoxesPropagateToParentsAndChildren)
{
    IBContentViewController controller(false, &container);
    ASSERT_TRUE(controller.addingFiles({m_files.filePath("top")}));
    ASSERT_EQ(controller.rootRows().size(), 1);
    struct Step {
        const char* path;
        bool tick;
        const char* boxes;
        QStringList excluded;
    };
    // A partly ticked folder is on the exclude list too: clearing "top/b" lists "top/b" and "top",
    // yet "top" shows as mixed without "(x)". Once a parent is listed, clearing its last ticked
    // child adds no path: after "top/a/a2" the list still names just "top/a/a1" and "top/a" below
    // "top/a", although both files are off.
    const Step steps[] = {
        {"top/b", false, "top=mixed top/a=on top/a/a1=on top/a/a2=on top/b=off(x) top/c=on", {"top/b", "top"}},
        {"top/a/a1", false, "top=mixed top/a=mixed top/a/a1=off(x) top/a/a2=on top/b=off(x) top/c=on",
         {"top/b", "top", "top/a/a1", "top/a"}},
        // The last ticked child of a folder cleared: the folder is cleared and excluded too.
        {"top/a/a2", false, "top=mixed top/a=off(x) top/a/a1=off(x) top/a/a2=off(x) top/b=off(x) top/c=on",
         {"top/b", "top", "top/a/a1", "top/a"}},
        {"top/c", false, "top=off(x) top/a=off(x) top/a/a1=off(x) top/a/a2=off(x) top/b=off(x) top/c=off(x)",
         {"top/b", "top", "top/a/a1", "top/a"}},
        // Ticking a folder ticks every descendant and takes their paths off the list.
        {"top", true, "top=on top/a=on top/a/a1=on top/a/a2=on top/b=on top/c=on", {}},
        {"top/a/a2", false, "top=mixed top/a=mixed top/a/a1=on top/a/a2=off(x) top/b=on top/c=on",
         {"top", "top/a/a2", "top/a"}},
        // A folder whose rows are all ticked again is off the list, and so are its parents.
        {"top/a/a2", true, "top=on top/a=on top/a/a1=on top/a/a2=on top/b=on top/c=on", {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.path) + (step.tick ? " ticked" : " cleared"));
        controller.setIncluded(node(controller, step.path), step.tick);
        EXPECT_EQ(boxes(controller), QString(step.boxes));
        // Both lists are sorted before comparison because the order of the excluded paths is not
        // part of what is checked.
        QStringList excluded = runner()->excludePathList();
        QStringList expected = step.excluded;
        excluded.sort();
        expected.sort();
        EXPECT_EQ(excluded, expected);
        EXPECT_TRUE(project->isContentChanged());
    }
}

// Newly added rows start ticked, so the first toggle clears them and the second ticks them again.
TEST_F(ContentTest, TheHeaderOfTheBoxColumnClearsAllFirstThenTicksAll)
{
    IBContentViewController controller(false, &container);
    controller.addingFiles({m_files.filePath("top"), m_files.filePath("other")});
    controller.toggleAllChecks();
    for (IBackupItem* row : controller.rootRows())
        EXPECT_EQ(row->includedState(), 0);
    controller.toggleAllChecks();
    for (IBackupItem* row : controller.rootRows())
        EXPECT_EQ(row->includedState(), 1);
}

// Of the three paths, "gone" was never written to disk; the call still succeeds and two rows
// appear.
TEST_F(ContentTest, AddingReportsMissingPathsAndRemovingKeepsArchivedTopLevelItems)
{
    IBContentViewController controller(false, &container);
    EXPECT_TRUE(controller.addingFiles({m_files.filePath("top"), m_files.filePath("gone"), m_files.filePath("other")}));
    ASSERT_EQ(controller.rootRows().size(), 2);
    QString hint;
    EXPECT_FALSE(controller.isEmptyContentAndString(&hint));
    // "top" was archived once: it leaves the outline and stays in the catalogue.
    node(controller, "top")->getBackupItem()->setLastBackupDate(QDateTime::fromSecsSinceEpoch(1700000000));
    controller.removeSelectedBy(controller.rootRows());
    EXPECT_TRUE(controller.rootRows().isEmpty());
    // "other" had no backup date and is dropped from the project, while "top" stays with its
    // removed mark, so the count goes from two to one.
    ASSERT_EQ(project->count(), 1);
    EXPECT_TRUE(project->childAt(0)->isRemoved());
    EXPECT_TRUE(controller.isEmptyContentAndString(&hint));
    EXPECT_EQ(hint, "Add files and folders to the backup using \"File+\" button below or drag and drop them.");
    // The restore outline still shows it.
    IBContentViewController restore(true, &container);
    // The outline made with true is loaded from the runner and includes removed items, hence one
    // row here against none in the controller above.
    restore.fullReloadContentData(runner());
    EXPECT_EQ(restore.rootRows().size(), 1);
    EXPECT_FALSE(controller.addingFiles({}));
}

TEST_F(ContentTest, ColumnsAndExpansion)
{
    IBContentViewController controller(false, &container);
    controller.addingFiles({m_files.filePath("top")});
    IBackupItem* top = node(controller, "top");
    EXPECT_EQ(controller.columnValue(top, "FoldersAndFiles").toString(), "top");
    EXPECT_EQ(controller.columnValue(top, "Size").toString(), "--");
    EXPECT_EQ(controller.columnValue(top, "Location").toString(), "HDLocation");
    EXPECT_EQ(controller.columnValue(top, "Included").toInt(), 1);
    // The same folder answers differently depending on the second argument; with false, a folder
    // can be expanded and a plain file cannot.
    EXPECT_FALSE(controller.isExpandable(top, true));
    EXPECT_TRUE(controller.isExpandable(top, false));
    EXPECT_FALSE(controller.isExpandable(node(controller, "top/b"), false));
}

// A project with two archives: the full one holds everything, the incremental one only "top/b".
class RestoreTest : public ContentTest {
protected:
    void SetUp() override
    {
        ContentTest::SetUp();
        main = std::make_unique<IBContentViewController>(false, &container);
        main->addingFiles({m_files.filePath("top"), m_files.filePath("other")});
        // The order of these two calls fixes the archive indexes used below: the full archive is 0
        // and the incremental one is 1.
        project->addArchName(fullName);
        project->addArchName(incrName);
        for (const char* path : {"top", "top/a", "top/a/a1", "top/a/a2", "top/b", "top/c", "other", "other/d"})
            node(*main, path)->getBackupItem()->addHistoryStateChanging(0, cbhsInArchive | cbhsOnDisk);
        // At index 1 just "top/b" is marked as in the archive; the other items are marked as on
        // disk only. Several location checks depend on this difference.
        node(*main, "top/b")->getBackupItem()->addHistoryStateChanging(1, cbhsInArchive | cbhsOnDisk);
        for (const char* path : {"top", "top/a", "top/a/a1", "top/a/a2", "top/c", "other", "other/d"})
            node(*main, path)->getBackupItem()->addHistoryStateChanging(1, cbhsOnDisk);
        // Created last, so that the archive names and history states are in place when the restore
        // details are filled.
        restore = std::make_unique<IBContentViewController>(true, &container);
        ASSERT_TRUE(restore->showRestoreDetailsScheetForBackup(project));
    }
    // The archive list names, older form (no "lp"): members relative to their top folder's parent.
    QString fullName = "full_P_2024-03-04_18-30-00.tgz";
    QString incrName = "incr_P_2024-03-05_18-30-00.tgz.cnt2";
    // As members of the derived fixture, both controllers are destroyed before the container they
    // point to.
    std::unique_ptr<IBContentViewController> main;
    std::unique_ptr<IBContentViewController> restore;
};

TEST_F(RestoreTest, TheArchiveListNewestFirst)
{
    ASSERT_EQ(restore->backupArchives().size(), 2);
    EXPECT_EQ(restore->backupArchives().at(0).title, "incr: 2024-03-05 18:30:00 multi-volume");
    // The tag is the archive's index in the project, not its row: the newest archive is row 0 but
    // was added second, so its tag is 1.
    EXPECT_EQ(restore->backupArchives().at(0).tag, 1);
    EXPECT_EQ(restore->backupArchives().at(1).title, "full: 2024-03-04 18:30:00");
    EXPECT_TRUE(restore->isRestoreButtonEnabled());
    EXPECT_EQ(project->selectedArchive(), incrName);
    EXPECT_TRUE(restore->restoreControls().fromSelectedArchiveVisible);
    EXPECT_TRUE(restore->restoreControls().restoreAll);
    EXPECT_FALSE(restore->restoreControls().restoreSelected);
    // Reporting one selected row switches the choice from restoring everything to restoring the
    // selection.
    restore->selectionDidChange(1);
    EXPECT_TRUE(restore->restoreControls().restoreSelected);

    // The incremental chain marks what the full archive holds, unless only the chosen one counts.
    IBackupItem* c = node(*restore, "top/c");
    // "top/c" is in archive 0 but not in archive 1. With the incremental archive chosen it is
    // still marked, because the full one counts as well; limiting the view to the chosen archive
    // removes the mark, while "top/b" keeps its own.
    EXPECT_EQ(restore->columnValue(c, "Location").toString(), "check_icon");
    restore->changeStateOfcbFromSelectedArchive(true);
    EXPECT_EQ(restore->columnValue(c, "Location").toString(), "");
    EXPECT_EQ(restore->columnValue(node(*restore, "top/b"), "Location").toString(), "check_icon");

    // The argument is a row of the newest-first list, so row 1 is the full archive. The option to
    // use just the chosen archive is hidden for it.
    restore->changeBackupArchive(1);
    EXPECT_EQ(project->selectedArchive(), fullName);
    EXPECT_FALSE(restore->restoreControls().fromSelectedArchiveVisible);
}

TEST_F(RestoreTest, AProjectWithoutArchivesOffersNotFound)
{
    project->removeAllArchNames();
    // The list has to be refilled after the names change. With no archives it holds a single
    // placeholder row whose tag, -1, is no archive index.
    restore->fillBackupArchives();
    ASSERT_EQ(restore->backupArchives().size(), 1);
    EXPECT_EQ(restore->backupArchives().at(0).title, "Not found");
    EXPECT_EQ(restore->backupArchives().at(0).tag, -1);
    EXPECT_FALSE(restore->isRestoreButtonEnabled());
    EXPECT_FALSE(restore->restoreControls().restoreAll);
    EXPECT_FALSE(restore->restoreControls().restoreSelected);
}

// Button 0 cancels, 1 restores everything and 2 restores the given rows; target 1 asks for a
// folder and 2 uses the source places.
TEST_F(RestoreTest, TheButtonsHandTheirArgumentListsToTheRestoreQueue)
{
    const QString topParent = m_files.path();
    const QString folder = m_files.filePath("target");
    QDir().mkpath(folder);
    struct Case {
        const char* name;
        int button;
        int target;
        QStringList rows;
        QString answer;
        // The expected return value. It is false just for the cancelled folder choice; an empty
        // selection returns true although nothing is queued.
        bool closes;
        std::optional<RecordingHost::Restore> expected;
    };
    // Each selected item brings its own "-C" and folder, even when two items share it: "top/a/a1"
    // and "other/d" repeat the same parent. Member names keep the path from their top folder, so
    // "top/a/a2" is not shortened to "a2" when a target folder is chosen.
    const std::vector<Case> cases = {
        {"cancel", 0, 2, {"top/b"}, {}, true, std::nullopt},
        {"all to the source places", 1, 2, {}, {}, true, RecordingHost::Restore{QString(), std::nullopt, false}},
        {"two items of different top folders to their source places",
         2,
         2,
         {"top/a/a1", "other/d"},
         {},
         true,
         RecordingHost::Restore{QString(), QStringList{"-C", topParent, "top/a/a1", "-C", topParent, "other/d"}, false}},
        {"a top-level item into a folder", 2, 1, {"top"}, folder, true,
         RecordingHost::Restore{folder, QStringList{"-C", folder, "top"}, false}},
        {"a deeper item into a folder", 2, 1, {"top/a/a2"}, folder, true,
         RecordingHost::Restore{folder, QStringList{"-C", folder, "top/a/a2"}, false}},
        {"all into a folder", 1, 1, {}, folder, true, RecordingHost::Restore{folder, std::nullopt, false}},
        {"folder choice cancelled", 2, 1, {"top"}, {}, false, std::nullopt},
        {"nothing selected", 2, 2, {}, {}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.restores.clear();
        host.answer = c.answer.isEmpty() ? QStringList() : QStringList{c.answer};
        QList<IBackupItem*> rows;
        for (const QString& path : c.rows)
            rows << node(*restore, path);
        EXPECT_EQ(restore->restoreButton(c.button, c.target, rows), c.closes);
        if (!c.expected) {
            EXPECT_TRUE(host.restores.empty());
            continue;
        }
        // Must stop the test on a mismatch, since the next lines index the first entry.
        ASSERT_EQ(host.restores.size(), 1u);
        EXPECT_EQ(host.restores[0].folder, c.expected->folder);
        EXPECT_EQ(host.restores[0].list, c.expected->list);
        EXPECT_EQ(host.restores[0].fromSelectedArchive, c.expected->fromSelectedArchive);
    }
    // The folder from the earlier cases is still remembered, although a later folder choice was
    // cancelled.
    EXPECT_EQ(restore->getRestoreTargetFolder(), folder);
    EXPECT_EQ(host.prompts.last(), "Choose folder to restore the backup to");
}

// With "_lp" in the archive name the list holds the bare absolute path, without a "-C" pair. The
// setting to use just the chosen archive is passed on to the host as well.
TEST_F(RestoreTest, ALongPathArchiveNamesItsMembersByAbsolutePath)
{
    project->removeAllArchNames();
    project->addArchName("full_P_2024-03-04_18-30-00_lp.tgz");
    restore->fillBackupArchives();
    restore->changeStateOfcbFromSelectedArchive(true);
    restore->restoreButton(2, 2, {node(*restore, "top/a/a1")});
    ASSERT_EQ(host.restores.size(), 1u);
    EXPECT_EQ(host.restores[0].list, QStringList{m_files.filePath("top/a/a1")});
    EXPECT_TRUE(host.restores[0].fromSelectedArchive);
}

} // namespace
