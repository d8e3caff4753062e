// What a project mounts for a run and unmounts after it: unit cases against the volume table of the
// test, and (as root, in a mount namespace of their own) real loop volumes mounted again by their UUID
// through the bundle's disk tool.
#include "SynchronTestSupport.h"

#include "../backup3/LiveUsbVolumeSource.h"
#include "../General/FullLogTestSupport.h"

#include "IDiskUtil.h"

#include "MessageOptions.h"

#include "platform/MountTable.h"

#include "ScopedImages.h"
#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using synchrontest::SynchronFixture;

namespace {

// The fixture gives each test its own mount root in a temporary folder, a reader on the full log
// and an unconfigured project. Tests that use only the fake volume table run as they are; those
// that mount real volumes call enterLiveMounts first, which also switches on the clean-up in
// TearDown.
class SynchronMountingTest : public SynchronFixture {
protected:
    void SetUp() override
    {
        SynchronFixture::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        m_mountRoot = m_dir.filePath(QStringLiteral("mounts"));
        // The variable is held in an optional so that TearDown can end it at a fixed point, after
        // the mounts are undone and before the base fixture is taken down.
        m_env.emplace("MV_MOUNT_ROOT", QFile::encodeName(m_mountRoot));
        const QString tool = testsupport::bundlePath() + QStringLiteral("/Contents/Resources/diskutil");
        // The link puts the bundle's real disk tool at the same relative path inside the T.app
        // folder under home(), which the base SetUp has to prepare first.
        QFile::link(tool, home() + QStringLiteral("/T.app/Contents/Resources/diskutil"));
        QVSetFuncStatusText(QStringLiteral("CVolumeMounter::mountLocation"), QStringLiteral("-"));
        fullLog.emplace();
        // This switch is a global and outlives the test, so TearDown has to turn it off again.
        g_fullLogDebug = true;
        project.setName(QStringLiteral("Mirror"));
    }
    void TearDown() override
    {
        // The mounts must go while m_dir still exists: its destructor deletes the folder
        // recursively, and a volume still mounted below it would lose its files too. Without a
        // private namespace nothing was mounted there, so the step is skipped.
        if (m_namespace)
            testsupport::undoMountsAndLoopsUnder(m_mountRoot);
        g_fullLogDebug = false;
        fullLog.reset();
        m_env.reset();
        SynchronFixture::TearDown();
    }

    // Moves the test into a mount namespace of its own and then replaces the fake volume table
    // with one that reads the live system. The check inside is an EXPECT because ASSERT works only
    // in functions returning void; callers therefore wrap the call in ASSERT_TRUE to stop when it
    // fails.
    bool enterLiveMounts()
    {
        QString error;
        m_namespace = testsupport::enterPrivateMountNamespace(&error);
        EXPECT_TRUE(m_namespace) << error.toStdString();
        live = std::make_shared<LiveUsbVolumeSource>();
        ILocationVolumeSource::setShared(live);
        return m_namespace;
    }

    QTemporaryDir m_dir;
    QString m_mountRoot;
    std::optional<ScopedEnv> m_env;
    // Set only by enterLiveMounts; it tells TearDown whether there are real mounts to undo.
    bool m_namespace = false;
    // Null until enterLiveMounts has run. The test keeps this pointer to the shared source so that
    // it can change what the source reports halfway through, as with usbDevice and hideUsb.
    std::shared_ptr<LiveUsbVolumeSource> live;
    ISynchron project;
    std::optional<FullLogReader> fullLog;
};

const QString kAfpShareURL = QStringLiteral("afp://mac.local/Share");

TEST_F(SynchronMountingTest, SharesAreMountedForARunOnlyWhenTheProjectOrTheLocationMay)
{
    // A share that this system cannot mount answers at once, offline.
    const struct {
        const char* name;
        bool second;
        // With forRun false the call acts as the mount button, which tries the share whatever the
        // switches say. With forRun true, either the location's own switch or the project's full
        // automount is enough.
        bool forRun, ownAutomount, fullAutomount;
        // A share that is not tried sends no message and the call answers true, since leaving it
        // alone is no failure.
        bool tried;
        bool answer;
    } cases[] = {
        {"first, run, no switch", false, true, false, false, false, true},
        {"first, run, location's automount", false, true, true, false, true, false},
        {"first, run, full automount", false, true, false, true, true, false},
        {"first, mount button", false, false, false, false, true, false},
        // A failed share of the second side is reported and the call goes on.
        {"second, run, full automount", true, true, false, true, true, true},
        {"second, mount button", true, false, false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The message list belongs to the fixture and would otherwise carry over from the previous
        // row, which would upset the count and the indexes below.
        routed.clear();
        ISynchron p;
        p.setFullAutomount(c.fullAutomount);
        ILocationPtr share = shareLocation(kAfpShareURL, QStringLiteral("Share"));
        share->setAutomount(c.ownAutomount);
        if (c.second)
            p.setSecondLocation(share);
        else
            p.setFirstLocation(share);
        EXPECT_EQ(p.doMountForRun(c.forRun), c.answer);
        if (!c.tried) {
            EXPECT_TRUE(routed.isEmpty());
            continue;
        }
        const QString label = c.second ? QStringLiteral("right target") : QStringLiteral("left target");
        // This has to stop the test when the count is wrong, because the lines below index the
        // list directly. The three messages are the announcement, the error for the log window and
        // one for the full log.
        ASSERT_EQ(routed.size(), 3) << routedTexts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(routed.at(0).text, QStringLiteral("Mounting %1 network volume...").arg(label));
        EXPECT_EQ(routed.at(0).options, kOptRunStatusLogNow);
        EXPECT_EQ(routed.at(1).text, c.second ? QStringLiteral("Right Target automount error")
                                              : QStringLiteral("Left Target automount error"));
        EXPECT_EQ(routed.at(1).options, kOptRunLogWindowNow);
        EXPECT_EQ(routed.at(2).options, kOptRunFullLogNow);
        // A share that failed to mount must not get the mark, as the mark is what makes
        // doAutoUnmount act on a location.
        EXPECT_FALSE(share->isFlag(lfUnmountAfterRun));
    }
}

TEST_F(SynchronMountingTest, ACloneSpeaksOfSourceAndTargetButAFailedFirstShareStillSaysLeft)
{
    project.setSynchronType(kSyncTypeClone);
    project.setFirstLocation(shareLocation(kAfpShareURL, QStringLiteral("Share")));
    // No automount switch is set, yet the share is tried: doMount behaves like the mount button.
    // Reading the texts with value() gives an empty string for a missing message, so the
    // comparison fails instead of the test aborting.
    EXPECT_FALSE(project.doMount());
    EXPECT_EQ(routedTexts().value(0), QStringLiteral("Mounting source network volume..."));
    EXPECT_EQ(routedTexts().value(1), QStringLiteral("Left Target automount error"));
}

TEST_F(SynchronMountingTest, UnmountTouchesOnlyWhatCarriesTheMark)
{
    ILocationPtr share = shareLocation(QStringLiteral("smb://server/Share"), QStringLiteral("Share"));
    // The share is active but was never marked, so being mounted alone must not be enough for the
    // unmount to touch it.
    share->setActive(true);
    project.setFirstLocation(share);
    EXPECT_TRUE(project.doAutoUnmount());
    EXPECT_TRUE(routed.isEmpty());
}

// An image whose attach and detach the test counts.
struct AttachableImage : locationtest::FakeDiskImage {
    int attaches = 0;
    int detaches = 0;
    bool attachWorks = true;
    // The volume table sees the attached image (not yet, as when a quit came during the attach).
    bool seenAttached = true;
    // Fails as a real attach might: an empty path is returned and the comment is filled in only if
    // the caller passed one. On success the path is returned even when seenAttached is false and
    // contentPath stays empty, so the caller has just the return value to go by.
    QString attachDIWithPasswordComment(const QString&, QString* comment) override
    {
        ++attaches;
        if (!attachWorks) {
            if (comment)
                *comment = QStringLiteral("refused");
            return QString();
        }
        if (seenAttached)
            contentPath = QStringLiteral("/media/image-content");
        return QStringLiteral("/media/image-content");
    }
    // Counts the call, empties contentPath so that the image looks detached, and returns 0, the
    // value for success.
    qint32 detachDIWithWaiting(bool) override
    {
        ++detaches;
        contentPath.clear();
        return 0;
    }
};

TEST_F(SynchronMountingTest, DiskImagesAttachedForARunAreDetachedAfterIt)
{
    const struct {
        const char* name;
        bool attachedBefore;
        bool attachWorks;
        bool forRun;
        bool answer;
        int attaches, detaches;
        QStringList messages;
        // Last and with a default, so that only the row about the lagging volume table has to name
        // it.
        bool seenAttached = true;
    } cases[] = {
        {"attached for the run", false, true, true, true, 1, 1,
         {"Mounting right target disk image \"Image.sparsebundle\"...",
          "Unmounting right target disk image \"Image.sparsebundle\"..."}},
        {"attached for the run, not yet in the volume table", false, true, true, true, 1, 1,
         {"Mounting right target disk image \"Image.sparsebundle\"...",
          "Unmounting right target disk image \"Image.sparsebundle\"..."},
         false},
        {"attached already", true, true, true, true, 0, 0, {}},
        {"attach fails", false, false, true, false, 1, 0,
         {"Mounting right target disk image \"Image.sparsebundle\"...", "Right Target (Disk Image) automount error"}},
        {"mount button", false, true, false, true, 1, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        routed.clear();
        auto image = std::make_shared<AttachableImage>();
        image->attachWorks = c.attachWorks;
        image->seenAttached = c.seenAttached;
        if (c.attachedBefore)
            image->contentPath = QStringLiteral("/media/image-content");
        // Declared before the location and the project, so it is destroyed after both and stays in
        // place for as long as they can ask for the image.
        locationtest::ScopedDiskImageFactory factory(image);
        ILocationPtr location = ILocation::create();
        location->setMountPoint(QStringLiteral("/"));
        location->setPathFromMountPoint(QStringLiteral("/tmp/Image.sparsebundle"));
        ASSERT_TRUE(location->isBDI());
        ISynchron p;
        p.setSecondLocation(location);
        EXPECT_EQ(c.forRun ? p.doAutomount() : p.doMount(), c.answer);
        // The project remembers an attach only if this run made it: an image attached before, a
        // failed attach and the mount button all leave this false.
        EXPECT_EQ(p.isBDIMountedForRun(true), c.forRun && c.answer && !c.attachedBefore);
        EXPECT_TRUE(p.doAutoUnmount());
        EXPECT_EQ(image->attaches, c.attaches);
        // In the row where the image is not yet in the volume table, contentPath is empty and one
        // detach is still expected. The detach must therefore follow the project's own record, not
        // the table.
        EXPECT_EQ(image->detaches, c.detaches);
        EXPECT_EQ(routedTexts(), c.messages);
        // The unmount also clears that record, so a later run starts without a leftover claim on
        // the image.
        EXPECT_FALSE(p.isBDIMountedForRun(true));
        if (c.messages.size() == 2 && !c.attachWorks) {
            EXPECT_EQ(routed.at(1).options, kOptRunLogWindowNow);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Real loop volumes

TEST_F(SynchronMountingTest, ADestinationUnmountedAtTheStartIsMountedForTheRunAndUnmountedAfter)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts)";
    // The namespace comes before the loop images, so that their mounts are made inside it and not
    // in the system's own mount table.
    ASSERT_TRUE(enterLiveMounts());
    testsupport::ScopedLoopImage sourceImage(QStringLiteral("MVSrc"), QStringLiteral("MVSrc"));
    testsupport::ScopedLoopImage destImage(QStringLiteral("MVDest"), QStringLiteral("MVDest"));
    ASSERT_TRUE(sourceImage.isMounted()) << sourceImage.error().toStdString();
    ASSERT_TRUE(destImage.isMounted()) << destImage.error().toStdString();
    // From here the live source presents this device as the USB disk, which the check for ldtUSB
    // below relies on.
    live->usbDevice = destImage.deviceName();
    ASSERT_TRUE(testsupport::writeFile(sourceImage.mountPoint() + QStringLiteral("/left/file"), "x"));
    ASSERT_TRUE(QDir().mkpath(destImage.mountPoint() + QStringLiteral("/right")));

    ILocationPtr first = ILocation::create();
    ASSERT_TRUE(first->setupWithPath(sourceImage.mountPoint() + QStringLiteral("/left")));
    ILocationPtr second = ILocation::create();
    // The location has to be set up while the volume is still mounted, as this is when its device
    // type and UUID are read. The UUID is what finds the disk again once its mount point is gone.
    ASSERT_TRUE(second->setupWithPath(destImage.mountPoint() + QStringLiteral("/right")));
    ASSERT_EQ(second->getDeviceType(), ldtUSB);
    ASSERT_FALSE(second->getVolumeUUID().isEmpty());
    ASSERT_TRUE(destImage.unmount());
    EXPECT_FALSE(second->isActiveForce());
    project.setFirstLocation(first);
    project.setSecondLocation(second);
    project.setUSBAutomountForProcess(true);
    // The run mounts under the test's mount root by volume name, not at the image's earlier mount
    // point, so the project's folder has to follow to the new place.
    const QString ours = m_mountRoot + QStringLiteral("/MVDest");

    // Before the run: mounted, marked, and said so.
    EXPECT_TRUE(project.doAutomount()) << routedTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(IDiskUtil::getMountPointForDevice(destImage.deviceName()), ours);
    EXPECT_EQ(routedTexts().value(0), QStringLiteral("Mounting right target volume..."));
    EXPECT_EQ(routed.value(0).options, kOptRunStatusLogNow);
    EXPECT_EQ(routed.size(), 2);
    EXPECT_TRUE(second->isFlag(lfUnmountAfterRun));
    // The source was mounted before the run and gets no mark, which is why it survives the unmount
    // below.
    EXPECT_FALSE(first->isFlag(lfUnmountAfterRun));
    EXPECT_TRUE(second->isActive());
    EXPECT_EQ(project.secondFolder(), ours + QStringLiteral("/right"));
    EXPECT_TRUE(QFileInfo(project.destPathForPass(0)).isDir());
    EXPECT_TRUE(fullLog->text().contains(QStringLiteral("***     Target bsdName: %1\n").arg(destImage.deviceName())));

    // After the run: unmounted again; the source volume, mounted before, stays mounted.
    routed.clear();
    EXPECT_TRUE(project.doAutoUnmount());
    EXPECT_TRUE(IDiskUtil::getMountPointForDevice(destImage.deviceName()).isEmpty());
    EXPECT_EQ(routedTexts().value(0), QStringLiteral("Unmounting right target volume..."));
    EXPECT_FALSE(second->isFlag(lfUnmountAfterRun));
    EXPECT_EQ(IDiskUtil::getMountPointForDevice(sourceImage.deviceName()), sourceImage.mountPoint());

    // Nothing carries the mark any more: a second unmount does nothing.
    routed.clear();
    EXPECT_TRUE(project.doAutoUnmount());
    EXPECT_TRUE(routed.isEmpty());

    // Without the project's switch a run leaves the disk unmounted; the mount button does not mark it.
    project.setUSBAutomountForProcess(false);
    // A disk left out because its switch is off is not an error, so the answer is still true.
    EXPECT_TRUE(project.doAutomount());
    EXPECT_TRUE(IDiskUtil::getMountPointForDevice(destImage.deviceName()).isEmpty());
}

TEST_F(SynchronMountingTest, ADestinationMountedAlreadyIsLeftMountedAfterTheRun)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts)";
    ASSERT_TRUE(enterLiveMounts());
    testsupport::ScopedLoopImage destImage(QStringLiteral("MVDest"), QStringLiteral("MVDest"));
    ASSERT_TRUE(destImage.isMounted()) << destImage.error().toStdString();
    live->usbDevice = destImage.deviceName();
    ILocationPtr second = ILocation::create();
    ASSERT_TRUE(second->setupWithMountPoint(destImage.mountPoint()));
    project.setSecondLocation(second);
    project.setUSBAutomountForProcess(true);

    // Mounted by someone else; the volume table has not seen it yet.
    live->hideUsb = true;
    // With the table blind to the disk, the run has to find the existing mount by another way. It
    // then reports success, notes it in the log and sets no mark, since the mount is not its own.
    EXPECT_TRUE(project.doAutomount());
    EXPECT_TRUE(fullLog->text().contains(QStringLiteral("***     Target mounted already\n")));
    EXPECT_FALSE(second->isFlag(lfUnmountAfterRun));

    live->hideUsb = false;
    EXPECT_TRUE(second->isActiveForce());
    routed.clear();
    EXPECT_TRUE(project.doAutoUnmount());
    EXPECT_TRUE(routed.isEmpty());
    // The mount point is still the original one, which shows that the volume was neither unmounted
    // nor moved under the test's mount root.
    EXPECT_EQ(IDiskUtil::getMountPointForDevice(destImage.deviceName()), destImage.mountPoint());
}

} // namespace
