/*
 * Keeps the engine's application-wide settings in memory and moves them to and from the main
 * preferences file, and also prepares the support folders, hands out temporary names and resolves
 * tool paths. Loading creates the folders, reads the file into the members, then lets the running
 * bundle override the version and path. Saving reads the file again, lays the members over it and
 * writes the result, so foreign keys survive. Tool paths sit under one mutex, temporary names
 * under another, and flags read from elsewhere are atomics. Most callers go through the one global
 * container, which the static functions also consult.
 */
#include "CBackupContainer.h"

#include "CBackup.h"

#include "ICommon.h"
#include "IPathUtil.h"
#include "QVFormat.h"
#include "QVLog.h"

#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>

std::atomic<bool> g_onlyErrorToSysNotification{false};

// Holds until the preferences supply a number. Both atomics are constant-initialised, so they are
// usable before any constructor of a global object runs.
std::atomic<qint64> CBackupContainer::m_keepLogFilesCount{20};
std::atomic<bool> CBackupContainer::m_bUseCustomTmpFolder{false};

CBackupContainer CBackupContainer::m_globalBackupContainer;

namespace {

// Set once any support folder had to be made during this run.
std::atomic<bool> g_dirsCreated{false};

// Class-wide texts live in function-local holders: the global container is made before main().
struct TmpNames {
    // Guards both strings below; take it for each read or write of them.
    QMutex lock;
    QString customTmpFolder = QStringLiteral("/tmp");
    QByteArray lastTempName;
};

TmpNames& tmpNames()
{
    static TmpNames names;
    return names;
}

bool isNumber(const QVariant& v) { return platform::PropertyList::isNumber(v); }

// Tests the stored type, not convertibility: a number in the file is not accepted as text,
// although QVariant could turn it into a string.
bool isText(const QVariant& v) { return v.typeId() == QMetaType::QString; }

// Any non-zero number counts as true, fractions included: 0.5 gives true because the comparison is
// made on the double.
bool boolOf(const QVariant& v) { return v.typeId() == QMetaType::Bool ? v.toBool() : v.toDouble() != 0.0; }

qint64 intOf(const QVariant& v)
{
    // Fractions are cut toward zero, so 2.7 gives 2 and -2.7 gives -2.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return static_cast<qint64>(v.toDouble());
    return v.toLongLong();
}

QString stampNow(const char* format) { return platform::Clock::current().now().toString(QLatin1String(format)); }

} // namespace

// The object compares its own address with the global one to learn which it is. The global
// container leaves the pointer null, and fullLog() then falls back to the shared log; any other
// container gets a log file object of its own.
CBackupContainer::CBackupContainer()
    : m_ownFullLog(this == &m_globalBackupContainer ? nullptr : std::make_unique<QVFullLogFile>())
{
    // Scheduler and status menu count as on until the preferences say otherwise, so a missing file
    // leaves both on.
    m_agentState.setOn(asSchedulerOn | asStatusMenuOn);
}

// Defined here, where CBackup is a complete type; the header only declares it, and the list of
// unique_ptr needs the full type to delete the projects.
CBackupContainer::~CBackupContainer() = default;

// ---------------------------------------------------------------------------------------------
// Preferences

void CBackupContainer::setAppVersion(const QString& version)
{
    // A bundle without a version string therefore keeps the version that was read from the
    // preferences.
    if (!version.isEmpty())
        m_appVersion = version.toUtf8();
}

void CBackupContainer::updateAppVersion()
{
    setAppVersion(platform::Bundle::main().objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString")).toString());
}

void CBackupContainer::setOnlyErrorSendToSysNotification(bool on)
{
    // The member is what gets saved, the global is what code without a container reads. Change
    // them together through this setter, as readPreferences() does.
    m_onlyErrorSendToSysNotification = on;
    g_onlyErrorToSysNotification.store(on);
}

// Takes over each key only when its value has the expected type, so a missing or mistyped key
// leaves the member alone. The scheme is the exception: without a number it becomes 0, which
// selects the older way of reading the agent state.
void CBackupContainer::readPreferences(const QVariantMap& prefs)
{
    const auto value = [&prefs](const char* key) { return prefs.value(QLatin1String(key)); };

    if (const QVariant v = value(cnsLastWorkingVersionID); isText(v))
        m_lastPrefVersionID = v.toString();
    const QVariant scheme = value(cnsGeneralPreferencesScheme);
    m_generalPreferencesScheme = isNumber(scheme) ? intOf(scheme) : 0;
    if (const QVariant v = value(cnsAppFullPath); isText(v))
        setAppFullPath(v.toString());
    if (const QVariant v = value(cnsAppVersion); isText(v))
        m_appVersion = v.toString().toUtf8();

    // Scheme 2, the one mergePreferencesInto() writes, keeps the whole agent state under one key.
    // Schemes 0 and 1 only have the schedule switch, so there only the scheduler bit changes and
    // the status menu bit stays.
    if (m_generalPreferencesScheme > 1) {
        const QVariant agent = value(cnsAgentState);
        // The state comes in two forms: a plain number with the resume date under a separate key,
        // or a dictionary that carries everything. A resume value that is not a date is passed on
        // as an invalid QDateTime.
        if (isNumber(agent)) {
            const QVariant resume = value(cnsScheduleResumeDate);
            m_agentState.setModifyIntervalScheduleResumeDate(static_cast<qint32>(intOf(agent)), 0.0,
                                                             resume.typeId() == QMetaType::QDateTime ? resume.toDateTime()
                                                                                                     : QDateTime());
        } else if (agent.typeId() == QMetaType::QVariantMap) {
            // Without "State" the state stays as it is.
            m_agentState.setFromDictionary(agent.toMap());
        }
    } else {
        const QVariant enabled = value(cnsScheduleEnabled);
        if (isNumber(enabled)) {
            if (boolOf(enabled))
                m_agentState.setOn(asSchedulerOn);
            else
                m_agentState.setOff(asSchedulerOn);
        }
    }

    if (const QVariant v = value(cnsCollectLogs); isNumber(v))
        setCollectLogs(boolOf(v));
    if (const QVariant v = value(cnsLogDetailsLevel); isNumber(v))
        m_logDetailsLevel = intOf(v);
    if (const QVariant v = value(cnsKeepLogFilesCount); isNumber(v))
        m_keepLogFilesCount.store(intOf(v));
    if (const QVariant v = value(cnsCaptureExcludePatternRule); isNumber(v))
        m_captureExcludePatternRule = intOf(v);
    if (const QVariant v = value(cnsCombineExcludePattern); isNumber(v))
        m_combineExcludePattern = boolOf(v);
    if (const QVariant v = value(cnsResolveBundlesAsDir); isNumber(v))
        m_resolveBundlesAsDir = boolOf(v);
    if (const QVariant v = prefs.value(QLatin1String(cnsViewFilesAsAdmin)); isNumber(v))
        m_viewFilesAsAdmin = boolOf(v);
    if (const QVariant v = prefs.value(QLatin1String(cnsAdminInfoSaveToKeychain)); isNumber(v))
        m_adminInfoSaveToKeychain.store(boolOf(v));
    if (const QVariant v = value(cnsHideCloneWarning); isNumber(v))
        m_hideCloneWarning = boolOf(v);
    if (const QVariant v = value(cnsOnlyErrorSendToSysNotification); isNumber(v))
        setOnlyErrorSendToSysNotification(boolOf(v));
    // The switch must be read before the folder. If the saved folder is gone,
    // setCustomTmpFolderPath() turns the switch off again; in the reverse order the saved "on"
    // would win and stay on with "/tmp" as the folder.
    if (const QVariant v = value(cnsUseCustomTmpFolder); isNumber(v))
        setUseCustomTmpFolder(boolOf(v));
    if (const QVariant v = value(cnsCustomTmpFolder); isText(v))
        setCustomTmpFolderPath(v.toString());
}

// Inserts the container's values into whatever the map already holds: the file's content when
// saving, an empty map when replacing an unreadable file. The scheme is written as 2 whatever was
// read, because the agent state goes out as a dictionary and readPreferences() looks at that key
// only for schemes above 1.
void CBackupContainer::mergePreferencesInto(QVariantMap* prefs) const
{
    const auto set = [prefs](const char* key, const QVariant& v) { prefs->insert(QLatin1String(key), v); };
    const QString appPath = appFullPath();
    // An empty path is skipped rather than written, so a value already in the map survives.
    if (!appPath.isEmpty())
        set(cnsAppFullPath, appPath);
    set(cnsLastWorkingVersionID, QLatin1String(cnsQV3NormalPro));
    set(cnsGeneralPreferencesScheme, qint64(2));
    if (!m_appVersion.isEmpty())
        set(cnsAppVersion, QString::fromUtf8(m_appVersion));
    set(cnsAgentState, m_agentState.toDictionary());
    set(cnsCollectLogs, isCollectLogs());
    set(cnsLogDetailsLevel, m_logDetailsLevel);
    set(cnsKeepLogFilesCount, m_keepLogFilesCount.load());
    // Leaving the key unset would not be enough: the map may come from the file and still carry
    // it.
    prefs->remove(QLatin1String(cnsViewFilesAsAdmin));
    set(cnsAdminInfoSaveToKeychain, m_adminInfoSaveToKeychain.load());
    set(cnsHideCloneWarning, m_hideCloneWarning);
    set(cnsOnlyErrorSendToSysNotification, m_onlyErrorSendToSysNotification);
    set(cnsUseCustomTmpFolder, useCustomTmpFolder());
    // The folder the user chose; our private folder inside it is made anew by every run.
    const QString custom = customTmpFolder();
    if (!custom.isEmpty())
        set(cnsCustomTmpFolder, custom);
    set(cnsCaptureExcludePatternRule, m_captureExcludePatternRule);
    set(cnsCombineExcludePattern, m_combineExcludePattern);
    set(cnsResolveBundlesAsDir, m_resolveBundlesAsDir);
}

// Renames the file to its own name plus a time stamp. An empty result means the file still sits at
// its old path, and the caller must then not write there.
QString CBackupContainer::setAsideUnreadablePrefs(const QString& path, const QString& reason)
{
    // Keep the file for the user to look at: it is never replaced while it sits under its own name.
    const QString base = path + QLatin1Char('.') + stampNow("yyyy-MM-dd_HH-mm-ss");
    QString target = base;
    // A second file within the same second gets "_2", then "_3", up to "_1000"; after that it
    // gives up. The link test is needed because exists() follows links and reports false for one
    // whose target is gone.
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n) {
        if (n > 1000)
            return {};
        target = base + QLatin1Char('_') + QString::number(n);
    }
    // QFile::rename() refuses to overwrite, so a file that appears under the target name after the
    // loop above is kept and the move fails instead.
    if (!QFile::rename(path, target)) {
        const QString text = QVFormat(tr("The preferences file \"%@\" cannot be read (%@) and cannot be moved aside. "
                                         "It was left as it is; the settings were not saved."),
                                      path, reason);
        qWarning("%s", qUtf8Printable(text));
        QVUtilLog("%@", text);
        QVLogWindowOut("%@", text);
        return {};
    }
    const QString text = QVFormat(tr("The preferences file \"%@\" cannot be read (%@). It was kept as \"%@\" "
                                     "and new preferences were written."),
                                  path, reason, target);
    qWarning("%s", qUtf8Printable(text));
    QVUtilLog("%@", text);
    QVLogWindowOut("%@", text);
    m_lastSetAsidePrefsPath = target;
    return target;
}

// Returns true only when values were really taken from the file; a missing file, an unreadable one
// that was replaced, and a bundle without an identifier all give false.
bool CBackupContainer::loadPreferences()
{
    checkCreateAppSupportPath();
    m_lastSetAsidePrefsPath.clear();
    bool read = false;
    if (!mainPrefId().isEmpty()) {
        QVariantMap prefs;
        QString reason;
        const ICommon::PrefsFileState state = ICommon::loadMainPrefs(&prefs, &reason);
        if (state == ICommon::PrefsFileState::Ok) {
            readPreferences(prefs);
            read = true;
        } else if (state == ICommon::PrefsFileState::Unreadable) {
            const QString path = ICommon::mainPrefsPath();
            // The new file may only be written once the old one has been moved, or the user's only
            // copy would be overwritten. It receives the values held in memory at this point.
            if (!setAsideUnreadablePrefs(path, reason).isEmpty()) {
                QVariantMap fresh;
                mergePreferencesInto(&fresh);
                QString error;
                if (!platform::PropertyList::writeFile(path, fresh, platform::PropertyList::Format::Xml, &error))
                    qWarning("%s", qUtf8Printable(error));
            }
        }
    }
    // These come after the reading on purpose: the version and path of the running bundle replace
    // those the file remembered, which may belong to another installed copy.
    updateAppVersion();
    updateAppFullPath();
    return read;
}

// Reads the file afresh before merging, so keys that other writers changed since the last load are
// kept and not rolled back.
bool CBackupContainer::savePreferences()
{
    checkCreateAppSupportPath();
    const QString path = ICommon::mainPrefsPath();
    QVariantMap prefs;
    QString reason;
    const ICommon::PrefsFileState state = ICommon::loadMainPrefs(&prefs, &reason);
    if (state == ICommon::PrefsFileState::Missing)
        return false;
    if (state == ICommon::PrefsFileState::Unreadable) {
        if (setAsideUnreadablePrefs(path, reason).isEmpty())
            return false;
        // Drops anything a failed read may have left, so the new file starts from the container's
        // own keys.
        prefs.clear();
    }
    mergePreferencesInto(&prefs);
    QString error;
    if (!platform::PropertyList::writeFile(path, prefs, platform::PropertyList::Format::Xml, &error)) {
        qWarning("%s", qUtf8Printable(error));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Logs folder and full log

QString CBackupContainer::getLogsPath() { return IPathUtil::getLogFolderPath(); }

void CBackupContainer::traceToLog(const char* text)
{
    if (!text)
        return;
    // The explicit QByteArray selects the other overload; passing the bare pointer would make this
    // function call itself without end.
    traceToLog(QByteArray(text));
}

// ---------------------------------------------------------------------------------------------
// Support folders

void CBackupContainer::checkCreateAppSupportPath(bool* dirsCreated)
{
    const QString workspace = IPathUtil::currentWorkspacePath();
    // Only making the workspace or the backups folder sets this; making just the preferences
    // folder or one of the subfolders below does not.
    bool created = false;
    if (!QFileInfo(workspace).isDir() && QDir().mkpath(workspace))
        created = true;
    QDir().mkpath(IPathUtil::getPreferencesPath());

    const QString backups = IPathUtil::getBackupsPath();
    // The older content moves in only when the backups folder has just been made. One that already
    // exists is never mixed with the older product's files.
    if (!QFileInfo(backups).isDir() && QDir().mkpath(backups)) {
        created = true;
        const QString older = IPathUtil::getPellwickBackupsPath();
        if (QFileInfo(older).isDir()) {
            QDir source(older);
            // Hidden and system entries are listed too, since anything left unlisted would stay
            // behind and keep the older folder from being removed.
            const QStringList entries =
                source.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QString& entry : entries)
                QDir().rename(older + QLatin1Char('/') + entry, backups + QLatin1Char('/') + entry);
            // Only an emptied folder goes: what could not be moved stays where it was.
            QDir().rmdir(older);
        }
    }
    for (const char* sub : {cnsLogsFolder, cnsSyncProjectsFolder, cnsCloneProjectsFolder}) {
        const QString folder = workspace + QLatin1Char('/') + QLatin1String(sub);
        if (!QFileInfo(folder).isDir())
            QDir().mkpath(folder);
    }
    if (created)
        g_dirsCreated.store(true);
    // Reports the whole run, not this call: after a first call that made the workspace, later
    // calls that make nothing still give true.
    if (dirsCreated)
        *dirsCreated = g_dirsCreated.load();
}

// ---------------------------------------------------------------------------------------------
// Temporary folder and names

QString CBackupContainer::customTmpFolder()
{
    QMutexLocker lock(&tmpNames().lock);
    return tmpNames().customTmpFolder;
}

void CBackupContainer::setCustomTmpFolderPath(const QString& path)
{
    // Null and empty differ here: a null string changes nothing, while an empty one is not a
    // folder and so resets to "/tmp" and switches the custom folder off.
    if (path.isNull())
        return;
    if (QFileInfo(path).isDir()) {
        QMutexLocker lock(&tmpNames().lock);
        tmpNames().customTmpFolder = path;
        return;
    }
    {
        QMutexLocker lock(&tmpNames().lock);
        tmpNames().customTmpFolder = tmpFolder();
    }
    setUseCustomTmpFolder(false);
}

QByteArray CBackupContainer::tempName(const QByteArray& folder)
{
    // The file work is done before the lock is taken, so other threads do not wait on the disk. On
    // failure the last name stays what it was.
    const QString path = QVGenerateTempFileNameInFolder(QFile::decodeName(folder));
    if (path.isEmpty())
        return {};
    const QByteArray name = QFile::encodeName(path);
    QMutexLocker lock(&tmpNames().lock);
    tmpNames().lastTempName = name;
    return name;
}

QByteArray CBackupContainer::lastTempName()
{
    // The last name is shared by all threads and another call of tempName() may replace it at any
    // time; use that function's return value where the exact name matters.
    QMutexLocker lock(&tmpNames().lock);
    return tmpNames().lastTempName;
}

// ---------------------------------------------------------------------------------------------
// Tool paths

QString CBackupContainer::appFullPath() const
{
    // This lock covers both m_appFullPath and m_tarTool.
    QMutexLocker lock(&m_pathLock);
    return m_appFullPath;
}

void CBackupContainer::setAppFullPath(const QString& path)
{
    QMutexLocker lock(&m_pathLock);
    m_appFullPath = path;
}

void CBackupContainer::setTarTool(const QString& path)
{
    QMutexLocker lock(&m_pathLock);
    m_tarTool = path;
}

QString CBackupContainer::tarTool() const
{
    QMutexLocker lock(&m_pathLock);
    return m_tarTool;
}

QString CBackupContainer::getTarTool() const
{
    // QMutex is not recursive. Code that holds this lock must read the members directly, because
    // calling appFullPath() or tarTool() here would deadlock.
    QMutexLocker lock(&m_pathLock);
    const QString configured = m_tarTool.isEmpty() ? systemTarPath() : m_tarTool;
    // The disk is asked on each call, so the answer follows tools that appear or vanish. The
    // bundled fallback below is returned without such a test.
    if (QFileInfo::exists(configured))
        return configured;
    return m_appFullPath + QStringLiteral("/Contents/Resources/gnutar");
}

QString CBackupContainer::getCatTool() const
{
    QMutexLocker lock(&m_pathLock);
    // Without this test the path would start at the root folder, as "/Contents/Resources/qv3_cat".
    if (m_appFullPath.isEmpty())
        return {};
    const QString cat = m_appFullPath + QStringLiteral("/Contents/Resources/qv3_cat");
    return QFileInfo::exists(cat) ? cat : QString();
}

void CBackupContainer::updateAppFullPath()
{
    const platform::Bundle& bundle = platform::Bundle::main();
    QMutexLocker lock(&m_pathLock);
    // Without a valid bundle only the application path is cleared; a tar tool set earlier remains.
    if (!bundle.isValid()) {
        m_appFullPath.clear();
        return;
    }
    const QString configured = bundle.objectForInfoDictionaryKey(QStringLiteral("PWTarTool")).toString();
    // A tool named by the bundle replaces one given through setTarTool().
    if (!configured.isEmpty())
        m_tarTool = configured;
    QString candidate = m_tarTool.isEmpty() ? systemTarPath() : m_tarTool;
    if (!QFileInfo::exists(candidate))
        candidate = m_appFullPath + QStringLiteral("/Contents/Resources/gnutar");
    // The tar setting is changed here only when neither candidate exists; otherwise it stays, and
    // getTarTool() makes its own choice at each call.
    if (!QFileInfo::exists(candidate))
        m_tarTool = bundle.bundlePath() + QStringLiteral("/Contents/MacOS/tar");
    m_appFullPath = bundle.bundlePath();
}

TaskToolCode CBackupContainer::getTaskToolFromPath(const QString& path)
{
    if (path.isEmpty())
        return ttcOther;
    // Compares with the tar that would run now, not with a fixed path. If the configured tar is
    // missing, getTarTool() yields the bundled copy, and "/usr/bin/tar" is then reported as
    // ttcOther. Split and openssl are matched against constants, whether or not they exist.
    if (path == m_globalBackupContainer.getTarTool())
        return ttcTar;
    if (path == splitPath())
        return ttcSplit;
    if (path == opensslPath())
        return ttcOpenssl;
    const QString cat = m_globalBackupContainer.getCatTool();
    if (!cat.isEmpty() && path == cat)
        return ttcCatTool;
    return ttcOther;
}

// ---------------------------------------------------------------------------------------------

bool isAdminInfoSaveToKeychain() { return CBackupContainer::m_globalBackupContainer.isAdminInfoSaveToKeychain(); }

// Changes the value in memory only; the file keeps the old one until savePreferences() runs.
void clearAdminInfoSaveToKeychain() { CBackupContainer::m_globalBackupContainer.setAdminInfoSaveToKeychain(false); }
