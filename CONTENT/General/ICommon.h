#pragma once
// Helpers used everywhere: the OS version code and its tests, size and date texts, single-key access
// to the main preferences file, command lines for the logs, tool runs whose output is read back, the
// process table and a few small services.
#include "ScheduleWeekDays.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "platform/ProcessTable.h"

class QButtonGroup;
class QIcon;

#include <atomic>
#include <cstddef>

// Keys of the main preferences that other parts read through ICommon.
inline constexpr const char* cnsShowLog = "qvShowLog";
inline constexpr const char* cnsMainAppLastRunningPath = "QVLastRunningPath";
inline constexpr const char* cnsSelectedFunctionKit = "SelectedFunctionKit";
inline constexpr const char* cnsBackupIndex = "BackupIndex";
inline constexpr const char* cnsViewFilesAsAdmin = "ViewFilesAsAdmin";
inline constexpr const char* cnsAdminInfoSaveToKeychain = "AdminInfoSaveToKeychain";
// That preference as the Preferences window names it, in every text that points the user to it.
inline constexpr const char* cnsAdminInfoSaveToKeychainTitle = "Keep the administrator's password in the keychain";

// An OS version: major, minor, patch.
struct SystemVersion {
    qint64 major = 0;
    qint64 minor = 0;
    qint64 patch = 0;
};

// 0 compares major and minor only, 1 the patch too (set from the backup project list's preferences).
extern std::atomic<qint32> g_sysVersionCompareLevel;

// ---- OS version (free forms)
// The version code major*10000+minor*100+patch. On Linux it is a fixed code from the bundle's
// Info.plist key "QVSystemVersionCode" (140000 when absent), read once.
qint64 QVSystemVersion();
QString QVSystemVersionString();
// "10.9.5" gives 100905, "11.0" 110000; 0 for a text that is no version.
qint64 QVSystemVersionCodeFromString(const QString& productVersion);
// The code that an information dictionary names (a number or a version text); 140000 when it names none.
qint64 QVSystemVersionCodeFromInfo(const QVariantMap& info);
// "14.0" for 140000, "10.9.5" for 100905.
QString QVSystemVersionStringFromCode(qint64 code);
SystemVersion QVSystemVersionFromCode(qint64 code);

bool isMountainLionOrHigher(qint64 code);
bool isSandBoxBookmarkAvailable(qint64 code);
bool isCatalina(qint64 code);
bool isBigSur(qint64 code);
bool isMonterey(qint64 code);
bool isHigherMonterey(qint64 code);
bool isLowerCatalina(qint64 code);

// 1 when a is newer than b, -1 when older, 0 when equal as far as g_sysVersionCompareLevel compares.
int QVSysVersionsCompare(SystemVersion a, SystemVersion b);

// ---- Texts for tools and logs
// An exclude name made safe for rsync: only when it holds *, ? or [ (where rsync matches wildcards
// and reads backslashes), each \ * ? [ gets a backslash; otherwise rsync takes it literally as it is.
QString shieldingCharactersForRsyncExcludeList(const QString& pattern);
// A backslash before each of: blank ! " ( ) < > \ ` ~ (for the text that the log shows).
QByteArray escape_str(const QByteArray& source);
// The reverse: a backslash before one of those ten characters gives the character.
QByteArray unescape_str(const QByteArray& source);
// Scripts of the other desktop have no engine here: always -1, as a failed script.
int appleScriptExecute(const QString& script);
// Seconds since an arbitrary fixed start (the system's boot), for measuring waits.
double QVSecCount();

// ---- Process table
// Every process of the system; 0 on success, else the errno of the failure (list empty).
int GetBSDProcessList(QList<platform::ProcessRecord>* processes);
// "disk<N>" of the whole disk for a BSD name "disk<N>s<M>" (with or without "/dev/"); empty otherwise.
QString QVContainerForVolume(const QString& bsdName);

class ICommon {
    Q_DECLARE_TR_FUNCTIONS(ICommon)
public:
    // ---- Week-day controls of the schedule dialogs (a row of seven checkable buttons)
    static int getFirstWeekdayIndex() { return ::getFirstWeekdayIndex(); }
    // Only windows hold such a control: these three live with them, in the widget library
    // (General/Dialogs/ScheduleWeekDaysControl.cpp).
    static void fillWeekDayNamesToSC(QButtonGroup* control);
    static quint16 getCompactWeekDaysFromSC(const QButtonGroup* control);
    static void setCompactWeekDaysToSC(quint16 compactWeekDays, QButtonGroup* control);

    // ---- OS version
    static QString systemVersionString();
    static qint64 systemVersion();
    static bool isMountainLionOrHigher();
    static bool isSandBoxBookmarkAvailable();
    static bool isCatalinaCurrent();
    static bool isBigSurCurrent();
    static bool isMonterey();
    static bool isHigherMonterey();
    static bool isLowerCatalina();
    // Versions of the other desktop's toolkit: never here.
    static bool isTigerCurrent() { return false; }
    static bool isLeopardaCurrent() { return false; }
    static bool isSnowLeopardaCurrent() { return false; }
    static QString systemName(qint64 code);
    // The running system as the logs name it: the distribution and its version (PRETTY_NAME of
    // os-release, else NAME and VERSION, else "Linux"), the kernel, the processor architecture and the
    // toolkit's version, as in "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64, x86_64, Qt 6.4.2".
    // An empty path reads /etc/os-release, else /usr/lib/os-release.
    static QString systemDescription(const QString& osReleasePath = QString());
    static QString distributionName(const QString& osReleasePath = QString());

    // ---- Size texts
    static QString sizeDescriptionWithFileSize(quint64 bytes);
    static QString sizeConvertToReadableString(quint64 bytes);
    static QString doubleSizeConvertToReadableString(double bytes);
    static QString spaceToString(double bytes);
    // What the size or kind column of every file list shows: "Bundle" for a package, "--" for a
    // folder, else the file's size through spaceToString, the one size text of every kit.
    static QString fileKindOrSizeString(bool isPackage, bool isFolder, quint64 bytes);

    // ---- Date texts (empty for an invalid date and for 1970-01-01 00:00 UTC)
    static QString generalStringFromDateTime(const QDateTime& date);    // en-GB, medium
    // The same text for a time in seconds since 1970, made without a time-zone look-up per call
    // (for the rows of big trees; main thread only).
    static QString generalStringFromSecsSinceEpoch(qint64 secs);
    static QString localShortlStringFromDateTime(const QDateTime& date); // user's locale, short
    static QString localStringFromDateTime(const QDateTime& date);      // en_US, medium, one blank after
    // "yyyy-MM-dd HH:mm:ss " in local time into a buffer of at least 21 bytes (empty text for no
    // date). False, with nothing written, for a null or too small buffer.
    static bool generalUTF8StringFromDateTimeToBuffer(const QDateTime& date, char* buffer, size_t size);
    static QByteArray generalUTF8StringFromDateTime(const QDateTime& date);
    static bool localUTF8StringFromDateTimeToBuffer(const QDateTime& date, char* buffer, size_t size);

    // ---- Main preferences ("MainPrefs.plist" in the workspace)
    enum class PrefsFileState { Ok, Missing, Unreadable };
    static QString mainPrefsPath();
    // The whole dictionary; Unreadable (with a reason) when the file is there but is no dictionary.
    static PrefsFileState loadMainPrefs(QVariantMap* prefs, QString* error = nullptr);
    // One value; invalid when the file is missing or unreadable or the key absent.
    static QVariant loadMainPrefValueForKey(const QString& key);
    // True and the value when it is a number (or boolean); false and *value untouched otherwise.
    static bool loadMainPrefValueForKeyToBool(const QString& key, bool* value);
    static bool loadMainPrefValueForKeyToInt(const QString& key, qint64* value);
    // Reads the whole dictionary, sets the key and writes it all back atomically. False for an
    // invalid value, when the write fails, and when the file exists but cannot be read: that file is
    // then left as it is, and the reason is logged and given in *error.
    static bool saveMainPrefValueForKey(const QVariant& value, const QString& key, QString* error = nullptr);
    static bool saveMainPrefBoolValueForKey(bool value, const QString& key, QString* error = nullptr);
    static bool saveMainPrefIntValueForKey(qint64 value, const QString& key, QString* error = nullptr);
    // Several keys in one read-modify-write (same rules).
    static bool saveMainPrefValues(const QVariantMap& values, QString* error = nullptr);

    // ---- Command lines for the logs
    // Every argument after two blanks; after an openssl tool the last argument shows as "*********".
    static QString commandLineFromArgsArray(const QStringList& arguments);
    // The same joining; an argument with a blank (and no backslash-blank) is put in double quotes.
    static QString scriptLineFromArgsArray(const QStringList& arguments);

    // ---- Tool runs (argument arrays, program first; never a shell)
    // Standard output, empty lines dropped, lines joined with line feeds; empty when no line came.
    static QString runCommand(const QStringList& arguments);
    // runCommand's output read as a property list; invalid when there is none or it is no property list.
    static QVariant getInfoByCommand(const QStringList& arguments);
    static bool scanDiskBSDNameDiskS(const QString& bsdName, qint64* disk, qint64* slice);
    // The APFS role lines of a volume from the bundle's disk tool; empty when there are none.
    static QString getStringWithRoleForBSDName(const QString& bsdName);
    // Standard output and error together, as text.
    static QString runCommand2(const QStringList& arguments);
    // "Empty command" for no arguments; the output otherwise. When the tool cannot be started the
    // answer is empty and *error says why ("Failed to run command: ...").
    static QString runCommand3(const QStringList& arguments, QString* error = nullptr);

    // ---- Process table
    // One dictionary per process: "processID", "processName", and where known "userID", "userName".
    static QVariantList getBSDProcessList();

    // ---- Small services
    static int currentFunctionKit();
    static void setCurrentFunctionKit(int kit);
    // "._<name>" beside the file; "./._<name>" for a bare name.
    static QString attrFileNameFromFilePath(const QString& path);
    static QString realHomeDirectory();
    static void setPpochatok();
    static bool isBeforePocjatok();
    // The desktop entry of an application by its identifier; empty when the system does not know it.
    static QString isAppInstalled(const QString& bundleIdentifier);
    static bool isPhotosInstalled();
    static bool isiPhotoInstalled();
    // True when the upper-case form of text contains part unchanged.
    static bool containsStringSubstring(const QString& text, const QString& part);
    // Runs every pending event.
    static void processEventsFunc();

    // ---- Images of the project lists (a GUI application is needed)
    // Loads the status images of clone and synchronisation rows ("CloneStatus_ok", "CloneStatus_warning",
    // "CloneStatus_error") and registers the blank image (1x1, transparent) as "blankImage"; each call
    // loads them anew.
    static void loadGraphics();
    static QIcon cloneParamStatusIcon_ok();
    static QIcon cloneParamStatusIcon_warn();
    static QIcon cloneParamStatusIcon_error();
    // 1 "sync_arrow_green", 2 "sync_arrow_right", 3 "sync_arrow_left", 6 "sync_arrow_both",
    // 8 "hmbClose_Pressed"; every other type the blank image.
    static QIcon imageForSyncType(int type);
    // Row height of the project lists of every kit, in points.
    static constexpr int projectcListRowHeight() { return 54; }
};
