#include "IProcController.h"

#include "CBFileNameCodec.h"

#include "IPathUtil.h"
#include "IProcControllerRootedRun.h"
#include "QVAdminRights.h"

#include "platform/AtomicFile.h"
#include "platform/HardLinks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

using iproc::RootedRun;
using iproc::runRooted;

void setComment(QString* comment, const QString& text)
{
    if (comment)
        *comment = text;
}

QString errnoText(int code) { return QString::fromLocal8Bit(::strerror(code)); }

// A system tool by its fixed place: a tool run as root is never looked up in the user's PATH.
QString systemTool(const char* name)
{
    for (const char* dir : {"/usr/bin/", "/bin/"}) {
        const QString path = QString::fromLatin1(dir) + QString::fromLatin1(name);
        if (::access(fileNameToBytes(path).constData(), X_OK) == 0)
            return path;
    }
    return QStringLiteral("/usr/bin/") + QString::fromLatin1(name);
}

// Runs the tool as root: whether it ran and succeeded; a tool that ran and failed leaves its error
// output in comment.
bool runRootedWithComment(const QStringList& arguments, QString* comment)
{
    const RootedRun run = runRooted(arguments);
    if (!run.started)
        return false;
    if (run.run.success())
        return true;
    setComment(comment, run.errorText());
    return false;
}

// What stat tells about a path as root. follow: symbolic links are followed.
struct RootedStat {
    bool started = false;
    bool exists = false;
    mode_t mode = 0;
    quint64 inode = 0;
    QString error;
};

RootedStat statRooted(const QString& path, bool follow)
{
    QStringList arguments{systemTool("stat")};
    if (follow)
        arguments << QStringLiteral("-L");
    // Raw mode in hex and the inode number: numbers, not words of any language.
    arguments << QStringLiteral("--format=%f %i") << QStringLiteral("--") << path;
    const RootedRun run = runRooted(arguments);
    RootedStat st;
    st.started = run.started;
    if (!run.started)
        return st;
    if (!run.run.result.success()) {
        st.error = run.errorText();
        return st;
    }
    const QList<QByteArray> fields = run.run.out.trimmed().split(' ');
    bool modeOk = false;
    bool inodeOk = false;
    if (fields.size() == 2) {
        st.mode = mode_t(fields.at(0).toUInt(&modeOk, 16));
        st.inode = fields.at(1).toULongLong(&inodeOk);
    }
    st.exists = modeOk && inodeOk;
    return st;
}

// Hands what root made to the real user; a failure leaves it as it is.
void handToUser(const QString& path)
{
    runRooted({systemTool("chown"), QStringLiteral("-h"), QStringLiteral("--"), QString::number(::getuid()), path});
}

// The bundle's rooted helper is there (a program built without its bundle, such as a test of these
// operations, has the system's tools alone: what root makes is then handed over by a second tool).
bool hasRootHelper()
{
    const QFileInfo helper(IProcController::rootHelperPath());
    return helper.isFile() && helper.isExecutable();
}

bool statAsUser(const QString& path, bool follow, struct stat* st)
{
    const QByteArray p = fileNameToBytes(path);
    return (follow ? ::stat(p.constData(), st) : ::lstat(p.constData(), st)) == 0;
}

// The user's removal: the item with everything in it; a missing item counts as removed.
bool removeItemAsUser(const QString& path, QString* comment)
{
    if (path.isEmpty()) {
        setComment(comment, errnoText(ENOENT));
        return false;
    }
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(fileNameToBytes(path).toStdString()), error);
    if (error) {
        setComment(comment, QString::fromLocal8Bit(error.message().c_str()));
        return false;
    }
    return true;
}

} // namespace

// ---- File operations

bool IProcController::makeDirWithAdminComment(const QString& path, bool withAdmin, QString* comment)
{
    if (!withAdmin) {
        if (::mkdir(fileNameToBytes(path).constData(), 0777) == 0)
            return true;
        const int error = errno;
        setComment(comment, errnoText(error));
        struct stat st = {};
        return error == EEXIST && statAsUser(path, true, &st) && S_ISDIR(st.st_mode);
    }
    // Made and handed to the user in one step of the rooted helper: a program killed meanwhile never
    // leaves a folder of root's where its next run writes as the user.
    if (hasRootHelper()) {
        const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        const RootedRun run = runRooted({rootHelperPath(), QStringLiteral("mkdir"), QString::number(::getuid()),
                                         QString::number(::getgid()), absolute});
        if (!run.started)
            return false;
        // A folder that was there already is handed over too; the helper tells so.
        if (!run.run.err.isEmpty())
            setComment(comment, run.errorText());
        return run.run.success();
    }
    const RootedRun run = runRooted({systemTool("mkdir"), QStringLiteral("--"), path});
    if (!run.started)
        return false;
    if (!run.run.success()) {
        setComment(comment, run.errorText());
        const RootedStat st = statRooted(path, true);
        if (!st.exists || !S_ISDIR(st.mode))
            return false;
    }
    handToUser(path);
    return true;
}

bool IProcController::makeFileWithAdminComment(const QString& path, bool withAdmin, QString* comment)
{
    if (!withAdmin) {
        const int fd = ::open(fileNameToBytes(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            setComment(comment, errnoText(errno));
            return false;
        }
        ::close(fd);
        return true;
    }
    const QByteArray text = QByteArrayLiteral("It's a new file\n");
    // Written and handed to the user in one step of the rooted helper, as a folder is made.
    const bool helper = hasRootHelper();
    const RootedRun run = helper
        ? runRooted({rootHelperPath(), QStringLiteral("write"), QString::number(::getuid()), QString::number(::getgid()),
                     QDir::cleanPath(QFileInfo(path).absoluteFilePath())},
                    text)
        // tee writes its input into the file named after "--", whatever that name looks like.
        : runRooted({systemTool("tee"), QStringLiteral("--"), path}, text);
    if (!run.started)
        return false;
    if (!run.run.success()) {
        setComment(comment, run.errorText());
        return false;
    }
    if (!helper)
        handToUser(path);
    return true;
}

bool IProcController::removeDirWithAdminComment(const QString& path, bool withAdmin, QString* comment)
{
    if (!withAdmin)
        return removeItemAsUser(path, comment);
    const RootedRun run = runRooted({systemTool("rmdir"), QStringLiteral("--"), path});
    if (!run.started)
        return false;
    if (run.run.success())
        return true;
    setComment(comment, run.errorText());
    // Gone is gone, whoever removed it: stat finds no such name.
    const RootedStat st = statRooted(path, false);
    return st.started && !st.exists;
}

bool IProcController::removeFileWithAdminComment(const QString& path, bool withAdmin, QString* comment)
{
    if (!withAdmin)
        return removeItemAsUser(path, comment);
    // -f: a missing file is no failure, and nothing is asked.
    return runRootedWithComment({systemTool("rm"), QStringLiteral("-f"), QStringLiteral("--"), path}, comment);
}

bool IProcController::removeTreeWithAdminComment(const QString& path, bool withAdmin, QString* comment)
{
    if (!withAdmin)
        return removeItemAsUser(path, comment);
    const RootedRun run = runRooted(removeTreeAsRootArguments(path));
    return removedTreeAsRoot(path, run.run, run.started, comment);
}

QStringList IProcController::removeTreeAsRootArguments(const QString& path)
{
    // -r -f: everything below goes, whoever owns it, and nothing is asked; --one-file-system: a
    // volume mounted somewhere below is never emptied.
    return {systemTool("rm"), QStringLiteral("-r"), QStringLiteral("-f"), QStringLiteral("--one-file-system"),
            QStringLiteral("--"), path};
}

bool IProcController::removedTreeAsRoot(const QString& path, const platform::RunResult& run, bool started,
                                        QString* comment)
{
    if (!started)
        return false;
    const RootedRun rooted{true, run};
    if (!run.success())
        setComment(comment, rooted.errorText());
    // Done only once nothing is left at the path (root's stat finds no such name).
    const RootedStat st = statRooted(path, false);
    if (st.started && !st.exists)
        return true;
    if (run.success())
        setComment(comment, QStringLiteral("%1 is still there").arg(path));
    return false;
}

bool IProcController::renameItemWithAdminComment(const QString& from, const QString& to, bool withAdmin,
                                                 QString* comment)
{
    if (::rename(fileNameToBytes(from).constData(), fileNameToBytes(to).constData()) == 0)
        return true;
    const int error = errno;
    setComment(comment, errnoText(error));
    if (!withAdmin || (error != EACCES && error != EPERM))
        return false;
    // -T: the new name is never taken as a folder to move the item into.
    return runRootedWithComment({systemTool("mv"), QStringLiteral("-T"), QStringLiteral("--"), from, to}, comment);
}

bool IProcController::writeFileAtomicallyWithAdminComment(const QString& path, const QByteArray& bytes, bool withAdmin,
                                                         QString* comment)
{
    const QFileInfo info(path);
    const QString folder = info.path();
    if (!withAdmin || ::access(fileNameToBytes(folder).constData(), W_OK) == 0) {
        QString error;
        if (platform::AtomicFile::write(path, bytes, &error))
            return true;
        setComment(comment, error);
        return false;
    }
    // Root writes it through the rooted helper: the bytes on standard input (root opens no file of
    // the user's), into a new file beside it that is flushed, given to the user and renamed over
    // the old one; every folder on the way is reached without following a link, so a folder the
    // user swapped for a link on the way refuses the write instead of leading root elsewhere.
    const QString absolute = QDir::cleanPath(info.absoluteFilePath());
    const RootedRun run = runRooted({rootHelperPath(), QStringLiteral("write"), QString::number(::getuid()),
                                     QString::number(::getgid()), absolute},
                                    bytes);
    if (!run.success()) {
        setComment(comment, run.started ? run.errorText() : QStringLiteral("no administrator rights"));
        return false;
    }
    return true;
}

bool IProcController::fileExistsAtPathIsDirWithAdminComment(const QString& path, bool* isDir, bool withAdmin,
                                                            QString* comment)
{
    if (isDir)
        *isDir = false;
    // A program that runs as root and holds the rights looks itself: a privileged run would only
    // look the same way.
    if (withAdmin && ::geteuid() == 0) {
        QVAdminRights& rights = QVAdminRights::shared();
        const bool granted = rights.authorize();
        rights.release();
        if (!granted) {
            setLastProcessResult(kLastProcessResultNoRights);
            return false;
        }
        withAdmin = false;
    }
    if (!withAdmin) {
        struct stat st = {};
        if (!statAsUser(path, true, &st))
            return false;
        if (isDir)
            *isDir = S_ISDIR(st.st_mode);
        return true;
    }
    const RootedStat st = statRooted(path, true);
    if (!st.exists) {
        if (st.started)
            setComment(comment, st.error);
        return false;
    }
    if (isDir)
        *isDir = S_ISDIR(st.mode);
    return true;
}

bool IProcController::makeLinkAtPathToPathWithAdminComment(const QString& linkPath, const QString& existingPath,
                                                           bool withAdmin, QString* comment)
{
    if (!withAdmin) {
        QString error;
        if (platform::HardLinks::link(existingPath, linkPath, &error))
            return true;
        setComment(comment, error);
        return false;
    }
    // -P: a symbolic link is linked itself, as link(2) does; -T: the link's name is never taken as a
    // folder to put the link in.
    return runRootedWithComment(
        {systemTool("ln"), QStringLiteral("-P"), QStringLiteral("-T"), QStringLiteral("--"), existingPath, linkPath}, comment);
}

qint64 IProcController::IDForPathWithAdminComment(const QString& path, bool withAdmin, QString* comment)
{
    if (!withAdmin) {
        platform::FileIdentity id;
        return platform::HardLinks::identity(path, &id) ? qint64(id.inode) : 0;
    }
    const RootedStat st = statRooted(path, false);
    if (!st.exists) {
        if (st.started)
            setComment(comment, st.error);
        return 0;
    }
    return qint64(st.inode);
}

qint64 IProcController::permissionForPathWithAdminComment(const QString& path, bool withAdmin, QString* comment)
{
    setLastProcessResult(0);
    if (!withAdmin) {
        const QByteArray p = fileNameToBytes(path);
        qint64 permission = 0;
        if (!p.isEmpty() && ::access(p.constData(), R_OK) == 0)
            permission |= kPathPermissionReadable;
        if (!p.isEmpty() && ::access(p.constData(), W_OK) == 0)
            permission |= kPathPermissionWritable;
        return permission;
    }
    // test decides by the number of its arguments: with two, the second is always the path, so it
    // takes no "--". Exit 0 yes, 1 no, anything else an error.
    qint64 permission = 0;
    const struct {
        const char* test;
        qint64 bit;
    } checks[] = {{"-w", kPathPermissionWritable}, {"-r", kPathPermissionReadable}};
    for (const auto& check : checks) {
        const RootedRun run = runRooted({systemTool("test"), QString::fromLatin1(check.test), path});
        if (!run.started)
            return 0;
        if (!run.run.result.exitedNormally() || run.run.result.exitCode > 1) {
            setComment(comment, run.errorText());
            return 0;
        }
        if (run.run.result.exitCode == 0)
            permission |= check.bit;
    }
    return permission;
}

bool IProcController::isFolderSupportHardLinksWithAdminComment(const QString& folder, bool withAdmin,
                                                              QString* comment)
{
    setComment(comment, QString());
    setLastProcessResult(0);
    if (!withAdmin)
        return IPathUtil::isFolderSupportHardLinksWithComment(folder, comment);
    if (!fileExistsAtPathIsDirWithAdminComment(folder, nullptr, withAdmin, nullptr))
        return false;
    if (!(permissionForPathWithAdminComment(folder, withAdmin, nullptr) & kPathPermissionWritable)) {
        // Without rights nothing was learnt about the folder; lastProcessResult says so.
        if (lastProcessResult() != kLastProcessResultNoRights)
            setComment(comment, QStringLiteral("no writable"));
        return false;
    }
    // What a test that a kill cut short left goes first (the files were the user's, the folder may
    // be root's).
    for (const QString& left : IPathUtil::destinationTestLeftovers(folder))
        removeFileWithAdminComment(left, withAdmin, nullptr);
    const QString file = IPathUtil::destinationTestFilePath(folder);
    const QString link = file + QStringLiteral("_hardlink");
    if (!makeFileWithAdminComment(file, withAdmin, comment))
        return false;
    if (!makeLinkAtPathToPathWithAdminComment(link, file, withAdmin, comment)) {
        removeFileWithAdminComment(file, withAdmin, nullptr);
        return false;
    }
    const qint64 fileId = IDForPathWithAdminComment(file, withAdmin, nullptr);
    const qint64 linkId = fileId != 0 ? IDForPathWithAdminComment(link, withAdmin, nullptr) : 0;
    bool same = fileId != 0 && fileId == linkId;
    if (!same && fileId != 0 && linkId != 0) {
        // A FUSE file system (sshfs) may number each name on its own: then the data tells. The new
        // text is as long as the file's first one, written over it without truncating.
        const QByteArray text = QByteArrayLiteral("It's one file!!\n");
        const RootedRun written = runRooted({systemTool("dd"), QStringLiteral("of=") + file, QStringLiteral("conv=notrunc"),
                                             QStringLiteral("status=none")},
                                            text);
        if (written.started && written.run.success()) {
            const RootedRun read = runRooted({systemTool("cat"), QStringLiteral("--"), link});
            same = read.started && read.run.success() && read.run.out == text;
        }
    }
    removeFileWithAdminComment(file, withAdmin, nullptr);
    removeFileWithAdminComment(link, withAdmin, nullptr);
    return same;
}
