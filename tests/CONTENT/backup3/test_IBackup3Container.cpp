/*
 * Checks the project list against real property list files in the folders the fixture supplies. A
 * test writes a list file or lets a container save one, constructs an IBackup3Container over it,
 * and compares names, order and current index. The projects are there straight after construction,
 * but the stored selection is applied only by initFirstBackup3, so until a call selects something
 * the current index is -1. Tests of saving construct a second container on the same folder and
 * look at what it reads back. Some tests also set process-wide values, which outlive the container
 * that used them.
 */
#include "Backup3TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using backup3test::Backup3Fixture;
using backup3test::RecordingPane;

namespace {

// The UUID and file name are built from the name so that a test can predict them: "A" gives
// "A-UUID" and "A_A-UUID". The file name has the same name, underscore, UUID form that
// createNewBackup3 is expected to produce.
QVariantMap projectDict(const QString& name)
{
    return {{"Name", name}, {"ProjectUUID", name + "-UUID"}, {"FileName", name + "_" + name + "-UUID"}};
}

// Names come back in list order, so comparing the result checks the order of the projects as well
// as which ones are left.
QStringList namesOf(const IBackup3Container& list)
{
    QStringList names;
    for (const auto& project : list.backupList())
        names << project->name();
    return names;
}

} // namespace

// Adds a writer for the list file to the shared fixture. Call writeList before constructing the
// container, because the tests expect the projects to be present with no load call in between.
class ProjectListTest : public Backup3Fixture {
protected:
    void writeList(const QVariant& preferences, const QVariantList& projects)
    {
        QVariantMap dict;
        // An invalid variant leaves the key out of the file altogether, which is a different case
        // from an empty map, where the entry exists but holds no index.
        if (preferences.isValid())
            dict.insert("Preferences", preferences);
        dict.insert("Backups3", projects);
        // A failed ASSERT leaves only this helper and the calling test runs on. That is why the
        // table test counts the three projects again before it acts on them.
        ASSERT_TRUE(platform::PropertyList::writeFile(projectsFile(), dict));
    }
    QVariantList threeProjects() { return {projectDict("A"), projectDict("B"), projectDict("C")}; }
};

// One table of list-file and list-operation cases.
TEST_F(ProjectListTest, SelectionMoveDeleteAndNamingRules)
{
    struct Case {
        const char* name;
        QVariant preferences; // invalid: no "Preferences" entry
        // Runs on a freshly constructed container and may hold its own expectations; the names and
        // the index are compared after it returns.
        std::function<void(IBackup3Container&)> act;
        QStringList names;
        qint64 current;
    };
    // Binds an index into a callable. The explicit selection comes after initFirstBackup3 so that
    // it overrides the one made there.
    const auto select = [](qint64 index) {
        return [index](IBackup3Container& l) {
            l.initFirstBackup3();
            ASSERT_TRUE(l.setCurrentBackup3ByIndex(index));
        };
    };
    // An index out of range differs from a missing one: 7 with three projects selects nothing,
    // while no index, or the text "2" in place of a number, selects 0. A move target is a gap
    // counted before the project is taken out. Moving 0 to 3 removes A, the gap becomes 2, and A
    // ends there; moving 0 to 1 puts A back where it was. The current index ends on the moved
    // project, even though nothing was selected before.
    const Case cases[] = {
        {"stored index 7 of three selects nothing", QVariantMap{{"SelectedBackup3Index", qint64(7)}},
         [](IBackup3Container& l) { l.initFirstBackup3(); }, {"A", "B", "C"}, -1},
        {"stored index 2", QVariantMap{{"SelectedBackup3Index", qint64(2)}},
         [](IBackup3Container& l) { l.initFirstBackup3(); }, {"A", "B", "C"}, 2},
        {"no stored index selects the first", QVariantMap{}, [](IBackup3Container& l) { l.initFirstBackup3(); },
         {"A", "B", "C"}, 0},
        {"stored index of another type selects the first", QVariantMap{{"SelectedBackup3Index", QStringLiteral("2")}},
         [](IBackup3Container& l) { l.initFirstBackup3(); }, {"A", "B", "C"}, 0},
        {"no preferences at all selects the first", QVariant(), [](IBackup3Container& l) { l.initFirstBackup3(); },
         {"A", "B", "C"}, 0},
        {"move 2 to 0", QVariantMap{},
         [](IBackup3Container& l) { EXPECT_TRUE(l.moveBackup3FromTo(2, 0)); }, {"C", "A", "B"}, 0},
        {"move 0 to 3", QVariantMap{},
         [](IBackup3Container& l) { EXPECT_TRUE(l.moveBackup3FromTo(0, 3)); }, {"B", "C", "A"}, 2},
        {"move 0 to 1 keeps the order", QVariantMap{},
         [](IBackup3Container& l) { EXPECT_TRUE(l.moveBackup3FromTo(0, 1)); }, {"A", "B", "C"}, 0},
        {"move 0 to 4 is refused", QVariantMap{{"SelectedBackup3Index", qint64(1)}},
         [](IBackup3Container& l) {
             // Starting from stored index 1 shows that a refused move leaves the selection alone
             // as well as the order. With three projects a source of 3 is already out of range,
             // while a target of 3 is still valid, as the case above shows.
             l.initFirstBackup3();
             EXPECT_FALSE(l.moveBackup3FromTo(0, 4));
             EXPECT_FALSE(l.moveBackup3FromTo(-1, 0));
             EXPECT_FALSE(l.moveBackup3FromTo(3, 0));
             EXPECT_FALSE(l.moveBackup3FromTo(0, -1));
         },
         {"A", "B", "C"}, 1},
        {"delete the selected last", QVariantMap{},
         [&](IBackup3Container& l) {
             // With the last project gone, index 2 no longer exists and the selection steps back
             // to the new last one, 1.
             select(2)(l);
             EXPECT_TRUE(l.deleteCurrentBackup3());
         },
         {"A", "B"}, 1},
        {"delete the selected first", QVariantMap{},
         [&](IBackup3Container& l) {
             // The index stays 0 here, so the selection passes to B, which has moved up into the
             // free place.
             select(0)(l);
             EXPECT_TRUE(l.deleteCurrentBackup3());
         },
         {"B", "C"}, 0},
        {"delete with nothing selected", QVariantMap{{"SelectedBackup3Index", qint64(9)}},
         [](IBackup3Container& l) {
             // The stored index 9 is out of range, so nothing is selected and there is nothing to
             // delete.
             l.initFirstBackup3();
             EXPECT_FALSE(l.deleteCurrentBackup3());
         },
         {"A", "B", "C"}, -1},
        {"delete all", QVariantMap{},
         [](IBackup3Container& l) {
             // Index 0 is right in each round because the remaining projects move up. The fourth
             // delete finds an empty list and has to return false.
             for (int i = 0; i < 3; ++i) {
                 ASSERT_TRUE(l.setCurrentBackup3ByIndex(0));
                 EXPECT_TRUE(l.deleteCurrentBackup3());
             }
             EXPECT_FALSE(l.deleteCurrentBackup3());
         },
         {}, -1},
        {"duplicate naming", QVariantMap{},
         [](IBackup3Container& l) {
             // The plain suffix is tried first, but "X-copy" already belongs to the second
             // project, so the duplicate becomes "X-copy1". It is appended at index 3 and becomes
             // current.
             IBackup3* a = l.backup3ByIndex(0);
             a->setName("X");
             l.backup3ByIndex(1)->setName("X-copy");
             EXPECT_EQ(a->duplicateProject()->name(), "X-copy1");
         },
         {"X", "X-copy", "C", "X-copy1"}, 3},
        {"names differing in case are unique", QVariantMap{},
         [](IBackup3Container& l) {
             // Names are compared with regard to case. The second argument is left out of the
             // comparison, so a project does not collide with its own name.
             EXPECT_TRUE(l.isUniqueNameExcludeProject("a", nullptr));
             EXPECT_FALSE(l.isUniqueNameExcludeProject("A", nullptr));
             EXPECT_TRUE(l.isUniqueNameExcludeProject("A", l.backup3ByIndex(0)));
         },
         {"A", "B", "C"}, -1},
    };
    // Each round writes the list file anew and constructs a new container, so no case depends on
    // the one before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeList(c.preferences, threeProjects());
        IBackup3Container list;
        ASSERT_EQ(list.countOfBackups3(), 3);
        c.act(list);
        EXPECT_EQ(namesOf(list), c.names);
        EXPECT_EQ(list.currentBackup3Index(), c.current);
    }
}

TEST_F(ProjectListTest, SelectionMovesTheSelectedFlag)
{
    writeList(QVariantMap{}, threeProjects());
    IBackup3Container list;
    EXPECT_FALSE(list.setCurrentBackup3ByIndex(-1));
    EXPECT_FALSE(list.setCurrentBackup3ByIndex(3));
    // Selecting another project must also clear the flag on the previous one, which the check on
    // index 1 below covers.
    ASSERT_TRUE(list.setCurrentBackup3ByIndex(1));
    EXPECT_TRUE(list.backup3ByIndex(1)->isSelected());
    ASSERT_TRUE(list.setCurrentBackup3ByIndex(2));
    EXPECT_FALSE(list.backup3ByIndex(1)->isSelected());
    EXPECT_TRUE(list.currentBackup3()->isCurrent());
    EXPECT_EQ(list.indexOfBackup3(list.backup3ByIndex(2)), 2);
    IBackup3 stranger;
    // A project that is not in the list yields 0, the same value as the first project, so a result
    // of 0 does not prove membership.
    EXPECT_EQ(list.indexOfBackup3(&stranger), 0);
    EXPECT_EQ(list.backup3ByIndex(3), nullptr);
    EXPECT_TRUE(list.isNewBackup3(list.backup3ByIndex(1)));
    EXPECT_FALSE(list.isNewBackup3(list.backup3ByIndex(0)));
}

TEST_F(ProjectListTest, AnUnnamedNewProjectIsKeptAfterARestart)
{
    {
        // The inner scope ends the first container before the second one reads the file, as a
        // restart would.
        IBackup3Container list;
        RecordingPane pane;
        list.setInterfaceController(&pane);
        IBackup3* p = list.createNewBackup3(QString());
        EXPECT_EQ(pane.listChanged, 1);
        // An empty name gets a display name, but the file name is built from the empty name, so it
        // starts with the underscore.
        EXPECT_EQ(p->name(), "New backup3 project");
        EXPECT_EQ(p->UUID(), "00000000-0000-0000-0000-000000000001");
        EXPECT_EQ(p->fileName(), "_00000000-0000-0000-0000-000000000001");
        EXPECT_TRUE(p->isOptionConsiderModDate());
        EXPECT_EQ(list.currentBackup3Index(), 0);
        IBackup3* named = list.createNewBackup3("Named");
        EXPECT_FALSE(named->isOptionConsiderModDate());
        EXPECT_EQ(named->fileName(), "Named_" + named->UUID());
        list.setCurrentBackup3ByIndex(-5); // refused: the index stays 1
        ASSERT_TRUE(list.save());
    }
    IBackup3Container again;
    EXPECT_EQ(namesOf(again), (QStringList{"New backup3 project", "Named"}));
    // "Named" was created last and so was current when the list was saved, which stores index 1.
    EXPECT_EQ(again.initBackup3Index(), 1);
}

TEST_F(ProjectListTest, SavingWithoutSelectionWritesMinusOne)
{
    IBackup3Container list;
    EXPECT_EQ(list.loadState(), IBackup3Container::LoadState::NoFile);
    // The 0 is only the index to start with when none is stored. Nothing has been selected yet, so
    // save writes -1.
    EXPECT_EQ(list.initBackup3Index(), 0);
    list.setArchiveOrderListProvider([] { return QStringList{"X-UUID"}; });
    ASSERT_TRUE(list.save());
    QVariantMap written;
    ASSERT_TRUE(platform::PropertyList::readDictionary(projectsFile(), &written));
    const QVariantMap prefs = written.value("Preferences").toMap();
    EXPECT_EQ(prefs.value("SelectedBackup3Index"), QVariant(qint64(-1)));
    EXPECT_EQ(prefs.value("Backup3PropertyScheme"), QVariant(qint64(1)));
    EXPECT_EQ(written.value("Backups3").toList().size(), 0);
    EXPECT_EQ(written.value("ArchiveOrderList").toList(), QVariantList{"X-UUID"});
}

TEST_F(ProjectListTest, TheBackupsFolderIsMadeButNotItsParents)
{
    // Save makes the missing folder itself, but only that one level: once the workspace above it
    // is gone too, it fails.
    ASSERT_TRUE(QDir(backupsFolder()).removeRecursively());
    IBackup3Container list;
    list.createNewBackup3("A");
    EXPECT_TRUE(list.save());
    EXPECT_TRUE(QFileInfo::exists(projectsFile()));
    ASSERT_TRUE(QDir(workspace()).removeRecursively());
    EXPECT_FALSE(list.save());
}

TEST_F(ProjectListTest, AnUnreadableListFileIsKeptAndMovedAsideBeforeSaving)
{
    ASSERT_TRUE(testsupport::writeFile(projectsFile(), "<plist>broken"));
    IBackup3Container list;
    EXPECT_EQ(list.loadState(), IBackup3Container::LoadState::UnreadableKept);
    EXPECT_FALSE(list.lastLoadError().isEmpty());
    EXPECT_EQ(list.countOfBackups3(), 0);
    // Loading must leave the broken file byte for byte as it was. Only the save below moves it
    // aside, before the new list takes its name.
    EXPECT_EQ(testsupport::readFile(projectsFile()), QByteArray("<plist>broken"));

    list.createNewBackup3("Fresh");
    ASSERT_TRUE(list.save());
    const QStringList aside = QDir(backupsFolder()).entryList({"Projects unreadable *.plist"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(testsupport::readFile(backupsFolder() + "/" + aside.first()), QByteArray("<plist>broken"));
    IBackup3Container again;
    EXPECT_EQ(namesOf(again), QStringList{"Fresh"});
    // Later saves replace the now readable file in place.
    ASSERT_TRUE(again.save());
    EXPECT_EQ(QDir(backupsFolder()).entryList({"Projects unreadable *.plist"}, QDir::Files).size(), 1);
}

TEST_F(ProjectListTest, NothingIsLoadedWithoutAPreferencesIdentifier)
{
    writeList(QVariantMap{}, threeProjects());
    // The bundle lacks the "Pref identifier" entry, so the three projects on disk are not read.
    // The state is NotLoaded, which is distinct from NoFile.
    makeBundle(QVariantMap{{"CFBundleIdentifier", QStringLiteral("x")}});
    IBackup3Container list;
    EXPECT_EQ(list.loadState(), IBackup3Container::LoadState::NotLoaded);
    EXPECT_EQ(list.countOfBackups3(), 0);
}

TEST_F(ProjectListTest, DefaultListsAndSwitchesFromTheInformationPropertyList)
{
    writeList(QVariantMap{}, threeProjects());
    makeBundle(QVariantMap{{"Pref identifier", QStringLiteral("com.mellorin.MellorinVessora")},
                           {"ClonerDefaultExcludes", QVariantList{"/ex/*", "/ex2"}},
                           {"ClonerDefaultHiddens", QVariantList{"/a/*", "/b/", "/c", "/d*"}},
                           {"g_TmpNotClear", true},
                           {"g_FullLogDebug", false}});
    // Starts at 1 so that the 0 expected below shows that constructing the container has set it.
    g_sysVersionCompareLevel = 1;
    IBackup3Container list;
    EXPECT_EQ(list.defaultExcludesList(), (QStringList{"/ex/*", "/ex2"}));
    EXPECT_EQ(list.defaultHiddensList(), (QStringList{"/a", "/b", "/c", "/d*", "/ex", "/ex2"}));
    EXPECT_TRUE(g_tmpNotClear.load());
    EXPECT_EQ(g_sysVersionCompareLevel.load(), 0);
    // The flag is process-wide, so it is put back for the tests that run after this one.
    g_tmpNotClear = false;
}

TEST_F(ProjectListTest, ReInitReloadsAndTellsThePane)
{
    writeList(QVariantMap{}, threeProjects());
    IBackup3Container list;
    RecordingPane pane;
    list.setInterfaceController(&pane);
    // "D" is never saved, so reInit, which reads the file again, drops it.
    list.createNewBackup3("D");
    list.reInit();
    EXPECT_EQ(namesOf(list), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(pane.projectChanged, 1);
    EXPECT_EQ(IBackup3Container::shared(), &list);
}

TEST_F(ProjectListTest, DeletingAProjectWithAnEncryptedImageRemovesItsPassword)
{
    writeList(QVariantMap{}, threeProjects());
    QStringList removed;
    IBackup3::setKeychainRemover([&](const IBackup3& p) {
        removed << p.UUID();
        return true;
    });
    IBackup3Container list;
    list.backup3ByIndex(0)->setBackupTargetType(kB3TargetDiskImage);
    list.backup3ByIndex(1)->setBackupTargetType(kB3TargetEncryptedDiskImage);
    ASSERT_TRUE(list.setCurrentBackup3ByIndex(0));
    ASSERT_TRUE(list.deleteCurrentBackup3());
    // Deleting A moved B up to index 0. A's plain image needs no password removed, so only B's
    // UUID is recorded.
    ASSERT_TRUE(list.setCurrentBackup3ByIndex(0));
    ASSERT_TRUE(list.deleteCurrentBackup3());
    EXPECT_EQ(removed, QStringList{"B-UUID"});
}

TEST_F(ProjectListTest, AdministratorRightsForEveryProject)
{
    writeList(QVariantMap{}, threeProjects());
    IBackup3Container list;
    // Clearing the setting first makes sure the result comes from the call for all projects and
    // not from a default.
    for (const auto& p : list.backupList())
        p->setUseAdminPrivileges(false);
    list.setUseAdminPrivilegesForAllProjects();
    for (const auto& p : list.backupList())
        EXPECT_TRUE(p->isUseAdminPrivilegesForPass(-1));
}

TEST_F(ProjectListTest, TemporaryNamesAreNewAndPrivate)
{
    IBackup3Container list;
    const QString a = list.generateTempFileName();
    const QString b = list.generateTempFileName();
    EXPECT_FALSE(a.isEmpty());
    EXPECT_NE(a, b);
    // Only a name is handed out and no file is created. Privacy rests on the folder, whose
    // permissions are checked below.
    EXPECT_FALSE(QFileInfo::exists(a));
    const QFileInfo folder(QFileInfo(a).path());
    EXPECT_EQ(folder.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup | QFileDevice::WriteOther), 0);
}
