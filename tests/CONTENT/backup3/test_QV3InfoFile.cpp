/*
 * Runs QV3InfoFile against real files in temporary folders: reading and saving a project's list of
 * versions, checking the folder names in it, offering versions for restore and rebuilding a
 * damaged list from the folders on disk. The tests share one path: lay out folders, load the list,
 * change it in memory, save it, then read it back through a second object or the static restore
 * calls. An object has to load before it saves, since a list it has not read is not overwritten.
 * Folder names are compared with what is really on disk, so many tests place links, plain files
 * and missing folders beside good versions. The repair tests share a fixture with a fixed clock,
 * which makes the name of a moved file predictable.
 */
#include "Backup3TestSupport.h"
#include "IBackup3.h"
#include "QV3InfoFile.h"

#include "../../support/TestSupport.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    // Bound to UTC so that the instant does not depend on the machine's time zone. QDateTime
    // compares instants, so a value read back in another zone still compares equal.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// Makes the folder of a version with a file in it.
bool makeVersionFolder(const QString& projectFolder, const QString& name)
{
    // The inner src.wrp1 gives the version the layout that wrapperFolderPath() looks up; a test
    // that only needs the version folder can ignore it.
    return testsupport::writeFile(projectFolder + "/" + name + "/src.wrp1/file.txt", "data");
}

// Makes a folder impossible to write to: immutable as root, read-only otherwise.
struct WriteBlocker {
    QString path;
    explicit WriteBlocker(const QString& p) : path(p)
    {
        // Permission bits do not stop root from writing, so root needs the immutable attribute for
        // a write to fail at all.
        if (testsupport::isRoot())
            testsupport::runTool("chattr", {"+i", path});
        else
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
    }
    // Has to undo the block before the enclosing QTemporaryDir is destroyed, otherwise the folder
    // could not be emptied; the retry after the block also depends on it.
    ~WriteBlocker()
    {
        if (testsupport::isRoot())
            testsupport::runTool("chattr", {"-i", path});
        else
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

} // namespace

TEST(QV3InfoFileTest, RoundTripKeepsEveryKey)
{
    QTemporaryDir dir;
    const QString path = QV3InfoFile::infoPathInFolder(dir.path());
    EXPECT_EQ(path, dir.path() + "/qv3info.plist");

    QV3InfoFile file(path);
    // Missing is a normal result, not an error: it tells the object that there is nothing to lose,
    // and the save below is then allowed to create the file.
    EXPECT_EQ(file.load(), QV3InfoFile::LoadResult::Missing);
    file.setProjectUUID("UUID-1");
    const QDateTime first = utc(2026, 1, 2, 3, 4, 5);
    const QDateTime second = utc(2026, 1, 3, 3, 4, 5);
    const QVariantList locations{QVariantMap{{"ArchiveName", "Docs.wrp1"}, {"IsFolder", true}, {"Tag", qint64(1)}}};
    // The first version has neither comment nor locations, the second has both. The pair shows
    // that empty values are left out of the file instead of being stored as empty keys.
    file.appendVersion(first, IBackup3::generateNewArchiveFolder(first), QString(), {});
    file.appendVersion(second, IBackup3::generateNewArchiveFolder(second), "weekly", locations);
    // The last date and last folder are entries of their own beside the version list, so they are
    // set explicitly here after the versions are appended.
    file.setLastDate(second);
    file.setLastFolder(IBackup3::generateNewArchiveFolder(second));
    ASSERT_TRUE(file.save()) << file.errorString().toStdString();

    QV3InfoFile again(path);
    ASSERT_EQ(again.load(), QV3InfoFile::LoadResult::Loaded);
    // Comparing the whole dictionaries catches a lost or altered key that the single getters below
    // would not show.
    EXPECT_EQ(again.dictionary(), file.dictionary());
    EXPECT_EQ(again.projectUUID(), "UUID-1");
    EXPECT_EQ(again.lastDate(), second);
    EXPECT_EQ(again.lastFolder(), IBackup3::generateNewArchiveFolder(second));
    const QList<QV3InfoVersion> versions = again.versions();
    ASSERT_EQ(versions.size(), 2);
    EXPECT_EQ(versions[0].date, first);
    EXPECT_FALSE(again.processDataArray()[0].toMap().contains("ProcessComment"));
    EXPECT_FALSE(again.processDataArray()[0].toMap().contains("Locations"));
    EXPECT_EQ(versions[1].processComment, "weekly");
    EXPECT_EQ(versions[1].locations, locations);
    EXPECT_TRUE(versions[1].nameIsSafe);
    // No version folder was made on disk. A name can therefore pass the name check while its
    // version is still reported as absent.
    EXPECT_FALSE(versions[1].existsOnDisk);

    // The result is the number of entries removed, and the change is made in memory only. The last
    // folder names the second version, so removing the first leaves it alone.
    EXPECT_EQ(again.removeVersionsWithFolders({IBackup3::generateNewArchiveFolder(first)}), 1);
    ASSERT_EQ(again.versions().size(), 1);
    EXPECT_EQ(again.lastFolder(), IBackup3::generateNewArchiveFolder(second));
}

TEST(QV3InfoFileTest, OlderHandWrittenFileLoads)
{
    QTemporaryDir dir;
    const QString path = QV3InfoFile::infoPathInFolder(dir.path());
    ASSERT_TRUE(QFile::copy(testsupport::fixturePath("backup3/older-qv3info.plist"), path));
    // Only this one of the three listed versions gets a folder. Its name carries local time:
    // 07-07-08 here belongs to the date 06:07:08 UTC expected below, so name and date differ by
    // the zone's offset.
    ASSERT_TRUE(makeVersionFolder(dir.path(), "b3_2019-03-05_07-07-08"));

    QV3InfoFile file(path);
    ASSERT_EQ(file.load(), QV3InfoFile::LoadResult::Loaded) << file.errorString().toStdString();
    EXPECT_EQ(file.projectUUID(), "5C1D0E8A-1111-4222-8333-944455566677");
    EXPECT_EQ(file.lastDate(), utc(2019, 3, 5, 6, 7, 8));
    const QList<QV3InfoVersion> versions = file.versions();
    ASSERT_EQ(versions.size(), 3);
    EXPECT_EQ(versions[0].date, utc(2019, 3, 4, 5, 6, 7));
    // An entry without a date stays in the list with an invalid date. Dropping it would shift the
    // positions of the versions after it.
    EXPECT_FALSE(versions[1].date.isValid()); // a damaged entry without "Date"
    EXPECT_EQ(versions[2].processComment, "before the trip");
    ASSERT_EQ(versions[2].locations.size(), 1);
    EXPECT_EQ(versions[2].locations[0].toMap().value("ArchiveName"), "Documents.wrp1");
    EXPECT_EQ(versions[2].locations[0].toMap().value("IsFolder"), true);
    EXPECT_TRUE(versions[2].existsOnDisk);

    const QV3InfoFile::RestoreVersions restore = QV3InfoFile::restoreVersionsInProjectFolder(dir.path());
    EXPECT_TRUE(restore.readable);
    EXPECT_EQ(restore.versions.size(), 3);
    // Positions count from 0 through the full list, damaged entries included, so the third entry
    // is 2.
    EXPECT_EQ(restore.newestExistingPosition, 2);

    // Saved again, it reads back the same.
    ASSERT_TRUE(file.save());
    QV3InfoFile again(path);
    ASSERT_EQ(again.load(), QV3InfoFile::LoadResult::Loaded);
    // Equality here also means that the damaged entry survives a save; loading and saving must not
    // tidy away what could not be understood.
    EXPECT_EQ(again.dictionary(), file.dictionary());
}

TEST(QV3InfoFileTest, UnreadableFileIsKeptAndReported)
{
    struct Case {
        const char* name;
        // Receives the folder as well as the path, because the symlink case needs a second file to
        // point to.
        std::function<void(const QString& folder, const QString& path)> make;
    };
    const Case cases[] = {
        {"garbage", [](const QString&, const QString& path) { testsupport::writeFile(path, "not a plist <<"); }},
        {"array at top",
         [](const QString&, const QString& path) {
             // This is a well-formed property list, but its top level is an array. Being parseable
             // is not enough: the list must be a dictionary.
             platform::PropertyList::writeFile(path, QVariantList{QString("x")});
         }},
        {"empty file", [](const QString&, const QString& path) { testsupport::writeFile(path, ""); }},
        {"folder", [](const QString&, const QString& path) { QDir().mkpath(path); }},
        {"symlink to a good file",
         [](const QString& folder, const QString& path) {
             // The target would load without trouble by itself, so this case fails for being a
             // link and not for its content.
             platform::PropertyList::writeFile(folder + "/elsewhere.plist", QVariantMap{{"ProjectUUID", "U"}});
             QFile::link(folder + "/elsewhere.plist", path);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = QV3InfoFile::infoPathInFolder(dir.path());
        c.make(dir.path(), path);
        // isFile() follows links, so for the symlink case these are the bytes of the target, and
        // the later comparison proves that the target was not written through the link. The folder
        // case has no bytes to compare.
        const QByteArray before = QFileInfo(path).isFile() ? testsupport::readFile(path) : QByteArray();

        QV3InfoFile file(path);
        EXPECT_EQ(file.load(), QV3InfoFile::LoadResult::Unreadable);
        EXPECT_TRUE(file.isUnreadable());
        EXPECT_FALSE(file.errorString().isEmpty());
        // Gives save() a real change to write. It must still refuse, because writing would replace
        // a list whose content was never understood.
        file.setProjectUUID("NEW");
        EXPECT_FALSE(file.save());
        EXPECT_FALSE(file.errorString().isEmpty());
        if (QFileInfo(path).isFile()) {
            EXPECT_EQ(testsupport::readFile(path), before);
        }

        const QV3InfoFile::RestoreVersions restore = QV3InfoFile::restoreVersionsInProjectFolder(dir.path());
        EXPECT_FALSE(restore.readable);
        EXPECT_FALSE(restore.error.isEmpty());
    }
}

TEST(QV3InfoFileTest, FileNotReadFirstIsNotOverwritten)
{
    QTemporaryDir dir;
    const QString path = QV3InfoFile::infoPathInFolder(dir.path());
    ASSERT_TRUE(platform::PropertyList::writeFile(path, QVariantMap{{"ProjectUUID", "OLD"}}));
    QV3InfoFile file(path);
    file.setProjectUUID("NEW");
    // There was no load() before this, so the object does not know that a file exists with other
    // content. save() has to refuse, or the old UUID and its versions would be lost.
    EXPECT_FALSE(file.save());
    QVariantMap dict;
    // Read with PropertyList directly, so the check does not lean on the class under test.
    ASSERT_TRUE(platform::PropertyList::readDictionary(path, &dict));
    EXPECT_EQ(dict.value("ProjectUUID"), "OLD");
}

TEST(QV3InfoFileTest, FailedWriteIsReported)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/project";
    ASSERT_TRUE(QDir().mkpath(folder));
    QV3InfoFile file(QV3InfoFile::infoPathInFolder(folder));
    // With the file missing, saving is permitted, which leaves the blocked folder as the only
    // reason for the failure below.
    EXPECT_EQ(file.load(), QV3InfoFile::LoadResult::Missing);
    file.setProjectUUID("U");
    {
        // The block ends with this scope, so the save after it runs on a writable folder again.
        WriteBlocker blocker(folder);
        EXPECT_FALSE(file.save());
        EXPECT_FALSE(file.errorString().isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(file.path()));
    // A failed save must not spoil the object: the same one, with its change still in memory, can
    // try again.
    EXPECT_TRUE(file.save());
}

TEST(QV3InfoFileTest, FolderNamesAreCheckedBeforeUse)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/project";
    ASSERT_TRUE(QDir().mkpath(folder));
    // These two folders lie beside the project and really exist, so a name such as ../x is refused
    // for its form and not because nothing is there.
    ASSERT_TRUE(makeVersionFolder(dir.path(), "x"));
    ASSERT_TRUE(makeVersionFolder(dir.path(), "outside"));
    ASSERT_TRUE(makeVersionFolder(folder, "b3_2026-01-01_10-00-00"));
    ASSERT_TRUE(makeVersionFolder(folder, "b3_2026-01-02_10-00-00_2"));
    ASSERT_TRUE(QFile::link(dir.path() + "/outside", folder + "/b3_2026-01-03_10-00-00"));
    ASSERT_TRUE(testsupport::writeFile(folder + "/b3_2026-01-04_10-00-00", "a file"));

    // Two separate questions: safe judges the text of the name alone, usable also asks whether a
    // real folder lies there. A usable name must be safe, but not the other way round.
    struct Case {
        QString name;
        bool safe;
        bool usable;
    };
    // The numbered suffix starts at 2: a name ending in _2 is accepted and one ending in _1 is
    // not. The prefix is case-sensitive, and a valid name followed by a slash is refused even when
    // the path would lead back to a real folder.
    const Case cases[] = {
        {"b3_2026-01-01_10-00-00", true, true},
        {"b3_2026-01-02_10-00-00_2", true, true},
        {"b3_2026-01-03_10-00-00", true, false}, // a symlink
        {"b3_2026-01-04_10-00-00", true, false}, // a file
        {"b3_2026-01-05_10-00-00", true, false}, // missing
        {"../x", false, false},
        {"/etc", false, false},
        {"b3_2026-01-01_10-00-00/..", false, false},
        {"b3_2026-01-01_10-00-00/../../x", false, false},
        {"..", false, false},
        {"", false, false},
        {"b3_2026-01-01_10-00-00_1", false, false},
        {"B3_2026-01-01_10-00-00", false, false},
        {"QV3ProcessTemporaryFolder", false, false},
    };
    QV3InfoFile file(QV3InfoFile::infoPathInFolder(folder));
    file.load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(QV3InfoFile::isSafeVersionFolderName(c.name), c.safe);
        EXPECT_EQ(QV3InfoFile::isVersionFolderAt(folder, c.name), c.usable);
        // Every name is appended, bad ones too. The list stores what it is given, and the checks
        // apply when versions are read out, so readers that touch the disk must go through them.
        file.appendVersion(utc(2026, 1, 1, 0, 0, 0), c.name, QString(), {});
    }
    ASSERT_TRUE(file.save());
    QStringList usable;
    for (const QV3InfoVersion& version : file.checkedVersions())
        usable << version.folder;
    EXPECT_EQ(usable, QStringList({"b3_2026-01-01_10-00-00", "b3_2026-01-02_10-00-00_2"}));

    const QV3InfoFile::RestoreVersions restore = QV3InfoFile::restoreVersionsInProjectFolder(folder);
    ASSERT_TRUE(restore.readable);
    // Restore keeps all 14 entries, unusable ones included, so that positions match the file. All
    // share one date, and the second usable entry, at position 1, counts as the newest.
    EXPECT_EQ(restore.versions.size(), qsizetype(std::size(cases)));
    EXPECT_EQ(restore.newestExistingPosition, 1);
    // This call reads the folder and not the list, so it leaves out the symlink and the plain file
    // although their names are well formed.
    EXPECT_EQ(QV3InfoFile::versionFolderNamesOnDisk(folder),
              QStringList({"b3_2026-01-01_10-00-00", "b3_2026-01-02_10-00-00_2"}));
}

TEST(QV3InfoFileTest, UnlistedVersionFoldersAreSeen)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    // The oldest folder is created last, so the expected order below can only come from sorting
    // and not from the order of creation.
    for (const char* name : {"b3_2026-01-01_10-00-00", "b3_2026-01-02_10-00-00", "b3_2026-01-03_10-00-00",
                             "b3_2025-12-01_10-00-00"})
        ASSERT_TRUE(makeVersionFolder(folder, name));
    QV3InfoFile file(QV3InfoFile::infoPathInFolder(folder));
    file.load();
    file.appendVersion(utc(2026, 1, 2, 10, 0, 0), "b3_2026-01-02_10-00-00", QString(), {});
    ASSERT_TRUE(file.save());

    // Holds the file by reference and asks again on each call, so files added to the folder later
    // are taken into account without another load().
    auto names = [&file]() {
        QStringList list;
        for (const QV3InfoVersion& version : file.unlistedVersionFolders())
            list << version.folder;
        return list;
    };
    EXPECT_EQ(names(), QStringList({"b3_2025-12-01_10-00-00", "b3_2026-01-01_10-00-00", "b3_2026-01-03_10-00-00"}));
    // An unlisted folder has no stored date, so its date is taken from its name and read as local
    // time: b3_2025-12-01_10-00-00 gives ten o'clock local.
    EXPECT_EQ(file.unlistedVersionFolders()[0].date,
              QDateTime(QDate(2025, 12, 1), QTime(10, 0, 0)));

    // Folders of another project, whose info file was moved aside, are not ours.
    ASSERT_TRUE(platform::PropertyList::writeFile(
        folder + "/~qv3info.plist",
        QVariantMap{{"ProcessDataArray", QVariantList{QVariantMap{{"Folder", "b3_2025-12-01_10-00-00"}}}}}));
    EXPECT_EQ(names(), QStringList({"b3_2026-01-01_10-00-00", "b3_2026-01-03_10-00-00"}));
    // When such a file cannot be read, nobody can tell: no folder counts as ours.
    ASSERT_TRUE(testsupport::writeFile(folder + "/~qv3info1.plist", "broken"));
    // The first moved file is still readable, yet one unreadable neighbour empties the whole
    // result. Claiming too little is preferred to claiming another project's versions.
    EXPECT_TRUE(names().isEmpty());
}

TEST(QV3InfoFileTest, WrapperFolderOfARestoreIsChecked)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/project";
    const QString version = "b3_2026-01-01_10-00-00";
    ASSERT_TRUE(makeVersionFolder(folder, version)); // holds src.wrp1
    ASSERT_TRUE(testsupport::writeFile(dir.path() + "/outside/secret.txt", "x"));
    ASSERT_TRUE(QFile::link(dir.path() + "/outside", folder + "/" + version + "/link.wrp2"));
    ASSERT_TRUE(testsupport::writeFile(folder + "/" + version + "/file.wrp3", "x"));
    // This link leads to a genuine version in the same project folder and is refused all the same:
    // the version folder must not be a link, wherever it points.
    ASSERT_TRUE(QFile::link(folder + "/" + version, folder + "/b3_2026-01-02_10-00-00"));

    struct Case {
        QString version;
        QString archive;
        bool usable;
    };
    // Each refused row breaks one rule. For example, src lacks the numbered wrapper ending, and
    // ../project/ plus the version resolves to the real folder but is not a plain version name.
    const Case cases[] = {
        {version, "src.wrp1", true},
        {version, "link.wrp2", false},  // a symlink out of the version
        {version, "file.wrp3", false},  // not a folder
        {version, "missing.wrp4", false},
        {version, "../../outside", false},
        {version, "/etc", false},
        {version, "a/b.wrp1", false},
        {version, "..", false},
        {version, "", false},
        {version, "src", false},
        {"../project/" + version, "src.wrp1", false},
        {"b3_2026-01-02_10-00-00", "src.wrp1", false}, // version folder is a symlink
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.version + " " + c.archive).toStdString());
        // An empty path is the refusal, so callers must test for it before appending anything; an
        // empty string plus /Photos would become a path at the root of the disk.
        const QString path = QV3InfoFile::wrapperFolderPath(folder, c.version, c.archive);
        EXPECT_EQ(!path.isEmpty(), c.usable);
        if (c.usable) {
            EXPECT_EQ(path, folder + "/" + version + "/" + c.archive);
        }
    }
}

TEST(QV3InfoFileTest, RestoreVersionsOfAProject)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/project";
    ASSERT_TRUE(makeVersionFolder(folder, "b3_2026-01-01_10-00-00"));
    IBackup3 p;
    p.setUUID("U");
    p.setProjectBackupFolder("project");
    // The UUID and the project folder name are set, but without a destination there is no place to
    // look, so the result is unreadable and not an empty list.
    EXPECT_FALSE(QV3InfoFile::restoreVersionsForProject(p).readable); // no destination
    QV3InfoFile file(QV3InfoFile::infoPathInFolder(folder));
    file.load();
    file.setProjectUUID("U");
    file.appendVersion(utc(2026, 1, 1, 10, 0, 0), "b3_2026-01-01_10-00-00", "first", {});
    file.appendVersion(utc(2026, 1, 2, 10, 0, 0), "b3_2026-01-02_10-00-00", QString(), {}); // folder missing
    ASSERT_TRUE(file.save());
    const QV3InfoFile::RestoreVersions direct = QV3InfoFile::restoreVersionsInProjectFolder(folder);
    ASSERT_TRUE(direct.readable);
    ASSERT_EQ(direct.versions.size(), 2);
    EXPECT_FALSE(direct.versions[1].existsOnDisk);
    // The newest entry, at position 1, has no folder, so the choice falls back to position 0.
    EXPECT_EQ(direct.newestExistingPosition, 0);
    EXPECT_EQ(direct.versions[0].processComment, "first");
}

namespace {

// Gives each repair test an empty project folder, one source location with tag 1 and a stopped
// clock. The list file itself is not created; each test writes the state it wants to repair.
class InfoFileRepair : public backup3test::Backup3Fixture {
protected:
    void SetUp() override
    {
        Backup3Fixture::SetUp();
        ASSERT_TRUE(root.isValid());
        folder = root.path() + "/project";
        info = QV3InfoFile::infoPathInFolder(folder);
        ASSERT_TRUE(QDir().mkpath(folder));
        docs = locationAt(root.path());
        docs->setTag(1);
        // An empty wrapper name would put the test files straight into the version folder, and the
        // repair would find no wrapper to match with the source.
        ASSERT_FALSE(IBackup3::topLevelItemWrapperLocation(*docs).isEmpty());
    }
    QString docsWrapper() const { return IBackup3::topLevelItemWrapperLocation(*docs); }

    // The clock stands still, so the moved file's suffix is known in advance: 2026-05-06_07-08-09.
    // It is declared before the scoped clock that points to it, so it also outlives it.
    platform::ManualClock clock{QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9))};
    platform::ScopedClock scopedClock{&clock};
    QTemporaryDir root;
    QString folder;
    QString info;
    ILocationPtr docs;
};

} // namespace

TEST_F(InfoFileRepair, ADamagedFileIsKeptAsideAndEveryVersionOnDiskIsListed)
{
    // Two versions of the project's own source, one of a source the project no longer has (its wrapper
    // alone), one made in the repeated hour at the end of daylight saving, and things that are no
    // versions at all.
    const QString wrapper = docsWrapper();
    ASSERT_TRUE(testsupport::writeFile(folder + "/b3_2026-01-01_10-00-00/" + wrapper + "/docs/a.txt", "1"));
    ASSERT_TRUE(testsupport::writeFile(folder + "/b3_2026-01-02_10-00-00/" + wrapper + "/docs/a.txt", "2"));
    ASSERT_TRUE(testsupport::writeFile(folder + "/b3_2026-01-02_10-00-00/Photos.wrp4/Photos/p.jpg", "p"));
    ASSERT_TRUE(testsupport::writeFile(folder + "/b3_2026-01-02_10-00-00_2/" + wrapper + "/docs/a.txt", "3"));
    ASSERT_TRUE(testsupport::writeFile(folder + "/b3_2026-01-03_10-00-00", "a file, no version"));
    ASSERT_TRUE(testsupport::writeFile(root.path() + "/elsewhere/x", "x"));
    ASSERT_TRUE(QFile::link(root.path() + "/elsewhere", folder + "/b3_2026-01-04_10-00-00"));
    ASSERT_TRUE(QDir().mkpath(folder + "/QV3ProcessTemporaryFolder"));

    QV3InfoFile good(info);
    good.load();
    good.setProjectUUID("U");
    good.appendVersion(utc(2026, 1, 1, 9, 0, 0), "b3_2026-01-01_10-00-00", "first", {});
    ASSERT_TRUE(good.save());
    // The bytes of a real saved list serve to build the cut case, which breaks off in the middle
    // of valid content.
    const QByteArray goodBytes = testsupport::readFile(info);

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The byte arrays with zero or high bytes carry an explicit length; without it, the garbage
    // case would end at its leading zero byte and become a second empty case.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"cut", goodBytes.left(goodBytes.size() / 2)},
        {"garbage", QByteArray("\x00\x01not a list at all\xff", 20)},
        {"binary cut", QByteArray("bplist00\xd1\x01\x02", 11)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the moved files of the round before. As the clock stands still, a leftover would
        // hold the expected name and push this round's file to a numbered one.
        for (const QString& entry : QDir(folder).entryList({"qv3info.plist*"}, QDir::Files))
            QFile::remove(folder + "/" + entry);
        ASSERT_TRUE(testsupport::writeFile(info, c.bytes));

        const QV3InfoFile::Repair repair = QV3InfoFile::repairDamaged(folder, "U", {docs});
        EXPECT_TRUE(repair.damaged);
        ASSERT_TRUE(repair.repaired) << repair.error.toStdString();
        EXPECT_FALSE(repair.reason.isEmpty());
        EXPECT_EQ(repair.movedTo, info + ".2026-05-06_07-08-09");
        EXPECT_EQ(testsupport::readFile(repair.movedTo), c.bytes) << "the damaged file is kept as it was";
        // Three real version folders count. The plain file and the symlink with version-like names
        // and the temporary folder do not.
        EXPECT_EQ(repair.versions, 3);

        QV3InfoFile rebuilt(info);
        ASSERT_EQ(rebuilt.load(), QV3InfoFile::LoadResult::Loaded);
        EXPECT_EQ(rebuilt.projectUUID(), "U");
        EXPECT_EQ(rebuilt.lastFolder(), "b3_2026-01-02_10-00-00_2");
        // The _2 suffix only tells two folders apart and adds nothing to the date, so
        // b3_2026-01-02_10-00-00_2 still gives 10:00:00 local time.
        EXPECT_EQ(rebuilt.lastDate(), QDateTime(QDate(2026, 1, 2), QTime(10, 0, 0)));
        const QV3InfoFile::RestoreVersions restore = QV3InfoFile::restoreVersionsInProjectFolder(folder);
        ASSERT_TRUE(restore.readable);
        QStringList listed;
        for (const QV3InfoVersion& version : restore.versions) {
            EXPECT_TRUE(version.nameIsSafe && version.existsOnDisk) << version.folder.toStdString();
            listed << version.folder;
        }
        EXPECT_EQ(listed, QStringList({"b3_2026-01-01_10-00-00", "b3_2026-01-02_10-00-00", "b3_2026-01-02_10-00-00_2"}));
        EXPECT_EQ(restore.newestExistingPosition, 2);
        EXPECT_EQ(restore.versions[0].date, QDateTime(QDate(2026, 1, 1), QTime(10, 0, 0)));

        // The project's source keeps its place; the other wrapper names itself only.
        const QVariantList locations = restore.versions[1].locations;
        // This version holds two wrappers, and each becomes one location: the project's own source
        // first, then the one no source matches.
        ASSERT_EQ(locations.size(), 2);
        const QVariantMap own = locations[0].toMap();
        EXPECT_EQ(own.value("ArchiveName"), wrapper);
        EXPECT_EQ(own.value("Tag").toLongLong(), 1);
        EXPECT_EQ(IBackup3::locationFromDict(own)->getUnverifiedFullPath(), docs->getUnverifiedFullPath());
        const QVariantMap other = locations[1].toMap();
        // Everything known about this source comes from the wrapper's name: Photos.wrp4 is split
        // into the display name Photos and the tag 4.
        EXPECT_EQ(other.value("ArchiveName"), "Photos.wrp4");
        EXPECT_EQ(other.value("DisplayName"), "Photos");
        EXPECT_EQ(other.value("Tag").toLongLong(), 4);
        EXPECT_EQ(other.value("IsFolder"), true);
        // The original place cannot be learned from the wrapper, so no URL or mount point is made
        // up; a restore of it needs a folder chosen by the user.
        EXPECT_FALSE(other.contains("URL"));
        EXPECT_FALSE(other.contains("MountPoint"));
        EXPECT_FALSE(QV3InfoFile::wrapperFolderPath(folder, "b3_2026-01-02_10-00-00", "Photos.wrp4").isEmpty());
    }

    // A second damaged file on the same second is kept under a further name.
    ASSERT_TRUE(testsupport::writeFile(info, "broken again"));
    const QV3InfoFile::Repair again = QV3InfoFile::repairDamaged(folder, "U", {docs});
    ASSERT_TRUE(again.repaired);
    EXPECT_EQ(again.movedTo, info + ".2026-05-06_07-08-09_2");
    // The file moved in the last round must keep its bytes, so a second repair may not overwrite
    // an earlier kept file.
    EXPECT_EQ(testsupport::readFile(info + ".2026-05-06_07-08-09"), cases[std::size(cases) - 1].bytes);
    EXPECT_EQ(testsupport::readFile(again.movedTo), QByteArray("broken again"));
}

TEST_F(InfoFileRepair, OnlyADamagedPlainFileIsReplaced)
{
    // With a version on disk a rebuild would have something to list, so a repair that started by
    // mistake would show.
    ASSERT_TRUE(testsupport::writeFile(folder + "/b3_2026-01-01_10-00-00/" + docsWrapper() + "/docs/a.txt", "1"));
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"missing", [] {}},
        {"good", [this] { platform::PropertyList::writeFile(info, QVariantMap{{"ProjectUUID", "U"}}); }},
        {"folder", [this] { QDir().mkpath(info); }},
        {"symlink to a damaged file",
         [this] {
             testsupport::writeFile(root.path() + "/broken.plist", "broken");
             QFile::link(root.path() + "/broken.plist", info);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const QFileInfo before(info);
        const QByteArray bytes = before.isFile() ? testsupport::readFile(info) : QByteArray();
        const QV3InfoFile::Repair repair = QV3InfoFile::repairDamaged(folder, "U", {docs});
        // Damaged has a narrow meaning here: a plain file that cannot be read as a list. A folder
        // or a symlink at that path is unreadable to load(), but is not moved or replaced.
        EXPECT_FALSE(repair.damaged);
        EXPECT_FALSE(repair.repaired);
        EXPECT_EQ(QFileInfo(info).isSymLink(), before.isSymLink());
        EXPECT_EQ(QFileInfo(info).isDir(), before.isDir());
        EXPECT_EQ(QFileInfo::exists(info), before.exists());
        if (before.isFile()) {
            EXPECT_EQ(testsupport::readFile(info), bytes);
        }
        EXPECT_TRUE(QDir(folder).entryList({"qv3info.plist.*"}, QDir::Files | QDir::System).isEmpty());
        // Clears the path for the next case whatever it holds: remove() takes a file or the link
        // itself, not its target, and the recursive removal below handles the folder.
        QFile::remove(info);
        QDir(info).removeRecursively();
    }
    // The link's target must come through both the refused repair and the cleanup unchanged.
    EXPECT_EQ(testsupport::readFile(root.path() + "/broken.plist"), QByteArray("broken"));
}

TEST_F(InfoFileRepair, VersionsOfAnotherProjectStayOutOfTheRebuiltFile)
{
    ASSERT_TRUE(testsupport::writeFile(folder + "/b3_2026-01-01_10-00-00/" + docsWrapper() + "/docs/a.txt", "1"));
    ASSERT_TRUE(testsupport::writeFile(folder + "/b3_2025-01-01_10-00-00/Other.wrp1/Other/o.txt", "o"));
    // The list set aside for the other project names the 2025 folder. That claim keeps it out of
    // the rebuilt list, although its name and content look like any version.
    ASSERT_TRUE(platform::PropertyList::writeFile(
        folder + "/~qv3info.plist",
        QVariantMap{{"ProjectUUID", "OTHER"},
                    {"ProcessDataArray", QVariantList{QVariantMap{{"Folder", "b3_2025-01-01_10-00-00"}}}}}));
    ASSERT_TRUE(testsupport::writeFile(info, "<?xml version=\"1.0\"?><plist><dict><key>Pro"));
    const QV3InfoFile::Repair repair = QV3InfoFile::repairDamaged(folder, "U", {docs});
    ASSERT_TRUE(repair.repaired) << repair.error.toStdString();
    QV3InfoFile rebuilt(info);
    ASSERT_EQ(rebuilt.load(), QV3InfoFile::LoadResult::Loaded);
    ASSERT_EQ(rebuilt.versions().size(), 1);
    EXPECT_EQ(rebuilt.versions()[0].folder, "b3_2026-01-01_10-00-00");
}

TEST_F(InfoFileRepair, AVersionWhoseSourceIsGoneRestoresOnlyIntoAChosenFolder)
{
    const QString version = "b3_2026-01-01_10-00-00";
    ASSERT_TRUE(testsupport::writeFile(folder + "/" + version + "/Photos.wrp4/Photos/p.jpg", "p"));
    // An empty file counts as damaged, not as missing, so the repair runs.
    ASSERT_TRUE(testsupport::writeFile(info, ""));
    ASSERT_TRUE(QV3InfoFile::repairDamaged(folder, "U", {docs}).repaired);
    QV3InfoFile rebuilt(info);
    ASSERT_EQ(rebuilt.load(), QV3InfoFile::LoadResult::Loaded);
    ASSERT_EQ(rebuilt.versions().size(), 1);
    ASSERT_EQ(rebuilt.versions()[0].locations.size(), 1);

    IBackup3RestoreItem item;
    item.archivePath = QV3InfoFile::wrapperFolderPath(folder, version, "Photos.wrp4") + "/Photos";
    // The location is made from the rebuilt entry, which has a name and a tag but no place, and it
    // must still be a valid object for the restore to carry.
    item.srcLocation = IBackup3::locationFromDict(rebuilt.versions()[0].locations[0].toMap());
    ASSERT_TRUE(item.srcLocation);
    item.isFolder = true;
    IBackup3 project;
    project.setRestoreData({item});
    // Pass 0 is the only restore item. An empty destination means that the restore cannot guess a
    // target from an entry without a place.
    EXPECT_TRUE(project.restoreDestFolderPathForPass(0).isEmpty()) << "no place of its own to go back to";
    QTemporaryDir target;
    project.setRestorePath(target.path());
    // A chosen path is used as it is, without the item's name added, while the source stays the
    // folder inside the wrapper.
    EXPECT_EQ(project.restoreDestFolderPathForPass(0), target.path());
    EXPECT_EQ(project.restoreSrcFolderPathForPass(0), item.archivePath);
}
