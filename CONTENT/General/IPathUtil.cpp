/*
 * Works out where the program keeps its data, settings, logs and temporary files, and does the
 * file work around those places: making and copying workspaces, probing what a folder's file
 * system supports, removing trees and repairing ownership. Most folders are derived on each call
 * from the home, data or config folder, so they follow the environment and the preferences as they
 * are at that moment. State kept between calls is small: the recent folders in the shared
 * instance, and a few values at file level behind one lock. Failures come back as an empty string
 * or false, sometimes with a text for the user.
 */
#include "IPathUtil.h"

#include "ICommon.h"
#include "IProcessCard.h"
#include "QVExecutor.h"
#include "QVFormat.h"

#include "platform/Bundle.h"
#include "platform/FileOwner.h"
#include "platform/HardLinks.h"
#include "platform/MountTable.h"
#include "platform/PrivateTemp.h"
#include "platform/PropertyList.h"
#include "platform/UserAccount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

// Entries carry no trailing slash because isSameOrInside() adds one itself: with "/opt/" it would
// look for "/opt//" and match nothing below the folder.
const char* const firmLinkList[firmLinkCount] = {
    "/AppleInternal",
    "/Applications",
    "/Library",
    "/System/Library/Caches",
    "/System/Library/Assets",
    "/System/Library/PreinstalledAssets",
    "/System/Library/AssetsV2",
    "/System/Library/PreinstalledAssetsV2",
    "/System/Library/CoreServices/CoreTypes.bundle/Contents/Library",
    "/System/Library/Speech",
    "/Users",
    "/Volumes",
    "/cores",
    "/opt",
    "/private",
    "/usr/local",
    "/usr/libexec/cups",
    "/usr/share/snmp",
};

namespace {

namespace fs = std::filesystem;

// The two texts of the hard-link probe: of one length, so that a size a client cached stays right.
const QByteArray kHardLinkProbeFirst = QByteArrayLiteral("hard-link probe, first text\n");
const QByteArray kHardLinkProbeSecond = QByteArrayLiteral("hard-link probe, other text\n");

constexpr const char* kSystemVolumesDataRow = "/System/Volumes/Data/";
constexpr int kExcludeRowCapacity = 500; // rows of the shared table
constexpr int kExcludeLineLimit = 499;   // bytes a row takes (the 501-byte rows keep room for NUL)

// Guards the values declared below it. The mutex is not recursive, so code that holds it must not
// call logFileName(), systemExcludeList() or another function that takes it. Most holders just
// copy or assign; privateFolderIn() also keeps it while it makes and removes folders, so that two
// threads cannot both make one.
QMutex g_stateLock;
QString g_logFileName;
QStringList g_systemExcludes;
IPathUtil::AdminCommandRunner g_adminRunner;

// The private folder made inside a custom temporary folder, per custom folder.
QString g_customPrivateBase;
QString g_customPrivateFolder;

QString envPath(const char* name)
{
    const QByteArray value = qgetenv(name);
    // An unset variable and one set to nothing give the same null string, so callers need a single
    // isEmpty() test.
    return value.isEmpty() ? QString() : QFile::decodeName(value);
}

// MV_HOME goes before the home, data and config folders the system reports. It is read anew on
// each call, so nothing derived from it may be cached across a change.
QString homeOverride() { return envPath("MV_HOME"); }

// The older macOS products kept their folders under "/Users/<login>".
QString legacyUsersHome()
{
    const QString over = homeOverride();
    if (!over.isEmpty())
        return over;
    return QStringLiteral("/Users/") + IPathUtil::realLoginName();
}

fs::path nativePath(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }
QString fromNative(const fs::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.string())); }

// True when child is base or lies below it, as whole path components.
bool isSameOrInside(const QString& child, const QString& base)
{
    if (base.isEmpty() || child.isEmpty())
        return false;
    // The root needs its own case: adding a slash to "/" would give "//", which no clean path
    // starts with. For other bases the added slash keeps whole components, so "/Users/ann" lies
    // inside "/Users" but "/Users2" does not.
    if (child == base || base == QLatin1String("/"))
        return child.startsWith(QLatin1Char('/')) || child == base;
    return child.startsWith(base + QLatin1Char('/'));
}

// Canonical form of a path whose last components may not exist yet.
QString canonicalOrClean(const QString& path)
{
    // Walks up until a folder exists, resolves that one and puts the missing names back. With
    // "/a/b" a link to "/x" and nothing below it, "/a/b/c/d" collects "d", then "c", and becomes
    // "/x/c/d".
    QString clean = QDir::cleanPath(QDir(path).absolutePath());
    QStringList tail;
    QString head = clean;
    while (!head.isEmpty()) {
        const QString canon = QFileInfo(head).canonicalFilePath();
        if (!canon.isEmpty()) {
            QString result = canon;
            // The names were collected from the end of the path, so they are added back in
            // reverse. The slash is left out when the resolved part is "/" itself, which would
            // otherwise give "//".
            for (auto it = tail.crbegin(); it != tail.crend(); ++it)
                result += (result.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + *it;
            return result;
        }
        const qsizetype slash = head.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            break;
        tail.append(head.mid(slash + 1));
        head = slash == 0 ? QStringLiteral("/") : head.left(slash);
        // Going up from "/" gives "/" again, so without this exit the loop would not end if even
        // the root could not be resolved.
        if (head == QLatin1String("/") && QFileInfo(head).canonicalFilePath().isEmpty())
            break;
    }
    return clean;
}

// Copies the content of one folder into another (which exists). Symbolic links are copied as links;
// sockets and pipes are skipped.
bool copyFolderContent(const QString& from, const QString& to)
{
    const QFileInfo info(from);
    // Listing an unreadable folder gives an empty list, not an error; without this test it would
    // be taken for an empty folder and the copy reported as complete.
    if (!info.isReadable() || !info.isExecutable())
        return false;
    const QFileInfoList entries =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        // Tested before isDir() and isFile(), which follow links: a link to a folder would
        // otherwise be copied as that folder's content, and a link to its own parent would recurse
        // without end.
        if (entry.isSymLink()) {
            std::error_code ec;
            fs::copy_symlink(nativePath(entry.filePath()), nativePath(target), ec);
            if (ec)
                return false;
        } else if (entry.isDir()) {
            // Fails when the name is already there, as QFile::copy() does below, so the target is
            // expected to start empty. What was copied before a failure stays; the caller has to
            // clean it up.
            if (!QDir().mkdir(target))
                return false;
            QFile::setPermissions(target, entry.permissions());
            if (!copyFolderContent(entry.filePath(), target))
                return false;
        } else if (entry.isFile()) {
            if (!QFile::copy(entry.filePath(), target))
                return false;
        }
    }
    return true;
}

// Removes a tree without following symbolic links; on failure *failed is the entry that resisted.
bool removeTree(const fs::path& path, fs::path* failed, std::error_code* ec)
{
    // Looks at the entry itself, not at what a link points to, so a link to a folder is removed as
    // a link and the folder behind it keeps its content.
    const fs::file_status status = fs::symlink_status(path, *ec);
    if (*ec) {
        // An entry that is already gone counts as removed, which also lets callers pass a path
        // that may not exist.
        if (*ec == std::errc::no_such_file_or_directory) {
            ec->clear();
            return true;
        }
        *failed = path;
        return false;
    }
    if (fs::is_directory(status)) {
        fs::directory_iterator it(path, *ec);
        for (; !*ec && it != fs::directory_iterator(); it.increment(*ec)) {
            // Passed up without touching *failed, so the caller gets the innermost entry and not
            // the folder that contains it.
            if (!removeTree(it->path(), failed, ec))
                return false;
        }
        if (*ec) {
            *failed = path;
            return false;
        }
    }
    // remove() also answers false when there was nothing to remove; only a set error code makes
    // that a failure.
    if (!fs::remove(path, *ec) && *ec) {
        *failed = path;
        return false;
    }
    return true;
}

QString preferencesFileFor(int version)
{
    return QLatin1String(version >= 1 && version <= 3 ? cnsQV2PrefsFileName : cnsQVPrefsFileName);
}

// A private folder inside a custom temporary folder, made once per folder and removed at exit.
void removeCustomPrivateFolder()
{
    if (!g_customPrivateFolder.isEmpty())
        QDir(g_customPrivateFolder).removeRecursively();
}

// Reuses the folder of the last call while the custom folder is the same and the private one still
// exists; if it was deleted meanwhile, a new one is made. Empty when none can be made, and the
// earlier folder and its record then stay as they were.
QString privateFolderIn(const QString& customFolder)
{
    QMutexLocker lock(&g_stateLock);
    if (g_customPrivateBase == customFolder && QFileInfo(g_customPrivateFolder).isDir())
        return g_customPrivateFolder;
    const QString made = platform::PrivateTemp::makeFolder(QStringLiteral("MellorinVessora."), nullptr, customFolder);
    if (made.isEmpty())
        return {};
    // One registration is enough: the handler looks up the folder's path when the program exits,
    // so it finds whichever folder is current by then.
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(removeCustomPrivateFolder);
    }
    // Moving to another custom folder deletes the previous private folder with everything in it,
    // so temporary paths handed out earlier stop being valid. This comes after the new folder was
    // made, so a failed change loses nothing.
    if (!g_customPrivateFolder.isEmpty() && g_customPrivateBase != customFolder)
        QDir(g_customPrivateFolder).removeRecursively();
    g_customPrivateBase = customFolder;
    g_customPrivateFolder = made;
    return made;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Shared instance

IPathUtil::IPathUtil()
{
    // Each slot starts with the marker text that recentFolder() turns into a null string. The list
    // therefore has its full length from the start, and setRecentFolderPath() can assign by index.
    for (int i = 0; i < kRecentFolderCount; ++i)
        m_recentFolders.append(QLatin1String(recentFolderEnpty));
}

IPathUtil& IPathUtil::shared()
{
    static IPathUtil instance;
    return instance;
}

QString IPathUtil::recentFolder(int slot) const
{
    if (slot < 0 || slot >= kRecentFolderCount)
        return {};
    const QString& value = m_recentFolders.at(slot);
    return value == QLatin1String(recentFolderEnpty) ? QString() : value;
}

void IPathUtil::setRecentFolderPath(int slot, const QString& path)
{
    // A null path is ignored, but an empty one is stored. To make a slot read as unused again,
    // pass the marker recentFolderEnpty.
    if (slot < 0 || slot >= kRecentFolderCount || path.isNull())
        return;
    m_recentFolders[slot] = path;
}

// Computed from the data folder and independent of setWorkspacePath(); the path set there is read
// back through storedWorkspacePath().
QString IPathUtil::workspacePath() const { return currentWorkspacePath(); }

void IPathUtil::setWorkspacePath(const QString& path) { m_currentWorkspacePath = path; }

QString IPathUtil::storedWorkspacePath() const { return m_currentWorkspacePath; }

// ---------------------------------------------------------------------------------------------
// Homes and support folders

QString IPathUtil::realHomeDirectory()
{
    // Tries the override, the user record and then $HOME. With none of them qFatal() ends the
    // program, so a caller does not have to handle an empty home.
    const QString over = homeOverride();
    if (!over.isEmpty())
        return over;
    const QString home = platform::UserAccount::realHomeDirectory();
    if (!home.isEmpty())
        return home;
    // No record for our user id (some containers): the environment is all there is.
    const QString envHome = envPath("HOME");
    if (!envHome.isEmpty()) {
        qCritical("IPathUtil: pw: no user record for the real user; using $HOME");
        return envHome;
    }
    qFatal("IPathUtil: pw");
}

QString IPathUtil::realLoginName()
{
    const QString name = platform::UserAccount::realLoginName();
    if (!name.isEmpty())
        return name;
    // May still be empty when USER is not set either; legacyUsersHome() then returns just
    // "/Users/".
    return envPath("USER");
}

QString IPathUtil::dataHomeDirectory()
{
    // The override wins over whatever folder the platform layer would report: with MV_HOME set to
    // "/tmp/h" the answer is "/tmp/h/.local/share". configHomeDirectory() works the same way with
    // ".config".
    const QString over = homeOverride();
    if (!over.isEmpty())
        return over + QStringLiteral("/.local/share");
    const QString folder = platform::UserAccount::dataHomeDirectory();
    return folder.isEmpty() ? realHomeDirectory() + QStringLiteral("/.local/share") : folder;
}

QString IPathUtil::configHomeDirectory()
{
    const QString over = homeOverride();
    if (!over.isEmpty())
        return over + QStringLiteral("/.config");
    const QString folder = platform::UserAccount::configHomeDirectory();
    return folder.isEmpty() ? realHomeDirectory() + QStringLiteral("/.config") : folder;
}

QString IPathUtil::QV2SupportPathFromAppSupport() { return QStringLiteral("Tindral Software/Quorvin 2"); }

QString IPathUtil::QV3SupportPathFromAppSupport() { return QStringLiteral("Mellorin Vessora"); }

// With MV_HOME set to "/tmp/h", version 4 lies under "/tmp/h/Library/Application Support" and
// version 6 under "/tmp/h/.local/share". An unknown number gives a null string, which the
// workspace functions below take as "no such place". Both parts go into one arg() call, so a "%2"
// inside the home path is not replaced by mistake.
QString IPathUtil::QVSupportPathForVersion(int version)
{
    // Versions 1 to 5 are where earlier products lived on macOS; version 6 is our own workspace.
    switch (version) {
    case 1:
        return QStringLiteral("%1/Library/Application Support/%2").arg(legacyUsersHome(), QV2SupportPathFromAppSupport());
    case 2:
        return QStringLiteral("%1/Library/Containers/com.tindralsoft.QuorvinPro/Data/Library/Application Support/%2")
            .arg(legacyUsersHome(), QV2SupportPathFromAppSupport());
    case 3:
        return QStringLiteral("%1/Library/Containers/com.tindralsoft.QuorvinLite/Data/Library/Application Support/%2")
            .arg(legacyUsersHome(), QV2SupportPathFromAppSupport());
    case 4:
        return QStringLiteral("%1/Library/Application Support/%2").arg(legacyUsersHome(), QV3SupportPathFromAppSupport());
    case 5:
        return QStringLiteral("%1/Library/Containers/com.tindralsoft.Quorvin3/Data/Library/Application Support/%2")
            .arg(legacyUsersHome(), QV3SupportPathFromAppSupport());
    case 6:
        return dataHomeDirectory() + QLatin1Char('/') + QV3SupportPathFromAppSupport();
    default:
        return {};
    }
}

QString IPathUtil::currentWorkspacePath() { return QVSupportPathForVersion(6); }

// Can be called on every start, since folders that exist are skipped. It stops at the first folder
// that cannot be made, leaves those made before it in place, and writes *error in that case alone.
bool IPathUtil::createWorkspaceFolders(QString* error)
{
    const QString workspace = currentWorkspacePath();
    QStringList folders{getPreferencesPath(), workspace};
    for (const char* sub : {cnsBackupProjectsFolder, cnsLogsFolder, cnsSyncProjectsFolder, cnsCloneProjectsFolder})
        folders.append(workspace + QLatin1Char('/') + QLatin1String(sub));
    for (const QString& folder : folders) {
        if (QFileInfo(folder).isDir())
            continue;
        if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
            if (error)
                *error = QVFormat(tr("The folder \"%@\" cannot be created"), folder);
            return false;
        }
    }
    return true;
}

QString IPathUtil::defaultsPath()
{
    // QSettings(organisation "Mellorin", application "Mellorin Vessora") keeps the user defaults here.
    return configHomeDirectory() + QStringLiteral("/Mellorin/Mellorin Vessora.conf");
}

QString IPathUtil::getBackupsPath()
{
    return currentWorkspacePath() + QLatin1Char('/') + QLatin1String(cnsBackupProjectsFolder);
}

QString IPathUtil::getPellwickBackupsPath()
{
    return realHomeDirectory() + QStringLiteral("/Library/Application Support/Pellwick Backuper/Backups");
}

QString IPathUtil::getPreferencesPath() { return configHomeDirectory(); }

QString IPathUtil::getLogFolderPath()
{
    const QVariant custom = ICommon::loadMainPrefValueForKey(QStringLiteral("LogFilesFolder"));
    // The preference counts only if it is a text naming a folder that exists now. If that folder
    // has gone, for example with an unplugged disk, logs go to the workspace folder without an
    // error. Nothing is created here.
    if (custom.typeId() == QMetaType::QString) {
        const QString folder = custom.toString();
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    return currentWorkspacePath() + QLatin1Char('/') + QLatin1String(cnsLogsFolder);
}

QString IPathUtil::logFileName()
{
    QMutexLocker lock(&g_stateLock);
    return g_logFileName;
}

void IPathUtil::setLogFileName(const QString& path)
{
    QMutexLocker lock(&g_stateLock);
    g_logFileName = path;
}

// ---------------------------------------------------------------------------------------------
// Temporary folder and names

QString IPathUtil::getTmpFolderPath()
{
    // The custom folder is used only if the switch could be read, is on, and the folder exists; if
    // a private folder cannot be made inside it, the default root is returned. The path is cleaned
    // first, so "/data/tmp" and "/data/tmp/" share one private folder.
    bool useCustom = false;
    if (ICommon::loadMainPrefValueForKeyToBool(QStringLiteral("UseCustomTmpFolder"), &useCustom) && useCustom) {
        const QString custom = ICommon::loadMainPrefValueForKey(QStringLiteral("CustomTmpFolder")).toString();
        if (!custom.isEmpty() && QFileInfo(custom).isDir()) {
            // A custom folder may be shared: our names live in a private folder made inside it.
            const QString folder = privateFolderIn(QDir::cleanPath(custom));
            if (!folder.isEmpty())
                return folder;
        }
    }
    return platform::PrivateTemp::root();
}

QByteArray IPathUtil::getTmpFolderPath_utf8() { return getTmpFolderPath().toUtf8(); }

QString QVGenerateTempFileName()
{
    return QVGenerateTempFileNameInFolder(IPathUtil::getTmpFolderPath());
}

QString QVGenerateTempFileNameInFolder(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    // The name comes from mkstemp inside our private folder, so no one else can take it meanwhile.
    QString path;
    const int fd = platform::PrivateTemp::makeFile(QStringLiteral("tmp."), QString(), &path, nullptr, folder);
    if (fd < 0)
        return {};
    // QFile takes over the descriptor just to close it. The file is then deleted, so the caller
    // gets a free name and has to create the file itself.
    QFile handle;
    handle.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    handle.close();
    QFile::remove(path);
    return path;
}

QString QVGenerateTempFolder()
{
    const QString folder = IPathUtil::getTmpFolderPath();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return {};
    const QString made = platform::PrivateTemp::makeFolder(QStringLiteral("tmp."), nullptr, folder);
    if (made.isEmpty())
        return {};
    // As with the file names above, the folder is made to find a free name and removed again; the
    // caller creates it.
    QDir().rmdir(made);
    return made;
}

// ---------------------------------------------------------------------------------------------
// Workspaces

bool IPathUtil::isWorkspaceExistsForVersion(int version)
{
    const QString base = QVSupportPathForVersion(version);
    if (base.isEmpty() || !QFileInfo(base).isDir())
        return false;
    // The folder for clone projects is not required, although createWorkspaceFolders() makes it.
    // Folders alone are not enough either: the preferences file must be there too, under the older
    // name for versions 1 to 3.
    for (const char* sub : {cnsBackupProjectsFolder, cnsSyncProjectsFolder, cnsLogsFolder}) {
        if (!QFileInfo(base + QLatin1Char('/') + QLatin1String(sub)).isDir())
            return false;
    }
    return QFileInfo(base + QLatin1Char('/') + preferencesFileFor(version)).isFile();
}

bool IPathUtil::copyWorkspaceFromVersionForVersion(int sourceVersion, int targetVersion)
{
    // Only our own workspace is ever made; the places of earlier products are read, never created.
    if (targetVersion != 6)
        return false;
    const QString source = QVSupportPathForVersion(sourceVersion);
    const QString target = QVSupportPathForVersion(targetVersion);
    if (source.isEmpty() || target.isEmpty())
        return false;
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.isDir() || !sourceInfo.isReadable() || !sourceInfo.isExecutable())
        return false;

    // Replacing a folder with a copy of itself, of its parent or of its child would destroy the source.
    const QString sourceCanon = sourceInfo.canonicalFilePath();
    // The target often does not exist yet, and canonicalFilePath() would then give an empty string
    // that slips through the comparison below. Resolving its existing part also catches a target
    // that reaches the source through a link.
    const QString targetCanon = canonicalOrClean(target);
    if (isSameOrInside(targetCanon, sourceCanon) || isSameOrInside(sourceCanon, targetCanon))
        return false;

    // The copy is staged in the target's parent so that both are normally on one file system and
    // the last step is a plain rename. The parent therefore has to exist first.
    const QString parent = QFileInfo(target).absolutePath();
    if (!QFileInfo(parent).isDir())
        QDir().mkpath(parent);
    if (!QFileInfo(parent).isDir())
        return false;

    // Copy beside the target first: a failed copy leaves the existing target as it was.
    QTemporaryDir staging(parent + QStringLiteral("/.") + QFileInfo(target).fileName() + QStringLiteral(".copy-XXXXXX"));
    // From here each early return lets the destructor delete the staging folder, so a failed
    // attempt leaves no partial copy behind.
    if (!staging.isValid())
        return false;
    QFile::setPermissions(staging.path(), sourceInfo.permissions());
    if (!copyFolderContent(source, staging.path()))
        return false;
    // Versions 1 to 3 name their preferences file differently, so the copy is renamed to what
    // version 6 looks for. If the source holds both names, the older one wins. The source itself
    // is not changed.
    if (sourceVersion >= 1 && sourceVersion <= 3) {
        const QString oldPrefs = staging.path() + QLatin1Char('/') + QLatin1String(cnsQV2PrefsFileName);
        const QString newPrefs = staging.path() + QLatin1Char('/') + QLatin1String(cnsQVPrefsFileName);
        if (QFileInfo::exists(oldPrefs)) {
            if (QFileInfo::exists(newPrefs) && !QFile::remove(newPrefs))
                return false;
            if (!QFile::rename(oldPrefs, newPrefs))
                return false;
        }
    }
    if (!removeFileAtPathComment(target, nullptr))
        return false;
    if (!QDir().rename(staging.path(), target))
        return false;
    // The rename has moved the staging folder away, so there is nothing left at its old path for
    // the destructor to remove.
    staging.setAutoRemove(false);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Bundle places

QString IPathUtil::getLauncherPath()
{
    const platform::Bundle& bundle = platform::Bundle::main();
    if (bundle.bundlePath().isEmpty())
        return {};
    // The path is built without checking that anything is there, unlike snaphotToolPath() below,
    // which answers empty when its file is missing.
    return bundle.loginItemsPath() + QStringLiteral("/MVRLauncher.app");
}

QString IPathUtil::snaphotToolPath()
{
    const platform::Bundle& bundle = platform::Bundle::main();
    if (bundle.bundlePath().isEmpty())
        return {};
    const QString path = bundle.bundlePath() + QStringLiteral("/Contents/Resources/ZADuzi.app/Contents/MacOS/ZADuzi");
    return QFileInfo(path).isFile() ? path : QString();
}

QString IPathUtil::generateUUID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// ---------------------------------------------------------------------------------------------
// Paths and volumes

QString IPathUtil::mountPointForPathAmong(const QString& path, const QStringList& mountPoints)
{
    // Compares text only: links are not resolved, and a relative path has no mount point.
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    const QString clean = QDir::cleanPath(path);
    QString best;
    for (const QString& point : mountPoints) {
        if (point.isEmpty())
            continue;
        const QString root = point == QLatin1String("/") ? point : QDir::cleanPath(point);
        // The longest match wins, because mounts nest. For "/Volumes/Disk/a", both "/" (1
        // character) and "/Volumes/Disk" (13) contain it and the second is taken; "/Volumes/Di" is
        // no match, as it ends inside a name.
        if (isSameOrInside(clean, root) && (best.isEmpty() || root.size() > best.size()))
            best = root;
    }
    return best;
}

QString IPathUtil::mountPointForPath(const QString& path)
{
    platform::MountTable table;
    platform::MountTable::ReadOptions options;
    // Only the mount points are used below, so sizes and devices are not asked for. If the table
    // cannot be loaded the list stays empty and so does the answer.
    options.sizes = false;
    options.devices = false;
    QStringList mountPoints;
    if (table.load(options)) {
        for (const platform::MountInfo& entry : table.entries())
            mountPoints.append(entry.mountPoint);
    }
    return mountPointForPathAmong(path, mountPoints);
}

QString QVMountPointForPath(const QString& path) { return IPathUtil::mountPointForPath(path); }

bool IPathUtil::isFirmLinkPath(const QString& path)
{
    if (path.isEmpty())
        return false;
    // A path without a leading slash is read as starting at the root, so "Users/ann" counts as
    // "/Users/ann" and matches. The disk is not consulted, so the path need not exist.
    const QString absolute =
        QDir::cleanPath(path.startsWith(QLatin1Char('/')) ? path : QStringLiteral("/") + path);
    for (int i = 0; i < firmLinkCount; ++i) {
        if (isSameOrInside(absolute, QLatin1String(firmLinkList[i])))
            return true;
    }
    return false;
}

bool IPathUtil::isPathExistsDir(const QString& path, bool* isDirectory)
{
    const QFileInfo info(path);
    // exists() follows links, so a link whose target is gone is reported as missing.
    const bool exists = !path.isEmpty() && info.exists();
    if (isDirectory)
        *isDirectory = exists && info.isDir();
    return exists;
}

// Tries it out with a real file and a second name for it, then checks that both names lead to the
// same data. *comment is filled when the folder is not writable or the link is refused; other
// failures leave it empty.
bool IPathUtil::isFolderSupportHardLinksWithComment(const QString& folder, QString* comment)
{
    if (comment)
        comment->clear();
    if (!isPathExistsDir(folder))
        return false;
    if (!platform::HardLinks::isWritable(folder)) {
        if (comment)
            *comment = QStringLiteral("no writable");
        return false;
    }
    // A fresh UUID as the name keeps the probe from touching a file that is already in the folder.
    const QString file = folder + QLatin1Char('/') + generateUUID();
    if (!platform::HardLinks::createEmptyFile(file))
        return false;
    // The file has its bytes before it gets its second name: what a client caches of that name's
    // size is then already the size of the test below.
    if (!platform::HardLinks::writeAt(file, kHardLinkProbeFirst)) {
        platform::HardLinks::removeName(file);
        return false;
    }
    const QString link = file + QStringLiteral("_hardlink");
    QString error;
    if (!platform::HardLinks::link(file, link, &error)) {
        platform::HardLinks::removeName(file);
        if (comment)
            *comment = error;
        return false;
    }
    platform::FileIdentity a, b;
    bool same = platform::HardLinks::identity(file, &a) && platform::HardLinks::identity(link, &b) && a == b;
    // A FUSE file system (sshfs) may number each name on its own: then the data tells. What is
    // written through one name must be read through the other, as a copy would never show it.
    if (!same)
        same = platform::HardLinks::writeAt(file, kHardLinkProbeSecond)
            && platform::HardLinks::readStart(link, kHardLinkProbeSecond.size()) == kHardLinkProbeSecond;
    // Both names have to go: removing one of two hard links leaves the data under the other.
    platform::HardLinks::removeName(file);
    platform::HardLinks::removeName(link);
    return same;
}

bool IPathUtil::isFolderSupportUserAttributes(const QString& folder)
{
    const QString file = folder + QLatin1Char('/') + generateUUID();
    if (!platform::HardLinks::createEmptyFile(file))
        return false;
    // Written and read back: a file system may take the call and keep nothing.
    QByteArray value;
    const bool kept = platform::HardLinks::setUserAttribute(file, QByteArrayLiteral("mellorin.probe"), QByteArrayLiteral("1"))
                      && platform::HardLinks::userAttribute(file, QByteArrayLiteral("mellorin.probe"), &value)
                      && value == "1";
    platform::HardLinks::removeName(file);
    return kept;
}

// ---------------------------------------------------------------------------------------------
// System exclude list

QStringList IPathUtil::systemExcludeListFromText(const QString& text, int type)
{
    // For these types one row is kept free for the entry added at the end, so the total stays
    // within 500: from 600 short lines, type 1 takes 499 and adds its own, while type 2 takes 500.
    const bool addsDataRow = type == 1 || type == 4;
    const int capacity = addsDataRow ? kExcludeRowCapacity - 1 : kExcludeRowCapacity;
    QStringList rows;
    if (!text.isEmpty()) {
        QStringList lines = text.split(QLatin1Char('\n'));
        if (text.endsWith(QLatin1Char('\n')))
            lines.removeLast(); // a final line feed ends the last line, it does not start another
        for (const QString& line : lines) {
            // The limit is in UTF-8 bytes, so 250 two-byte letters (500 bytes) are too long. Such
            // a line ends the reading: it and the lines after it are dropped, not just skipped.
            // Empty lines in between are kept as rows.
            if (rows.size() >= capacity || line.toUtf8().size() > kExcludeLineLimit)
                break;
            rows.append(line);
        }
    }
    if (addsDataRow)
        rows.append(QLatin1String(kSystemVolumesDataRow));
    return rows;
}

// A missing or unreadable resource counts as empty text, leaving no rows or just the fixed one.
// The result also replaces the list that systemExcludeList() returns, whatever type that was made
// for. The lock is taken after the file has been read, so other threads do not wait for the disk.
QStringList IPathUtil::systemExcludeListWithType(int type)
{
    QString text;
    const QString resource = platform::Bundle::main().pathForResource(QStringLiteral("ParamProc.plist"));
    QVariantMap params;
    if (!resource.isEmpty() && platform::PropertyList::readDictionary(resource, &params))
        text = params.value(QStringLiteral("clone_system_excludes")).toString();
    const QStringList rows = systemExcludeListFromText(text, type);
    QMutexLocker lock(&g_stateLock);
    g_systemExcludes = rows;
    return rows;
}

QStringList IPathUtil::systemExcludeList()
{
    QMutexLocker lock(&g_stateLock);
    return g_systemExcludes;
}

void IPathUtil::systemExcludeListClear()
{
    QMutexLocker lock(&g_stateLock);
    g_systemExcludes.clear();
}

// ---------------------------------------------------------------------------------------------
// File operations

bool IPathUtil::removeFileAtPathComment(const QString& path, QString* comment)
{
    if (path.isEmpty())
        return false;
    fs::path failed;
    std::error_code ec;
    if (removeTree(nativePath(path), &failed, &ec))
        return true;
    if (comment) {
        // For missing rights the text names the entry that resisted, which may lie deep inside the
        // tree; other errors give the system's own text. On success *comment is left as it was.
        if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
            *comment = QVFormat(tr("(%@) This may be solved using admin access."), fromNative(failed));
        else
            *comment = platform::HardLinks::errorText(ec.value());
    }
    return false;
}

bool IPathUtil::removeToTrashFileAtPathComment(const QString& path, QString* comment)
{
    if (path.isEmpty())
        return false;
    // Nothing there means nothing to do. The link test is needed because exists() is false for a
    // link with a missing target, and that link should still go to the trash.
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        return true;
    QFile file(path);
    if (file.moveToTrash())
        return true;
    if (comment)
        *comment = file.errorString();
    return false;
}

namespace {
// Owner fixes run through the privileged runner with a card of their own; nobody reads their output.
bool runAsAdministratorWithoutWaiting(const QStringList& arguments, bool wait)
{
    IProcessCard card;
    int fd = 0;
    if (!QVExecutor::execCommand(arguments, true, wait, &card, &fd, nullptr))
        return false;
    // The descriptor starts at 0, so only one that was really filled in is closed; closing 0 would
    // shut standard input.
    if (fd > 0)
        ::close(fd);
    return true;
}
} // namespace

void IPathUtil::setAdminCommandRunner(AdminCommandRunner runner)
{
    // Setting an empty runner brings back the built-in one, as fixOwnerForDirectory() falls back
    // to it.
    QMutexLocker lock(&g_stateLock);
    g_adminRunner = std::move(runner);
}

void IPathUtil::fixOwnerForFile(const QString& path, bool usedAdminPrivileges)
{
    if (path.isEmpty() || !usedAdminPrivileges)
        return;
    // The real ids are used because with raised rights the effective user can be root, and the
    // file would then stay root's.
    const uid_t user = platform::UserAccount::realUserId();
    const gid_t group = platform::UserAccount::realGroupId();
    // An owner change that changes nothing still touches the file (its change time, its set-id bits).
    uid_t owner = 0;
    gid_t ownerGroup = 0;
    // If the present owner cannot be read, the change is still attempted.
    if (platform::FileOwner::get(path, &owner, &ownerGroup) && owner == user && ownerGroup == group)
        return;
    // A failure leaves owner and group as they were; nothing is reported.
    platform::FileOwner::set(path, user, group);
}

void IPathUtil::fixOwnerForDirectory(const QString& path)
{
    if (path.isEmpty())
        return;
    // The runner is copied under the lock and called after it is released, so a slow runner holds
    // up nobody and may itself use functions that take the lock.
    AdminCommandRunner runner;
    {
        QMutexLocker lock(&g_stateLock);
        runner = g_adminRunner;
    }
    if (!runner)
        runner = runAsAdministratorWithoutWaiting;
    // Numeric ids need no name lookup: for user 1000 and group 1000 the command is "/bin/chown -R
    // 1000:1000 -- path". The last argument of the call asks not to wait, so ownership may still
    // be changing when this returns, and the result is not reported.
    const QString owner = QStringLiteral("%1:%2").arg(platform::UserAccount::realUserId()).arg(platform::UserAccount::realGroupId());
    // "--" ends the options: the path is one argument whatever it begins with.
    runner({QStringLiteral("/bin/chown"), QStringLiteral("-R"), owner, QStringLiteral("--"), path}, false);
}
