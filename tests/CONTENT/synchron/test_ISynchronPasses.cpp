// Which side each pass copies from and to, whether a project is ready, when its schedule is due and
// when a volume that was just mounted starts it.
#include "SynchronTestSupport.h"

#include "IBackup3VolumeTable.h"

#include "platform/PropertyList.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using synchrontest::folderLocation;
using synchrontest::SynchronFixture;

namespace {

// Each test fills the volume table itself through addVolume, places its folders below one
// temporary directory and then asks a local ISynchron for paths, readiness or due state. The
// answers depend on which table entry covers a path, so volumes are added before the checks that
// need them.
class SynchronPassesTest : public SynchronFixture {
protected:
    // The base fixture comes first because the tests use its volume table. A failed ASSERT here
    // makes gtest skip the test body; without it an invalid directory has an empty path and
    // dir("a") would mean "/a" on the system disk.
    void SetUp() override
    {
        SynchronFixture::SetUp();
        ASSERT_TRUE(m_dir.isValid());
    }
    // Joins names and creates nothing on disk. A test that needs a real folder gets it from
    // folderLocation or calls mkpath itself.
    QString dir(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }

    // A local location on a volume that is not mounted now.
    static ILocationPtr unmountedLocal()
    {
        // The fields are filled by hand since there is no folder to build the location from. No
        // test adds a volume with this UUID, so the location stays unmounted, yet mount point and
        // path still join to "/media/gone/x".
        ILocationPtr location = ILocation::create();
        location->setDeviceType(ldtFixed);
        location->setVolumeUUID(QStringLiteral("GONE-UUID"));
        location->setMountPoint(QStringLiteral("/media/gone"));
        location->setPathFromMountPoint(QStringLiteral("/x"));
        location->setActive(false);
        return location;
    }

    QTemporaryDir m_dir;
};

TEST_F(SynchronPassesTest, PassesMapTheSidesByDirection)
{
    ISynchron p;
    const ILocationPtr first = ILocation::create();
    const ILocationPtr second = ILocation::create();
    p.setFirstLocation(first);
    p.setSecondLocation(second);
    enum Side { None, First, Second };
    // Direction matters for pass 0 alone: 0 and 2 copy first to second, 1 copies second to first,
    // and an unknown value such as 5 or -1 yields no location. Any other pass listed, 1 as well as
    // 7, copies second to first, even with direction 5.
    const struct {
        qint32 direction;
        qint64 pass;
        Side source, dest;
    } cases[] = {
        {0, 0, First, Second}, {0, 1, Second, First}, {1, 0, Second, First}, {1, 1, Second, First},
        {2, 0, First, Second}, {2, 1, Second, First}, {5, 0, None, None},    {5, 1, Second, First},
        {-1, 0, None, None},   {0, 7, Second, First},
    };
    // None becomes a null pointer, which is what both getters must return for an unknown
    // direction. The comparison is between pointers, so the project has to hand back the very
    // object that was set and not an equal copy.
    const auto side = [&](Side s) { return s == First ? first : (s == Second ? second : ILocationPtr()); };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("direction %1 pass %2").arg(c.direction).arg(c.pass).toStdString());
        p.setDirection(c.direction);
        EXPECT_EQ(p.sourceLocationForPass(c.pass), side(c.source));
        EXPECT_EQ(p.destLocationForPass(c.pass), side(c.dest));
    }
}

TEST_F(SynchronPassesTest, PassPathsAreVerifiedContentPaths)
{
    // This volume covers the first side, so its path can be verified. The second side has no entry
    // in the table, which separates destPathForPass, empty here, from secondFolder, which joins
    // the stored parts without such a check.
    addVolume(QStringLiteral("Data"), m_dir.path(), QStringLiteral("DATA-UUID"));
    ISynchron p;
    p.setFirstLocation(folderLocation(dir(QStringLiteral("a"))));
    p.setSecondLocation(unmountedLocal());
    EXPECT_EQ(p.sourcePathForPass(0), dir(QStringLiteral("a")));
    // Not mounted: no path, although the location names one.
    EXPECT_TRUE(p.destPathForPass(0).isEmpty());
    EXPECT_EQ(p.secondFolder(), QStringLiteral("/media/gone/x"));
}

TEST_F(SynchronPassesTest, ReadinessOfSynchronisationsWithLocalAndNetworkSides)
{
    addVolume(QStringLiteral("Data"), dir(QStringLiteral("data")), QStringLiteral("DATA-UUID"));
    LocationVolumeItem readOnly = addVolume(QStringLiteral("RO"), dir(QStringLiteral("ro")), QStringLiteral("RO-UUID"));
    // addVolume returns its item by value, so a flag set on that variable would not reach the
    // table. The entry just appended is changed in place, which is why this line has to follow the
    // addVolume call for "RO" directly.
    source->items.last().flags |= LocationVolumeItem::kFlagReadOnly;
    Q_UNUSED(readOnly);

    enum Kind { Local, Local2, ReadOnly, Unmounted, Network, Network2, Missing };
    // Every call builds a new location. In the row "same folder" the two sides are therefore
    // separate objects with the same path, and the refusal has to come from comparing what they
    // name, not from comparing pointers.
    const auto make = [&](Kind kind) -> ILocationPtr {
        switch (kind) {
        case Local:
            return folderLocation(dir(QStringLiteral("data/left")));
        case Local2:
            return folderLocation(dir(QStringLiteral("data/right")));
        case ReadOnly:
            return folderLocation(dir(QStringLiteral("ro/right")));
        case Unmounted:
            return unmountedLocal();
        case Network:
            return shareLocation(QStringLiteral("smb://server/One"), QStringLiteral("One"));
        case Network2:
            return shareLocation(QStringLiteral("smb://server/Two"), QStringLiteral("Two"));
        case Missing:
            return nullptr;
        }
        return nullptr;
    };
    // With direction 0 or 2 both local sides must be mounted, and a network side leaves the
    // decision to the other one. With direction 1 the first side decides while it is local, so
    // Local with Unmounted is ready, but Network with Unmounted is not because the second side
    // then decides. The read-only destination still counts as ready.
    const struct {
        const char* name;
        qint32 direction;
        Kind first, second;
        bool ready;
    } cases[] = {
        {"both local", 0, Local, Local2, true},
        {"second not mounted", 0, Local, Unmounted, false},
        {"second on the network: the first decides", 0, Local, Network, true},
        {"second on the network, first not mounted", 0, Unmounted, Network, false},
        {"both on the network", 0, Network, Network2, true},
        {"read-only destination", 0, Local, ReadOnly, true},
        {"second missing", 0, Local, Missing, false},
        {"back: first not mounted", 1, Unmounted, Local2, false},
        {"back: first on the network", 1, Network, Local2, true},
        {"back: first on the network, second not mounted", 1, Network, Unmounted, false},
        {"back: second not mounted, first decides", 1, Local, Unmounted, true},
        {"both ways: second not mounted", 2, Local, Unmounted, false},
        {"both ways: first on the network", 2, Network, Local2, true},
        {"both ways: both local", 2, Local, Local2, true},
        {"other direction: as both ways", 9, Unmounted, Local2, false},
        {"same folder", 0, Local, Local, false},
    };
    // The expected value is the same with and without administrator rights, so the whole table
    // runs twice and a dependence on that flag would show up in the "(admin)" rows or in the plain
    // ones.
    for (const bool admin : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (admin ? " (admin)" : ""));
            ISynchron p;
            p.setUseAdminPrivileges(admin);
            p.setDirection(c.direction);
            p.setFirstLocation(make(c.first));
            p.setSecondLocation(make(c.second));
            EXPECT_EQ(p.isReadyForInterface(), c.ready);
        }
    }
}

TEST_F(SynchronPassesTest, ReadinessOfClones)
{
    // The USB kind on volume A has no part in the readiness checks. It matters for the mount
    // trigger at the end of the test, where A is the removable side.
    addVolume(QStringLiteral("A"), dir(QStringLiteral("a")), QStringLiteral("A-UUID"), LocationVolumeItem::kKindUSB);
    addVolume(QStringLiteral("B"), dir(QStringLiteral("b")), QStringLiteral("B-UUID"));
    QDir().mkpath(dir(QStringLiteral("a")));
    QDir().mkpath(dir(QStringLiteral("b")));
    ISynchron p;
    p.setSynchronType(kSyncTypeClone);
    p.setFirstLocation(folderLocation(dir(QStringLiteral("a"))));
    p.setSecondLocation(folderLocation(dir(QStringLiteral("b"))));
    EXPECT_TRUE(p.isReadyForInterface());
    // "a/sub" is a different folder from "a" but lies on the same volume. A clone works on whole
    // mount points, so different paths are not enough to make it ready.
    p.setSecondLocation(folderLocation(dir(QStringLiteral("a/sub"))));
    EXPECT_FALSE(p.isReadyForInterface()) << "the same mount point";
    p.setSecondLocation(unmountedLocal());
    EXPECT_FALSE(p.isReadyForInterface());
    p.setSecondLocation(nullptr);
    EXPECT_FALSE(p.isReadyForInterface());

    // The mount trigger is offered for a removable USB side.
    p.setSecondLocation(folderLocation(dir(QStringLiteral("b"))));
    // One USB side is enough: the first is on A, the second on B, which has no USB kind. Moving
    // the first side to "b/x" leaves both on B, and the offer goes away.
    EXPECT_TRUE(p.isSynchronProcessOnMountEnabled());
    p.setFirstLocation(folderLocation(dir(QStringLiteral("b/x"))));
    EXPECT_FALSE(p.isSynchronProcessOnMountEnabled());
}

TEST_F(SynchronPassesTest, FolderPresenceNeedsAFolder)
{
    addVolume(QStringLiteral("Data"), m_dir.path(), QStringLiteral("DATA-UUID"));
    ISynchron p;
    p.setFirstLocation(folderLocation(dir(QStringLiteral("folder"))));
    p.setSecondLocation(folderLocation(dir(QStringLiteral("file"))));
    // folderLocation has left a folder under this name. It is removed so that a regular file can
    // take its place: the path then exists, and a check for mere existence would wrongly accept
    // the second side.
    QDir(dir(QStringLiteral("file"))).removeRecursively();
    ASSERT_TRUE(testsupport::writeFile(dir(QStringLiteral("file")), "x"));
    EXPECT_TRUE(p.isFirstFolderEnabled());
    EXPECT_FALSE(p.isSecondFolderEnabled());
    p.setSecondLocation(nullptr);
    EXPECT_FALSE(p.isSecondFolderEnabled());
}

TEST_F(SynchronPassesTest, ScheduleWindowAroundTheStartTime)
{
    // One moment serves as reference for all rows and is passed into the check, so the exact
    // limits at 0 and 10 minutes do not shift with the time the test itself takes.
    const QDateTime now = QDateTime::currentDateTime();
    // Without start-if-late a project is due when it is late by more than 0 and less than 10
    // minutes: 9 is due, exactly 10 is missed and 0 is not yet due. With start-if-late there is no
    // upper limit, so three days late is still due. The next date changes just for a missed slot;
    // a due project keeps its date.
    const struct {
        const char* name;
        bool startIfLate;
        double minutesAgo; // of the next date
        bool due;
        bool moves;        // the next date moves on to a later slot
    } cases[] = {
        {"9 minutes late", false, 9, true, false},
        {"half a minute late", false, 0.5, true, false},
        {"10 minutes late: missed", false, 10, false, true},
        {"3 days late: missed", false, 3 * 24 * 60, false, true},
        {"on time", false, 0, false, false},
        {"5 minutes ahead", false, -5, false, false},
        {"late and start-if-late", true, 3 * 24 * 60, true, false},
        {"a minute late and start-if-late", true, 1, true, false},
        {"ahead and start-if-late", true, -1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ISynchron p;
        p.setScheduled(true);
        p.setScheduleIntervalType(1);
        p.setScheduleProcessStartIfLate(c.startIfLate);
        // Minutes are turned into milliseconds with the sign reversed: 0.5 minutes ago gives
        // -30000 and lies in the past, while -5 gives +300000 and lies ahead.
        const QDateTime next = now.addMSecs(qint64(-c.minutesAgo * 60000));
        p.setNextProcessDate(next);
        EXPECT_EQ(p.isTimeToSynchronizeDate(now), c.due);
        if (c.moves)
            EXPECT_GT(p.getNextProcessDate(), now);
        else
            EXPECT_EQ(p.getNextProcessDate(), next);
    }

    ISynchron p;
    // The date is one minute late, which would be due for a scheduled project. This way the first
    // refusal can come from the missing schedule and the second from the invalid date passed in.
    p.setNextProcessDate(now.addSecs(-60));
    EXPECT_FALSE(p.isTimeToSynchronizeDate(now)) << "not scheduled";
    p.setScheduled(true);
    EXPECT_FALSE(p.isTimeToSynchronizeDate(QDateTime())) << "no date";
    // Without a next date one is computed and kept.
    p.setNextProcessDate(QDateTime());
    // Start-if-late is switched off here, so the result rests on the computed date itself: it is
    // valid, and it is not due at the moment it was computed for.
    p.setScheduleProcessStartIfLate(false);
    EXPECT_FALSE(p.isTimeToSynchronizeDate(now));
    EXPECT_TRUE(p.getNextProcessDate().isValid());
}

TEST_F(SynchronPassesTest, MountTrigger)
{
    addVolume(QStringLiteral("Stick"), dir(QStringLiteral("stick")), QStringLiteral("STICK-UUID"),
              LocationVolumeItem::kKindUSB);
    addVolume(QStringLiteral("Data"), dir(QStringLiteral("data")), QStringLiteral("DATA-UUID"));
    addVolume(QStringLiteral("Other"), dir(QStringLiteral("other")), QStringLiteral("OTHER-UUID"));
    // No location is built on this volume, so its folder is made here. It then is a mounted volume
    // that simply belongs to neither side.
    QDir().mkpath(dir(QStringLiteral("other")));
    const ILocationPtr first = folderLocation(dir(QStringLiteral("stick/photos")));
    const ILocationPtr second = folderLocation(dir(QStringLiteral("data/photos")));

    // A schedule suppresses the trigger unless the last run failed, as the two schedule rows show.
    // Either side's volume may be the one that was mounted, but the other side has to be there
    // too: mounting "stick" without Data starts nothing.
    const struct {
        const char* name;
        bool onMount, scheduled, lastFailed;
        const char* mounted;
        bool secondMounted;
        bool runs;
    } cases[] = {
        {"trigger, no schedule, first volume", true, false, false, "stick", true, true},
        {"trigger, no schedule, second volume", true, false, false, "data", true, true},
        {"trigger, schedule, last run fine", true, true, false, "stick", true, false},
        {"trigger, schedule, last run failed", true, true, true, "stick", true, true},
        {"no trigger", false, false, false, "stick", true, false},
        {"another volume", true, false, false, "other", true, false},
        {"second side not mounted", true, false, false, "stick", false, false},
    };
    // The entry is copied before the loop because removeVolume takes it out of the table. It is
    // picked by position, so the index depends on the order of the addVolume calls above and on
    // what the table held before them.
    const LocationVolumeItem data = source->items.at(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.secondMounted)
            removeVolume(QStringLiteral("DATA-UUID"));
        ISynchron p;
        // Each row gets copies, so nothing a project does to its locations can reach the next row.
        p.setFirstLocation(ILocation::createCopy(*first));
        p.setSecondLocation(ILocation::createCopy(*second));
        p.setProcessOnMount(c.onMount);
        p.setScheduled(c.scheduled);
        p.setLastProcessFailed(c.lastFailed);
        EXPECT_EQ(p.isNeedToProcessOnMount(dir(QString::fromLatin1(c.mounted))), c.runs);
        // The entry goes back to its old position, so a row added after this one would again find
        // all volumes.
        if (!c.secondMounted)
            source->items.insert(2, data);
    }
}

TEST_F(SynchronPassesTest, ClonesRunAsAdministratorWithoutChangingTheStoredFlag)
{
    ISynchron p;
    p.setUseAdminPrivileges(false);
    // Pass -1 stands for no particular pass, so the answer comes from the project alone. The flag
    // is false in both checks, and the change of type is what turns the answer to true.
    EXPECT_FALSE(p.isUseAdminPrivilegesForPass(-1));
    p.setSynchronType(kSyncTypeClone);
    EXPECT_TRUE(p.isUseAdminPrivilegesForPass(-1));
    QVariantMap dict;
    p.saveToDict(dict);
    // Comparing with QVariant(false) also demands that the key was written: a missing key gives an
    // invalid QVariant, which is not equal to false.
    EXPECT_EQ(dict.value(QStringLiteral("UseAdminPrivileges")), QVariant(false));
}

TEST_F(SynchronPassesTest, NoAfterRunStepOnThisSystem)
{
    addVolume(QStringLiteral("Data"), m_dir.path(), QStringLiteral("DATA-UUID"));
    ISynchron p;
    p.setFirstLocation(folderLocation(dir(QStringLiteral("src"))));
    p.setPostProcess(true);
    // The flag is set to true beforehand, so the false read afterwards shows that this call
    // cleared it.
    p.validateProcessFlags();
    EXPECT_FALSE(p.isPostProcess());
    // No volume groups either.
    EXPECT_FALSE(p.isSourceDoubleVolumeSystemForPass(0));
    EXPECT_FALSE(p.isDoubleVolumeClone());
}

// refresh counts and adds no volume. A device that is missing before a refresh is still missing
// after it, which lets the test see both the attempt and its lack of success.
struct CountingVolumeTable : IBackup3VolumeTable {
    int refreshes = 0;
    void refresh() override { ++refreshes; }
};

TEST_F(SynchronPassesTest, DestinationDeviceAfterACloneIsTakenFromTheVolumeTable)
{
    CountingVolumeTable table;
    // The table is registered in a static setter but lives on this test's stack, so it has to be
    // unregistered at the end. The checks in between are EXPECTs, because a failed ASSERT would
    // return early and leave the pointer behind.
    ISynchron::setVolumeTable(&table);
    ISynchronContainer& c = makeContainer();
    ISynchron* p = c.createNewSynchronType(QStringLiteral("Clone"), kSyncTypeClone);
    p->setSecondLocation(unmountedLocal());

    // No entry has this device yet, so the table is refreshed once and, with still no match, the
    // location keeps its UUID. No clones file is written, as nothing changed.
    p->ITCorrectDestinationDevice(QStringLiteral("sdq9"));
    EXPECT_EQ(table.refreshes, 1);
    EXPECT_EQ(p->secondLocation()->getVolumeUUID(), QStringLiteral("GONE-UUID"));
    EXPECT_FALSE(QFileInfo::exists(clonesFile()));

    LocationVolumeItem target = addVolume(QStringLiteral("q9"), dir(QStringLiteral("q9")), QStringLiteral("Q9-UUID"));
    source->items.last().device = QStringLiteral("sdq9");
    Q_UNUSED(target);
    // The device is now in the table and is found at once, so the counter stays at 1. The
    // destination takes over the new volume, the pane is told about changed parameters and the
    // clones file, absent before, can be read.
    p->ITCorrectDestinationDevice(QStringLiteral("sdq9"));
    EXPECT_EQ(table.refreshes, 1);
    EXPECT_EQ(p->secondLocation()->getVolumeUUID(), QStringLiteral("Q9-UUID"));
    EXPECT_EQ(pane.statusChanges.last().second, kSyncChangeParameters);
    QVariantMap clones;
    EXPECT_TRUE(platform::PropertyList::readDictionary(clonesFile(), &clones));
    ISynchron::setVolumeTable(nullptr);
}

} // namespace
