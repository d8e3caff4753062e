/*
 * Lists, checks, makes and deletes read-only btrfs snapshots in one folder of a mounted volume.
 * System calls answer the cheap questions (file-system type, real folder, inode number), and the
 * btrfs program is run for what is left: reading the read-only flag, making and deleting. create()
 * and remove() check the name, the volume and the folder in that order before they run the program
 * that changes anything. No state is kept between calls, so each one repeats its checks against
 * the disk.
 */
#include "BtrfsSnapshots.h"

#include "ErrorText.h"

#include "ProcessRunner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace platform {

namespace {

// The root folder of every btrfs subvolume has this inode number.
constexpr ino_t SubvolumeRootInode = 256;
// Two minutes for each run of btrfs, not for a whole listing, which starts one run per candidate.
constexpr int ToolTimeoutMs = 120000;

RunResult runBtrfs(const QStringList& arguments)
{
    ProcessRequest procRequest(BtrfsSnapshots::program(), arguments);
    // The C locale keeps the program's messages untranslated, whatever the user's language.
    procRequest.setEnv(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return ProcessRunner::run(procRequest, ToolTimeoutMs);
}

// Goes from the most certain cause to the least: a program that never started has no output, and a
// timeout is named even if something was written before it. The exit description is used only when
// the error output is empty.
QString failureText(const RunResult& run)
{
    if (!run.started())
        return run.startError;
    const QString err = QString::fromLocal8Bit(run.err).trimmed();
    if (run.timedOut)
        return QStringLiteral("btrfs did not answer in time");
    return err.isEmpty() ? QStringLiteral("btrfs: ") + run.result.describe() : err;
}

// The folder itself must be a real folder: a symbolic link planted there could send snapshots, or
// their deletion, anywhere.
bool isRealFolder(const QString& path, int* err = nullptr)
{
    // lstat() does not follow a link in the last component, so a link to a folder fails here with
    // ENOTDIR. A missing folder gives ENOENT, which list() treats as having no snapshots yet.
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        if (err)
            *err = errno;
        return false;
    }
    if (err)
        *err = S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    return S_ISDIR(st.st_mode);
}

// A cheap first test that saves starting btrfs for plain folders. The inode number means something
// only on btrfs, so callers check the file system first.
bool looksLikeSubvolume(const QString& path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_ino == SubvolumeRootInode;
}

// Asks btrfs whether the path is a read-only subvolume.
bool isReadOnlySubvolume(const QString& path, QString* error = nullptr)
{
    if (!looksLikeSubvolume(path)) {
        if (error)
            *error = QStringLiteral("not a snapshot");
        return false;
    }
    // The read-only flag, not "subvolume show": the flag can be read without root.
    const RunResult run = runBtrfs({QStringLiteral("property"), QStringLiteral("get"), QStringLiteral("-ts"), path,
                                    QStringLiteral("ro")});
    if (!run.success()) {
        if (error)
            *error = failureText(run);
        return false;
    }
    // Looks for a whole line "ro=true"; a writable subvolume reports "ro=false" and ends as not
    // read-only.
    for (const QByteArray& raw : run.out.split('\n')) {
        if (raw.trimmed() == "ro=true")
            return true;
    }
    if (error)
        *error = QStringLiteral("not a read-only snapshot");
    return false;
}

// A path that starts with "/" also cannot be taken for an option by the btrfs program.
bool isAbsoluteFolder(const QString& mountPoint) { return mountPoint.startsWith(QLatin1Char('/')); }

} // namespace

// The root is special because it already ends in a slash: "/" gives "/.qv-snapshots", and
// "/mnt/data/" gives "/mnt/data/.qv-snapshots". An empty mount point would give the same folder as
// "/", so the methods here refuse it beforehand.
QString BtrfsSnapshots::snapshotFolder(const QString& mountPoint)
{
    const QString base = QDir::cleanPath(mountPoint);
    return (base == QLatin1String("/") ? QString() : base) + QLatin1Char('/') + folderName();
}

bool BtrfsSnapshots::isBtrfs(const QString& path)
{
    struct statfs fs = {};
    // The type of f_type differs between platforms, so both sides are cast before comparing. A
    // path that cannot be examined counts as not btrfs.
    return ::statfs(QFile::encodeName(path).constData(), &fs) == 0
        && static_cast<unsigned long>(fs.f_type) == static_cast<unsigned long>(BTRFS_SUPER_MAGIC);
}

bool BtrfsSnapshots::isValidName(const QString& name)
{
    // The limit is 255 bytes and not characters, as for file names on Linux: 128 letters "é" take
    // 256 bytes in UTF-8 and are refused.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) && name.toUtf8().size() <= 255;
}

// Separates "nothing there" from "could not look": another file system or a missing snapshot
// folder gives ok with no names, while a failed open, a failed fstatfs or a folder that is not
// real sets the error fields.
SnapshotListing BtrfsSnapshots::list(const QString& mountPoint)
{
    SnapshotListing listing;
    const QByteArray native = QFile::encodeName(mountPoint);
    const int fd = mountPoint.isEmpty() ? -1 : ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        listing.errorFunction = QStringLiteral("open");
        listing.error = errnoText(mountPoint.isEmpty() ? ENOENT : errno);
        return listing;
    }
    struct statfs fs = {};
    const bool statOk = ::fstatfs(fd, &fs) == 0;
    // Saved before close(), which may overwrite errno.
    const int statErr = errno;
    ::close(fd);
    if (!statOk) {
        listing.errorFunction = QStringLiteral("fs_snapshot_list");
        listing.error = errnoText(statErr);
        return listing;
    }
    if (static_cast<unsigned long>(fs.f_type) != static_cast<unsigned long>(BTRFS_SUPER_MAGIC)) {
        listing.ok = true;
        return listing;
    }

    const QString folder = snapshotFolder(mountPoint);
    int err = 0;
    if (!isRealFolder(folder, &err)) {
        listing.ok = err == ENOENT;
        if (!listing.ok) {
            listing.errorFunction = QStringLiteral("fs_snapshot_list");
            listing.error = folder + QStringLiteral(": ") + errnoText(err);
        }
        return listing;
    }

    // Reads the folder to its end, however many entries it holds.
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    QStringList candidates;
    while (it.hasNext()) {
        it.next();
        if (isValidName(it.fileName()) && looksLikeSubvolume(it.filePath()))
            candidates << it.fileName();
    }
    candidates.sort();
    for (const QString& name : candidates) {
        // One btrfs run for each candidate. A candidate that btrfs does not confirm, or whose run
        // fails, is left out and the listing still ends as ok.
        if (isReadOnlySubvolume(folder + QLatin1Char('/') + name))
            listing.names << name;
    }
    listing.ok = true;
    return listing;
}

bool BtrfsSnapshots::exists(const QString& mountPoint, const QString& name)
{
    if (!isValidName(name) || !isAbsoluteFolder(mountPoint) || !isBtrfs(mountPoint))
        return false;
    const QString folder = snapshotFolder(mountPoint);
    return isRealFolder(folder) && isReadOnlySubvolume(folder + QLatin1Char('/') + name);
}

bool BtrfsSnapshots::create(const QString& mountPoint, const QString& name, const QString& source, QString* error)
{
    if (!isValidName(name))
        return fail(error, QStringLiteral("Invalid snapshot name"));
    if (!isAbsoluteFolder(mountPoint) || !isBtrfs(mountPoint))
        return fail(error, QStringLiteral("Not a btrfs volume: ") + mountPoint);
    const QString from = source.isEmpty() ? mountPoint : source;
    if (!isAbsoluteFolder(from))
        return fail(error, QStringLiteral("Not an absolute path: ") + from);

    const QString folder = snapshotFolder(mountPoint);
    const QByteArray nativeFolder = QFile::encodeName(folder);
    // An existing folder is fine, but EEXIST also comes back for a file or a link of that name, so
    // isRealFolder() has to decide next.
    if (::mkdir(nativeFolder.constData(), 0700) != 0 && errno != EEXIST)
        return fail(error, folder + QStringLiteral(": ") + errnoText(errno));
    int err = 0;
    if (!isRealFolder(folder, &err))
        return fail(error, folder + QStringLiteral(": ") + errnoText(err));
    const QString target = folder + QLatin1Char('/') + name;
    struct stat st = {};
    // Needed because btrfs, given an existing folder as destination, would put the snapshot inside
    // it under the source's name. lstat() also notices a link that leads nowhere.
    if (::lstat(QFile::encodeName(target).constData(), &st) == 0)
        return fail(error, target + QStringLiteral(": ") + errnoText(EEXIST));

    const RunResult run = runBtrfs({QStringLiteral("subvolume"), QStringLiteral("snapshot"), QStringLiteral("-r"),
                                    QDir::cleanPath(from), target});
    if (!run.success())
        return fail(error, failureText(run));
    return true;
}

bool BtrfsSnapshots::remove(const QString& mountPoint, const QString& name, QString* error)
{
    if (!isValidName(name))
        return fail(error, QStringLiteral("Invalid snapshot name"));
    if (!isAbsoluteFolder(mountPoint) || !isBtrfs(mountPoint))
        return fail(error, QStringLiteral("Not a btrfs volume: ") + mountPoint);
    const QString folder = snapshotFolder(mountPoint);
    int err = 0;
    if (!isRealFolder(folder, &err))
        return fail(error, folder + QStringLiteral(": ") + errnoText(err));
    const QString target = folder + QLatin1Char('/') + name;
    QString why;
    // The last check before deleting: a writable subvolume or plain folder of that name is refused
    // here, and the reason is passed on to the caller.
    if (!isReadOnlySubvolume(target, &why))
        return fail(error, target + QStringLiteral(": ") + why);
    const RunResult run = runBtrfs({QStringLiteral("subvolume"), QStringLiteral("delete"), target});
    if (!run.success())
        return fail(error, failureText(run));
    return true;
}

} // namespace platform
