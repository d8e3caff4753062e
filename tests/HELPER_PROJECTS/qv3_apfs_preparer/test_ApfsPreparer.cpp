// The bundle's APFS preparer, run for real: its whole road over the bundle diskutil's APFS
// simulation (volumes bound from content folders, as root), and on a real Linux destination.
#include "ApfsPreparer.h"

#include "ScopedImages.h"
#include "TestSupport.h"

#include "platform/MountTable.h"
#include "platform/ProcessRunner.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString preparer()
{
    return testsupport::bundlePath() + QStringLiteral("/Contents/Resources/qv3_apfs_preparer");
}

// The default of -1 stands until runPreparer fills in a real exit code; the lines hold the output
// without its blank lines.
struct PreparerRun {
    int exitCode = -1;
    QStringList lines;
};

// Runs the tool to its end and returns its exit code and output. With a simulation path the tool
// works on that property list; without one, as in the usage and ext4 tests, the variable is taken
// out of its environment.
PreparerRun runPreparer(const QStringList& arguments, const QString& simulation = QString())
{
    platform::ProcessRequest request(preparer(), arguments);
    request.outputMode = platform::ProcessRequest::OutputMode::Separate;
    // Unsetting matters as much as setting: a value inherited from the shell that started the
    // tests would otherwise reach a run meant to go without a simulation.
    if (simulation.isEmpty())
        request.unsetEnv(QStringLiteral("MV_DISKUTIL_APFS_PLIST"));
    else
        request.setEnv(QStringLiteral("MV_DISKUTIL_APFS_PLIST"), simulation);
    const platform::RunResult run = platform::ProcessRunner::run(request, 120000);
    PreparerRun result;
    result.exitCode = run.result.exitCode;
    // Skipping empty parts drops the piece after the last newline as well as blank lines, so the
    // expected lists below hold printed text only.
    result.lines = QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return result;
}

// Builds one volume entry of the simulated APFS list. The system volumes are given a mount point,
// because the tool is called with that path; the Preboot and Recovery volumes to be mounted are
// given a content folder instead, passed after an empty mount point.
QVariantMap volume(const QString& device, const QString& name, const QString& role, const QString& uuid,
                   const QString& mountPoint = QString(), const QString& content = QString())
{
    QVariantMap map = {{QStringLiteral("DeviceIdentifier"), device}, {QStringLiteral("Name"), name},
                       {QStringLiteral("Roles"), QVariantList{role}}, {QStringLiteral("APFSVolumeUUID"), uuid},
                       {QStringLiteral("CapacityInUse"), 1000}};
    // The key is left out when there is no mount point, so an unmounted volume has no MountPoint
    // entry at all rather than an empty one. ContentFolder follows the same rule.
    if (!mountPoint.isEmpty())
        map.insert(QStringLiteral("MountPoint"), mountPoint);
    if (!content.isEmpty())
        map.insert(QStringLiteral("ContentFolder"), content);
    return map;
}

// Builds one container entry; its UUID is derived from the reference, so disk7 gets disk7-UUID.
// The group list starts empty, which lets the volume-group test count what a run added.
QVariantMap container(const QString& reference, const QVariantList& volumes)
{
    return {{QStringLiteral("ContainerReference"), reference},
            {QStringLiteral("APFSContainerUUID"), reference + QStringLiteral("-UUID")},
            {QStringLiteral("Volumes"), volumes},
            {QStringLiteral("VolumeGroups"), QVariantList()}};
}

// The work folder that the preparer made, read from its mount-point line.
QString workFolder(const QStringList& lines)
{
    // Cut at spaces, the line has "d3or_d:" as field 0 and "points:" as field 4, so field 5 is the
    // source mount point. Dropping its last path part turns /tmp/x/src_mp into /tmp/x. This relies
    // on a work path without spaces.
    for (const QString& line : lines)
        if (line.startsWith(QLatin1String("d3or_d: Preboot volume mount points: ")))
            return line.section(QLatin1Char(' '), 5, 5).section(QLatin1Char('/'), 0, -2);
    // Without a mount-point line the result is empty. A test that builds paths from it has to
    // check for that, or let expectCleanedUp fail on it.
    return {};
}

// Gives each simulated run its own temporary folder, which holds the simulation file, the two
// system folders and the content folders. A test first makes its folders, then calls
// writeSimulation, then runPreparer with m_simulation, and last compares the output, the files and
// the rewritten simulation.
class ApfsPreparerRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp at once and GoogleTest then leaves out the test body, so the
        // paths below stay empty without harm. TearDown still runs.
        if (!testsupport::isRoot())
            GTEST_SKIP() << "the preparer mounts volumes as root";
        ASSERT_TRUE(m_dir.isValid());
        // Only the path is set here; the file exists once a test has called writeSimulation.
        m_simulation = m_dir.path() + QStringLiteral("/apfs.plist");
        m_src = folder(QStringLiteral("Source System"));
        m_dst = folder(QStringLiteral("Dest System"));
    }
    // Mounts left by a failed test must go before m_dir is destroyed, because its destructor
    // deletes the tree and would otherwise run into folders that are still mounted on. GoogleTest
    // calls TearDown before it destroys the fixture.
    void TearDown() override { testsupport::undoMountsAndLoopsUnder(m_dir.path()); }

    // Makes the folder with its missing parents, so "content/src-preboot" needs no separate call
    // for "content". A folder that is already there is kept.
    QString folder(const QString& name) const
    {
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }
    // Replaces the whole simulation with these containers. It returns void because the ASSERT
    // macros can only be used in such a function.
    void writeSimulation(const QVariantList& containers)
    {
        ASSERT_TRUE(platform::PropertyList::writeFile(m_simulation, QVariantMap{{QStringLiteral("Containers"), containers}}));
    }
    // Fills in an expected list with the paths of this run: with the work folder /tmp/x,
    // "(W/dst_mp/DST-UUID)" becomes "(/tmp/x/dst_mp/DST-UUID)".
    QStringList expanded(const QStringList& lines, const QString& work) const
    {
        QStringList result;
        // The line is a copy because replace changes it in place. "W/" goes first: the temporary
        // folder has a random name that may itself end in W, and a path already put in for {src}
        // would then be changed too.
        for (QString line : lines)
            result << line.replace(QStringLiteral("W/"), work + QLatin1Char('/'))
                          .replace(QStringLiteral("{src}"), m_src)
                          .replace(QStringLiteral("{dst}"), m_dst);
        return result;
    }
    // Nothing stays mounted from the content folders, and the work folder is gone.
    void expectCleanedUp(const QString& work) const
    {
        // The first check covers mounts under the fixture's folder; the loop below covers mounts
        // in the work folder, wherever the tool made it.
        EXPECT_TRUE(testsupport::mountsUnder(m_dir.path()).isEmpty());
        platform::MountTable table;
        ASSERT_TRUE(table.load());
        // Each string starts with the empty string, so an empty work path makes each entry of the
        // mount table fail. A run that never printed its mount points therefore does not pass as
        // cleaned up.
        for (const platform::MountInfo& mount : table.entries())
            EXPECT_FALSE(mount.mountPoint.startsWith(work)) << mount.mountPoint.toStdString();
        EXPECT_FALSE(QFileInfo::exists(work));
    }

    QTemporaryDir m_dir;
    QString m_simulation, m_src, m_dst;
};

} // namespace

TEST(ApfsPreparerNames, DevicesAreWholeTokensAndContainersTheirFirstNumber)
{
    // The container is the part up to the end of the first number: disk12s1s1 gives disk12, not
    // disk12s1. A name that does not begin with disk and a number gives an empty string.
    EXPECT_EQ(ApfsPreparer::containerForVolume(QStringLiteral("disk3s5")), "disk3");
    EXPECT_EQ(ApfsPreparer::containerForVolume(QStringLiteral("disk12s1s1")), "disk12");
    EXPECT_EQ(ApfsPreparer::containerForVolume(QStringLiteral("loop3")), "");
    const QString line = QStringLiteral("    |   APFS Volume Disk (Role):   disk3s10 (Preboot)");
    // disk3s1 is also the beginning of disk3s10, so a plain substring search would accept the
    // wrong volume. The empty name is refused for the same reason, as it is contained in any line.
    EXPECT_TRUE(ApfsPreparer::lineNamesDevice(line, QStringLiteral("disk3s10")));
    EXPECT_FALSE(ApfsPreparer::lineNamesDevice(line, QStringLiteral("disk3s1")));
    EXPECT_FALSE(ApfsPreparer::lineNamesDevice(line, QString()));
}

TEST(ApfsPreparerTool, WithoutTwoArgumentsItShowsItsUsage)
{
    const PreparerRun run = runPreparer({QStringLiteral("/only")});
    // The usage case has its own code, 255; the tests below get 1 from a destination that is not
    // APFS and from a run that was not completed.
    EXPECT_EQ(run.exitCode, 255);
    ASSERT_FALSE(run.lines.isEmpty());
    EXPECT_EQ(run.lines.first(), "d3or_i: qv3_apfs_preparer, ver. 4.3.5");
    EXPECT_TRUE(run.lines.contains(QStringLiteral("   CleanVolume (optional) - key for target container CLEANING "
                                                  "(<Src_APFS_volume> must be '-')")));
}

TEST(ApfsPreparerTool, ARealLinuxDestinationIsNotApfs)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "loop mounts need root";
    // Both images are mounted for real and must stay so during the run, so they live until the end
    // of the test. No simulation is passed here.
    testsupport::ScopedLoopImage source(QStringLiteral("Prep Source"), QStringLiteral("Prep Source"));
    testsupport::ScopedLoopImage target(QStringLiteral("Prep Target"), QStringLiteral("Prep Target"));
    ASSERT_TRUE(source.isMounted() && target.isMounted()) << target.error().toStdString();
    const PreparerRun run = runPreparer({source.mountPoint(), target.mountPoint()});
    EXPECT_EQ(run.exitCode, 1);
    // The whole output is these two lines: the tool stops at the file system check, before it
    // announces any Preboot work.
    EXPECT_EQ(run.lines, (QStringList{QStringLiteral("d3or_e: device: %1, fs: ext4").arg(target.deviceName()),
                                      QStringLiteral("d3or_e: Destination is not APFS!")}));
}

// Source and destination lie in different containers, so two Preboot volumes get mounted. The
// destination has no Recovery volume, and the run has to create one.
TEST_F(ApfsPreparerRun, APlainCloneGetsPrebootAndANewRecovery)
{
    const QString srcPreboot = folder(QStringLiteral("content/src-preboot"));
    const QString srcRecovery = folder(QStringLiteral("content/src-recovery"));
    const QString dstPreboot = folder(QStringLiteral("content/dst-preboot"));
    // Inside Preboot and Recovery the files lie in a folder named after the UUID of the system
    // volume they belong to. The copy must therefore land under DST-UUID, not under SRC-UUID.
    ASSERT_TRUE(testsupport::writeFile(srcPreboot + QStringLiteral("/SRC-UUID/boot.efi"), "boot"));
    ASSERT_TRUE(testsupport::writeFile(srcRecovery + QStringLiteral("/SRC-UUID/BaseSystem.dmg"), "recovery"));
    // The source's Preboot is disk7s10: disk7s1 must not be taken for it.
    writeSimulation({container(QStringLiteral("disk7"),
                               {volume("disk7s1", "Mac Src", "System", "SRC-UUID", m_src),
                                volume("disk7s10", "Preboot", "Preboot", "P7-UUID", {}, srcPreboot),
                                volume("disk7s3", "Recovery", "Recovery", "R7-UUID", {}, srcRecovery)}),
                     container(QStringLiteral("disk8"),
                               {volume("disk8s1", "Mac Dst", "System", "DST-UUID", m_dst),
                                volume("disk8s2", "Preboot", "Preboot", "P8-UUID", {}, dstPreboot)})});

    const PreparerRun run = runPreparer({m_src, m_dst}, m_simulation);
    const QString work = workFolder(run.lines);
    // An empty work path would turn W/src_mp into /src_mp and bury the real cause in a long
    // difference, so the test stops here and shows the output.
    ASSERT_FALSE(work.isEmpty()) << run.lines.join('\n').toStdString();
    const QStringList expected = expanded(
        {"d3or_p: Preboot APFS volume preparing...",
         "d3or_d: Source and destination: {src} (disk7s1), {dst} (disk8s1)",
         "d3or_d: Preboot volume mount points: W/src_mp W/dst_mp",
         "d3or_i: Source Preboot:",
         "d3or_o: Source Preboot mount",
         "d3or_i: Destination Preboot:",
         "d3or_o: Mount Destination Preboot",
         "d3or_d: -- Destination Preboot volume -------",
         "d3or_d: (W/dst_mp/DST-UUID)",
         "d3or_d: Preboot volume UID folder was not found",
         "d3or_d: Preboot volume UID folder was created: DST-UUID",
         "d3or_d: -- Source Preboot volume -------",
         "d3or_d: (W/src_mp/SRC-UUID)",
         "d3or_d: Preboot volume UID folder was found",
         "d3or_d: terminationStatus 0",
         "d3or_o: Copy Preboot volume content",
         "d3or_o: Update Preboot content",
         "d3or_o: Unmount Source Preboot",
         "d3or_o: Unmount Destination Preboot",
         "d3or_p: Recovery APFS volume preparing...",
         "d3or_d: Source and destination: {src} (disk7s1), {dst} (disk8s1)",
         "d3or_d: Preboot volume mount points: W/src_mp W/dst_mp",
         "d3or_d: Source Recovery:",
         "d3or_o: Source Recovery Mount",
         "d3or_d: Destination Recovery:",
         "d3or_o: Create Destination Recovery",
         "d3or_d: disk8s3",
         "d3or_o: Unmount after creation",
         "d3or_o: Create Destination Recovery",
         "d3or_d: -- Destination Recovery volume -------",
         "d3or_d: (W/dst_mp/DST-UUID)",
         "d3or_d: Recovery volume UID folder was not found",
         "d3or_d: Recovery volume UID folder was created: DST-UUID",
         "d3or_d: -- Source Recovery volume -------",
         "d3or_d: (W/src_mp/SRC-UUID)",
         "d3or_d: Recovery volume UID folder was found",
         "d3or_d: terminationStatus 0",
         "d3or_o: Copy Recovery volume content",
         "d3or_o: Source Recovery Unmount",
         "d3or_o: Destination Recovery Unmount",
         "d3or_p: APFS Accessory volumes preparing: Succeeded."},
        work);
    // The lists are compared as a whole, so an extra, missing or moved line fails. That holds the
    // order too: the destination's UID folder is made before the source's is looked up, and
    // Preboot is unmounted before the Recovery step begins.
    EXPECT_EQ(run.lines, expected) << run.lines.join('\n').toStdString();
    EXPECT_EQ(run.exitCode, 0);
    // The simulated volume is bound from this folder, so the copied file can be read here after
    // the unmount.
    EXPECT_EQ(testsupport::readFile(dstPreboot + QStringLiteral("/DST-UUID/boot.efi")), "boot");
    // The destination had disk8s1 and disk8s2, so the created Recovery is disk8s3. The test gave
    // it no content folder; its files are found in a folder of that name beside the simulation
    // file.
    EXPECT_EQ(testsupport::readFile(m_dir.path() + QStringLiteral("/disk8s3/DST-UUID/BaseSystem.dmg")), "recovery");
    expectCleanedUp(work);
}

// With both systems in disk7, one Preboot and one Recovery serve both sides. SRC-UUID and DST-UUID
// are then sibling folders under W/src_mp, and W/dst_mp is named in the output but not mounted.
TEST_F(ApfsPreparerRun, OneContainerSharesOnePrebootMount)
{
    const QString preboot = folder(QStringLiteral("content/preboot"));
    // This folder stays empty on purpose: the source has no Recovery files to copy. The run still
    // makes DST-UUID there, reports the missing source folder as information, prints no copy line
    // and ends as succeeded.
    const QString recovery = folder(QStringLiteral("content/recovery"));
    ASSERT_TRUE(testsupport::writeFile(preboot + QStringLiteral("/SRC-UUID/boot.efi"), "boot"));
    writeSimulation({container(QStringLiteral("disk7"),
                               {volume("disk7s1", "Mac Src", "System", "SRC-UUID", m_src),
                                volume("disk7s2", "Preboot", "Preboot", "P7-UUID", {}, preboot),
                                volume("disk7s3", "Recovery", "Recovery", "R7-UUID", {}, recovery),
                                volume("disk7s4", "Mac Dst", "System", "DST-UUID", m_dst)})});
    const PreparerRun run = runPreparer({m_src, m_dst}, m_simulation);
    const QString work = workFolder(run.lines);
    const QStringList expected = expanded(
        {"d3or_p: Preboot APFS volume preparing...",
         "d3or_d: Source and destination: {src} (disk7s1), {dst} (disk7s4)",
         "d3or_d: Preboot volume mount points: W/src_mp W/dst_mp",
         "d3or_i: Source Preboot:",
         "d3or_o: Source Preboot mount",
         "d3or_d: -- Destination Preboot volume -------",
         "d3or_d: (W/src_mp/DST-UUID)",
         "d3or_d: Preboot volume UID folder was not found",
         "d3or_d: Preboot volume UID folder was created: DST-UUID",
         "d3or_d: -- Source Preboot volume -------",
         "d3or_d: (W/src_mp/SRC-UUID)",
         "d3or_d: Preboot volume UID folder was found",
         "d3or_d: terminationStatus 0",
         "d3or_o: Copy Preboot volume content",
         "d3or_o: Update Preboot content",
         "d3or_o: Unmount Source Preboot",
         "d3or_i: Destination Preboot not currently mounted",
         "d3or_p: Recovery APFS volume preparing...",
         "d3or_d: Source and destination: {src} (disk7s1), {dst} (disk7s4)",
         "d3or_d: Preboot volume mount points: W/src_mp W/dst_mp",
         "d3or_d: Source Recovery:",
         "d3or_o: Source Recovery Mount",
         "d3or_d: -- Destination Recovery volume -------",
         "d3or_d: (W/src_mp/DST-UUID)",
         "d3or_d: Recovery volume UID folder was not found",
         "d3or_d: Recovery volume UID folder was created: DST-UUID",
         "d3or_d: -- Source Recovery volume -------",
         "d3or_d: (W/src_mp/SRC-UUID)",
         "d3or_i: Recovery volume UID folder was not found",
         "d3or_o: Source Recovery Unmount",
         "d3or_i: Destination Recovery not currently mounted",
         "d3or_p: APFS Accessory volumes preparing: Succeeded."},
        work);
    EXPECT_EQ(run.lines, expected) << run.lines.join('\n').toStdString();
    EXPECT_EQ(run.exitCode, 0);
    // The file was copied within one volume, from SRC-UUID to DST-UUID beside it.
    EXPECT_EQ(testsupport::readFile(preboot + QStringLiteral("/DST-UUID/boot.efi")), "boot");
    expectCleanedUp(work);
}

TEST_F(ApfsPreparerRun, ADestinationWithoutPrebootAndNoWayToMakeOneIsNotCompleted)
{
    // The source has no Preboot at all: nothing can be mounted or copied, and the verdict says so.
    writeSimulation({container(QStringLiteral("disk7"), {volume("disk7s1", "Mac Src", "System", "SRC-UUID", m_src)}),
                     container(QStringLiteral("disk8"), {volume("disk8s1", "Mac Dst", "System", "DST-UUID", m_dst)})});
    const PreparerRun run = runPreparer({m_src, m_dst}, m_simulation);
    EXPECT_EQ(run.lines.last(), "d3or_p: APFS Accessory volumes preparing: Not completed");
    EXPECT_EQ(run.exitCode, 1);
    // A run that fails must also remove its work folder and leave nothing mounted.
    expectCleanedUp(workFolder(run.lines));
}

// The destination starts as the single volume disk8s1. The run keeps it as the Data half and adds
// disk8s2 as the System half, then pairs them in a group.
TEST_F(ApfsPreparerRun, ASourceGroupGetsADestinationGroupMadeFromTheVolume)
{
    const QString preboot = folder(QStringLiteral("content/preboot"));
    ASSERT_TRUE(testsupport::writeFile(preboot + QStringLiteral("/SRC-UUID/boot.efi"), "boot"));
    writeSimulation({container(QStringLiteral("disk7"),
                               {volume("disk7s1", "Mac Src", "System", "SRC-UUID", m_src),
                                volume("disk7s2", "Preboot", "Preboot", "P7-UUID", {}, preboot)}),
                     container(QStringLiteral("disk8"), {volume("disk8s1", "Backup - Data", "Data", "DST-UUID", m_dst)})});
    const PreparerRun run = runPreparer({m_src, m_dst, QStringLiteral("SourceDoubleVolume")}, m_simulation);
    // Only the group step is compared line by line. The two lines with "::" carry the resulting
    // devices as JSON, with empty mount points.
    const QStringList head = run.lines.mid(0, 5);
    EXPECT_EQ(head, (QStringList{"d3or_d: Source double-volume", "d3or_p: APFS Volume Group preparing...",
                                 "d3or_d: Dest group created: System disk8s2 and Data disk8s1",
                                 "d3or_i: ::{\"DestSystemVolume\" : {\"name\" : \"disk8s2\", \"mountPoint\" : \"\"}}",
                                 "d3or_i: ::{\"DestDataVolume\" : {\"name\" : \"disk8s1\", \"mountPoint\" : \"\"}}"}))
        << run.lines.join('\n').toStdString();
    QVariantMap simulation;
    // The run writes its changes back to the simulation file, so reading it again shows what was
    // really made, apart from what the output claims.
    ASSERT_TRUE(platform::PropertyList::readDictionary(m_simulation, &simulation));
    // Index 1 is disk8, the second container written above. A missing entry gives an empty map
    // here, so the checks below fail instead of reading past the end.
    const QVariantMap dest = simulation.value(QStringLiteral("Containers")).toList().value(1).toMap();
    QStringList names;
    for (const QVariant& v : dest.value(QStringLiteral("Volumes")).toList())
        names << v.toMap().value(QStringLiteral("Name")).toString();
    // The volume named "- Data" became the Data volume; the System volume drops that ending.
    EXPECT_TRUE(names.contains(QStringLiteral("Backup - Data")));
    EXPECT_TRUE(names.contains(QStringLiteral("Backup")));
    // The container was written with no groups, so the one counted here was made by this run.
    EXPECT_EQ(dest.value(QStringLiteral("VolumeGroups")).toList().size(), 1);
    expectCleanedUp(workFolder(run.lines));
}

TEST_F(ApfsPreparerRun, CleaningDeletesTheAccessoryAndDataVolumesOnly)
{
    writeSimulation({container(QStringLiteral("disk8"),
                               {volume("disk8s1", "Mac Dst", "System", "DST-UUID", m_dst),
                                volume("disk8s2", "Preboot", "Preboot", "P-UUID"),
                                volume("disk8s3", "Data", "Data", "D-UUID"),
                                volume("disk8s4", "VM", "VM", "V-UUID")})});
    // For cleaning, the source must be "-", as the usage text says; only the destination names the
    // container to work on.
    const PreparerRun run = runPreparer({QStringLiteral("-"), m_dst, QStringLiteral("CleanVolume")}, m_simulation);
    // The expected code is 1 even though the volumes are deleted, so the result is judged by the
    // simulation read back below, not by the exit code.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.lines.contains(QStringLiteral("d3or_p: Deleting disk8s2(Preboot)...")));
    EXPECT_TRUE(run.lines.contains(QStringLiteral("d3or_p: Unmount disk8s3(Data)...")));
    QVariantMap simulation;
    ASSERT_TRUE(platform::PropertyList::readDictionary(m_simulation, &simulation));
    const QVariantList left = simulation.value(QStringLiteral("Containers")).toList().value(0).toMap()
                                  .value(QStringLiteral("Volumes")).toList();
    // Four volumes went in, and Preboot, Data and VM must be gone. The size is asserted first
    // because first() may not be called on an empty list.
    ASSERT_EQ(left.size(), 1) << run.lines.join('\n').toStdString();
    EXPECT_EQ(left.first().toMap().value(QStringLiteral("DeviceIdentifier")).toString(), "disk8s1");
}
