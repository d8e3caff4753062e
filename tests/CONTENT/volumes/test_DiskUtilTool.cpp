// The bundle's "diskutil" tool: its verbs on a made-up device tree, refused names, APFS answers (and
// their simulation), and the tool as the program runs it from the bundle.
#include "../../platform/FakeBlockTree.h"
#include "DiskUtilTool.h"
#include "ICommon.h"
#include "IDiskUtil.h"
#include "TestSupport.h"

#include "platform/Bundle.h"
#include "platform/ProcessRunner.h"
#include "platform/PropertyList.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Checks a disk tool by handing argument lists to its run method and judging the exit status,
// standard output and error text that come back. The fixture tests share a block tree filled in
// SetUp and mount programs that do not exist, so a mount attempt ends in a failure report. The
// other tests use default options, a simulated APFS answer, or the executable of the bundle.
// Several feed the tool's output back into IDiskUtil, which checks writer and reader against each
// other. The bundle path and the simulation variable outlive a test, so the test that sets them
// also resets them.
struct ToolRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
    // Reads standard output as a property list. Output that holds no dictionary becomes an empty
    // map, so a caller sees missing keys and no separate parse error.
    QVariantMap plist() const
    {
        QVariant value;
        platform::PropertyList::fromData(out, &value);
        return value.toMap();
    }
};

// Both buffers belong to the returned ToolRun, so several runs on one tool object do not mix their
// output.
ToolRun runTool(DiskUtilTool& tool, const QStringList& arguments)
{
    ToolRun run;
    run.status = tool.run(arguments, &run.out, &run.err);
    return run;
}

// A machine made of folders: options names paths inside tree and mountRoot, so both must outlive
// each tool built from it.
class FakeMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests add no devices of their own. The names and values they expect, such as sdb1
        // with the UUID 1234-ABCD, must match what this call puts into the tree.
        testsupport::addRecordedMachine(tree);
        options.sysRoot = tree.sys();
        options.devRoot = tree.dev();
        options.asRoot = false;
        // A fresh, empty folder, which lets a test check afterwards that a failed mount left
        // nothing in it.
        options.mountRoot = mountRoot.path();
        // Nothing must be mounted for real: the programs it would run do not exist.
        options.mountProgram = options.umountProgram = options.udisksctlProgram = QStringLiteral("/nonexistent/tool");
    }

    testsupport::FakeBlockTree tree;
    QTemporaryDir mountRoot;
    DiskUtilTool::Options options;
};

// Answers the first entry with that device name, or an empty map. It serves whole disks and the
// Partitions list alike, since both name their entries by DeviceIdentifier.
QVariantMap entryOf(const QVariantList& list, const QString& device)
{
    for (const QVariant& value : list)
        if (value.toMap().value("DeviceIdentifier").toString() == device)
            return value.toMap();
    return {};
}

// Two containers. disk2 has three volumes and one group pairing disk2s1 (System) with disk2s2
// (Data), while disk2s3 (Preboot) is in no group. disk5 has no volumes and no VolumeGroups key at
// all, and serves as the case where a group search must find nothing.
const char* kSimulation = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Containers</key><array>
 <dict>
  <key>ContainerReference</key><string>disk2</string>
  <key>APFSContainerUUID</key><string>C-UUID</string>
  <key>Volumes</key><array>
   <dict><key>DeviceIdentifier</key><string>disk2s1</string><key>Name</key><string>Macintosh HD</string>
         <key>Roles</key><array><string>System</string></array><key>CapacityInUse</key><integer>15000000000</integer></dict>
   <dict><key>DeviceIdentifier</key><string>disk2s2</string><key>Name</key><string>Macintosh HD - Data</string>
         <key>Roles</key><array><string>Data</string></array><key>CapacityInUse</key><integer>200000000000</integer></dict>
   <dict><key>DeviceIdentifier</key><string>disk2s3</string><key>Name</key><string>Preboot</string>
         <key>Roles</key><array><string>Preboot</string></array><key>CapacityInUse</key><integer>300000000</integer></dict>
  </array>
  <key>VolumeGroups</key><array>
   <dict><key>APFSVolumeGroupUUID</key><string>G-UUID</string><key>Volumes</key><array>
     <dict><key>DeviceIdentifier</key><string>disk2s1</string><key>Role</key><string>System</string></dict>
     <dict><key>DeviceIdentifier</key><string>disk2s2</string><key>Role</key><string>Data</string></dict>
   </array></dict>
  </array>
 </dict>
 <dict><key>ContainerReference</key><string>disk5</string><key>Volumes</key><array/></dict>
</array></dict></plist>
)";

} // namespace

TEST_F(FakeMachine, ListOfDisksAndVolumes)
{
    DiskUtilTool tool(options);
    const ToolRun run = runTool(tool, {"list", "-plist"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QVariantMap list = run.plist();
    const QVariantList disks = list.value("AllDisksAndPartitions").toList();
    QStringList whole;
    for (const QVariant& disk : list.value("WholeDisks").toList())
        whole << disk.toString();
    EXPECT_TRUE(whole.contains("sdb"));
    EXPECT_TRUE(whole.contains("loop3"));
    // On Linux a zram device is compressed memory, so it must not be offered as a disk.
    EXPECT_FALSE(whole.contains("zram0"));
    EXPECT_TRUE(list.value("AllDisks").toList().contains("sdb1"));

    const QVariantMap sdb = entryOf(disks, "sdb");
    ASSERT_FALSE(sdb.isEmpty());
    // Size is in bytes: 2048 sectors of 512 bytes give 1048576.
    EXPECT_EQ(sdb.value("Size").toLongLong(), 2048 * 512);
    const QVariantMap stick = entryOf(sdb.value("Partitions").toList(), "sdb1");
    EXPECT_EQ(stick.value("VolumeName").toString(), "USB STICK");
    EXPECT_EQ(stick.value("VolumeUUID").toString(), "1234-ABCD");
    // The volume's ID comes from its file system, this one from the partition table. On an MBR
    // disk Linux forms it from the disk signature and the partition number, here 5c1e7d1a and 01.
    EXPECT_EQ(stick.value("DiskUUID").toString(), "5c1e7d1a-01");
    // The list leaves the key out for a volume that is not mounted, whereas "info" below gives it
    // as an empty string.
    EXPECT_FALSE(stick.contains("MountPoint"));
    // A disk without partitions carries its volume itself.
    const QVariantMap loop = entryOf(disks, "loop3");
    EXPECT_EQ(loop.value("VolumeName").toString(), "Backup Disc");
    EXPECT_FALSE(loop.contains("Partitions"));

    // The program reads it as its disk list.
    IDiskUtil util{QString()};
    ASSERT_TRUE(util.loadDiskUtilFullInfoFromData(run.out));
    // Starts as true so that the false expected below proves the lookup wrote the flag.
    bool mounted = true;
    EXPECT_EQ(util.getVolumeBSDNameByUUIDIsMounted("1234-ABCD", &mounted), "sdb1");
    EXPECT_FALSE(mounted);
    EXPECT_EQ(util.getVolumeBSDNameByUUIDIsMounted("b7e1a0f2-3c4d-4e5f-8a9b-0c1d2e3f4a5b"), "sda2");

    const ToolRun text = runTool(tool, {"list"});
    EXPECT_EQ(text.status, 0);
    EXPECT_TRUE(text.out.contains("/dev/sdb (external):")) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("USB STICK"));
}

TEST_F(FakeMachine, InformationOnOneVolume)
{
    DiskUtilTool tool(options);
    // The device is given with its /dev/ prefix and answered without it; the text run below gives
    // the bare name.
    const ToolRun run = runTool(tool, {"info", "-plist", "/dev/sdb1"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QVariantMap info = run.plist();
    EXPECT_EQ(info.value("DeviceIdentifier").toString(), "sdb1");
    EXPECT_EQ(info.value("ParentWholeDisk").toString(), "sdb");
    EXPECT_FALSE(info.value("WholeDisk").toBool());
    EXPECT_EQ(info.value("BusProtocol").toString(), "USB");
    EXPECT_EQ(info.value("VolumeUUID").toString(), "1234-ABCD");
    EXPECT_EQ(info.value("MediaName").toString(), "SanDisk Cruzer Blade");
    EXPECT_TRUE(info.value("Removable").toBool());
    EXPECT_EQ(info.value("MountPoint").toString(), "");
    EXPECT_FALSE(info.value("OSCanBeInstalled").toBool());

    const ToolRun text = runTool(tool, {"info", "sdb1"});
    ASSERT_EQ(text.status, 0);
    // The text form has its own keys, with spaces, and says "No" where the property list has a
    // boolean. Changing a label in the tool breaks this reader.
    const QVariantMap pairs = IDiskUtil::dictionaryFromInfoText(text.out);
    EXPECT_EQ(pairs.value("Device Identifier").toString(), "sdb1");
    EXPECT_EQ(pairs.value("Volume UUID").toString(), "1234-ABCD");
    EXPECT_EQ(pairs.value("Mounted").toString(), "No");
    EXPECT_EQ(pairs.value("OS Can Be Installed").toString(), "No");
    EXPECT_EQ(pairs.value("Protocol").toString(), "USB");

    // An unknown device and a missing one both end with 1.
    EXPECT_EQ(runTool(tool, {"info", "nosuchdisk"}).status, 1);
    EXPECT_EQ(runTool(tool, {"info"}).status, 1);
}

TEST_F(FakeMachine, NamesThatAreNoDeviceAreRefused)
{
    DiskUtilTool tool(options);
    // Covers path parts, shell text, unknown names, a missing name and an unknown verb. Some cases
    // put "force" or "-plist" before the name, so skipping an option must not skip the check of
    // the name.
    for (const QStringList& arguments : QList<QStringList>{
             {"mount", "../sdb1"}, {"mount", "sdb1/../../x"}, {"mount", "sdb1; rm -rf /"}, {"mountDisk", "nosuch"},
             {"unmount", "force", ".."}, {"unmountDisk", "-plist", "/dev/../sdb"}, {"mount"}, {"frobnicate", "sdb1"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const ToolRun run = runTool(tool, arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_FALSE(run.err.isEmpty());
    }
    const ToolRun plist = runTool(tool, {"mount", "-plist", "../sdb1"});
    EXPECT_EQ(plist.status, 1);
    EXPECT_FALSE(plist.plist().value("Success").toBool());
}

TEST_F(FakeMachine, MountingWithoutTheMounterFailsCleanly)
{
    DiskUtilTool tool(options);
    // sdb1 is a valid name, so this run gets past the refusals tested above and fails at the mount
    // programs instead.
    const ToolRun run = runTool(tool, {"mount", "-plist", "sdb1"});
    EXPECT_EQ(run.status, 1);
    const QVariantMap answer = run.plist();
    EXPECT_FALSE(answer.value("Success").toBool());
    EXPECT_TRUE(answer.value("Message").toString().startsWith("Volume on sdb1 failed to mount")) << run.out.toStdString();
    // A folder made for the mount attempt may not stay behind.
    EXPECT_TRUE(QDir(mountRoot.path()).isEmpty());

    // Nothing of the disk is mounted: unmounting it succeeds without running anything.
    const ToolRun unmount = runTool(tool, {"unmountDisk", "force", "sdb1"});
    EXPECT_EQ(unmount.status, 0);
    // The partition sdb1 was named, but the verb works on its whole disk, so the message speaks of
    // sdb.
    EXPECT_TRUE(unmount.out.contains("Unmount of all volumes on sdb was successful"));
}

TEST(DiskUtilTool, NoAPFSHere)
{
    // Default options name no simulation file, and then each apfs verb tried here has to fail,
    // with or without -plist.
    DiskUtilTool::Options options;
    DiskUtilTool tool(options);
    for (const QStringList& arguments : QList<QStringList>{{"apfs", "list"}, {"apfs", "groups", "disk2", "-plist"}}) {
        const ToolRun run = runTool(tool, arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_EQ(run.err, "Error: APFS is not available on this system\n");
    }
}

TEST(DiskUtilTool, SimulatedAPFSForTests)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("apfs.plist");
    ASSERT_TRUE(testsupport::writeFile(file, kSimulation));
    DiskUtilTool::Options options;
    options.apfsSimulationFile = file;
    DiskUtilTool tool(options);

    const ToolRun list = runTool(tool, {"apfs", "list", "disk2"});
    ASSERT_EQ(list.status, 0);
    EXPECT_TRUE(list.out.contains("|   APFS Volume Disk (Role):   disk2s1 (System)\n")) << list.out.toStdString();
    EXPECT_TRUE(list.out.contains("|   APFS Volume Disk (Role):   disk2s3 (Preboot)\n"));

    const ToolRun groups = runTool(tool, {"apfs", "groups", "disk2", "-plist"});
    ASSERT_EQ(groups.status, 0);
    QString system, data;
    // Asking for the Data volume must give both members of its group, not just the one asked for.
    EXPECT_TRUE(IDiskUtil::findGroupInList(groups.plist(), "disk2s2", &system, &data));
    EXPECT_EQ(system, "disk2s1");
    EXPECT_EQ(data, "disk2s2");
    // This container has no groups, and the null pointers show that a caller may ask without
    // wanting the names.
    const ToolRun other = runTool(tool, {"apfs", "groups", "disk5", "-plist"});
    EXPECT_FALSE(IDiskUtil::findGroupInList(other.plist(), "disk2s2", nullptr, nullptr));
}

TEST(DiskUtilTool, TheBundleToolAsTheProgramRunsIt)
{
    // The path of the tool is derived from the main bundle, so this must come before the first
    // IDiskUtil call.
    platform::Bundle::setMainBundlePath(testsupport::bundlePath());
    ASSERT_FALSE(IDiskUtil::diskutilToolPath().isEmpty());

    // Without the simulation: no role lines and no groups.
    EXPECT_TRUE(ICommon::getStringWithRoleForBSDName("disk2s1").isNull());
    QString system, data;
    EXPECT_FALSE(IDiskUtil::findGroup("/dev/disk2s2", &system, &data));

    QTemporaryDir dir;
    const QString file = dir.filePath("apfs.plist");
    ASSERT_TRUE(testsupport::writeFile(file, kSimulation));
    // The calls below take no file argument; the variable carries its path to the tool. The same
    // findGroup call failed a moment ago, so the variable alone makes the difference.
    qputenv("MV_DISKUTIL_APFS_PLIST", QFile::encodeName(file));
    // The line comes back as the tool printed it, with its indentation.
    EXPECT_EQ(IDiskUtil::getStringWithRoleForBSDName("disk2s1"), "    |   APFS Volume Disk (Role):   disk2s1 (System)");
    EXPECT_TRUE(IDiskUtil::findGroup("/dev/disk2s2", &system, &data));
    EXPECT_EQ(system, "disk2s1");
    EXPECT_EQ(data, "disk2s2");
    // Removed before the real list is read, so that the rest of the test and later tests see no
    // simulation.
    qunsetenv("MV_DISKUTIL_APFS_PLIST");

    // The list of this machine reads as a disk list.
    IDiskUtil util;
    ASSERT_TRUE(util.isDiskUtilFound());
    EXPECT_TRUE(util.reloadDiskUtilFullInfo());
    EXPECT_TRUE(util.diskUtilFullInfo().contains("AllDisksAndPartitions"));
    platform::Bundle::setMainBundlePath(QString());
}

TEST(DiskUtilTool, APathThatDoesNotExistIsAnErrorNamingIt)
{
    QTemporaryDir dir;
    // Neither the folder nor the entry inside it exists, and the error must still name the whole
    // path.
    const QString missing = dir.filePath("no such folder/inside");
    const QString existing = dir.path();
    struct Case {
        QStringList arguments;
        int status;
        QString namedInError; // empty: no error text
    };
    // A missing path fails for each verb here. An existing plain folder is enough for "info", but
    // it cannot be unmounted or have its ownership turned off, and those errors name it too.
    const Case cases[] = {
        {{"info", missing}, 1, missing},
        {{"info", "-plist", missing}, 1, missing},
        {{"enableOwnership", missing}, 1, missing},
        {{"disableOwnership", missing}, 1, missing},
        {{"unmount", missing}, 1, missing},
        {{"unmount", "-plist", "force", missing}, 1, missing},
        {{"info", existing}, 0, {}},
        {{"disableOwnership", existing}, 1, existing},
        {{"unmount", existing}, 1, existing},
    };
    DiskUtilTool tool{DiskUtilTool::Options()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ToolRun run = runTool(tool, c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        if (c.namedInError.isEmpty()) {
            EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        } else {
            EXPECT_TRUE(run.err.contains(c.namedInError.toUtf8())) << run.err.toStdString();
        }
        // With -plist a failure may still put an answer on standard output, so just the plain runs
        // must leave it empty.
        if (c.status != 0 && !c.arguments.contains("-plist")) {
            EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        }
    }
}

TEST(DiskUtilTool, HelpIsNoError)
{
    struct Case {
        QStringList arguments;
        int status;
        bool usageOnOutput; // else on error output
    };
    // Help that was asked for is a result: status 0, on standard output. The same usage text after
    // wrong use is an error: status 1, on error output. The other stream stays empty in both
    // cases.
    const Case cases[] = {
        {{"--help"}, 0, true}, {{"-help"}, 0, true}, {{"help"}, 0, true}, {{"-h"}, 0, true},
        {{}, 1, false},        {{"frobnicate"}, 1, false},
    };
    DiskUtilTool tool{DiskUtilTool::Options()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ToolRun run = runTool(tool, c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE((c.usageOnOutput ? run.out : run.err).startsWith("Usage:  diskutil"));
        EXPECT_TRUE((c.usageOnOutput ? run.err : run.out).isEmpty());
        EXPECT_TRUE((c.usageOnOutput ? run.out : run.err).contains("enableOwnership <path>"));
    }
}

// The executable of the bundle answers with the same exit status and error text.
TEST(DiskUtilTool, TheBundleToolExitsNonZeroForAMissingPath)
{
    const QString program = testsupport::bundlePath() + "/Contents/Resources/diskutil";
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    QTemporaryDir dir;
    const QString missing = dir.filePath("gone");
    struct Case {
        QStringList arguments;
        int status;
    };
    const Case cases[] = {
        {{"info", missing}, 1},
        {{"enableOwnership", missing}, 1},
        {{"--help"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        platform::ProcessRequest procRequest(program, c.arguments);
        // Keeps error output apart from standard output; the check below looks for the path in the
        // error text alone.
        procRequest.outputMode = platform::ProcessRequest::OutputMode::Separate;
        const platform::RunResult run = platform::ProcessRunner::run(procRequest, 60000);
        // An exit code means something only after a normal exit, so a crash or a timeout stops the
        // test here.
        ASSERT_TRUE(run.result.exitedNormally());
        EXPECT_EQ(run.result.exitCode, c.status) << run.err.toStdString();
        if (c.status != 0) {
            EXPECT_TRUE(run.err.contains(missing.toUtf8())) << run.err.toStdString();
        }
    }
}
