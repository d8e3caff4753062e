/*
 * Checks the application's shared helpers: version codes, size and date texts, the main
 * preferences file, command lines and tool runs, the process table, name escaping and list images.
 * Much of it is tables of inputs and expected results, with rows placed where a result changes.
 * The preference, volume and image tests work on files in a workspace fixture. Some tests change
 * process-wide state, such as the time zone, the current folder or the version compare level, and
 * reset it before they end, since later tests in the same process would see it.
 */
#include "ICommon.h"

#include "IPathUtil.h"
#include "ImageUtil.h"
#include "MessageOptions.h"
#include "QVLog.h"
#include "TestSupport.h"
#include "WorkspaceFixture.h"

#include "platform/Clock.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <ctime>

#include <cstring>
#include <unistd.h>

// ---------------------------------------------------------------------------------------------
// OS version

TEST(ICommonVersionTest, CodeFromProductVersion)
{
    // A code is major * 10000 + minor * 100 + patch, so "10.15.7" gives 100000 + 1500 + 7 =
    // 101507. Absent parts count as zero, which makes "14" 140000. Empty text, letters and a
    // fourth part give 0.
    const struct {
        const char* text;
        qint64 code;
    } cases[] = {
        {"11.0", 110000}, {"10.9.5", 100905}, {"10.15.7", 101507}, {"11.2", 110200},
        {"13.0", 130000}, {"14", 140000},     {"12.1.3", 120103},  {"", 0},
        {"x.y", 0},       {"1.2.3.4", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVSystemVersionCodeFromString(c.text), c.code) << c.text;
}

TEST(ICommonVersionTest, CodeFromTheInformationDictionary)
{
    // A dictionary without the entry falls back to 140000, and so do unreadable text and a
    // negative number further down.
    EXPECT_EQ(QVSystemVersionCodeFromInfo({}), 140000);
    EXPECT_EQ(QVSystemVersionCodeFromInfo({{"QVSystemVersionCode", qint64(120103)}}), 120103);
    EXPECT_EQ(QVSystemVersionCodeFromInfo({{"QVSystemVersionCode", "10.15.7"}}), 101507);
    // Digits that already form a code are taken as they are, while dotted text as in the line
    // above is converted.
    EXPECT_EQ(QVSystemVersionCodeFromInfo({{"QVSystemVersionCode", "110200"}}), 110200);
    EXPECT_EQ(QVSystemVersionCodeFromInfo({{"QVSystemVersionCode", "junk"}}), 140000);
    EXPECT_EQ(QVSystemVersionCodeFromInfo({{"QVSystemVersionCode", qint64(-5)}}), 140000);
}

TEST(ICommonVersionTest, CurrentCodeComesFromTheBundle)
{
    // The calls below take no version argument and depend on the main bundle set here. The empty
    // path at the end undoes it for later tests.
    platform::Bundle::setMainBundlePath(testsupport::bundlePath());
    EXPECT_EQ(QVSystemVersion(), 140000);
    EXPECT_EQ(ICommon::systemVersion(), 140000);
    EXPECT_EQ(QVSystemVersionString(), "14.0");
    EXPECT_EQ(ICommon::systemVersionString(), "14.0");
    EXPECT_TRUE(ICommon::isHigherMonterey());
    EXPECT_TRUE(ICommon::isMountainLionOrHigher());
    EXPECT_FALSE(ICommon::isCatalinaCurrent());
    EXPECT_FALSE(ICommon::isLowerCatalina());
    EXPECT_FALSE(ICommon::isTigerCurrent());
    EXPECT_FALSE(ICommon::isLeopardaCurrent());
    EXPECT_FALSE(ICommon::isSnowLeopardaCurrent());
    platform::Bundle::setMainBundlePath(QString());
}

TEST(ICommonVersionTest, VersionText)
{
    // A zero patch is left out of the text, but a zero minor stays: 140000 becomes "14.0" and
    // 100905 becomes "10.9.5".
    EXPECT_EQ(QVSystemVersionStringFromCode(140000), "14.0");
    EXPECT_EQ(QVSystemVersionStringFromCode(100905), "10.9.5");
    EXPECT_EQ(QVSystemVersionStringFromCode(101507), "10.15.7");
    // Splitting 120103 gives 12 with 103 left over, which is minor 1 and patch 3.
    const SystemVersion v = QVSystemVersionFromCode(120103);
    EXPECT_EQ(v.major, 12);
    EXPECT_EQ(v.minor, 1);
    EXPECT_EQ(v.patch, 3);
}

TEST(ICommonVersionTest, RangeTests)
{
    // The rows sit on both sides of the limits. Bookmarks start just above 100700, Catalina covers
    // 101500 to 101599, and 101600 already counts as Big Sur. The higherMonterey column turns true
    // at 130000, so 129999 is still Monterey.
    const struct {
        qint64 code;
        bool mountainLion, bookmark, catalina, bigSur, monterey, higherMonterey, lowerCatalina;
    } cases[] = {
        {100700, false, false, false, false, false, false, true},
        {100701, false, true, false, false, false, false, true},
        {100800, true, true, false, false, false, false, true},
        {101499, true, true, false, false, false, false, true},
        {101500, true, true, true, false, false, false, false},
        {101599, true, true, true, false, false, false, false},
        {101600, true, true, false, true, false, false, false},
        {110000, true, true, false, true, false, false, false},
        {120000, true, true, false, false, true, false, false},
        {129999, true, true, false, false, true, false, false},
        {130000, true, true, false, false, false, true, false},
        {140000, true, true, false, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(isMountainLionOrHigher(c.code), c.mountainLion);
        EXPECT_EQ(isSandBoxBookmarkAvailable(c.code), c.bookmark);
        EXPECT_EQ(isCatalina(c.code), c.catalina);
        EXPECT_EQ(isBigSur(c.code), c.bigSur);
        EXPECT_EQ(isMonterey(c.code), c.monterey);
        EXPECT_EQ(isHigherMonterey(c.code), c.higherMonterey);
        EXPECT_EQ(isLowerCatalina(c.code), c.lowerCatalina);
    }
}

TEST(ICommonVersionTest, SystemNames)
{
    // Codes outside the known names give "Unknown" at both ends, here 100905 and 140000, while 0
    // gives an empty text. 101000 and 101300 share the name "< Mojave".
    const struct {
        qint64 code;
        const char* name;
    } cases[] = {
        {0, ""},           {100905, "Unknown"},   {101000, "< Mojave"}, {101300, "< Mojave"},
        {101400, "Mojave"}, {101500, "Catalina"}, {101600, "Big Sur"},  {110000, "Big Sur"},
        {120000, "Monterey"}, {130000, "Ventura"}, {139999, "Ventura"}, {140000, "Unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ICommon::systemName(c.code), QString::fromUtf8(c.name)) << c.code;
    // QString's == treats null and empty text as equal, so the table cannot show that code 0 gives
    // an empty string that is not null.
    EXPECT_FALSE(ICommon::systemName(0).isNull());
}

TEST(ICommonVersionTest, CompareByLevel)
{
    // a and b differ in the patch alone, c has a higher minor and d a higher major, so each level
    // of the comparison can be told apart.
    const SystemVersion a{12, 1, 0}, b{12, 1, 3}, c{12, 2, 0}, d{13, 0, 0};
    // Level 0 stops at the minor, so 12.1.0 equals 12.1.3. Level 1 looks at the patch as well, and
    // then the same pair gives -1.
    g_sysVersionCompareLevel = 0;
    EXPECT_EQ(QVSysVersionsCompare(a, b), 0);
    EXPECT_EQ(QVSysVersionsCompare(a, c), -1);
    EXPECT_EQ(QVSysVersionsCompare(d, c), 1);
    g_sysVersionCompareLevel = 1;
    EXPECT_EQ(QVSysVersionsCompare(a, b), -1);
    EXPECT_EQ(QVSysVersionsCompare(b, a), 1);
    EXPECT_EQ(QVSysVersionsCompare(b, b), 0);
    g_sysVersionCompareLevel = 2; // any other level stops at the minors
    EXPECT_EQ(QVSysVersionsCompare(a, b), 0);
    // The level is a global, so it goes back to 0 for the tests that follow.
    g_sysVersionCompareLevel = 0;
}

// The logs name the distribution from os-release, whatever shape the file has.
TEST(ICommonSystemTest, DistributionNameFromOsRelease)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A filled PRETTY_NAME wins. Without one, or with an empty one, the name is NAME followed by
    // VERSION where there is one, and a file with no usable line gives "Linux".
    const struct {
        const char* content; // nullptr: no file
        const char* name;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION=\"12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"# comment\nNAME='Fedora Linux'\nVERSION='39 (Workstation Edition)'\n", "Fedora Linux 39 (Workstation Edition)"},
        {"NAME=Alpine\n", "Alpine"},
        {"PRETTY_NAME=\"\"\nNAME=Arch\n", "Arch"},
        {"garbage without equals\n", "Linux"},
        {nullptr, "Linux"},
    };
    int index = 0;
    for (const auto& c : cases) {
        // Each case gets a path of its own, so the last one, which writes nothing, does not find
        // the file of an earlier case.
        const QString path = dir.filePath(QStringLiteral("os-release-%1").arg(index++));
        if (c.content) {
            ASSERT_TRUE(testsupport::writeFile(path, c.content));
        }
        EXPECT_EQ(ICommon::distributionName(path), QString::fromUtf8(c.name)) << path.toStdString();
    }
    // A folder in the file's place is no file.
    EXPECT_EQ(ICommon::distributionName(dir.path()), QStringLiteral("Linux"));
    // The running system has one, and the description names it with the kernel and the toolkit.
    const QString description = ICommon::systemDescription();
    // Only the start and the end are compared, because the kernel part between them depends on the
    // machine.
    EXPECT_TRUE(description.startsWith(ICommon::distributionName() + QStringLiteral(", kernel ")));
    EXPECT_TRUE(description.endsWith(QStringLiteral(", Qt ") + QString::fromLatin1(qVersion())));
}

// ---------------------------------------------------------------------------------------------
// Size texts

TEST(ICommonSizeTest, FileSizeDescription)
{
    // Below one megabyte of 1048576 bytes the kilobytes are rounded up, so 1025 bytes are "2 KB"
    // and 1048575 are "1024 KB". From there on the text has one decimal and stays in MB:
    // 10737418240 / 1048576 gives "10240.0 MB".
    const struct {
        quint64 bytes;
        const char* text;
    } cases[] = {
        {0, "0 KB"}, {1, "1 KB"}, {1024, "1 KB"}, {1025, "2 KB"}, {1048575, "1024 KB"},
        {1048576, "1.0 MB"}, {1572864, "1.5 MB"}, {10737418240ULL, "10240.0 MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ICommon::sizeDescriptionWithFileSize(c.bytes), c.text) << c.bytes;
}

TEST(ICommonSizeTest, ReadableSizes)
{
    // These units are powers of 1000. The unit is chosen before rounding, so 999999 bytes stay in
    // KB, and 999.999 is then printed as "1000.00 KB" and not as "1.00 MB".
    const struct {
        quint64 bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {999, "999 B"},
        {1000, "1.00 KB"},
        {999999, "1000.00 KB"},
        {1000000, "1.00 MB"},
        {999999999, "1000.00 MB"},
        {1000000000, "1.00 GB"},
        {999999999999ULL, "1000.00 GB"},
        {1000000000000ULL, "1.00 TB"},
        {2500000000000ULL, "2.50 TB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ICommon::sizeConvertToReadableString(c.bytes), c.text) << c.bytes;
        EXPECT_EQ(ICommon::doubleSizeConvertToReadableString(double(c.bytes)), c.text) << c.bytes;
    }
    // The same order for bytes: 999.6 is below 1000, so it keeps the unit B and rounds up to "1000
    // B".
    EXPECT_EQ(ICommon::doubleSizeConvertToReadableString(999.6), "1000 B");
}

TEST(ICommonSizeTest, SpaceTexts)
{
    // This form has one decimal and no unit above GB, so 2.5e12 bytes read "2500.0 GB".
    const struct {
        double bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"}, {999, "999 B"}, {1000, "1.0 KB"}, {1500000, "1.5 MB"}, {2.5e9, "2.5 GB"}, {2.5e12, "2500.0 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ICommon::spaceToString(c.bytes), c.text) << c.bytes;
}

// Every kit's file lists show a file's size, a folder's kind and a bundle's kind through one text.
TEST(ICommonSizeTest, KindOrSizeOfFileListRows)
{
    // The package flag is decisive over the folder flag, and both over the size. A plain file gets
    // the decimal size text: 83886080 / 1000000 is 83.88608, shown as "83.9 MB".
    const struct {
        bool package;
        bool folder;
        quint64 bytes;
        const char* text;
    } cases[] = {
        {false, false, 0, "0 B"},
        {false, false, 7, "7 B"},
        {false, false, 999, "999 B"},
        {false, false, 1000, "1.0 KB"},
        {false, false, 83886080, "83.9 MB"},
        {false, false, 1000000000, "1.0 GB"},
        {false, true, 4096, "--"},
        {true, true, 4096, "Bundle"},
        {true, false, 83886080, "Bundle"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ICommon::fileKindOrSizeString(c.package, c.folder, c.bytes), c.text) << c.bytes;
}

// ---------------------------------------------------------------------------------------------
// Date texts

TEST(ICommonDateTest, NoDateGivesNothing)
{
    // The epoch itself counts as no date, just like an invalid QDateTime, so a zero time stamp
    // does not show up as a day in 1970.
    const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    for (const QDateTime& d : {epoch, QDateTime()}) {
        EXPECT_TRUE(ICommon::generalStringFromDateTime(d).isNull());
        EXPECT_TRUE(ICommon::localShortlStringFromDateTime(d).isNull());
        EXPECT_TRUE(ICommon::localStringFromDateTime(d).isNull());
        char buffer[32];
        // Filling the buffer first proves that the empty text read afterwards was written by the
        // call.
        std::memset(buffer, 'x', sizeof buffer);
        // Having no date is a success for the buffer forms: they return true and write an empty
        // string. False is kept for a buffer that cannot take the text.
        EXPECT_TRUE(ICommon::generalUTF8StringFromDateTimeToBuffer(d, buffer, sizeof buffer));
        EXPECT_STREQ(buffer, "");
        EXPECT_TRUE(ICommon::localUTF8StringFromDateTimeToBuffer(d, buffer, sizeof buffer));
        EXPECT_STREQ(buffer, "");
    }
    // One millisecond later is a date.
    EXPECT_FALSE(ICommon::generalStringFromDateTime(epoch.addMSecs(1)).isEmpty());
}

// The text made for the rows of big trees is the general text, in a zone whose clocks change (on
// both sides of a change, in every quarter of an hour of the days around it) and far from it.
TEST(ICommonDateTest, TheTextOfSecondsIsTheGeneralText)
{
    // qgetenv gives a null array for an unset variable, which lets the end of the test tell
    // "unset" from "set to nothing".
    const QByteArray zone = qgetenv("TZ");
    // tzset follows each change of TZ so that the C library takes up the new zone.
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    // Berlin goes over to summer time at 01:00 UTC on this day, so the local clock jumps from
    // 02:00 to 03:00.
    const qint64 change = QDateTime(QDate(2024, 3, 31), QTime(1, 0), Qt::UTC).toSecsSinceEpoch();
    // Besides zero and the seconds right after it, the list holds times far from the change, one
    // of them 365 days before the epoch and so negative.
    QList<qint64> times{0, 1, 59, 86399, 951782400, 4102444799, -86400 * 365};
    // The step is 433 seconds. That is less than half of a 900-second quarter, so each full
    // quarter in the four days is met at least twice, at shifting offsets.
    for (qint64 t = change - 2 * 86400; t < change + 2 * 86400; t += 7 * 60 + 13)
        times << t;
    // Second 0 is compared with an empty text, as it stands for no date. The other times must
    // match the general text exactly.
    for (const qint64 t : times)
        EXPECT_EQ(ICommon::generalStringFromSecsSinceEpoch(t),
                  t == 0 ? QString() : ICommon::generalStringFromDateTime(QDateTime::fromSecsSinceEpoch(t)))
            << t;
    // An unset variable has to be removed again, since putting back an empty TZ would not restore
    // the earlier state.
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    ::tzset();
}

TEST(ICommonDateTest, Forms)
{
    const QDateTime d(QDate(2024, 3, 5), QTime(14, 7, 9)); // local time
    EXPECT_EQ(ICommon::generalStringFromDateTime(d), "5 Mar 2024, 14:07:09");
    // The same moment given in UTC yields the same text, because the helper shows local time
    // whatever the time spec of its input.
    EXPECT_EQ(ICommon::generalStringFromDateTime(d.toUTC()), "5 Mar 2024, 14:07:09");
    // The blank at the end belongs to this form and to the UTF-8 form below, so it must survive
    // changes to the format.
    EXPECT_EQ(ICommon::localStringFromDateTime(d), "Mar 5, 2024, 2:07:09 PM ");
    // The short form follows the user's locale, so the expected text is computed and not written
    // out.
    EXPECT_EQ(ICommon::localShortlStringFromDateTime(d), QLocale().toString(d, QLocale::ShortFormat));
    EXPECT_EQ(ICommon::generalUTF8StringFromDateTime(d), "2024-03-05 14:07:09 ");

    // The text has 20 characters with its closing blank, and the terminator makes 21, the smallest
    // buffer that works.
    char buffer[21];
    ASSERT_TRUE(ICommon::generalUTF8StringFromDateTimeToBuffer(d, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "2024-03-05 14:07:09 ");
    // One byte less leaves no room for the terminator. The call must refuse without writing a cut
    // text, which the untouched first 'x' shows.
    char tooSmall[20];
    std::memset(tooSmall, 'x', sizeof tooSmall);
    EXPECT_FALSE(ICommon::generalUTF8StringFromDateTimeToBuffer(d, tooSmall, sizeof tooSmall));
    EXPECT_EQ(tooSmall[0], 'x');
    EXPECT_FALSE(ICommon::generalUTF8StringFromDateTimeToBuffer(d, nullptr, 64));

    char local[128];
    ASSERT_TRUE(ICommon::localUTF8StringFromDateTimeToBuffer(d, local, sizeof local));
    EXPECT_TRUE(QByteArray(local).endsWith(' '));
    EXPECT_TRUE(QByteArray(local).contains("07"));
}

// ---------------------------------------------------------------------------------------------
// Main preferences

class ICommonPrefsTest : public WorkspaceFixture {
protected:
    // Makes the workspace folder, so that a save can create its file there, and collects routed
    // messages for the tests to count.
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(workspace()));
        // The router keeps a pointer to this fixture, so TearDown has to remove it before the
        // object is destroyed.
        QVSetMessageRouter([this](const QString& text, qint64 options, QObject*) { m_routed.append({text, options}); });
    }
    void TearDown() override
    {
        QVSetMessageRouter(nullptr);
        WorkspaceFixture::TearDown();
    }
    // Message text and option bits, in the order in which the messages arrived.
    QList<QPair<QString, qint64>> m_routed;
};

// A missing file is a normal state and differs from an unreadable one: reads find nothing and
// leave the caller's variable alone, no message is routed, and a save may create the file.
TEST_F(ICommonPrefsTest, MissingFileAnswersNothingAndTheFirstWriteMakesIt)
{
    EXPECT_FALSE(ICommon::loadMainPrefValueForKey("qvShowLog").isValid());
    bool flag = true;
    EXPECT_FALSE(ICommon::loadMainPrefValueForKeyToBool("qvShowLog", &flag));
    EXPECT_TRUE(flag) << "untouched";
    QVariantMap prefs;
    EXPECT_EQ(ICommon::loadMainPrefs(&prefs), ICommon::PrefsFileState::Missing);

    // The save goes by the constant and the read back by the literal key, which also pins the
    // key's spelling in the file.
    ASSERT_TRUE(ICommon::saveMainPrefBoolValueForKey(false, cnsShowLog));
    EXPECT_EQ(ICommon::loadMainPrefs(&prefs), ICommon::PrefsFileState::Ok);
    EXPECT_EQ(prefs, (QVariantMap{{"qvShowLog", false}}));
    EXPECT_TRUE(ICommon::loadMainPrefValueForKeyToBool("qvShowLog", &flag));
    EXPECT_FALSE(flag);
    // A new file is written in the XML form.
    EXPECT_TRUE(testsupport::readFile(prefsFile()).startsWith("<?xml"));
    EXPECT_TRUE(m_routed.isEmpty());
}

TEST_F(ICommonPrefsTest, KeysOfAnotherWriterAreKept)
{
    // The values mix types and include a nested dictionary, because a save rewrites the file and
    // has to carry over what it did not set.
    const QVariantMap others{
        {"CollectLogs", true},
        {"KeepLogFilesCount", qint64(7)},
        {"AgentState", QVariantMap{{"State", qint64(9)}, {"ModifyInterval", 123.5}}},
        {"QVCurrentBackupName", "Photos"},
    };
    ASSERT_TRUE(platform::PropertyList::writeFile(prefsFile(), others));
    ASSERT_TRUE(ICommon::saveMainPrefIntValueForKey(3, cnsSelectedFunctionKit));
    ASSERT_TRUE(ICommon::saveMainPrefValueForKey("{{10, 20}, {800, 600}}", "MainWindowFrame"));
    QVariantMap prefs;
    ASSERT_EQ(ICommon::loadMainPrefs(&prefs), ICommon::PrefsFileState::Ok);
    // The expected content is the other writer's map plus the saved keys, so a lost or altered
    // foreign entry fails the comparison.
    QVariantMap expected = others;
    expected.insert("SelectedFunctionKit", qint64(3));
    expected.insert("MainWindowFrame", "{{10, 20}, {800, 600}}");
    EXPECT_EQ(prefs, expected);
    // A value written again replaces only itself.
    ASSERT_TRUE(ICommon::saveMainPrefIntValueForKey(2, cnsSelectedFunctionKit));
    ASSERT_EQ(ICommon::loadMainPrefs(&prefs), ICommon::PrefsFileState::Ok);
    expected.insert("SelectedFunctionKit", qint64(2));
    EXPECT_EQ(prefs, expected);
}

TEST_F(ICommonPrefsTest, BinaryFileIsRead)
{
    const QVariantMap binary{{"BackupIndex", qint64(4)}, {"ViewFilesAsAdmin", true}, {"Name", "x"}};
    QByteArray bytes;
    ASSERT_TRUE(platform::PropertyList::toData(binary, &bytes, platform::PropertyList::Format::Binary));
    // Makes sure the input really is the binary form. Otherwise the reads below could succeed on
    // XML and prove nothing.
    ASSERT_TRUE(bytes.startsWith("bplist"));
    ASSERT_TRUE(testsupport::writeFile(prefsFile(), bytes));
    qint64 index = 0;
    EXPECT_TRUE(ICommon::loadMainPrefValueForKeyToInt(cnsBackupIndex, &index));
    EXPECT_EQ(index, 4);
    bool asAdmin = false;
    EXPECT_TRUE(ICommon::loadMainPrefValueForKeyToBool(cnsViewFilesAsAdmin, &asAdmin));
    EXPECT_TRUE(asAdmin);
    // Our write keeps what the binary file held.
    ASSERT_TRUE(ICommon::saveMainPrefBoolValueForKey(true, cnsAdminInfoSaveToKeychain));
    QVariantMap prefs;
    ASSERT_EQ(ICommon::loadMainPrefs(&prefs), ICommon::PrefsFileState::Ok);
    QVariantMap expected = binary;
    expected.insert("AdminInfoSaveToKeychain", true);
    EXPECT_EQ(prefs, expected);
}

TEST_F(ICommonPrefsTest, UnreadableFileIsLeftUntouchedAndReported)
{
    // Four ways to be unreadable: XML cut off in a tag, a binary header with no valid body, a
    // well-formed list whose root is an array and not a dictionary, and an empty file. The last
    // must not be taken for a missing file, or a save would write over it.
    const QByteArray broken[] = {
        "<?xml version=\"1.0\"?><plist><dict><key>CollectLogs</key><tr",
        "bplist00 garbage",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>a</string></array></plist>",
        QByteArray(),
    };
    for (const QByteArray& bytes : broken) {
        SCOPED_TRACE(bytes.constData());
        m_routed.clear();
        ASSERT_TRUE(testsupport::writeFile(prefsFile(), bytes));
        // The stale entry shows that a failed load empties the caller's map and does not leave old
        // values in it.
        QVariantMap prefs{{"stale", 1}};
        QString reason;
        EXPECT_EQ(ICommon::loadMainPrefs(&prefs, &reason), ICommon::PrefsFileState::Unreadable);
        EXPECT_TRUE(prefs.isEmpty());
        EXPECT_FALSE(ICommon::loadMainPrefValueForKey("CollectLogs").isValid());

        QString error;
        EXPECT_FALSE(ICommon::saveMainPrefBoolValueForKey(true, "qvShowLog", &error));
        EXPECT_TRUE(error.contains(prefsFile())) << error.toStdString();
        // The error pointer may be null. Saving several values at once is refused in the same way
        // as saving one.
        EXPECT_FALSE(ICommon::saveMainPrefValues({{"a", 1}, {"b", 2}}, nullptr));
        EXPECT_EQ(testsupport::readFile(prefsFile()), bytes) << "the file is never replaced";
        // The two loads and two saves above must add up to exactly two messages, and the first one
        // names the file.
        ASSERT_EQ(m_routed.size(), 2);
        EXPECT_EQ(m_routed.first().second, kOptFullLog);
        EXPECT_TRUE(m_routed.first().first.contains(prefsFile()));
        // The preferences file must be the sole entry, hidden files included, so a refused save
        // leaves nothing beside it.
        EXPECT_EQ(QDir(workspace()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";
    }
}

TEST_F(ICommonPrefsTest, NumberReadsAndWrites)
{
    ASSERT_TRUE(platform::PropertyList::writeFile(
        prefsFile(), QVariantMap{{"text", "5"}, {"big", qint64(0x100000005LL)}, {"real", 2.9}, {"neg", qint64(-3)},
                                 {"yes", true}, {"zero", qint64(0)}}));
    // Text is not a number even when it reads "5". Integers come from the low 32 bits, so
    // 0x100000005 gives 5, and 2.9 is cut to 2. As a bool, a number other than zero is true, -3
    // included.
    const struct {
        const char* key;
        bool isNumber;
        qint64 asInt;
        bool asBool;
    } cases[] = {
        {"text", false, 0, false},   {"big", true, 5, true},   {"real", true, 2, true}, {"neg", true, -3, true},
        {"yes", true, 1, true},      {"zero", true, 0, false}, {"absent", false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The start values 77 and true show that a refused read leaves both variables alone.
        qint64 i = 77;
        bool b = true;
        EXPECT_EQ(ICommon::loadMainPrefValueForKeyToInt(c.key, &i), c.isNumber);
        EXPECT_EQ(ICommon::loadMainPrefValueForKeyToBool(c.key, &b), c.isNumber);
        EXPECT_EQ(i, c.isNumber ? c.asInt : 77);
        EXPECT_EQ(b, c.isNumber ? c.asBool : true);
    }
    // Integers are stored from their low 32 bits.
    ASSERT_TRUE(ICommon::saveMainPrefIntValueForKey(0x100000007LL, "stored"));
    // 0x100000007 is 2^32 + 7, and dropping the upper half leaves 7.
    EXPECT_EQ(ICommon::loadMainPrefValueForKey("stored").toLongLong(), 7);
    // The low 32 bits of -1 are all ones and are read back as a signed number, so the sign
    // survives.
    ASSERT_TRUE(ICommon::saveMainPrefIntValueForKey(-1, "minus"));
    EXPECT_EQ(ICommon::loadMainPrefValueForKey("minus").toLongLong(), -1);
}

TEST_F(ICommonPrefsTest, NothingToSaveIsRefused)
{
    // An invalid value, an empty key and an empty map are each refused before a file is created.
    EXPECT_FALSE(ICommon::saveMainPrefValueForKey(QVariant(), "key"));
    EXPECT_FALSE(ICommon::saveMainPrefValueForKey(1, QString()));
    EXPECT_FALSE(ICommon::saveMainPrefValues({}));
    EXPECT_FALSE(QFileInfo::exists(prefsFile()));
}

TEST_F(ICommonPrefsTest, WriteFailureIsAnError)
{
    // With the folder gone there is nowhere to write. The save must return false with a text and
    // not pass over the failure.
    QDir(workspace()).removeRecursively();
    QString error;
    EXPECT_FALSE(ICommon::saveMainPrefBoolValueForKey(true, "qvShowLog", &error));
    EXPECT_FALSE(error.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Command lines for the logs

TEST(ICommonCommandLineTest, ArgumentsJoinedWithTwoBlanks)
{
    // An empty list gives a null string. Otherwise two blanks go before each argument, the first
    // included.
    EXPECT_TRUE(ICommon::commandLineFromArgsArray({}).isNull());
    EXPECT_EQ(ICommon::commandLineFromArgsArray({"/usr/bin/rsync", "-a", "/src dir/", "/dst"}),
              "  /usr/bin/rsync  -a  /src dir/  /dst");
    // The password after -pass is replaced by stars, so that it does not reach the logs.
    EXPECT_EQ(ICommon::commandLineFromArgsArray({"/usr/bin/openssl", "enc", "-aes-256-cbc", "-pass", "pass:secret"}),
              "  /usr/bin/openssl  enc  -aes-256-cbc  -pass  *********");
    // A program whose name merely begins like openssl gets no masking here.
    EXPECT_EQ(ICommon::commandLineFromArgsArray({"/usr/bin/openssl2", "secret"}), "  /usr/bin/openssl2  secret");
}

TEST(ICommonCommandLineTest, ScriptLineQuotesArgumentsWithBlanks)
{
    EXPECT_TRUE(ICommon::scriptLineFromArgsArray({}).isNull());
    // An argument with a bare blank is put in double quotes. One whose blank already has a
    // backslash stays as it is, since quoting it too would change its meaning in a script.
    EXPECT_EQ(ICommon::scriptLineFromArgsArray({"/bin/tar", "-cf", "/a b/c.tar", "/x\\ y", "z"}),
              "  /bin/tar  -cf  \"/a b/c.tar\"  /x\\ y  z");
    EXPECT_EQ(ICommon::scriptLineFromArgsArray({"/usr/bin/openssl", "pass"}), "  /usr/bin/openssl  pass");
}

// ---------------------------------------------------------------------------------------------
// Tool runs

TEST(ICommonRunTest, RunCommandDropsEmptyLines)
{
    // printf turns the escapes into real line ends. Empty lines go, the carriage return is
    // stripped, and the last line has no line end: "a", "", "b c\r", "" becomes "a\nb c".
    EXPECT_EQ(ICommon::runCommand({"/usr/bin/printf", "a\\n\\nb c\\r\\n\\n"}), "a\nb c");
    // Output of nothing but empty lines gives the same null string as no output.
    EXPECT_TRUE(ICommon::runCommand({"/usr/bin/printf", "\\n\\n"}).isNull());
    EXPECT_TRUE(ICommon::runCommand({"/usr/bin/true"}).isNull());
    EXPECT_TRUE(ICommon::runCommand({}).isNull());
    // A tool that cannot be started also gives null, so this form cannot tell a failure from a
    // silent success. runCommand3 reports the difference.
    EXPECT_TRUE(ICommon::runCommand({"/nonexistent/tool"}).isNull());
    // Error output is not part of the answer.
    EXPECT_TRUE(ICommon::runCommand({"/usr/bin/cat", "/nonexistent/file"}).isNull());
}

TEST(ICommonRunTest, RunCommandKeepsLongLinesWhole)
{
    // The line is longer than a 4096-byte block, so a reader that works in such blocks would have
    // to join the pieces.
    const QString line(5000, 'q');
    EXPECT_EQ(ICommon::runCommand({"/usr/bin/printf", "%s\\nend\\n", line}), line + "\nend");
}

TEST(ICommonRunTest, ArgumentsReachTheToolUnchanged)
{
    // Full of characters that a shell would act on. They come back unchanged because each argument
    // goes to the tool as plain text, and "%s" keeps printf from reading them as a format.
    const QString odd = "$(touch /tmp/nope) `x` ; | & \"q\" 'a b'";
    EXPECT_EQ(ICommon::runCommand({"/usr/bin/printf", "%s", odd}), odd);
}

TEST(ICommonRunTest, InfoByCommandReadsAPropertyList)
{
    QTemporaryDir dir;
    const QString plist = dir.path() + "/p.plist";
    ASSERT_TRUE(platform::PropertyList::writeFile(plist, QVariantMap{{"a", qint64(1)}, {"b", "two"}}));
    // cat prints the file, so the tool's output is itself a property list and is parsed with its
    // types kept.
    EXPECT_EQ(ICommon::getInfoByCommand({"/usr/bin/cat", plist}), QVariant(QVariantMap{{"a", qint64(1)}, {"b", "two"}}));
    // Output that is no property list gives an invalid variant, and so does no output at all.
    EXPECT_FALSE(ICommon::getInfoByCommand({"/usr/bin/printf", "not a plist"}).isValid());
    EXPECT_FALSE(ICommon::getInfoByCommand({"/usr/bin/true"}).isValid());
}

TEST(ICommonRunTest, RunCommand2MergesErrorOutput)
{
    const QString out = ICommon::runCommand2({"/usr/bin/cat", "/nonexistent/file"});
    EXPECT_TRUE(out.contains("No such file or directory")) << out.toStdString();
    // Unlike runCommand, this form keeps the empty line in the middle.
    EXPECT_EQ(ICommon::runCommand2({"/usr/bin/printf", "x\\n\\ny"}), "x\n\ny");
}

TEST(ICommonRunTest, RunCommand3ReturnsAnErrorInsteadOfEnding)
{
    // The start text lets the later check show that a successful run clears an old error.
    QString error = "untouched";
    // For an empty command the message comes back as the answer itself. A list holding just an
    // empty program name is treated the same.
    EXPECT_EQ(ICommon::runCommand3({}, &error), "Empty command");
    EXPECT_EQ(ICommon::runCommand3({QString()}, &error), "Empty command");
    EXPECT_EQ(ICommon::runCommand3({"/usr/bin/printf", "raw\\n\\nout"}, &error), "raw\n\nout");
    EXPECT_TRUE(error.isEmpty());
    // A failed start gives a null answer and puts the reason in the error text. The next call but
    // one shows that the caller may pass no error pointer.
    const QString none = ICommon::runCommand3({"/nonexistent/tool", "x"}, &error);
    EXPECT_TRUE(none.isNull());
    EXPECT_TRUE(error.startsWith("Failed to run command")) << error.toStdString();
    EXPECT_TRUE(ICommon::runCommand3({"/nonexistent/tool"}, nullptr).isNull());
    // Still here: the program did not end.
    SUCCEED();
}

TEST(ICommonRunTest, BSDNames)
{
    // The whole name must have the form disk, number, s, number. A /dev/ prefix, a missing number
    // or a character left over at the end makes it fail.
    const struct {
        const char* name;
        bool ok;
        qint64 disk, slice;
    } cases[] = {
        {"disk2s1", true, 2, 1}, {"disk10s12", true, 10, 12}, {"disk2", false, 0, 0},   {"disk2s", false, 0, 0},
        {"sda1", false, 0, 0},   {"/dev/disk2s1", false, 0, 0}, {"disks1", false, 0, 0}, {"", false, 0, 0},
        {"disk2s1x", false, 0, 0},
    };
    for (const auto& c : cases) {
        // Both numbers start at -1, a value no row expects, so a failed scan that still wrote the
        // disk number would show.
        qint64 disk = -1, slice = -1;
        EXPECT_EQ(ICommon::scanDiskBSDNameDiskS(c.name, &disk, &slice), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(disk, c.disk);
            EXPECT_EQ(slice, c.slice);
        } else {
            EXPECT_EQ(disk, -1);
        }
    }
    qint64 d = 0;
    // Both results are required: a null pointer for either makes the call fail even with a valid
    // name.
    EXPECT_FALSE(ICommon::scanDiskBSDNameDiskS("disk1s1", &d, nullptr));
    EXPECT_FALSE(ICommon::scanDiskBSDNameDiskS("disk1s1", nullptr, &d));

    // The container is the name up to the slice, without /dev/, so "/dev/disk3s5" gives "disk3". A
    // name with no slice has no container and gives null.
    EXPECT_EQ(QVContainerForVolume("disk3s5"), "disk3");
    EXPECT_EQ(QVContainerForVolume("/dev/disk3s5"), "disk3");
    EXPECT_TRUE(QVContainerForVolume("disk3").isNull());
    EXPECT_TRUE(QVContainerForVolume("/dev/sda1").isNull());
}

TEST_F(WorkspaceFixture, RoleLinesOfAVolume)
{
    // The disk tool stands in as cat, which prints the files named by its arguments ("apfs", "list",
    // "disk2") from the current folder: the listing lands in "disk2".
    const QString bundle = makeBundle({{"CFBundleName", "T"}});
    // The link puts cat where the helper looks for the disk tool, among the bundle's resources.
    ASSERT_TRUE(QFile::link("/usr/bin/cat", bundle + "/Contents/Resources/diskutil"));
    QTemporaryDir cwd;
    // These two files exist so that cat can open the first two arguments, and they are empty so
    // that they add nothing to the listing.
    ASSERT_TRUE(testsupport::writeFile(cwd.path() + "/apfs", ""));
    ASSERT_TRUE(testsupport::writeFile(cwd.path() + "/list", ""));
    // disk2s1 appears in three lines, but just one of them is a role line. That line is expected
    // whole, without its line end.
    ASSERT_TRUE(testsupport::writeFile(cwd.path() + "/disk2",
                                       "+-> Volume disk2s1 ABC\n"
                                       "|   APFS Volume Disk (Role):   disk2s1 (System)\n"
                                       "|   APFS Volume Disk (Role):   disk2s2 (Data)\n"
                                       "|   Name: disk2s1 Macintosh HD\n"));
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(cwd.path()));
    const QString role = ICommon::getStringWithRoleForBSDName("disk2s1");
    const QString other = ICommon::getStringWithRoleForBSDName("disk2s9");
    const QString noSlice = ICommon::getStringWithRoleForBSDName("disk2s0");
    // The text begins like a disk name but is not one as a whole, so the answer is null.
    const QString bad = ICommon::getStringWithRoleForBSDName("disk2; rm -rf /");
    // The folder is put back before the results are checked and before the temporary folder is
    // removed, so the process is not left in a deleted one.
    QDir::setCurrent(old);
    EXPECT_EQ(role, "|   APFS Volume Disk (Role):   disk2s1 (System)");
    EXPECT_TRUE(other.isNull());
    EXPECT_TRUE(noSlice.isNull());
    EXPECT_TRUE(bad.isNull());
}

TEST_F(WorkspaceFixture, RoleLinesWithoutTheDiskTool)
{
    // This bundle has no disk tool, and the answer is then a null string.
    makeBundle({{"CFBundleName", "T"}});
    EXPECT_TRUE(ICommon::getStringWithRoleForBSDName("disk2s1").isNull());
}

// ---------------------------------------------------------------------------------------------
// Process table

TEST(ICommonProcessTest, OwnProcessIsListed)
{
    QList<platform::ProcessRecord> processes;
    ASSERT_EQ(GetBSDProcessList(&processes), 0);
    EXPECT_GT(processes.size(), 1);
    // The return value is an errno code: 0 for success, and EINVAL when there is no list to fill.
    EXPECT_EQ(GetBSDProcessList(nullptr), EINVAL);

    const QVariantList list = ICommon::getBSDProcessList();
    bool found = false;
    for (const QVariant& v : list) {
        const QVariantMap p = v.toMap();
        // Our own process is the one entry whose values the test can know, so the others are
        // skipped.
        if (p.value("processID").toLongLong() != getpid())
            continue;
        found = true;
        // Linux keeps at most 15 characters of a process name. "test_general" has 12, so it
        // appears uncut.
        EXPECT_EQ(p.value("processName").toString(), QString("test_general").left(15));
        EXPECT_EQ(p.value("userID").toULongLong(), quint64(geteuid()));
        EXPECT_FALSE(p.value("userName").toString().isEmpty());
    }
    EXPECT_TRUE(found);
}

// ---------------------------------------------------------------------------------------------
// Small services

TEST(ICommonServicesTest, FunctionKitAndStartFlag)
{
    // The selected kit is shared by the whole process and starts at 0, the value the test sets
    // again when done.
    EXPECT_EQ(ICommon::currentFunctionKit(), 0);
    ICommon::setCurrentFunctionKit(3);
    EXPECT_EQ(ICommon::currentFunctionKit(), 3);
    ICommon::setCurrentFunctionKit(0);
    // The start flag is expected to be still set here, so setPpochatok must not have been called
    // earlier in the process.
    EXPECT_TRUE(ICommon::isBeforePocjatok());
    ICommon::setPpochatok();
    EXPECT_FALSE(ICommon::isBeforePocjatok());
}

TEST(ICommonServicesTest, AppleDoubleNames)
{
    // "._" goes before the last part of the path. A bare name gains "./", so "file.txt" becomes
    // "./._file.txt", while a file in the root keeps its single slash.
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/a/b/file.txt", "/a/b/._file.txt"},
        {"file.txt", "./._file.txt"},
        {"/file", "/._file"},
        {"rel/dir/f", "rel/dir/._f"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ICommon::attrFileNameFromFilePath(c.path), c.expected) << c.path;
}

TEST(ICommonServicesTest, ContainsUpperCasePart)
{
    // The text is put in upper case before the search but the part is not, so callers must pass
    // the part in upper case: "hfs" is not found even in "apple_hfs".
    EXPECT_TRUE(ICommon::containsStringSubstring("Apple_HFS Volume", "HFS"));
    EXPECT_TRUE(ICommon::containsStringSubstring("apple_hfs", "HFS"));
    EXPECT_FALSE(ICommon::containsStringSubstring("apple_hfs", "hfs"));
    EXPECT_FALSE(ICommon::containsStringSubstring("ext4", "HFS"));
}

TEST_F(WorkspaceFixture, ApplicationsByIdentifier)
{
    QTemporaryDir dirs;
    // Two data folders separated by a colon. The application lies in the second, so a miss in the
    // first must not end the search.
    ScopedEnv dataDirs("XDG_DATA_DIRS", QFile::encodeName(dirs.path() + "/a:" + dirs.path() + "/b"));
    ASSERT_TRUE(testsupport::writeFile(dirs.path() + "/b/applications/org.example.Viewer.desktop", "[Desktop Entry]"));
    EXPECT_EQ(ICommon::isAppInstalled("org.example.Viewer"), dirs.path() + "/b/applications/org.example.Viewer.desktop");
    EXPECT_TRUE(ICommon::isAppInstalled("org.example.Missing").isNull());
    // An identifier with path parts in it gives null, like an unknown or an empty one.
    EXPECT_TRUE(ICommon::isAppInstalled("../b/applications/org.example.Viewer").isNull());
    EXPECT_TRUE(ICommon::isAppInstalled(QString()).isNull());
    EXPECT_FALSE(ICommon::isPhotosInstalled());
    EXPECT_FALSE(ICommon::isiPhotoInstalled());
    EXPECT_EQ(ICommon::realHomeDirectory(), home());
}

TEST(ICommonServicesTest, ProcessEventsRunsPendingWork)
{
    bool ran = false;
    // The timer is queued on the application and cannot fire until events are processed, so ran
    // turns true inside processEventsFunc.
    QTimer::singleShot(0, qApp, [&] { ran = true; });
    ICommon::processEventsFunc();
    EXPECT_TRUE(ran);
}

// ---------------------------------------------------------------------------------------------
// Free helpers

TEST(ICommonEscapeTest, EscapeAndBack)
{
    // A backslash goes before blanks and the characters of the third row. UTF-8 bytes pass
    // unchanged, and so do $, ;, *, ? and [, so the result is not quoted against expansion by a
    // shell.
    const struct {
        QByteArray plain;
        QByteArray escaped;
    } cases[] = {
        {"plain", "plain"},
        {"a b", "a\\ b"},
        {"!\"()<>\\`~", "\\!\\\"\\(\\)\\<\\>\\\\\\`\\~"},
        {"d\xc3\xa9j\xc3\xa0 vu", "d\xc3\xa9j\xc3\xa0\\ vu"},
        {"$HOME;*?[", "$HOME;*?["},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escape_str(c.plain), c.escaped) << c.plain.constData();
        // Escaping and unescaping must give back the same bytes, also for a name that holds a
        // backslash itself.
        EXPECT_EQ(unescape_str(escape_str(c.plain)), c.plain) << c.plain.constData();
    }
    // A backslash before anything else stays.
    EXPECT_EQ(unescape_str("a\\nb\\"), "a\\nb\\");
}

TEST(ICommonEscapeTest, RsyncExcludeNames)
{
    // rsync takes a backslash as an escape only in a pattern with a wildcard. So a backslash in
    // the name is doubled when the name also has *, ? or [, and is left single in
    // "/src/back\slash". A closing bracket alone is no wildcard.
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"/src/Photos [2020]", "/src/Photos \\[2020]"},
        {"/src/a*b", "/src/a\\*b"},
        {"/src/what?", "/src/what\\?"},
        {"/src/back\\slash*", "/src/back\\\\slash\\*"},
        {"/src/plain {braces}", "/src/plain {braces}"},
        {"/src/back\\slash", "/src/back\\slash"},
        {"/src/close]only", "/src/close]only"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shieldingCharactersForRsyncExcludeList(c.name), c.expected) << c.name;
}

TEST(ICommonFreeTest, ScriptsAreNotRunHere)
{
    // The call answers -1 here, which callers have to treat as "not run".
    EXPECT_EQ(appleScriptExecute("return 1"), -1);
}

TEST(ICommonFreeTest, SecondsFollowTheInstalledClock)
{
    const double a = QVSecCount();
    EXPECT_GE(QVSecCount(), a);
    // The clock is declared before the scope that installs it, so it is destroyed after it and
    // stays valid as long as it is installed.
    platform::ManualClock clock(QDateTime::fromMSecsSinceEpoch(1000000, Qt::UTC));
    platform::ScopedClock scoped(&clock);
    const double start = QVSecCount();
    clock.advanceMSecs(1500);
    // The count is in seconds with fractions, so 1500 ms make 1.5. Just the difference is checked,
    // as the starting point does not matter.
    EXPECT_DOUBLE_EQ(QVSecCount() - start, 1.5);
}

// ---- Images of the project lists

class ListImages : public WorkspaceFixture {
protected:
    // A bundle whose resources hold a small image under each name, `size` pixels wide.
    void makeBundleWithImages(const QStringList& names, int size)
    {
        const QString bundle = makeBundle({{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.t")}});
        for (const QString& name : names) {
            // The colour is the same in all files, and the tests tell the images of one bundle
            // from those of another by their width.
            QImage image(size, size, QImage::Format_ARGB32);
            image.fill(Qt::darkGreen);
            ASSERT_TRUE(image.save(bundle + QStringLiteral("/Contents/Resources/") + name + QStringLiteral(".png")));
        }
    }
    // Reads the width from the bitmap, which gives the size of the file that was really loaded.
    static int widthOf(const QIcon& icon) { return getBitmapImageRep(icon).width(); }
};

TEST_F(ListImages, RowHeightOfTheProjectLists) { EXPECT_EQ(ICommon::projectcListRowHeight(), 54); }

TEST_F(ListImages, SyncTypesAndTheBlankImage)
{
    makeBundleWithImages({QStringLiteral("sync_arrow_green"), QStringLiteral("sync_arrow_right"),
                          QStringLiteral("sync_arrow_left"), QStringLiteral("sync_arrow_both"),
                          QStringLiteral("hmbClose_Pressed")},
                         9);
    // The bundle has to exist first, because the graphics are loaded from its resources.
    ICommon::loadGraphics();
    // No file of this name was put in the bundle, so the image has to come from the program
    // itself: one fully transparent pixel.
    const QIcon blank = imageNamed(QStringLiteral("blankImage"));
    ASSERT_FALSE(blank.isNull());
    const QImage blankBitmap = getBitmapImageRep(blank);
    EXPECT_EQ(blankBitmap.size(), QSize(1, 1));
    EXPECT_EQ(blankBitmap.pixelColor(0, 0).alpha(), 0);

    // Types 1, 2, 3, 6 and 8 have an image of their own. The gaps between them, 0, 9 and a
    // negative type get the blank one.
    const struct {
        int type;
        const char* name;
    } cases[] = {
        {1, "sync_arrow_green"}, {2, "sync_arrow_right"}, {3, "sync_arrow_left"}, {6, "sync_arrow_both"},
        {8, "hmbClose_Pressed"}, {0, nullptr},        {4, nullptr},           {5, nullptr},
        {7, nullptr},            {9, nullptr},        {-1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const QIcon image = ICommon::imageForSyncType(c.type);
        if (c.name) {
            EXPECT_EQ(widthOf(image), 9);
            // Copies of an icon share its cache key, so equal keys prove that it is the loaded
            // icon itself and not a second one that looks the same.
            EXPECT_EQ(image.cacheKey(), imageNamed(QString::fromLatin1(c.name)).cacheKey());
        } else {
            EXPECT_EQ(image.cacheKey(), blank.cacheKey());
        }
    }
}

TEST_F(ListImages, StatusImagesAreLoadedAnewOnEachCall)
{
    const QStringList names{QStringLiteral("CloneStatus_ok"), QStringLiteral("CloneStatus_warning"),
                            QStringLiteral("CloneStatus_error")};
    makeBundleWithImages(names, 6);
    ICommon::loadGraphics();
    EXPECT_EQ(widthOf(ICommon::cloneParamStatusIcon_ok()), 6);
    EXPECT_EQ(widthOf(ICommon::cloneParamStatusIcon_warn()), 6);
    EXPECT_EQ(widthOf(ICommon::cloneParamStatusIcon_error()), 6);

    // The second bundle has the same names at another width, so an image kept from the first load
    // would show as 6 instead of 11.
    makeBundleWithImages(names, 11);
    ICommon::loadGraphics();
    EXPECT_EQ(widthOf(ICommon::cloneParamStatusIcon_ok()), 11);
    EXPECT_EQ(widthOf(ICommon::cloneParamStatusIcon_warn()), 11);
    EXPECT_EQ(widthOf(ICommon::cloneParamStatusIcon_error()), 11);
}

TEST_F(ListImages, MissingResourcesGiveNoImage)
{
    makeBundleWithImages({}, 1);
    ICommon::loadGraphics();
    EXPECT_TRUE(ICommon::cloneParamStatusIcon_ok().isNull());
    // A known type whose file is absent gives a null icon, and the blank image does not step in
    // for it. Type 0 still gets the blank one, which needs no file.
    EXPECT_TRUE(ICommon::imageForSyncType(1).isNull());
    EXPECT_FALSE(ICommon::imageForSyncType(0).isNull());
}

TEST(ICommonLinux, PredicatesForWhatLinuxLacksAnswerNo)
{
    // The form without an argument says no on this platform, although the form that takes a code
    // says yes for 140000.
    EXPECT_FALSE(ICommon::isSandBoxBookmarkAvailable());
}
