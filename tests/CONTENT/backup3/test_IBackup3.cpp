/*
 * Exercises IBackup3 through its public interface: defaults, sources, scheduling, excludes, folder
 * layout, restore paths, the choice of the project folder, runs on mount, and duplication. The
 * layout tests mostly compare computed path strings, so their locations name folders that need not
 * exist. Tests that depend on what is on disk build it in a QTemporaryDir, because the answer
 * changes with what lies there. Later checks in a test often rely on state left by earlier ones,
 * so the statements cannot be freely reordered. Tests of volumes, project folders and duplication
 * run on Backup3Fixture instead of a bare project.
 */
#include "Backup3TestSupport.h"
#include "FakeBackup3DiskImage.h"

#include "platform/Clock.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using backup3test::Backup3Fixture;
using backup3test::RecordingPane;

namespace {

// Builds a fixed-disk location from an absolute path without looking at the disk. The mount point
// is "/", so "/home/ann" is stored as "home/ann" relative to it. A tag of -1 stands for a location
// that has not been numbered yet.
ILocationPtr plainLocation(const QString& fullPath, qint64 tag = -1, const QString& displayName = QString())
{
    ILocationPtr location = ILocation::create();
    location->setMountPoint(QStringLiteral("/"));
    // For the root itself the relative path stays unset, which is how the wrapper name tests get a
    // location without a last path component.
    if (fullPath != QLatin1String("/"))
        location->setPathFromMountPoint(fullPath.mid(1));
    location->setDeviceType(ldtFixed);
    // An empty name is not passed on, so a location without a display name is tested as one where
    // it was never set.
    if (!displayName.isEmpty())
        location->setDisplayName(displayName);
    location->setTag(tag);
    return location;
}

// A disk image whose attachment the test decides.
using FakeProjectImage = FakeBackup3DiskImage;

} // namespace

TEST(IBackup3, DefaultsOfANewProject)
{
    IBackup3 p;
    EXPECT_EQ(p.name(), QStringLiteral("New backup3 project"));
    EXPECT_TRUE(p.fileName().isNull());
    EXPECT_EQ(p.color(), QColor(154, 154, 154));
    EXPECT_EQ(p.color().alpha(), 255);
    EXPECT_EQ(p.getScheduleIntervalType(), 2);
    EXPECT_EQ(p.getScheduleTimeHH(), 18);
    EXPECT_EQ(p.getScheduleTimeMM(), 30);
    EXPECT_EQ(p.getScheduleWeekDay(), 31);
    EXPECT_EQ(p.getScheduleMonthDay(), 1);
    EXPECT_EQ(p.getScheduleTimeInterval(), 0);
    EXPECT_FALSE(p.isScheduled());
    EXPECT_TRUE(p.isTargetChanged());
    EXPECT_TRUE(p.isBootable());
    EXPECT_TRUE(p.modified());
    EXPECT_EQ(p.backup3Type(), -1);
    EXPECT_DOUBLE_EQ(p.DIMaxSizeCustomValue(), 1.0);
    EXPECT_TRUE(p.isUseAdminPrivilegesForPass(-1));
    EXPECT_TRUE(p.isScheduleProcessStartIfLate());
    EXPECT_EQ(p.systemExcludeListType(), 4);
    EXPECT_FALSE(p.isReady());
    EXPECT_FALSE(p.needRestore());
    // With no folder name stored, the getter answers with the project name instead of a null
    // string.
    EXPECT_EQ(p.projectBackupFolder(), p.name());
}

// Tags are handed out from 1 as sources are added, and they later become part of the wrapper
// folder names. A null location or a second one with the same path is refused and leaves the list
// as it was.
TEST(IBackup3, SourcesGetTagsAndEqualOnesAreRefused)
{
    IBackup3 p;
    EXPECT_FALSE(p.addSrcLocation(nullptr));
    ASSERT_TRUE(p.addSrcLocation(plainLocation("/home/ann/Documents")));
    EXPECT_EQ(p.srcLocations().at(0)->getTag(), 1);
    EXPECT_FALSE(p.addSrcLocation(plainLocation("/home/ann/Documents")));
    ASSERT_TRUE(p.addSrcLocation(plainLocation("/home/ann/Music")));
    EXPECT_EQ(p.srcLocations().at(1)->getTag(), 2);
    EXPECT_FALSE(p.deleteSrcLocationByIndex(-1));
    // Two sources are present, so 2 is the first index past the end.
    EXPECT_FALSE(p.deleteSrcLocationByIndex(2));
    EXPECT_TRUE(p.deleteSrcLocationByIndex(0));
    EXPECT_EQ(p.srcLocations().size(), 1);

    // One source is left from above, so 255 more make 256. Every add has to succeed, which shows
    // that the list does not stop at 255 entries.
    for (int i = 0; i < 255; ++i)
        ASSERT_TRUE(p.addSrcLocation(plainLocation(QStringLiteral("/data/%1").arg(i))));
    EXPECT_EQ(p.srcLocations().size(), 256);
    // No destination was set in this test, so sources alone are enough for both readiness checks.
    EXPECT_TRUE(p.isReady());
    EXPECT_TRUE(p.isReadyForInterface());
}

// Without the start-if-late option a run starts only from 1 to 9 minutes after its date. From 10
// minutes on it is skipped and the next date moves past the present. With the option, any of the
// tested delays above zero starts the run.
TEST(IBackup3, ScheduleTestOnTimeAndLate)
{
    const QDateTime next(QDate(2024, 5, 1), QTime(18, 30));
    const struct {
        int minutesLate;
        bool startIfLate;
        bool expected;
        bool nextMoves;
    } cases[] = {
        {-1, false, false, false}, {0, false, false, false}, {1, false, true, false},  {9, false, true, false},
        {10, false, false, true},  {30, false, false, true}, {0, true, false, false},  {1, true, true, false},
        {600, true, true, false},
    };
    for (const auto& c : cases) {
        // For 10 minutes late this gives 18:40 against a planned 18:30, the first delay in the
        // table that is skipped.
        const QDateTime now = next.addSecs(c.minutesLate * 60);
        // The installed clock shows the same moment that is passed as an argument, so code reading
        // either one agrees. The clock must be declared before the ScopedClock that points to it,
        // because locals are destroyed in reverse order.
        platform::ManualClock clock(now);
        platform::ScopedClock installed(&clock);
        // A new project for each row, since a skipped run changes the stored next date and would
        // spoil the following rows.
        IBackup3 p;
        p.setScheduled(true);
        p.setScheduleProcessStartIfLate(c.startIfLate);
        p.setNextProcessDate(next);
        EXPECT_EQ(p.isTimeToProcessDate(now), c.expected) << c.minutesLate << " " << c.startIfLate;
        // A run that is due leaves the date alone; the test itself moves it only when it gives up
        // a late run.
        EXPECT_EQ(p.getNextProcessDate() != next, c.nextMoves) << c.minutesLate;
        if (c.nextMoves) {
            EXPECT_GT(p.getNextProcessDate(), now);
        }
    }

    // One minute late would be due for a scheduled project, so the refusal here comes from the
    // schedule being off.
    IBackup3 off;
    off.setNextProcessDate(next);
    EXPECT_FALSE(off.isTimeToProcessDate(next.addSecs(60)));
    // An invalid present time never counts as due, even with the schedule on and no next date
    // stored.
    IBackup3 noDate;
    noDate.setScheduled(true);
    EXPECT_FALSE(noDate.isTimeToProcessDate(QDateTime()));
}

// The first query of a scheduled project without a next date fills it in and answers no. At 12:00
// the default time of 18:30 is still ahead, so the computed date falls on the same day.
TEST(IBackup3, ScheduleTestComputesAMissingNextDate)
{
    platform::ManualClock clock(QDateTime(QDate(2024, 5, 1), QTime(12, 0))); // a Wednesday
    platform::ScopedClock installed(&clock);
    IBackup3 p;
    p.setScheduled(true);
    p.setScheduleProcessStartIfLate(false);
    EXPECT_FALSE(p.isTimeToProcessDate(clock.now()));
    EXPECT_EQ(p.getNextProcessDate(), QDateTime(QDate(2024, 5, 1), QTime(18, 30)));
}

// The new-custom-size code is a message rather than a state: its number goes to
// DIMaxSizeCustomValue, and the last working state stays at the pair stored before it.
TEST(IBackup3, BDIWorkingStateCodeEightCarriesTheCustomSize)
{
    IBackup3 p;
    p.setBDILastWorkingState({kBDIStateImageFull, 1.5});
    EXPECT_EQ(p.BDIlastWorkingState(), (BDIWorkingState{kBDIStateImageFull, 1.5}));
    p.setBDILastWorkingState({kBDIWorkingStateNewCustomSize, 50.0});
    EXPECT_DOUBLE_EQ(p.DIMaxSizeCustomValue(), 50.0);
    EXPECT_EQ(p.BDIlastWorkingState(), (BDIWorkingState{kBDIStateImageFull, 1.5}));
}

// Every setting checked here is first moved away from its default, so that a value which survives
// can be told from one that was reset. Name, file name, UUID, sources, excludes, the cutting type
// and count, and the admin privileges flag survive; destination, schedule and options do not.
TEST(IBackup3, SetToDefaultKeepsIdentitySourcesAndExcludes)
{
    IBackup3 p;
    p.setName("Photos");
    p.setFileName("Photos_U");
    p.setUUID("U");
    p.addSrcLocation(plainLocation("/home/ann/Photos"));
    p.addPathToExcludePathList("/home/ann/Photos/tmp");
    p.setBackupCuttingType(2);
    p.setBackupCuttingCount(5);
    p.setUseAdminPrivileges(false);
    p.setDestLocation(plainLocation("/media/disk"));
    p.setColor(Qt::red);
    p.setScheduled(true);
    p.setScheduleTimeHHMM(3, 4);
    p.setOptionDelete(true);
    p.setExcludeInvisible(true);
    p.setExcludePattern("*.tmp");
    p.setBackupTargetType(2);
    p.setExtendedAttrsProcessType(2);
    p.setLastProcessFolder("b3_2024-01-01_00-00-00");

    p.setToDefault();
    EXPECT_EQ(p.name(), "Photos");
    EXPECT_EQ(p.fileName(), "Photos_U");
    EXPECT_EQ(p.UUID(), "U");
    EXPECT_EQ(p.srcLocations().size(), 1);
    EXPECT_EQ(p.excludePathList(), QStringList{"/home/ann/Photos/tmp"});
    EXPECT_EQ(p.backupCuttingType(), 2);
    EXPECT_EQ(p.backupCuttingCount(), 5);
    EXPECT_FALSE(p.isUseAdminPrivilegesForPass(-1));
    EXPECT_EQ(p.destLocation(), nullptr);
    EXPECT_EQ(p.lastStateChange(), kB3StateChangeOutside);
    EXPECT_EQ(p.color(), IBackup3::defaultColor());
    EXPECT_FALSE(p.isScheduled());
    EXPECT_EQ(p.getScheduleTimeHH(), 18);
    // The reset value differs from the 0 of a new project, so code that resets a project cannot
    // count on getting a freshly constructed one.
    EXPECT_EQ(p.getScheduleTimeInterval(), 240);
    EXPECT_EQ(p.options(), 0u);
    EXPECT_EQ(p.excludeSwitches(), 0u);
    EXPECT_TRUE(p.getExcludePattern().isNull());
    EXPECT_EQ(p.backupTargetType(), 0);
    EXPECT_EQ(p.extendedAttrsProcessType(), 0);
    EXPECT_TRUE(p.lastProcessFolder().isNull());
    EXPECT_DOUBLE_EQ(p.DIMaxSizeCustomValue(), 0.0);
}

// The list ignores null and repeated paths. Lookups distinguish a path that is itself listed from
// a folder that has a listed path below it.
TEST(IBackup3, ExcludePathList)
{
    IBackup3 p;
    EXPECT_FALSE(p.isPathInExcludePathList("/a"));
    p.addPathToExcludePathList(QString());
    EXPECT_EQ(p.excludePathCount(), 0);
    p.addPathToExcludePathList("/Users/me/Documents/a");
    p.addPathToExcludePathList("/Users/me/Documents/a");
    EXPECT_EQ(p.excludePathCount(), 1);
    p.addPathToExcludePathList("/Users/me/Documents/b");
    EXPECT_TRUE(p.isPathInExcludePathList("/Users/me/Documents/b"));
    EXPECT_TRUE(p.isPathChildInExcludePathList("/Users/me/Documents"));
    // The path is in the list itself but has nothing listed below it, and a path is not its own
    // child.
    EXPECT_FALSE(p.isPathChildInExcludePathList("/Users/me/Documents/a"));

    p.removePathesFromExcludePathListWithPrefix("/Users/me/Documents");
    EXPECT_EQ(p.excludePathList(), QStringList{"/Users/me/Documents/b"});
    p.removePathFromExcludePathList("/Users/me/Documents/b");
    EXPECT_EQ(p.excludePathCount(), 0);

    // "DocumentsOld" begins with the same characters as "Documents" but is a sibling. The child
    // test therefore has to compare whole path components, not just a string prefix.
    p.addPathToExcludePathList("/Users/me/DocumentsOld");
    EXPECT_FALSE(p.isPathChildInExcludePathList("/Users/me/Documents"));
    p.cleanEaxcludePathList();
    EXPECT_EQ(p.excludePathList(), QStringList{"/Users/me/DocumentsOld"}); // kept although missing
}

// ---- Layout

TEST(IBackup3Layout, WrapperFolderNames)
{
    const struct {
        const char* path;
        qint64 tag;
        const char* display;
        const char* expected;
    } cases[] = {
        {"/Users/me/Documents", 3, "", "Documents.wrp3"},
        {"/", 1, "Macintosh HD", "Macintosh HD.wrp1"},
        {"/", 2, "", "noName.wrp2"},
        {"/", 4, "odd/label", "odd_label.wrp4"},
        {"/data/with [brackets]", 7, "", "with [brackets].wrp7"},
    };
    // The root has no last component, so its display name is used, or "noName" when that is empty.
    // A slash in the label becomes "_", as in "odd_label.wrp4", since otherwise the name would
    // describe two nested folders.
    for (const auto& c : cases)
        EXPECT_EQ(IBackup3::topLevelItemWrapperLocation(*plainLocation(c.path, c.tag, c.display)), c.expected) << c.path;
    ILocationPtr empty = ILocation::create();
    empty->setTag(5);
    EXPECT_EQ(IBackup3::topLevelItemWrapperLocation(*empty), "noName.wrp5");
    // This variant gets a name instead of a location and has no label to fall back on, so "/"
    // turns into "ROOT".
    EXPECT_EQ(IBackup3::topLevelItemWrapperNameTag("/", 1), "ROOT.wrp1");
    EXPECT_EQ(IBackup3::topLevelItemWrapperNameTag("Docs", 2), "Docs.wrp2");
}

// Version folders are recognised by name alone, so the pattern has to be strict. A suffix counts
// from 2, because the unsuffixed folder is the first; "_0" and "_1" are refused. A name with a
// path in front and the temporary work folder are refused as well.
TEST(IBackup3Layout, VersionFolderNames)
{
    const QDateTime date(QDate(2024, 5, 1), QTime(18, 30, 0));
    EXPECT_EQ(IBackup3::generateNewArchiveFolder(date), "b3_2024-05-01_18-30-00");
    const struct {
        const char* name;
        bool expected;
    } names[] = {{"b3_2024-05-01_18-30-00", true},  {"b3_2024-05-01_18-30-00_2", true},
                 {"b3_2024-05-01_18-30-00_17", true}, {"b3_2024-05-01_18-30-00_1", false},
                 {"b3_2024-05-01_18-30-00_0", false}, {"b3_2024-05-01_18-30", false},
                 {"../b3_2024-05-01_18-30-00", false}, {"QV3ProcessTemporaryFolder", false}};
    for (const auto& n : names)
        EXPECT_EQ(IBackup3::isArchiveFolderName(n.name), n.expected) << n.name;
}

TEST(IBackup3Layout, ARepeatedVersionNameGetsASuffix)
{
    // When daylight saving ends, an hourly run meets the names of the hour before again.
    QTemporaryDir dir;
    // In zones where summer time ends that night, 02:10 occurs twice, and both runs format to the
    // same name.
    const QDateTime date(QDate(2024, 10, 27), QTime(2, 10, 0));
    const QString plain = IBackup3::generateNewArchiveFolder(date);
    EXPECT_EQ(IBackup3::generateFreeArchiveFolderInFolder(date, dir.path()), plain);
    ASSERT_TRUE(QDir().mkdir(dir.filePath(plain)));
    EXPECT_EQ(IBackup3::generateFreeArchiveFolderInFolder(date, dir.path()), plain + "_2");
    // The search has to test for any entry of that name, not only for folders, because a file
    // blocks creating the folder just as well.
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(plain + "_2"), "a file takes the name too"));
    EXPECT_EQ(IBackup3::generateFreeArchiveFolderInFolder(date, dir.path()), plain + "_3");
    // The names generated and the names recognised must stay in step, or a suffixed version would
    // not be seen as a version.
    EXPECT_TRUE(IBackup3::isArchiveFolderName(plain + "_3"));
}

// Follows the paths of a run: destination, project folder, temporary work folder, then one wrapper
// for each source. Links point to the same wrapper inside the last finished version. Null strings
// mark whatever cannot be built.
TEST(IBackup3Layout, WorkAndLinkFolders)
{
    IBackup3 p;
    p.setDestLocation(plainLocation("/media/disk/Backups"));
    p.addSrcLocation(plainLocation("/home/ann/Documents"));
    p.addSrcLocation(plainLocation("/home/bob/Documents"));

    // Without a stored folder name there is no work folder, though the name stands in elsewhere.
    EXPECT_TRUE(p.destFolderPath().isNull());
    EXPECT_EQ(p.projectBackupFolder(), p.name());

    p.setProjectBackupFolder("Docs_U");
    const QString work = p.destFolderPath();
    EXPECT_EQ(work, "/media/disk/Backups/Docs_U/QV3ProcessTemporaryFolder");
    // Passes count from 0 while wrappers carry the tag of the source, so pass 0 gives
    // "Documents.wrp1" here. Both sources end in "Documents", and only the tag separates them.
    EXPECT_EQ(p.destFolderPathForPassWorkFolderPath(0, work), work + "/Documents.wrp1");
    EXPECT_EQ(p.destFolderPathForPassWorkFolderPath(1, work), work + "/Documents.wrp2");
    // An index past the last source, a negative index and a null work folder each give a null
    // path, so a caller cannot end up with a path relative to nothing.
    EXPECT_TRUE(p.destFolderPathForPassWorkFolderPath(2, work).isNull());
    EXPECT_TRUE(p.destFolderPathForPassWorkFolderPath(-1, work).isNull());
    EXPECT_TRUE(p.destFolderPathForPassWorkFolderPath(0, QString()).isNull());
    EXPECT_EQ(p.srcFolderPathForPass(1), "/home/bob/Documents");
    EXPECT_EQ(p.sourcePathForPass(0), "/home/ann/Documents");
    // This one returns the work folder itself, without the wrapper that
    // destFolderPathForPassWorkFolderPath adds.
    EXPECT_EQ(p.destPathForPass(0), work);

    // The first run has no link destination.
    EXPECT_TRUE(p.linkFolderPathForPass(0).isNull());
    EXPECT_TRUE(p.linkFolderPath().isNull());
    p.setLastProcessFolder("b3_2024-05-01_18-30-00");
    // Pass 1 must link to its own wrapper of the earlier version, or files would be compared with
    // those of the other Documents folder.
    EXPECT_EQ(p.linkFolderPathForPass(1), "/media/disk/Backups/Docs_U/b3_2024-05-01_18-30-00/Documents.wrp2");
    EXPECT_EQ(p.linkFolderPath(), "/media/disk/Backups/Docs_U/b3_2024-05-01_18-30-00");
    EXPECT_TRUE(p.linkFolderPathForPass(2).isNull());

    // Names that would leave the project folder are never used as folders.
    p.setLastProcessFolder("../elsewhere");
    EXPECT_TRUE(p.linkFolderPathForPass(0).isNull());
    p.setProjectBackupFolder("../../etc");
    EXPECT_TRUE(p.destFolderPath().isNull());
}

// Once the image is attached, its root takes the place of the project folder: "/media/disk/Docs_U"
// becomes "/run/mv/image", and "Docs_U" no longer appears in the path.
TEST(IBackup3Layout, AttachedDiskImageHoldsTheProjectFolder)
{
    IBackup3 p;
    p.setDestLocation(plainLocation("/media/disk"));
    p.addSrcLocation(plainLocation("/home/ann/Documents"));
    p.setProjectBackupFolder("Docs_U");
    p.setLastProcessFolder("b3_2024-05-01_18-30-00");
    p.setBackupTargetType(kB3TargetDiskImage);
    auto image = std::make_shared<FakeProjectImage>();
    p.setBDI(image);
    // Not attached: the destination's own folder.
    EXPECT_EQ(p.destFolderPath(), "/media/disk/Docs_U/QV3ProcessTemporaryFolder");
    EXPECT_FALSE(p.isBDICurrentlyActivated());
    // Setting the content folder on the shared image is enough to count as attached. The project
    // still holds the same object, so the change shows at once in its paths.
    image->content = "/run/mv/image";
    EXPECT_TRUE(p.isBDICurrentlyActivated());
    EXPECT_EQ(p.destFolderPath(), "/run/mv/image/QV3ProcessTemporaryFolder");
    EXPECT_EQ(p.linkFolderPathForPass(0), "/run/mv/image/b3_2024-05-01_18-30-00/Documents.wrp1");
    EXPECT_TRUE(p.isDestDiskImageForPass(0));
}

// ---- Restore paths

TEST(IBackup3Restore, DestinationFoldersOfEachRule)
{
    QTemporaryDir dir;
    const QString chosen = dir.filePath("chosen");
    ASSERT_TRUE(QDir().mkpath(chosen));
    const QString version = "/media/disk/P/b3_2024-05-01_18-30-00";
    const ILocationPtr photosA = plainLocation(dir.filePath("home/ann/Photos"), 1);
    const ILocationPtr photosB = plainLocation(dir.filePath("home/bob/Photos"), 2);

    IBackup3 p;
    // Two top-level items of the same name go under their wrapper folders.
    p.setRestoreData({{version + "/Photos.wrp1/Photos", photosA, true, {}},
                      {version + "/Photos.wrp2/photos", photosB, true, {}}});
    p.setRestorePath(chosen);
    EXPECT_TRUE(p.needRestore());
    // The items are named "Photos" and "photos" and the question asks for "PHOTOS": the comparison
    // ignores case, since such names collide on file systems that do not distinguish it.
    EXPECT_TRUE(p.isNotUniqueRestoreFirstFolder("PHOTOS"));
    EXPECT_EQ(p.restoreSrcFolderPathForPass(0), version + "/Photos.wrp1/Photos");
    EXPECT_EQ(p.restoreDestFolderPathForPass(0), chosen + "/Photos.wrp1");
    EXPECT_EQ(p.restoreDestFolderPathForPass(1), chosen + "/Photos.wrp2");
    // Asking for a destination also creates it; nothing else in the test makes this folder.
    EXPECT_TRUE(QFileInfo(chosen + "/Photos.wrp2").isDir());
    EXPECT_TRUE(p.restoreDestFolderPathForPass(2).isNull());
    EXPECT_TRUE(p.sourcePathForPass(0).isNull());
    EXPECT_TRUE(p.destPathForPass(0).isNull());

    // Two items below one top-level folder of one source clash with nothing: straight in, as the
    // folder alone would go.
    p.setRestoreData({{version + "/Photos.wrp1/Photos/a.jpg", photosA, false, 1},
                      {version + "/Photos.wrp1/Photos/2024/May", photosA, true, 2}});
    EXPECT_FALSE(p.isNotUniqueRestoreFirstFolder("Photos"));
    EXPECT_EQ(p.restoreDestFolderPathForPass(0), chosen + "/Photos");
    // The item May lies two levels below, so its parent is "Photos/2024". The item a.jpg lies one
    // level below and lands directly in "Photos".
    EXPECT_EQ(p.restoreDestFolderPathForPass(1), chosen + "/Photos/2024");
    // The same name from two sources does.
    p.setRestoreData({{version + "/Photos.wrp1/Photos/a.jpg", photosA, false, 1},
                      {version + "/Photos.wrp2/Photos", photosB, true, {}}});
    EXPECT_TRUE(p.isNotUniqueRestoreFirstFolder("Photos"));
    // A clash puts the wrapper in front. The file keeps its "Photos" folder inside it, while the
    // whole folder in the next check brings its own name and needs only the wrapper.
    EXPECT_EQ(p.restoreDestFolderPathForPass(0), chosen + "/Photos.wrp1/Photos");
    EXPECT_EQ(p.restoreDestFolderPathForPass(1), chosen + "/Photos.wrp2");

    // One of them alone goes straight into the chosen folder.
    p.setRestoreData({{version + "/Photos.wrp1/Photos", photosA, true, {}}});
    EXPECT_FALSE(p.isNotUniqueRestoreFirstFolder("Photos"));
    EXPECT_EQ(p.restoreDestFolderPathForPass(0), chosen);

    // A file three levels below its top-level item, back to where it came from.
    p.setRestorePath(QString());
    p.setRestoreData({{version + "/Photos.wrp1/Photos/2024/May/img.jpg", photosA, false, 3}});
    const QString back = p.restoreDestFolderPathForPass(0);
    // Three levels down from Photos are 2024, May and img.jpg. Dropping the file name leaves
    // "2024/May" below the original source folder.
    EXPECT_EQ(back, dir.filePath("home/ann/Photos/2024/May"));
    EXPECT_TRUE(QFileInfo(back).isDir());

    // The same item into the chosen folder keeps its folders up to the top-level item.
    p.setRestorePath(chosen);
    EXPECT_EQ(p.restoreDestFolderPathForPass(0), chosen + "/Photos/2024/May");

    // A top-level item back to its place: the parent of the source.
    p.setRestorePath(QString());
    p.setRestoreData({{version + "/Photos.wrp1/Photos", photosA, true, {}}});
    // Restoring Photos into its parent puts it back in place; using the source path itself would
    // nest it as Photos/Photos.
    EXPECT_EQ(p.restoreDestFolderPathForPass(0), dir.filePath("home/ann"));

    // Items without their path or source, and names that climb out, give no folder.
    p.setRestoreData({{QString(), photosA, true, {}}, {version + "/x.wrp1/x", nullptr, true, {}},
                      {version + "/Photos.wrp1/../../etc/x", photosA, false, 2}});
    EXPECT_TRUE(p.restoreSrcFolderPathForPass(0).isNull());
    EXPECT_TRUE(p.restoreSrcFolderPathForPass(1).isNull());
    EXPECT_TRUE(p.restoreDestFolderPathForPass(1).isNull());
    EXPECT_TRUE(p.restoreDestFolderPathForPass(2).isNull());
    EXPECT_TRUE(p.isNotUniqueRestoreFirstFolder("x"));
}

// ---- Project folder of a run

class ProjectFolderTest : public Backup3Fixture {};

// Walks through the choice of the folder in one root: first free, then an existing folder, then a
// file in the way, then a folder claimed by this project, and last one claimed by another.
TEST_F(ProjectFolderTest, APlainFileWhereTheFolderBelongsIsReportedAndTheChoiceSticks)
{
    QTemporaryDir root;
    IBackup3 p;
    p.setName("Docs");
    p.setUUID("U-1");
    p.setFileName("Docs_U-1");

    // Nothing there: the file name; a folder there: used as it is.
    ProjectFolderChoice choice = p.chooseProjectBackupFolderInRoot(root.path());
    EXPECT_EQ(choice.folderName, "Docs_U-1");
    EXPECT_FALSE(choice.exists);
    EXPECT_FALSE(choice.blocked);
    // With no info file in it, an existing folder under the expected name is accepted.
    ASSERT_TRUE(QDir().mkdir(root.filePath("Docs_U-1")));
    choice = p.chooseProjectBackupFolderInRoot(root.path());
    EXPECT_TRUE(choice.exists);
    EXPECT_FALSE(choice.blocked);
    ASSERT_TRUE(QDir().rmdir(root.filePath("Docs_U-1")));

    // A plain file in the way: a numbered folder, and the user is told.
    ASSERT_TRUE(testsupport::writeFile(root.filePath("Docs_U-1"), "not a folder"));
    ASSERT_TRUE(testsupport::writeFile(root.filePath("Docs1"), "taken too"));
    // The numbered names are built from the project name, not from the file name. "Docs1" is taken
    // by a file, so the search goes on to "Docs2".
    choice = p.chooseProjectBackupFolderInRoot(root.path());
    EXPECT_TRUE(choice.blocked);
    EXPECT_FALSE(choice.exists);
    EXPECT_EQ(choice.folderName, "Docs2");
    EXPECT_EQ(choice.path, root.filePath("Docs2"));
    EXPECT_TRUE(choice.report.contains(root.filePath("Docs_U-1")));
    EXPECT_TRUE(choice.report.contains(root.filePath("Docs2")));

    // The run claims the folder; the next run finds it again instead of making Docs3 with a full copy.
    ASSERT_TRUE(QDir().mkdir(choice.path));
    // The ProjectUUID in this file is what ties the folder to the project. It must match the UUID
    // set above for the next call to take the folder as its own.
    ASSERT_TRUE(platform::PropertyList::writeFile(choice.path + "/qv3info.plist",
                                                  QVariantMap{{"ProjectUUID", QStringLiteral("U-1")}}));
    p.setProjectBackupFolder(choice.folderName);
    const ProjectFolderChoice again = p.chooseProjectBackupFolderInRoot(root.path());
    EXPECT_TRUE(again.blocked);
    EXPECT_TRUE(again.exists);
    EXPECT_EQ(again.folderName, "Docs2");
    // The file is still in the way, so the report is repeated although a folder was found.
    EXPECT_FALSE(again.report.isEmpty());

    // A folder of another project under that name is not taken.
    ASSERT_TRUE(platform::PropertyList::writeFile(choice.path + "/qv3info.plist",
                                                  QVariantMap{{"ProjectUUID", QStringLiteral("OTHER")}}));
    // "Docs2" is still the stored folder name, but the UUID in its info file outranks that, so the
    // search moves on to the next number.
    EXPECT_EQ(p.chooseProjectBackupFolderInRoot(root.path()).folderName, "Docs3");
}

// The link leads to a real folder and is still treated like a file in the way, because following
// it would place the backup outside the chosen root.
TEST_F(ProjectFolderTest, ASymbolicLinkIsNoProjectFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir().mkdir(root.filePath("elsewhere")));
    ASSERT_TRUE(QFile::link(root.filePath("elsewhere"), root.filePath("Docs_U")));
    IBackup3 p;
    p.setName("Docs");
    p.setFileName("Docs_U");
    const ProjectFolderChoice choice = p.chooseProjectBackupFolderInRoot(root.path());
    EXPECT_TRUE(choice.blocked);
    EXPECT_EQ(choice.folderName, "Docs1");
}

// Adds one condition at a time: a destination, the folder, a readable property list, and the
// matching UUID. The path stays null until the last of them holds, so a caller never gets the info
// file of another project.
TEST_F(ProjectFolderTest, InfoPathOnlyForThisProjectsFolder)
{
    QTemporaryDir root;
    IBackup3 p;
    p.setUUID("U-2");
    p.setProjectBackupFolder("Docs_U-2");
    EXPECT_TRUE(p.QV3InfoPath().isNull());
    p.setDestLocation(locationAt(root.path()));
    EXPECT_TRUE(p.QV3InfoPath().isNull());
    const QString folder = root.filePath("Docs_U-2");
    ASSERT_TRUE(QDir().mkdir(folder));
    EXPECT_TRUE(p.QV3InfoPath().isNull());
    ASSERT_TRUE(testsupport::writeFile(folder + "/qv3info.plist", "not a property list"));
    EXPECT_TRUE(p.QV3InfoPath().isNull());
    ASSERT_TRUE(platform::PropertyList::writeFile(folder + "/qv3info.plist", QVariantMap{{"ProjectUUID", "OTHER"}}));
    EXPECT_TRUE(p.QV3InfoPath().isNull());
    ASSERT_TRUE(platform::PropertyList::writeFile(folder + "/qv3info.plist", QVariantMap{{"ProjectUUID", "U-2"}}));
    EXPECT_EQ(p.QV3InfoPath(), folder + "/qv3info.plist");
}

// ---- Mounts and removable volumes

class OnMountTest : public Backup3Fixture {};

// The volume must belong to the project and on-mount runs must be switched on. A schedule normally
// takes precedence, but a failed last run lets the mount start another one.
TEST_F(OnMountTest, RunsOnlyForItsOwnRemovableVolumes)
{
    addUsbVolume("Backup Disk", "/media/ann/Backup Disk", "USB-DEST");
    addUsbVolume("Camera", "/media/ann/Camera", "USB-CAM");

    IBackup3 p;
    p.setDestLocation(locationAt("/media/ann/Backup Disk/B"));
    p.addSrcLocation(locationAt("/home/ann"));
    // Only the destination lies on a USB volume; the source under /home/ann does not count.
    EXPECT_EQ(p.removableLocationCountWithExtDest(nullptr), 1);
    EXPECT_EQ(p.removableLocationList().size(), 1);
    // The given location stands in for the project's own destination instead of being added to it,
    // as the count would otherwise be 2.
    EXPECT_EQ(p.removableLocationCountWithExtDest(locationAt("/media/ann/Camera")), 1);

    const struct {
        const char* name;
        bool onMount;
        bool scheduled;
        bool lastFailed;
        const char* mounted;
        bool expected;
    } cases[] = {
        {"switch off", false, false, false, "/media/ann/Backup Disk", false},
        {"unscheduled", true, false, false, "/media/ann/Backup Disk", true},
        {"scheduled, last run fine", true, true, false, "/media/ann/Backup Disk", false},
        {"scheduled, last run failed", true, true, true, "/media/ann/Backup Disk", true},
        {"another volume", true, false, false, "/media/ann/Camera", false},
    };
    for (const auto& c : cases) {
        // All three flags are set for each row, because the same project is reused and would
        // otherwise carry over values from the row before.
        p.setProcessOnMount(c.onMount);
        p.setScheduled(c.scheduled);
        p.setLastProcessFailed(c.lastFailed);
        EXPECT_EQ(p.isNeedToProcessOnMount(c.mounted), c.expected) << c.name;
    }

    // A source volume mounted while the destination is not: no run.
    IBackup3 q;
    q.setProcessOnMount(true);
    // The project has no locations yet, so no mounted volume can concern it.
    EXPECT_FALSE(q.isNeedToProcessOnMount("/media/ann/Camera"));
    ILocationPtr gone = ILocation::create();
    // No volume with this UUID was added to the fixture, so the destination is known but not
    // mounted. The mounted source alone must not start a run that has nowhere to write.
    gone->setVolumeUUID("USB-GONE");
    gone->setDeviceType(ldtUSB);
    q.setDestLocation(gone);
    q.addSrcLocation(locationAt("/media/ann/Camera/DCIM"));
    EXPECT_FALSE(q.isNeedToProcessOnMount("/media/ann/Camera"));
}

// ---- Duplication

class DuplicateTest : public Backup3Fixture {};

// A copy takes over the settings but not the run state. Schedule details are copied with the
// switch off, so the copy does not start running unnoticed beside the original. The on-mount
// switch, the last version and the project folder are not carried over either, which keeps the
// copy from linking to or writing into the original's backup.
TEST_F(DuplicateTest, NamesCopiesUniquelyAndLeavesTheScheduleOff)
{
    IBackup3Container list;
    RecordingPane pane;
    list.setInterfaceController(&pane);
    IBackup3* x = list.createNewBackup3("X");
    x->setScheduled(true);
    x->setScheduleIntervalType(CBSchedDaily);
    x->setScheduleTimeHHMM(7, 15);
    x->setScheduleWeekDay(3);
    x->setScheduleMonthDay(9);
    x->setScheduleTimeInterval(45);
    x->setDestLocation(plainLocation("/media/disk"));
    x->addSrcLocation(plainLocation("/home/ann/Documents"));
    x->addPathToExcludePathList("/home/ann/Documents/tmp");
    x->setExcludePattern("*.o");
    x->setExcludeByPattern(true);
    x->setIncludePattern("*.c");
    x->setIncludeByPattern(true);
    x->setOptionDelete(true);
    x->setBackupCuttingType(1);
    x->setBackupCuttingCount(3);
    x->setBackupCuttingCountItem(2);
    x->setUseAdminPrivileges(false);
    x->setProcessOnMount(true);
    x->setLastProcessFolder("b3_2024-05-01_18-30-00");
    x->setColor(Qt::blue);

    IBackup3* first = x->duplicateProject();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name(), "X-copy");
    // The first copy has no number and counting starts at 1 with the second. Each call adds to the
    // list, because the names already there decide the next free one.
    EXPECT_EQ(x->duplicateProject()->name(), "X-copy1");
    EXPECT_EQ(x->duplicateProject()->name(), "X-copy2");
    // The original and three copies make 4, and the newest copy, at index 3, becomes the current
    // project.
    EXPECT_EQ(list.countOfBackups3(), 4);
    EXPECT_EQ(list.currentBackup3(), list.backup3ByIndex(3));

    EXPECT_FALSE(first->isScheduled());
    EXPECT_EQ(first->getScheduleIntervalType(), CBSchedDaily);
    EXPECT_EQ(first->getScheduleTimeHH(), 7);
    EXPECT_EQ(first->getScheduleTimeMM(), 15);
    EXPECT_EQ(first->getScheduleWeekDay(), 3);
    EXPECT_EQ(first->getScheduleMonthDay(), 9);
    EXPECT_EQ(first->getScheduleTimeInterval(), 45);
    EXPECT_NE(first->UUID(), x->UUID());
    // The file name is made from the new name and the new UUID, so it cannot coincide with that of
    // the original.
    EXPECT_EQ(first->fileName(), "X-copy_" + first->UUID());
    EXPECT_EQ(first->color(), QColor(Qt::blue));
    ASSERT_NE(first->destLocation(), nullptr);
    // The destination is a separate object with the same path, so changing it in the copy leaves
    // the original alone.
    EXPECT_NE(first->destLocation(), x->destLocation());
    EXPECT_EQ(first->destLocation()->getUnverifiedFullPath(), "/media/disk");
    ASSERT_EQ(first->srcLocations().size(), 1);
    EXPECT_EQ(first->srcLocations().at(0)->getTag(), 1);
    EXPECT_EQ(first->excludePathList(), x->excludePathList());
    EXPECT_EQ(first->getExcludePattern(), "*.o");
    EXPECT_TRUE(first->isExcludeByPattern());
    // Exclude patterns are copied, but the include pattern and its switch are not.
    EXPECT_FALSE(first->isIncludeByPattern());
    EXPECT_TRUE(first->getIncludePattern().isNull());
    EXPECT_TRUE(first->isOptionDelete());
    EXPECT_EQ(first->backupCuttingType(), 1);
    EXPECT_EQ(first->backupCuttingCount(), 3);
    EXPECT_EQ(first->backupCuttingCountItem(), 2);
    EXPECT_FALSE(first->isUseAdminPrivilegesForPass(-1));
    EXPECT_FALSE(first->isProcessOnMount());
    EXPECT_TRUE(first->lastProcessFolder().isNull());
    EXPECT_TRUE(first->storedProjectBackupFolder().isNull());
    // A source added to the copy does not reuse a tag of the copied sources.
    ASSERT_TRUE(first->addSrcLocation(plainLocation("/home/ann/Music")));
    // The copied source kept tag 1, so numbering has to continue after it; starting again at 1
    // would give two sources the same tag.
    EXPECT_EQ(first->srcLocations().at(1)->getTag(), 2);

    // A project with a null name that belongs to no list gives a null pointer, so callers have to
    // check the result.
    IBackup3 unnamed;
    unnamed.setName(QString());
    EXPECT_EQ(unnamed.duplicateProject(), nullptr);
}
