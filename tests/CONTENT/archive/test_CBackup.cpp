/*
 * Checks a CBackup project both in memory and against a temporary folder: defaults, naming, change
 * marks, schedule decisions, duplication, archive retention, folder import, runner notices and the
 * mount trigger. Most tests use a fixture that pins the time zone to Berlin and the clock to 17:30
 * UTC, so a new archive's stamp reads 18-30-00. Zone, clock and runner factory are static settings
 * shared by the whole process, which is why the fixture puts them back after each test. The
 * file-based tests create small real files in the project's archive folder, call the project, then
 * compare its archive list with what is left on disk. The mount test at the end works without the
 * fixture and reads the volume of the real root folder.
 */
#include "CBackup.h"

#include "CBArchiveFileName.h"
#include "CBackupItem.h"

#include "platform/Clock.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sys/stat.h>

namespace {

// Records what the project tells its runner.
class RecordingRunner : public CBackupRunnerLink {
public:
    // Keeps the codes in call order, so a test can compare the whole sequence and notice a missing
    // or surplus notice.
    void registerExternalChange(int code) override { changes.push_back(code); }
    std::vector<int> changes;
};

// Each test gets its own temporary folder and clock, but the zone, clock and runner hooks it sets
// are static. A new test that sets another static hook has to undo it in TearDown, or later tests
// in the same process inherit it.
class ArchiveProjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Archive stamps are wall-clock times, so without a fixed zone the expected names would
        // depend on the machine. In March Berlin is one hour ahead of UTC: 17:30 UTC gives
        // 18-30-00.
        CBackup::setTimeZone(QTimeZone("Europe/Berlin"));
        platform::Clock::setCurrent(&m_clock);
    }
    void TearDown() override
    {
        // The clock is handed over as a pointer to a member of this fixture, so it has to be
        // withdrawn before the fixture is destroyed.
        platform::Clock::setCurrent(nullptr);
        CBackup::setTimeZone(QTimeZone());
        CBackup::setRunnerFactory(nullptr);
    }
    // A project whose archive folder is <temp>/<file name>.
    std::unique_ptr<CBackup> projectInTemp(const QString& name, quint32 method)
    {
        auto project = std::make_unique<CBackup>(name);
        project->setName(name);
        // A fixed disk mounted at the temporary folder.
        project->location().setDeviceType(0);
        project->location().setMountPoint(m_dir.path());
        project->setBackupMethod(method);
        // The folder path depends on the name and location set above, so it can be created only
        // after them. Tests put archive files there directly.
        QDir().mkpath(project->getAbsolutePathName());
        return project;
    }
    // The content includes the path, so two touched files never hold the same bytes and a snapshot
    // would notice one being replaced by another. A failed assertion here leaves only this helper;
    // the calling test goes on.
    static void touch(const QString& path, const QDateTime& modified = QDateTime())
    {
        ASSERT_TRUE(testsupport::writeFile(path, QByteArray("archive bytes of ") + path.toUtf8()));
        // Without a valid date the file keeps the time at which it was written. QFile can change a
        // file time only while the file is open, hence the reopening.
        if (modified.isValid()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
        }
    }
    static QStringList names(const CBackup& project)
    {
        QStringList list;
        for (const CBArchivePath& entry : project.archives())
            list << entry.name;
        return list;
    }
    // Maps each entry's name to what it holds, so comparing two snapshots shows deletions,
    // additions and changed contents at once.
    static QMap<QString, QByteArray> snapshot(const QString& folder)
    {
        QMap<QString, QByteArray> files;
        // Links are tested first because QFileInfo follows them: a link to a file would otherwise
        // be read as that file. QDir::System also lists links whose target is gone.
        for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
            files.insert(info.fileName(), info.isSymLink() ? QByteArray("-> ") + QFile::encodeName(info.symLinkTarget())
                                          : info.isDir()   ? QByteArray("folder")
                                                           : testsupport::readFile(info.filePath()));
        return files;
    }

    QTemporaryDir m_dir;
    // 17:30 UTC on this day is 18:30 in Berlin, the same time as the default schedule of a new
    // project.
    platform::ManualClock m_clock{QDateTime(QDate(2024, 3, 5), QTime(17, 30), Qt::UTC)};
};

TEST_F(ArchiveProjectTest, NewProjectDefaults)
{
    CBackup project(QStringLiteral("P"));
    EXPECT_EQ(project.getName(), "P");
    // The constructor's name does not produce a file name; that takes a call of setName, as the
    // next test shows.
    EXPECT_TRUE(project.getFileName().isEmpty());
    EXPECT_EQ(project.backupMethod(), quint32(bmVersions));
    EXPECT_TRUE(project.useCompression());
    EXPECT_EQ(project.schedule().intervalType, 2u);
    EXPECT_EQ(project.schedule().hour, 18);
    EXPECT_EQ(project.schedule().minute, 30);
    // 31 is 1 + 2 + 4 + 8 + 16, so the five lowest day bits are set.
    EXPECT_EQ(project.schedule().weekDays, 31);
    EXPECT_EQ(project.passwordDigest(), QByteArray(16, '\0'));
    EXPECT_EQ(project.catalogueVersion(), 22u);
    EXPECT_EQ(project.selectedArchiveIndex(), -1);
    EXPECT_TRUE(project.isChanged());
    EXPECT_TRUE(project.isContentChanged());
    EXPECT_TRUE(project.isStartLate());
    EXPECT_TRUE(project.useAdminRights());
    EXPECT_EQ(project.getColor(), QColor::fromRgbF(154.0f / 255, 154.0f / 255, 154.0f / 255));
    // The textual form of a UUID without braces: 32 hex digits and 4 hyphens.
    EXPECT_EQ(project.getUUID().size(), 36);
    // Two projects of the same name must still differ here, because the UUID is what keeps their
    // file names apart.
    EXPECT_NE(project.getUUID(), CBackup(QStringLiteral("P")).getUUID());
}

TEST_F(ArchiveProjectTest, FileNameIsSetOnceAndIsOnePathComponent)
{
    // The braces matter: with QString() in their place the line would declare a function instead
    // of creating a project.
    CBackup project(QString{});
    project.setName(QStringLiteral("First"));
    EXPECT_EQ(project.getFileName(), QStringLiteral("First_") + project.getUUID());
    // A later rename changes the shown name but keeps the file name, so files already saved under
    // it still belong to the project.
    project.setName(QStringLiteral("Renamed"));
    EXPECT_EQ(project.getFileName(), QStringLiteral("First_") + project.getUUID());

    CBackup hostile(QString{});
    // Path separators, a line break and 300 letters that take two bytes each in UTF-8: about 600
    // bytes before the UUID is added.
    hostile.setName(QStringLiteral("../../etc\n/x") + QString(300, QChar(0x00E4)));
    EXPECT_FALSE(hostile.getFileName().contains(QLatin1Char('/')));
    EXPECT_FALSE(hostile.getFileName().contains(QLatin1Char('\n')));
    EXPECT_TRUE(hostile.getFileName().endsWith(hostile.getUUID()));
    // The common file-name limit is 255 bytes, not characters, so the UTF-8 form is measured. With
    // 5 bytes for the extension, 36 for the UUID and 1 for the underscore, 213 bytes remain for
    // the name part.
    EXPECT_LE((hostile.getFileName() + QStringLiteral(".bifx")).toUtf8().size(), 255);
}

TEST_F(ArchiveProjectTest, ChangeMarksFollowRealChangesOnly)
{
    CBackup project(QStringLiteral("P"));
    project.setChanged(false);
    project.setName(QStringLiteral("p")); // same name, other case
    EXPECT_FALSE(project.isChanged());
    project.setExcludePattern(QString());
    EXPECT_FALSE(project.isChanged());
    // QString's == treats a null and an empty string as equal, so the setter needs more than a
    // plain comparison to see this change.
    project.setExcludePattern(QStringLiteral(""));
    EXPECT_TRUE(project.isChanged()); // none and empty differ
    project.setChanged(false);
    // Giving a project another UUID does not count as an edit, unlike the method change below.
    project.setUUID(QStringLiteral("X"));
    EXPECT_FALSE(project.isChanged());
    project.setBackupMethod(bmFull);
    EXPECT_TRUE(project.isChanged());
}

// The schedule test: a start-late project runs whenever it is late; any other runs only in the
// ten minutes after its date and otherwise gets a new date.
TEST_F(ArchiveProjectTest, ScheduleTestTable)
{
    // The test passes this moment to isTimeToBackup itself, so the table does not depend on how
    // far the clock has moved.
    const QDateTime now(QDate(2024, 3, 5), QTime(17, 30), Qt::UTC); // 18:30 in Berlin
    struct Case {
        const char* what;
        bool use;
        bool startLate;
        int nextOffsetMinutes; // next date relative to now; 9999 for none
        bool due;
        bool nextMoves;
    };
    // For a project that is not start-late, 5 minutes late is due, while exactly now is not yet
    // late and 10 minutes is already too late. A missed date is replaced at once; a due date stays
    // as it is, since replacing it is not the job of this query.
    const Case cases[] = {
        {"no schedule", false, false, -5, false, false},
        {"late 12 min", true, false, -12, false, true},
        {"late 10 min", true, false, -10, false, true},
        {"late 5 min", true, false, -5, true, false},
        {"exactly now", true, false, 0, false, false},
        {"ahead", true, false, 3, false, false},
        {"late 12 min, start late", true, true, -12, true, false},
        {"late 3 days, start late", true, true, -3 * 24 * 60, true, false},
        {"ahead, start late", true, true, 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBackup project(QStringLiteral("P"));
        CBackup::Schedule schedule;
        schedule.use = c.use;
        // 06:00 is far from 18:30, so a date computed anew falls on the next morning and cannot be
        // mistaken for one of the offsets in the table.
        schedule.intervalType = 1; // daily at 06:00
        schedule.hour = 6;
        schedule.minute = 0;
        project.setSchedule(schedule);
        project.setStartLate(c.startLate);
        // The offset is widened before it is multiplied: three days are 4320 minutes, or 259200
        // seconds.
        const QDateTime next = now.addSecs(qint64(c.nextOffsetMinutes) * 60);
        project.setNextProcessDate(next);
        EXPECT_EQ(project.isTimeToBackup(now), c.due);
        EXPECT_EQ(project.getNextProcessDate() != next, c.nextMoves);
        if (c.nextMoves) {
            EXPECT_GT(project.getNextProcessDate(), now);
        }
    }
    // Without a date the project gets one (daily 18:30 Berlin: today, now) and is not yet late.
    CBackup project(QStringLiteral("P"));
    // Only use and the interval are set, so hour and minute stay at 18:30.
    CBackup::Schedule schedule;
    schedule.use = true;
    schedule.intervalType = 1;
    project.setSchedule(schedule);
    project.setStartLate(false);
    EXPECT_FALSE(project.isTimeToBackup(now));
    // The first query stored the date it computed, and that date is the very moment of the query,
    // so it was not late. Asked five minutes later, the same stored date makes the project due.
    EXPECT_EQ(project.getNextProcessDate().toUTC(), now);
    EXPECT_TRUE(project.isTimeToBackup(now.addSecs(5 * 60)));
    // An invalid time must give no, even though a date is stored by now.
    EXPECT_FALSE(project.isTimeToBackup(QDateTime()));
}

TEST_F(ArchiveProjectTest, DuplicateNamesAndWhatIsCopied)
{
    // The source gets values that differ from the defaults, so that a field that was copied can be
    // told from one that merely kept its default.
    CBackup source(QStringLiteral("Proj"));
    source.setName(QStringLiteral("Proj"));
    source.setBackupMethod(bmIncremental);
    source.setEncryptionMethod(cmAES256);
    source.setArchiveSizeLimit(650);
    source.setFilterBits(cbfExcludeInvisible | cbfExcludeByPattern);
    source.setExcludePattern(QStringLiteral("*.tmp|Cache*"));
    source.setPasswordDigest(QByteArray(16, '\x5a'));
    source.setPasswordInKeychain(true);
    source.setProcessOnMount(true);
    source.setAutomountDestination(true);
    source.setStartLate(false);
    CBackup::Schedule schedule;
    schedule.use = true;
    schedule.intervalType = 3;
    schedule.monthDay = 17;
    schedule.hour = 4;
    source.setSchedule(schedule);
    source.runner().setExcludePathList({QStringLiteral("/a/b")});
    source.addArchName(QStringLiteral("incr_Proj_2024-03-05_18-30-00_lp.tgz"));
    const QString existing = m_dir.path() + QStringLiteral("/kept");
    const QString gone = m_dir.path() + QStringLiteral("/gone");
    touch(existing);
    touch(gone);
    source.addItemFromDisk(existing);
    source.addItemFromDisk(gone);
    // Removed only after it was added: the source project still lists it, and the copy has to
    // notice that it no longer exists.
    QFile::remove(gone);

    struct Case {
        QStringList taken;
        const char* expected;
    };
    // The plain suffix is tried first, then 1, 2 and so on until the predicate reports a name as
    // free. The last row leaves a gap: with "Proj-copy" and "Proj-copy2" taken, the result is
    // "Proj-copy1", so the count does not start from the highest number.
    const Case cases[] = {
        {{}, "Proj-copy"},
        {{"Proj-copy"}, "Proj-copy1"},
        {{"Proj-copy", "Proj-copy1"}, "Proj-copy2"},
        {{"Proj-copy", "Proj-copy2"}, "Proj-copy1"},
    };
    for (const Case& c : cases) {
        const auto copy = source.duplicateProject([&](const QString& name) { return c.taken.contains(name); });
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->getName(), QString::fromUtf8(c.expected));
        EXPECT_NE(copy->getUUID(), source.getUUID());
        // The copy's file name comes from its own name and UUID, so saving it cannot hit the
        // source's files.
        EXPECT_EQ(copy->getFileName(), copy->getName() + QLatin1Char('_') + copy->getUUID());
    }
    // An empty predicate has to be accepted too; the copy is then used without any check for taken
    // names.
    const auto copy = source.duplicateProject({});
    EXPECT_EQ(copy->backupMethod(), quint32(bmIncremental));
    EXPECT_EQ(copy->encryptionMethod(), quint32(cmAES256));
    EXPECT_EQ(copy->archiveSizeLimit(), 650u);
    EXPECT_EQ(copy->filterBits(), source.filterBits());
    EXPECT_EQ(copy->excludePattern(), source.excludePattern());
    EXPECT_TRUE(copy->isPasswordInKeychain());
    EXPECT_EQ(copy->runner().excludePathList(), QStringList{"/a/b"});
    EXPECT_FALSE(copy->schedule().use); // the copy starts without a schedule...
    EXPECT_EQ(copy->schedule().intervalType, 3u); // ...but with its settings
    EXPECT_EQ(copy->schedule().monthDay, 17);
    EXPECT_EQ(copy->schedule().hour, 4);
    // Not copied.
    EXPECT_EQ(copy->passwordDigest(), QByteArray(16, '\0'));
    EXPECT_FALSE(copy->isProcessOnMount());
    EXPECT_FALSE(copy->isAutomountDestination());
    EXPECT_TRUE(copy->isStartLate());
    EXPECT_TRUE(copy->archives().empty());
    // Sources: only the one that still exists.
    ASSERT_EQ(copy->count(), 1);
    EXPECT_EQ(copy->childAt(0)->getAbsolutePath(), existing);
    EXPECT_TRUE(copy->isChanged());
}

TEST_F(ArchiveProjectTest, NewArchiveNameUsesTheProjectZoneAndSkipsTakenStems)
{
    auto project = projectInTemp(QStringLiteral("My Proj"), bmIncremental);
    project->setEncryptionMethod(cmAES256);
    // The space becomes an underscore, the prefix follows the incremental method, and the stamp is
    // the clock's 17:30 UTC in Berlin time.
    EXPECT_EQ(project->getNewArchiveName(), "incr_My_Proj_2024-03-05_18-30-00_lp.tgz.aes256");
    // A volume of an archive with that stem lies in the folder: the next second is taken.
    touch(project->getAbsolutePathName() + QStringLiteral("/incr_My_Proj_2024-03-05_18-30-00_lp.tgz.aes256.aaa"));
    EXPECT_EQ(project->getNewArchiveName(), "incr_My_Proj_2024-03-05_18-30-01_lp.tgz.aes256");
    // Listed archives count as taken too, even if no file of theirs is in the folder. The
    // comparison ignores the volume ending, so ".cnt2" still blocks second 01 and the next name
    // gets 02.
    project->addArchName(QStringLiteral("incr_My_Proj_2024-03-05_18-30-01_lp.tgz.aes256.cnt2"));
    EXPECT_EQ(project->getNewArchiveName(), "incr_My_Proj_2024-03-05_18-30-02_lp.tgz.aes256");
    // A method number without a name prefix gives an empty name rather than one that could not be
    // recognised later.
    project->setBackupMethod(7);
    EXPECT_TRUE(project->getNewArchiveName().isEmpty());
}

// The autumn hour through the project: the second 02:30 build never takes the first one's name,
// so the full method's retention (which deletes by the older name) never touches the new archive.
TEST_F(ArchiveProjectTest, FullRetentionAcrossTheRepeatedHourKeepsTheNewArchive)
{
    auto project = projectInTemp(QStringLiteral("P"), bmFull);
    const QString folder = project->getAbsolutePathName();
    // 00:30 UTC is 02:30 in Berlin while summer time still holds (UTC+2). An hour later, 01:30 UTC
    // is 02:30 again, now at UTC+1, so both builds would get the stamp 02-30-00.
    m_clock.set(QDateTime(QDate(2024, 10, 27), QTime(0, 30), Qt::UTC));
    const QString first = project->getNewArchiveName();
    // The first archive must exist as a file and as a list entry, because retention acts on both.
    touch(folder + QLatin1Char('/') + first);
    project->addArchNameWithPattern(first);
    m_clock.set(QDateTime(QDate(2024, 10, 27), QTime(1, 30), Qt::UTC));
    const QString second = project->getNewArchiveName();
    // Stops the test here on equal names, since the checks below would then contradict each other
    // about one file.
    ASSERT_NE(second, first);
    touch(folder + QLatin1Char('/') + second);
    project->addArchNameWithPattern(second);
    EXPECT_EQ(names(*project), QStringList{second});
    EXPECT_FALSE(QFile::exists(folder + QLatin1Char('/') + first));
    EXPECT_TRUE(QFile::exists(folder + QLatin1Char('/') + second));
}

// One row: the list as it stood before, the list after one more full archive is added, and the
// files that retention must have deleted.
struct RetentionCase {
    const char* what;
    quint32 method;
    QStringList before;
    QStringList after;
    QStringList filesGone;
};

TEST_F(ArchiveProjectTest, FullMethodRetentionTable)
{
    const QString A = "full_P_2024-01-01_10-00-00_lp.tgz";
    // An entry ending in ".cnt2" stands for two volumes. No file has that name; on disk there are
    // ".aaa" and ".aab".
    const QString Aenc = "full_P_2024-01-01_10-00-00_lp.tgz.aes256.cnt2";
    const QString B = "incr_P_2024-01-02_10-00-00_lp.tgz";
    const QString Bfull = "full_P_2024-01-02_10-00-00_lp.tgz";
    const QString C = "full_P_2024-01-03_10-00-00_lp.tgz";
    // Only the entry directly before the new one goes, and only if it is a full archive under the
    // full method. In the last row an incremental precedes the new archive, so even the older full
    // one stays. In the fourth row two archives share a stamp and differ in prefix, so deleting by
    // stamp alone would be caught.
    const RetentionCase cases[] = {
        {"full after full", bmFull, {A}, {C}, {A}},
        {"split, encrypted full after full", bmFull, {Aenc}, {C},
         {"full_P_2024-01-01_10-00-00_lp.tgz.aes256.aaa", "full_P_2024-01-01_10-00-00_lp.tgz.aes256.aab"}},
        {"incremental method", bmIncremental, {A, B}, {A, B, C}, {}},
        {"incr, full, then full", bmFull, {B, Bfull}, {B, C}, {Bfull}},
        {"switched to full", bmFull, {A, B}, {A, B, C}, {}},
    };
    for (const RetentionCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row has its own folder, so files left by one row cannot satisfy or spoil the checks
        // of the next.
        QTemporaryDir dir;
        auto project = std::make_unique<CBackup>(QStringLiteral("P"));
        project->setName(QStringLiteral("P"));
        project->location().setDeviceType(0);
        // A fixed disk (retention never runs on discs) mounted at the temporary folder.
        project->location().setMountPoint(dir.path());
        project->location().setPathFromMountPoint(QString());
        const QString folder = project->getAbsolutePathName();
        // Retention deletes files in this folder, so the test first makes sure that it lies inside
        // the temporary one.
        ASSERT_TRUE(folder.startsWith(dir.path())) << folder.toStdString();
        ASSERT_TRUE(QDir().mkpath(folder));
        // Every archive's files, and one file of another project that must stay.
        for (const QString& name : c.before + QStringList{C}) {
            if (isArchiveFileSplited(name)) {
                // Cuts off the last ending: "….tgz.aes256.cnt2" becomes "….tgz.aes256", the common
                // start of the volume names.
                const QString stem = name.left(name.lastIndexOf(QLatin1Char('.')));
                touch(folder + "/" + stem + ".aaa");
                touch(folder + "/" + stem + ".aab");
            } else {
                touch(folder + "/" + name);
            }
        }
        touch(folder + "/full_Other_2024-01-01_10-00-00_lp.tgz");
        // The old list is entered under the incremental method, which removes nothing. Under the
        // full method the set-up itself would already delete archives and the row would start from
        // a different list.
        project->setBackupMethod(bmIncremental);
        for (const QString& name : c.before)
            project->addArchNameWithPattern(name);
        project->setBackupMethod(c.method);
        project->addArchNameWithPattern(C);
        EXPECT_EQ(names(*project), c.after);
        for (const QString& gone : c.filesGone)
            EXPECT_FALSE(QFile::exists(folder + "/" + gone)) << gone.toStdString();
        EXPECT_TRUE(QFile::exists(folder + "/" + C));
        EXPECT_TRUE(QFile::exists(folder + "/full_Other_2024-01-01_10-00-00_lp.tgz"));
    }
}

TEST_F(ArchiveProjectTest, RetentionDropsTheHistoryOfTheRemovedArchive)
{
    auto project = projectInTemp(QStringLiteral("P"), bmFull);
    const QString source = m_dir.path() + QStringLiteral("/source");
    touch(source);
    CBackupItem* item = project->addItemFromDisk(source);
    ASSERT_TRUE(item);
    // The item has one history entry for archive index 0 and one for index 1. Adding the second
    // full archive removes the first one, and the entry for index 0 must go with it, while the
    // other keeps its number.
    item->addHistoryStateChanging(0, 3);
    item->addHistoryStateChanging(1, 3);
    project->addArchNameWithPattern(QStringLiteral("full_P_2024-01-01_10-00-00_lp.tgz"));
    project->addArchNameWithPattern(QStringLiteral("full_P_2024-01-02_10-00-00_lp.tgz"));
    ASSERT_EQ(item->history().size(), 1);
    EXPECT_EQ(item->history().at(0).archiveIndex, 1);
}

TEST_F(ArchiveProjectTest, SelectionTable)
{
    struct Case {
        QStringList list;
        int select;
        int selected;
        int firstOfRun;
    };
    // The last column is where the run containing the selection starts. With full_c at 2 and
    // incrementals after it, selecting 4 gives 2; with three full archives in a row the expected
    // start is 0. An index past the end changes nothing, so the start keeps its initial 0, whereas
    // -1 clears both values.
    const Case cases[] = {
        {{"full_a", "incr_b", "incr_c", "incr_d"}, 3, 3, 0},
        {{"full_a", "incr_b", "incr_c", "incr_d"}, 0, 0, 0},
        {{"full_a", "full_b", "full_c"}, 2, 2, 0},
        {{"full_a", "incr_b", "full_c", "incr_d", "incr_e"}, 4, 4, 2},
        {{"full_a", "incr_b"}, 2, -1, 0}, // the list's length: ignored
        {{"full_a", "incr_b"}, -1, -1, -1},
    };
    for (const Case& c : cases) {
        CBackup project(QStringLiteral("P"));
        for (const QString& name : c.list)
            project.addArchName(name);
        project.setSelectedArchiveIndex(c.select);
        EXPECT_EQ(project.selectedArchiveIndex(), c.selected) << c.select;
        EXPECT_EQ(project.firstArchiveOfSelectedRun(), c.firstOfRun) << c.select;
        // Without a selection there is no name to compare, and at(-1) on the expected list would
        // be out of range.
        if (c.selected >= 0) {
            EXPECT_EQ(project.selectedArchive(), c.list.at(c.selected));
        }
    }
}

TEST_F(ArchiveProjectTest, ArchiveIndexByDate)
{
    CBackup project(QStringLiteral("P"));
    // An empty list answers -2, which callers can tell from -1, the answer when the list has
    // archives but none fits.
    EXPECT_EQ(project.getArchIndexByDate(QDateTime::currentDateTimeUtc()), -2);
    project.addArchName(QStringLiteral("full_P_2024-01-01_10-00-00_lp.tgz"));
    EXPECT_EQ(project.getArchIndexByDate(QDateTime::currentDateTimeUtc()), -1);
    project.addArchName(QStringLiteral("incr_P_2024-01-02_10-00-00_lp.tgz"));
    // Even a date before both archives finds nothing, because these long-form names do not give
    // the look-up a stamp.
    EXPECT_EQ(project.getArchIndexByDate(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC)), -1);

    // Short-form names carry the stamp that this look-up reads.
    CBackup legacy(QStringLiteral("L"));
    legacy.addArchName(QStringLiteral("full20240101100000x.tgz"));
    legacy.addArchName(QStringLiteral("incr20240102100000x.tgz"));
    legacy.addArchName(QStringLiteral("incr20240103100000x.tgz"));
    // The stamps in the names are Berlin wall-clock times, so the query dates are built in the
    // same zone.
    const auto berlin = [](int day, int hour) {
        return QDateTime(QDate(2024, 1, day), QTime(hour, 0), QTimeZone("Europe/Berlin"));
    };
    // The look-up returns the newest archive not older than the date. For the 2nd at 09:00 both
    // index 1 and index 2 qualify and 2 is returned; an equal time still counts; an hour after the
    // last stamp nothing qualifies.
    EXPECT_EQ(legacy.getArchIndexByDate(berlin(2, 9)), 2);
    EXPECT_EQ(legacy.getArchIndexByDate(berlin(3, 10)), 2);
    EXPECT_EQ(legacy.getArchIndexByDate(berlin(3, 11)), -1);
}

// Importing a destination folder: archives of several dates, created in a shuffled order, come in
// oldest first; split volumes are one entry; nothing else is taken, and no file is deleted.
TEST_F(ArchiveProjectTest, ImportFromTheArchiveFolderSortsByDateAndDeletesNothing)
{
    // The full method is chosen on purpose: adding archives one by one with retention would delete
    // earlier full ones, so the import has to bypass it.
    auto project = projectInTemp(QStringLiteral("P"), bmFull);
    const QString folder = project->getAbsolutePathName();
    const QStringList archives = {
        "full_P_2023-12-31_23-59-59_lp.tgz",
        "full_P_2024-01-01_10-00-00_lp.tar.bfe",
        "incr_P_2024-01-02_10-00-00_lp.tgz",
        "full_P_2024-02-01_09-00-00_lp.tgz",
        "vers_P_2024-02-01_09-00-01_lp.tgz",
        "full_P_2024-11-01_00-00-00_lp.tgz",
        "full20230101000000x.tgz",
    };
    std::vector<QString> order(archives.begin(), archives.end());
    // A fixed seed gives the same order on each run with the same standard library, so a failure
    // can be repeated.
    std::mt19937 random(27);
    std::shuffle(order.begin(), order.end(), random);
    for (const QString& name : order)
        touch(folder + "/" + name);
    // A split archive, its volumes written in reverse.
    for (const char* volume : {"ccc", "aac", "aab", "aaa"})
        if (QByteArray(volume) != "ccc")
            touch(folder + "/full_P_2024-03-01_12-00-00_lp.tgz.aes256." + volume);
    // Things that are not archives of ours.
    touch(folder + "/readme.txt");
    // These have the shape of an archive name but must be refused: month 13, an unknown prefix, a
    // folder, and a link to an ordinary file.
    touch(folder + "/full_P_2024-13-01_12-00-00_lp.tgz");
    touch(folder + "/zzzz_P_2024-04-01_12-00-00_lp.tgz");
    ASSERT_TRUE(QDir().mkdir(folder + "/vers_P_2024-05-01_12-00-00_lp.tgz"));
    ASSERT_TRUE(QFile::link(folder + "/readme.txt", folder + "/incr_P_2024-06-01_12-00-00_lp.tgz"));
    const auto before = snapshot(folder);

    project->fillArchivesArrayFromTargetFolder();

    EXPECT_EQ(names(*project), (QStringList{
                                   "full20230101000000x.tgz",
                                   "full_P_2023-12-31_23-59-59_lp.tgz",
                                   "full_P_2024-01-01_10-00-00_lp.tar.bfe",
                                   "incr_P_2024-01-02_10-00-00_lp.tgz",
                                   "full_P_2024-02-01_09-00-00_lp.tgz",
                                   "vers_P_2024-02-01_09-00-01_lp.tgz",
                                   "full_P_2024-03-01_12-00-00_lp.tgz.aes256.cnt3",
                                   "full_P_2024-11-01_00-00-00_lp.tgz",
                               }));
    // Compares contents as well as names, so an import that deleted, renamed or rewrote a file
    // would show here.
    EXPECT_EQ(snapshot(folder), before);
    // A second import adds nothing twice.
    project->fillArchivesArrayFromTargetFolder();
    // Seven single archives and the split one, whose three volumes count as one entry.
    EXPECT_EQ(project->archives().size(), 8u);
}

// In the repeated autumn hour the wall-clock stamps alone do not give the order: the files' times
// tell which 02:xx came first.
TEST_F(ArchiveProjectTest, ImportOrdersTheRepeatedHourByTheFilesTimes)
{
    auto project = projectInTemp(QStringLiteral("P"), bmIncremental);
    const QString folder = project->getAbsolutePathName();
    const auto utc = [](int hour, int minute) { return QDateTime(QDate(2024, 10, 27), QTime(hour, minute), Qt::UTC); };
    touch(folder + "/incr_P_2024-10-27_02-20-00_lp.tgz", utc(1, 20)); // second pass (CET)
    touch(folder + "/incr_P_2024-10-27_02-50-00_lp.tgz", utc(0, 50)); // first pass (CEST)
    touch(folder + "/incr_P_2024-10-27_02-10-00_lp.tgz", utc(0, 10)); // first pass (CEST)
    // Sorted by stamp alone the order would be 02-10, 02-20, 02-50. The file times are 00:10,
    // 00:50 and 01:20 UTC, so 02-20 belongs last.
    project->fillArchivesArrayFromTargetFolder();
    EXPECT_EQ(names(*project), (QStringList{"incr_P_2024-10-27_02-10-00_lp.tgz", "incr_P_2024-10-27_02-50-00_lp.tgz",
                                            "incr_P_2024-10-27_02-20-00_lp.tgz"}));
}

TEST_F(ArchiveProjectTest, RunnerHearsOfListChanges)
{
    auto runner = std::make_shared<RecordingRunner>();
    // The factory has to be in place before the project is created and returns the same runner
    // each time, so that the test can read what was recorded.
    CBackup::setRunnerFactory([runner](CBackup*) { return runner; });
    CBackup project(QStringLiteral("P"));
    project.addArchName(QStringLiteral("full_P_2024-01-01_10-00-00_lp.tgz"));
    project.addArchName(QString());
    project.removeAllArchNames();
    project.addItemFromDisk(m_dir.path());
    // Three notices for four calls: adding the empty name changes nothing and is not reported.
    EXPECT_EQ(runner->changes, (std::vector<int>{becArchiveListChanged, becArchiveListChanged, becItemsChanged}));
}

TEST_F(ArchiveProjectTest, DeletingByAnEmptyPrefixDeletesNothing)
{
    touch(m_dir.path() + "/a");
    // Each file name begins with the empty string, so without a special case this call would empty
    // the folder. A null and an empty prefix are both tried.
    CBackup::deleteFilesWithPrefix(m_dir.path(), QString());
    CBackup::deleteFilesWithPrefix(m_dir.path(), QStringLiteral(""));
    EXPECT_TRUE(QFile::exists(m_dir.path() + "/a"));
    // Shows that the function does delete by a real prefix, so the check above does not pass
    // merely because nothing ever happens.
    CBackup::deleteFilesWithPrefix(m_dir.path(), QStringLiteral("a"));
    EXPECT_FALSE(QFile::exists(m_dir.path() + "/a"));
}

TEST_F(ArchiveProjectTest, SetLocationResetsArchiveMarksOnlyForAKnownDevice)
{
    CBackup project(QStringLiteral("P"));
    const QString source = m_dir.path() + QStringLiteral("/s");
    touch(source);
    CBackupItem* item = project.addItemFromDisk(source);
    ASSERT_TRUE(item);
    item->setAttributes(item->attributes() | cbiaFromArchiveListing);
    const ILocationPtr unknown = ILocation::create();
    unknown->setDeviceType(-1);
    unknown->setPathFromMountPoint(QStringLiteral("x"));
    project.setLocation(unknown.get(), true);
    // With device type -1 the new location is taken over, as the next line shows, but the item's
    // mark stays. Only the location with a known type, further down, clears it.
    EXPECT_TRUE(item->attributes() & cbiaFromArchiveListing);
    EXPECT_EQ(project.location().getPathFromMountPoint(), "x");
    const ILocationPtr disk = ILocation::create();
    disk->setDeviceType(0);
    disk->setPathFromMountPoint(QStringLiteral("y"));
    project.setLocation(disk.get(), true);
    EXPECT_FALSE(item->attributes() & cbiaFromArchiveListing);
}

} // namespace

namespace {

// The mount trigger: only projects that want it, a scheduled one only after a failed build, and
// only for the destination's own volume.
TEST(ArchiveProjectMount, TriggerTable)
{
    // The third row is scheduled and its last build succeeded, so a mount does not start it; the
    // fourth differs only in the failed build and runs. The fifth wants the trigger, but another
    // volume was mounted.
    const struct {
        bool onMount;
        bool scheduled;
        bool lastFailed;
        bool sameVolume;
        bool runs;
    } cases[] = {
        {false, false, false, true, false}, {true, false, false, true, true},  {true, true, false, true, false},
        {true, true, true, true, true},     {true, false, false, false, false},
    };
    const ILocationPtr root = ILocation::create();
    root->setupWithMountPoint(QStringLiteral("/"));
    const QString rootUuid = root->getVolumeUUIDForced();
    for (const auto& c : cases) {
        CBackup project(QStringLiteral("P"));
        project.setProcessOnMount(c.onMount);
        CBackup::Schedule schedule;
        schedule.use = c.scheduled;
        project.setSchedule(schedule);
        project.setLastBuildFailed(c.lastFailed);
        project.location().setVolumeUUID(c.sameVolume ? rootUuid : QStringLiteral("OTHER-VOLUME"));
        // Without a mount point there is no volume to compare, so the answer is no in each row.
        EXPECT_FALSE(project.isNeedToProcessOnMount(QString()));
        if (c.runs && rootUuid.isEmpty())
            continue; // no volume UUID for "/" here: only the refusals can be checked
        EXPECT_EQ(project.isNeedToProcessOnMount(QStringLiteral("/")), c.runs)
            << c.onMount << c.scheduled << c.lastFailed << c.sameVolume;
    }
}

} // namespace
