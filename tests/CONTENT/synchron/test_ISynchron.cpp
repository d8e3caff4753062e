// The project model and its stored form: defaults, setters with side effects, and the dictionary
// read in each layout version.
#include "SynchronTestSupport.h"

#include "IBackup3.h"

#include <gtest/gtest.h>

using synchrontest::folderLocation;
using synchrontest::SynchronFixture;

namespace {

class SynchronModelTest : public SynchronFixture {};

// The name goes in last and so replaces a "Name" in `more`. A dictionary needs a textual name to
// be accepted at all, which is why the cases below are built with this helper.
QVariantMap named(const QVariantMap& more = {})
{
    QVariantMap dict = more;
    dict.insert(QStringLiteral("Name"), QStringLiteral("P"));
    return dict;
}

TEST_F(SynchronModelTest, ADictionaryWithOnlyANameLoadsTheDefaults)
{
    // Never loaded, as the measure for `p`: both are saved and must be equal once the name, the
    // only thing loaded, is taken out.
    ISynchron fresh;
    ISynchron p;
    EXPECT_TRUE(p.loadFromDict(named()));
    EXPECT_EQ(p.name(), QStringLiteral("P"));
    QVariantMap a;
    QVariantMap b;
    fresh.saveToDict(a);
    p.saveToDict(b);
    a.remove(QStringLiteral("Name"));
    b.remove(QStringLiteral("Name"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(p.synchronType(), kSyncTypeSynchron);
    // The card's type runs opposite to the project's kind: 1 for a synchronisation and, further
    // down, 0 for a clone.
    EXPECT_EQ(p.card()->type(), 1);
    EXPECT_EQ(p.getScheduleIntervalType(), 2);
    EXPECT_EQ(p.getScheduleTimeHH(), 18);
    EXPECT_EQ(p.getScheduleTimeMM(), 30);
    // A mask with one bit for each day, Monday being 1 and Sunday 64: 31 is 1 + 2 + 4 + 8 + 16,
    // Monday to Friday.
    EXPECT_EQ(p.getScheduleWeekDay(), 31);
    EXPECT_EQ(p.getScheduleTimeInterval(), 0);
    EXPECT_EQ(p.getColor(), IBackup3::defaultColor());
    EXPECT_TRUE(p.isScheduleProcessStartIfLate());
    EXPECT_TRUE(p.storedUseAdminPrivileges());
    // The warning flag is on, but only a clone answers it.
    EXPECT_FALSE(p.isStartCloningWarnDialog());
    p.setSynchronType(kSyncTypeClone);
    EXPECT_TRUE(p.isStartCloningWarnDialog());
    EXPECT_EQ(p.card()->type(), 0);

    ISynchron nameless;
    // A number is not converted into a name: the load is refused as a whole, unlike a bad value
    // under another key, which is only skipped.
    EXPECT_FALSE(nameless.loadFromDict(QVariantMap{{QStringLiteral("Name"), 5}}));
}

TEST_F(SynchronModelTest, StoredValuesOfTheWrongKindOrRangeAreSkipped)
{
    // Scheme 1 stores a single day number and loading turns it into the mask: day 3 becomes 1
    // shifted by 2, which is 4, while 0 and 7 both mean Sunday, 64. Scheme 2 stores the mask
    // itself, so 5 stays 5, Monday and Wednesday. Skipped values leave the defaults 0, 31 and 0.
    const struct {
        const char* name;
        qint32 scheme;
        QVariantMap dict;
        qint32 direction, weekDays, type;
    } cases[] = {
        {"direction 3", 2, named({{"Direction", 3}}), 0, 31, 0},
        {"direction -1", 2, named({{"Direction", -1}}), 0, 31, 0},
        {"direction as text", 2, named({{"Direction", "2"}}), 0, 31, 0},
        {"scheme 1: day 0 is Sunday", 1, named({{"Schedule", QVariantMap{{"WeekDay", 0}}}}), 0, 64, 0},
        {"scheme 1: day 7 is Sunday", 1, named({{"Schedule", QVariantMap{{"WeekDay", 7}}}}), 0, 64, 0},
        {"scheme 1: day 1 is Monday", 1, named({{"Schedule", QVariantMap{{"WeekDay", 1}}}}), 0, 1, 0},
        {"scheme 1: day 3 is Wednesday", 1, named({{"Schedule", QVariantMap{{"WeekDay", 3}}}}), 0, 4, 0},
        {"scheme 2: a mask", 2, named({{"Schedule", QVariantMap{{"WeekDay", 5}}}}), 0, 5, 0},
        {"scheme 2: kind 1", 2, named({{"SynchronizeType", 1}}), 0, 31, 1},
        {"scheme 2: kind 2 is no kind", 2, named({{"SynchronizeType", 2}}), 0, 31, 0},
        {"scheme 0: kind is always 0", 0, named({{"SynchronizeType", 1}}), 0, 31, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the load, since the same stored number is read differently in each
        // scheme.
        setSyncPropertyScheme(c.scheme);
        ISynchron p;
        EXPECT_TRUE(p.loadFromDict(c.dict));
        EXPECT_EQ(p.direction(), c.direction);
        EXPECT_EQ(p.getScheduleWeekDay(), c.weekDays);
        EXPECT_EQ(p.synchronType(), c.type);
        EXPECT_EQ(p.card()->type(), c.type == 0 ? 1 : 0);
    }

    // A stored direction of 2 keeps the stored options.
    setSyncPropertyScheme(2);
    // `setDirection` with this direction switches deletion off and the date check on. Loading must
    // not have that effect: the stored options value 4 has to come back as deletion on and date
    // check off.
    ISynchron both;
    both.loadFromDict(named({{"Direction", 2}, {"Options", 4}}));
    EXPECT_EQ(both.direction(), kSyncDirectionBoth);
    EXPECT_TRUE(both.isOptionDelete());
    EXPECT_FALSE(both.isOptionConsiderModDate());
}

TEST_F(SynchronModelTest, LocationDictionaries)
{
    // Loads a location whose volume is not there, so that the device type can only come from the
    // stored value. Numbers outside the known types, such as -1, 7 and 8, become `ldtNone`.
    const auto typeOf = [](const QVariant& stored) {
        QVariantMap dict{{"URL", "-"}, {"MountPoint", "/Volumes/Gone"}, {"DeviceType", stored}};
        return ISynchron::locationFromDict(dict)->getDeviceType();
    };
    EXPECT_EQ(typeOf(7), ldtNone);
    EXPECT_EQ(typeOf(-1), ldtNone);
    EXPECT_EQ(typeOf(6), ldtNetworkURL);
    EXPECT_EQ(typeOf(1), ldtUSB);
    EXPECT_EQ(typeOf(8), ldtNone);

    // The root volume is found again by its mount point, not by a stored UUID.
    const ILocationPtr root = ISynchron::locationFromDict(
        {{"MountPoint", "/"}, {"VolumeUUID", "OLD-UUID"}, {"PathFromMountPoint", "tmp"}, {"DeviceType", 0}});
    EXPECT_NE(root->getVolumeUUID(), QStringLiteral("OLD-UUID"));

    const QVariantMap dict = ISynchron::dictFromLocation(folderLocation(QStringLiteral("/tmp")).get());
    // `QVariantMap` returns its keys sorted, so the expected list is alphabetical, and a new key
    // has to be put in at its sorted place.
    EXPECT_EQ(dict.keys(), (QStringList{"Automount", "DeviceType", "DisplayName", "GroupVolumeUUID", "MountPoint",
                                        "PathFromMountPoint", "Removable", "URL", "VolumeUUID"}));
    EXPECT_EQ(dict.value("GroupVolumeUUID"), QVariant(QStringLiteral("-")));
    EXPECT_TRUE(ISynchron::dictFromLocation(nullptr).isEmpty());
}

// A colour as the older system archived it: the class, the colour space, the components.
QByteArray archivedColor(char space, const QByteArray& signature, const QByteArray& components)
{
    // The length 47 is given because the data contains zero bytes, at which a plain C string would
    // end. The literal is split before the "c" because that letter is a hex digit and would be
    // read as part of the escape in front of it.
    return QByteArray("\x04\x0bstreamtyped\x81\xe8\x03\x84\x01@\x84\x84\x84\x07NSColor\x00\x84\x84\x08NSObject\x00"
                      "\x85\x84\x01" "c", 47)
         + QByteArray(1, space) + signature + components + QByteArray("\x86", 1);
}

TEST_F(SynchronModelTest, ColoursOfTheOlderSystemAreReadWhenTheyDecode)
{
    const QByteArray half("\x83\x00\x00\x00\x3f", 5); // 0.5 as a 32-bit real
    const QByteArray rgba("\x84\x04" "ffff", 6);
    const QByteArray wa("\x84\x02" "ff", 4);
    // Each failure must give an invalid `QColor`, not black or a partly read colour. A component
    // may be a small integer or a real, and the first row mixes both: 1, 0.5, 0 and 1. Grey has
    // two values, brightness and alpha. In the "cut short" row `chopped(1)` also takes off the
    // closing byte, so the data ends inside a real.
    const struct {
        const char* name;
        QByteArray data;
        QColor expected;
    } cases[] = {
        {"calibrated RGB", archivedColor(1, rgba, QByteArray("\x01", 1) + half + QByteArray("\x00\x01", 2)),
         QColor::fromRgbF(1.0f, 0.5f, 0.0f, 1.0f)},
        {"device RGB, translucent", archivedColor(2, rgba, half + half + half + half),
         QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.5f)},
        {"grey", archivedColor(3, wa, half + QByteArray("\x01", 1)), QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f)},
        {"named colour", archivedColor(6, rgba, QByteArray("\x01\x01\x01\x01", 4)), QColor()},
        {"RGB with the grey signature", archivedColor(1, wa, QByteArray("\x01\x01", 2)), QColor()},
        {"component out of range", archivedColor(1, rgba, QByteArray("\x05\x01\x01\x01", 4)), QColor()},
        {"cut short", archivedColor(1, rgba, QByteArray("\x01\x83\x00", 3)).chopped(1), QColor()},
        {"no archive", QByteArray("RGBA"), QColor()},
        {"empty", QByteArray(), QColor()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ISynchron::colorFromArchivedData(c.data), c.expected);
    }
}

TEST_F(SynchronModelTest, FullAutomountReachesBothLocationsAlsoWhenLoaded)
{
    setSyncPropertyScheme(2);
    // The location says that it is not mounted automatically. The project's `FullAutomount` has to
    // win over that for both locations, so it must take effect on the locations after they have
    // been read.
    const QVariantMap location{{"MountPoint", "/"}, {"PathFromMountPoint", "tmp"}, {"Automount", false}, {"DeviceType", 0}};
    ISynchron p;
    ASSERT_TRUE(p.loadFromDict(named({{"FirstLocation", location}, {"SecondLocation", location}, {"FullAutomount", 1}})));
    ASSERT_TRUE(p.firstLocation() && p.secondLocation());
    EXPECT_TRUE(p.firstLocation()->isAutomount());
    EXPECT_TRUE(p.secondLocation()->isAutomount());
    p.setFullAutomount(false);
    EXPECT_FALSE(p.firstLocation()->isAutomount());
}

TEST_F(SynchronModelTest, WhatIsLeftOutOfTheDictionary)
{
    ISynchron p;
    QVariantMap dict;
    p.saveToDict(dict);
    EXPECT_FALSE(dict.contains("ExcludePathList"));
    EXPECT_FALSE(dict.contains("Snapshots"));
    EXPECT_FALSE(dict.contains("LastDate"));
    EXPECT_FALSE(dict.contains("FirstLocation"));
    EXPECT_FALSE(dict.contains("FirstFolder"));
    // A synchronisation project's warning flag is stored as off, and so loads off.
    EXPECT_EQ(dict.value("CloneWarnDialog"), QVariant(false));
    // A new project has the flag on, so the stored false is what turns it off here. The kind is
    // changed only after the load because a synchronisation answers false in any case, which would
    // hide the stored value.
    ISynchron back;
    back.loadFromDict(dict);
    back.setSynchronType(kSyncTypeClone);
    EXPECT_FALSE(back.isStartCloningWarnDialog());
    // The colour is ours: four 16-bit channels.
    EXPECT_EQ(dict.value("Color").toByteArray().left(4), QByteArray("RGBA"));
}

TEST_F(SynchronModelTest, SettersAndTheirSideEffects)
{
    ISynchron p;
    // Switched on first, so that the next call has something to switch off: synchronising both
    // ways excludes deletion and needs the modification dates.
    p.setOptionDelete(true);
    p.setDirection(kSyncDirectionBoth);
    EXPECT_FALSE(p.isOptionDelete());
    EXPECT_TRUE(p.isOptionConsiderModDate());

    // A clone's new destination on another volume switches the warning back on; a synchronisation's
    // does not.
    QTemporaryDir data;
    // The temporary folder is registered as a volume of its own, which makes the move from "/tmp"
    // to it a change of volume and not only of path.
    addVolume(QStringLiteral("Other"), data.path(), QStringLiteral("OTHER-UUID"));
    for (const qint32 type : {kSyncTypeClone, kSyncTypeSynchron}) {
        ISynchron q;
        q.setSynchronType(type);
        q.setSecondLocation(folderLocation(QStringLiteral("/tmp")));
        // Switched off after the first destination is set, so that only the second one can switch
        // it back on.
        q.setStartCloningWarnDialog(false);
        q.setSecondLocation(folderLocation(data.path()));
        QVariantMap dict;
        q.saveToDict(dict);
        // Only a clone answers the flag, so the synchronisation becomes one just before the check.
        // Its flag must still be off.
        q.setSynchronType(kSyncTypeClone);
        EXPECT_EQ(q.isStartCloningWarnDialog(), type == kSyncTypeClone);
    }

    // setToDefault keeps name, kind and exclude paths.
    p.setName(QStringLiteral("Keep"));
    p.setSynchronType(kSyncTypeClone);
    p.setExcludePathList({"x"});
    p.setScheduled(true);
    p.setFirstLocation(folderLocation(QStringLiteral("/tmp")));
    p.setExtendedAttrsProcessType(2);
    // Works on the project changed above, so the options drop to 0 although `setDirection` had
    // switched the date check on.
    p.setToDefault();
    EXPECT_EQ(p.name(), QStringLiteral("Keep"));
    EXPECT_EQ(p.synchronType(), kSyncTypeClone);
    EXPECT_EQ(p.excludePathList(), QStringList{"x"});
    EXPECT_FALSE(p.isScheduled());
    EXPECT_FALSE(p.firstLocation());
    EXPECT_EQ(p.options(), 0u);
    // The reset is not the same as a new project: its time interval becomes 240, while a fresh or
    // freshly loaded project has 0.
    EXPECT_EQ(p.getScheduleTimeInterval(), 240);
    EXPECT_EQ(p.extendedAttrsProcessType(), 0);
    EXPECT_TRUE(p.isStartCloningWarnDialog());
}

TEST_F(SynchronModelTest, LocationChangesReachThePane)
{
    ISynchronContainer& c = makeContainer();
    ISynchron* p = c.createNewSynchronType(QStringLiteral("P"), kSyncTypeSynchron);
    // Forgets what creating the project may have reported, so that the counts below belong to the
    // changes made here.
    pane.statusChanges.clear();
    p->setFirstFolder(QStringLiteral("/tmp"));
    EXPECT_EQ(p->firstFolder(), QStringLiteral("/tmp"));
    ASSERT_EQ(pane.statusChanges.size(), 1);
    EXPECT_EQ(pane.statusChanges.first().second, kSyncChangeParameters);
    // Taking a location away is a change like setting one, and must be reported too.
    p->setSecondLocation(nullptr);
    EXPECT_EQ(pane.statusChanges.size(), 2);

    // Once the application quits, nothing reaches the pane.
    g_appClosing = true;
    // The flag is global and is set back right after this call, or later tests in the same program
    // would get no notices. The count staying at 2 shows that the change was not passed on.
    p->setFirstLocation(nullptr);
    g_appClosing = false;
    EXPECT_EQ(pane.statusChanges.size(), 2);
}

} // namespace
