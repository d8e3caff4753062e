/*
 * Cuts old backup versions by count or by age against real folders in a temporary directory, with
 * the clock fixed so that ages in days are exact. The fixture creates dated version folders and
 * usually lists them in the project's info file; a test then sets the cutting rule on a recording
 * project and runs the cut. The outcome is read from three places that have to agree: the folders
 * on disk, the entries of the info file and the messages the project received. Entries and folders
 * can be made separately, which is how the tests build states where the file and the disk differ.
 */
#include "Backup3TestSupport.h"

#include "IBackup3VersionRemover.h"
#include "IBackupCutUtil.h"
#include "MessageOptions.h"
#include "QV3InfoFile.h"
#include "QVSharedCodes.h"

#include "platform/Clock.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using backup3test::Backup3Fixture;

namespace {

// A project that keeps the messages it is given.
class RecordingProject : public IBackup3 {
public:
    // Text and option bits in order of arrival; the bits are kept because saidInWindow has to tell
    // window messages from the rest.
    QList<QPair<QString, qint64>> messages;
    void processMessageOptionsSender(const QString& message, qint64 options, QObject*) override
    {
        messages.append({message, options});
    }
    // Said in the run's window log (not only in the full log).
    bool saidInWindow(const QString& prefix) const
    {
        for (const auto& m : messages) {
            // One message has to meet both conditions. A matching text without the moLogWindow bit
            // is passed over and the search goes on.
            if (m.first.startsWith(prefix) && (m.second & moLogWindow))
                return true;
        }
        return false;
    }
    bool said(const QString& prefix) const
    {
        for (const auto& m : messages) {
            // Comparing only the beginning lets a test leave out the variable tail, such as the
            // reason after "Problem with deleting old backup files: ".
            if (m.first.startsWith(prefix))
                return true;
        }
        return false;
    }
};

// A file in the folder that even root cannot delete (immutable); a read-only sub-folder otherwise.
struct UndeletableFile {
    // The item whose flag or permissions were changed: the file itself for root, the sub-folder
    // for other users. The destructor unlocks this path, so it has to follow a rename.
    QString lockedPath;
    explicit UndeletableFile(const QString& folder)
    {
        // Permission bits do not hold root back, so root needs the immutable flag, while an
        // ordinary user may not set that flag and gets a folder without write permission.
        if (testsupport::isRoot()) {
            lockedPath = folder + "/locked.txt";
            testsupport::writeFile(lockedPath, "stays");
            testsupport::runTool("chattr", {"+i", lockedPath});
        } else {
            lockedPath = folder + "/sub";
            testsupport::writeFile(lockedPath + "/locked.txt", "stays");
            // Removing a file needs write permission on the folder that holds it. Read and execute
            // stay, so the folder can still be entered and listed while its content cannot go.
            QFile::setPermissions(lockedPath, QFile::ReadOwner | QFile::ExeOwner);
        }
    }
    // The folder that holds it was renamed.
    void movedTo(const QString& folder) { lockedPath = folder + "/" + QFileInfo(lockedPath).fileName(); }
    // Lifts the lock so that a later cut, and the clean-up of the temporary directory, can delete
    // what is left. It works on the stored path, so movedTo has to be called first if the folder
    // was renamed.
    ~UndeletableFile()
    {
        if (testsupport::isRoot())
            testsupport::runTool("chattr", {"-i", lockedPath});
        else
            QFile::setPermissions(lockedPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

// Holds one project folder, Docs_U, below a temporary root. Versions are made with addVersion, odd
// entries with addEntry, and setUpProject points a project at the same folder, so the three share
// root, folder and info.
class CutTest : public Backup3Fixture {
protected:
    void SetUp() override
    {
        Backup3Fixture::SetUp();
        ASSERT_TRUE(root.isValid());
        folder = root.path() + "/Docs_U";
        ASSERT_TRUE(QDir().mkpath(folder));
        info = QV3InfoFile::infoPathInFolder(folder);
    }

    // A version folder of the local date (days and seconds before now), listed in the info file or not.
    QString addVersion(qint64 daysAgo, qint64 extraSecs = 0, bool listed = true)
    {
        // Both values go back from now, so addVersion(13, 23 * 3600) is 13 days and 23 hours old.
        // A negative extraSecs goes forward: addVersion(0, -60) is dated one minute after now.
        const QDateTime date = now.addSecs(-daysAgo * 86400 - extraSecs);
        const QString name = IBackup3::generateNewArchiveFolder(date);
        EXPECT_TRUE(testsupport::writeFile(folder + "/" + name + "/Docs.wrp1/file.txt", "x"));
        if (listed) {
            QV3InfoFile file(info);
            // The file is loaded before the entry is appended, so that saving keeps the versions
            // listed by earlier calls.
            file.load();
            file.appendVersion(date, name, QString(), {});
            file.setLastDate(date);
            file.setLastFolder(name);
            EXPECT_TRUE(file.save());
        }
        return name;
    }
    // Writes an entry without making a folder and leaves the last date and last folder alone.
    // Tests use it for names that addVersion would not generate.
    void addEntry(const QString& name, const QDateTime& date)
    {
        QV3InfoFile file(info);
        file.load();
        file.appendVersion(date, name, QString(), {});
        EXPECT_TRUE(file.save());
    }
    // Reads the file from disk at each call, so the answer is what was really saved, in the order
    // of the file.
    QStringList listedFolders() const
    {
        QV3InfoFile file(info);
        file.load();
        QStringList names;
        for (const QV3InfoVersion& version : file.versions())
            names << version.folder;
        return names;
    }
    bool onDisk(const QString& name) const { return QFileInfo(folder + "/" + name).isDir(); }

    // The rule is coded in numbers. Type 0 removes nothing, type 2 keeps the newest count
    // versions, and type 1 removes by age with count in units of days (1), weeks (2) or months
    // (3).
    void setUpProject(RecordingProject& p, qint32 type, qint64 count, qint32 unit)
    {
        p.setName("Docs");
        p.setUUID("U");
        // Together with the destination set next, this name leads to the folder made in SetUp; a
        // different name here would make the cut look elsewhere.
        p.setProjectBackupFolder("Docs_U");
        p.setDestLocation(locationAt(root.path()));
        p.setLastProcessDate(now);
        p.setBackupCuttingType(type);
        p.setBackupCuttingCount(count);
        p.setBackupCuttingCountItem(unit);
    }

    QTemporaryDir root;
    QString folder;
    QString info;
    // The last day of a 31-day month, chosen so that one month back lands on 28 February, which is
    // 31 days and not 28.
    QDateTime now = QDateTime(QDate(2026, 3, 31), QTime(12, 0, 0), QTimeZone::utc());
    platform::ManualClock clock{now};
    // Keeps a pointer to clock, so it is declared after it: members are destroyed in reverse
    // order, and the clock has to outlive its scope.
    platform::ScopedClock scopedClock{&clock};
};

} // namespace

TEST_F(CutTest, RulesKeepTheNewestVersion)
{
    // Versions by age in days (oldest first); the rule; what is removed (by position).
    struct Case {
        const char* name;
        QList<qint64> agesDays;
        qint32 type;
        qint64 count;
        qint32 unit;
        QList<int> removed;
    };
    // The age limit itself counts as old: with 15 days the versions of 40, 30 and 15 days go and
    // the one of 14 stays. Two weeks are 14 days, so 14 goes and 13 stays. For ages 90, 80 and 70
    // with a limit of one day all are too old, yet position 2 remains because it is the newest.
    const Case cases[] = {
        {"keep 3 of 5", {40, 30, 20, 10, 0}, 2, 3, 0, {0, 1}},
        {"keep 3 of 3", {20, 10, 0}, 2, 3, 0, {}},
        {"keep 0 removes nothing", {20, 10, 0}, 2, 0, 0, {}},
        {"older than 15 days", {40, 30, 15, 14, 0}, 1, 15, 1, {0, 1, 2}},
        {"older than 2 weeks", {40, 14, 13, 0}, 1, 2, 2, {0, 1}},
        {"older than 1 month (31 days here)", {32, 31, 30, 0}, 1, 1, 3, {0, 1}},
        {"newest stays even when old", {90, 80, 70}, 1, 1, 1, {0, 1}},
        {"single version stays", {90}, 1, 1, 1, {}},
        {"unknown unit removes nothing", {90, 80, 70}, 1, 1, 7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The info file lies in this folder too, so clearing it keeps the entries of one case out
        // of the next.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        QStringList names;
        for (qint64 age : c.agesDays)
            names << addVersion(age);

        RecordingProject p;
        setUpProject(p, c.type, c.count, c.unit);
        // The answer is true for the cases that remove nothing as well; it tells of failure, not
        // of whether versions went.
        EXPECT_TRUE(IBackupCutUtil::shared().cutBackup(&p, wesClear));
        QStringList expectedListed;
        for (int i = 0; i < names.size(); ++i) {
            const bool removed = c.removed.contains(i);
            EXPECT_EQ(onDisk(names[i]), !removed) << names[i].toStdString();
            if (!removed)
                expectedListed << names[i];
        }
        EXPECT_EQ(listedFolders(), expectedListed);
        // Told only when versions went.
        EXPECT_EQ(p.said("Older backup versions have been deleted for \"Docs\" Backup project"), !c.removed.isEmpty());
    }
}

TEST_F(CutTest, AgeLimitIsInWholeDays)
{
    const QString exactly14 = addVersion(14);
    // That is 1,206,000 seconds against 1,209,600 for 14 days, so a limit of 14 leaves it out.
    // Rounding the age up would wrongly take it.
    const QString almost14 = addVersion(13, 23 * 3600); // 13 days and 23 hours old
    addVersion(0);
    const std::optional<QStringList> list =
        IBackupCutUtil::shared().createRemovingListForQV3InfoPathFromDayCount(info, 14);
    // No value is a different answer from a list: it is what a damaged info file gives, as
    // UnreadableInfoFileIsKeptAndReported checks.
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(*list, QStringList{exactly14});
    Q_UNUSED(almost14);
}

TEST_F(CutTest, DayCountOfMonthsWeeksAndDays)
{
    struct Case {
        QDateTime now;
        qint64 months, weeks, days, expected;
    };
    // 31 March minus one month would be 31 February, which is drawn back to the 28th, 31 days
    // earlier. From 15 March the same month is 28 days, and twelve months back from 15 January
    // 2026 cross no leap day, hence 365.
    const Case cases[] = {
        {QDateTime(QDate(2026, 3, 31), QTime(12, 0)), 1, 0, 0, 31}, // 28 February
        {QDateTime(QDate(2026, 3, 15), QTime(12, 0)), 1, 0, 0, 28},
        {QDateTime(QDate(2026, 3, 15), QTime(12, 0)), 0, 2, 0, 14},
        {QDateTime(QDate(2026, 3, 15), QTime(12, 0)), 0, 0, 5, 5},
        {QDateTime(QDate(2026, 1, 15), QTime(12, 0)), 12, 0, 0, 365},
    };
    for (const Case& c : cases) {
        // The function is given no date and takes the present from the clock, so each case sets
        // the clock first.
        clock.set(c.now);
        EXPECT_EQ(IBackupCutUtil::dayCountByRemoveFromNowMonthsWeeksDays(c.months, c.weeks, c.days), c.expected);
    }
}

TEST_F(CutTest, RunWithErrorsRemovesNothing)
{
    const QString old = addVersion(30);
    addVersion(0);
    // The combined status shows that a warning bit beside the error bit does not make the run good
    // enough for a removal.
    for (qint64 status : {qint64(wesErrors), qint64(wesFatalErrors), qint64(wesErrors | wesWarnings),
                          qint64(wesTerminateByUser)}) {
        RecordingProject p;
        setUpProject(p, 2, 1, 0);
        // Skipping the removal after a bad run is no failure of the cut, so the answer is still
        // true.
        EXPECT_TRUE(IBackup3VersionRemover::shared().cutBackup(&p, status));
        EXPECT_TRUE(onDisk(old));
        EXPECT_EQ(listedFolders().size(), 2);
    }
    RecordingProject p;
    setUpProject(p, 2, 1, 0);
    // Warnings alone do not hold the removal back. The folder and the rule are the same as in the
    // loop, so it was the status that kept the old version there.
    EXPECT_TRUE(IBackupCutUtil::shared().cutBackup(&p, wesWarnings));
    EXPECT_FALSE(onDisk(old));
}

// A version that cannot be deleted whole is no version any more: it leaves the versions' names and
// the info file before its files go, the failure is told, and the next run removes what is left.
TEST_F(CutTest, AVersionThatCannotBeDeletedWholeIsNeverListedAgainAndGoesNextTime)
{
    const QString stuck = addVersion(30);
    const QString goes = addVersion(20);
    const QString newest = addVersion(0);
    RecordingProject p;
    setUpProject(p, 2, 1, 0);
    // A version is renamed with this prefix before its files are deleted, so whatever cannot be
    // deleted stays under a name that is no version's name.
    const QString left = folder + "/.qv3removing-" + stuck;
    {
        // The block limits the lock to the first run: leaving it unlocks the file, and the second
        // run can then finish.
        UndeletableFile locked(folder + "/" + stuck);
        EXPECT_FALSE(IBackupCutUtil::shared().cutBackup(&p, wesClear));
        locked.movedTo(left);
        EXPECT_FALSE(onDisk(stuck));
        EXPECT_TRUE(QFileInfo::exists(locked.lockedPath));
    }
    // The failure on the older version does not end the run; the next one due is still removed.
    EXPECT_FALSE(onDisk(goes));
    EXPECT_EQ(listedFolders(), QStringList({newest}));
    EXPECT_TRUE(p.said("Problem with deleting old backup files: "));
    // One version went completely, but a single failure is enough to withhold the message of
    // success.
    EXPECT_FALSE(p.said("Older backup versions have been deleted"));
    // The next run removes the rest.
    EXPECT_TRUE(IBackupCutUtil::shared().cutBackup(&p, wesClear));
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_EQ(listedFolders(), QStringList({newest}));
    // The same recorder serves both runs, and the message was absent after the first, so it comes
    // from the second.
    EXPECT_TRUE(p.said("Older backup versions have been deleted"));
}

TEST_F(CutTest, MissingFolderCountsAsDeleted)
{
    const QString gone = addVersion(30);
    const QString newest = addVersion(0);
    // The folder goes behind the info file's back, leaving an entry that names nothing on disk.
    // The cut has to drop that entry and still answer true.
    ASSERT_TRUE(QDir(folder + "/" + gone).removeRecursively());
    RecordingProject p;
    setUpProject(p, 2, 1, 0);
    EXPECT_TRUE(IBackupCutUtil::shared().cutBackup(&p, wesClear));
    EXPECT_EQ(listedFolders(), QStringList({newest}));
}

TEST_F(CutTest, FoldersTheInfoFileMissedAreSeen)
{
    const QString unlistedOld = addVersion(40, 0, false);
    const QString listed = addVersion(30);
    const QString otherProjects = addVersion(35, 0, false);
    // A second info file with another project's UUID claims this folder. It is missing from our
    // own list like unlistedOld, but because of that claim it must survive the cut.
    ASSERT_TRUE(platform::PropertyList::writeFile(
        folder + "/~qv3info.plist",
        QVariantMap{{"ProjectUUID", "OTHER"},
                    {"ProcessDataArray", QVariantList{QVariantMap{{"Folder", otherProjects}}}}}));
    const QString newest = addVersion(0);
    // The newest version of all may be one whose info write failed.
    const QString unlistedNewest = addVersion(0, -60, false);

    RecordingProject p;
    setUpProject(p, 2, 1, 0);
    EXPECT_TRUE(IBackupCutUtil::shared().cutBackup(&p, wesClear));
    EXPECT_FALSE(onDisk(unlistedOld));
    EXPECT_FALSE(onDisk(listed));
    EXPECT_TRUE(onDisk(otherProjects));
    // The rule keeps one version, yet two remain, since the newest entry of the file and the
    // newest folder on disk are protected separately.
    EXPECT_TRUE(onDisk(newest));          // the newest entry of the file
    EXPECT_TRUE(onDisk(unlistedNewest));  // the newest version on disk
    // The unlisted newest folder is spared but not added to the info file.
    EXPECT_EQ(listedFolders(), QStringList({newest}));
}

TEST_F(CutTest, UnsafeNamesAreNeverRemoved)
{
    ASSERT_TRUE(testsupport::writeFile(root.path() + "/x/keep.txt", "x"));
    ASSERT_TRUE(testsupport::writeFile(root.path() + "/outside/keep.txt", "x"));
    const QString link = "b3_2020-01-01_10-00-00";
    // The name has the form of a version folder, but it is a link to a folder outside the project.
    // Deleting through it would destroy files that belong to no version.
    ASSERT_TRUE(QFile::link(root.path() + "/outside", folder + "/" + link));
    // At 100 days these entries are due under both rules, so only the check of the name keeps
    // them. "../x" and the last entry both lead from the project folder to x in the root.
    const QDateTime old = now.addSecs(-100 * 86400);
    addEntry("../x", old);
    addEntry("/etc", old);
    addEntry(link, old);
    addEntry("b3_2020-01-02_10-00-00/../../x", old);
    // An ordinary old version shows that the cut really removed something while refusing the other
    // names.
    const QString removable = addVersion(50);
    const QString newest = addVersion(0);

    // The count rule runs first, then the age rule of one day meets the same refused names again,
    // so both ways of choosing versions are covered.
    for (qint32 type : {2, 1}) {
        RecordingProject p;
        setUpProject(p, type, 1, 1);
        IBackupCutUtil::shared().cutBackup(&p, wesClear);
        EXPECT_TRUE(QFileInfo::exists(root.path() + "/x/keep.txt"));
        EXPECT_TRUE(QFileInfo::exists(root.path() + "/outside/keep.txt"));
        EXPECT_TRUE(QFileInfo(folder + "/" + link).isSymLink());
        EXPECT_TRUE(QFileInfo::exists("/etc/passwd"));
        EXPECT_FALSE(onDisk(removable));
        // Refused names are neither deleted nor dropped from the info file.
        EXPECT_EQ(listedFolders(),
                  QStringList({"../x", "/etc", link, "b3_2020-01-02_10-00-00/../../x", newest}));
    }

    // A hand-made list is checked again before anything is deleted.
    RecordingProject p;
    setUpProject(p, 2, 1, 0);
    QStringList names{"../x", link, ".."};
    IBackupCutUtil::shared().cutBackup(&p, wesClear); // takes the project
    EXPECT_FALSE(IBackupCutUtil::shared().removeFoldersFromFolder(names, folder));
    // The call changes the list it is given: it comes back empty although none of the three names
    // was deleted.
    EXPECT_TRUE(names.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(root.path() + "/x/keep.txt"));
    EXPECT_TRUE(QFileInfo::exists(root.path() + "/outside/keep.txt"));
}

TEST_F(CutTest, UnreadableInfoFileIsKeptAndReported)
{
    const QString old = addVersion(30);
    addVersion(0);
    ASSERT_TRUE(testsupport::writeFile(info, "damaged"));
    RecordingProject p;
    setUpProject(p, 2, 1, 0);
    EXPECT_FALSE(IBackupCutUtil::shared().cutBackup(&p, wesClear));
    // The damaged file has to stay exactly as it was; writing a fresh one over it would lose the
    // list of versions for good.
    EXPECT_EQ(testsupport::readFile(info), "damaged");
    EXPECT_TRUE(onDisk(old));
    EXPECT_TRUE(p.said("Problem with deleting old backup files: "));
    // Each step called on its own refuses the damaged file too, not just the cut as a whole.
    EXPECT_FALSE(IBackupCutUtil::shared().createRemovingListForQV3InfoPathFromNumber(info, 1).has_value());
    EXPECT_FALSE(IBackupCutUtil::shared().createRemovingListForQV3InfoPathFromDayCount(info, 1).has_value());
    EXPECT_FALSE(IBackupCutUtil::shared().correctingQV3InfoPathWithRemovedFolders(info, {old}));
}

TEST_F(CutTest, NothingToDoOrNothingUsable)
{
    addVersion(30);
    addVersion(0);
    {
        RecordingProject p;
        // Type 0 switches the rule off. The count of 1 would otherwise make the 30-day-old version
        // due.
        setUpProject(p, 0, 1, 0); // no removal
        EXPECT_TRUE(IBackupCutUtil::shared().cutBackup(&p, wesClear));
        EXPECT_TRUE(p.messages.isEmpty());
    }
    // Without a project there is nothing to cut, which counts as success, whereas a project whose
    // folder is missing is a failure.
    EXPECT_TRUE(IBackupCutUtil::shared().cutBackup(nullptr, wesClear));
    {
        RecordingProject p;
        setUpProject(p, 2, 1, 0);
        p.setProjectBackupFolder("Missing");
        EXPECT_FALSE(IBackupCutUtil::shared().cutBackup(&p, wesClear));
        EXPECT_TRUE(p.said("Unable to access folder with old backup version"));
    }
    EXPECT_EQ(listedFolders().size(), 2);
}

// A stop that comes while old versions are removed: the folder being deleted goes, the versions not
// reached stay whole and listed, and the next removal takes them.
TEST_F(CutTest, AStopLetsTheFolderBeingDeletedGoAndLeavesTheRestForTheNextRemoval)
{
    const QStringList names = {addVersion(30), addVersion(20), addVersion(10), addVersion(0)};
    RecordingProject p;
    setUpProject(p, 2, 1, 0);
    int asked = 0;
    // The first question is answered no and each later one yes, because asked is compared before
    // it is raised: 0 >= 1 is false, 1 >= 1 is true. Three versions are due, so the stop leaves
    // two of them, and the cut still answers true.
    EXPECT_TRUE(IBackupCutUtil::shared().cutBackup(&p, wesClear, [&asked] { return asked++ >= 1; }));
    EXPECT_FALSE(onDisk(names[0]));
    for (int i = 1; i < names.size(); ++i)
        EXPECT_TRUE(onDisk(names[i])) << names[i].toStdString();
    EXPECT_EQ(listedFolders(), names.mid(1));
    EXPECT_TRUE(p.saidInWindow("Deleting older backup versions was stopped for \"Docs\""));
    EXPECT_FALSE(p.said("Older backup versions have been deleted"));

    // The next run's removal, without a stop, takes what was left.
    RecordingProject next;
    // A fresh recorder keeps the messages of the stopped run out of the checks below.
    setUpProject(next, 2, 1, 0);
    EXPECT_TRUE(IBackupCutUtil::shared().cutBackup(&next, wesClear));
    EXPECT_EQ(listedFolders(), QStringList{names[3]});
    EXPECT_FALSE(onDisk(names[1]));
    EXPECT_FALSE(onDisk(names[2]));
    EXPECT_TRUE(next.said("Older backup versions have been deleted"));
}
