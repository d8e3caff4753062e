/*
 * Checks the list of projects a CBackupContainer keeps: order, lookup, renaming, selection,
 * removal, and loading from the backups folder. The fixture supplies the workspace and one
 * container, and gives projects a plain CBackupRunnerLink as runner. The loading tests save
 * through a second container and then read the folder into the fixture's own, so what they find
 * can only have come from disk. Damaged catalogues get the closest look: they must be listed, but
 * their files must stay byte for byte as they were.
 */
#include "CBackup.h"
#include "CBackupContainer.h"

#include "IPathUtil.h"
#include "QVLog.h"

#include "../General/WorkspaceFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class ContainerListTest : public WorkspaceFixture {
protected:
    // The workspace is set up before the factory, and TearDown undoes both in reverse. The factory
    // is static, so leaving it set would affect later tests.
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        CBackup::setRunnerFactory([](CBackup*) { return std::make_shared<CBackupRunnerLink>(); });
    }
    void TearDown() override
    {
        CBackup::setRunnerFactory(nullptr);
        WorkspaceFixture::TearDown();
    }
    QStringList names() const
    {
        QStringList list;
        for (int i = 0; i < container.backupCount(); ++i)
            list << container.backupAt(i)->getName();
        return list;
    }
    // Names come in list order, not in the order of selection.
    QStringList selected() const
    {
        QStringList list;
        for (int i = 0; i < container.backupCount(); ++i)
            if (container.backupAt(i)->isSelected())
                list << container.backupAt(i)->getName();
        return list;
    }
    // Made before SetUp runs and destroyed after TearDown, so it must be empty of projects until
    // the factory is in place.
    CBackupContainer container;
};

TEST_F(ContainerListTest, ProjectsKeepTheirOrderAndAreFoundByNameAndUUID)
{
    CBackup* a = container.addNewBackup("A");
    CBackup* b = container.addNewBackup("B");
    // A second "A" is accepted. Lookup by name then returns the first one and respects case, while
    // the UUID tells the twins apart.
    container.addNewBackup("A");
    EXPECT_EQ(names(), QStringList({"A", "B", "A"}));
    EXPECT_EQ(container.findBackup("A"), a);
    EXPECT_EQ(container.findBackup("a"), nullptr);
    EXPECT_EQ(container.indexOfBackupByUUID(b->getUUID()), 1);
    EXPECT_EQ(container.indexOfBackupByUUID("none"), -1);
    EXPECT_EQ(container.getIndexBackup(b), 1);
    EXPECT_EQ(container.backupAt(3), nullptr);
    EXPECT_EQ(container.backupAt(-1), nullptr);
    EXPECT_FALSE(b->getFileName().isEmpty());
}

TEST_F(ContainerListTest, RenameRefusesOnlyAnExactNameOfAnotherProject)
{
    CBackup* a = container.addNewBackup("Office");
    CBackup* b = container.addNewBackup("Home");
    struct Case {
        CBackup* project;
        const char* name;
        bool accepted;
        const char* after;
    };
    // The cases run in order on the same two projects. "office" passes because only an exact match
    // counts, and "Office" passes for the project that already bears it, since its own name is no
    // conflict.
    const Case cases[] = {
        {b, "Office", false, "Home"},
        {b, "office", true, "office"},
        {a, "Office", true, "Office"},
        {nullptr, "Office", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(container.renameBackup(c.project, c.name), c.accepted);
        // The last case has no project, hence no name to compare.
        if (c.project) {
            EXPECT_EQ(c.project->getName(), QString(c.after));
        }
    }
}

TEST_F(ContainerListTest, SingleSelectionByIndexAndByProject)
{
    for (const char* name : {"A", "B", "C"})
        container.addNewBackup(name);
    EXPECT_EQ(container.findFirstSelected(), nullptr);
    EXPECT_TRUE(container.makeSingleSelection(2));
    EXPECT_EQ(selected(), QStringList({"C"}));
    // An index out of range returns false and leaves the old selection alone instead of clearing
    // it.
    EXPECT_FALSE(container.makeSingleSelection(3));
    EXPECT_FALSE(container.makeSingleSelection(-1));
    EXPECT_EQ(selected(), QStringList({"C"}));
    // Selecting on the project itself does not unselect others: A and C are both selected now, and
    // A is found first because it stands first in the list. makeSingleSelection then leaves only
    // B.
    container.backupAt(0)->setSelection(true);
    EXPECT_EQ(container.findFirstSelected(), container.backupAt(0));
    EXPECT_TRUE(container.makeSingleSelection(container.backupAt(1)));
    EXPECT_EQ(selected(), QStringList({"B"}));
    EXPECT_FALSE(container.makeSingleSelection(static_cast<CBackup*>(nullptr)));
    CBackupContainer empty;
    EXPECT_FALSE(empty.makeSingleSelection(0));
}

TEST_F(ContainerListTest, RemovingAProjectDeletesOnlyItsOwnFilesInTheBackupsFolder)
{
    CBackup* keep = container.addNewBackup("Keep");
    CBackup* gone = container.addNewBackup("Gone");
    ASSERT_TRUE(keep->save());
    ASSERT_TRUE(gone->save());
    // Read before the removal, so that the check afterwards does not need the removed project.
    const QString gonePath = gone->backupsCataloguePath();
    // The project is selected first to show that removal takes the selection with it and passes it
    // to no other project.
    container.makeSingleSelection(gone);
    ASSERT_EQ(container.findFirstSelected(), gone);
    container.removeBackup(gone);
    EXPECT_EQ(names(), QStringList({"Keep"}));
    EXPECT_FALSE(QFile::exists(gonePath));
    EXPECT_TRUE(QFile::exists(keep->backupsCataloguePath()));
    EXPECT_EQ(container.findFirstSelected(), nullptr);
    // A null project and an index past the end are ignored.
    container.removeBackup(nullptr);
    container.removeBackupAt(5);
    EXPECT_EQ(container.backupCount(), 1);
}

TEST_F(ContainerListTest, LoadingTheBackupsFolderKeepsWhatDoesNotLoadAsDamagedWithItsFile)
{
    // This container only writes the files; the fixture's container starts empty and has to read
    // them.
    CBackupContainer writer;
    CBackup* office = writer.addNewBackup("Office");
    office->insertNewItem("/etc", nullptr);
    ASSERT_TRUE(office->save());
    const QString broken = IPathUtil::getBackupsPath() + "/Broken_1.bif";
    ASSERT_TRUE(testsupport::writeFile(broken, "not a catalogue"));
    // A file of another type in the same folder must not become a project.
    ASSERT_TRUE(testsupport::writeFile(IPathUtil::getBackupsPath() + "/notes.txt", "x"));

    QStringList lines;
    // The router holds a reference to the local list, so it is taken out again right after the
    // load.
    QVSetMessageRouter([&lines](const QString& text, qint64, QObject*) { lines << text; });
    container.loadRecentBackups();
    QVSetMessageRouter(nullptr);
    QStringList loaded = names();
    // Sorted because the test does not rely on the order in which the folder is read.
    loaded.sort();
    ASSERT_EQ(loaded, QStringList({"Broken_1", "Office"}));
    // The damaged one stays in the list as damaged, and the user is told how.
    EXPECT_TRUE(lines.contains("The catalogue of project \"Broken_1\" is damaged (Broken_1.bif: not a catalogue of a "
                               "version this program reads): the project does nothing until it can be read whole.\n"))
        << lines.join('|').toStdString();
    CBackup* loadedOffice = container.findBackup("Office");
    ASSERT_NE(loadedOffice, nullptr);
    EXPECT_FALSE(loadedOffice->isCatalogueDamaged());
    EXPECT_EQ(loadedOffice->getUUID(), office->getUUID());
    EXPECT_EQ(loadedOffice->getFileName(), office->getFileName());
    EXPECT_EQ(loadedOffice->count(), 1);
    CBackup* damaged = container.findBackup("Broken_1");
    ASSERT_NE(damaged, nullptr);
    EXPECT_TRUE(damaged->isCatalogueDamaged());
    // No header lies beside this file, so the name comes from the file name without its ending.
    EXPECT_EQ(damaged->getFileName(), "Broken_1");
    EXPECT_EQ(damaged->count(), 0);
    // Loading must not repair or overwrite the unreadable file.
    EXPECT_EQ(testsupport::readFile(broken), "not a catalogue");
}

// A damaged catalogue whose header beside it reads whole is listed under the name the user gave
// the project; with the header damaged too, under the name of its file.
TEST_F(ContainerListTest, ADamagedCatalogueIsListedUnderTheNameItsHeaderHolds)
{
    struct Case {
        const char* what;
        bool headerDamaged;
        const char* listedAs;
    };
    for (const Case& c : {Case{"the catalogue alone damaged", false, "Office Docs"},
                          Case{"the header damaged too", true, "Untitled"}}) {
        SCOPED_TRACE(c.what);
        CBackupContainer writer;
        CBackup* project = writer.addNewBackup("Untitled");
        project->insertNewItem("/etc", nullptr);
        // Renamed before the first save, yet the files keep the name given at creation
        // ("Untitled_..."). The header alone carries "Office Docs", so the listed name shows which
        // source was used.
        project->setName("Office Docs");
        ASSERT_TRUE(project->save());
        const QString catalogue = project->backupsCataloguePath();
        const QString header = CBackupContainer::QVProjectHeaderFileName(catalogue);
        ASSERT_TRUE(QFileInfo(catalogue).fileName().startsWith("Untitled_")) << catalogue.toStdString();
        QByteArray bytes = testsupport::readFile(catalogue);
        // Cuts off the second half: of 101 bytes, 50 go and 51 stay. The start is still that of a
        // real catalogue, unlike the plain text used in the test above.
        bytes.chop(bytes.size() / 2);
        ASSERT_TRUE(testsupport::writeFile(catalogue, bytes));
        if (c.headerDamaged) {
            QByteArray headerBytes = testsupport::readFile(header);
            headerBytes.chop(headerBytes.size() / 2);
            ASSERT_TRUE(testsupport::writeFile(header, headerBytes));
        }
        // Read after the possible damage, so the comparison below fits both rounds.
        const QByteArray headerOnDisk = testsupport::readFile(header);

        container.loadRecentBackups();
        ASSERT_EQ(container.backupCount(), 1);
        CBackup* listed = container.backupAt(0);
        EXPECT_TRUE(listed->isCatalogueDamaged());
        EXPECT_EQ(listed->getName(), c.listedAs);
        EXPECT_EQ(listed->getFileName(), project->getFileName());
        EXPECT_EQ(listed->count(), 0);
        // Nothing of the damaged project is written over its files.
        container.saveAllBackups();
        EXPECT_EQ(testsupport::readFile(catalogue), bytes);
        EXPECT_EQ(testsupport::readFile(header), headerOnDisk);
        // Both rounds share this container, and the next one expects exactly one project in it.
        while (container.backupCount() > 0)
            container.removeBackupAt(0);
        // QFile::remove fails on a file that is not there, so these two lines also show that
        // taking a damaged project off the list left its files on disk.
        ASSERT_TRUE(QFile::remove(catalogue));
        ASSERT_TRUE(QFile::remove(header));
    }
}

} // namespace
