// Mounting before a run, the source test, the unmount after it and the ownership switch of a backup
// project: unit cases against the volume table of the test, and (as root, in a mount namespace of
// their own) a real loop volume mounted again by its UUID and real sftp shares from a private sshd.
#include "Backup3TestSupport.h"
#include "FakeBackup3DiskImage.h"
#include "LiveUsbVolumeSource.h"

#include "../General/FullLogTestSupport.h"

#include "CVolumeMounter.h"
#include "IDiskUtil.h"
#include "ILocation.h"

#include "MessageOptions.h"
#include "QVLog.h"
#include "QVSharedCodes.h"

#include "platform/MountPoints.h"
#include "platform/MountTable.h"

#include "SshTestServer.h"
#include "ScopedImages.h"
#include "TestSupport.h"
#include "SlowTools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using backup3test::Backup3Fixture;

namespace {

// One message the project sent, with the option bits that say where it is to appear.
struct Message {
    QString text;
    qint64 options = 0;
};


// Unmounts whatever is still mounted below a folder, even when the test failed.
void unmountEverythingBelow(const QString& root)
{
    // Reads the system's own mount table, so it also finds what the project under test has lost
    // track of. If the table cannot be read, nothing is done.
    platform::MountTable table;
    if (!table.load())
        return;
    QList<platform::MountInfo> entries = table.entries();
    // Deepest first.
    std::sort(entries.begin(), entries.end(), [](const platform::MountInfo& a, const platform::MountInfo& b) {
        // A nested mount point has a longer path than the one it lies in: /r/a/b comes before
        // /r/a, which could not be unmounted while the inner one is there.
        return a.mountPoint.size() > b.mountPoint.size();
    });
    // The -l detaches a volume even while a file on it is open, so a failed test cannot block the
    // cleanup.
    for (const platform::MountInfo& mount : entries)
        if (platform::MountTable::isPathUnder(mount.mountPoint, root))
            testsupport::runTool(QStringLiteral("umount"), {QStringLiteral("-l"), mount.mountPoint});
}

// The system's view of what is mounted, independent of the volume table that tests replace or
// tamper with. A table that cannot be read gives an empty list too.
QStringList mountsBelow(const QString& root)
{
    QStringList list;
    platform::MountTable table;
    if (table.load())
        for (const platform::MountInfo& mount : table.entries())
            if (platform::MountTable::isPathUnder(mount.mountPoint, root))
                list.append(mount.mountPoint);
    return list;
}

// Gives each test one project, the messages that project sends and a reader for the full log.
// Tests that need real mounts call enterLiveMounts() before they create a volume, so that the
// mounts stay inside the test's own namespace.
class MountingTest : public Backup3Fixture {
protected:
    void SetUp() override
    {
        Backup3Fixture::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        m_mountRoot = m_dir.filePath(QStringLiteral("mounts"));
        // The program creates its mount points below this folder while the variable is set. That
        // lets the tests count its mounts with mountsBelow() and lets TearDown clear them away.
        m_env.emplace("MV_MOUNT_ROOT", QFile::encodeName(m_mountRoot));
        // The bundle of the test gets the real disk tool.
        const QString tool = testsupport::bundlePath() + QStringLiteral("/Contents/Resources/diskutil");
        QFile::link(tool, home() + QStringLiteral("/T.app/Contents/Resources/diskutil"));
        QVSetFuncStatusText(QStringLiteral("CVolumeMounter::mountLocation"), QStringLiteral("-"));
        // Messages from other senders are dropped, so that tests can compare the whole list. The
        // function points into this fixture and has to be taken out again before the fixture goes.
        QVSetMessageRouter([this](const QString& text, qint64 options, QObject* sender) {
            if (sender == &project)
                messages.append({text, options});
        });
        fullLog.emplace();
        // The lines about finding and mounting a disk are written only with this switch on; one
        // test turns it off to show that.
        g_fullLogDebug = true;
        project.setName(QStringLiteral("Work"));
    }
    void TearDown() override
    {
        // Comes first, because the temporary folder cannot be removed while something is mounted
        // in it. Without a namespace of its own the test has mounted nothing.
        if (m_namespace)
            unmountEverythingBelow(m_mountRoot);
        g_fullLogDebug = false;
        fullLog.reset();
        QVSetMessageRouter(nullptr);
        m_env.reset();
        Backup3Fixture::TearDown();
    }

    // Root cases: a mount namespace of their own and the live mount table as the volume table.
    bool enterLiveMounts()
    {
        // Callers wrap this in ASSERT_TRUE, so a test stops here instead of mounting in the
        // namespace of the whole system.
        QString error;
        m_namespace = testsupport::enterPrivateMountNamespace(&error);
        EXPECT_TRUE(m_namespace) << error.toStdString();
        // Kept in a member as well as shared, so that a test can later change what the volume
        // table reports, for instance hide a volume that is really mounted.
        live = std::make_shared<LiveUsbVolumeSource>();
        ILocationVolumeSource::setShared(live);
        return m_namespace;
    }

    // A folder location found through the volume table.
    ILocationPtr folderLocation(const QString& path)
    {
        // The folder has to exist while the location is set up. A test that wants a missing source
        // removes the folder afterwards.
        EXPECT_TRUE(QDir().mkpath(path));
        ILocationPtr location = ILocation::create();
        EXPECT_TRUE(location->setupWithPath(path)) << path.toStdString();
        return location;
    }

    // Filled in by hand without any look-up. Inactive means not mounted, so mounting has something
    // to do.
    static ILocationPtr shareLocation(const QString& url, const QString& name)
    {
        ILocationPtr location = ILocation::create();
        location->setDeviceType(ldtNetworkURL);
        location->setURLStr(url);
        location->setDisplayName(name);
        location->setActive(false);
        return location;
    }

    // A USB or fixed disk of the table that is not mounted now.
    static ILocationPtr unmountedDisk(qint32 type, const QString& uuid)
    {
        // The mount point and the file URL are leftovers of an earlier mount. The UUID is what the
        // disk is looked up by, and a made-up one is never found.
        ILocationPtr location = ILocation::create();
        location->setDeviceType(type);
        location->setVolumeUUID(uuid);
        location->setDisplayName(QStringLiteral("Stick"));
        location->setMountPoint(QStringLiteral("/media/user/Stick"));
        location->setURLStr(QStringLiteral("file:///media/user/Stick/"));
        location->setActive(false);
        return location;
    }

    QStringList texts() const
    {
        QStringList list;
        for (const Message& message : messages)
            list << message.text;
        return list;
    }
    // Options of the first message with this text, or -1 when there is none.
    qint64 optionsOf(const QString& text) const
    {
        for (const Message& message : messages)
            if (message.text == text)
                return message.options;
        return -1;
    }

    QTemporaryDir m_dir;
    QString m_mountRoot;
    // Holds the mount root variable until TearDown resets it.
    std::optional<ScopedEnv> m_env;
    // False until enterLiveMounts() succeeds; TearDown goes by it.
    bool m_namespace = false;
    std::shared_ptr<LiveUsbVolumeSource> live;
    IBackup3 project;
    QList<Message> messages;
    std::optional<FullLogReader> fullLog;
};

const QString kAfpShareURL = QStringLiteral("afp://mac.local/Share");
const QString kAfpStatus = QStringLiteral("Host \"mac.local\" path \"/Share\" mount error: 95\n");
// The same reason as the log window shows it.
const QString kAfpReason = kAfpStatus.trimmed();

// ---------------------------------------------------------------------------------------------
// Mounting the destination

TEST_F(MountingTest, DestinationIsMountedOnlyWhenTheProjectMay)
{
    // A share URL that this system cannot mount answers at once, offline.
    struct Case {
        const char* name;
        qint32 destType;
        // True stands for an automatic run, false for the user's mount button.
        bool forRun;
        bool fullAutomount;
        // Follows one rule throughout the table: the button may always try, a run only with full
        // automount. So (forRun true, fullAutomount false) is the one combination that does
        // nothing.
        bool tried;
        QStringList messages;
        // Whether the full log must show that the disk was searched for. This is so for every disk
        // that is tried, and never for a share.
        bool diskLookUp;
    };
    const QString networkMount = QStringLiteral("Mounting target volume \"Share\"...");
    const QString diskMount = QStringLiteral("Mounting target volume...");
    const QString automountError = QStringLiteral("Target automount error");
    // Shares and disks fail differently: a share reports the attempt, the error and the reason
    // even for the button, while a disk leaves its failure to the full log and announces itself
    // only in a run.
    const Case cases[] = {
        {"network, run without full automount", ldtNetworkURL, true, false, false, {}, false},
        {"network, run with full automount", ldtNetworkURL, true, true, true, {networkMount, automountError, kAfpReason}, false},
        {"network, mount button", ldtNetworkURL, false, false, true, {networkMount, automountError, kAfpReason}, false},
        {"USB, run without full automount", ldtUSB, true, false, false, {}, false},
        {"USB, run with full automount", ldtUSB, true, true, true, {diskMount}, true},
        {"USB, mount button", ldtUSB, false, false, true, {}, true},
        {"fixed disk, mount button", ldtFixed, false, false, true, {}, true},
        {"fixed disk, run without full automount", ldtFixed, true, false, false, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        // Moves past what earlier cases wrote, so that the text read below belongs to this case
        // alone.
        fullLog->skip();
        project.setFullAutomount(c.fullAutomount);
        ILocationPtr destination = c.destType == ldtNetworkURL ? shareLocation(kAfpShareURL, QStringLiteral("Share"))
                                                               : unmountedDisk(c.destType, QStringLiteral("NO-SUCH-UUID"));
        project.setDestLocation(destination);
        // False in every case: either nothing is tried or the mount cannot succeed.
        EXPECT_FALSE(project.doMountForRun(c.forRun));
        EXPECT_EQ(texts(), c.messages);
        if (c.tried && c.destType == ldtNetworkURL) {
            EXPECT_EQ(optionsOf(networkMount), kOptRunStatusLogNow);
            EXPECT_EQ(optionsOf(automountError), kOptRunLogWindowNow);
            // Why, where the user reads it.
            EXPECT_EQ(optionsOf(kAfpReason), kOptRunLogWindowNow);
        }
        if (c.tried && c.destType != ldtNetworkURL && c.forRun) {
            EXPECT_EQ(optionsOf(diskMount), kOptRunStatusLogNow);
        }
        // Checked both ways: the line must also be absent where no disk was looked for.
        EXPECT_EQ(fullLog->text().contains(QStringLiteral("***     Target bsdName not found\n")), c.diskLookUp)
            << fullLog->text().toStdString();
        // The flag marks what the run has to unmount at its end, so a failed mount must not set
        // it.
        EXPECT_FALSE(destination->isFlag(IBackup3::kLocationFlagMountedForRun));
    }
}

TEST_F(MountingTest, FailedDestinationStopsBeforeTheSources)
{
    project.setFullAutomount(true);
    project.setDestLocation(shareLocation(kAfpShareURL, QStringLiteral("Share")));
    // This share could not be mounted either and would leave an error message with its name. The
    // absence of that message shows that the walk over the sources never began.
    project.setSrcLocations({shareLocation(QStringLiteral("afp://mac.local/Other"), QStringLiteral("Other"))});
    EXPECT_FALSE(project.doAutomount());
    EXPECT_FALSE(texts().contains(QStringLiteral("Source \"Other\" automount error")));
}

TEST_F(MountingTest, TheDiskLinesOfTheFullLogNeedItsDebugSwitch)
{
    // The same disk leaves its "bsdName not found" line when the switch is on, as the table of
    // cases above shows.
    g_fullLogDebug = false;
    project.setDestLocation(unmountedDisk(ldtUSB, QStringLiteral("NO-SUCH-UUID")));
    EXPECT_FALSE(project.doMount());
    EXPECT_TRUE(fullLog->text().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Network sources

TEST_F(MountingTest, SourceThatFailsToMountIsNamedAndTheWalkGoesOn)
{
    project.setFullAutomount(true);
    // The root folder needs no mounting, so the destination cannot end the work before the sources
    // are reached.
    project.setDestLocation(locationAt(QStringLiteral("/")));
    project.setSrcLocations({shareLocation(kAfpShareURL, QStringLiteral("Share")),
                             shareLocation(QStringLiteral("afp://mac.local/Other"), QStringLiteral("Other"))});
    EXPECT_FALSE(project.doAutomount());
    // Each source that fails gives a pair, its name and then the reason, in the order of the
    // source list. Unlike the destination, a source does not announce the attempt.
    const QStringList expected = {QStringLiteral("Source \"Share\" automount error"), kAfpReason,
                                  QStringLiteral("Source \"Other\" automount error"),
                                  QStringLiteral("Host \"mac.local\" path \"/Other\" mount error: 95")};
    EXPECT_EQ(texts(), expected);
    EXPECT_EQ(messages.at(0).options, kOptRunLogWindowNow);
    EXPECT_EQ(messages.at(1).options, kOptRunLogWindowNow);
    for (const ILocationPtr& source : project.srcLocations())
        EXPECT_FALSE(source->isFlag(IBackup3::kLocationFlagMountedForRun));
}

TEST_F(MountingTest, SourcesAreLeftAloneByARunWithoutFullAutomount)
{
    project.setFullAutomount(false);
    project.setSrcLocations({shareLocation(kAfpShareURL, QStringLiteral("Share"))});
    // False for both calls, so the messages have to tell whether a mount was tried: none for the
    // run, an error for the button. No destination is set, and the button gets to the sources all
    // the same.
    EXPECT_FALSE(project.doAutomount());
    EXPECT_TRUE(messages.isEmpty());
    // The mount button tries.
    EXPECT_FALSE(project.doMount());
    EXPECT_EQ(texts().value(0), QStringLiteral("Source \"Share\" automount error"));
}

TEST_F(MountingTest, NetworkSourcesAndWhetherOneIsNotMounted)
{
    // The answer and the out parameter say different things: the answer is whether any source is a
    // network share, mounted or not, and notActive whether such a share is not mounted.
    bool notActive = false;
    EXPECT_FALSE(project.isAnySourcesNetworkMounted(&notActive));
    project.setSrcLocations({locationAt(QStringLiteral("/"))});
    EXPECT_FALSE(project.isAnySourcesNetworkMounted(&notActive));
    EXPECT_FALSE(notActive);

    ILocationPtr share = shareLocation(kAfpShareURL, QStringLiteral("Share"));
    share->setActive(true);
    project.setSrcLocations({locationAt(QStringLiteral("/")), share});
    EXPECT_TRUE(project.isAnySourcesNetworkMounted(&notActive));
    EXPECT_FALSE(notActive);
    // The out parameter may be left out.
    EXPECT_TRUE(project.isAnySourcesNetworkMounted());

    share->setActive(false);
    // Still true with the share inactive; only notActive changes.
    EXPECT_TRUE(project.isAnySourcesNetworkMounted(&notActive));
    EXPECT_TRUE(notActive);
}

// ---------------------------------------------------------------------------------------------
// Unmounting after a run

TEST_F(MountingTest, UnmountWithoutSourcesAnswersNo)
{
    // The answer tells whether the project has sources, not whether anything was unmounted: one
    // share without the flag is enough for a yes.
    EXPECT_FALSE(project.doAutoUnmount());
    project.setSrcLocations({shareLocation(kAfpShareURL, QStringLiteral("Share"))});
    EXPECT_TRUE(project.doAutoUnmount());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MountingTest, OnlyVolumesMountedForTheRunAreUnmounted)
{
    // Not mounted any more (the system says so): the destination loses its flag, the source keeps it.
    ILocationPtr destination = shareLocation(QStringLiteral("smb://server/Dest"), QStringLiteral("Dest"));
    // Made active by hand, because an inactive destination is passed over, as the end of this test
    // shows.
    destination->setActive(true);
    destination->setFlags(IBackup3::kLocationFlagMountedForRun | lfMountedByProgram);
    ILocationPtr source = shareLocation(QStringLiteral("smb://server/Src"), QStringLiteral("Src"));
    source->setFlags(IBackup3::kLocationFlagMountedForRun | lfMountedByProgram);
    ILocationPtr untouched = shareLocation(QStringLiteral("smb://server/Other"), QStringLiteral("Other"));
    // A different flag, to show that a source without the run's flag keeps its flags exactly as
    // they were.
    untouched->setFlags(IBackup3::kLocationFlagOwnersWereOn);
    project.setDestLocation(destination);
    project.setSrcLocations({source, untouched});

    EXPECT_TRUE(project.doAutoUnmount());
    // Only the destination is announced; sources are unmounted without a message.
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Unmounting target volume \"Dest\"...")});
    EXPECT_EQ(messages.value(0).options, kOptRunStatusLogNow);
    EXPECT_FALSE(destination->isFlag(IBackup3::kLocationFlagMountedForRun));
    // As a source keeps its flag, the flag alone cannot decide the unmount after a later run.
    // AShareMountedByTheUserSinceIsNotUnmountedForAnOldFlag covers that.
    EXPECT_TRUE(source->isFlag(IBackup3::kLocationFlagMountedForRun));
    EXPECT_EQ(untouched->getFlags(), quint64(IBackup3::kLocationFlagOwnersWereOn));

    // A destination that is not active is left as it is.
    messages.clear();
    destination->setActive(false);
    // The first call took the flag away, so it is set again; otherwise its presence below would
    // prove nothing.
    destination->addFlag(IBackup3::kLocationFlagMountedForRun);
    EXPECT_TRUE(project.doAutoUnmount());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(destination->isFlag(IBackup3::kLocationFlagMountedForRun));
}

// ---------------------------------------------------------------------------------------------
// Testing the sources

TEST_F(MountingTest, SourceTestPicksThePassesToRun)
{
    // Missing means the folder is deleted after its location was made. Excluded means it exists
    // but stands on the exclude list.
    enum Kind { Present, Missing, Excluded };
    struct Case {
        const char* name;
        QList<Kind> sources;
        // Indexes into the source list, not a new numbering: present, missing, present gives 0 and
        // 2.
        QSet<qint64> passes;
        bool answer;
        // A missing source raises the warning bit, an excluded one does not, since the user left
        // it out on purpose.
        bool warning;
    };
    const Case cases[] = {
        {"all present", {Present, Present}, {0, 1}, true, false},
        {"one missing, the others count", {Present, Missing, Present}, {0, 2}, true, true},
        {"one excluded", {Excluded, Present}, {1}, true, false},
        {"all excluded", {Excluded, Excluded}, {}, false, false},
        {"only missing", {Missing}, {}, false, true},
    };
    // Live volume table, so that local folders are found mounted.
    live = std::make_shared<LiveUsbVolumeSource>();
    ILocationVolumeSource::setShared(live);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        QTemporaryDir dir;
        QList<ILocationPtr> sources;
        QStringList excluded;
        QStringList missingNames;
        for (qsizetype i = 0; i < c.sources.size(); ++i) {
            const QString path = dir.filePath(QStringLiteral("Src%1").arg(i));
            ILocationPtr location = folderLocation(path);
            if (c.sources.at(i) == Missing) {
                // Only now, since the location could not have been set up for a folder that is not
                // there.
                QDir(path).removeRecursively();
                missingNames << QStringLiteral("Src%1").arg(i);
            }
            // The exclude list holds full paths, so the entry is the one the location itself
            // answers.
            if (c.sources.at(i) == Excluded)
                excluded << location->getUnverifiedFullPath();
            sources << location;
        }
        project.setSrcLocations(sources);
        project.setExcludePathList(excluded);
        // A leftover from an earlier run. The call has to replace the set, not add to it, so 7
        // must be gone afterwards.
        QSet<qint64> passes = {7};
        qint32 status = wesClear;
        EXPECT_EQ(project.testSrcLocationsPreProcessStatus(&passes, &status), c.answer);
        EXPECT_EQ(passes, c.passes);
        EXPECT_EQ((status & wesWarnings) != 0, c.warning);
        // One warning for each missing source in list order, then the closing line if no pass is
        // left. A project whose only source is missing gets both.
        QStringList expected;
        for (const QString& name : missingNames)
            expected << QStringLiteral("Warning: Source file/folder \"%1\" was not found!").arg(name);
        if (!c.answer)
            expected << QStringLiteral("Files to back up are not found");
        EXPECT_EQ(texts(), expected);
        // The single warning goes to the full log, while the closing line, which means there is
        // nothing to back up, goes to the log window.
        if (!missingNames.isEmpty()) {
            EXPECT_EQ(messages.value(0).options, kOptRunFullLogNow);
        }
        if (!c.answer) {
            EXPECT_EQ(messages.last().options, kOptRunLogWindowNow);
        }
    }
}

TEST_F(MountingTest, SourceTestWithoutSourcesAnswersNoAndSaysNothing)
{
    // The set is emptied here too. No message follows, unlike a project that has sources but
    // excludes them all.
    QSet<qint64> passes = {1};
    qint32 status = wesClear;
    EXPECT_FALSE(project.testSrcLocationsPreProcessStatus(&passes, &status));
    EXPECT_TRUE(passes.isEmpty());
    EXPECT_EQ(status, wesClear);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MountingTest, SourceTestLendsTheProjectsAutomountAndGivesTheSwitchBack)
{
    // An excluded source is not even prepared, so an unreachable share excluded costs nothing.
    ILocationPtr share = shareLocation(kAfpShareURL, QStringLiteral("Share"));
    // Without a mount the location still has a full path, made up from its parts, and that is all
    // the exclude check needs.
    share->setPathFromMountPoint(QStringLiteral("/Docs"));
    project.setExcludePathList({share->getUnverifiedFullPath()});
    project.setSrcLocations({share});
    // With full automount on, a source tested before the exclude check would be mounted, fail and
    // leave a warning. One message and a clear status show that this did not happen.
    project.setFullAutomount(true);
    QSet<qint64> passes;
    qint32 status = wesClear;
    EXPECT_FALSE(project.testSrcLocationsPreProcessStatus(&passes, &status));
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Files to back up are not found")});
    EXPECT_EQ(status, wesClear);

    // Not excluded: with the project's full automount the mount is tried and fails; the name is the
    // last component below the mount point; the location's own switch comes back.
    messages.clear();
    project.setExcludePathList({});
    // The project's setting stands in for the location's own switch during the call. Here the
    // project says true, so the round with false shows that the old value is really put back and
    // not just left alone.
    for (bool own : {false, true}) {
        share->setAutomount(own);
        EXPECT_FALSE(project.testSrcLocationsPreProcessStatus(&passes, &status));
        EXPECT_EQ(texts().value(0), QStringLiteral("Warning: Source file/folder \"Docs\" was not found!"));
        EXPECT_EQ(share->isAutomount(), own);
        EXPECT_TRUE(status & wesWarnings);
        messages.clear();
    }
}

// ---------------------------------------------------------------------------------------------
// Ownership

TEST_F(MountingTest, OwnershipIsLeftAloneWithoutRoot)
{
    if (testsupport::isRoot())
        GTEST_SKIP() << "runs as root";
    ILocationPtr destination = locationAt(QStringLiteral("/"));
    // As root, the ending would take this flag away, as the FAT case shows. That it survives both
    // calls means neither touched the destination; both still answer true, as there is nothing to
    // fail.
    destination->setFlags(IBackup3::kLocationFlagOwnersSwitchedOn);
    project.setDestLocation(destination);
    EXPECT_TRUE(project.doOwnersEnablePepare());
    EXPECT_TRUE(project.doOwnersEnableEnding());
    EXPECT_EQ(destination->getFlags(), quint64(IBackup3::kLocationFlagOwnersSwitchedOn));
}

// Owners cannot be switched on Linux: a file system has them (ext4) or not (FAT). The flags record
// what was found, and only what this project switched on would be switched off.
TEST_F(MountingTest, OwnershipFlagsFollowTheVolume)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts, ownership switch)";
    ASSERT_TRUE(enterLiveMounts());
    testsupport::ScopedLoopImage ext4(QStringLiteral("OwnersOn"), QStringLiteral("OwnersOn"));
    ASSERT_TRUE(ext4.isMounted());

    ILocationPtr destination = folderLocation(ext4.mountPoint() + QStringLiteral("/Backups"));
    // An unrelated flag that has to survive: the preparation may change its own bits only.
    destination->setFlags(IBackup3::kLocationFlagMountedForRun);
    project.setDestLocation(destination);
    EXPECT_TRUE(project.doOwnersEnablePepare());
    EXPECT_EQ(destination->getFlags(),
              quint64(IBackup3::kLocationFlagOwnersWereOn | IBackup3::kLocationFlagMountedForRun));
    // The ending finds no "switched on" flag and so has nothing to undo. The record that owners
    // were on stays.
    EXPECT_TRUE(project.doOwnersEnableEnding());
    EXPECT_EQ(destination->getFlags(),
              quint64(IBackup3::kLocationFlagOwnersWereOn | IBackup3::kLocationFlagMountedForRun));

}

TEST_F(MountingTest, OwnershipFlagOfAVolumeWithoutOwnersIsCleared)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts, ownership switch)";
    // The kernel lists here only file systems that are built in or already loaded, so the test is
    // also skipped when the FAT module is merely not loaded.
    if (!testsupport::readFile(QStringLiteral("/proc/filesystems")).contains("vfat"))
        GTEST_SKIP() << "the kernel has no FAT file system";
    ASSERT_TRUE(enterLiveMounts());
    // A FAT volume has no owners: flag 1 goes, and nothing was switched on.
    const testsupport::ScopedLoopImage fatImage(
        {{testsupport::ImageFileSystem::Vfat, QStringLiteral("FAT"), QStringLiteral("8M"), {}}, QStringLiteral("FAT"), false});
    ASSERT_TRUE(fatImage.isMounted()) << fatImage.error().toStdString();
    const QString fatMount = fatImage.mountPoint();
    ILocationPtr fat = folderLocation(fatMount);
    // A wrong record from before. Zero after the preparation means both that it was corrected and
    // that no switching on was noted in its place.
    fat->setFlags(IBackup3::kLocationFlagOwnersWereOn);
    project.setDestLocation(fat);
    EXPECT_TRUE(project.doOwnersEnablePepare());
    EXPECT_EQ(fat->getFlags(), 0u);

    // Flag 4 set by an earlier preparation is taken away by the ending.
    fat->addFlag(IBackup3::kLocationFlagOwnersSwitchedOn);
    EXPECT_TRUE(project.doOwnersEnableEnding());
    EXPECT_FALSE(fat->isFlag(IBackup3::kLocationFlagOwnersSwitchedOn));
}

// Agrees to be opened for writing without attaching anything. The test decides through the content
// path whether there is a mounted content; an empty path means not attached.
struct ContentImage : FakeBackup3DiskImage {
    bool activateForWrite(bool) override { return true; }
};

TEST_F(MountingTest, OwnershipOfAnImageIsReadFromItsContentAndNeverSwitchedBack)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts, ownership switch)";
    ASSERT_TRUE(enterLiveMounts());
    // Two real volumes: one holds the image file's place as the destination, the other plays the
    // file system inside the image.
    testsupport::ScopedLoopImage volume(QStringLiteral("Holder"), QStringLiteral("Holder"));
    testsupport::ScopedLoopImage content(QStringLiteral("Content"), QStringLiteral("Content"));
    ASSERT_TRUE(volume.isMounted());
    ASSERT_TRUE(content.isMounted());

    ILocationPtr destination = folderLocation(volume.mountPoint());
    project.setDestLocation(destination);
    // With this target type and an image set, the ownership is read from the image's content
    // instead of the destination volume.
    project.setBackupTargetType(kB3TargetDiskImage);
    auto image = std::make_shared<ContentImage>();
    project.setBDI(image);

    // Not attached: there is no content to look at.
    EXPECT_TRUE(project.doOwnersEnablePepare());
    // The destination volume is made like the one in OwnershipFlagsFollowTheVolume, where the flag
    // was set. Zero here shows that the volume was not asked in place of the content.
    EXPECT_EQ(destination->getFlags(), 0u);

    image->content = content.mountPoint();
    EXPECT_TRUE(project.doOwnersEnablePepare());
    EXPECT_EQ(destination->getFlags(), quint64(IBackup3::kLocationFlagOwnersWereOn));
    destination->addFlag(IBackup3::kLocationFlagOwnersSwitchedOn);
    EXPECT_TRUE(project.doOwnersEnableEnding());
    // The opposite of the FAT case: with an image as target the ending leaves this flag alone.
    EXPECT_TRUE(destination->isFlag(IBackup3::kLocationFlagOwnersSwitchedOn));
}

// ---------------------------------------------------------------------------------------------
// A real USB volume, mounted again by its UUID through the disk tool

TEST_F(MountingTest, UsbDestinationIsMountedByTheButtonAndByAFullAutomountRun)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts)";
    ASSERT_TRUE(enterLiveMounts());
    testsupport::ScopedLoopImage image(QStringLiteral("MVStick"), QStringLiteral("MVStick"));
    ASSERT_TRUE(image.isMounted());
    // Makes the volume table report the loop device as USB. It has to be set before the location
    // is set up, because the type is read then.
    live->usbDevice = image.deviceName();
    ILocationPtr destination = ILocation::create();
    ASSERT_TRUE(destination->setupWithMountPoint(image.mountPoint()));
    ASSERT_EQ(destination->getDeviceType(), ldtUSB);
    // The UUID has to be recorded while the volume is still mounted; it is the means to find the
    // device again after the unmount below.
    ASSERT_FALSE(destination->getVolumeUUID().isEmpty());
    ASSERT_TRUE(image.unmount());
    // Looks at the volume table again, so that the location notices the unmount.
    EXPECT_FALSE(destination->isActiveForce());
    project.setDestLocation(destination);
    // Where the program mounts it: below the test's mount root, under the volume's name, and not
    // where the loop image was mounted at first.
    const QString ours = m_mountRoot + QStringLiteral("/MVStick");

    // A run without full automount leaves it unmounted.
    project.setFullAutomount(false);
    EXPECT_FALSE(project.doAutomount());
    EXPECT_TRUE(IDiskUtil::getMountPointForDevice(image.deviceName()).isEmpty());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(fullLog->text().isEmpty());

    // The mount button mounts it, quietly, and not for a run.
    EXPECT_FALSE(project.doMount()); // no source was mounted
    // The answer above speaks of sources only, so the device itself is asked whether the
    // destination is mounted.
    EXPECT_EQ(IDiskUtil::getMountPointForDevice(image.deviceName()), ours);
    EXPECT_TRUE(messages.isEmpty()) << texts().join(QLatin1Char('|')).toStdString();
    // The log shows the path taken: the UUID led to the device, the device was not mounted, so it
    // was mounted.
    EXPECT_TRUE(fullLog->text().contains(QStringLiteral("***     Target bsdName: %1\n").arg(image.deviceName())));
    EXPECT_TRUE(fullLog->text().contains(QStringLiteral("***     Target need to mount\n")));
    EXPECT_FALSE(fullLog->text().contains(QStringLiteral("***     Target mounted already")));
    EXPECT_FALSE(destination->isFlag(IBackup3::kLocationFlagMountedForRun));
    EXPECT_TRUE(destination->isActive());
    // The location has moved along from its old mount point to the new one.
    EXPECT_EQ(destination->getMountPoint(), ours);

    // Nothing to undo after the button's mount.
    EXPECT_FALSE(project.doAutoUnmount());
    EXPECT_EQ(IDiskUtil::getMountPointForDevice(image.deviceName()), ours);

    // A run with full automount mounts it for the run and says so; the unmount after it undoes that.
    ASSERT_TRUE(IDiskUtil::unmountVolumeBSDName(image.deviceName()).success);
    EXPECT_FALSE(destination->isActiveForce());
    project.setFullAutomount(true);
    EXPECT_FALSE(project.doAutomount());
    EXPECT_EQ(IDiskUtil::getMountPointForDevice(image.deviceName()), ours);
    // The run reports start and success; the button did the same work without a message.
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("Mounting target volume..."),
                                    QStringLiteral("Volume(s) mounted successfully")}));
    EXPECT_EQ(messages.value(1).options, kOptRunStatusLogNow);
    // This flag is the whole difference from the button's mount, and the unmount below acts on it.
    EXPECT_TRUE(destination->isFlag(IBackup3::kLocationFlagMountedForRun));
    EXPECT_TRUE(destination->isActive());

    messages.clear();
    EXPECT_FALSE(project.doAutoUnmount()); // the project has no sources
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Unmounting target volume \"MVStick\"...")});
    EXPECT_TRUE(IDiskUtil::getMountPointForDevice(image.deviceName()).isEmpty());
    EXPECT_FALSE(destination->isFlag(IBackup3::kLocationFlagMountedForRun));
}

TEST_F(MountingTest, UsbDestinationFoundMountedAlreadyIsNotUnmountedAfterTheRun)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts)";
    ASSERT_TRUE(enterLiveMounts());
    testsupport::ScopedLoopImage image(QStringLiteral("MVStick"), QStringLiteral("MVStick"));
    ASSERT_TRUE(image.isMounted());
    live->usbDevice = image.deviceName();
    ILocationPtr destination = ILocation::create();
    ASSERT_TRUE(destination->setupWithMountPoint(image.mountPoint()));
    project.setDestLocation(destination);
    project.setFullAutomount(true);

    // Mounted by someone else; the volume table does not know it yet.
    live->hideUsb = true;
    EXPECT_FALSE(project.doAutomount());
    EXPECT_TRUE(fullLog->text().contains(QStringLiteral("***     Target mounted already\n")));
    EXPECT_EQ(texts().value(0), QStringLiteral("Mounting target volume..."));
    // The run did not mount it, so it must not claim it.
    EXPECT_FALSE(destination->isFlag(IBackup3::kLocationFlagMountedForRun));

    // The table lists the volume again and the destination is active. Otherwise the unmount would
    // skip it as inactive, and the test would say nothing about the flag.
    live->hideUsb = false;
    EXPECT_TRUE(destination->isActiveForce());
    messages.clear();
    EXPECT_FALSE(project.doAutoUnmount());
    EXPECT_TRUE(messages.isEmpty());
    // Still at its first mount point, not below the program's mount root.
    EXPECT_EQ(IDiskUtil::getMountPointForDevice(image.deviceName()), image.mountPoint());
}

// ---------------------------------------------------------------------------------------------
// Real sftp shares from a private sshd on 127.0.0.1

class ShareMountingTest : public MountingTest {
protected:
    // A skip or failed assertion here keeps the test body from running, but TearDown runs all the
    // same and has to cope with a server that was never made.
    void SetUp() override
    {
        MountingTest::SetUp();
        if (!testsupport::isRoot())
            GTEST_SKIP() << "needs root (sshd and FUSE mounts)";
        ASSERT_TRUE(enterLiveMounts());
        m_server = std::make_unique<testsupport::SshTestServer>();
        ASSERT_TRUE(m_server->isRunning()) << m_server->error().toStdString();
    }
    void TearDown() override
    {
        // Before the server stops, because a mounted sftp share needs its server to answer. The
        // base class would unmount only after the server is gone.
        unmountEverythingBelow(m_mountRoot);
        m_server.reset();
        MountingTest::TearDown();
    }

    // Makes a folder with one file in Data and returns its URL on the private server. The file
    // gives a source at /Data something to be found.
    QString shareURL(const QString& name)
    {
        const QString folder = m_dir.filePath(name);
        EXPECT_TRUE(testsupport::writeFile(folder + QStringLiteral("/Data/readme.txt"), "data"));
        return m_server->urlForFolder(folder);
    }

    std::unique_ptr<testsupport::SshTestServer> m_server;
};

TEST_F(ShareMountingTest, SharesMountedForARunAreUnmountedAfterIt)
{
    ILocationPtr destination = shareLocation(shareURL(QStringLiteral("Dest")), QStringLiteral("Dest"));
    ILocationPtr source = shareLocation(shareURL(QStringLiteral("Src")), QStringLiteral("Src"));
    // The source is a folder inside the share, so it can be found only once the share is mounted.
    source->setPathFromMountPoint(QStringLiteral("/Data"));
    project.setDestLocation(destination);
    project.setSrcLocations({source});

    // Without full automount a run mounts neither.
    project.setFullAutomount(false);
    EXPECT_FALSE(project.doAutomount());
    EXPECT_TRUE(mountsBelow(m_mountRoot).isEmpty());

    project.setFullAutomount(true);
    // True because a source was mounted; a destination alone would give false.
    EXPECT_TRUE(project.doAutomount()) << texts().join(QLatin1Char('|')).toStdString();
    // Only the destination is announced, and a share gets no success line, unlike a USB volume.
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Mounting target volume \"Dest\"...")});
    EXPECT_EQ(mountsBelow(m_mountRoot).size(), 2);
    EXPECT_TRUE(destination->isFlag(IBackup3::kLocationFlagMountedForRun));
    EXPECT_TRUE(source->isFlag(IBackup3::kLocationFlagMountedForRun));
    EXPECT_TRUE(destination->isActive());

    QSet<qint64> passes;
    qint32 status = wesClear;
    // Asked after the mount: the folder /Data now exists, so the source at index 0 is the one pass
    // to run.
    EXPECT_TRUE(project.testSrcLocationsPreProcessStatus(&passes, &status));
    EXPECT_EQ(passes, QSet<qint64>{0});

    messages.clear();
    EXPECT_TRUE(project.doAutoUnmount());
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Unmounting target volume \"Dest\"...")});
    EXPECT_TRUE(mountsBelow(m_mountRoot).isEmpty());
    EXPECT_FALSE(destination->isFlag(IBackup3::kLocationFlagMountedForRun));
    // Both shares are unmounted, yet only the destination lost its flag. The source's flag stays
    // behind as an old one.
    EXPECT_TRUE(source->isFlag(IBackup3::kLocationFlagMountedForRun));
}

// A share the run mounted is the run's to unmount at its end, also while the volume table has not
// heard of the mount yet.
TEST_F(ShareMountingTest, AShareTheRunMountedIsUnmountedAtItsEndBeforeTheTableListsIt)
{
    ILocationPtr destination = shareLocation(shareURL(QStringLiteral("Dest")), QStringLiteral("Dest"));
    project.setDestLocation(destination);
    project.setFullAutomount(true);
    // The volume table hides everything below the mount root, while mountsBelow() reads the
    // system's table and still sees it.
    live->hideBelow = m_mountRoot;
    // Without sources the answer is false even on success, so the mount itself is checked below.
    project.doAutomount();
    ASSERT_EQ(mountsBelow(m_mountRoot).size(), 1) << texts().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(texts().contains(QStringLiteral("Target automount error"))) << texts().join(QLatin1Char('|')).toStdString();
    // The hidden table cannot have supplied the path, so the location must have got it from the
    // mount itself.
    EXPECT_EQ(destination->getMountPoint(), mountsBelow(m_mountRoot).value(0));
    EXPECT_TRUE(destination->isFlag(IBackup3::kLocationFlagMountedForRun));

    project.doAutoUnmount();
    EXPECT_TRUE(mountsBelow(m_mountRoot).isEmpty()) << texts().join(QLatin1Char('|')).toStdString();
    // The folder made as mount point has to go as well, not just the mount.
    EXPECT_TRUE(QDir(m_mountRoot).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
}

// The unmount after a run waits for a busy volume (its tool is tried again for seconds): in the
// run's scope the main thread's event loop turns meanwhile, as it does in the program's window.
TEST_F(ShareMountingTest, AnUnmountThatWaitsForABusyVolumeLetsTheEventLoopTurn)
{
    ILocationPtr destination = shareLocation(shareURL(QStringLiteral("Dest")), QStringLiteral("Dest"));
    project.setDestLocation(destination);
    project.setFullAutomount(true);
    project.doAutomount(); // answers whether a source was mounted: it has none
    ASSERT_TRUE(destination->isFlag(IBackup3::kLocationFlagMountedForRun)) << texts().join(QLatin1Char('|')).toStdString();
    // An open file keeps the volume busy.
    QFile open(destination->getMountPoint() + QStringLiteral("/readme-open.txt"));
    ASSERT_TRUE(open.open(QIODevice::WriteOnly)) << destination->getMountPoint().toStdString();

    QElapsedTimer whole;
    qint64 largestGap = 0;
    QEventLoop loop;
    // Started from inside the loop, since the question is whether a running event loop keeps
    // turning while the unmount waits.
    QTimer::singleShot(0, [&] {
        whole.start();
        // Measures the longest pause between turns of the loop. It exists before the unmount
        // starts, so that the whole wait is covered.
        const testsupport::EventLoopGaps gaps;
        // In effect until the end of this function; while it lives, the waiting unmount lets
        // events through.
        const CVolumeMounter::LetEventsIn letEventsIn;
        project.doAutoUnmount();
        largestGap = gaps.longest();
        loop.quit();
    });
    loop.exec();
    // Closed only after the unmount has given its answer, so the volume is busy for the whole
    // attempt.
    open.close();
    // Guards the check below: an unmount that came back at once would leave no long gap even if it
    // blocked. With a wait of 1500 ms or more, a blocked loop would far exceed the 250 ms allowed.
    EXPECT_GE(whole.elapsed(), 1500) << "the unmount did not wait for the busy volume";
    EXPECT_LT(largestGap, 250) << "the event loop stood still for " << largestGap << " ms";
}

TEST_F(ShareMountingTest, AFailingSourceDoesNotKeepTheNextFromBeingMounted)
{
    // A closed port on this machine refuses at once.
    const QString closed = QStringLiteral("sftp://127.0.0.1:1/nothing");
    // The failing share comes first in the list, so the second is reached only if the walk goes on
    // after an error.
    ILocationPtr failing = shareLocation(closed, QStringLiteral("Closed"));
    ILocationPtr good = shareLocation(shareURL(QStringLiteral("Good")), QStringLiteral("Good"));
    project.setSrcLocations({failing, good});
    project.setFullAutomount(true);
    // One mounted source is enough for a yes, even though the other failed.
    EXPECT_TRUE(project.doAutomount());
    ASSERT_GE(messages.size(), 2);
    EXPECT_EQ(messages.at(0).text, QStringLiteral("Source \"Closed\" automount error"));
    EXPECT_EQ(messages.at(1).options, kOptRunLogWindowNow);
    // The reason only has to be there; its wording is not compared.
    EXPECT_FALSE(messages.at(1).text.isEmpty());
    EXPECT_EQ(mountsBelow(m_mountRoot).size(), 1);
    EXPECT_TRUE(good->isFlag(IBackup3::kLocationFlagMountedForRun));
    EXPECT_FALSE(failing->isFlag(IBackup3::kLocationFlagMountedForRun));
    EXPECT_TRUE(project.doAutoUnmount());
    EXPECT_TRUE(mountsBelow(m_mountRoot).isEmpty());
}

TEST_F(ShareMountingTest, AShareMountedByTheUserSinceIsNotUnmountedForAnOldFlag)
{
    const QString url = shareURL(QStringLiteral("Src"));
    ILocationPtr source = shareLocation(url, QStringLiteral("Src"));
    project.setSrcLocations({source});
    project.setFullAutomount(true);
    ASSERT_TRUE(project.doAutomount());
    ASSERT_TRUE(project.doAutoUnmount());
    ASSERT_TRUE(mountsBelow(m_mountRoot).isEmpty());
    // The flag left over from the first run is what this test is about; without it the result
    // below would prove nothing.
    ASSERT_TRUE(source->isFlag(IBackup3::kLocationFlagMountedForRun));

    // The user mounts it; the next unmount after a run that did not mount it leaves it mounted.
    VMVolumeInfoRec info;
    info.URL = url;
    // Mounted past the project, with the same URL, so the source's old flag now meets a share that
    // is really mounted.
    ASSERT_TRUE(sharedVolumeMounter().mountVolume(info));
    EXPECT_TRUE(project.doAutoUnmount());
    // One mount is left: the flag did not count, because this mount is not the one the run had
    // made.
    EXPECT_EQ(mountsBelow(m_mountRoot).size(), 1);
}

} // namespace
