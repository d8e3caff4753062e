// The preferences dialog's headless core: what it shows of the preferences, what OK writes into the
// container and "MainPrefs.plist", the launcher and keychain decisions, the temporary folder rule and
// the clearing of the logs folder (only this program's log files, after a confirmation).
#include "../General/WorkspaceFixture.h"

#include "CBackupContainer.h"
#include "IBPreferencesController.h"
#include "IPathUtil.h"

#include "platform/PropertyList.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Plays the dialog's surroundings without touching the system: a test sets the answers
// (pairReadable, authorizeAnswer, chosenFolder, confirm, visible) beforehand and reads the
// counters and lists afterwards. Counters and lists keep growing, so a test with several
// controller calls checks running totals, or clears the list itself as LauncherDecisions does.
class FakePreferencesHost : public IBPreferencesHost {
public:
    bool isAdminKeychainPairReadable() override { return pairReadable; }
    bool userAuthorize() override
    {
        ++authorizations;
        return authorizeAnswer;
    }
    void clearKeychain() override { ++keychainClears; }
    // The three launcher calls share one list, so comparing it with an expected list checks their
    // order as well as their presence.
    void removeAgentIfNeed() override { calls << QStringLiteral("removeAgentIfNeed"); }
    bool isAgentWorking() override { return agentWorking; }
    void startAgent() override { calls << QStringLiteral("startAgent"); }
    void sendCMWithActiveDatas() override { calls << QStringLiteral("sendCMWithActiveDatas"); }
    bool automaticallyChecksForUpdates() override { return updates; }
    void setAutomaticallyChecksForUpdates(bool on) override { updates = on; }
    qint64 updateCheckInterval() override { return interval; }
    void setUpdateCheckInterval(qint64 seconds) override { interval = seconds; }
    QString chooseFolder(const QString& prompt, const QString& start) override
    {
        // Prompt and start folder are kept as one string, "prompt | start", which is why the tests
        // compare the beginning of an entry. The answer stays empty until a test sets
        // chosenFolder, and empty plays the cancelled chooser.
        prompts << prompt + QStringLiteral(" | ") + start;
        return chosenFolder;
    }
    bool confirmClearLogs(const QString& folder, const QStringList& names) override
    {
        // Folder and names become one string such as "folder: a.txt b.txt", so a single comparison
        // pins the folder, the names offered for deletion and their order.
        confirmations << folder + QStringLiteral(": ") + names.join(QLatin1Char(' '));
        return confirm;
    }
    void revealInFileManager(const QString& folder) override { revealed << folder; }
    bool isDialogVisible() override { return visible; }

    bool pairReadable = true;
    bool authorizeAnswer = true;
    int authorizations = 0;
    int keychainClears = 0;
    bool agentWorking = false;
    QStringList calls;
    bool updates = false;
    qint64 interval = 86400;
    QString chosenFolder;
    QStringList prompts;
    bool confirm = true;
    QStringList confirmations;
    QStringList revealed;
    bool visible = true;
};

// Joins a real container with the scripted host. The controller holds pointers to both, and its
// log source reads openLogs through this, so core is declared last and is therefore destroyed
// before what it points to.
class PreferencesTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        makeBundle({{"Pref identifier", "com.mellorin.MellorinVessora"}});
        QDir().mkpath(workspace() + QStringLiteral("/Logs"));
        // These settings are static and outlive a test, so they are put to known values here and
        // again in TearDown, whichever test ran before. Checks such as customTmpControlsEnabled
        // being false rest on this start.
        CBackupContainer::setUseCustomTmpFolder(false);
        CBackupContainer::setKeepLogFilesCount(20);
        core = std::make_unique<IBPreferencesController>(&container, &host);
        // The controller gets a function and not a copy of the list, so a log that a test adds to
        // openLogs after SetUp is still seen.
        core->setOpenLogFilesSource([this] { return openLogs; });
    }
    void TearDown() override
    {
        core.reset();
        CBackupContainer::setUseCustomTmpFolder(false);
        CBackupContainer::setCustomTmpFolderPath(QStringLiteral("/tmp"));
        CBackupContainer::setKeepLogFilesCount(20);
        WorkspaceFixture::TearDown();
    }
    QVariantMap readPrefs() const
    {
        // Reads the file anew at each call, so the checks see what was written to disk and not
        // what the container holds in memory.
        QVariantMap prefs;
        platform::PropertyList::readDictionary(prefsFile(), &prefs);
        return prefs;
    }
    QString logs() const { return workspace() + QStringLiteral("/Logs"); }
    IBPreferencesForm& f() { return core->form(); }

    CBackupContainer container;
    FakePreferencesHost host;
    QStringList openLogs;
    std::unique_ptr<IBPreferencesController> core;
};

TEST_F(PreferencesTest, SetupShowsThePreferences)
{
    // Two bits are switched on and one off, so a form field fed from the wrong bit of the agent
    // state would fail its check.
    container.agentState().setOn(asSchedulerOn | asAgentUsed);
    container.agentState().setOff(asStatusMenuOn);
    container.setCollectLogs(true);
    container.setLogDetailsLevel(2);
    container.setHideCloneWarning(true);
    container.setOnlyErrorSendToSysNotification(true);
    container.setViewFilesAsAdmin(true);
    container.setAdminInfoSaveToKeychain(true);
    CBackupContainer::setKeepLogFilesCount(50);
    host.updates = true;
    // 604800 seconds are 7 x 86400, seven days, which the form has to show as item 1 of the
    // interval pop-up.
    host.interval = 604800;
    core->setupDialog();
    EXPECT_TRUE(f().enableSchedule);
    EXPECT_TRUE(f().useAgent);
    EXPECT_FALSE(f().showStatusMenu);
    EXPECT_TRUE(f().collectLogs);
    EXPECT_EQ(f().logsDetailLevel, 2);
    EXPECT_TRUE(f().hideCloneWarning);
    EXPECT_TRUE(f().onlyErrorsToSystemNotification);
    EXPECT_TRUE(f().viewFilesAsAdmin);
    EXPECT_TRUE(f().adminInfoSaveToKeychain);
    EXPECT_EQ(f().keepLogFilesCount, 50);
    EXPECT_EQ(f().logsFolder, logs());
    EXPECT_TRUE(f().checkUpdateAtStart);
    EXPECT_EQ(f().checkIntervalTag, 1);
    EXPECT_TRUE(f().checkIntervalEnabled);
    EXPECT_FALSE(f().customTmpControlsEnabled);

    // A keychain pair that is gone switches its use off.
    host.pairReadable = false;
    // The container still says that the keychain is used. Setup finds the pair unreadable and
    // corrects the container as well as the form, so opening the dialog can change stored state.
    core->setupDialog();
    EXPECT_FALSE(container.isAdminInfoSaveToKeychain());
    EXPECT_FALSE(f().adminInfoSaveToKeychain);
}

TEST_F(PreferencesTest, OkWritesTheContainerAndThePreferencesFile)
{
    // The form has to be filled before it is edited, because setupDialog writes its fields from
    // the preferences and would overwrite edits made earlier.
    core->setupDialog();
    f().collectLogs = false;
    f().logsDetailLevel = 0;
    f().hideCloneWarning = true;
    f().onlyErrorsToSystemNotification = true;
    f().viewFilesAsAdmin = true;
    f().keepLogFilesCount = 100;
    f().logsFolder = home();
    f().checkUpdateAtStart = true;
    f().checkIntervalTag = 2;
    core->okPressed();
    EXPECT_FALSE(container.isCollectLogs());
    EXPECT_EQ(container.logDetailsLevel(), 0);
    EXPECT_TRUE(container.isHideCloneWarning());
    EXPECT_TRUE(g_onlyErrorToSysNotification.load());
    EXPECT_TRUE(container.isViewFilesAsAdmin());
    EXPECT_EQ(CBackupContainer::getKeepLogFilesCount(), 100);
    EXPECT_TRUE(host.updates);
    // Item 2 of the pop-up is written back as seconds: 30 x 86400 = 2592000.
    EXPECT_EQ(host.interval, 2592000);

    const QVariantMap prefs = readPrefs();
    EXPECT_EQ(prefs.value(QStringLiteral("CollectLogs")).toBool(), false);
    EXPECT_EQ(prefs.value(QStringLiteral("LogDetailsLevel")).toLongLong(), 0);
    EXPECT_EQ(prefs.value(QStringLiteral("KeepLogFilesCount")).toLongLong(), 100);
    EXPECT_EQ(prefs.value(QStringLiteral("HideCloneWarning")).toBool(), true);
    EXPECT_EQ(prefs.value(QStringLiteral("OnlyErrorSendToSysNotification")).toBool(), true);
    EXPECT_EQ(prefs.value(QStringLiteral("LogFilesFolder")).toString(), home());
    // Viewing as administrator lasts for this run only.
    EXPECT_FALSE(prefs.contains(QStringLiteral("ViewFilesAsAdmin")));
    EXPECT_EQ(CBackupContainer::getLogsPath(), home());
    // g_onlyErrorToSysNotification, checked above, is global and would carry the switched-on value
    // into later tests, so it is taken back here.
    container.setOnlyErrorSendToSysNotification(false);
}

TEST_F(PreferencesTest, LauncherDecisions)
{
    // The launcher is in use exactly while the scheduler or its menu is on.
    struct Row {
        bool schedule;
        bool menu;
        bool working;
        QStringList calls;
    };
    // Old launchers are removed first in each row, even when nothing is switched on. If the
    // scheduler or the menu is on, a launcher that is not working is started and a working one is
    // sent the active data; with both off the removal is the single call.
    const Row rows[] = {
        {true, true, false, {"removeAgentIfNeed", "startAgent"}},
        {true, false, false, {"removeAgentIfNeed", "startAgent"}},
        {false, true, false, {"removeAgentIfNeed", "startAgent"}},
        {false, false, false, {"removeAgentIfNeed"}},
        {true, true, true, {"removeAgentIfNeed", "sendCMWithActiveDatas"}},
        {false, true, true, {"removeAgentIfNeed", "sendCMWithActiveDatas"}},
        {false, false, true, {"removeAgentIfNeed"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.schedule << row.menu << row.working);
        host.agentWorking = row.working;
        // The controller, container and host serve the whole table, so the calls of the previous
        // row have to go before this row's list is compared.
        host.calls.clear();
        core->setupDialog();
        f().enableSchedule = row.schedule;
        f().showStatusMenu = row.menu;
        core->okPressed();
        EXPECT_EQ(host.calls, row.calls);
        EXPECT_EQ(container.agentState().isOn(asSchedulerOn), row.schedule);
        EXPECT_EQ(container.agentState().isOn(asStatusMenuOn), row.menu);
    }
}

TEST_F(PreferencesTest, TheAdministratorKeychainBox)
{
    // Switched on: the password is asked for; refused, the box goes off and the items go.
    container.setAdminInfoSaveToKeychain(false);
    core->setupDialog();
    f().adminInfoSaveToKeychain = true;
    host.authorizeAnswer = false;
    // Setting a form field runs no code by itself, so the test calls the handler that belongs to
    // the box.
    core->changeAdminInfoSaveToKeychain();
    EXPECT_EQ(host.authorizations, 1);
    EXPECT_FALSE(f().adminInfoSaveToKeychain);
    EXPECT_EQ(host.keychainClears, 1);

    host.authorizeAnswer = true;
    f().adminInfoSaveToKeychain = true;
    core->changeAdminInfoSaveToKeychain();
    EXPECT_TRUE(f().adminInfoSaveToKeychain);
    // The total is still 1 from the refusal above: a granted authorization clears nothing.
    EXPECT_EQ(host.keychainClears, 1);

    // Cancel while the stored value is off deletes what may be left.
    core->cancelPressed();
    EXPECT_EQ(host.keychainClears, 2);
    container.setAdminInfoSaveToKeychain(true);
    core->cancelPressed();
    EXPECT_EQ(host.keychainClears, 2);
}

TEST_F(PreferencesTest, AnUnwritableTemporaryFolderIsChosenAgainOrSwitchedOff)
{
    const QString writable = home() + QStringLiteral("/tmpfiles");
    QDir().mkpath(writable);
    core->setupDialog();
    // Not shown yet: nothing is asked.
    host.visible = false;
    // A visible dialog would ask for another folder here, since "missing" is not created. While
    // hidden it asks nothing, yet the handler still enables the folder controls.
    f().useCustomTmpFolder = true;
    f().customTmpFolder = home() + QStringLiteral("/missing");
    core->useCustomTmpFolderChanged();
    EXPECT_TRUE(host.prompts.isEmpty());
    EXPECT_TRUE(f().customTmpControlsEnabled);

    host.visible = true;
    host.chosenFolder = writable;
    core->useCustomTmpFolderChanged();
    ASSERT_EQ(host.prompts.size(), 1);
    EXPECT_TRUE(host.prompts.first().startsWith(QStringLiteral("Choose folder to store temporary files")));
    EXPECT_EQ(f().customTmpFolder, writable);
    EXPECT_TRUE(f().useCustomTmpFolder);

    // An empty answer plays the cancelled chooser: with an unusable folder and no replacement, the
    // box itself is switched off. The controls stay enabled until the handler next runs with the
    // box off, as the last step shows.
    host.chosenFolder.clear();
    f().customTmpFolder = home() + QStringLiteral("/missing");
    core->useCustomTmpFolderChanged();
    EXPECT_FALSE(f().useCustomTmpFolder);
    EXPECT_TRUE(f().customTmpControlsEnabled);

    f().useCustomTmpFolder = false;
    core->useCustomTmpFolderChanged();
    EXPECT_FALSE(f().customTmpControlsEnabled);
}

TEST_F(PreferencesTest, AnIntervalOfNoItemKeepsThePopUpsChoice)
{
    host.updates = true;
    host.interval = 604800;
    core->setupDialog();
    EXPECT_EQ(f().checkIntervalTag, 1);
    // 12345 seconds match no item, so setup leaves the tag at 1 from the previous call. OK then
    // stores what the pop-up shows, and 604800 replaces 12345.
    host.interval = 12345;
    core->setupDialog();
    EXPECT_EQ(f().checkIntervalTag, 1);
    core->okPressed();
    EXPECT_EQ(host.interval, 604800);
    // Updates off: the interval stays as it is, the pop-up is disabled.
    f().checkUpdateAtStart = false;
    core->changeCheckUpdateAtStart();
    EXPECT_FALSE(f().checkIntervalEnabled);
    // With updates off OK must not touch the interval: item 0 is chosen, and 12345 still stays.
    host.interval = 12345;
    f().checkIntervalTag = 0;
    core->okPressed();
    EXPECT_FALSE(host.updates);
    EXPECT_EQ(host.interval, 12345);
}

TEST_F(PreferencesTest, LogFolderActions)
{
    core->setupDialog();
    host.chosenFolder = home();
    core->chooseLogFolderPressed();
    EXPECT_EQ(f().logsFolder, home());
    EXPECT_TRUE(host.prompts.last().startsWith(QStringLiteral("Choose folder to store log files")));
    core->revealInFinder();
    // The folder shown in the form is revealed, although OK has not stored it yet.
    EXPECT_EQ(host.revealed, QStringList{home()});
    core->resetPathLogFiles();
    EXPECT_EQ(f().logsFolder, workspace() + QStringLiteral("/Logs"));
}

TEST_F(PreferencesTest, ProgramLogFileNames)
{
    struct Row {
        const char* name;
        bool ours;
    };
    // A name counts when it is exactly "log_", a date, "_" and a time, optionally "_2" or the
    // like, ending in .txt or .tgz, or when it is exactly SessionLog.txt. A prefix, a further
    // suffix, another extension or a different letter case rules it out.
    const Row rows[] = {
        {"log_2026-12-17_21-30-05.txt", true},  {"log_2026-12-17_21-30-05_2.txt", true},
        {"log_2026-12-17_21-30-05.tgz", true},  {"SessionLog.txt", true},
        {"log_2026-12-17.txt", false},          {"log_2026-12-17_21-30-05.txt.bak", false},
        {"mylog_2026-12-17_21-30-05.txt", false}, {"log_x.txt", false},
        {"sessionlog.txt", false},              {"notes.txt", false},
        {"log_2026-12-17_21-30-05.zip", false}, {"SessionLog_LAUNCHER.txt", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(IBPreferencesController::isProgramLogFileName(QLatin1String(row.name)), row.ours) << row.name;
}

TEST_F(PreferencesTest, ClearingTheLogsFolderDeletesOnlyThisProgramsLogsAfterAsking)
{
    const QStringList ours = {"log_2026-01-02_03-04-05.txt", "log_2026-01-02_03-04-05_2.txt",
                              "log_2025-11-30_23-59-59.tgz", "SessionLog.txt"};
    const QStringList theirs = {"notes.txt", "log_x.txt", "report.pdf", "log_2026-01-02_03-04-05.txt.bak"};
    for (const QString& name : ours + theirs)
        ASSERT_TRUE(testsupport::writeFile(logs() + QLatin1Char('/') + name, "x"));
    // The log this run writes, a folder and a link under names of logs, and a file the link points to.
    const QString open = logs() + QStringLiteral("/log_2026-12-17_21-00-00.txt");
    ASSERT_TRUE(testsupport::writeFile(open, "running"));
    // The running log has a name that fits the pattern, so this list alone keeps it from being
    // deleted.
    openLogs << open;
    ASSERT_TRUE(QDir().mkpath(logs() + QStringLiteral("/log_2026-01-01_00-00-00.txt")));
    const QString outside = home() + QStringLiteral("/precious.txt");
    ASSERT_TRUE(testsupport::writeFile(outside, "keep"));
    // The link's name fits the pattern too. Following it would reach precious.txt, a file outside
    // the logs folder.
    ASSERT_TRUE(QFile::link(outside, logs() + QStringLiteral("/log_2026-01-01_00-00-01.txt")));

    // Declined: nothing goes.
    host.confirm = false;
    EXPECT_EQ(core->clearLogsFolder(), 0);
    ASSERT_EQ(host.confirmations.size(), 1);
    // The expected order goes by character code: "S" comes before "l", and "05.txt" before
    // "05_2.txt" because "." is below "_". The running log, the folder and the link are missing
    // here, so they are left out before the question is asked.
    const QStringList asked = {"SessionLog.txt", "log_2025-11-30_23-59-59.tgz", "log_2026-01-02_03-04-05.txt",
                               "log_2026-01-02_03-04-05_2.txt"};
    EXPECT_EQ(host.confirmations.first(), logs() + QStringLiteral(": ") + asked.join(QLatin1Char(' ')));
    for (const QString& name : ours)
        EXPECT_TRUE(QFileInfo::exists(logs() + QLatin1Char('/') + name)) << name.toStdString();

    host.confirm = true;
    // The result counts the deleted files, here 4. The files that stayed behind are not part of
    // it.
    EXPECT_EQ(core->clearLogsFolder(), ours.size());
    for (const QString& name : ours)
        EXPECT_FALSE(QFileInfo::exists(logs() + QLatin1Char('/') + name)) << name.toStdString();
    for (const QString& name : theirs)
        EXPECT_TRUE(QFileInfo::exists(logs() + QLatin1Char('/') + name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(open));
    EXPECT_TRUE(QFileInfo(logs() + QStringLiteral("/log_2026-01-01_00-00-00.txt")).isDir());
    EXPECT_TRUE(QFileInfo(logs() + QStringLiteral("/log_2026-01-01_00-00-01.txt")).isSymLink());
    EXPECT_EQ(testsupport::readFile(outside), QByteArray("keep"));

    // Nothing of ours left: nothing is asked.
    EXPECT_EQ(core->clearLogsFolder(), 0);
    // Two questions in three calls: one declined, one confirmed, and none for the folder without
    // files to delete.
    EXPECT_EQ(host.confirmations.size(), 2);
}

} // namespace
