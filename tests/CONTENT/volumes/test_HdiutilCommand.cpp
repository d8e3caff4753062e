// The disk-image tool as the application runs it: the executable in the bundle, argument arrays,
// passwords on standard input, exit statuses and property lists.
#include "platform/MountPoints.h"
#include "platform/MountTable.h"
#include "platform/ProcessRunner.h"
#include "platform/PropertyList.h"

#include "ScopedImages.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>

using platform::MountPoints;
using testsupport::loopDevicesUnder;
using testsupport::mountsUnder;
using platform::ProcessRunner;
using platform::ProcessRequest;
using platform::PropertyList;

namespace {

// Runs the bundle's hdiutil executable as a child process and checks its exit status and output
// together with what it leaves on disk, in the mount table and among the loop devices. The fixture
// tests need root, and each has its own work and state folder. Their usual path is create, attach,
// use the volume, detach, with the mount point read from the property list that attach prints.
// Whatever stays attached is undone before the work folder is removed. The command-line tests
// attach nothing and look mainly at how wrong use and unfit files are refused.
QString toolPath()
{
    return testsupport::bundlePath() + QStringLiteral("/Contents/Resources/hdiutil");
}

struct ToolRun {
    // -1 stands for a tool that did not exit normally, a value that none of the tests expects.
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Waits for the tool to end, for at most 180000 ms, which is three minutes. The input goes to its
// standard input, which is how the tests hand over passwords.
ToolRun runTool(const QString& stateFolder, const QStringList& arguments, const QByteArray& input = {})
{
    ProcessRequest procRequest(toolPath(), arguments);
    // The record of attached images lives in this folder. Calls that belong together must pass the
    // same one, or "info" and "detach" would not know what "attach" did.
    procRequest.setEnv(QStringLiteral("MV_HDIUTIL_STATE_DIR"), stateFolder);
    procRequest.standardInput = input;
    const platform::RunResult run = ProcessRunner::run(procRequest, 180000);
    ToolRun result;
    result.code = run.result.exitedNormally() ? run.result.exitCode : -1;
    result.out = run.out;
    result.err = run.err;
    return result;
}

// The same under an address-space limit (prlimit), stopped after timeoutMs.
ToolRun runToolLimited(const QString& stateFolder, const QStringList& arguments, qint64 addressSpaceBytes,
                       int timeoutMs, bool* timedOut)
{
#ifdef __SANITIZE_ADDRESS__
    // A sanitized tool reserves terabytes of shadow address space, which no address-space limit
    // leaves room for: its allocator refuses any larger block instead, so a runaway read still fails.
    ProcessRequest procRequest(toolPath(), arguments);
    // Options already set for the test run are kept, and the new ones are added after a colon.
    // With "a=1" and a limit of 1 GiB the result is
    // "a=1:max_allocation_size_mb=1024:allocator_may_return_null=1"; the shift by 20 turns bytes
    // into MiB.
    QString options = qEnvironmentVariable("ASAN_OPTIONS");
    options += QStringLiteral("%1max_allocation_size_mb=%2:allocator_may_return_null=1")
                   .arg(options.isEmpty() ? QString() : QStringLiteral(":"))
                   .arg(addressSpaceBytes >> 20);
    procRequest.setEnv(QStringLiteral("ASAN_OPTIONS"), options);
#else
    // prlimit sets the limit and then becomes the tool, so exit status and output are the tool's
    // own. The "--" ends prlimit's options.
    ProcessRequest procRequest(QStringLiteral("/usr/bin/prlimit"),
                         QStringList{QStringLiteral("--as=%1").arg(addressSpaceBytes), QStringLiteral("--"), toolPath()}
                             + arguments);
#endif
    procRequest.setEnv(QStringLiteral("MV_HDIUTIL_STATE_DIR"), stateFolder);
    const platform::RunResult run = ProcessRunner::run(procRequest, timeoutMs);
    *timedOut = run.timedOut;
    ToolRun result;
    // A tool stopped at the time limit gives no exit code of its own, which is why the caller also
    // gets timedOut.
    result.code = run.result.exitedNormally() ? run.result.exitCode : -1;
    result.out = run.out;
    result.err = run.err;
    return result;
}

// Bytes that hold no dictionary give an empty map, so the lookups built on this find nothing
// instead of failing.
QVariantMap plistOf(const QByteArray& bytes)
{
    QVariant value;
    PropertyList::fromData(bytes, &value);
    return value.toMap();
}

// Looks at the first entity alone. Each step falls back to an empty value, so a failed attach with
// no output gives an empty string.
QString firstMountPoint(const QVariantMap& attached)
{
    return attached.value(QStringLiteral("system-entities")).toList().value(0).toMap()
        .value(QStringLiteral("mount-point")).toString();
}

// Whatever a test leaves attached below its folder is undone before the folder is removed, even
// when the test failed half-way: first through the tool, then by force.
struct Cleanup {
    // Empty until SetUp has got past its checks, which the destructor takes as a sign that there
    // is nothing to undo.
    QString work;
    QString state;

    // The tool goes first because it can also drop its own record. The second pass finds mounts
    // and loop devices by their path, so it also catches those the tool no longer lists.
    ~Cleanup()
    {
        if (work.isEmpty())
            return;
        const QVariantList images = plistOf(runTool(state, {QStringLiteral("info"), QStringLiteral("-plist")}).out)
                                        .value(QStringLiteral("images")).toList();
        for (const QVariant& image : images) {
            const QString mountPoint = image.toMap().value(QStringLiteral("system-entities")).toList().value(0).toMap()
                                           .value(QStringLiteral("mount-point")).toString();
            // The result is not looked at: an image that will not detach is left to the pass
            // below, and the remaining images still get their turn.
            runTool(state, {QStringLiteral("detach"), QStringLiteral("-force"), QStringLiteral("-quiet"), mountPoint});
        }
        testsupport::undoMountsAndLoopsUnder(work);
    }
};

// Gives each test a work folder, a state folder inside it, and helpers that check the outcome of
// the usual steps themselves.
class HdiutilTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping returns before m_cleanup is filled, so no tool is started for a skipped test.
        if (!testsupport::isRoot())
            GTEST_SKIP() << "needs root (loop devices and FUSE)";
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QFileInfo(toolPath()).isExecutable()) << toolPath().toStdString();
        m_state = m_dir.filePath(QStringLiteral("state"));
        // The mount table holds resolved paths. If the temporary folder were reached through a
        // symbolic link, a search by the unresolved path would miss its mounts.
        m_cleanup.work = QFileInfo(m_dir.path()).canonicalFilePath();
        m_cleanup.state = m_state;
    }

    ToolRun tool(const QStringList& arguments, const QByteArray& input = {}) { return runTool(m_state, arguments, input); }

    // Absolute but not resolved, because the name may belong to something that does not exist yet.
    QString path(const QString& name) const { return QFileInfo(m_dir.filePath(name)).absoluteFilePath(); }

    // Creates a plain image of 64 MiB and answers its bundle path.
    QString createPlain(const QString& name)
    {
        // The name is passed without a suffix; the tool adds ".sparsebundle", and the returned
        // path relies on that.
        const ToolRun made = tool({QStringLiteral("create"), QStringLiteral("-size"), QStringLiteral("64m"),
                                   QStringLiteral("-type"), QStringLiteral("SPARSEBUNDLE"), QStringLiteral("-fs"),
                                   QStringLiteral("HFS+"), QStringLiteral("-volname"), name, QStringLiteral("-quiet"),
                                   path(name)});
        EXPECT_EQ(made.code, 0) << made.err.toStdString();
        return path(name) + QStringLiteral(".sparsebundle");
    }

    // Attaches the image and answers its mount point. The password options are added only when a
    // password is given, so a test of an empty password has to call the tool directly.
    QString attach(const QString& bundle, QStringList options = {}, const QByteArray& password = {})
    {
        QStringList arguments = {QStringLiteral("attach"), QStringLiteral("-verify")};
        arguments << options;
        if (!password.isEmpty())
            arguments << QStringLiteral("-encryption") << QStringLiteral("-stdinpass");
        // The property list is what the mount point is read from below.
        arguments << QStringLiteral("-plist") << bundle;
        const ToolRun attached = tool(arguments, password);
        // GoogleTest's ASSERT macros work only in functions that return void, so a failure is
        // recorded here and the caller goes on, possibly with an empty mount point.
        EXPECT_EQ(attached.code, 0) << attached.err.toStdString();
        const QString mountPoint = firstMountPoint(plistOf(attached.out));
        EXPECT_TRUE(MountPoints::isMountPoint(mountPoint)) << mountPoint.toStdString();
        return mountPoint;
    }

    // Uses -force, so it also succeeds where a plain detach would be refused. Tests about a volume
    // in use call the tool directly.
    void detach(const QString& mountPoint)
    {
        const ToolRun detached = tool({QStringLiteral("detach"), QStringLiteral("-force"), QStringLiteral("-quiet"), mountPoint});
        EXPECT_EQ(detached.code, 0) << detached.err.toStdString();
        EXPECT_TRUE(detached.out.isEmpty());
        EXPECT_FALSE(MountPoints::isMountPoint(mountPoint));
    }

    // min, current and max in 512-byte blocks.
    QList<qint64> limits(const QString& bundle, const QByteArray& password = {})
    {
        QStringList arguments = {QStringLiteral("resize"), QStringLiteral("-limits")};
        if (!password.isEmpty())
            arguments << QStringLiteral("-stdinpass");
        const ToolRun run = tool(arguments << bundle, password);
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        // Runs of white space count as one separator. An image of 64 MiB gives 131072 as its
        // middle number. Empty output still yields one element, 0, so callers check for a size of
        // three before they index.
        QList<qint64> numbers;
        for (const QByteArray& part : run.out.simplified().split(' '))
            numbers << part.toLongLong();
        return numbers;
    }

    // Reads the size in bytes from the image's own information file, without the tool, and gives 0
    // when the key is missing. Comparing it with "resize -limits" shows whether record and image
    // agree.
    qint64 recordedSize(const QString& bundle)
    {
        QVariantMap info;
        PropertyList::readDictionary(bundle + QStringLiteral("/info.plist"), &info);
        return info.value(QStringLiteral("size")).toLongLong();
    }

    QTemporaryDir m_dir; // declared first: removed only after the clean-up below has run
    QString m_state;
    Cleanup m_cleanup;
};

// Uses lstat, so a symbolic link would be counted itself and not its target. -1 means the file
// could not be looked at.
qint64 linkCount(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_nlink) : -1;
}

// f_blocks counts in units of f_frsize, not f_bsize, so this product is the size of the file
// system in bytes. It is somewhat below the image size, since the file system keeps part of the
// space for itself.
qint64 volumeBytes(const QString& mountPoint)
{
    struct statvfs st {};
    return ::statvfs(QFile::encodeName(mountPoint).constData(), &st) == 0 ? qint64(st.f_blocks) * qint64(st.f_frsize) : -1;
}

} // namespace

TEST_F(HdiutilTool, PlainImageKeepsFilesAndHardLinksThroughAttachDetachAndResize)
{
    const ToolRun made = tool({QStringLiteral("create"), QStringLiteral("-size"), QStringLiteral("64m"),
                               QStringLiteral("-verbose"), QStringLiteral("-type"), QStringLiteral("SPARSEBUNDLE"),
                               QStringLiteral("-fs"), QStringLiteral("HFS+"), QStringLiteral("-volname"),
                               QStringLiteral("Plain Volume"), path(QStringLiteral("Plain"))});
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    const QString bundle = path(QStringLiteral("Plain.sparsebundle"));
    // Even with -verbose the line that names the new bundle has to come last.
    EXPECT_TRUE(made.out.endsWith(QStringLiteral("created: %1\n").arg(bundle).toUtf8())) << made.out.toStdString();
    EXPECT_EQ(recordedSize(bundle), 64LL << 20);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(bundle + QStringLiteral("/image.ext4")).constData(), &st), 0);
    EXPECT_EQ(st.st_size, 64LL << 20);
    // st_blocks counts 512-byte units whatever the block size of the file system. A new image of
    // 64 MiB may take up less than 8 MiB.
    EXPECT_LT(qint64(st.st_blocks) * 512, 8LL << 20) << "the image file is sparse";

    QString mountPoint = attach(bundle);
    ASSERT_TRUE(testsupport::writeFile(mountPoint + QStringLiteral("/folder/a.txt"), "kept"));
    ASSERT_TRUE(QFile::link(mountPoint + QStringLiteral("/folder/a.txt"), mountPoint + QStringLiteral("/tmp-symlink")));
    // A second name for the same file. The link count of 2 checked after each resize shows that
    // the two names still share one file and were not turned into copies.
    ASSERT_EQ(::link(QFile::encodeName(mountPoint + QStringLiteral("/folder/a.txt")).constData(),
                     QFile::encodeName(mountPoint + QStringLiteral("/b.txt")).constData()),
              0);
    detach(mountPoint);
    EXPECT_FALSE(QFileInfo::exists(mountPoint)) << "the private mount folder goes with the volume";
    // A loop device left bound would keep the image file in use after the volume is gone.
    EXPECT_TRUE(loopDevicesUnder(m_cleanup.work).isEmpty());

    QList<qint64> blocks = limits(bundle);
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_EQ(blocks.at(1), (64LL << 20) / 512);
    EXPECT_GT(blocks.at(0), 0);
    // The smallest possible size may equal the current one but not exceed it, and the largest may
    // not lie below it.
    EXPECT_LE(blocks.at(0), blocks.at(1));
    EXPECT_GE(blocks.at(2), blocks.at(1));

    struct Step {
        const char* size;
        qint64 bytes;
    };
    // First grows the image from 64 to 128 MiB, then shrinks it. 0.046875 of 1 GiB is exactly 48
    // MiB, so the second step also checks that a fraction with a capital G is read without
    // rounding.
    const Step steps[] = {{"128m", 128LL << 20}, {"0.046875G", 48LL << 20}};
    for (const Step& step : steps) {
        const ToolRun resized = tool({QStringLiteral("resize"), QStringLiteral("-size"), QString::fromUtf8(step.size), bundle});
        ASSERT_EQ(resized.code, 0) << step.size << ": " << resized.err.toStdString();
        blocks = limits(bundle);
        ASSERT_EQ(blocks.size(), 3);
        // Both views must follow the new size: 48 MiB is 98304 blocks here and 50331648 bytes in
        // the information file.
        EXPECT_EQ(blocks.at(1), step.bytes / 512) << step.size;
        EXPECT_EQ(recordedSize(bundle), step.bytes) << step.size;
        mountPoint = attach(bundle);
        // Written as folder/a.txt and read through its hard link, so contents and link are checked
        // together.
        EXPECT_EQ(testsupport::readFile(mountPoint + QStringLiteral("/b.txt")), "kept") << step.size;
        EXPECT_EQ(linkCount(mountPoint + QStringLiteral("/b.txt")), 2) << step.size;
        // The file system itself must have been resized, not just the image file around it. At 128
        // MiB a volume still made for 64 MiB would fall below the limit of 80 percent.
        EXPECT_GT(volumeBytes(mountPoint), step.bytes * 8 / 10) << step.size;
        EXPECT_LE(volumeBytes(mountPoint), step.bytes) << step.size;
        // Detached again in each round, so the next resize finds the image unattached.
        detach(mountPoint);
    }
    // Shrinking below what the data needs leaves the image as it was.
    const ToolRun tooSmall = tool({QStringLiteral("resize"), QStringLiteral("-size"), QStringLiteral("1m"), bundle});
    EXPECT_EQ(tooSmall.code, 1);
    // The last successful step left 48 MiB, and the refused one may not have written its 1 MiB
    // into the record.
    EXPECT_EQ(recordedSize(bundle), 48LL << 20);
}

TEST_F(HdiutilTool, EncryptedImageOpensOnlyWithItsPasswordAndTakesANewOne)
{
    const QByteArray first = "first pass phrase";
    const QByteArray second = "second pass phrase";
    // Also takes a fractional size with a small g, and APFS as the file system name. The password
    // comes on standard input and never stands in the arguments.
    const ToolRun made = tool({QStringLiteral("create"), QStringLiteral("-encryption"), QStringLiteral("AES-256"),
                               QStringLiteral("-size"), QStringLiteral("0.06g"), QStringLiteral("-stdinpass"),
                               QStringLiteral("-type"), QStringLiteral("SPARSEBUNDLE"), QStringLiteral("-fs"),
                               QStringLiteral("APFS"), QStringLiteral("-volname"), QStringLiteral("Secret"),
                               path(QStringLiteral("encr_Secret"))},
                              first);
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    const QString bundle = path(QStringLiteral("encr_Secret.sparsebundle"));
    // Asked without a password: whether an image is encrypted can be told while it is locked.
    EXPECT_EQ(tool({QStringLiteral("isencrypted"), bundle}).out, "encrypted: YES\n");
    EXPECT_FALSE(QFileInfo::exists(bundle + QStringLiteral("/image.ext4"))) << "no plain image file";

    struct Attempt {
        const char* name;
        bool withPassword;
        QByteArray password;
        int code;
    };
    // Each of these must end with 3, the status for a missing or wrong password. The third one
    // starts with the right password, so cutting the input at its first line break would wrongly
    // open the image. The last one is a single zero byte, which ends a password of no characters.
    const Attempt refused[] = {
        {"no password", false, {}, 3},
        {"wrong password", true, "wrong pass phrase", 3},
        {"with a line break inside", true, first + "\nmore", 3},
        {"empty", true, QByteArray(1, '\0'), 3},
    };
    for (const Attempt& attempt : refused) {
        QStringList arguments = {QStringLiteral("attach"), QStringLiteral("-verify")};
        if (attempt.withPassword)
            arguments << QStringLiteral("-encryption") << QStringLiteral("-stdinpass");
        const ToolRun run = tool(arguments << bundle, attempt.password);
        EXPECT_EQ(run.code, attempt.code) << attempt.name;
        EXPECT_TRUE(run.err.startsWith("hdiutil: attach failed - ")) << attempt.name << ": " << run.err.toStdString();
        // A refusal may not leave the unlock folder mounted, where the decrypted files could be
        // read.
        EXPECT_TRUE(mountsUnder(m_cleanup.work).isEmpty()) << attempt.name << ": nothing stays unlocked";
    }

    QString mountPoint = attach(bundle, {}, first);
    // The image's volume is a volume of the table; the folder where it was unlocked is not.
    {
        platform::MountTable table;
        ASSERT_TRUE(table.load());
        // An encrypted image needs two mounts: the unlocked folder and the volume inside it. The
        // full table shows both, while the list of volumes has to hide the first.
        int unlocked = 0;
        // This test's own (other tests may unlock images at the same time).
        for (const platform::MountInfo& mount : table.entries())
            if (platform::MountTable::isPathUnder(mount.mountPoint, m_cleanup.work)
                && QFileInfo(mount.mountPoint).fileName().startsWith(QLatin1String("unlock.")))
                ++unlocked;
        EXPECT_EQ(unlocked, 1);
        QStringList volumes;
        for (const platform::MountInfo& mount : table.volumes())
            volumes << mount.mountPoint;
        EXPECT_TRUE(volumes.contains(mountPoint)) << volumes.join(QLatin1Char(' ')).toStdString();
        for (const QString& volume : volumes)
            EXPECT_FALSE(QFileInfo(volume).fileName().startsWith(QLatin1String("unlock."))) << volume.toStdString();
    }
    ASSERT_TRUE(testsupport::writeFile(mountPoint + QStringLiteral("/notes.txt"), "found again"));
    detach(mountPoint);
    // Detaching must take away both mounts; the check inside detach covers the volume's alone.
    EXPECT_TRUE(mountsUnder(m_cleanup.work).isEmpty());

    // Image information needs no password; it names the volume's identity the way the application reads it.
    const ToolRun info = tool({QStringLiteral("imageinfo"), QStringLiteral("-plist"), QStringLiteral("-stdinpass"), bundle},
                              first);
    ASSERT_EQ(info.code, 0) << info.err.toStdString();
    const QVariantList partitions = plistOf(info.out).value(QStringLiteral("partitions")).toMap()
                                        .value(QStringLiteral("partitions")).toList();
    // The list imitates a partition table, so more than the one volume has to be in it.
    EXPECT_GE(partitions.size(), 6);
    QString uuid;
    for (const QVariant& entry : partitions) {
        // The first entry with this hint counts; later ones do not replace its UUID.
        if (entry.toMap().value(QStringLiteral("partition-hint")) == QStringLiteral("Apple_APFS") && uuid.isEmpty())
            uuid = entry.toMap().value(QStringLiteral("partition-UUID")).toString();
    }
    // The usual text form of a UUID: 32 hexadecimal digits and four hyphens.
    EXPECT_EQ(uuid.size(), 36);

    // Both passwords come on one input, the old one first, each ended by a zero byte. For the
    // successful change below that makes 17 + 1 + 18 + 1 = 37 bytes.
    const ToolRun wrongOld = tool({QStringLiteral("chpass"), QStringLiteral("-oldstdinpass"), QStringLiteral("-newstdinpass"), bundle},
                                  QByteArray("not it") + '\0' + second + '\0');
    EXPECT_EQ(wrongOld.code, 3) << wrongOld.err.toStdString();
    const ToolRun changed = tool({QStringLiteral("chpass"), QStringLiteral("-oldstdinpass"), QStringLiteral("-newstdinpass"), bundle},
                                 first + '\0' + second + '\0');
    ASSERT_EQ(changed.code, 0) << changed.err.toStdString();

    // The volume is detached at this point, so the tool has to unlock the image anew and cannot
    // answer from an existing mount.
    const ToolRun withOld = tool({QStringLiteral("attach"), QStringLiteral("-encryption"), QStringLiteral("-stdinpass"), bundle}, first);
    EXPECT_EQ(withOld.code, 3) << "the old password no longer opens it";
    mountPoint = attach(bundle, {}, second);
    // The file was written under the first password, so changing the password must keep the
    // contents.
    EXPECT_EQ(testsupport::readFile(mountPoint + QStringLiteral("/notes.txt")), "found again");
    detach(mountPoint);

    // The password went nowhere but into the tools' input: no file of the image or the state holds it.
    for (const QString& root : {bundle, m_state}) {
        // Hidden and system files are included, since a password left in a dot file would count as
        // well.
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QByteArray bytes = testsupport::readFile(it.next());
            EXPECT_FALSE(bytes.contains(first)) << it.filePath().toStdString();
            EXPECT_FALSE(bytes.contains(second)) << it.filePath().toStdString();
        }
    }
    // gocryptfs keeps its former configuration under this name when the password changes. The old
    // password would still unlock the master key in it, so the file may not remain.
    EXPECT_FALSE(QFileInfo::exists(bundle + QStringLiteral("/crypt/gocryptfs.conf.bak")));
}

TEST_F(HdiutilTool, InfoListsAttachedImagesAndForgetsVanishedOnes)
{
    const QString bundle = createPlain(QStringLiteral("Listed"));
    // Only a name so far: the folder is not there yet, and attach has to provide it.
    const QString asked = path(QStringLiteral("mnt"));
    const QString mountPoint = attach(bundle, {QStringLiteral("-nobrowse"), QStringLiteral("-mountpoint"), asked});
    // The tool reports the resolved path, as the mount table has it.
    EXPECT_EQ(mountPoint, QFileInfo(asked).canonicalFilePath());

    const ToolRun listed = tool({QStringLiteral("info"), QStringLiteral("-plist")});
    ASSERT_EQ(listed.code, 0) << listed.err.toStdString();
    const QVariantList images = plistOf(listed.out).value(QStringLiteral("images")).toList();
    // The state folder belongs to this test alone, so exactly one image must be listed, whatever
    // else is attached on the machine.
    ASSERT_EQ(images.size(), 1);
    const QVariantMap image = images.first().toMap();
    EXPECT_EQ(image.value(QStringLiteral("image-path")).toString(), bundle);
    const QVariantMap entity = image.value(QStringLiteral("system-entities")).toList().value(0).toMap();
    EXPECT_EQ(entity.value(QStringLiteral("mount-point")).toString(), mountPoint);
    EXPECT_TRUE(entity.value(QStringLiteral("dev-entry")).toString().startsWith(QStringLiteral("/dev/loop")));

    // The text form: "image-path : <path>" and a device line of three tab-separated parts.
    const QList<QByteArray> lines = tool({QStringLiteral("info")}).out.split('\n');
    EXPECT_TRUE(lines.contains(QStringLiteral("image-path      : %1").arg(bundle).toUtf8()));
    bool deviceLine = false;
    // The third part of the device line must be the mount point exactly, not just contain it.
    for (const QByteArray& line : lines)
        deviceLine = deviceLine || (line.split('\t').size() == 3 && line.split('\t').at(2) == mountPoint.toUtf8());
    EXPECT_TRUE(deviceLine);

    // Unmounted behind the tool's back: the entry is dropped and its loop device freed.
    ASSERT_TRUE(testsupport::runTool(QStringLiteral("umount"), {mountPoint}));
    const ToolRun after = tool({QStringLiteral("info"), QStringLiteral("-plist")});
    // The tool has to compare its record with what is really mounted each time it lists.
    EXPECT_TRUE(plistOf(after.out).value(QStringLiteral("images")).toList().isEmpty());
    EXPECT_TRUE(loopDevicesUnder(m_cleanup.work).isEmpty());

    // Read-only, and detached by its image path.
    const QString readOnly = attach(bundle, {QStringLiteral("-readonly")});
    // A failed write is the expected result here, and it shows that the mount really is read-only.
    EXPECT_FALSE(testsupport::writeFile(readOnly + QStringLiteral("/new.txt"), "x"));
    // The bundle path is given instead of the mount point, so the tool has to look up the mount in
    // its record.
    EXPECT_EQ(tool({QStringLiteral("detach"), QStringLiteral("-quiet"), bundle}).code, 0);
    EXPECT_FALSE(MountPoints::isMountPoint(readOnly));
}

TEST_F(HdiutilTool, AVolumeInUseStaysAttachedAndIsReported)
{
    const QString bundle = createPlain(QStringLiteral("Busy"));
    const QString mountPoint = attach(bundle);
    {
        // The open file is what keeps the volume busy. It is closed at the end of this block, and
        // the detach after it depends on that.
        QFile open(mountPoint + QStringLiteral("/open.txt"));
        ASSERT_TRUE(open.open(QIODevice::WriteOnly));
        // Without -force, unlike the detach helper, because the refusal is what this test is
        // after.
        const ToolRun busy = tool({QStringLiteral("detach"), mountPoint});
        // A volume in use has a status of its own, so a caller can tell it from other failures,
        // which end with 1.
        EXPECT_EQ(busy.code, 16);
        EXPECT_TRUE(busy.err.startsWith("hdiutil: detach failed - ")) << busy.err.toStdString();
        EXPECT_TRUE(busy.err.endsWith("\n"));
        EXPECT_TRUE(MountPoints::isMountPoint(mountPoint)) << "the mount point is kept";
        // A refused detach must also keep the entry in the record, or the image could not be found
        // again for a later try.
        EXPECT_EQ(plistOf(tool({QStringLiteral("info"), QStringLiteral("-plist")}).out)
                      .value(QStringLiteral("images")).toList().size(),
                  1);
    }
    detach(mountPoint);
}

TEST_F(HdiutilTool, FuseMountHasWrittenEverythingWhenDetachReturns)
{
    const QString bundle = createPlain(QStringLiteral("Fuse"));
    // Calls the tool directly because the test also needs the device entry, which the attach
    // helper does not return.
    const ToolRun attached = tool({QStringLiteral("attach"), QStringLiteral("-fuse"), QStringLiteral("-plist"), bundle});
    ASSERT_EQ(attached.code, 0) << attached.err.toStdString();
    const QVariantMap entity = plistOf(attached.out).value(QStringLiteral("system-entities")).toList().value(0).toMap();
    EXPECT_EQ(entity.value(QStringLiteral("dev-entry")).toString(), QStringLiteral("/dev/fuse"));
    const QString mountPoint = entity.value(QStringLiteral("mount-point")).toString();
    // 1 MiB of data, so that a good deal may still be on its way to the image file when detach is
    // called.
    const QByteArray data(1 << 20, 'f');
    ASSERT_TRUE(testsupport::writeFile(mountPoint + QStringLiteral("/big.bin"), data));
    detach(mountPoint);
    QByteArray report;
    // -f checks the file system even if it is marked as in order, and -n changes nothing and
    // answers no to each question. Run right after detach, it would meet a half-written image if
    // detach returned while the FUSE process was still writing.
    EXPECT_TRUE(testsupport::runTool(QStringLiteral("e2fsck"), {QStringLiteral("-f"), QStringLiteral("-n"),
                                                               bundle + QStringLiteral("/image.ext4")},
                                     &report))
        << report.toStdString();
    // Attached without -fuse this time, so the data must also be readable by the other way of
    // mounting.
    const QString again = attach(bundle);
    EXPECT_EQ(testsupport::readFile(again + QStringLiteral("/big.bin")), data);
    detach(again);
}

TEST_F(HdiutilTool, AFatVolumeCannotHoldImages)
{
    // Both programs are needed to build the FAT volume, so a machine without them skips the test
    // instead of failing it.
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/fusefat")) || !QFileInfo::exists(QStringLiteral("/usr/sbin/mkfs.vfat")))
        GTEST_SKIP() << "needs fusefat and mkfs.vfat";
    // The kernel here may lack the FAT driver: the FUSE one serves as well.
    testsupport::ScopedLoopImage::Options fat;
    fat.image = {testsupport::ImageFileSystem::Vfat, {}, QStringLiteral("32M"), {}};
    fat.mountName = QStringLiteral("fat");
    const testsupport::ScopedLoopImage image(fat);
    ASSERT_TRUE(image.isMounted()) << image.error().toStdString();
    const QString folder = image.mountPoint();
    // Without this check an image that is not mounted would leave a plain folder here, and the
    // refusal would be tested on the wrong file system.
    ASSERT_TRUE(MountPoints::isMountPoint(folder));
    const ToolRun refused = tool({QStringLiteral("create"), QStringLiteral("-size"), QStringLiteral("64m"),
                                  folder + QStringLiteral("/Backup")});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains("cannot hold sparse disk images")) << refused.err.toStdString();
    // The refusal must come before anything is written, or take back what was, including hidden
    // entries.
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(HdiutilTool, AnAttachedEncryptedImageAnswersOnlyWithItsPassword)
{
    const QByteArray password = "attached pass phrase";
    const ToolRun made = tool({QStringLiteral("create"), QStringLiteral("-encryption"), QStringLiteral("-stdinpass"),
                               QStringLiteral("-size"), QStringLiteral("64m"), QStringLiteral("-volname"),
                               QStringLiteral("Kept"), path(QStringLiteral("Kept"))},
                              password);
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    const QString bundle = path(QStringLiteral("Kept.sparsebundle"));
    const QString mountPoint = attach(bundle, {}, password);
    ASSERT_FALSE(mountPoint.isEmpty());
    // Taken while the image is attached. Each attempt below must leave exactly this list, whether
    // it is refused or answered.
    const QStringList mountsBefore = mountsUnder(m_cleanup.work);

    struct Attempt {
        const char* name;
        bool withPassword;
        QByteArray input;
        int code;
    };
    // The image is already unlocked, so the tool could answer without checking. The refused inputs
    // include the right password with something after it, which a comparison of the beginning
    // would let through. One line break at the end or a zero byte ends the password and is not
    // part of it.
    const Attempt attempts[] = {
        {"no password", false, {}, 3},
        {"-stdinpass with nothing", true, {}, 3},
        {"wrong password", true, "wrong pass phrase", 3},
        {"the password with more", true, password + "!", 3},
        {"a line break inside", true, password + "\nmore", 3},
        {"its password", true, password, 0},
        {"its password as echo gives it", true, password + "\n", 0},
        {"its password ended by a zero byte", true, password + '\0', 0},
    };
    for (const Attempt& attempt : attempts) {
        QStringList arguments = {QStringLiteral("attach"), QStringLiteral("-plist")};
        if (attempt.withPassword)
            arguments << QStringLiteral("-encryption") << QStringLiteral("-stdinpass");
        const ToolRun run = tool(arguments << bundle, attempt.input);
        EXPECT_EQ(run.code, attempt.code) << attempt.name << ": " << run.err.toStdString();
        if (attempt.code == 0) {
            // Attaching again answers the existing mount point and does not mount the volume a
            // second time.
            EXPECT_EQ(firstMountPoint(plistOf(run.out)), mountPoint) << attempt.name;
        } else {
            // A refusal prints nothing on standard output, so it does not give away where the
            // volume is mounted.
            EXPECT_TRUE(run.out.isEmpty()) << attempt.name << ": " << run.out.toStdString();
            EXPECT_TRUE(run.err.startsWith("hdiutil: attach failed - ")) << attempt.name << ": " << run.err.toStdString();
        }
        EXPECT_EQ(mountsUnder(m_cleanup.work), mountsBefore) << attempt.name << ": no unlock stays behind";
    }
    EXPECT_TRUE(MountPoints::isMountPoint(mountPoint)) << "the attached volume stays";
    detach(mountPoint);
}

TEST_F(HdiutilTool, AnEchoedPasswordCreatesAndOpensAnEncryptedImage)
{
    // What "echo PASSWORD | hdiutil ..." gives: the line break is no part of the password.
    const ToolRun made = tool({QStringLiteral("create"), QStringLiteral("-encryption"), QStringLiteral("-stdinpass"),
                               QStringLiteral("-size"), QStringLiteral("64m"), path(QStringLiteral("Echoed"))},
                              "echoed\n");
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    const QString bundle = path(QStringLiteral("Echoed.sparsebundle"));
    // Opened without the line break: had "echoed\n" been stored as the password, this attach would
    // fail.
    const QString mountPoint = attach(bundle, {}, "echoed");
    ASSERT_FALSE(mountPoint.isEmpty());
    detach(mountPoint);
    // A carriage return with the line feed counts as one line break and is dropped as well.
    const QString again = attach(bundle, {}, "echoed\r\n");
    ASSERT_FALSE(again.isEmpty());
    detach(again);
}

// What needs no root: the command line itself.
TEST(HdiutilCommandLine, RefusesWrongUseWithItsExitStatusAndOneErrorLine)
{
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("state"));
    const QString existing = dir.filePath(QStringLiteral("Existing.sparsebundle"));
    // An empty folder with the right suffix is enough: the cases that use it must be refused
    // before the contents of an image matter.
    ASSERT_TRUE(QDir().mkpath(existing));
    const QString image = dir.filePath(QStringLiteral("New"));
    struct Case {
        const char* name;
        QStringList arguments;
        QByteArray input;
        int code;
        const char* message; // in the last line of standard error
    };
    // Three kinds of failure are told apart: 2 for wrong use, 3 for a missing password, 1 for
    // everything else. The oversize input is 1048576 bytes, which must be refused by its length
    // alone.
    const Case cases[] = {
        {"no verb", {}, {}, 2, "Usage"},
        {"unknown verb", {QStringLiteral("mount")}, {}, 2, "Usage"},
        {"unknown option", {QStringLiteral("info"), QStringLiteral("-shadow")}, {}, 2, "Usage"},
        {"no path", {QStringLiteral("attach")}, {}, 2, "Usage"},
        {"create without size", {QStringLiteral("create"), image}, {}, 2, "Usage"},
        {"limits and size", {QStringLiteral("resize"), QStringLiteral("-limits"), QStringLiteral("-size"), QStringLiteral("1g"), image}, {}, 2, "Usage"},
        {"interactive chpass", {QStringLiteral("chpass"), image}, {}, 2, "Usage"},
        {"other image type", {QStringLiteral("create"), QStringLiteral("-size"), QStringLiteral("64m"), QStringLiteral("-type"), QStringLiteral("UDIF"), image}, {}, 1,
         "hdiutil: create failed - only SPARSEBUNDLE images can be made, not UDIF"},
        {"encrypted without password", {QStringLiteral("create"), QStringLiteral("-encryption"), QStringLiteral("-size"), QStringLiteral("64m"), image}, {}, 3,
         "hdiutil: create failed - an encrypted image needs its password on standard input (-stdinpass)"},
        {"password with a line break", {QStringLiteral("create"), QStringLiteral("-encryption"), QStringLiteral("AES-256"), QStringLiteral("-stdinpass"), QStringLiteral("-size"), QStringLiteral("64m"), image}, "pass\nword", 1,
         "hdiutil: create failed - A password cannot hold a line break"},
        {"oversize password input", {QStringLiteral("imageinfo"), QStringLiteral("-stdinpass"), existing}, QByteArray(1 << 20, 'p'), 1,
         "hdiutil: imageinfo failed - The password input is too long"},
        {"existing image", {QStringLiteral("create"), QStringLiteral("-size"), QStringLiteral("64m"), existing}, {}, 1,
         "hdiutil: create failed - File exists"},
        {"missing image", {QStringLiteral("attach"), dir.filePath(QStringLiteral("None.sparsebundle"))}, {}, 1,
         "hdiutil: attach failed - No such file or directory"},
        {"not attached", {QStringLiteral("detach"), dir.path()}, {}, 1, "hdiutil: detach failed - No attached image at"},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool(state, c.arguments, c.input);
        EXPECT_EQ(run.code, c.code) << c.name << ": " << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << c.name;
        const QList<QByteArray> lines = run.err.trimmed().split('\n');
        // Wrong use may print several lines, so "Usage" is looked for anywhere. For the other
        // cases the last line must begin with the message, as that is where the reason has to
        // stand.
        EXPECT_TRUE(c.code == 2 ? run.err.contains(c.message) : lines.last().startsWith(c.message))
            << c.name << ": " << run.err.toStdString();
        // No refused call may leave a started image behind; that includes the create cases that
        // fail on the type or the password.
        EXPECT_FALSE(QFileInfo::exists(image + QStringLiteral(".sparsebundle"))) << c.name;
    }
    EXPECT_EQ(runTool(state, {QStringLiteral("help")}).code, 0);
    // The help says where a password read with -stdinpass ends, so that echo may give it.
    const ToolRun help = runTool(state, {QStringLiteral("--help")});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.contains("with -stdinpass the password ends at a zero byte, at a line break that ends the input"))
        << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("'echo PASSWORD | hdiutil attach -stdinpass IMAGE' works")) << help.out.toStdString();
}

// An image's information file, or the record of attached images, that is no regular file (a link to
// /dev/zero, a FIFO) is refused at once with one clear line, within a small memory limit.
TEST(HdiutilCommandLine, RefusesInformationFilesThatAreNotRegularFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString zeroImage = dir.filePath(QStringLiteral("Zero.sparsebundle"));
    const QString fifoImage = dir.filePath(QStringLiteral("Fifo.sparsebundle"));
    ASSERT_TRUE(QDir().mkpath(zeroImage));
    ASSERT_TRUE(QDir().mkpath(fifoImage));
    // Reading /dev/zero never comes to an end, so a tool that loads the whole file would grow
    // until it meets the memory limit.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zeroImage + QStringLiteral("/info.plist")));
    // Opening a FIFO for reading normally blocks until someone opens it for writing. No one does
    // here, so a tool that simply opens the file would hang until the time limit.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifoImage + QStringLiteral("/info.plist")).constData(), 0600), 0);
    const QString state = dir.filePath(QStringLiteral("state"));
    const QString zeroState = dir.filePath(QStringLiteral("zero-state"));
    // A second state folder keeps the bad record away from the other cases, which are meant to
    // fail at the image's file and not at the record.
    ASSERT_TRUE(QDir().mkpath(zeroState));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zeroState + QStringLiteral("/attached.plist")));
    struct Case {
        const char* name;
        QString stateFolder;
        QStringList arguments;
        QString file;      // named in the error
        const char* kind;  // what it was found to be
    };
    const QString zeroInfo = zeroImage + QStringLiteral("/info.plist");
    const QString fifoInfo = fifoImage + QStringLiteral("/info.plist");
    const Case cases[] = {
        {"attach, /dev/zero", state, {QStringLiteral("attach"), QStringLiteral("-plist"), zeroImage}, zeroInfo, "a device"},
        {"attach, FIFO", state, {QStringLiteral("attach"), QStringLiteral("-plist"), fifoImage}, fifoInfo, "a FIFO"},
        {"imageinfo, /dev/zero", state, {QStringLiteral("imageinfo"), zeroImage}, zeroInfo, "a device"},
        {"imageinfo, FIFO", state, {QStringLiteral("imageinfo"), fifoImage}, fifoInfo, "a FIFO"},
        {"resize limits, /dev/zero", state, {QStringLiteral("resize"), QStringLiteral("-limits"), zeroImage}, zeroInfo, "a device"},
        {"isencrypted, /dev/zero", state, {QStringLiteral("isencrypted"), zeroImage}, zeroInfo, "a device"},
        {"info, record on /dev/zero", zeroState, {QStringLiteral("info")}, zeroState + QStringLiteral("/attached.plist"), "a device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool timedOut = false;
        // The limits are 1 GiB of address space and 20 seconds: the first stops an endless read,
        // the second an endless wait.
        const ToolRun run = runToolLimited(c.stateFolder, c.arguments, qint64(1) << 30, 20000, &timedOut);
        EXPECT_FALSE(timedOut) << "no answer within 20 s";
        // The tool must refuse by itself with 1. Had it been ended by a signal, the code would be
        // -1.
        EXPECT_EQ(run.code, 1) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
        const QByteArray last = run.err.trimmed().split('\n').last();
        // The verb is the first argument, so the first case expects "hdiutil: attach failed - " at
        // the start of the line.
        EXPECT_TRUE(last.startsWith("hdiutil: " + c.arguments.first().toUtf8() + " failed - ")) << last.toStdString();
        EXPECT_TRUE(last.contains(QFile::encodeName(c.file))) << last.toStdString();
        // The error must name both the file and what it was found to be. The link to /dev/zero has
        // to be reported as a device, so the tool must judge the target and not the link.
        EXPECT_TRUE(last.contains(QByteArray(c.kind) + ", not a regular file")) << last.toStdString();
    }
}
