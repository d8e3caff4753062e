/*
 * Checks the wait for a volume to be mounted: a countdown ends in a time-out unless the awaited
 * volume appears or a button is pressed. The core is driven first without a window, by calling its
 * tick and mount notifications directly. The dialog is then run modally, with timers queued
 * beforehand to act while it blocks. A last test leaves the notification to the real mount table
 * and loop images. The modal call answers 1 for available, 0 for cancelled and -1 for timed out.
 */
#include "ILocation.h"
#include "ILocationDialog.h"
#include "ILocationDialogCore.h"
#include "LiveVolumeSource.h"
#include "LocationTestSupport.h"

#include "ScopedImages.h"
#include "TestSupport.h"

#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using locationtest::FakeVolumeSource;
using locationtest::LiveVolumeSource;
using locationtest::ScopedVolumeSource;
using locationtest::volumeItem;

namespace {

class LocationDialogTest : public ::testing::Test {
protected:
    // A USB location whose volume (UUID "AWAITED") is not mounted yet.
    ILocationPtr awaitedLocation()
    {
        const ILocationPtr location = ILocation::create();
        location->setDisplayName(QStringLiteral("Backup Stick"));
        location->setDeviceType(ldtUSB);
        location->setVolumeUUID(QStringLiteral("AWAITED"));
        location->setMountPoint(QStringLiteral("/media/u/Backup Stick"));
        location->setActive(false);
        return location;
    }

    // Only adds the record, as a mount would; nobody is told. The test has to call
    // observerMountDevices() afterwards to make the core or the dialog look at the table.
    void mountVolume(const QString& uuid)
    {
        LocationVolumeItem item = volumeItem(QStringLiteral("Volume ") + uuid, QStringLiteral("/media/u/") + uuid,
                                             QStringLiteral("sdz1"), LocationVolumeItem::kKindUSB);
        // The record's path is built from the UUID, such as /media/u/AWAITED, while the location
        // remembers /media/u/Backup Stick. The two can therefore be matched by UUID but not by
        // mount point.
        item.volumeUUID = uuid;
        source->items.append(item);
    }

    std::shared_ptr<FakeVolumeSource> source = std::make_shared<FakeVolumeSource>();
    ScopedVolumeSource installed{source};
};

// ---- The core

TEST_F(LocationDialogTest, CountdownShowsThirtyToZeroThenTimesOut)
{
    ILocationDialogCore core;
    QStringList shown;
    // Connected before begin(), because the first text, with 30 s, is already sent from there.
    QObject::connect(&core, &ILocationDialogCore::remainingTextChanged, [&shown](const QString& t) { shown << t; });
    QSignalSpy finished(&core, &ILocationDialogCore::finished);
    core.begin(awaitedLocation());
    EXPECT_EQ(core.remainingText(), QStringLiteral("Remaining: 30 s"));
    EXPECT_EQ(core.locationText(), QStringLiteral("Backup Stick"));
    int ticks = 0;
    // The limit of 100 keeps a countdown that never ends from hanging the test.
    while (core.isWaiting() && ticks < 100) {
        core.timerTick();
        ++ticks;
    }
    // Thirty ticks lead from 30 to 0, and zero is still shown for a full tick. The 31st goes below
    // zero and ends the wait, so 30 s is the first text and 0 s the last.
    EXPECT_EQ(ticks, 31);
    EXPECT_EQ(core.modalResult(), ILocationDialogCore::kResultTimeOut);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toLongLong(), -1);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.first(), QStringLiteral("Remaining: 30 s"));
    EXPECT_EQ(shown.last(), QStringLiteral("Remaining:  0 s"));
    core.timerTick(); // a tick after the end changes nothing
    EXPECT_EQ(finished.count(), 1);
    // The location is held until end(), not just until the result is known, and must be released
    // then.
    core.end();
    EXPECT_FALSE(core.location());
}

TEST_F(LocationDialogTest, OnlyTheAwaitedVolumeEndsTheWait)
{
    ILocationDialogCore core;
    core.begin(awaitedLocation());
    // A mount notification does not say which volume came, so the core has to search the table.
    // Another volume there must leave it waiting.
    mountVolume(QStringLiteral("OTHER"));
    core.observerMountDevices();
    EXPECT_TRUE(core.isWaiting());
    mountVolume(QStringLiteral("AWAITED"));
    core.observerMountDevices();
    EXPECT_FALSE(core.isWaiting());
    EXPECT_EQ(core.modalResult(), ILocationDialogCore::kResultAvailable);
}

TEST_F(LocationDialogTest, ButtonsSetTheResult)
{
    ILocationDialogCore core;
    core.begin(awaitedLocation());
    core.clickCancel();
    EXPECT_EQ(core.modalResult(), ILocationDialogCore::kResultCancelled);
    // The same core is started again straight after a cancel, without end() in between, so begin()
    // has to clear the earlier result. OK then counts as available although the volume is not in
    // the table.
    core.begin(awaitedLocation());
    core.clickOk();
    EXPECT_EQ(core.modalResult(), ILocationDialogCore::kResultAvailable);
}

TEST_F(LocationDialogTest, PictureByLocationType)
{
    const struct {
        qint32 type;
        const char* name;
    } cases[] = {{ldtDiskImage, "diskimagedoc"},   {ldtNetwork, "NETMntLocation"},
                 {ldtNetworkURL, "NETMntLocation"}, {ldtBurnApp, "LocalMountedLocation.png"},
                 {ldtUSB, "LocalMountedLocation.png"}, {ldtNone, "LocalMountedLocation.png"}};
    for (const auto& c : cases)
        EXPECT_EQ(ILocationDialogCore::iconNameForType(c.type), QString::fromLatin1(c.name)) << c.type;
}

// ---- The window, run modally with a fast tick

class LocationDialogWindowTest : public LocationDialogTest {
protected:
    void SetUp() override
    {
        // At 5 ms a tick, the 31 ticks take about 155 ms. The single shots at 20 and 30 ms
        // therefore fall well inside the countdown.
        dialog.setTickInterval(5);
        // Real mounts on the machine must not disturb these runs, so the tests send the mount
        // notification themselves.
        dialog.setWatchesMounts(false);
    }
    ILocationDialog dialog;
};

TEST_F(LocationDialogWindowTest, AnswersOneWhenTheAwaitedVolumeIsMounted)
{
    const ILocationPtr location = awaitedLocation();
    // Has to be queued before the call below, which blocks until the dialog closes. The timer
    // fires inside the dialog's own event loop.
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
    EXPECT_EQ(dialog.executeLocationParentWindow(location, nullptr), -1);
    // The rest time went one below zero, so the foreign volume did not cut the countdown short.
    EXPECT_EQ(dialog.core()->restTime(), -1);
    EXPECT_EQ(dialog.findChildren<QLabel*>().size() >= 3, true);
}

TEST_F(LocationDialogWindowTest, CancelAndOkButtons)
{
    QTimer::singleShot(20, &dialog, [this] { dialog.clickCancel(); });
    EXPECT_EQ(dialog.executeLocationParentWindow(awaitedLocation(), nullptr), 0);
    QTimer::singleShot(20, &dialog, [this] { dialog.clickOk(); });
    EXPECT_EQ(dialog.executeLocationParentWindow(awaitedLocation(), nullptr), 1);
    // reject() is what Qt calls for the Escape key. It must end the wait as a cancel, with the
    // same answer as the button.
    QTimer::singleShot(20, &dialog, [this] { dialog.reject(); });
    EXPECT_EQ(dialog.executeLocationParentWindow(awaitedLocation(), nullptr), 0);
}

TEST_F(LocationDialogWindowTest, SharedDialogIsOneInstance)
{
    EXPECT_EQ(ILocationDialog::sharedLocationDialog(), ILocationDialog::sharedLocationDialog());
    // The shared dialog is a heap object, deleted here so that it does not live on after the test.
    delete ILocationDialog::sharedLocationDialog();
}

TEST_F(LocationDialogWindowTest, ChoosingAFolderSetsTheLocationUp)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Backups"))));
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("file.txt")), "x"));
    // The table needs a volume mounted at the temporary folder. Setup can then split the chosen
    // path into that mount point and the rest, /Backups.
    source->items.append(volumeItem(QStringLiteral("Temp"), dir.path(), QStringLiteral("sdy1")));

    const ILocationPtr location = awaitedLocation();
    QString askedPrompt, askedButton;
    // Stands in for the system's folder dialog and notes the texts it was given. It returns a path
    // to an existing file, so the refusal is about the kind of entry and not about a missing one.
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

    // An empty path means that nothing was chosen, and the call must answer false.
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
    ASSERT_TRUE(testsupport::enterPrivateMountNamespace(&error)) << error.toStdString();
    auto source = std::make_shared<LiveVolumeSource>();
    ScopedVolumeSource installed(source);
    testsupport::ScopedLoopImage awaited(QStringLiteral("Awaited"), QStringLiteral("Awaited"));
    testsupport::ScopedLoopImage other(QStringLiteral("Other"), QStringLiteral("Other"));
    ASSERT_TRUE(awaited.isMounted() && other.isMounted());
    const ILocationPtr location = ILocation::create();
    // The volume has to be mounted at this point, since the location learns its UUID from it. Both
    // images are unmounted afterwards, so that the dialog starts with neither present.
    ASSERT_TRUE(location->setupWithMountPoint(awaited.mountPoint()));
    ASSERT_FALSE(location->getVolumeUUID().isEmpty());
    ASSERT_TRUE(awaited.unmount());
    ASSERT_TRUE(other.unmount());
    ASSERT_FALSE(location->correctActive());

    ILocationDialog dialog;
    dialog.setTickInterval(100); // 3.1 s in all: time enough for the monitor
    QTimer::singleShot(50, &dialog, [&other] { other.mount(); });
    // The other volume comes first, at 50 ms, and must not close the dialog. The awaited one
    // follows at 400 ms, after about four of the 31 ticks, so a rest time above zero shows that
    // the mount ended the wait.
    QTimer::singleShot(400, &dialog, [&awaited] { awaited.mount(); });
    EXPECT_EQ(dialog.executeLocationParentWindow(location, nullptr), 1);
    EXPECT_GT(dialog.core()->restTime(), 0);
}

} // namespace
