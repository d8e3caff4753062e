/*
 * Turns a share URL into a mount on a folder of its own, and a mount table entry back into a share
 * URL. Mounting goes in a fixed order: the scheme and address are checked, a folder is made, the
 * scheme's mounter builds a command, the command runs, and the mount table has the last word on
 * success. A failure after the folder was made removes it again if nothing is mounted there. Once
 * a command is built, its credentials file is removed and its standard input wiped on each way
 * out. No state is kept between calls.
 */
#include "NetworkMounts.h"

#include "AfpMounter.h"
#include "NfsMounter.h"
#include "SftpMounter.h"
#include "SmbMounter.h"

#include "platform/FileAccess.h"
#include "platform/MountPoints.h"
#include "platform/ProcessRunner.h"
#include "platform/SecretWipe.h"
#include "platform/SystemTools.h"
#include "platform/UserAccount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// mounterForScheme hands out pointers to these constants, so callers never own or delete a
// mounter.
const SmbMounter g_smb;
const NfsMounter g_nfs;
const SftpMounter g_sftp;
const AfpMounter g_afp;

QString cleanFolder(const QString& path)
{
    // An empty path stays empty, which removeMountFolder relies on to refuse it.
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

QString firstLine(const QByteArray& bytes)
{
    // Trimmed before the search, so leading blank lines do not count: "\n\nerror\nhint" gives
    // "error".
    const QString text = QString::fromLocal8Bit(bytes).trimmed();
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    return end < 0 ? text : text.left(end).trimmed();
}

// The last few lines a tool wrote, where its reason for failing stands.
QString lastLines(const QByteArray& bytes)
{
    constexpr qsizetype kLines = 3;
    QStringList lines;
    for (const QString& line : QString::fromLocal8Bit(bytes).split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            lines.append(line.trimmed());
    }
    // With five lines the start is 5 - 3 = 2; with two it would be -1, so qMax holds it at 0 and
    // both are kept.
    return lines.mid(qMax<qsizetype>(0, lines.size() - kLines)).join(QLatin1Char('\n'));
}

// "key=value" of a mount's options.
QString optionValue(const QString& options, const QString& key)
{
    // The "=" belongs to the prefix, so "port" matches "port=1445" but not "portable=1"; the first
    // match wins.
    const QString prefix = key + QLatin1Char('=');
    for (const QString& option : options.split(QLatin1Char(','))) {
        if (option.startsWith(prefix))
            return option.mid(prefix.size());
    }
    return QString();
}

// The parts come in decoded and are encoded once here, so a share named "50%" ends as "50%25" in
// the URL. A negative port leaves the port out.
QString makeURL(const QString& scheme, const QString& user, const QString& host, int port, const QString& path)
{
    QUrl url;
    url.setScheme(scheme);
    if (!user.isEmpty())
        url.setUserName(user, QUrl::DecodedMode);
    url.setHost(host, QUrl::DecodedMode);
    if (port >= 0)
        url.setPort(port);
    // A URL with a host needs a path that starts with a slash, or QUrl treats it as invalid.
    url.setPath(path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path, QUrl::DecodedMode);
    return url.toString(QUrl::FullyEncoded);
}

// "host:path", "[v6]:path" of nfs and sshfs sources; false when the text has no such form.
bool splitHostColonPath(const QString& source, QString* host, QString* path)
{
    qsizetype colon = -1;
    // An IPv6 address has colons of its own, so the separator is the one right after the bracket:
    // "[fe80::1]:/srv" has it at index 9 and gives host "fe80::1" and path "/srv".
    if (source.startsWith(QLatin1Char('['))) {
        const qsizetype close = source.indexOf(QLatin1Char(']'));
        if (close < 0 || close + 1 >= source.size() || source.at(close + 1) != QLatin1Char(':'))
            return false;
        *host = source.mid(1, close - 1);
        colon = close + 1;
    } else {
        colon = source.indexOf(QLatin1Char(':'));
        // Refuses both a text without a colon (-1) and one with nothing before it (0).
        if (colon <= 0)
            return false;
        *host = source.left(colon);
    }
    *path = source.mid(colon + 1);
    return !host->isEmpty();
}

// Runs a system tool as root through asRoot; false, with the reason, when it did not run or failed.
bool runAsRoot(const NetworkMounts::AsRoot& asRoot, const QString& tool, const QStringList& arguments, QString* reason)
{
    ProcessRequest procRequest(SystemTools::path(tool), arguments);
    // A program that is not an absolute path counts as not found; it is refused before asRoot is
    // asked for rights.
    if (!procRequest.program.startsWith(QLatin1Char('/'))) {
        *reason = tool + QStringLiteral(" is not installed");
        return false;
    }
    // asRoot takes the request by reference and may rewrite it, so it has to come before the run.
    if (!asRoot(procRequest, reason))
        return false;
    const RunResult run = ProcessRunner::run(procRequest, 60000);
    if (run.success())
        return true;
    *reason = firstLine(run.err.isEmpty() ? run.out : run.err);
    // A tool may fail without a word; the reason then comes from its exit state, or from the start
    // error when it never ran.
    if (reason->isEmpty())
        *reason = run.started() ? run.result.describe() : run.startError;
    return false;
}

// A folder that only root may change, all the way up: nothing below it can be swapped under a tool
// that root runs there.
bool isRootsFolder(const QString& path)
{
    // Walks up one parent at a time: "/media/user", "/media", "/". One folder that fails the test
    // fails the whole path. The path must be absolute, as only "/" ends the walk with true.
    for (QString folder = QDir::cleanPath(path);; folder = QFileInfo(folder).path()) {
        struct stat st = {};
        // lstat does not follow links, so a symbolic link anywhere on the way is no directory here
        // and is refused.
        if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0
            || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return false;
        if (folder == QLatin1String("/"))
            return true;
    }
}

// A folder that an earlier mount of the program left behind (the share was unmounted by hand):
// empty, the user's, nothing mounted on it. It is taken again rather than left for ever.
bool isLeftMountFolder(const QString& folder)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode)
        || st.st_uid != UserAccount::realUserId() || MountPoints::isMountPoint(folder))
        return false;
    // Hidden and system entries count as content, so a folder holding just a dot file is not taken
    // again.
    return QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The folder to mount on, below base: made by the user, or, in a mount root that only root may write
// (/media/<login> is root's), made by root and handed to the user. *byRoot tells which.
bool makeMountFolder(const QString& base, const QString& name, const NetworkMounts::AsRoot& asRoot, QString* folder,
                     bool* byRoot, ShareMountResult* result)
{
    *byRoot = false;
    // The order matters: mkpath makes a missing base first, and also succeeds when it is already
    // there. access() asks for the real user, not the effective one.
    const bool userWrites = QDir().mkpath(base) && FileAccess::isPlainFolder(base)
                            && ::access(QFile::encodeName(base).constData(), W_OK | X_OK) == 0;
    if (!userWrites) {
        QString why;
        // A process that is already root, or has no asRoot, has no higher rights to turn to.
        if (::geteuid() == 0 || !asRoot) {
            why = QStringLiteral("the mount root cannot be made: ") + base;
        } else if (!QFileInfo(base).isDir()
                   && !runAsRoot(asRoot, QStringLiteral("mkdir"), {QStringLiteral("-p"), QStringLiteral("--"), base}, &why)) {
            // Root works in the base only if nobody else can change it or its parents; the user
            // still needs search permission to reach the folder inside it.
            why = QStringLiteral("the mount root cannot be made: ") + base + QStringLiteral(": ") + why;
        } else if (!isRootsFolder(base) || ::access(QFile::encodeName(base).constData(), X_OK) != 0) {
            why = QStringLiteral("the mount root is neither the user's nor only root's: ") + base;
        } else {
            *byRoot = true;
        }
        if (!*byRoot) {
            result->errorCode = EACCES;
            result->errorText = why;
            return false;
        }
    }
    // Tries "share", "share-1" and so on up to "share-999". Only a name that is already taken
    // leads to the next one.
    for (int n = 0; n < 1000; ++n) {
        const QString candidate = base + QLatin1Char('/') + (n == 0 ? name : name + QStringLiteral("-%1").arg(n));
        bool exists = false;
        QString error;
        if (!*byRoot) {
            if (FileAccess::makeFolder(candidate, 0700, &exists, &error)) {
                *folder = candidate;
                return true;
            }
        } else {
            struct stat st = {};
            exists = ::lstat(QFile::encodeName(candidate).constData(), &st) == 0;
            if (!exists) {
                // mkdir refuses a name that is there by now: the next name is tried.
                if (runAsRoot(asRoot, QStringLiteral("mkdir"), {QStringLiteral("-m"), QStringLiteral("0700"),
                                                                QStringLiteral("--"), candidate}, &error)) {
                    // Made with mode 0700 and then given to the real user, who could not enter it
                    // while it is root's.
                    const QString owner = QStringLiteral("%1:%2").arg(UserAccount::realUserId()).arg(UserAccount::realGroupId());
                    if (runAsRoot(asRoot, QStringLiteral("chown"), {QStringLiteral("--"), owner, candidate}, &error)) {
                        *folder = candidate;
                        return true;
                    }
                    // The new folder is taken back after a failed chown. The separate text keeps
                    // the chown error for the result, and exists is still false, so the loop ends
                    // below.
                    QString ignored;
                    runAsRoot(asRoot, QStringLiteral("rmdir"), {QStringLiteral("--"), candidate}, &ignored);
                } else {
                    // Tells a name taken since the first look from a mkdir that failed for another
                    // reason.
                    exists = ::lstat(QFile::encodeName(candidate).constData(), &st) == 0;
                }
            }
        }
        // The name is free and still no folder came of it, so another name would fare no better.
        if (!exists) {
            result->errorCode = EACCES;
            result->errorText = QStringLiteral("no folder to mount on: ") + error;
            return false;
        }
        // The name is taken, but perhaps by a leftover of the user's; this keeps the numbers from
        // growing with each mount.
        if (isLeftMountFolder(candidate)) {
            *folder = candidate;
            return true;
        }
    }
    result->errorCode = EEXIST;
    result->errorText = QStringLiteral("no free folder name below the mount root");
    return false;
}

// Removes the empty folder made for a mount, as root when root made it.
void removeMountFolderMadeBy(const QString& folder, bool byRoot, const NetworkMounts::AsRoot& asRoot)
{
    // Tried as the user first, and root is asked only for a folder it made. rmdir refuses a folder
    // with content, so no files are lost on either way.
    if (FileAccess::removeEmptyFolder(folder) || !byRoot || !asRoot)
        return;
    QString ignored;
    runAsRoot(asRoot, QStringLiteral("rmdir"), {QStringLiteral("--"), folder}, &ignored);
}

} // namespace

QString NetworkMounts::mountRoot()
{
    const QByteArray overridden = qgetenv("MV_MOUNT_ROOT");
    if (!overridden.isEmpty())
        return QDir::cleanPath(QFile::decodeName(overridden));
    const QString login = UserAccount::realLoginName();
    // Without a login name the user id stands in, as in "/media/1000".
    return QStringLiteral("/media/") + (login.isEmpty() ? QString::number(UserAccount::realUserId()) : login);
}

// Case does not matter, and "cifs" shares the mounter of "smb". Callers must check for null.
const ShareMounter* NetworkMounts::mounterForScheme(const QString& scheme)
{
    const QString lower = scheme.toLower();
    if (lower == QLatin1String("smb") || lower == QLatin1String("cifs"))
        return &g_smb;
    if (lower == QLatin1String("nfs"))
        return &g_nfs;
    if (lower == QLatin1String("sftp"))
        return &g_sftp;
    if (lower == QLatin1String("afp"))
        return &g_afp;
    return nullptr;
}

QString NetworkMounts::folderNameForShare(const ShareAddress& address)
{
    // "/data/photos" gives "photos"; a path ending in a slash gives an empty part, and the host is
    // used instead.
    QString name = address.path.section(QLatin1Char('/'), -1);
    // "~" is the home folder of an sftp share.
    if (name.isEmpty() || name == QLatin1String("~"))
        name = address.host;
    // No hidden folder, and no "." or "..".
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    // A name made of dots alone, such as "...", is empty by now.
    if (name.isEmpty())
        name = QStringLiteral("share");
    // With the longest suffix of makeMountFolder, "-999", a name has at most 124 characters.
    return name.left(120);
}

ShareMountResult NetworkMounts::mountShare(const QString& url, int timeoutMs, const QString& root, const AsRoot& asRoot)
{
    ShareMountResult result;
    // Filled in before any check, so that a refused URL still has host and path for messages.
    ShareAddress::hostAndPathOfURL(url, &result.host, &result.path);

    const ShareMounter* mounter = mounterForScheme(ShareAddress::schemeOfURL(url));
    if (!mounter) {
        result.errorCode = EPROTONOSUPPORT;
        result.errorText = QStringLiteral("no mounter for this kind of URL");
        return result;
    }
    // A scheme with no client here is refused before anything else is looked at.
    if (mounter->scheme() == QLatin1String("afp")) {
        ShareMountCommand none;
        mounter->buildCommand(ShareAddress(), QString(), &none, &result.errorCode, &result.errorText);
        return result;
    }
    QString reason;
    std::optional<ShareAddress> address = ShareAddress::parse(url, &reason);
    if (!address) {
        result.errorCode = EINVAL;
        result.errorText = QStringLiteral("share URL refused: ") + reason;
        return result;
    }

    const QString base = root.isEmpty() ? mountRoot() : cleanFolder(root);
    QString folder;
    bool byRoot = false;
    // makeMountFolder fills in the error itself; what is left here is to wipe the parsed password.
    if (!makeMountFolder(base, folderNameForShare(*address), asRoot, &folder, &byRoot, &result)) {
        address->wipePassword();
        return result;
    }

    ShareMountCommand command;
    const bool built = mounter->buildCommand(*address, folder, &command, &result.errorCode, &result.errorText);
    // Wiped before the outcome is looked at, so both ways on from here are covered.
    address->wipePassword();
    if (!built) {
        removeMountFolderMadeBy(folder, byRoot, asRoot);
        return result;
    }
    // The command is already built at this point, so its credentials file may exist and has to go
    // along with the folder.
    if (!command.procRequest.program.startsWith(QLatin1Char('/'))) {
        if (!command.credentialsFile.isEmpty())
            FileAccess::removeFile(command.credentialsFile);
        wipeSecret(command.procRequest.standardInput);
        removeMountFolderMadeBy(folder, byRoot, asRoot);
        result.errorCode = ENOENT;
        result.errorText = command.procRequest.program + QStringLiteral(" is not installed");
        return result;
    }
    // Only the mount tool's own need for root counts here; a folder made by root does not make an
    // sftp tool run as root.
    if (mounter->needsRoot() && asRoot) {
        QString why;
        if (!asRoot(command.procRequest, &why)) {
            if (!command.credentialsFile.isEmpty())
                FileAccess::removeFile(command.credentialsFile);
            wipeSecret(command.procRequest.standardInput);
            removeMountFolderMadeBy(folder, byRoot, asRoot);
            result.errorCode = EPERM;
            result.errorText = why.isEmpty() ? QStringLiteral("no administrator rights to mount the share") : why;
            return result;
        }
    }
    RunResult run = ProcessRunner::run(command.procRequest, timeoutMs);
    // The tool has ended or was given up, so its input and credentials file are no longer needed.
    // Removing the file before the run would leave the tool without its password.
    wipeSecret(command.procRequest.standardInput);
    if (!command.credentialsFile.isEmpty())
        FileAccess::removeFile(command.credentialsFile);

    if (!run.started()) {
        result.errorCode = run.startErrorCode ? run.startErrorCode : ENOENT;
        result.errorText = run.startError;
    } else if (run.timedOut) {
        result.errorCode = ETIMEDOUT;
        result.errorText = QStringLiteral("the mount tool did not answer in time");
    } else if (!run.result.success()) {
        // An exit status is passed on as it is and is not an errno value; a tool ended by a signal
        // has none and gives EINTR.
        result.errorCode = run.result.exitedNormally() ? run.result.exitCode : EINTR;
        result.errorText = firstLine(run.err.isEmpty() ? run.out : run.err);
        if (result.errorText.isEmpty())
            result.errorText = run.result.describe();
        result.toolSaid = lastLines(run.err.isEmpty() ? run.out : run.err);
    } else if (!MountPoints::isMountPoint(folder)) {
        // Exit status 0 alone is not enough: without this check the caller would write into the
        // plain folder on the local disk.
        result.errorCode = EIO;
        result.errorText = QStringLiteral("the mount tool reported success, but nothing is mounted");
    } else {
        result.ok = true;
        result.mountPoint = folder;
        return result;
    }
    // A timed-out tool may still have mounted late: only an empty folder with nothing on it goes.
    if (!MountPoints::isMountPoint(folder))
        removeMountFolderMadeBy(folder, byRoot, asRoot);
    return result;
}

bool NetworkMounts::removeMountFolder(const QString& mountPoint, const AsRoot& asRoot)
{
    const QString folder = cleanFolder(mountPoint);
    // The parent must be the mount root itself: "/media/user/share" passes,
    // "/media/user/share/sub" does not, nor does a folder below another root given to mountShare.
    if (folder.isEmpty() || QFileInfo(folder).path() != mountRoot() || MountPoints::isMountPoint(folder))
        return false;
    if (FileAccess::removeEmptyFolder(folder))
        return true;
    // A folder that root made in root's mount root goes as root, and only when empty.
    if (!asRoot || ::geteuid() == 0 || !isRootsFolder(mountRoot()))
        return false;
    QString ignored;
    return runAsRoot(asRoot, QStringLiteral("rmdir"), {QStringLiteral("--"), folder}, &ignored);
}

QString NetworkMounts::urlForMount(const MountInfo& mount)
{
    const QString type = mount.fsType;
    const QString source = mount.source;
    const QUrl asURL(source, QUrl::StrictMode);
    // The host test matters for NFS: "server:/export" also parses as a URL, with scheme "server"
    // but no host, and has to go on to the branches below.
    if (asURL.isValid() && !asURL.scheme().isEmpty() && !asURL.host().isEmpty() && source.contains(QLatin1String("://"))) {
        QUrl clean = asURL;
        // The result may be shown or stored, so a password in the source is dropped; the user name
        // stays.
        clean.setPassword(QString());
        return clean.toString(QUrl::FullyEncoded);
    }
    if (type == QLatin1String("cifs") || type == QLatin1String("smb3") || type == QLatin1String("smbfs")) {
        QString unc = source;
        // Both "\\\\server\\share" and "//server/share" forms are read alike from here on.
        unc.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!unc.startsWith(QLatin1String("//")))
            return QString();
        const QString rest = unc.mid(2);
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        const QString host = slash < 0 ? rest : rest.left(slash);
        // The path keeps its slash: "//server/share/dir" gives "server" and "/share/dir"; without
        // a second slash it is empty.
        const QString path = slash < 0 ? QString() : rest.mid(slash);
        if (host.isEmpty())
            return QString();
        QString user = optionValue(mount.superOptions, QStringLiteral("username"));
        const QString domain = optionValue(mount.superOptions, QStringLiteral("domain"));
        // SMB URLs carry the domain before the user, as in "WORK;guest".
        if (!user.isEmpty() && !domain.isEmpty())
            user = domain + QLatin1Char(';') + user;
        bool portOk = false;
        const int port = optionValue(mount.superOptions, QStringLiteral("port")).toInt(&portOk);
        // 445 is the standard SMB port and is left out, so the same share gives the same URL with
        // or without the option.
        return makeURL(QStringLiteral("smb"), user, host, portOk && port != 445 ? port : -1, path);
    }
    if (type == QLatin1String("nfs") || type == QLatin1String("nfs4")) {
        QString host, path;
        if (!splitHostColonPath(source, &host, &path))
            return QString();
        return makeURL(QStringLiteral("nfs"), QString(), host, -1, path);
    }
    if (type == QLatin1String("fuse.sshfs") || type == QLatin1String("sshfs")) {
        QString text = source;
        QString user;
        QString path;
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        const qsizetype at = text.indexOf(QLatin1Char('@'));
        // An "@" counts only before the first colon: in "user@host:/a" it ends the user name, in
        // "host:/a@b" it belongs to the path.
        if (at > 0 && (colon < 0 || at < colon)) {
            user = text.left(at);
            text = text.mid(at + 1);
        }
        QString host;
        if (!splitHostColonPath(text, &host, &path))
            return QString();
        // A relative path is the server's home folder and below it: "host:backup" is not "/backup".
        if (!path.startsWith(QLatin1Char('/')))
            path = path.isEmpty() ? QStringLiteral("/~") : QStringLiteral("/~/") + path;
        return makeURL(QStringLiteral("sftp"), user, host, -1, path);
    }
    return QString();
}

} // namespace platform
