// IDiskImage: what the disk-image tool does for an image (make, read, attach, size limits, resize,
// detach, change the password) and for every attached image.
#include "IDiskImage.h"

#include "DiskImageToolRunner.h"
#include "IPathUtil.h"
#include "IProcController.h"
#include "QVFormat.h"
#include "QVLog.h"

#include "platform/AttachedImages.h"
#include "platform/Clock.h"
#include "platform/MountTable.h"
#include "platform/OwnerHandover.h"
#include "platform/PrivateTemp.h"
#include "platform/PropertyList.h"
#include "platform/SecretWipe.h"
#include "platform/UserAccount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <atomic>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

// Builds hdiutil command lines, runs them as the user or through a root helper, and turns exit
// status, text and property lists into paths, UUIDs and size limits. When the project wants
// administrator rights and the process is not already root, create, attach and detach on an object
// go through runAsRoot; info, size limits, resize and password change use the ordinary runner. An
// attach records the volume's place in _mountedContentPath, and the object's detach needs that
// field, clears it and puts it back on failure. Size limits sit in a mutex-guarded table shared by
// all objects, and a resize drops its image's entry. The static functions find attached images and
// move one between the user's and root's attachment.
const char* const IDiskImage::kCompatibilityComment =
    "Возможны проблемы совместимости или устаревшая прошивка девайса, на котором находится целевой раздел.";

namespace {

// A query of the size limits is answered from the last one for this long.
constexpr qint64 kSizeLimitHoldMs = 10000;

// The three sizes are in bytes; they are converted to gigabytes only when an answer is given.
struct HeldLimits {
    QDateTime queried;
    qint64 minimum = 0;
    qint64 current = 0;
    qint64 maximum = 0;
};
// Guards g_heldLimits. It is taken just around a lookup, insert, remove or clear, not while the
// tool runs, so a slow query does not hold up queries for other images.
std::mutex g_limitsLock;
QHash<QString, HeldLimits> g_heldLimits; // by image path

// Gives one spelling per path, so that "/a//b/../c.dmg" and "/a/c.dmg" are the same key. Insert,
// lookup and removal in g_heldLimits and the comparison with the tool's image-path all have to use
// it, or equal images would not match.
QString cleanImagePath(const QString& path)
{
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

// Null and empty passwords both give no bytes on the tool's input. Whether the tool is told to
// expect a password is decided separately, by the arguments.
QByteArray passwordBytes(const QString& password)
{
    return password.isNull() ? QByteArray() : password.toUtf8();
}

QString outputText(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

// The last line of the tool's words that says something.
QString lastLine(const QByteArray& output)
{
    // Walks backwards and skips lines that are blank once trimmed: "first\nsecond \n \n" gives
    // "second". With nothing but blanks the answer is a null string, which some callers replace by
    // a message of their own.
    const QStringList lines = outputText(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString line = lines.at(i).trimmed();
        if (!line.isEmpty())
            return line;
    }
    return QString();
}

DiskImageToolResult runTool(const DiskImageToolCall& call)
{
    QVFullLog(QStringLiteral("%@"), IDiskImageToolRunner::commandLineForCall(call));
    return IDiskImage::toolRunner()->run(call);
}

// Merged output puts the tool's complaints into out, where the callers look for the failure text.
// Callers that parse a property list pass false, so that warnings cannot end up inside the list.
DiskImageToolResult runTool(const QStringList& arguments, const QString& password, bool merged)
{
    DiskImageToolCall call;
    call.arguments = arguments;
    call.input = passwordBytes(password);
    call.mergedOutput = merged;
    DiskImageToolResult result = runTool(call);
    // The bytes are needed until the tool has returned, so they are overwritten here and not
    // earlier.
    platform::wipeSecret(call.input);
    return result;
}

// An invalid QVariant means there was nothing usable. Blank input returns before the parser is
// called and leaves error untouched, so a caller can tell silence from a malformed list.
QVariant parsePlist(const QByteArray& bytes, QString* error)
{
    QVariant value;
    if (bytes.trimmed().isEmpty() || !platform::PropertyList::fromData(bytes, &value, error))
        return QVariant();
    return value;
}

// The first mount point among an image's volumes.
QString firstMountPoint(const QVariantMap& image)
{
    // Entities without a mount point, such as a partition map, are passed over: for one entry
    // without and one with "/Volumes/A" the answer is "/Volumes/A". An image that is attached but
    // has no mounted volume gives a null string.
    for (const QVariant& entity : image.value(QStringLiteral("system-entities")).toList()) {
        const QString mountPoint = entity.toMap().value(QStringLiteral("mount-point")).toString();
        if (!mountPoint.isEmpty())
            return mountPoint;
    }
    return QString();
}

// Returns the UUID of the first partition, in the table's own order, whose hint is among those
// given; the order of the hints does not matter. The list sits two levels down, under "partitions"
// inside "partitions", and a table with fewer than six entries is answered with a null string.
QString partitionUUID(const QVariantMap& info, const QStringList& hints)
{
    const QVariantList partitions = info.value(QStringLiteral("partitions")).toMap().value(QStringLiteral("partitions")).toList();
    if (partitions.size() < 6)
        return QString();
    for (const QVariant& entry : partitions) {
        const QVariantMap partition = entry.toMap();
        if (hints.contains(partition.value(QStringLiteral("partition-hint")).toString()))
            return partition.value(QStringLiteral("partition-UUID")).toString();
    }
    return QString();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Tool operations

QString IDiskImage::makeDIWithPasswordSizeLimitInGBComment(const QString& givenPassword, double sizeLimitInGB,
                                                           QString* comment)
{
    // From here on null means "no password". The choice of arguments below and in
    // getDIInfoWithPassword tests isNull, so an empty but non-null string would otherwise select
    // the encrypted form.
    const QString password = givenPassword.isEmpty() ? QString() : givenPassword;
    const QString path = imagePathVerified(false);
    const QString volumeName = _internalName.isEmpty() ? fileName() : _internalName;
    const QString fileSystem = _FSType == kFSTypeAPFS ? QStringLiteral("APFS") : QStringLiteral("HFS+");
    // Set before any check, so the object holds this password even if the creation fails;
    // _passwordMD5 follows only after the new image has been read.
    _password = password;
    if (path.isEmpty()) {
        if (comment)
            *comment = QStringLiteral("The disk image has no path");
        return QString();
    }
    if (const QString problem = passwordProblem(password); !problem.isEmpty()) {
        if (comment)
            *comment = problem;
        return QString();
    }
    QStringList arguments = password.isNull() ? createPlainArguments(sizeLimitInGB, fileSystem, volumeName, path)
                                              : createEncryptedArguments(sizeLimitInGB, fileSystem, volumeName, path);
    DiskImageToolResult result;
    if (const QString tool = rootedToolPath(); !tool.isEmpty()) {
        // An administrator project may write where only root may: root makes the image there and
        // hands it to the user, whose tools read it later.
        arguments.insert(arguments.size() - 1, QStringLiteral("-uid"));
        // Each insert goes in front of the last argument, which therefore stays last: [..., X]
        // becomes [..., -uid, U, -gid, G, X]. The four inserts must keep this order for each
        // number to follow its option.
        arguments.insert(arguments.size() - 1, QString::number(platform::UserAccount::realUserId()));
        arguments.insert(arguments.size() - 1, QStringLiteral("-gid"));
        arguments.insert(arguments.size() - 1, QString::number(platform::UserAccount::realGroupId()));
        result = runAsRoot(tool, arguments, password);
    } else {
        result = runTool(arguments, password, true);
    }
    if (!result.success()) {
        QString text;
        if (!result.started()) {
            text = result.startError;
        } else {
            const QStringList lines = outputText(result.out).split(QLatin1Char('\n'));
            // Output that ends in a newline splits into a last empty part, so the second part from
            // the end is the last full line. With fewer than three parts there is at most one such
            // line, and the whole output is used.
            text = lines.size() < 3 ? outputText(result.out) : lines.at(lines.size() - 2);
            if (lines.size() >= 4) {
                // The line before the last may carry a return code. For "note\nhdiutil: create:
                // returning 45\nfailed\n" there are four parts, index 1 holds the marker, the rest
                // of it parses to 45, and kCompatibilityComment replaces "failed".
                const QString third = lines.at(lines.size() - 3);
                static const QString marker = QStringLiteral("hdiutil: create: returning");
                if (third.startsWith(marker) && third.mid(marker.size()).trimmed().toInt() == 45)
                    text = QString::fromUtf8(kCompatibilityComment);
            }
        }
        if (comment)
            *comment = text;
        return QString();
    }
    // The tool has ended and the image is complete: it is read at once.
    // An image made by root for a project that runs as administrator goes back to the real user;
    // the walk never follows a link inside the bundle.
    if (_backup && _backup->isUseAdminPrivilegesForPass(-1) && platform::UserAccount::effectiveUserId() == 0) {
        // With an effective user id of 0 rootedToolPath answers nothing, so the image was made by
        // the direct run without -uid and -gid, and its ownership has to be changed afterwards. A
        // failure is logged and does not stop the creation.
        QString error;
        if (!platform::OwnerHandover::handTree(path, platform::UserAccount::realUserId(),
                                               platform::UserAccount::realGroupId(), &error))
            QVUtilLog(QStringLiteral("Cannot hand the disk image %@ to its user: %@"), path, error);
    }
    // The image already exists at this point. If its description cannot be read the caller gets a
    // null string and comment is left as it was; the same goes for a table without a matching
    // partition.
    const QVariantMap info = getDIInfoWithPassword(password);
    if (info.isEmpty())
        return QString();
    const QString uuid = partitionUUID(info, {QStringLiteral("Apple_HFS"), QStringLiteral("Apple_APFS")});
    _passwordMD5 = IPasswordMD5::createWithPassword(password);
    return uuid.isEmpty() ? QString() : uuid;
}

// A null password leaves out the encryption arguments; any other, even an empty one, includes
// them. The list is looked for on the standard output first and on the error output second. An
// empty map stands for every failure: no path, a failed run or no parsable list.
QVariantMap IDiskImage::getDIInfoWithPassword(const QString& password)
{
    const QString path = imagePathVerified(false);
    if (path.isEmpty())
        return QVariantMap();
    const DiskImageToolResult result = runTool(imageInfoArguments(path, !password.isNull()), password, false);
    if (!result.success())
        return QVariantMap();
    QString error;
    QVariant value = parsePlist(result.out, &error);
    if (!value.isValid())
        value = parsePlist(result.err, &error);
    if (!value.isValid()) {
        // The error is still empty when both outputs were blank, and then nothing is logged.
        if (!error.isEmpty())
            qWarning("%s", qUtf8Printable(QVFormat(QStringLiteral("DiskImage Info error: %@"), error)));
        return QVariantMap();
    }
    return value.toMap();
}

// Returns the mount point and keeps it in _mountedContentPath for the later detach. The project's
// rights choose the way: attachAsRoot reads the mount point from the attach's own list, while the
// user's attach is followed by a search of the attached images for this path. Null and empty
// passwords both mean a plain image here.
QString IDiskImage::attachDIWithPasswordComment(const QString& password, QString* comment)
{
    const QString path = imagePathVerified(false);
    if (path.isEmpty())
        return QString();
    if (const QString problem = passwordProblem(password); !problem.isEmpty()) {
        if (comment)
            *comment = problem;
        return QString();
    }
    const bool encrypted = !password.isEmpty();
    if (const QString tool = rootedToolPath(); !tool.isEmpty()) {
        QString why;
        const QString mountPoint = attachAsRoot(tool, path, password, &why);
        if (!mountPoint.isEmpty()) {
            _mountedContentPath = mountPoint;
            IPathUtil::fixOwnerForFile(_mountedContentPath, true);
            return _mountedContentPath;
        }
        if (comment)
            *comment = why;
        return QString();
    }
    const DiskImageToolResult result = runTool(attachArguments(path, encrypted), encrypted ? password : QString(), true);
    if (!result.success()) {
        // The tool may refuse because the image is already attached. If a mount point is known it
        // is taken over and the call counts as a success.
        const QString attached = getMountPoint();
        if (!attached.isEmpty()) {
            _mountedContentPath = attached;
            return attached;
        }
        if (comment)
            *comment = result.started() ? lastLine(result.out) : result.startError;
        return QString();
    }
    // The mount of the image that was attached: while the tool ran, a quit may have begun, after
    // which locations answer no path and the image would be left attached with nothing to detach it.
    _mountedContentPath = getMountPointForDIPath(path);
    // Checked only after the mount point has been found, because the eject needs it. The eject
    // waits, since a started one could outlive the program that should receive its result.
    if (result.quitMeanwhile) {
        // Nobody is left to use or detach it once the program has gone.
        if (!_mountedContentPath.isEmpty() && !detachDIWithMountPointWaiting(_mountedContentPath, true, nullptr))
            QVUtilLog(QStringLiteral("Unable to eject disk image at %@ as the program quits"), _mountedContentPath);
        // Cleared whether or not the eject worked, so the object does not claim a volume after
        // reporting failure.
        _mountedContentPath.clear();
        if (comment)
            *comment = QStringLiteral("The program quits");
        return QString();
    }
    IPathUtil::fixOwnerForFile(_mountedContentPath, _backup ? _backup->isUseAdminPrivilegesForPass(-1) : false);
    if (_mountedContentPath.isEmpty() && comment)
        *comment = QStringLiteral("The attached image's volume was not found");
    return _mountedContentPath.isEmpty() ? QString() : _mountedContentPath;
}

// Answers in units of 1e9 bytes, from the held entry if it is fresh and otherwise from the tool.
// Each output pointer may be null. False leaves all three outputs untouched, and comment is filled
// just for a password problem or a failed run, not for a missing path or unreadable numbers.
bool IDiskImage::getDISizeLimitsWithPasswordMinInGBCurInGBMaxInGBComment(const QString& password, double* minInGB,
                                                                         double* curInGB, double* maxInGB,
                                                                         QString* comment)
{
    const QString path = cleanImagePath(imagePathVerified(false));
    const QDateTime now = platform::Clock::current().now();
    const auto answer = [&](const HeldLimits& held) {
        if (minInGB)
            *minInGB = double(held.minimum) / 1e9;
        if (curInGB)
            *curInGB = double(held.current) / 1e9;
        if (maxInGB)
            *maxInGB = double(held.maximum) / 1e9;
    };
    if (!path.isEmpty()) {
        std::lock_guard<std::mutex> lock(g_limitsLock);
        const auto it = g_heldLimits.constFind(path);
        if (it != g_heldLimits.cend()) {
            // A negative age means the clock was set back, and the entry is then not used, as it
            // could otherwise stay valid far too long. An age of 9999 ms is answered from the
            // table; 10000 ms asks the tool again.
            const qint64 age = it->queried.msecsTo(now);
            if (age >= 0 && age < kSizeLimitHoldMs) {
                answer(*it);
                return true;
            }
        }
    }
    if (path.isEmpty())
        return false;
    if (const QString problem = passwordProblem(password); !problem.isEmpty()) {
        if (comment)
            *comment = problem;
        return false;
    }
    const DiskImageToolResult result = runTool(sizeLimitsArguments(path, !password.isNull()), password, true);
    const QString text = result.started() ? outputText(result.out) : result.startError;
    if (!result.success()) {
        if (comment)
            *comment = text;
        return false;
    }
    // Any run of spaces, tabs or newlines separates the numbers, and the first three are taken as
    // minimum, current and maximum. Further words are ignored.
    const QStringList numbers = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (numbers.size() < 3)
        return false;
    double blocks[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        blocks[i] = numbers.at(i).toDouble(&ok);
        // Written as a negated comparison so that a NaN is refused along with zero and negative
        // values.
        if (!ok || !(blocks[i] > 0))
            return false;
    }
    HeldLimits held;
    // The time was taken before the tool ran, so the time spent on the query counts towards the
    // entry's age.
    held.queried = now;
    // Blocks become bytes here and gigabytes in answer: 4,000,000 blocks times 512 is
    // 2,048,000,000 bytes, given out as 2.048.
    held.minimum = qint64(blocks[0] * 512);
    held.current = qint64(blocks[1] * 512);
    held.maximum = qint64(blocks[2] * 512);
    {
        std::lock_guard<std::mutex> lock(g_limitsLock);
        g_heldLimits.insert(path, held);
    }
    answer(held);
    return true;
}

bool IDiskImage::changeDIMaxSizeWithPasswordSizeInGBComment(const QString& password, double sizeInGB, QString* comment)
{
    const QString path = imagePathVerified(false);
    if (path.isEmpty())
        return false;
    if (const QString problem = passwordProblem(password); !problem.isEmpty()) {
        if (comment)
            *comment = problem;
        return false;
    }
    const DiskImageToolResult result = runTool(resizeArguments(path, sizeInGB, !password.isNull()), password, true);
    // Whatever was held about this image's limits no longer holds.
    {
        std::lock_guard<std::mutex> lock(g_limitsLock);
        // Done before the result is looked at, so a failed resize drops the entry too and the next
        // query asks the tool. The path is cleaned because the entry was stored under the cleaned
        // spelling.
        g_heldLimits.remove(cleanImagePath(path));
    }
    if (result.success())
        return true;
    if (comment)
        *comment = result.started() ? outputText(result.out) : result.startError;
    return false;
}

// Returns 1 when nothing is attached, the tool's status after a run that was waited for, and 0
// when an eject was merely started. In that last case a failure shows up later, through
// reportDetachFailure.
qint32 IDiskImage::detachDIWithWaiting(bool waiting)
{
    if (_mountedContentPath.isEmpty())
        return 1;
    const QString mountPoint = _mountedContentPath;
    // Cleared before the tool starts, so a second call made meanwhile returns 1 instead of
    // ejecting again. Every failing branch below puts the path back while the object lives.
    _mountedContentPath.clear();
    DiskImageToolCall call;
    call.arguments = detachArguments(mountPoint);
    // Attached as root, detached as root: the run's rooted helper serves it at once.
    if (const QString tool = rootedToolPath(); !tool.isEmpty()) {
        // This branch waits for the result whatever the waiting argument says.
        const DiskImageToolResult result = detachAsRoot(tool, mountPoint);
        if (!result.success()) {
            _mountedContentPath = mountPoint;
            reportDetachFailure(mountPoint, result.started() ? lastLine(result.out) : result.startError);
        }
        return result.status();
    }
    if (!waiting) {
        QVFullLog(QStringLiteral("%@"), IDiskImageToolRunner::commandLineForCall(call));
        // The callback may come after the last owner has let go of this object. A weak pointer
        // neither keeps it alive nor leaves a dangling this; if the object is gone the failure is
        // only logged.
        std::weak_ptr<IDiskImage> weak = weak_from_this();
        toolRunner()->start(call, [weak, mountPoint](const DiskImageToolResult& result) {
            if (result.success())
                return;
            const Ptr self = weak.lock();
            if (!self) {
                QVUtilLog(QStringLiteral("Unable to eject disk image at %@: %@"), mountPoint, lastLine(result.out));
                return;
            }
            // Another attach may have filled the field while the eject ran, and its newer mount
            // point must not be overwritten.
            if (self->_mountedContentPath.isEmpty())
                self->_mountedContentPath = mountPoint;
            self->reportDetachFailure(mountPoint, result.started() ? lastLine(result.out) : result.startError);
        });
        return 0;
    }
    const DiskImageToolResult result = runTool(call);
    if (!result.success()) {
        _mountedContentPath = mountPoint;
        reportDetachFailure(mountPoint, result.started() ? lastLine(result.out) : result.startError);
    }
    return result.status();
}

// A non-empty answer is the signal to go through runAsRoot. It is empty without a project, or when
// the project does not use administrator rights.
QString IDiskImage::rootedToolPath() const
{
    if (!_backup || !_backup->isUseAdminPrivilegesForPass(-1))
        return QString();
    return rootedDiskImageToolPath();
}

// Empty when the process already is root, as a direct run then has the rights, and when the
// current runner is not a DiskImageToolRunner. Callers treat empty as "no root helper to use".
QString IDiskImage::rootedDiskImageToolPath()
{
    if (platform::UserAccount::effectiveUserId() == 0)
        return QString();
    // A runner of the tests' own sees every call as it is.
    const auto runner = std::dynamic_pointer_cast<DiskImageToolRunner>(toolRunner());
    return runner ? runner->program() : QString();
}

// Finds the image record for a volume the user attached at exactly this place. The mount table is
// consulted first, so the tool runs only when a FUSE mount is really there. An empty map means no
// such image, an unreadable table, or a process that is root itself.
QVariantMap IDiskImage::usersAttachedImageAt(const QString& mountPoint)
{
    if (mountPoint.isEmpty() || platform::UserAccount::effectiveUserId() == 0)
        return QVariantMap();
    // Only a volume that the user's own file system process serves is closed to root.
    const QString clean = QDir::cleanPath(mountPoint);
    platform::MountTable table;
    platform::MountReadOptions options;
    options.sizes = false;
    options.devices = false;
    if (!table.load(options))
        return QVariantMap();
    const auto mount = table.findContaining(clean);
    // The search can return a mount that merely encloses the path: asked for "/v/A/sub" it may
    // find "/v/A". Comparing the cleaned paths accepts the mount's own root only.
    if (!mount || QDir::cleanPath(mount->mountPoint) != clean || !mount->fsType.startsWith(QLatin1String("fuse")))
        return QVariantMap();
    // The tool run as the user lists the images this user attached, never root's.
    for (const QVariant& entry : mountVolumesInfo().value(QStringLiteral("images")).toList()) {
        const QVariantMap image = entry.toMap();
        if (!firstMountPoint(image).isEmpty() && QDir::cleanPath(firstMountPoint(image)) == clean)
            return image;
    }
    return QVariantMap();
}

// Moves an image from the user's attachment to root's at the same mount point. The checks that can
// refuse come before the eject, so until then nothing has changed. After it, if root's attach
// yields no mount, the user's attach is repeated and the function still returns false. The why
// pointer must not be null; stopped may be an empty function.
bool IDiskImage::reattachUsersImageAsRoot(const QVariantMap& image, QString* why, const std::function<bool()>& stopped)
{
    const auto isStopped = [&stopped] { return stopped && stopped(); };
    const QString tool = rootedDiskImageToolPath();
    const QString path = image.value(QStringLiteral("image-path")).toString();
    const QString point = firstMountPoint(image);
    if (tool.isEmpty() || path.isEmpty() || point.isEmpty()) {
        *why = QStringLiteral("the disk image tool cannot be run with administrator rights");
        return false;
    }
    // Refused before the eject: no password is at hand here, so neither root's attach nor the way
    // back could open the image.
    if (image.value(QStringLiteral("image-encrypted")).toBool()) {
        *why = QStringLiteral("an encrypted image is attached again only with its password");
        return false;
    }
    if (isStopped()) {
        *why = QStringLiteral("the run was stopped");
        return false;
    }
    QString comment;
    if (!detachDIWithMountPointWaiting(point, true, &comment)) {
        *why = QVFormat(QStringLiteral("it cannot be ejected: %@"), comment);
        return false;
    }
    // The user's detach removed the folders made for the mount: the same place is made again (the
    // user's private folder around it first) for root's mount, and for the user's, should root's fail.
    const QString holder = QFileInfo(point).path();
    ::mkdir(QFile::encodeName(holder).constData(), 0700);
    ::mkdir(QFile::encodeName(point).constData(), 0755);
    const QStringList arguments = {QStringLiteral("attach"), QStringLiteral("-verify"), QStringLiteral("-mountpoint"),
                                   point, QStringLiteral("-plist"), path};
    // Stopped while the user's mount went: root's attach does not start, the user's comes back.
    const bool stoppedBeforeAttach = isStopped();
    // Output is kept apart because the property list is parsed from out. When the run was stopped,
    // an untouched result takes the place of the run and the code falls through to the user's
    // attach.
    const DiskImageToolResult run = stoppedBeforeAttach ? DiskImageToolResult{} : runAsRoot(tool, arguments, QString(), false);
    QString mounted;
    if (run.success()) {
        QString parseError;
        mounted = firstMountPoint(parsePlist(run.out, &parseError).toMap());
    }
    if (!mounted.isEmpty() && QDir::cleanPath(mounted) == QDir::cleanPath(point))
        return true;
    if (!mounted.isEmpty()) {
        *why = QVFormat(QStringLiteral("it was attached again at %@, not at %@"), mounted, point);
        return false;
    }
    *why = stoppedBeforeAttach ? QStringLiteral("the run was stopped")
           : !run.started()    ? run.startError
                               : (lastLine(run.err).isEmpty() ? lastLine(run.out) : lastLine(run.err));
    if (why->isEmpty())
        *why = QStringLiteral("it was not attached again with administrator rights");
    // As it was: the user's again.
    const DiskImageToolResult back =
        runTool({QStringLiteral("attach"), QStringLiteral("-mountpoint"), point, path}, QString(), true);
    // Only logged, so that why goes on telling the reason for which root's attach did not happen.
    if (!back.success())
        QVUtilLog(QStringLiteral("The disk image %@ could not be attached again at %@: %@"), path, point, lastLine(back.out));
    return false;
}

// The reverse of reattachUsersImageAsRoot: root ejects, then the user attaches at the same place.
// If the eject fails, root's mount stays and nothing else is tried. If the attach fails, the image
// is left ejected, and why, which must not be null, says so.
bool IDiskImage::putUsersImageBack(const QVariantMap& image, QString* why)
{
    const QString tool = rootedDiskImageToolPath();
    const QString path = image.value(QStringLiteral("image-path")).toString();
    const QString point = firstMountPoint(image);
    if (tool.isEmpty() || path.isEmpty() || point.isEmpty()) {
        *why = QStringLiteral("the disk image tool cannot be run with administrator rights");
        return false;
    }
    // Root attached this volume, so the eject runs as root too; the attach further down
    // deliberately uses the ordinary runner.
    const DiskImageToolResult detached = runAsRoot(tool, detachArguments(point), QString(), true);
    if (!detached.success()) {
        *why = QVFormat(QStringLiteral("it cannot be ejected: %@"),
                        detached.started() ? lastLine(detached.out) : detached.startError);
        return false;
    }
    // The folders of the place stay the user's (root's attach found them made); made again should
    // the eject have taken them.
    const QString holder = QFileInfo(point).path();
    ::mkdir(QFile::encodeName(holder).constData(), 0700);
    ::mkdir(QFile::encodeName(point).constData(), 0755);
    const DiskImageToolResult back =
        runTool({QStringLiteral("attach"), QStringLiteral("-mountpoint"), point, path}, QString(), true);
    if (back.success())
        return true;
    *why = QVFormat(QStringLiteral("it was ejected, but could not be attached again without them: %@"),
                    back.started() ? lastLine(back.out) : back.startError);
    ::rmdir(QFile::encodeName(point).constData());
    return false;
}

// Reads the mount table instead of asking the tool, since the tool run as the user does not list
// root's images. Returns the mount point and a display name for each match, and an empty list if
// the process is root or the table cannot be read.
QList<QVariantMap> IDiskImage::imagesAttachedAsRoot()
{
    QList<QVariantMap> images;
    if (platform::UserAccount::effectiveUserId() == 0)
        return images;
    const QString volumes = QDir::cleanPath(platform::AttachedImages().volumesFolder());
    platform::MountTable table;
    platform::MountReadOptions options;
    options.sizes = false;
    if (volumes.isEmpty() || !table.load(options))
        return images;
    // The user's own attach there is a FUSE mount, which the user ejects; root's is the kernel's.
    for (const platform::MountInfo& mount : table.entries()) {
        const QString point = QDir::cleanPath(mount.mountPoint);
        // The added slash keeps a sibling such as "/x/vols2/A" from matching the folder "/x/vols",
        // and leaves out the folder itself.
        if (!point.startsWith(volumes + QLatin1Char('/')) || mount.fsType.startsWith(QLatin1String("fuse")))
            continue;
        QVariantMap image;
        image.insert(QStringLiteral("mount-point"), point);
        image.insert(QStringLiteral("name"), mount.label.isEmpty() ? QFileInfo(point).fileName() : mount.label);
        images.append(image);
    }
    return images;
}

// Ejects only a place that imagesAttachedAsRoot lists at this moment, so a path given by a caller
// cannot make root eject some other volume. The why pointer must not be null.
bool IDiskImage::ejectImageAttachedAsRoot(const QString& mountPoint, QString* why)
{
    const QString point = QDir::cleanPath(mountPoint);
    bool known = false;
    // The list holds cleaned paths, hence the comparison with the cleaned point.
    for (const QVariantMap& image : imagesAttachedAsRoot())
        known = known || image.value(QStringLiteral("mount-point")).toString() == point;
    if (!known) {
        *why = QVFormat(QStringLiteral("no disk image attached with administrator rights is at %@"), point);
        return false;
    }
    const QString tool = rootedDiskImageToolPath();
    if (tool.isEmpty()) {
        *why = QStringLiteral("the disk image tool cannot be run with administrator rights");
        return false;
    }
    const DiskImageToolResult result = runAsRoot(tool, detachArguments(point), QString(), true);
    if (!result.success()) {
        *why = result.started() ? lastLine(result.out) : result.startError;
        if (why->isEmpty())
            *why = QVFormat(QStringLiteral("it cannot be ejected from %@"), point);
        return false;
    }
    // The folders of the place are the user's: they go with the volume when empty.
    const QString holder = QFileInfo(point).path();
    ::rmdir(QFile::encodeName(point).constData());
    // For "V/rooted.1/Disk" with V as the volumes folder, the holder is "V/rooted.1" and its
    // parent is V, so it is removed. For "V/Disk" the holder is V itself, its parent differs, and
    // V stays. rmdir fails on a folder that is not empty, so remaining contents are kept.
    if (QFileInfo(holder).path() == QDir::cleanPath(platform::AttachedImages().volumesFolder()))
        ::rmdir(QFile::encodeName(holder).constData());
    return true;
}

// Returns the mount point, or a null or empty string with the reason in comment. Every attach gets
// a new holder folder, so volumes of the same name do not collide. The holder goes again if no
// volume was mounted, and otherwise at the detach.
QString IDiskImage::attachAsRoot(const QString& toolPath, const QString& path, const QString& password,
                                 QString* comment)
{
    // The volume goes into a new private folder of the user's, where the user's own work on the
    // project folder reaches it; root makes the mount point in it and removes it at the detach.
    platform::AttachedImages state;
    QString error;
    QString holder;
    // The folder is made only if prepare succeeds. Either failure leaves holder empty and its text
    // in error, so one check covers both.
    if (state.prepare(&error))
        holder = platform::PrivateTemp::makeFolder(QStringLiteral("rooted."), &error, state.volumesFolder());
    if (holder.isEmpty()) {
        if (comment)
            *comment = error;
        return QString();
    }
    const bool encrypted = !password.isEmpty();
    QStringList arguments = {QStringLiteral("attach"), QStringLiteral("-verify")};
    if (encrypted)
        arguments << QStringLiteral("-encryption") << QStringLiteral("-stdinpass");
    // -mountroot makes the tool choose the mount point's name below holder, so the actual place
    // must be read from the -plist output. The image path comes last.
    arguments << QStringLiteral("-mountroot") << holder << QStringLiteral("-plist") << path;
    // The list of the attached volume on the output, the tool's complaints apart.
    const DiskImageToolResult run = runAsRoot(toolPath, arguments, encrypted ? password : QString(), false);
    QString mountPoint;
    if (run.success()) {
        QString parseError;
        mountPoint = firstMountPoint(parsePlist(run.out, &parseError).toMap());
    }
    // Handled before the empty case: there is a volume to eject, and detachAsRoot also removes the
    // holder after a successful eject.
    if (run.quitMeanwhile && !mountPoint.isEmpty()) {
        // Nobody is left to use or detach it once the program has gone.
        if (!detachAsRoot(toolPath, mountPoint).success())
            QVUtilLog(QStringLiteral("Unable to eject disk image at %@ as the program quits"), mountPoint);
        if (comment)
            *comment = QStringLiteral("The program quits");
        return QString();
    }
    // Nothing was mounted, so the holder should be empty and rmdir can take it. The reason is, in
    // turn, a run that did not start, a success without a volume, or the tool's last words, from
    // the error output if it has any.
    if (mountPoint.isEmpty()) {
        ::rmdir(QFile::encodeName(holder).constData());
        if (comment) {
            if (!run.started())
                *comment = run.startError;
            else if (run.success())
                *comment = QStringLiteral("The attached image's volume was not found");
            else
                *comment = lastLine(run.err).isEmpty() ? lastLine(run.out) : lastLine(run.err);
        }
    }
    return mountPoint;
}

// Runs the tool through IProcController's root helper and gives the result the same shape as a run
// by the ordinary runner, so callers read both alike. It returns when the tool has ended, in
// either of the two ways of waiting below.
DiskImageToolResult IDiskImage::runAsRoot(const QString& toolPath, const QStringList& arguments,
                                          const QString& password, bool joinedOutput)
{
    DiskImageToolCall call;
    call.arguments = arguments;
    // This call serves the log and the wait; what root runs is the command list, with the tool's
    // path in front of the same arguments.
    QVFullLog(QStringLiteral("%@"), IDiskImageToolRunner::commandLineForCall(call));
    const QStringList command = QStringList{toolPath} + arguments;
    // Used by both ways of waiting. A helper that did not start becomes a start error, and a tool
    // that did not exit normally gets the exit code -1.
    const auto toResult = [joinedOutput](const platform::RunResult& run, bool started) {
        DiskImageToolResult result;
        if (!started) {
            result.startError = QStringLiteral("Authorization Error!");
            return result;
        }
        result.exited = run.result.exitedNormally();
        result.exitCode = result.exited ? run.result.exitCode : -1;
        // Joined here means the error text is appended after the whole output, not interleaved in
        // time. lastLine therefore finds the last complaint if there was one.
        result.out = joinedOutput ? run.out + run.err : run.out;
        if (!joinedOutput)
            result.err = run.err;
        return result;
    };
    // The password goes as it goes to the tool run as the user: on its standard input only.
    QByteArray input = passwordBytes(password);
    DiskImageToolResult result;
    if (IDiskImageToolRunner::waitsWithoutBlocking()) {
        // The window goes on drawing while root's tool works, as it does for the user's own tool.
        result = IDiskImageToolRunner::awaitWithoutBlocking(call, [&](const IDiskImageToolRunner::Finished& finished) {
            // The callback holds copies of finished and toResult, so it does not depend on this
            // lambda's frame, which may have ended when the tool does.
            IProcController::startRootedTool(command, input,
                                             [finished, toResult](const platform::RunResult& run, bool started) {
                                                 finished(toResult(run, started));
                                             });
        });
    } else {
        bool started = false;
        const platform::RunResult run = IProcController::runRootedToolWaiting(command, input, &started);
        result = toResult(run, started);
    }
    // Both ways of waiting have delivered their result by now; wiping sooner could take the
    // password from a tool still reading it.
    platform::wipeSecret(input);
    return result;
}

DiskImageToolResult IDiskImage::detachAsRoot(const QString& toolPath, const QString& mountPoint) const
{
    const DiskImageToolResult result = runAsRoot(toolPath, detachArguments(mountPoint), QString());
    if (result.success()) {
        // The private folder that held the mount point goes with it.
        const QString holder = QFileInfo(mountPoint).path();
        // The holder is removed only if it lies directly in the volumes folder. A volume mounted
        // straight into that folder has the folder itself as holder, and that must stay. If the
        // eject failed, nothing is removed.
        if (QFileInfo(holder).path() == platform::AttachedImages().volumesFolder())
            ::rmdir(QFile::encodeName(holder).constData());
    }
    return result;
}

// Both passwords must be non-empty and pass passwordProblem before the tool is run, so this
// neither adds encryption to a plain image nor removes it. The object's own record changes only
// after the tool succeeds, since until then the old password is the valid one.
bool IDiskImage::changeDIPasswordWithOldPasswordNewPassword(const QString& oldPassword, const QString& newPassword)
{
    const QString path = imagePathVerified(false);
    if (path.isEmpty() || oldPassword.isEmpty() || newPassword.isEmpty())
        return false;
    if (!passwordProblem(oldPassword).isEmpty() || !passwordProblem(newPassword).isEmpty())
        return false;
    DiskImageToolCall call;
    call.arguments = changePasswordArguments(path);
    // Each password ends with its own NUL, which is how the tool tells the old one from the new.
    // "abc" and "de" make 3 + 1 + 2 + 1 = 7 bytes.
    call.input = oldPassword.toUtf8() + '\0' + newPassword.toUtf8() + '\0';
    call.mergedOutput = false;
    const DiskImageToolResult result = runTool(call);
    platform::wipeSecret(call.input);
    if (!result.success())
        return false;
    // From now on the image opens with the new password only.
    if (!_password.isEmpty())
        _password = newPassword;
    // Replaced only where a digest was already held; an object without one stays without.
    if (_passwordMD5)
        _passwordMD5 = IPasswordMD5::createWithPassword(newPassword);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Class operations

QVariantMap IDiskImage::mountVolumesInfo()
{
    DiskImageToolCall call;
    call.arguments = attachedImagesArguments();
    call.mergedOutput = false;
    const DiskImageToolResult result = runTool(call);
    // Blank output counts as no information and is not logged; output that cannot be parsed is
    // logged below. Callers see an empty map in both cases and simply find no images.
    if (!result.success() || result.out.trimmed().isEmpty())
        return QVariantMap();
    QString error;
    const QVariant value = parsePlist(result.out, &error);
    if (!value.isValid()) {
        qWarning("%s", qUtf8Printable(QVFormat(QStringLiteral("mountVolumesInfo error: %@"), error)));
        return QVariantMap();
    }
    return value.toMap();
}

// Runs the tool on each call, so the answer is current but not cheap. Both paths are cleaned
// before they are compared. The first matching image decides, and if none of its volumes is
// mounted the result is a null string.
QString IDiskImage::getMountPointForDIPath(const QString& imagePath)
{
    const QString path = cleanImagePath(imagePath);
    if (path.isEmpty())
        return QString();
    for (const QVariant& entry : mountVolumesInfo().value(QStringLiteral("images")).toList()) {
        const QVariantMap image = entry.toMap();
        if (cleanImagePath(image.value(QStringLiteral("image-path")).toString()) == path)
            return firstMountPoint(image);
    }
    return QString();
}

// The mount point must be spelled as the tool reports it: "/Volumes/A/" does not match
// "/Volumes/A". An image is recognised by its first mounted volume.
QString IDiskImage::getDIPathForMountPoint(const QString& mountPoint)
{
    if (mountPoint.isEmpty())
        return QString();
    for (const QVariant& entry : mountVolumesInfo().value(QStringLiteral("images")).toList()) {
        const QVariantMap image = entry.toMap();
        if (firstMountPoint(image) == mountPoint)
            return image.value(QStringLiteral("image-path")).toString();
    }
    return QString();
}

// Works from the mount point alone and touches no object, so a caller that keeps
// _mountedContentPath has to update it. Without waiting, true means just that the eject was
// started; its failure goes to the log and comment is not used.
bool IDiskImage::detachDIWithMountPointWaiting(const QString& mountPoint, bool waiting, QString* comment)
{
    DiskImageToolCall call;
    call.arguments = detachArguments(mountPoint);
    if (!waiting) {
        QVFullLog(QStringLiteral("%@"), IDiskImageToolRunner::commandLineForCall(call));
        // The mount point is captured by value because the caller's string may be gone when the
        // callback runs.
        toolRunner()->start(call, [mountPoint](const DiskImageToolResult& result) {
            if (!result.success())
                QVUtilLog(QStringLiteral("Unable to eject disk image at %@: %@"), mountPoint,
                          result.started() ? lastLine(result.out) : result.startError);
        });
        return true;
    }
    const DiskImageToolResult result = runTool(call);
    if (!result.success() && comment)
        *comment = result.started() ? lastLine(result.out) : result.startError;
    return result.success();
}

// Looks for an HFS partition only, whereas the creation above accepts an APFS one as well; an APFS
// image gives a null string here.
QString IDiskImage::getUUIDFromDIInfo(const QVariantMap& info)
{
    return partitionUUID(info, {QStringLiteral("Apple_HFS")});
}

// ---------------------------------------------------------------------------------------------
// Settings of the operations

void IDiskImage::clearSizeLimitCache()
{
    // Drops the entries of all images, so the next query for any of them runs the tool.
    std::lock_guard<std::mutex> lock(g_limitsLock);
    g_heldLimits.clear();
}
