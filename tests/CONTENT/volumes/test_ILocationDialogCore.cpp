// The wait-for-location dialog without its window: the countdown, the mounts that end the wait, the
// buttons and the picture of each location type (the window: test_ILocationDialog).
#include "ILocationDialogCore.h"
#include "LocationDialogTestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using locationtest::LocationDialogTest;

namespace {

// ---- The core

TEST_F(LocationDialogTest, CountdownShowsThirtyToZeroThenTimesOut)
{
    ILocationDialogCore core;
    QStringList shown;
    // Connected before begin(), because the first text, "Remaining: 30 s", has to be caught as
    // well.
    QObject::connect(&core, &ILocationDialogCore::remainingTextChanged, [&shown](const QString& t) { shown << t; });
    QSignalSpy finished(&core, &ILocationDialogCore::finished);
    core.begin(awaitedLocation());
    EXPECT_EQ(core.remainingText(), QStringLiteral("Remaining: 30 s"));
    EXPECT_EQ(core.locationText(), QStringLiteral("Backup Stick"));
    int ticks = 0;
    // The bound of 100 stops the loop if the core never leaves the waiting state; the tick count
    // below then fails instead of the test hanging.
    while (core.isWaiting() && ticks < 100) {
        core.timerTick();
        ++ticks;
    }
    // 31 ticks match the values 30 down to 0 with both ends included.
    EXPECT_EQ(ticks, 31);
    EXPECT_EQ(core.modalResult(), ILocationDialogCore::kResultTimeOut);
    ASSERT_EQ(finished.count(), 1);
    // A timeout passes -1 as the first argument of the signal.
    EXPECT_EQ(finished.at(0).at(0).toLongLong(), -1);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.first(), QStringLiteral("Remaining: 30 s"));
    // The number is padded to two characters, hence the second space before the 0.
    EXPECT_EQ(shown.last(), QStringLiteral("Remaining:  0 s"));
    core.timerTick(); // a tick after the end changes nothing
    EXPECT_EQ(finished.count(), 1);
    core.end();
    EXPECT_FALSE(core.location());
}

TEST_F(LocationDialogTest, OnlyTheAwaitedVolumeEndsTheWait)
{
    ILocationDialogCore core;
    core.begin(awaitedLocation());
    mountVolume(QStringLiteral("OTHER"));
    // Called by hand after each mount to make the core look again; a foreign volume leaves it
    // waiting.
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
    // begin() must work again on a core that was cancelled. OK then gives the same result as a
    // mount of the awaited volume.
    core.begin(awaitedLocation());
    core.clickOk();
    EXPECT_EQ(core.modalResult(), ILocationDialogCore::kResultAvailable);
}

TEST_F(LocationDialogTest, PictureByLocationType)
{
    // Several types share the general picture, so the names repeat and a failure prints the type
    // instead.
    const struct {
        qint32 type;
        const char* name;
    } cases[] = {{ldtDiskImage, "diskimagedoc"},   {ldtNetwork, "NETMntLocation"},
                 {ldtNetworkURL, "NETMntLocation"}, {ldtBurnApp, "LocalMountedLocation.png"},
                 {ldtUSB, "LocalMountedLocation.png"}, {ldtNone, "LocalMountedLocation.png"}};
    for (const auto& c : cases)
        EXPECT_EQ(ILocationDialogCore::iconNameForType(c.type), QString::fromLatin1(c.name)) << c.type;
}

} // namespace
