/*
 * Checks how a backup project is turned into its stored dictionary and back, and how a list of
 * projects goes through the list file. A filled project is saved, reloaded into a new object or
 * container, and compared both through its accessors and through a second saved dictionary. A
 * table of altered dictionaries then pins down what loading does with missing keys, values of
 * another type and older number forms. Loading depends on the global property scheme, so it has to
 * be right before a dictionary is read.
 */
#include "Backup3TestSupport.h"
#include "FakeBackup3DiskImage.h"

#include "CBFileNameCodec.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using backup3test::Backup3Fixture;

namespace {

// Turns a location into plain values, because a reload makes new location objects whose pointers
// would not compare equal. A null location gives an empty map, so a project without a destination
// can be compared as well.
QVariantMap locationSummary(const ILocationPtr& location)
{
    if (!location)
        return {};
    return {{"path", location->getUnverifiedFullPath()},
            {"uuid", location->getVolumeUUID()},
            {"type", location->getDeviceType()},
            {"tag", location->getTag()},
            {"automount", location->isAutomount()}};
}

// Every field the stored form keeps, read back through the project's own accessors.
QVariantMap fieldsOf(const IBackup3& p)
{
    // The sources go in as a list, so a changed order fails the comparison just as a changed path
    // does.
    QVariantList sources;
    for (const ILocationPtr& source : p.srcLocations())
        sources << locationSummary(source);
    // The keys are labels of the test, not the stored keys. tagCounter is the tag of the last
    // source and an invalid QVariant when there are no sources, which keeps last() from being
    // called on an empty list.
    return {
        {"name", p.name()},
        {"fileName", p.fileName()},
        {"uuid", p.UUID()},
        {"color", p.color().name(QColor::HexArgb)},
        {"dest", locationSummary(p.destLocation())},
        {"sources", sources},
        {"tagCounter", p.srcLocations().isEmpty() ? QVariant() : QVariant(p.srcLocations().last()->getTag())},
        {"lastDate", p.lastProcessDate()},
        {"nextDate", p.getNextProcessDate()},
        {"lastFolder", p.lastProcessFolder()},
        {"projectFolder", p.storedProjectBackupFolder()},
        {"targetChanged", p.isTargetChanged()},
        {"options", p.options()},
        {"exclude", p.excludeSwitches()},
        {"excludePattern", p.getExcludePattern()},
        {"includePattern", p.getIncludePattern()},
        {"attrs", p.extendedAttrsProcessType()},
        {"excludePaths", p.excludePathList()},
        {"scheduled", p.isScheduled()},
        {"interval", p.getScheduleIntervalType()},
        {"hh", p.getScheduleTimeHH()},
        {"mm", p.getScheduleTimeMM()},
        {"weekDay", p.getScheduleWeekDay()},
        {"monthDay", p.getScheduleMonthDay()},
        {"minutes", p.getScheduleTimeInterval()},
        {"onMount", p.isProcessOnMount()},
        {"lastFailed", p.isLastProcessFailed()},
        {"admin", p.isUseAdminPrivilegesForPass(-1)},
        {"type", p.backup3Type()},
        {"cutCount", p.backupCuttingCount()},
        {"cutItem", p.backupCuttingCountItem()},
        {"cutType", p.backupCuttingType()},
        {"target", p.backupTargetType()},
        {"keychain", p.isBDIPasswordInKeychain()},
        {"sizeType", p.DIMaxSizeType()},
        {"sizeCustom", p.DIMaxSizeCustomValue()},
        {"startIfLate", p.isScheduleProcessStartIfLate()},
        {"fullAutomount", p.isFullAutomount()},
        {"comment", p.needProcessComment()},
    };
}

// saveToDict fills a map handed in by the caller. Starting from an empty one means that a key
// found in the result was written by this project.
QVariantMap savedDict(const IBackup3& p)
{
    QVariantMap dict;
    p.saveToDict(dict);
    return dict;
}

// The stored form of a location dictionary.
QVariantMap locationDict(const QString& mountPoint, const QString& below, const QVariant& type, const QVariant& tag,
                         const QString& uuid = QStringLiteral("-"))
{
    // A single hyphen stands for an empty value in these dictionaries: an empty path below the
    // mount point becomes "-", and the UUID is "-" unless the case passes one. Type and tag are
    // QVariants so that a case can put in a value of the wrong type, such as the string "1" for a
    // tag.
    return {{"URL", LocationFileURLTextForFolder(mountPoint)},
            {"PathFromMountPoint", below.isEmpty() ? QStringLiteral("-") : below},
            {"DisplayName", QStringLiteral("Vol")},
            {"VolumeUUID", uuid},
            {"MountPoint", mountPoint},
            {"Automount", false},
            {"DeviceType", type},
            {"Tag", tag},
            {"Removable", false}};
}

// Takes the encrypted flag from the stored dictionary, so an image built from a dictionary answers
// as that dictionary says; without the key the answer is false.
struct ImageFromDict : FakeBackup3DiskImage {
    bool isEncrypted() const override { return dict.value("Encrypted").toBool(); }
};

} // namespace

class ProjectDictTest : public Backup3Fixture {
protected:
    // The USB volume is registered after the base fixture is ready and before a test builds a
    // location, since the destination used by fillProject and by the hand-written list lies on it.
    void SetUp() override
    {
        Backup3Fixture::SetUp();
        addUsbVolume("Backup Disk", "/media/ann/Backup Disk", "USB-DEST");
    }

    // A project with every stored field away from its default.
    void fillProject(IBackup3& p, const QString& name)
    {
        // With the name ann the UUID becomes ann-UUID and the file name ann_ann-UUID, so projects
        // filled with different names also differ in these and in their source paths. An ASSERT
        // that fails below leaves only this helper; the calling test goes on.
        p.setName(name);
        p.setUUID(name + "-UUID");
        p.setFileName(name + "_" + name + "-UUID");
        p.setColor(QColor(10, 20, 30, 200));
        ILocationPtr dest = locationAt("/media/ann/Backup Disk/Backups");
        dest->setAutomount(true);
        p.setDestLocation(dest);
        ASSERT_TRUE(p.addSrcLocation(locationAt("/home/" + name + "/Documents")));
        ASSERT_TRUE(p.addSrcLocation(locationAt("/home/" + name + "/Music")));
        p.setLastProcessDate(QDateTime(QDate(2024, 3, 1), QTime(8, 0), Qt::UTC));
        p.setNextProcessDate(QDateTime(QDate(2024, 3, 2), QTime(8, 0), Qt::UTC));
        p.setLastProcessFolder("b3_2024-03-01_09-00-00");
        p.setProjectBackupFolder(p.fileName());
        p.setTargetChanged(false);
        // These two switches are bits of options(). Delete is 4 and the modification date is 8, as
        // the checks on loaded options further down show, so together they give 12.
        p.setOptionDelete(true);
        p.setOptionConsiderModDate(true);
        p.setExcludeInvisible(true);
        p.setExcludeAliases(true);
        p.setExcludeByPattern(true);
        p.setIncludeByPattern(true);
        p.setExcludePattern("*.tmp");
        p.setIncludePattern("*.keep");
        p.setExtendedAttrsProcessType(2);
        p.addPathToExcludePathList("/home/" + name + "/Documents/[old] *");
        p.setScheduled(true);
        p.setScheduleIntervalType(CBSchedMinutes);
        p.setScheduleTimeHHMM(6, 45);
        p.setScheduleWeekDay(96);
        p.setScheduleMonthDay(28);
        p.setScheduleTimeInterval(90);
        p.setProcessOnMount(true);
        p.setLastProcessFailed(true);
        p.setUseAdminPrivileges(false);
        // 1 << 40 does not fit in 32 bits, so the count survives only if it is stored and read as
        // a 64-bit number. The cast comes before the shift because a 32-bit int cannot be shifted
        // by 40.
        p.setBackupCuttingCount(qint64(1) << 40);
        p.setBackupCuttingCountItem(3);
        p.setBackupCuttingType(1);
        p.setBackupTargetType(kB3TargetEncryptedDiskImage);
        p.setBDIPasswordInKeychain(true);
        p.setDIMaxSizeType(1);
        p.setDIMaxSizeCustomValue(12.5);
        p.setScheduleProcessStartIfLate(false);
        p.setFullAutomount(true);
        p.setNeedProcessComment(true);
    }
};

TEST_F(ProjectDictTest, TwoProjectsSavedAndReloadedIntoAFreshListGiveEqualFields)
{
    // Two views of each project are taken before the list is gone: the accessor values, which can
    // name the field that differs, and the saved dictionary, which also catches stored keys that
    // fieldsOf does not read.
    QList<QVariantMap> before;
    QList<QVariantMap> dicts;
    {
        IBackup3Container list;
        fillProject(*list.createNewBackup3("Ann"), "ann");
        fillProject(*list.createNewBackup3("Bob"), "bob");
        // Bob loses his excluded paths, so the pair covers a project with such a list and one
        // without it. The last check of this test relies on the key then being absent.
        list.backup3ByIndex(1)->setExcludePathList({});
        for (qint64 i = 0; i < 2; ++i) {
            before << fieldsOf(*list.backup3ByIndex(i));
            dicts << savedDict(*list.backup3ByIndex(i));
        }
        ASSERT_TRUE(list.save());
    }
    // Set to 0 on purpose: under scheme 0 a stored destination is ignored, so the reload has to
    // bring the scheme back to 1 by itself for the destinations to compare equal.
    g_backup3PropertyScheme = 0;
    IBackup3Container fresh;
    ASSERT_EQ(fresh.loadState(), IBackup3Container::LoadState::Loaded);
    EXPECT_EQ(currentPropScheme(), 1);
    ASSERT_EQ(fresh.countOfBackups3(), 2);
    EXPECT_EQ(fresh.initBackup3Index(), 1);
    for (qint64 i = 0; i < 2; ++i) {
        const QVariantMap after = fieldsOf(*fresh.backup3ByIndex(i));
        // Walks the keys taken before saving, so each difference is reported with its project and
        // field instead of as one failure for the whole map.
        for (auto it = before[i].cbegin(); it != before[i].cend(); ++it)
            EXPECT_EQ(after.value(it.key()), it.value()) << "project " << i << " field " << it.key().toStdString();
        EXPECT_EQ(savedDict(*fresh.backup3ByIndex(i)), dicts[i]) << "project " << i;
    }
    // fillProject leaves the type alone, so -1 is what a new project holds.
    EXPECT_EQ(before[0].value("type"), -1);
    EXPECT_FALSE(dicts[1].contains("ExcludePathList"));
}

TEST_F(ProjectDictTest, AHandWrittenListOfTheOlderSystemLoads)
{
    // QFile::copy does not overwrite, so no list file may be in place yet; the container built
    // next then reads the copied one.
    ASSERT_TRUE(QFile::copy(testsupport::fixturePath("backup3/older-Projects.plist"), projectsFile()));
    IBackup3Container list;
    ASSERT_EQ(list.loadState(), IBackup3Container::LoadState::Loaded);
    ASSERT_EQ(list.countOfBackups3(), 2);
    EXPECT_EQ(list.archiveOrderList(),
              (QStringList{"A1B2C3D4-0000-0000-0000-00000000000A", "A1B2C3D4-0000-0000-0000-00000000000B"}));
    list.initFirstBackup3();
    EXPECT_EQ(list.currentBackup3Index(), 1);

    const IBackup3& p = *list.backup3ByIndex(0);
    EXPECT_EQ(p.name(), "Photos");
    EXPECT_EQ(p.UUID(), "5E0F7A52-1C7E-4A0B-9F1D-2B8E1D3C4A51");
    EXPECT_EQ(p.fileName(), "Photos_5E0F7A52-1C7E-4A0B-9F1D-2B8E1D3C4A51");
    EXPECT_EQ(p.lastProcessDate(), QDateTime(QDate(2023, 11, 5), QTime(17, 30), Qt::UTC));
    EXPECT_EQ(p.getNextProcessDate(), QDateTime(QDate(2023, 12, 5), QTime(3, 15), Qt::UTC));
    EXPECT_EQ(p.lastProcessFolder(), "b3_2023-11-05_18-30-00");
    EXPECT_EQ(p.color(), IBackup3::defaultColor()); // another system's archived colour: the default
    // 12 is 4 + 8, delete and the modification date, which the next two lines confirm one by one.
    EXPECT_EQ(p.options(), 12u);
    EXPECT_TRUE(p.isOptionDelete());
    EXPECT_TRUE(p.isOptionConsiderModDate());
    EXPECT_FALSE(p.isTargetChanged());
    ASSERT_NE(p.destLocation(), nullptr);
    EXPECT_EQ(p.destLocation()->getUnverifiedFullPath(), "/media/ann/Backup Disk/Backups");
    EXPECT_EQ(p.destLocation()->getVolumeUUID(), "USB-DEST");
    ASSERT_EQ(p.srcLocations().size(), 2);
    EXPECT_EQ(p.srcLocations().at(0)->getUnverifiedFullPath(), "/home/ann/Photos");
    EXPECT_EQ(p.srcLocations().at(1)->getDeviceType(), ldtCloud);
    EXPECT_EQ(p.srcLocations().at(1)->getTag(), 2);
    EXPECT_TRUE(p.isExcludeInvisible());
    EXPECT_TRUE(p.isExcludeFinderData());
    EXPECT_TRUE(p.isExcludeByPattern());
    EXPECT_FALSE(p.isExcludeAliases());
    EXPECT_EQ(p.getExcludePattern(), "*.tmp|*.o");
    EXPECT_EQ(p.extendedAttrsProcessType(), 1);
    EXPECT_EQ(p.excludePathList(), (QStringList{"/home/ann/Photos/tmp", "/home/ann/Photos/[old] *"}));
    EXPECT_TRUE(p.isScheduled());
    EXPECT_EQ(p.getScheduleIntervalType(), CBSchedMonthly);
    EXPECT_EQ(p.getScheduleTimeHH(), 4);
    EXPECT_EQ(p.getScheduleTimeMM(), 15);
    EXPECT_EQ(p.getScheduleWeekDay(), 127);
    EXPECT_EQ(p.getScheduleMonthDay(), 5);
    EXPECT_TRUE(p.isProcessOnMount());
    EXPECT_TRUE(p.isLastProcessFailed());
    EXPECT_FALSE(p.isUseAdminPrivilegesForPass(-1));
    // 4294967297 is 2^32 + 1; cut to 32 bits it would come back as 1.
    EXPECT_EQ(p.backupCuttingCount(), qint64(4294967297));
    EXPECT_EQ(p.backupCuttingType(), 1);
    EXPECT_EQ(p.backupCuttingCountItem(), 2);
    EXPECT_EQ(p.backup3Type(), -1);
    EXPECT_TRUE(p.isBDIPasswordInKeychain());
    EXPECT_EQ(p.DIMaxSizeType(), 1);
    EXPECT_DOUBLE_EQ(p.DIMaxSizeCustomValue(), 2.5);
    EXPECT_FALSE(p.isScheduleProcessStartIfLate());
    EXPECT_TRUE(p.isFullAutomount());
    EXPECT_FALSE(p.needProcessComment());

    // The project the user never renamed is kept, and its file name is made from name and UUID.
    const IBackup3& unnamed = *list.backup3ByIndex(1);
    EXPECT_EQ(unnamed.name(), "New backup3 project");
    EXPECT_EQ(unnamed.fileName(), "New backup3 project_7D1C2B3A-0000-4000-8000-000000000001");

    // Saving keeps the disk image's stored form although no image object could be made.
    ASSERT_TRUE(list.save());
    // The file is read back as a bare property list, past the project classes, so the checks see
    // what was really written.
    QVariantMap written;
    ASSERT_TRUE(platform::PropertyList::readDictionary(projectsFile(), &written));
    const QVariantMap first = written.value("Backups3").toList().value(0).toMap();
    EXPECT_EQ(first.value("BackupDiskImage").toMap().value("NamePreffix"), QVariant("_x"));
    // An MD5 digest is 16 bytes long, so this shows that the binary value came through whole.
    EXPECT_EQ(first.value("BackupDiskImage").toMap().value("PasswordMD5").toByteArray().size(), 16);
    EXPECT_EQ(first.value("Backup3Type"), QVariant(qint64(-1)));
    // The colour that could not be read is replaced on saving by one in the project's own form,
    // which starts with RGBA.
    EXPECT_EQ(first.value("Color").toByteArray().left(4), QByteArray("RGBA"));
}

// One table of stored forms: each case changes a saved project dictionary and says what loads.
TEST_F(ProjectDictTest, StoredFormCases)
{
    using Patch = std::function<void(QVariantMap&)>;
    using Check = std::function<void(const IBackup3&, bool named)>;
    // The values differ from what a project holds when no schedule is read: 9, 2 and 3 against 0,
    // privileges false against true, failure true against false. If one of them were taken over,
    // the matching check in the next lambda would fail.
    const auto schedulePatch = [](QVariantMap& d) {
        d.insert("UseAdminPrivileges", false);
        d.insert("LastProcessFailed", true);
        d.insert("BackupCuttingNumber", qint64(9));
        d.insert("BackupCuttingType", qint64(2));
        d.insert("BackupCuttingCountItem", qint64(3));
    };
    const auto onlyScheduleKeysIgnored = [](const IBackup3& p, bool) {
        EXPECT_TRUE(p.isUseAdminPrivilegesForPass(-1));
        EXPECT_FALSE(p.isLastProcessFailed());
        EXPECT_EQ(p.backupCuttingCount(), 0);
        EXPECT_EQ(p.backupCuttingType(), 0);
        EXPECT_EQ(p.backupCuttingCountItem(), 0);
        EXPECT_FALSE(p.isScheduled());
    };
    // patch edits a copy of the saved dictionary; check receives the loaded project and, as named,
    // the result of loadFromDict. The members are std::function because some of the patches
    // capture schedulePatch, which a plain function pointer could not hold.
    struct Case {
        const char* name;
        qint32 scheme;
        Patch patch;
        Check check;
    };
    const Case cases[] = {
        {"complete", 1, [](QVariantMap&) {},
         [](const IBackup3& p, bool named) {
             EXPECT_TRUE(named);
             EXPECT_NE(p.destLocation(), nullptr);
             EXPECT_EQ(p.backupCuttingType(), 1);
         }},
        {"name missing: every other field still read", 1, [](QVariantMap& d) { d.remove("Name"); },
         [](const IBackup3& p, bool named) {
             // A missing name makes the result false but does not stop the reading, as the UUID
             // shows; the name is then the one a new project carries.
             EXPECT_FALSE(named);
             EXPECT_EQ(p.UUID(), "ann-UUID");
             EXPECT_EQ(p.name(), "New backup3 project");
         }},
        {"name of another type", 1, [](QVariantMap& d) { d.insert("Name", qint64(3)); },
         [](const IBackup3&, bool named) { EXPECT_FALSE(named); }},
        {"file name missing", 1, [](QVariantMap& d) { d.remove("FileName"); },
         [](const IBackup3& p, bool) { EXPECT_EQ(p.fileName(), "Ann_ann-UUID"); }},
        {"file name and UUID missing", 1,
         [](QVariantMap& d) {
             // With both keys gone the file name is still built as name, underscore, UUID, which
             // leaves nothing behind the underscore.
             d.remove("FileName");
             d.remove("ProjectUUID");
         },
         [](const IBackup3& p, bool) { EXPECT_EQ(p.fileName(), "Ann_"); }},
        {"property scheme 0 ignores the destination", 0, [](QVariantMap&) {},
         [](const IBackup3& p, bool named) {
             // Dropping the destination does not fail the load: the result stays true.
             EXPECT_TRUE(named);
             EXPECT_EQ(p.destLocation(), nullptr);
         }},
        {"destination of another type", 1, [](QVariantMap& d) { d.insert("Destination", QStringLiteral("x")); },
         [](const IBackup3& p, bool) { EXPECT_EQ(p.destLocation(), nullptr); }},
        {"no schedule: its companion keys do not count", 1,
         [&](QVariantMap& d) {
             d.remove("Schedule");
             schedulePatch(d);
         },
         onlyScheduleKeysIgnored},
        {"schedule of another type: the same", 1,
         [&](QVariantMap& d) {
             // An empty list in place of the dictionary counts as no schedule at all, so the
             // companion keys have to be passed over just as in the case above.
             d.insert("Schedule", QVariantList{});
             schedulePatch(d);
         },
         onlyScheduleKeysIgnored},
        {"schedule present: cutting keys of another type give 0", 1,
         [](QVariantMap& d) {
             // QVariant would turn the string "2" into the number 2, so the expected 0 holds only
             // if the type is checked before the conversion.
             d.insert("BackupCuttingType", QStringLiteral("2"));
             d.remove("BackupCuttingCountItem");
         },
         [](const IBackup3& p, bool) {
             EXPECT_EQ(p.backupCuttingType(), 0);
             EXPECT_EQ(p.backupCuttingCountItem(), 0);
             EXPECT_EQ(p.backupCuttingCount(), qint64(1) << 40);
         }},
        {"Backup3Type 5 loads as -1", 1, [](QVariantMap& d) { d.insert("Backup3Type", qint64(5)); },
         [](const IBackup3& p, bool) {
             // The 5 is not kept for a later save either: the loaded project writes -1.
             EXPECT_EQ(p.backup3Type(), -1);
             EXPECT_EQ(savedDict(p).value("Backup3Type"), QVariant(qint64(-1)));
         }},
        {"sources: Tag -1 at index 2 gets 3; a dropped element keeps its index", 1,
         [](QVariantMap& d) {
             // A tag that is -1 or not a number is replaced by the element's stored index plus
             // one. The junk string at index 1 is dropped, but the indexes behind it do not move
             // up: the source at index 2 gets 3, and the one at index 3, whose tag is the string
             // "1", gets 4, although they end up at positions 1 and 2.
             d.insert("Sources", QVariantList{locationDict("/", "home/a", qint64(0), qint64(7)), QStringLiteral("junk"),
                                              locationDict("/", "home/c", qint64(0), qint64(-1)),
                                              locationDict("/", "home/d", qint64(0), QStringLiteral("1"))});
         },
         [](const IBackup3& p, bool) {
             ASSERT_EQ(p.srcLocations().size(), 3);
             EXPECT_EQ(p.srcLocations().at(0)->getTag(), 7);
             EXPECT_EQ(p.srcLocations().at(1)->getTag(), 3);
             EXPECT_EQ(p.srcLocations().at(2)->getTag(), 4);
         }},
        {"DeviceType 7 kept, 8 refused", 1,
         [](QVariantMap& d) {
             // 7 loads as ldtCloud, while 8 falls back to ldtNone. The second source is still
             // kept; only its type is lost.
             d.insert("Sources", QVariantList{locationDict("/mnt/cloud", "/x", qint64(7), qint64(1), "NOT-MOUNTED-1"),
                                              locationDict("/mnt/other", "/y", qint64(8), qint64(2), "NOT-MOUNTED-2")});
         },
         [](const IBackup3& p, bool) {
             ASSERT_EQ(p.srcLocations().size(), 2);
             EXPECT_EQ(p.srcLocations().at(0)->getDeviceType(), ldtCloud);
             EXPECT_EQ(p.srcLocations().at(1)->getDeviceType(), ldtNone);
         }},
        {"a broken source the table does not know is dropped", 1,
         [](QVariantMap& d) {
             // The fields that could lead to a folder all hold the hyphen placeholder, so there is
             // nothing to resolve and the element is left out, while its valid neighbour still
             // loads.
             d.insert("Sources", QVariantList{QVariantMap{{"URL", "-"}, {"PathFromMountPoint", "-"}, {"DisplayName", "-"},
                                                          {"VolumeUUID", "-"}, {"MountPoint", "-"}},
                                              locationDict("/", "home/a", qint64(0), qint64(1))});
         },
         [](const IBackup3& p, bool) {
             ASSERT_EQ(p.srcLocations().size(), 1);
             EXPECT_EQ(p.srcLocations().at(0)->getUnverifiedFullPath(), "/home/a");
         }},
        {"values of other types keep the defaults", 1,
         [](QVariantMap& d) {
             // Several of these strings hold digits that QVariant would convert, such as "4" for
             // Options, so the defaults expected below show that the type itself is tested. In
             // ExcludePathList the elements are judged one by one: of "/a", 2 and a map only "/a"
             // remains.
             d.insert("TagForSrcLocations", QStringLiteral("9"));
             d.insert("LastDate", QStringLiteral("2024-01-01"));
             d.insert("NextDate", qint64(0));
             d.insert("LastFolder", qint64(1));
             d.insert("Options", QStringLiteral("4"));
             d.insert("Color", QStringLiteral("red"));
             d.insert("Filters", QStringLiteral("none"));
             d.insert("ExcludePathList", QVariantList{QStringLiteral("/a"), qint64(2), QVariantMap{}});
             d.insert("UseDiskImage", QStringLiteral("1"));
             d.insert("DiskImageMaxSizeCustomValue", QStringLiteral("2"));
             d.insert("SheduleProcessInSpecTimeOnly", QStringLiteral("0"));
             d.insert("Sources", QVariantMap{});
         },
         [](const IBackup3& p, bool named) {
             EXPECT_TRUE(named);
             EXPECT_TRUE(p.lastProcessDate().isNull());
             EXPECT_TRUE(p.getNextProcessDate().isNull());
             EXPECT_TRUE(p.lastProcessFolder().isNull());
             EXPECT_EQ(p.options(), 0u);
             EXPECT_EQ(p.color(), IBackup3::defaultColor());
             EXPECT_EQ(p.excludeSwitches(), 0u);
             EXPECT_TRUE(p.getExcludePattern().isNull());
             EXPECT_EQ(p.excludePathList(), QStringList{"/a"});
             EXPECT_EQ(p.backupTargetType(), 0);
             EXPECT_DOUBLE_EQ(p.DIMaxSizeCustomValue(), 1.0);
             EXPECT_TRUE(p.isScheduleProcessStartIfLate());
             EXPECT_TRUE(p.srcLocations().isEmpty());
             EXPECT_EQ(p.extendedAttrsProcessType(), 0);
         }},
        {"older number forms: booleans as integers, reals, 64-bit values", 1,
         [](QVariantMap& d) {
             // toMap returns a copy, so the nested schedule is changed outside and put back with
             // insert. Integers stand for booleans here, 7.0 for an hour and the integer 3 for a
             // real. 5000000000 is more than 2^32 and would shrink to 705032704 in 32 bits.
             QVariantMap schedule = d.value("Schedule").toMap();
             schedule.insert("UseScheduled", qint64(0));
             schedule.insert("TimeHH", 7.0);
             schedule.insert("ProcessOnMount", qint64(0));
             d.insert("Schedule", schedule);
             d.insert("NewForDestLocation", qint64(1));
             d.insert("DiskImageMaxSizeCustomValue", qint64(3));
             d.insert("Options", qint64(8));
             d.insert("BackupCuttingNumber", qint64(5000000000));
         },
         [](const IBackup3& p, bool) {
             EXPECT_FALSE(p.isScheduled());
             EXPECT_EQ(p.getScheduleTimeHH(), 7);
             EXPECT_FALSE(p.isProcessOnMount());
             EXPECT_TRUE(p.isTargetChanged());
             EXPECT_DOUBLE_EQ(p.DIMaxSizeCustomValue(), 3.0);
             EXPECT_FALSE(p.isOptionDelete());
             EXPECT_TRUE(p.isOptionConsiderModDate());
             EXPECT_EQ(p.backupCuttingCount(), qint64(5000000000));
         }},
    };

    // One filled project serves every case. Its name becomes Ann after filling while the UUID
    // stays ann-UUID, which is why a rebuilt file name reads Ann_ann-UUID.
    IBackup3 model;
    fillProject(model, "ann");
    model.setName("Ann");
    const QVariantMap saved = savedDict(model);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own copy of the dictionary and a new project, so no patch leaks into
        // the next one. The scheme is global and has to be set before loadFromDict runs, since it
        // decides whether the destination is read.
        QVariantMap dict = saved;
        c.patch(dict);
        g_backup3PropertyScheme = c.scheme;
        IBackup3 p;
        const bool named = p.loadFromDict(dict);
        c.check(p, named);
    }
}

TEST_F(ProjectDictTest, ExcludePathListIsWrittenOnlyWithPathsAndGrowsAfterReading)
{
    IBackup3 p;
    // Without excluded paths the key is left out entirely instead of being written as an empty
    // list.
    EXPECT_FALSE(savedDict(p).contains("ExcludePathList"));
    p.addPathToExcludePathList("/a");
    const QVariantMap dict = savedDict(p);
    EXPECT_EQ(dict.value("ExcludePathList").toList(), QVariantList{"/a"});
    IBackup3 q;
    ASSERT_TRUE(q.loadFromDict(dict));
    // Adding to a list that came from a dictionary appends to it: /b follows the /a that was read.
    q.addPathToExcludePathList("/b");
    EXPECT_EQ(q.excludePathList(), (QStringList{"/a", "/b"}));
}

// An unchecked path whose name is not UTF-8 goes through the list file by its bytes: after a save and
// a start it still names that very file, so the run goes on leaving it out.
TEST_F(ProjectDictTest, AnExcludedPathThatIsNotUtf8SurvivesTheListFile)
{
    // The byte e9 followed by a full stop is not valid UTF-8, so an ordinary text conversion would
    // lose it. The codec gives a string that carries the byte, and the check after the reload goes
    // back through fileNameToBytes to compare bytes instead of text.
    const QString latin = fileNameFromBytes(QByteArray("/home/u/caf\xe9.txt"));
    {
        IBackup3Container list;
        IBackup3* p = list.createNewBackup3("Ann");
        fillProject(*p, "ann");
        p->setExcludePathList({latin, QStringLiteral("/home/u/plain")});
        ASSERT_TRUE(list.save());
    }
    IBackup3Container fresh;
    ASSERT_EQ(fresh.loadState(), IBackup3Container::LoadState::Loaded);
    ASSERT_EQ(fresh.countOfBackups3(), 1);
    const QStringList paths = fresh.backup3ByIndex(0)->excludePathList();
    ASSERT_EQ(paths.size(), 2);
    EXPECT_EQ(fileNameToBytes(paths.at(0)), QByteArray("/home/u/caf\xe9.txt"));
    EXPECT_EQ(paths.at(1), QStringLiteral("/home/u/plain"));
}

TEST_F(ProjectDictTest, ColourFormRoundTripsAndForeignDataIsAbsent)
{
    // The last colour needs 16 bits for each channel: stored in 8 bits, 12345 would come back as
    // 48 * 257 = 12336 and the comparison would fail. The others cover an opaque, a fully
    // transparent and a partly transparent colour.
    const QColor colours[] = {QColor(154, 154, 154), QColor(0, 0, 0, 0), QColor(255, 1, 128, 77),
                              QColor::fromRgba64(1, 65535, 32768, 12345)};
    for (const QColor& c : colours)
        EXPECT_EQ(IBackup3::colorFromData(IBackup3::colorData(c)), c);
    // An invalid QColor is the answer for data in another form, for the RGBA mark with no channels
    // after it, and for no data at all.
    EXPECT_FALSE(IBackup3::colorFromData(QByteArray("streamtyped\x81\xe8\x03\x84\x01@\x84\x84\x84\x07NSColor")).isValid());
    EXPECT_FALSE(IBackup3::colorFromData(QByteArray("RGBA")).isValid());
    EXPECT_FALSE(IBackup3::colorFromData(QByteArray()).isValid());
}

TEST_F(ProjectDictTest, DiskImageObjectsComeFromTheInstalledMaker)
{
    // The maker receives the stored dictionary, or null when there is none. The two branches set
    // different prefixes, so the _x found at the end proves that the loaded dictionary reached the
    // image.
    IBackup3DiskImage::setFactory([](IBackup3&, const QVariantMap* dict) {
        auto image = std::make_shared<ImageFromDict>();
        if (dict)
            image->dict = *dict;
        else
            image->dict = {{"NamePreffix", QStringLiteral("_new")}};
        return image;
    });
    IBackup3 p;
    QVariantMap dict;
    // Saving a new project creates no image just to store it: the key stays absent even with a
    // maker installed.
    p.saveToDict(dict);
    EXPECT_FALSE(dict.contains("BackupDiskImage"));
    dict.insert("Name", QStringLiteral("Img"));
    dict.insert("BackupDiskImage", QVariantMap{{"NamePreffix", QStringLiteral("_x")}});
    dict.insert("UseDiskImage", qint64(1));
    ASSERT_TRUE(p.loadFromDict(dict));
    ASSERT_NE(p.getBDI(), nullptr);
    EXPECT_TRUE(p.useBDI());
    EXPECT_EQ(savedDict(p).value("BackupDiskImage").toMap().value("NamePreffix"), QVariant("_x"));
}
