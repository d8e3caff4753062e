/*
 * Checks how a location is turned into a dictionary of nine keys and rebuilt from one. The writer
 * fills in every key, with a dash for a missing text, and the reader turns a dash, a wrong value
 * type or a number out of range back into "not set". Reading also looks the volume up in a table,
 * which the tests replace with a fake source that starts empty. A test that needs a mounted volume
 * therefore has to fill that table before it calls locationFromDict(). Helpers build the
 * dictionaries and pass them through real property list data.
 */
#include "ILocation.h"
#include "CBFileNameCodec.h"
#include "LocationTestSupport.h"
#include "TestSupport.h"

#include "platform/PropertyList.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string_view>

using locationtest::FakeVolumeSource;
using locationtest::ScopedVolumeSource;
using locationtest::volumeItem;
using platform::PropertyList;

namespace {

// Holds the fake volume table for the length of one test. The order of the members matters:
// installed is built from source, so source has to be declared first. Both share ownership, which
// lets a test change source->items after the installation.
class LocationDictTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeVolumeSource> source = std::make_shared<FakeVolumeSource>();
    ScopedVolumeSource installed{source};
};

// Writes the dictionary to bytes in the given format and parses them again, so the values come
// back with the types a stored file would give. It uses EXPECT because ASSERT needs a function
// that returns void; after a failure it carries on and the caller's comparison fails too.
QVariantMap throughPropertyList(const QVariantMap& dict, PropertyList::Format format)
{
    QByteArray bytes;
    QString error;
    EXPECT_TRUE(PropertyList::toData(dict, &bytes, format, &error)) << error.toStdString();
    QVariant back;
    EXPECT_TRUE(PropertyList::fromData(bytes, &back, &error)) << error.toStdString();
    // toMap() gives an empty map when the parsed root is not a dictionary.
    return back.toMap();
}

// Builds a dictionary from one argument per key. An invalid QVariant, written {} by the callers,
// leaves its key out altogether, which is a different case from a key that holds the dash.
QVariantMap dictOf(const QVariant& url, const QVariant& path, const QVariant& name, const QVariant& uuid,
                   const QVariant& mountPoint, const QVariant& automount, const QVariant& type, const QVariant& tag,
                   const QVariant& removable)
{
    QVariantMap dict;
    const std::pair<const char*, QVariant> pairs[] = {
        {cnsB3URL, url},         {cnsB3PathFromMountPoint, path}, {cnsB3DisplayName, name},
        {cnsB3VolumeUUID, uuid}, {cnsB3MountPoint, mountPoint},   {cnsB3Automount, automount},
        {cnsB3DeviceType, type}, {cnsB3Tag, tag},                 {cnsB3Removable, removable}};
    for (const auto& [key, value] : pairs)
        if (value.isValid())
            dict.insert(QLatin1String(key), value);
    return dict;
}

} // namespace

TEST_F(LocationDictTest, WriterStoresDashForEveryMissingText)
{
    const ILocationPtr location = ILocation::create();
    location->setMountPoint(QStringLiteral("")); // empty counts as missing
    const QVariantMap dict = ILocation::dictFromLocation(*location);
    // Missing numbers have their own marks: -1 for both the device type and the tag, and false for
    // the two switches.
    const QVariantMap expected = dictOf(QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"),
                                        QStringLiteral("-"), false, qint64(-1), qint64(-1), false);
    EXPECT_EQ(dict, expected);
    EXPECT_EQ(dict.size(), 9);
    // QVariant compares numbers of different types by value, so the map comparison above would
    // accept an int where a 64-bit number is due. The stored types are therefore checked
    // separately.
    EXPECT_EQ(dict.value(QLatin1String(cnsB3Automount)).typeId(), QMetaType::Bool);
    EXPECT_EQ(dict.value(QLatin1String(cnsB3DeviceType)).typeId(), QMetaType::LongLong);
}

TEST_F(LocationDictTest, WriterStoresTheLocation)
{
    const ILocationPtr location = ILocation::create();
    location->setURLStr(QStringLiteral("file:///media/u/Backup%20Disc/"));
    location->setPathFromMountPoint(QStringLiteral("/Projects/2024"));
    location->setDisplayName(QStringLiteral("Backup Disc"));
    location->setVolumeUUID(QStringLiteral("1b2c3d4e-0000-4000-8000-00000000abcd"));
    location->setMountPoint(QStringLiteral("/media/u/Backup Disc"));
    location->setAutomount(true);
    location->setDeviceType(ldtUSB);
    location->setTag(12);
    location->setRemovable(true);
    location->setFreeMB(5000); // not stored
    location->setBSDName(QStringLiteral("sdb1"));
    // The free space and the BSD name do not appear here, and the map comparison is exact, so an
    // extra key would fail. ldtUSB is stored as the number 1.
    const QVariantMap expected =
        dictOf(QStringLiteral("file:///media/u/Backup%20Disc/"), QStringLiteral("/Projects/2024"), QStringLiteral("Backup Disc"),
               QStringLiteral("1b2c3d4e-0000-4000-8000-00000000abcd"), QStringLiteral("/media/u/Backup Disc"), true, qint64(1),
               qint64(12), true);
    EXPECT_EQ(ILocation::dictFromLocation(*location), expected);
}

TEST_F(LocationDictTest, DictionariesRoundTripThroughXmlAndBinaryPropertyLists)
{
    // Each row holds all nine keys, because the writer emits all nine and the result is compared
    // whole. The types stay within -1 to 7, since the reader replaces others with -1. The row
    // mounted at "/" has a dash as its UUID, because the reader drops a stored UUID for that mount
    // point and the row would not come back equal.
    const QVariantMap dicts[] = {
        dictOf(QStringLiteral("file:///media/u/Backup%20Disc/"), QStringLiteral("/Projects"), QStringLiteral("Backup Disc"),
               QStringLiteral("UUID-A"), QStringLiteral("/media/u/Backup Disc"), true, qint64(1), qint64(0), true),
        dictOf(QStringLiteral("smb://nas/Team"), QStringLiteral("/Shared/Docs"), QStringLiteral("Team"), QStringLiteral("-"),
               QStringLiteral("/media/u/Team"), true, qint64(6), qint64(3), false),
        dictOf(QStringLiteral("-"), QStringLiteral("/Images/Week.sparsebundle"), QStringLiteral("Images"), QStringLiteral("UUID-C"),
               QStringLiteral("/media/u/Images"), false, qint64(0), qint64(-1), false),
        dictOf(QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"), false,
               qint64(-1), qint64(-1), false),
        dictOf(QStringLiteral("file:///"), QStringLiteral("home/ann"), QStringLiteral("/"), QStringLiteral("-"), QStringLiteral("/"),
               false, qint64(0), qint64(2), false),
        dictOf(QStringLiteral("file:///media/u/%C3%9Cbung/"), QStringLiteral("/Fotos – 2024"), QStringLiteral("Übung"),
               QStringLiteral("U-Ü"), QStringLiteral("/media/u/Übung"), false, qint64(7), qint64(99), true),
    };
    for (const QVariantMap& dict : dicts) {
        for (const PropertyList::Format format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
            SCOPED_TRACE(dict.value(QLatin1String(cnsB3DisplayName)).toString().toStdString()
                         + (format == PropertyList::Format::Xml ? " xml" : " binary"));
            const QVariantMap stored = throughPropertyList(dict, format);
            const ILocationPtr location = ILocation::locationFromDict(stored);
            ASSERT_NE(location, nullptr);
            EXPECT_FALSE(location->isActive()); // no volume of the table matches
            // The written dictionary goes through the format as well, so the comparison covers
            // reader, writer and both conversions.
            EXPECT_EQ(throughPropertyList(ILocation::dictFromLocation(*location), format), dict);
        }
    }
}

// A path whose name is not UTF-8 is stored as the data of its bytes and read back as that very
// name; one with a text form stays text.
TEST_F(LocationDictTest, APathThatIsNotUtf8IsKeptByItsBytes)
{
    // The byte 0xff cannot occur in UTF-8. The hex escape ends at the space, which is not a hex
    // digit.
    const QByteArray bytes = "/Music/bad\xff name";
    const ILocationPtr location = ILocation::create();
    location->setMountPoint(QStringLiteral("/media/u/Disc"));
    location->setPathFromMountPoint(fileNameFromBytes(bytes));
    const QVariantMap dict = ILocation::dictFromLocation(*location);
    // The expected value is a QByteArray, not a string: the type under the key tells the reader
    // which form it has.
    EXPECT_EQ(dict.value(QLatin1String(cnsB3PathFromMountPoint)), QVariant(bytes));
    for (const PropertyList::Format format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
        const ILocationPtr back = ILocation::locationFromDict(throughPropertyList(dict, format));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(fileNameToBytes(back->getPathFromMountPoint()), bytes);
    }
    // The same setter with a name that is valid text, even a non-ASCII one, must give a string
    // again.
    location->setPathFromMountPoint(QStringLiteral("/Music/Übung"));
    EXPECT_EQ(ILocation::dictFromLocation(*location).value(QLatin1String(cnsB3PathFromMountPoint)),
              QVariant(QStringLiteral("/Music/Übung")));
}

TEST_F(LocationDictTest, ReaderKeyRules)
{
    struct Row {
        const char* what;
        QVariant type;
        QVariant tag;
        QVariant automount;
        QVariant removable;
        qint32 expectedType;
        qint64 expectedTag;
        bool expectedAutomount;
        bool expectedRemovable;
    };
    // Types are accepted from -1 to 7, so 8 and -2 become -1, while a tag may be any whole number,
    // such as -5. A real counts only when it is whole: 3.0 gives 3, but 3.5 gives -1. Text is
    // refused even if it reads as a number or as YES, and a boolean is no type. For the switches a
    // non-zero number such as 2 means true. The big value 1 << 40 would become 0, a valid type, if
    // cut to 32 bits; it must give -1 as a type and stay whole as a tag.
    const Row rows[] = {
        {"all missing", {}, {}, {}, {}, -1, -1, false, false},
        {"cloud disk", qint64(7), qint64(4), true, true, 7, 4, true, true},
        {"lowest type", qint64(-1), qint64(0), false, false, -1, 0, false, false},
        {"type 8", qint64(8), qint64(-5), qint64(1), qint64(0), -1, -5, true, false},
        {"type -2", qint64(-2), {}, qint64(2), {}, -1, -1, true, false},
        {"type as text", QStringLiteral("7"), QStringLiteral("4"), QStringLiteral("YES"), QStringLiteral("1"), -1, -1, false, false},
        {"type as whole real", 3.0, 5.0, 1.0, 0.0, 3, 5, true, false},
        {"type as fraction", 3.5, 5.5, {}, {}, -1, -1, false, false},
        {"type as boolean", true, {}, {}, {}, -1, -1, false, false},
        {"big tag", qint64(1) << 40, qint64(1) << 40, {}, {}, -1, qint64(1) << 40, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The five texts are left out, so the four values of the row are the only input.
        const QVariantMap dict = dictOf({}, {}, {}, {}, {}, row.automount, row.type, row.tag, row.removable);
        const ILocationPtr location = ILocation::locationFromDict(dict);
        EXPECT_EQ(location->getDeviceType(), row.expectedType);
        EXPECT_EQ(location->getTag(), row.expectedTag);
        EXPECT_EQ(location->isAutomount(), row.expectedAutomount);
        EXPECT_EQ(location->isRemovable(), row.expectedRemovable);
    }
}

TEST_F(LocationDictTest, ReaderTakesTextsOtherThanTheDash)
{
    struct Row {
        const char* what;
        QVariant value;
        bool taken;
    };
    // Only a string that is exactly one dash means "missing"; "--" is an ordinary value. Numbers
    // are not converted to text.
    const Row rows[] = {
        {"text", QStringLiteral("Value"), true},
        {"dash", QStringLiteral("-"), false},
        {"two dashes", QStringLiteral("--"), true},
        {"number", qint64(5), false},
        {"data", QByteArray("Value"), false},
        {"missing", QVariant(), false},
    };
    const char* keys[] = {cnsB3URL, cnsB3PathFromMountPoint, cnsB3DisplayName, cnsB3VolumeUUID, cnsB3MountPoint};
    for (const Row& row : rows) {
        for (const char* key : keys) {
            SCOPED_TRACE(std::string(row.what) + " " + key);
            QVariantMap dict;
            if (row.value.isValid())
                dict.insert(QLatin1String(key), row.value);
            // Reading and then writing shows what was taken: a refused value comes back as the
            // dash. The table is empty here, so no volume can supply a value instead.
            const ILocationPtr location = ILocation::locationFromDict(dict);
            const QVariantMap back = ILocation::dictFromLocation(*location);
            // The path is also kept as data: the bytes of a name that has no text form.
            const bool taken = row.taken
                || (row.value.typeId() == QMetaType::QByteArray && key == std::string_view(cnsB3PathFromMountPoint));
            // toString() makes the data row comparable whether the path comes back as text or as
            // bytes, since "Value" is valid UTF-8.
            EXPECT_EQ(back.value(QLatin1String(key)).toString(), taken ? row.value.toString() : QStringLiteral("-"));
        }
    }
}

TEST_F(LocationDictTest, StartupVolumeIsFoundByItsMountPointNotItsUUID)
{
    struct Row {
        QString mountPoint;
        bool keepsUUID;
    };
    // Only the mount point "/" makes the reader drop the stored UUID. The dash means no mount
    // point is known, and then the UUID is kept.
    const Row rows[] = {{QStringLiteral("/"), false}, {QStringLiteral("/media/u/A"), true}, {QStringLiteral("-"), true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mountPoint.toStdString());
        const QVariantMap dict = dictOf(QStringLiteral("file:///"), QStringLiteral("home"), QStringLiteral("Root"),
                                        QStringLiteral("STORED-UUID"), row.mountPoint, false, qint64(0), qint64(0), false);
        const ILocationPtr location = ILocation::locationFromDict(dict);
        EXPECT_EQ(location->getVolumeUUID().isNull(), !row.keepsUUID);
        EXPECT_EQ(ILocation::dictFromLocation(*location).value(QLatin1String(cnsB3VolumeUUID)).toString(),
                  row.keepsUUID ? QStringLiteral("STORED-UUID") : QStringLiteral("-"));
    }

    // The root volume of the table answers for it, whatever UUID it carries now.
    LocationVolumeItem root = volumeItem(QStringLiteral("System"), QStringLiteral("/"), QStringLiteral("nvme0n1p2"));
    // Differs from STORED-UUID on purpose: a lookup by UUID would miss this volume and leave the
    // location inactive.
    root.volumeUUID = QStringLiteral("NEW-ROOT-UUID");
    source->items = {root};
    const ILocationPtr location = ILocation::locationFromDict(
        dictOf(QStringLiteral("file:///"), QStringLiteral("home"), QStringLiteral("Root"), QStringLiteral("STORED-UUID"),
               QStringLiteral("/"), false, qint64(0), qint64(0), false));
    EXPECT_TRUE(location->isActive());
    EXPECT_EQ(location->getVolumeUUID(), QStringLiteral("NEW-ROOT-UUID"));
    EXPECT_EQ(location->getDisplayName(), QStringLiteral("System"));
    // Name and UUID now come from the table, but the path inside the volume is known only to the
    // dictionary and has to survive the refresh.
    EXPECT_EQ(location->getPathFromMountPoint(), QStringLiteral("home"));
}

TEST_F(LocationDictTest, ReaderRefreshesTheLocationFromTheTable)
{
    QTemporaryDir volume;
    ASSERT_TRUE(volume.isValid());
    // The fake volume is mounted at a real directory, and the folder named by the dictionary
    // exists in it.
    ASSERT_TRUE(QDir(volume.path()).mkpath(QStringLiteral("Projects")));
    LocationVolumeItem item = volumeItem(QStringLiteral("Backup Disc"), volume.path(), QStringLiteral("sdb1"),
                                         LocationVolumeItem::kKindUSB);
    item.volumeUUID = QStringLiteral("UUID-B");
    // The fractions are there to show that sizes are cut, not rounded: 64000.7 gives 64000, where
    // rounding would give 64001.
    item.totalMB = 64000.7;
    item.freeMB = 12000.2;
    source->items = {item};

    // Only the UUID agrees with the table. Name, mount point, type and the removable switch are
    // out of date and must be replaced, while the tag and the path must stay.
    const QVariantMap dict = dictOf(QStringLiteral("file:///old/place/"), QStringLiteral("/Projects"), QStringLiteral("Old Name"),
                                    QStringLiteral("UUID-B"), QStringLiteral("/old/place"), false, qint64(-1), qint64(2), false);
    const ILocationPtr location = ILocation::locationFromDict(dict);
    EXPECT_TRUE(location->isActive());
    EXPECT_EQ(location->getDisplayName(), QStringLiteral("Backup Disc"));
    EXPECT_EQ(location->getMountPoint(), volume.path());
    EXPECT_EQ(location->getDeviceType(), ldtUSB);
    EXPECT_EQ(location->getFullMB(), 64000u);
    EXPECT_EQ(location->getFreeMB(), 12000u);
    EXPECT_TRUE(location->isRemovable());
    EXPECT_EQ(location->getTag(), 2);
    EXPECT_EQ(location->getFullPath(), volume.path() + QStringLiteral("/Projects"));

    // Same UUID wanted, another volume now mounted at the old place: not this location's volume.
    const QVariantMap other = dictOf(QStringLiteral("-"), QStringLiteral("/Projects"), QStringLiteral("Other"),
                                     QStringLiteral("UUID-OTHER"), volume.path(), false, qint64(1), qint64(0), false);
    const ILocationPtr missing = ILocation::locationFromDict(other);
    // The matching mount point is not enough when the dictionary names a different UUID. The
    // location keeps its stored name but has no full path, so nothing is read from or written to
    // the wrong volume through it.
    EXPECT_FALSE(missing->isActive());
    EXPECT_EQ(missing->getDisplayName(), QStringLiteral("Other"));
    EXPECT_TRUE(missing->getFullPath().isNull());
}

TEST_F(LocationDictTest, OlderDictionaryLoads)
{
    QVariantMap dict;
    QString error;
    ASSERT_TRUE(PropertyList::readDictionary(testsupport::fixturePath(QStringLiteral("location/older.plist")), &dict, &error))
        << error.toStdString();

    // The table is still empty, so everything checked here comes from the file. The missing UUID
    // reads as null, and the type and tag as -1.
    const ILocationPtr unmounted = ILocation::locationFromDict(dict);
    EXPECT_FALSE(unmounted->isActive());
    EXPECT_EQ(unmounted->getDisplayName(), QStringLiteral("Archive Disk"));
    EXPECT_EQ(unmounted->getMountPoint(), QStringLiteral("/media/ann/Archive Disk"));
    EXPECT_EQ(unmounted->getURLStr(), QStringLiteral("file:///media/ann/Archive%20Disk/"));
    EXPECT_EQ(unmounted->getPathFromMountPoint(), QStringLiteral("/Backups/Photos"));
    EXPECT_TRUE(unmounted->getVolumeUUID().isNull());
    EXPECT_TRUE(unmounted->isAutomount());
    EXPECT_FALSE(unmounted->isRemovable());
    EXPECT_EQ(unmounted->getDeviceType(), ldtNone);
    EXPECT_EQ(unmounted->getTag(), -1);
    // An unmounted volume does not make a location empty.
    EXPECT_FALSE(unmounted->isEmpty());

    // With the volume mounted the table gives what the dictionary lacked.
    LocationVolumeItem item = volumeItem(QStringLiteral("Archive Disk"), QStringLiteral("/media/ann/Archive Disk"),
                                         QStringLiteral("sdd1"), LocationVolumeItem::kKindUSB);
    item.volumeUUID = QStringLiteral("ARCHIVE-UUID");
    source->items = {item};
    // The dictionary has no UUID to look for, so the volume has to be recognised by the rest; its
    // name and mount point both agree here.
    const ILocationPtr mounted = ILocation::locationFromDict(dict);
    EXPECT_TRUE(mounted->isActive());
    EXPECT_EQ(mounted->getDeviceType(), ldtUSB);
    EXPECT_EQ(mounted->getVolumeUUID(), QStringLiteral("ARCHIVE-UUID"));
    EXPECT_EQ(mounted->getPathFromMountPoint(), QStringLiteral("/Backups/Photos"));
    EXPECT_EQ(mounted->getBSDName(), QStringLiteral("sdd1"));
}

TEST_F(LocationDictTest, DiskImagePathInADictionaryMakesTheImageObject)
{
    // The ending .sparsebundle is what marks the image. Neither the bundle nor its volume exists
    // here, so the object is made without either being present.
    const QVariantMap dict = dictOf(QStringLiteral("-"), QStringLiteral("/Images/Week.sparsebundle"), QStringLiteral("Images"),
                                    QStringLiteral("-"), QStringLiteral("/media/u/Images"), false, qint64(0), qint64(-1), false);
    const ILocationPtr location = ILocation::locationFromDict(dict);
    EXPECT_TRUE(location->isBDI());
    EXPECT_EQ(location->getBDIFileName(), QStringLiteral("Week.sparsebundle"));
}
