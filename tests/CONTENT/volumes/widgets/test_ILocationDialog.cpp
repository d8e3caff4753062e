// The window of the wait-for-location dialog, run modally with a fast tick, on fake and on real mounts.
#include "ILocation.h"
#include "ILocationDialog.h"
#include "../LiveVolumeSource.h"
#include "../LocationDialogTestSupport.h"

#include "ScopedImages.h"
#include "TestSupport.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using locationtest::LiveVolumeSource;
using locationtest::LocationDialogTest;
using locationtest::ScopedVolumeSource;
using locationtest::volumeItem;

namespace {

// ---- The window, run modally with a fast tick

class LocationDialogWindowTest : public LocationDialogTest {
protected:
    void SetUp() override
    {
        // A full countdown takes 3.1 s at a 100 ms tick, that is 31 ticks, so about 155 ms here.
        // The timers of 20 and 30 ms in these tests fall well inside it.
        dialog.setTickInterval(5);
        // With the mount watcher off, nothing but the tests' own calls of observerMountDevices
        // reports a change, so mounts of the machine cannot interfere.
        dialog.setWatchesMounts(false);
    }
    ILocationDialog dialog;
};

TEST_F(LocationDialogWindowTest, AnswersOneWhenTheAwaitedVolumeIsMounted)
{
    const ILocationPtr location = awaitedLocation();
    // The call below blocks until the dialog ends, so the mount has to be queued first and happens
    // during the wait.
    QTimer::singleShot(30, &dialog, [this] {
        mountVolume(QStringLiteral("AWAITED"));
        dialog.observerMountDevices();
    });
    EXPECT_EQ(dialog.executeLocationParentWindow(location, nullptr), 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.core()->location()); // let go after the run
}

TEST_F(LocationDialogWindowTest, IgnoresAnotherVolumeAndTimesOut)
{
    const ILocationPtr location = awaitedLocation();
    QTimer::singleShot(20, &dialog, [this] {
        mountVolume(QStringLiteral("OTHER"));
        dialog.observerMountDevices();
    });
    // -1 tells a timeout from a cancel, which gives 0. The unrelated volume must not end the wait,
    // and the rest time has run down to -1 as well.
    EXPECT_EQ(dialog.executeLocationParentWindow(location, nullptr), -1);
    EXPECT_EQ(dialog.core()->restTime(), -1);
    EXPECT_EQ(dialog.findChildren<QLabel*>().size() >= 3, true);
}

// OK answers 1, just like a volume that was found, while Cancel and reject both answer 0. One
// dialog is run three times, so each run has to start afresh.
TEST_F(LocationDialogWindowTest, CancelAndOkButtons)
{
    QTimer::singleShot(20, &dialog, [this] { dialog.clickCancel(); });
    EXPECT_EQ(dialog.executeLocationParentWindow(awaitedLocation(), nullptr), 0);
    QTimer::singleShot(20, &dialog, [this] { dialog.clickOk(); });
    EXPECT_EQ(dialog.executeLocationParentWindow(awaitedLocation(), nullptr), 1);
    QTimer::singleShot(20, &dialog, [this] { dialog.reject(); });
    EXPECT_EQ(dialog.executeLocationParentWindow(awaitedLocation(), nullptr), 0);
}

TEST_F(LocationDialogWindowTest, SharedDialogIsOneInstance)
{
    EXPECT_EQ(ILocationDialog::sharedLocationDialog(), ILocationDialog::sharedLocationDialog());
    // Widgets have to be gone before the application object, so the shared dialog is deleted here.
    delete ILocationDialog::sharedLocationDialog();
}

TEST_F(LocationDialogWindowTest, ChoosingAFolderSetsTheLocationUp)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Backups"))));
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("file.txt")), "x"));
    // The temporary directory is listed as a volume, so a folder chosen inside it can be split
    // into mount point and remaining path: "Backups" becomes the directory itself plus "/Backups".
    source->items.append(volumeItem(QStringLiteral("Temp"), dir.path(), QStringLiteral("sdy1")));

    const ILocationPtr location = awaitedLocation();
    QString askedPrompt, askedButton;
    // Stands in for the folder window and records the texts it was asked with.
    dialog.setFolderChooser([&](const QString& prompt, const QString& button, const QString&) {
        askedPrompt = prompt;
        askedButton = button;
        return dir.filePath(QStringLiteral("file.txt"));
    });
    // A file is no folder: NO, and the location stays as it was.
    EXPECT_FALSE(dialog.executeFilerLocationPrompt(location, QStringLiteral("Choose the destination")));
    EXPECT_EQ(askedPrompt, QStringLiteral("Choose the destination"));
    EXPECT_EQ(askedButton, QStringLiteral("Choose"));
    EXPECT_EQ(location->getVolumeUUID(), QStringLiteral("AWAITED"));

    // An empty path, as from a cancelled chooser, must be refused too.
    dialog.setFolderChooser([&](const QString&, const QString&, const QString&) { return QString(); });
    EXPECT_FALSE(dialog.executeFilerLocationPrompt(location, QString()));

    dialog.setFolderChooser([&](const QString&, const QString&, const QString&) { return dir.filePath(QStringLiteral("Backups")); });
    EXPECT_TRUE(dialog.executeFilerLocationPrompt(location, QString()));
    EXPECT_EQ(location->getMountPoint(), dir.path());
    EXPECT_EQ(location->getPathFromMountPoint(), QStringLiteral("/Backups"));
}

// ---- With the mount table: a real loop volume mounted while the dialog waits

TEST(LocationDialogOnMounts, ClosesWhenTheAwaitedLoopVolumeIsMounted)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts)";
    QString error;
    // This must come before the loop images are mounted, so that their mounts stay out of the rest
    // of the system.
    ASSERT_TRUE(testsupport::enterPrivateMountNamespace(&error)) << error.toStdString();
    auto source = std::make_shared<LiveVolumeSource>();
    ScopedVolumeSource installed(source);
    testsupport::ScopedLoopImage awaited(QStringLiteral("Awaited"), QStringLiteral("Awaited"));
    testsupport::ScopedLoopImage other(QStringLiteral("Other"), QStringLiteral("Other"));
    ASSERT_TRUE(awaited.isMounted() && other.isMounted());
    const ILocationPtr location = ILocation::create();
    ASSERT_TRUE(location->setupWithMountPoint(awaited.mountPoint()));
    ASSERT_FALSE(location->getVolumeUUID().isEmpty());
    // The location was set up while the volume was mounted, to learn its UUID. Both volumes are
    // then taken away, and correctActive confirms that the wait starts with the volume absent.
    ASSERT_TRUE(awaited.unmount());
    ASSERT_TRUE(other.unmount());
    ASSERT_FALSE(location->correctActive());

    ILocationDialog dialog;
    dialog.setTickInterval(100); // 3.1 s in all: time enough for the monitor
    // The wrong volume arrives first, at 50 ms, and must not end the wait; the awaited one follows
    // at 400 ms. No one calls observerMountDevices here, so the dialog has to notice the mounts
    // itself.
    QTimer::singleShot(50, &dialog, [&other] { other.mount(); });
    QTimer::singleShot(400, &dialog, [&awaited] { awaited.mount(); });
    EXPECT_EQ(dialog.executeLocationParentWindow(location, nullptr), 1);
    // Time left over shows that the mount ended the run, not the countdown.
    EXPECT_GT(dialog.core()->restTime(), 0);
}

} // namespace
