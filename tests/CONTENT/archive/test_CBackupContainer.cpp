/*
 * Checks how backup containers keep their settings, log files, folders and tool paths, working on
 * real files in a fixture workspace. A typical test writes a preferences list, lets a container
 * load or save it, and compares the container's getters and the file read back. Some settings are
 * static or sit in the one global container, so they outlast a single test; the fixture resets
 * several of them and some tests put back what they changed. The clock stands still for the whole
 * test, which makes date-stamped file names predictable and forces name collisions within one
 * second.
 */
#include "CBackupContainer.h"

#include "ICommon.h"
#include "IPathUtil.h"
#include "QVFullLogFile.h"
#include "QVLog.h"

#include "platform/Clock.h"
#include "platform/PropertyList.h"

#include "../General/WorkspaceFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// This moment shows up as "2026-05-17_08-09-10" in file names and as "2026-05-17 08:09:10" in the
// first line of a log. Changing it means changing those literals too.
const QDateTime kNow(QDate(2026, 5, 17), QTime(8, 9, 10));

// Adds a fixed clock, a small app bundle and known static settings to the workspace fixture. The
// static values belong to the class and not to a container, so without the reset one test could
// see what an earlier one loaded.
class ContainerTest : public WorkspaceFixture {
protected:
    // The base fixture is set up first, and the clock is installed before a container exists. The
    // bundle written here carries the identifier that loadPreferences() needs; tests that want
    // other Info.plist contents call makeBundle() again.
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        platform::Clock::setCurrent(&m_clock);
        makeBundle({{"Pref identifier", "com.mellorin.MellorinVessora"}, {"CFBundleShortVersionString", "1.2.3"}});
        CBackupContainer::setUseCustomTmpFolder(false);
        CBackupContainer::setCustomTmpFolderPath(QStringLiteral("/tmp"));
        CBackupContainer::setKeepLogFilesCount(20);
    }
    // The installed clock is a member of this fixture object, so the pointer to it is taken back
    // before the object goes away. The base class is torn down last, in the reverse order of
    // SetUp().
    void TearDown() override
    {
        CBackupContainer::setUseCustomTmpFolder(false);
        CBackupContainer::setKeepLogFilesCount(20);
        platform::Clock::setCurrent(nullptr);
        WorkspaceFixture::TearDown();
    }
    // Creates the workspace folder first, as a test may write preferences before anything else has
    // made it. The answer is meant for ASSERT_TRUE, because the expectations after it mean nothing
    // if the file was not written.
    bool writePrefs(const QVariantMap& prefs)
    {
        QDir().mkpath(workspace());
        return platform::PropertyList::writeFile(prefsFile(), prefs);
    }
    QVariantMap readPrefs() const
    {
        QVariantMap prefs;
        platform::PropertyList::readDictionary(prefsFile(), &prefs);
        return prefs;
    }
    // Sorting makes the order fixed: '.' sorts before '_', so "log_2026-05-17_08-09-10.txt" comes
    // before "log_2026-05-17_08-09-10_2.txt". A missing Logs folder gives an empty list.
    QStringList logFiles() const
    {
        QStringList names = QDir(workspace() + QStringLiteral("/Logs")).entryList({"log_*"}, QDir::Files);
        names.sort();
        return names;
    }

    // No test in this file moves it forward, so events within one test share the same second.
    platform::ManualClock m_clock{kNow};
};

} // namespace

// Nothing is loaded here, so these are the values of a fresh container. The exception is the log
// count, which is static and comes from SetUp().
TEST_F(ContainerTest, StartsWithSchedulerAndMenuOn)
{
    CBackupContainer container;
    EXPECT_EQ(container.agentState().getInt(), asSchedulerOn | asStatusMenuOn | asAgentUsed);
    EXPECT_TRUE(container.isCollectLogs());
    EXPECT_EQ(container.logDetailsLevel(), 1);
    EXPECT_EQ(CBackupContainer::getKeepLogFilesCount(), 20);
    EXPECT_TRUE(container.isResolveBundlesAsDir());
    EXPECT_TRUE(container.isCombineExcludePattern());
    EXPECT_FALSE(container.isAdminInfoSaveToKeychain());
}

TEST_F(ContainerTest, LoadingReadsTheKeysItKnows)
{
    // The fraction .125 is exact in binary, so the stamp can be compared with EXPECT_EQ further
    // down.
    const QVariantMap resumeState{{"State", qint64(11)}, {"ModifyInterval", 800000000.125},
                                  {"ScheduleResumeDate", "2026-12-15 01:18:16 +0000"}};
    // The starting bits are 1 | 4 | 8 = 13. Under scheme 1 a false ScheduleEnabled clears only bit
    // 1, leaving 12. Under scheme 2 the bits come from AgentState, either as its "State" entry (11
    // = 1 | 2 | 8) or as a plain number (9 = 1 | 8), and they replace the starting bits as a
    // whole.
    const struct {
        const char* name;
        QVariantMap prefs;
        qint32 agentBits;
        bool collectLogs;
        qint64 keep;
    } cases[] = {
        {"scheme 1 with the scheduler off", {{"GeneralPreferencesScheme", 1}, {"ScheduleEnabled", false}}, 4 | 8, true, 20},
        {"scheme 1 with the scheduler on", {{"GeneralPreferencesScheme", 1}, {"ScheduleEnabled", true}}, 1 | 4 | 8, true, 20},
        {"scheme 2, agent state without State stays", {{"GeneralPreferencesScheme", 2}, {"AgentState", QVariantMap{{"ModifyInterval", 5.0}}}},
         1 | 4 | 8, true, 20},
        {"scheme 2, agent state object", {{"GeneralPreferencesScheme", 2}, {"AgentState", resumeState}}, 11, true, 20},
        {"scheme 2, agent state number", {{"GeneralPreferencesScheme", 2}, {"AgentState", 9}}, 9, true, 20},
        {"values of the wrong class are skipped",
         {{"CollectLogs", "no"}, {"KeepLogFilesCount", QVariantList{}}, {"GeneralPreferencesScheme", "2"}}, 1 | 4 | 8,
         true, 20},
        {"logs and counts", {{"CollectLogs", false}, {"KeepLogFilesCount", 3}}, 1 | 4 | 8, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writePrefs(c.prefs));
        // The count is static, so a new container does not bring it back to 20. Without this line
        // a value loaded by one case, such as 3, would carry into the next, and the table would
        // depend on its order.
        CBackupContainer::setKeepLogFilesCount(20);
        CBackupContainer container;
        EXPECT_TRUE(container.loadPreferences());
        EXPECT_EQ(container.agentState().getInt(), c.agentBits);
        EXPECT_EQ(container.isCollectLogs(), c.collectLogs);
        EXPECT_EQ(CBackupContainer::getKeepLogFilesCount(), c.keep);
        EXPECT_EQ(container.appVersion(), QByteArray("1.2.3"));
        EXPECT_EQ(container.appFullPath(), home() + QStringLiteral("/T.app"));
    }
    // The resume date and stamp of the object form.
    ASSERT_TRUE(writePrefs({{"GeneralPreferencesScheme", 2}, {"AgentState", resumeState}}));
    CBackupContainer container;
    container.loadPreferences();
    EXPECT_EQ(container.agentState().modifyInterval(), 800000000.125);
    EXPECT_EQ(container.agentState().scheduleResumeDate(),
              QDateTime(QDate(2026, 12, 15), QTime(1, 18, 16), Qt::UTC));
}

// The preferences file exists and is readable, so the false answer comes from the missing
// identifier alone. CollectLogs stays true although the file says false, while the version is
// still taken from the bundle.
TEST_F(ContainerTest, WithoutPrefIdentifierTheFileIsNotRead)
{
    makeBundle({{"CFBundleShortVersionString", "4.5"}});
    ASSERT_TRUE(writePrefs({{"CollectLogs", false}}));
    CBackupContainer container;
    EXPECT_FALSE(container.loadPreferences());
    EXPECT_TRUE(container.isCollectLogs());
    EXPECT_EQ(container.appVersion(), QByteArray("4.5"));
}

// Saving writes the container's own keys over the list already on disk and leaves foreign keys
// such as MainWindowFrame alone. ViewFilesAsAdmin is the odd one: it is honoured on load but
// removed on save, so it does not last beyond the next save.
TEST_F(ContainerTest, SavingMergesKeepsOtherKeysAndDropsViewFilesAsAdmin)
{
    ASSERT_TRUE(writePrefs({{"qvShowLog", true}, {"ViewFilesAsAdmin", true}, {"MainWindowFrame", QVariantList{1, 2, 3, 4}}}));
    CBackupContainer container;
    ASSERT_TRUE(container.loadPreferences());
    EXPECT_TRUE(container.isViewFilesAsAdmin());
    container.setCollectLogs(false);
    container.setHideCloneWarning(true);
    ASSERT_TRUE(container.savePreferences());
    const QVariantMap saved = readPrefs();
    EXPECT_FALSE(saved.contains("ViewFilesAsAdmin"));
    EXPECT_EQ(saved.value("qvShowLog"), QVariant(true));
    EXPECT_EQ(saved.value("MainWindowFrame").toList().size(), 4);
    EXPECT_EQ(saved.value("LastWorkingVersionID"), QVariant(QStringLiteral("QV3_NORMAL_PRO")));
    EXPECT_EQ(saved.value("GeneralPreferencesScheme").toLongLong(), 2);
    EXPECT_EQ(saved.value("CollectLogs"), QVariant(false));
    EXPECT_EQ(saved.value("HideCloneWarning"), QVariant(true));
    EXPECT_EQ(saved.value("AppVersion"), QVariant(QStringLiteral("1.2.3")));
    EXPECT_EQ(saved.value("AppFullPath"), QVariant(home() + QStringLiteral("/T.app")));
    EXPECT_EQ(saved.value("CustomTmpFolder"), QVariant(QStringLiteral("/tmp")));
    // 13 is the untouched starting state 1 | 4 | 8, as the file had no AgentState. With no resume
    // date set, the key is left out instead of being written empty.
    const QVariantMap agent = saved.value("AgentState").toMap();
    EXPECT_EQ(agent.value("State").toLongLong(), 13);
    EXPECT_FALSE(agent.contains("ScheduleResumeDate"));
}

TEST_F(ContainerTest, AgentStateSurvivesTheFileExactly)
{
    // savePreferences() answers false when there is no file, so an empty list has to exist before
    // the first save.
    ASSERT_TRUE(writePrefs({}));
    // These values catch a stamp that is written with too few digits. Near 800000000.3
    // neighbouring doubles lie about 0.00000012 apart, so the nextafter() value comes back changed
    // if even its last bit is lost. EXPECT_EQ is needed here, since EXPECT_DOUBLE_EQ would accept
    // such a small difference.
    const double stamps[] = {0.0, 1.0, 800000000.125, 7.9e8 + 0.1, std::nextafter(800000000.3, 1e9), 1234567890.0009999};
    for (double stamp : stamps) {
        SCOPED_TRACE(stamp);
        CBackupContainer writer;
        writer.agentState().setModifyIntervalScheduleResumeDate(
            3 | 8, stamp, QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5), Qt::UTC));
        ASSERT_TRUE(writer.savePreferences());
        CBackupContainer reader;
        ASSERT_TRUE(reader.loadPreferences());
        EXPECT_EQ(reader.agentState().modifyInterval(), stamp);
        EXPECT_EQ(reader.agentState().getInt(), 3 | 8);
        EXPECT_EQ(reader.agentState().scheduleResumeDate(), QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5), Qt::UTC));
        EXPECT_EQ(readPrefs().value("AgentState").toMap().value("ScheduleResumeDate"),
                  QVariant(QStringLiteral("2027-01-02 03:04:05 +0000")));
    }
}

// A save updates an existing file but does not create the first one: the answer is false and the
// disk stays as it was. An unreadable file is treated differently and does get replaced.
TEST_F(ContainerTest, SavingIntoAMissingFileAnswersFalse)
{
    CBackupContainer container;
    EXPECT_FALSE(container.savePreferences());
    EXPECT_FALSE(QFileInfo::exists(prefsFile()));
}

TEST_F(ContainerTest, AnUnreadableFileIsKeptAsideAndReplaced)
{
    // The text breaks off inside a key, so it cannot be parsed as a property list.
    const QByteArray garbage = "<?xml version=\"1.0\"?><plist><dict><key>half";
    // Both ways in set the bad file aside and write a new one, but their answers differ: a load
    // reports false because nothing was read, a save reports true because its values did reach the
    // disk.
    for (const bool byLoad : {true, false}) {
        SCOPED_TRACE(byLoad ? "load" : "save");
        // Both passes see the same second, so a file set aside by the first pass would push the
        // second one to a "_2" name.
        QDir(workspace()).removeRecursively();
        ASSERT_TRUE(testsupport::writeFile(prefsFile(), garbage));
        CBackupContainer container;
        // Set before the call so that the new file can be seen to hold the container's values in
        // memory and not just defaults.
        container.setHideCloneWarning(true);
        if (byLoad)
            EXPECT_FALSE(container.loadPreferences());
        else
            EXPECT_TRUE(container.savePreferences());
        const QString aside = prefsFile() + QStringLiteral(".2026-05-17_08-09-10");
        EXPECT_EQ(container.lastSetAsidePrefsPath(), aside);
        EXPECT_EQ(testsupport::readFile(aside), garbage) << "the unreadable file is kept unchanged";
        const QVariantMap fresh = readPrefs();
        EXPECT_EQ(fresh.value("LastWorkingVersionID"), QVariant(QStringLiteral("QV3_NORMAL_PRO")));
        EXPECT_EQ(fresh.value("HideCloneWarning"), QVariant(true));
    }
    // A second unreadable file in the same second does not replace the first one kept aside.
    ASSERT_TRUE(testsupport::writeFile(prefsFile(), "again not a list"));
    // The last pass of the loop left its file under the plain name and the workspace was not
    // cleared since, so this one has to take the suffix "_2".
    CBackupContainer container;
    container.loadPreferences();
    EXPECT_EQ(container.lastSetAsidePrefsPath(), prefsFile() + QStringLiteral(".2026-05-17_08-09-10_2"));
    EXPECT_EQ(testsupport::readFile(prefsFile() + QStringLiteral(".2026-05-17_08-09-10")), garbage);
}

TEST_F(ContainerTest, CustomTemporaryFolder)
{
    QTemporaryDir custom;
    ASSERT_TRUE(custom.isValid());
    ASSERT_TRUE(writePrefs({{"UseCustomTmpFolder", true}, {"CustomTmpFolder", custom.path()}}));
    {
        CBackupContainer container;
        container.loadPreferences();
        EXPECT_TRUE(CBackupContainer::useCustomTmpFolder());
        EXPECT_EQ(CBackupContainer::customTmpFolder(), custom.path());
    }
    // A folder that was deleted reads as "/tmp" with the custom folder off.
    ASSERT_TRUE(writePrefs({{"UseCustomTmpFolder", true}, {"CustomTmpFolder", custom.path() + "/gone"}}));
    // The load above left the static switch on, so the false below shows that loading turns it
    // off, not merely that it was never set.
    CBackupContainer container;
    container.loadPreferences();
    EXPECT_FALSE(CBackupContainer::useCustomTmpFolder());
    EXPECT_EQ(CBackupContainer::customTmpFolder(), QStringLiteral("/tmp"));
    EXPECT_EQ(CBackupContainer::tmpFolder(), QStringLiteral("/tmp"));
}

// tempName() gives a name and creates no file, so making the file is up to the caller. Two calls
// in a row must differ even though the first name is not on disk to block the second. An empty or
// missing folder gives an empty name, which callers have to check for.
TEST_F(ContainerTest, TemporaryNamesAreNewAndUnused)
{
    EXPECT_TRUE(CBackupContainer::tempName(QByteArray()).isEmpty());
    const QByteArray folder = IPathUtil::getTmpFolderPath_utf8();
    ASSERT_FALSE(folder.isEmpty());
    const QByteArray first = CBackupContainer::tempName(folder);
    const QByteArray second = CBackupContainer::tempName(folder);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_EQ(CBackupContainer::lastTempName(), second);
    for (const QByteArray& name : {first, second}) {
        EXPECT_TRUE(name.startsWith(folder + "/tmp."));
        EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(name)));
    }
    EXPECT_TRUE(CBackupContainer::tempName(folder + "/missing-folder").isEmpty());
}

TEST_F(ContainerTest, FullLogOpensOnTheFirstLineAndNeverEmptiesAnEarlierOne)
{
    CBackupContainer container;
    container.traceToLog("first line\n");
    // The cast passes a typed null char pointer. The file contents expected below show that it
    // adds nothing to the log, not even an empty line.
    container.traceToLog(static_cast<const char*>(nullptr));
    container.traceToLog("first line\n"); // no repeat test here
    const QString first = container.logFilePath();
    EXPECT_EQ(first, workspace() + QStringLiteral("/Logs/log_2026-05-17_08-09-10.txt"));
    // The path is also published through IPathUtil, outside the container, and closeLog() has to
    // clear it there as well.
    EXPECT_EQ(IPathUtil::logFileName(), first);
    EXPECT_EQ(testsupport::readFile(first), "2026-05-17 08:09:10 Start log\n\nfirst line\nfirst line\n");
    // The log must not be readable by the group or by other users.
    EXPECT_FALSE(QFileInfo(first).permissions().testAnyFlags(QFileDevice::ReadOther | QFileDevice::ReadGroup));

    // Closed and opened again within the same second: a second file, the first one intact.
    container.closeLog();
    EXPECT_TRUE(IPathUtil::logFileName().isEmpty());
    container.traceToLog(QByteArray("second file\n"));
    EXPECT_EQ(container.logFilePath(), workspace() + QStringLiteral("/Logs/log_2026-05-17_08-09-10_2.txt"));
    EXPECT_EQ(testsupport::readFile(first), "2026-05-17 08:09:10 Start log\n\nfirst line\nfirst line\n");
    EXPECT_EQ(logFiles(), QStringList({"log_2026-05-17_08-09-10.txt", "log_2026-05-17_08-09-10_2.txt"}));
    container.closeLog();
}

// With collection off, neither the explicit openLog() nor the opening that traceToLog() does on
// its first line may create a file or publish a path.
TEST_F(ContainerTest, NoFullLogWhileCollectionIsOff)
{
    CBackupContainer container;
    container.setCollectLogs(false);
    container.openLog();
    container.traceToLog("unseen\n");
    EXPECT_TRUE(container.logFilePath().isEmpty());
    EXPECT_TRUE(IPathUtil::logFileName().isEmpty());
    EXPECT_TRUE(logFiles().isEmpty());
}

TEST_F(ContainerTest, TheGlobalContainersFullLogIsWhereTheLogFunctionsWrite)
{
    CBackupContainer& global = CBackupContainer::m_globalBackupContainer;
    // The global container lives longer than a test, so its switch is set here and not assumed
    // from the constructor.
    global.setCollectLogs(true);
    // The free function opens the log by itself. Its line and the container's later one land in
    // the same file in call order, under a single start line.
    setTextToFullLog("from an engine\n");
    const QString path = global.logFilePath();
    EXPECT_EQ(path, workspace() + QStringLiteral("/Logs/log_2026-05-17_08-09-10.txt"));
    EXPECT_EQ(QVFullLogFile::shared().logFilePath(), path);
    global.traceToLog("from the container\n");
    EXPECT_EQ(testsupport::readFile(path), "2026-05-17 08:09:10 Start log\n\nfrom an engine\nfrom the container\n");

    // Another container has a switch and a file of its own.
    CBackupContainer other;
    other.setCollectLogs(false);
    EXPECT_TRUE(global.isCollectLogs());
    EXPECT_TRUE(other.logFilePath().isEmpty());
    // Closing also ends the log for the shared log file object. Left open, it would reach into
    // later tests, as the global container is not destroyed with this one.
    global.closeLog();
    EXPECT_TRUE(QVFullLogFile::shared().logFilePath().isEmpty());
}

// No container is loaded here: the static getter follows each rewrite of the file, so the
// preference is looked up at the call. A chosen folder that does not exist falls back to Logs in
// the workspace.
TEST_F(ContainerTest, LogsFolderFollowsThePreference)
{
    EXPECT_EQ(CBackupContainer::getLogsPath(), workspace() + QStringLiteral("/Logs"));
    QTemporaryDir chosen;
    ASSERT_TRUE(writePrefs({{"LogFilesFolder", chosen.path()}}));
    EXPECT_EQ(CBackupContainer::getLogsPath(), chosen.path());
    ASSERT_TRUE(writePrefs({{"LogFilesFolder", chosen.path() + "/gone"}}));
    EXPECT_EQ(CBackupContainer::getLogsPath(), workspace() + QStringLiteral("/Logs"));
}

// The older backups are moved, not copied: the catalogue turns up under Backups and the old folder
// is gone. This happens only while Backups does not exist yet, so the old file has to be in place
// before the first call.
TEST_F(ContainerTest, SupportFoldersAndTheOlderProductsBackups)
{
    const QString older = IPathUtil::getPellwickBackupsPath();
    ASSERT_TRUE(testsupport::writeFile(older + QStringLiteral("/Old.bif"), "catalogue"));
    bool created = false;
    CBackupContainer::checkCreateAppSupportPath(&created);
    EXPECT_TRUE(created);
    for (const char* sub : {"Backups", "Logs", "Syncs", "Clones"})
        EXPECT_TRUE(QFileInfo(workspace() + QLatin1Char('/') + QLatin1String(sub)).isDir()) << sub;
    EXPECT_EQ(testsupport::readFile(workspace() + QStringLiteral("/Backups/Old.bif")), "catalogue");
    EXPECT_FALSE(QFileInfo::exists(older));

    // Later runs with "Backups" present do not look again.
    ASSERT_TRUE(testsupport::writeFile(older + QStringLiteral("/Later.bif"), "x"));
    // This call leaves the older folder alone, yet the flag still comes back true because it
    // remembers the first call.
    CBackupContainer::checkCreateAppSupportPath(&created);
    EXPECT_TRUE(created) << "the answer tells about the whole run";
    EXPECT_TRUE(QFileInfo::exists(older + QStringLiteral("/Later.bif")));
}

TEST_F(ContainerTest, ToolPaths)
{
    const QString bundle = home() + QStringLiteral("/T.app");
    CBackupContainer container;
    container.updateAppFullPath();
    EXPECT_EQ(container.appFullPath(), bundle);
    // Debian's tar is there: it is the tar tool.
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral("/usr/bin/tar")));
    EXPECT_EQ(container.getTarTool(), QStringLiteral("/usr/bin/tar"));
    // A configured path counts only if a file is there. Otherwise the answer is the gnutar path
    // inside the bundle, not the system's tar.
    container.setTarTool(home() + QStringLiteral("/no-such-tar"));
    EXPECT_EQ(container.getTarTool(), bundle + QStringLiteral("/Contents/Resources/gnutar"));

    // The cat tool counts only while its file exists.
    EXPECT_TRUE(container.getCatTool().isEmpty());
    // getTaskToolFromPath() is static and is given no container, so the bundle path and the tar
    // tool are set on the global one before it is asked.
    CBackupContainer::m_globalBackupContainer.setAppFullPath(bundle);
    CBackupContainer::m_globalBackupContainer.setTarTool(QString());
    const QString cat = bundle + QStringLiteral("/Contents/Resources/qv3_cat");
    // The path is already the right one, but without a file it gives ttcOther. Once the file is
    // written, the table below expects ttcCatTool for the same path.
    EXPECT_EQ(CBackupContainer::getTaskToolFromPath(cat), ttcOther);
    ASSERT_TRUE(testsupport::writeFile(cat, "#"));
    // The empty path must give ttcOther even though the global container's tar tool was just set
    // to an empty path as well; two empty paths do not count as a match.
    const struct {
        QString path;
        TaskToolCode code;
    } cases[] = {
        {QStringLiteral("/usr/bin/tar"), ttcTar},
        {QStringLiteral("/usr/bin/split"), ttcSplit},
        {QStringLiteral("/usr/bin/openssl"), ttcOpenssl},
        {cat, ttcCatTool},
        {QStringLiteral("/usr/bin/gzip"), ttcOther},
        {QString(), ttcOther},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CBackupContainer::getTaskToolFromPath(c.path), c.code) << c.path.toStdString();
    CBackupContainer::m_globalBackupContainer.setAppFullPath(QString());

    // "PWTarTool" of the Info.plist wins when it exists.
    makeBundle({{"PWTarTool", "/usr/bin/tar"}});
    CBackupContainer configured;
    configured.updateAppFullPath();
    // This reads tarTool() because getTarTool() answers "/usr/bin/tar" even when nothing is
    // configured, and so could not show that the Info.plist value was taken.
    EXPECT_EQ(configured.tarTool(), QStringLiteral("/usr/bin/tar"));
}

// The free functions read and clear the switch of the global container. Clearing it also brings
// back the off state a new container starts with, so nothing is left for later tests.
TEST_F(ContainerTest, KeychainSwitchOfTheGlobalContainer)
{
    CBackupContainer::m_globalBackupContainer.setAdminInfoSaveToKeychain(true);
    EXPECT_TRUE(isAdminInfoSaveToKeychain());
    clearAdminInfoSaveToKeychain();
    EXPECT_FALSE(isAdminInfoSaveToKeychain());
}
