/*
 * Carries the application's preferences from the container and the host into a plain form and back
 * again. setupDialog fills the form, the action methods then work on the form and on the host's
 * keychain and folder questions, and okPressed writes the form out and saves. The form is the
 * state they share, so a folder or tick changed in the dialog reaches the container only through
 * okPressed. Clearing the logs stands apart: it works on the stored logs folder and deletes at
 * once, after a confirmation.
 */
#include "IBPreferencesController.h"

#include "CBackupContainer.h"
#include "ICommon.h"
#include "IPathUtil.h"
#include "QVFormat.h"
#include "QVFullLogFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

// Both pointers are kept without ownership and used without a null test, so they must be valid and
// outlive the controller.
IBPreferencesController::IBPreferencesController(CBackupContainer* container, IBPreferencesHost* host)
    : _container(container)
    , _host(host)
{
}

QList<QPair<QString, int>> IBPreferencesController::logFileCountItems()
{
    // The number is the count that is stored; 0 stands for no limit.
    return {{QVLocalized("5 files"), 5},     {QVLocalized("10 files"), 10},   {QVLocalized("20 files"), 20},
            {QVLocalized("50 files"), 50},   {QVLocalized("100 files"), 100}, {QVLocalized("All files"), 0}};
}

QList<QPair<QString, int>> IBPreferencesController::logDetailItems()
{
    return {{QVLocalized("Brief"), 0}, {QVLocalized("Normal"), 1}, {QVLocalized("Detailed"), 2}};
}

// Tag 1 gives 604800 seconds. Any tag outside 0 to 2 gives -1, which is also what the form's "none
// chosen" tag of -1 turns into.
qint64 IBPreferencesController::intervalForTag(qint32 tag)
{
    switch (tag) {
    case 0:
        return kIntervalDaily;
    case 1:
        return kIntervalWeekly;
    case 2:
        return kIntervalMonthly;
    default:
        return -1;
    }
}

// Looks for an exact match by way of intervalForTag, so both directions share one table: 604800
// gives 1, while 604801 gives -1. A fourth interval needs the loop's bound raised as well.
qint32 IBPreferencesController::tagForInterval(qint64 seconds)
{
    for (qint32 tag = 0; tag < 3; ++tag)
        if (intervalForTag(tag) == seconds)
            return tag;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Set-up, OK and Cancel

void IBPreferencesController::setupDialog()
{
    CBackupContainer& c = *_container;
    IBPreferencesForm& f = _form;
    // An administrator pair that is gone or unreadable is no longer in use. A keyring that could not
    // be asked says nothing about the pair: the setting stays, and the dialog says why.
    const bool readable = _host->isAdminKeychainPairReadable();
    // Read after the look-up above, because the answer describes the last look-up made.
    f.keyringProblem = _host->keyringProblem();
    if (!readable && f.keyringProblem.isEmpty())
        c.setAdminInfoSaveToKeychain(false);
    f.keepLogFilesCount = CBackupContainer::getKeepLogFilesCount();
    const QVAgentState& agent = c.agentState();
    f.enableSchedule = agent.isOn(asSchedulerOn);
    f.useAgent = agent.isOn(asAgentUsed);
    f.showStatusMenu = agent.isOn(asStatusMenuOn);
    f.collectLogs = c.isCollectLogs();
    f.logsDetailLevel = c.logDetailsLevel();
    f.viewFilesAsAdmin = c.isViewFilesAsAdmin();
    f.adminInfoSaveToKeychain = c.isAdminInfoSaveToKeychain();
    f.hideCloneWarning = c.isHideCloneWarning();
    f.onlyErrorsToSystemNotification = c.isOnlyErrorSendToSysNotification();
    f.logsFolder = CBackupContainer::getLogsPath();
    f.useCustomTmpFolder = CBackupContainer::useCustomTmpFolder();
    f.customTmpFolder = IPathUtil::getTmpFolderPath();
    // Needs the switch and the folder already in the form. It sets the enabled flag, and with a
    // visible dialog it may also ask for another folder.
    useCustomTmpFolderChanged();
    m_usedAgent = f.useAgent;
    f.checkUpdateAtStart = _host->automaticallyChecksForUpdates();
    // An interval none of the three items has leaves the pop-up's choice as it was.
    if (const qint32 tag = tagForInterval(_host->updateCheckInterval()); tag >= 0)
        f.checkIntervalTag = tag;
    changeCheckUpdateAtStart();
}

void IBPreferencesController::okPressed()
{
    CBackupContainer& c = *_container;
    const IBPreferencesForm& f = _form;
    QVAgentState& agent = c.agentState();
    // The switches are set before the launcher is handled, because the tests below read them from
    // the agent state.
    f.showStatusMenu ? agent.setOn(asStatusMenuOn) : agent.setOff(asStatusMenuOn);
    f.enableSchedule ? agent.setOn(asSchedulerOn) : agent.setOff(asSchedulerOn);
    _host->removeAgentIfNeed();
    if (agent.isOn(asStatusMenuOn | asSchedulerOn) && !_host->isAgentWorking())
        _host->startAgent();
    // The launcher is asked again whether it works, so one that was started just above can receive
    // the data too.
    if (agent.isOn(asAgentUsed) && _host->isAgentWorking())
        _host->sendCMWithActiveDatas();

    c.setCollectLogs(f.collectLogs);
    // A negative level means that none is chosen, and the stored level stays.
    if (f.logsDetailLevel >= 0)
        c.setLogDetailsLevel(f.logsDetailLevel);
    c.setViewFilesAsAdmin(f.viewFilesAsAdmin);
    c.setAdminInfoSaveToKeychain(f.adminInfoSaveToKeychain);
    c.setHideCloneWarning(f.hideCloneWarning);
    c.setOnlyErrorSendToSysNotification(f.onlyErrorsToSystemNotification);
    CBackupContainer::setUseCustomTmpFolder(f.useCustomTmpFolder);
    CBackupContainer::setCustomTmpFolderPath(f.customTmpFolder);
    CBackupContainer::setKeepLogFilesCount(f.keepLogFilesCount);

    ICommon::saveMainPrefValueForKey(f.logsFolder, QStringLiteral("LogFilesFolder"));
    // Saving comes after the setters and the logs folder key, so that the saved preferences
    // include them.
    c.savePreferences();

    _host->setAutomaticallyChecksForUpdates(f.checkUpdateAtStart);
    // The tag test keeps "none chosen" from being written as an interval of -1 seconds. With the
    // checks off, the stored interval stays as it was.
    if (f.checkUpdateAtStart && f.checkIntervalTag >= 0)
        _host->setUpdateCheckInterval(intervalForTag(f.checkIntervalTag));
}

void IBPreferencesController::cancelPressed()
{
    // Ticking the keychain box may have stored the password at once, before OK. If the saved
    // setting is still off, that password has no use and is removed.
    if (!_container->isAdminInfoSaveToKeychain())
        _host->clearKeychain();
}

// ---------------------------------------------------------------------------------------------
// Actions

void IBPreferencesController::changeAdminInfoSaveToKeychain()
{
    IBPreferencesForm& f = _form;
    // The container holds the saved setting until OK, so the password is asked for when the box
    // goes on while the saved setting is off. A refusal unticks the box, and the next test then
    // clears the keychain as for a plain untick.
    if (!_container->isAdminInfoSaveToKeychain() && f.adminInfoSaveToKeychain && !_host->userAuthorize())
        f.adminInfoSaveToKeychain = false;
    if (!f.adminInfoSaveToKeychain)
        _host->clearKeychain();
}

bool IBPreferencesController::isFolderWritable(const QString& path)
{
    // Creating a file in a folder takes search permission as well as write permission, hence both
    // bits in the access() call.
    const QByteArray native = QFile::encodeName(path);
    return !path.isEmpty() && QFileInfo(path).isDir() && ::access(native.constData(), W_OK | X_OK) == 0;
}

void IBPreferencesController::useCustomTmpFolderChanged()
{
    IBPreferencesForm& f = _form;
    f.customTmpControlsEnabled = f.useCustomTmpFolder;
    // With no dialog on the screen only the enabled flag is set; the question below needs a
    // window.
    if (!f.customTmpControlsEnabled || !_host->isDialogVisible())
        return;
    // The user is asked once. Cancelling keeps the old path, so the folder is tested again
    // afterwards instead of relying on the answer.
    if (!isFolderWritable(f.customTmpFolder))
        chooseTmpFolderPressed();
    // A folder that stays unwritable cannot hold temporary files: the custom folder goes off.
    if (!isFolderWritable(f.customTmpFolder))
        f.useCustomTmpFolder = false;
}

void IBPreferencesController::chooseTmpFolderPressed()
{
    // An empty answer means cancelled and leaves the form's folder alone.
    const QString chosen = _host->chooseFolder(QVLocalized("Choose folder to store temporary files"), _form.customTmpFolder);
    if (!chosen.isEmpty())
        _form.customTmpFolder = chosen;
}

void IBPreferencesController::chooseLogFolderPressed()
{
    const QString chosen = _host->chooseFolder(QVLocalized("Choose folder to store log files"), _form.logsFolder);
    if (!chosen.isEmpty())
        _form.logsFolder = chosen;
}

void IBPreferencesController::resetPathLogFiles()
{
    _form.logsFolder = QVFormat(QStringLiteral("%@/Logs"), IPathUtil::currentWorkspacePath());
}

void IBPreferencesController::revealInFinder()
{
    _host->revealInFileManager(_form.logsFolder);
}

void IBPreferencesController::changeCheckUpdateAtStart()
{
    _form.checkIntervalEnabled = _form.checkUpdateAtStart;
}

// ---------------------------------------------------------------------------------------------
// Clearing the logs folder

bool IBPreferencesController::isProgramLogFileName(const QString& name)
{
    // Only the shape is tested, not whether the date exists: "log_1234-56-78_90-12-34_2.tgz"
    // matches, while a name without the time part does not. The expression is static, so it is
    // built once.
    static const QRegularExpression fullLog(
        QStringLiteral("^log_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}(_\\d+)?\\.(txt|tgz)$"));
    return name == QLatin1String("SessionLog.txt") || fullLog.match(name).hasMatch();
}

QStringList IBPreferencesController::programLogFiles(const QString& folder)
{
    QStringList names;
    // QDir takes an empty path for the current directory, whose files must not be listed here.
    if (folder.isEmpty())
        return names;
    const QDir dir(folder);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                    QDir::Name)) {
        // isFile() follows a link and says yes when its target is a file, so links need a test of
        // their own.
        if (entry.isSymLink() || !entry.isFile() || !isProgramLogFileName(entry.fileName()))
            continue;
        names.append(entry.fileName());
    }
    return names;
}

int IBPreferencesController::clearLogsFolder()
{
    // This is the stored folder, not the form's: one picked in the dialog but not yet confirmed
    // with OK is left alone.
    const QString folder = CBackupContainer::getLogsPath();
    // The logs this run still writes stay: deleting them would lose the rest of the run's lines.
    const QStringList open = _openLogFiles ? _openLogFiles() : QStringList{QVFullLogFile::shared().logFilePath()};
    QStringList names;
    for (const QString& name : programLogFiles(folder)) {
        const QString path = QDir(folder).filePath(name);
        bool inUse = false;
        // QFileInfo objects are compared instead of strings, so that different spellings of one
        // path can still match.
        for (const QString& openPath : open)
            inUse = inUse || (!openPath.isEmpty() && QFileInfo(openPath) == QFileInfo(path));
        if (!inUse)
            names.append(name);
    }
    // The user confirms exactly the names that the loop below will try; with no names left, no
    // question is asked.
    if (names.isEmpty() || !_host->confirmClearLogs(folder, names))
        return 0;
    int deleted = 0;
    for (const QString& name : std::as_const(names)) {
        const QString path = QDir(folder).filePath(name);
        // Checked again right before: a link put in its place is never followed or removed.
        const QFileInfo info(path);
        if (info.isSymLink() || !info.isFile())
            continue;
        // Only successful removals count, so the result can be smaller than the confirmed list.
        if (QFile::remove(path))
            ++deleted;
    }
    return deleted;
}
