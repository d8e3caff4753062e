#include "IDiskImage.h"

#include "DiskImageToolRunner.h"
#include "DiskImageVolumeSpace.h"
#include "ILocationVolumeSource.h"

#include "IPasswordInputDialog.h"
#include "IPathUtil.h"
#include "MessageOptions.h"
#include "QVFormat.h"
#include "QVLog.h"

#include "platform/Clock.h"
#include "platform/DiskImagePassword.h"
#include "platform/OwnerHandover.h"
#include "platform/PropertyList.h"
#include "platform/SecretWipe.h"
#include "platform/UserAccount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <sys/stat.h>

const char* const IDiskImage::kCompatibilityComment =
    "Возможны проблемы совместимости или устаревшая прошивка девайса, на котором находится целевой раздел.";

namespace {

// The project's file name ends in "_" and a 36-character UUID; the image keeps 8 of its characters.
constexpr int kProjectNameCut = 28;
// A query of the size limits is answered from the last one for this long.
constexpr qint64 kSizeLimitHoldMs = 10000;
// Below this many free bytes on the destination no image is made.
constexpr qint64 kMinimumFreeForCreate = 100000000;

std::mutex g_collaboratorLock;
std::shared_ptr<IDiskImageToolRunner> g_runner;
std::shared_ptr<IDiskImageVolumeSpace> g_space;
IPasswordInputDialog* g_passwordDialog = nullptr;
IDiskImage::RenameQuestion g_renameQuestion;
std::atomic<int> g_settleDelayMs{1000};

struct HeldLimits {
    QDateTime queried;
    qint64 minimum = 0;
    qint64 current = 0;
    qint64 maximum = 0;
};
std::mutex g_limitsLock;
QHash<QString, HeldLimits> g_heldLimits; // by image path

QString cleanImagePath(const QString& path)
{
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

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

DiskImageToolResult runTool(const QStringList& arguments, const QString& password, bool merged)
{
    DiskImageToolCall call;
    call.arguments = arguments;
    call.input = passwordBytes(password);
    call.mergedOutput = merged;
    DiskImageToolResult result = runTool(call);
    platform::wipeSecret(call.input);
    return result;
}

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
    for (const QVariant& entity : image.value(QStringLiteral("system-entities")).toList()) {
        const QString mountPoint = entity.toMap().value(QStringLiteral("mount-point")).toString();
        if (!mountPoint.isEmpty())
            return mountPoint;
    }
    return QString();
}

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

bool isSymlink(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool existsNoFollow(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// A folder name read from the image: one path component, nothing that leads elsewhere.
bool isPlainFolderName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation and storage

IDiskImage::IDiskImage() = default;

IDiskImage::~IDiskImage() = default;

IDiskImage::Ptr IDiskImage::createWithBackup(IDiskImageBackup* backup)
{
    if (!backup)
        return nullptr;
    Ptr image(new IDiskImage());
    image->_backup = backup;
    return image;
}

IDiskImage::Ptr IDiskImage::createWithBackupDict(IDiskImageBackup* backup, const QVariant& dict)
{
    if (!backup || dict.typeId() != QMetaType::QVariantMap)
        return nullptr;
    Ptr image = createWithBackup(backup);
    image->loadFromDict(dict);
    return image;
}

IDiskImage::Ptr IDiskImage::createWithLocation(const ILocationPtr& location)
{
    Ptr image(new IDiskImage());
    image->_locationHeld = location;
    image->_location = location.get();
    return image;
}

IDiskImage::Ptr IDiskImage::createWithLocationRef(const ILocation& location)
{
    Ptr image(new IDiskImage());
    image->_location = &location;
    return image;
}

void IDiskImage::installLocationFactory()
{
    ILocation::setDiskImageFactory(
        [](const ILocation& location) -> std::shared_ptr<ILocationDiskImage> { return createWithLocationRef(location); });
}

QVariantMap IDiskImage::saveToDict(const QVariantMap& dict) const
{
    QVariantMap answer = dict;
    if (!_nameSuffix.isNull())
        answer.insert(QLatin1String(kNamePreffixKey), _nameSuffix);
    if (_passwordMD5)
        answer.insert(QLatin1String(kPasswordMD5Key), _passwordMD5->data());
    return answer;
}

bool IDiskImage::loadFromDict(const QVariant& dict)
{
    if (dict.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = dict.toMap();
    const QVariant suffix = map.value(QLatin1String(kNamePreffixKey));
    _nameSuffix = suffix.typeId() == QMetaType::QString ? suffix.toString() : QString();
    const QVariant digest = map.value(QLatin1String(kPasswordMD5Key));
    if (digest.typeId() == QMetaType::QByteArray)
        _passwordMD5 = IPasswordMD5::createWithData(digest.toByteArray());
    else
        _passwordMD5.reset();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Names and paths

QString IDiskImage::name() const
{
    if (_backup) {
        const QString prefix = _backup->backupTargetType() == 2 ? QLatin1String(kEncryptedPrefix) : QString();
        QString projectName = _backup->fileName();
        projectName.chop(qMin<qsizetype>(kProjectNameCut, projectName.size()));
        return prefix + projectName;
    }
    const QString file = fileName();
    const int dot = file.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? file.left(dot) : file;
}

QString IDiskImage::fileName() const
{
    if (_backup)
        return name() + QLatin1Char('.') + QLatin1String(cnsDiskImageFileNameExtension);
    if (!_location)
        return QString();
    QString path = _location->getPathFromMountPoint();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return QFileInfo(path).fileName();
}

QString IDiskImage::imagePathVerified(bool verify) const
{
    QString path;
    if (_backup) {
        const ILocationPtr destination = _backup->destLocation();
        const QString folder = destination ? destination->getFullPath() : QString();
        if (!folder.isEmpty())
            path = QDir(folder).filePath(fileName());
    } else if (_location) {
        path = _location->getUnverifiedFullPath();
    }
    if (path.isEmpty() || (verify && !existsNoFollow(path)))
        return QString();
    return path;
}

QString IDiskImage::description() const
{
    return QVFormat(QStringLiteral("name: %@"), fileName());
}

bool IDiskImage::isEncrypted() const
{
    return _backup && _backup->backupTargetType() == 2;
}

// ---------------------------------------------------------------------------------------------
// State of the image

QString IDiskImage::mountedContentPath() const
{
    return getMountPoint();
}

QString IDiskImage::getMountPoint() const
{
    const auto source = ILocationVolumeSource::shared();
    const QString path = imagePathVerified(false);
    if (!source || path.isEmpty())
        return QString();
    const QString mountPoint = source->diskImageMountPoint(path);
    return mountPoint.isEmpty() ? QString() : mountPoint;
}

QString IDiskImage::getMountPointForce() const
{
    return getMountPointForDIPath(imagePathVerified(false));
}

double IDiskImage::getDISizeLimitInGB() const
{
    const QString path = imagePathVerified(false);
    if (path.isEmpty())
        return 0;
    QVariantMap info;
    if (!platform::PropertyList::readDictionary(QDir(path).filePath(QLatin1String(kBundleInfoFileName)), &info))
        return 0;
    bool ok = false;
    const double bytes = info.value(QStringLiteral("size")).toDouble(&ok);
    return ok ? bytes * 1e-9 : 0;
}

// ---------------------------------------------------------------------------------------------
// Command builders

QString IDiskImage::passwordProblem(const QString& password)
{
    if (password.isEmpty())
        return QString();
    if (password.contains(QChar(0)))
        return QStringLiteral("A password cannot hold a zero character");
    QByteArray bytes = password.toUtf8();
    const QString problem = platform::DiskImagePassword(bytes).problem();
    platform::wipeSecret(bytes);
    return problem;
}

QStringList IDiskImage::createEncryptedArguments(double sizeInGB, const QString& fileSystem, const QString& volumeName,
                                                 const QString& imagePath)
{
    const double size = sizeInGB <= 0 ? 10.0 : sizeInGB;
    return {QStringLiteral("create"), QStringLiteral("-encryption"), QStringLiteral("AES-256"), QStringLiteral("-size"),
            QVFormat(QStringLiteral("%.2fg"), size), QStringLiteral("-stdinpass"), QStringLiteral("-type"),
            QStringLiteral("SPARSEBUNDLE"), QStringLiteral("-fs"), fileSystem, QStringLiteral("-volname"), volumeName,
            imagePath};
}

QStringList IDiskImage::createPlainArguments(double sizeInGB, const QString& fileSystem, const QString& volumeName,
                                             const QString& imagePath)
{
    const double size = sizeInGB <= 0 ? 10.0 : sizeInGB;
    return {QStringLiteral("create"), QStringLiteral("-size"), QVFormat(QStringLiteral("%.2f"), size * 1e9),
            QStringLiteral("-verbose"), QStringLiteral("-type"), QStringLiteral("SPARSEBUNDLE"), QStringLiteral("-fs"),
            fileSystem, QStringLiteral("-volname"), volumeName, imagePath};
}

QStringList IDiskImage::attachArguments(const QString& imagePath, bool encrypted)
{
    QStringList arguments = {QStringLiteral("attach"), QStringLiteral("-verify")};
    if (encrypted)
        arguments << QStringLiteral("-encryption") << QStringLiteral("-stdinpass");
    return arguments << imagePath;
}

QStringList IDiskImage::detachArguments(const QString& mountPoint)
{
    return {QStringLiteral("detach"), QStringLiteral("-force"), QStringLiteral("-quiet"), mountPoint};
}

QStringList IDiskImage::imageInfoArguments(const QString& imagePath, bool withPassword)
{
    QStringList arguments = {QStringLiteral("imageinfo"), QStringLiteral("-plist")};
    if (withPassword)
        arguments << QStringLiteral("-stdinpass");
    return arguments << imagePath;
}

QStringList IDiskImage::attachedImagesArguments()
{
    return {QStringLiteral("info"), QStringLiteral("-plist")};
}

QStringList IDiskImage::sizeLimitsArguments(const QString& imagePath, bool withPassword)
{
    QStringList arguments = {QStringLiteral("resize"), QStringLiteral("-limits")};
    if (withPassword)
        arguments << QStringLiteral("-stdinpass");
    return arguments << imagePath;
}

QStringList IDiskImage::resizeArguments(const QString& imagePath, double sizeInGB, bool withPassword)
{
    QStringList arguments = {QStringLiteral("resize"), QStringLiteral("-size"), QVFormat(QStringLiteral("%fG"), sizeInGB)};
    if (withPassword)
        arguments << QStringLiteral("-stdinpass");
    return arguments << imagePath;
}

QStringList IDiskImage::changePasswordArguments(const QString& imagePath)
{
    return {QStringLiteral("chpass"), QStringLiteral("-oldstdinpass"), QStringLiteral("-newstdinpass"), imagePath};
}

// ---------------------------------------------------------------------------------------------
// Tool operations

QString IDiskImage::makeDIWithPasswordSizeLimitInGBComment(const QString& givenPassword, double sizeLimitInGB,
                                                           QString* comment)
{
    const QString password = givenPassword.isEmpty() ? QString() : givenPassword;
    const QString path = imagePathVerified(false);
    const QString volumeName = _internalName.isEmpty() ? fileName() : _internalName;
    const QString fileSystem = _FSType == kFSTypeAPFS ? QStringLiteral("APFS") : QStringLiteral("HFS+");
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
    const QStringList arguments = password.isNull() ? createPlainArguments(sizeLimitInGB, fileSystem, volumeName, path)
                                                    : createEncryptedArguments(sizeLimitInGB, fileSystem, volumeName, path);
    const DiskImageToolResult result = runTool(arguments, password, true);
    if (!result.success()) {
        QString text;
        if (!result.started()) {
            text = result.startError;
        } else {
            const QStringList lines = outputText(result.out).split(QLatin1Char('\n'));
            text = lines.size() < 3 ? outputText(result.out) : lines.at(lines.size() - 2);
            if (lines.size() >= 4) {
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
    const int settle = g_settleDelayMs.load();
    if (settle > 0)
        QThread::msleep(static_cast<unsigned long>(settle));
    // An image made by root for a project that runs as administrator goes back to the real user;
    // the walk never follows a link inside the bundle.
    if (_backup && _backup->isUseAdminPrivilegesForPass(-1) && platform::UserAccount::effectiveUserId() == 0) {
        QString error;
        if (!platform::OwnerHandover::handTree(path, platform::UserAccount::realUserId(),
                                               platform::UserAccount::realGroupId(), &error))
            QVUtilLog(QStringLiteral("Cannot hand the disk image %@ to its user: %@"), path, error);
    }
    const QVariantMap info = getDIInfoWithPassword(password);
    if (info.isEmpty())
        return QString();
    const QString uuid = partitionUUID(info, {QStringLiteral("Apple_HFS"), QStringLiteral("Apple_APFS")});
    _passwordMD5 = IPasswordMD5::createWithPassword(password);
    return uuid.isEmpty() ? QString() : uuid;
}

QVariantMap IDiskImage::getDIInfoWithPassword(const QString& password)
{
    QVProcessEvents();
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
        if (!error.isEmpty())
            qWarning("%s", qUtf8Printable(QVFormat(QStringLiteral("DiskImage Info error: %@"), error)));
        return QVariantMap();
    }
    return value.toMap();
}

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
    const DiskImageToolResult result = runTool(attachArguments(path, encrypted), encrypted ? password : QString(), true);
    if (!result.success()) {
        const QString attached = getMountPoint();
        if (!attached.isEmpty()) {
            _mountedContentPath = attached;
            return attached;
        }
        if (comment)
            *comment = result.started() ? lastLine(result.out) : result.startError;
        return QString();
    }
    _mountedContentPath = getMountPointForce();
    IPathUtil::fixOwnerForFile(_mountedContentPath, _backup ? _backup->isUseAdminPrivilegesForPass(-1) : false);
    if (_mountedContentPath.isEmpty() && comment)
        *comment = QStringLiteral("The attached image's volume was not found");
    return _mountedContentPath.isEmpty() ? QString() : _mountedContentPath;
}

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
    const QStringList numbers = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (numbers.size() < 3)
        return false;
    double blocks[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        blocks[i] = numbers.at(i).toDouble(&ok);
        if (!ok || !(blocks[i] > 0))
            return false;
    }
    HeldLimits held;
    held.queried = now;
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
        g_heldLimits.remove(cleanImagePath(path));
    }
    if (result.success())
        return true;
    if (comment)
        *comment = result.started() ? outputText(result.out) : result.startError;
    return false;
}

qint32 IDiskImage::detachDIWithWaiting(bool waiting)
{
    if (_mountedContentPath.isEmpty())
        return 1;
    const QString mountPoint = _mountedContentPath;
    _mountedContentPath.clear();
    DiskImageToolCall call;
    call.arguments = detachArguments(mountPoint);
    if (!waiting) {
        QVFullLog(QStringLiteral("%@"), IDiskImageToolRunner::commandLineForCall(call));
        std::weak_ptr<IDiskImage> weak = weak_from_this();
        toolRunner()->start(call, [weak, mountPoint](const DiskImageToolResult& result) {
            if (result.success())
                return;
            const Ptr self = weak.lock();
            if (!self) {
                QVUtilLog(QStringLiteral("Unable to eject disk image at %@: %@"), mountPoint, lastLine(result.out));
                return;
            }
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

bool IDiskImage::changeDIPasswordWithOldPasswordNewPassword(const QString& oldPassword, const QString& newPassword)
{
    const QString path = imagePathVerified(false);
    if (path.isEmpty() || oldPassword.isEmpty() || newPassword.isEmpty())
        return false;
    if (!passwordProblem(oldPassword).isEmpty() || !passwordProblem(newPassword).isEmpty())
        return false;
    DiskImageToolCall call;
    call.arguments = changePasswordArguments(path);
    call.input = oldPassword.toUtf8() + '\0' + newPassword.toUtf8() + '\0';
    call.mergedOutput = false;
    const DiskImageToolResult result = runTool(call);
    platform::wipeSecret(call.input);
    if (!result.success())
        return false;
    // From now on the image opens with the new password only.
    if (!_password.isEmpty())
        _password = newPassword;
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

bool IDiskImage::detachDIWithMountPointWaiting(const QString& mountPoint, bool waiting, QString* comment)
{
    DiskImageToolCall call;
    call.arguments = detachArguments(mountPoint);
    if (!waiting) {
        QVFullLog(QStringLiteral("%@"), IDiskImageToolRunner::commandLineForCall(call));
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

QString IDiskImage::getUUIDFromDIInfo(const QVariantMap& info)
{
    return partitionUUID(info, {QStringLiteral("Apple_HFS")});
}

// ---------------------------------------------------------------------------------------------
// Backup run

void IDiskImage::message(const QString& text, qint64 options) const
{
    if (_backup)
        _backup->processMessageOptionsSender(text, options, nullptr);
}

void IDiskImage::setState(qint32 code, double data) const
{
    if (_backup)
        _backup->setBDILastWorkingState(code, data);
}

void IDiskImage::reportDetachFailure(const QString& mountPoint, const QString& comment) const
{
    const QString text = QVFormat(QStringLiteral("Unable to eject disk image \"%@\" at %@: %@"), fileName(), mountPoint,
                                  comment);
    if (_backup)
        message(text, kOptRunLogWindowNow);
    else
        QVUtilLog(QStringLiteral("%@"), text);
}

bool IDiskImage::volumeSizesMB(const QString& mountPoint, double* freeMB, double* totalMB)
{
    qint64 freeBytes = 0;
    qint64 totalBytes = 0;
    const bool ok = volumeSpace()->spaceOnVolume(mountPoint, &freeBytes, &totalBytes);
    *freeMB = ok ? double(freeBytes) / 1e6 : 0;
    *totalMB = ok ? double(totalBytes) / 1e6 : 0;
    return ok;
}

bool IDiskImage::activateForWrite(bool forWrite)
{
    if (!_backup)
        return false;
    const QString path = imagePathVerified(true);
    if (!path.isEmpty() && !_backup->isTargetChanged())
        return mountFromDiskForWrite(forWrite);
    if (!forWrite)
        return mountFromDiskForWrite(false);
    if (path.isEmpty()) {
        if (!createOnDisk())
            return false;
        return mountFromDiskForWrite(true);
    }
    const QString folder = QFileInfo(path).absolutePath();
    const QString savedPath = QDir(folder).filePath(generateSavedNameForFileWithNameAtFoldetPath(fileName(), folder));
    switch (askAndRenameExistingFilePathNewFilePath(path, savedPath)) {
    case raUseExisting:
        return mountFromDiskForWrite(true);
    case raCreatedNew:
        if (!createOnDisk())
            return false;
        return mountFromDiskForWrite(true);
    default:
        setState(kBDIStateNoPassword, 0);
        return false;
    }
}

bool IDiskImage::createOnDisk()
{
    if (!_backup)
        return false;
    const ILocationPtr destination = _backup->destLocation();
    const QString destinationPath = destination ? destination->getFullPath() : QString();
    const QString volume = destinationPath.isEmpty() ? QString() : volumeSpace()->mountPointForPath(destinationPath);
    qint64 freeBytes = 0;
    qint64 totalBytes = 0;
    if (volume.isEmpty() || !volumeSpace()->spaceOnVolume(volume, &freeBytes, &totalBytes))
        freeBytes = totalBytes = 0;
    if (freeBytes < kMinimumFreeForCreate) {
        setState(kBDIStateNoRoomForImage, 0);
        return false;
    }
    message(QStringLiteral("Creating disk image"), kOptRunStatusLogNow);
    QString password;
    if (isEncrypted()) {
        bool inKeychain = _backup->isBDIPasswordInKeychain();
        if (!_backup->getBackupDIMaxSizeByUserPasswordPasswordInKeychain(nullptr, &password, &inKeychain)) {
            platform::wipeSecret(password);
            setState(kBDIStateNoPassword, 0);
            return false;
        }
    }
    double sizeInGB = 0;
    if (_backup->DIMaxSizeType() == 1 && _backup->DIMaxSizeCustomValue() != 0)
        sizeInGB = _backup->DIMaxSizeCustomValue();
    else if (_backup->DIMaxSizeType() == 1)
        sizeInGB = double(freeBytes) / 1e9 * 0.9;
    else
        sizeInGB = double(totalBytes) / 1e9 * 0.9;
    QString comment;
    const QString uuid = makeDIWithPasswordSizeLimitInGBComment(password, sizeInGB, &comment);
    if (!uuid.isEmpty()) {
        _password = password.isEmpty() ? QString() : password;
        return true;
    }
    platform::wipeSecret(password);
    if (!comment.isEmpty())
        message(QVFormat(QStringLiteral("Error with creating disk image: %@"), comment), kOptRunLogWindowNow);
    else
        message(QStringLiteral("Error with creating disk image."), kOptRunLogWindowNow);
    return false;
}

bool IDiskImage::mountFromDiskForWrite(bool forWrite)
{
    if (!_backup)
        return false;
    const QString path = imagePathVerified(true);
    if (path.isEmpty()) {
        message(QVFormat(QStringLiteral("Disk image \"%@\" was not found"), fileName()), kOptRunLogWindowNow);
        setState(kBDIStateCannotAttach, 0);
        return false;
    }
    message(QStringLiteral("Mounting disk image..."), kOptRunStatusLogNow);

    QString password = _password;
    if (password.isEmpty() && isEncrypted()) {
        IPasswordInputDialog* dialog = g_passwordDialog ? g_passwordDialog : IPasswordInputDialog::sharedPasswordInputDialog();
        bool given = false;
        if (dialog) {
            dialog->setTitle(_backup->name());
            dialog->setUUID(_backup->UUID());
            dialog->setPasswordInKeychain(_backup->isBDIPasswordInKeychain());
            given = dialog->executeTypeTestPasswordMD5CanChangePasswordIncrementalBackup(
                IPasswordInputDialog::kTypeEnter, _passwordMD5, forWrite, forWrite);
            if (given) {
                password = dialog->password();
                _backup->setBDIPasswordInKeychain(dialog->isPasswordInKeychainChecked());
            }
            dialog->forgetPassword();
        }
        if (!given || password.isEmpty()) {
            message(QStringLiteral("Error with mounting disk image"), kOptRunLogWindowNow);
            setState(kBDIStateNoPassword, 0);
            return false;
        }
    }

    double holdingFreeMB = 0;
    double holdingTotalMB = 0;
    volumeSizesMB(volumeSpace()->mountPointForPath(path), &holdingFreeMB, &holdingTotalMB);

    QString mountPoint = attachDIWithPasswordComment(password);
    if (mountPoint.isEmpty()) {
        message(QStringLiteral("Error with mounting disk image"), kOptRunLogWindowNow);
        setState(kBDIStateCannotAttach, 0);
        return false;
    }
    _backup->setTargetChanged(false);
    _password = password;
    if (!forWrite)
        return true;

    double imageFreeMB = 0;
    double imageTotalMB = 0;
    volumeSizesMB(mountPoint, &imageFreeMB, &imageTotalMB);

    if (_backup->DIMaxSizeType() == 0) {
        if (holdingFreeMB * 0.9 > imageTotalMB) {
            message(QStringLiteral("Resizing disk Image"), kOptRunStatusLogNow);
            mountPoint = _backup->resizeBDIWithPasswordNewSizeInGB(password, holdingTotalMB / 1000);
            if (mountPoint.isEmpty()) {
                setState(kBDIStateEnlargeFailed, 0);
                return false;
            }
            volumeSizesMB(mountPoint, &imageFreeMB, &imageTotalMB);
            if (imageFreeMB < 1) {
                setState(kBDIStateImageFull, 0);
                return false;
            }
        } else if (imageFreeMB < 0.1) {
            setState(kBDIStateImageFull, 0);
            return false;
        }
    } else {
        const double custom = _backup->DIMaxSizeCustomValue();
        const double current = imageTotalMB / 1000;
        if (custom != 0) {
            if (imageFreeMB < 1) {
                setState(kBDIStateMayEnlarge, 0);
                return false;
            }
            double target = custom;
            bool attempted = false;
            if (custom - current > 0.1) {
                message(QStringLiteral("Resizing disk Image"), kOptRunStatusLogNow);
                attempted = true;
                mountPoint = _backup->resizeBDIWithPasswordNewSizeInGB(password, custom);
                if (mountPoint.isEmpty()) {
                    setState(kBDIStateEnlargeFailed, 0);
                    return false;
                }
            } else if (current > custom * 1.08) {
                message(QStringLiteral("Getting size limits for the Disk Image"), kOptRunStatusLogNow);
                const double smallest = _backup->getBDIMinSizeLimitInGBWithPassword(password);
                if (smallest == 0) {
                    message(QStringLiteral("Unable to get size limit for the Disk Image"), kOptRunFullLogNow);
                } else if (smallest > custom) {
                    message(QVFormat(QStringLiteral("Warning: New size limit of %.2lfGb will be set for Disk Image "
                                                    "(impossible to shrink disk image size to the user set value)"),
                                     smallest),
                            kOptRunFullLogNow);
                    target = smallest;
                }
                message(QStringLiteral("Shrinking Disk Image size"), kOptRunStatusLogNow);
                attempted = true;
                const QString shrunk = _backup->resizeBDIWithPasswordNewSizeInGB(password, target);
                if (shrunk.isEmpty()) {
                    setState(kBDIWorkingStateNewCustomSize, current);
                    message(QStringLiteral("Error with resizing Disk Image!"), kOptRunFullLogNow);
                    // The run goes on with the image as large as it was: attached again when the
                    // failed attempt left it detached.
                    target = current;
                    mountPoint = _mountedContentPath.isEmpty() ? attachDIWithPasswordComment(password) : _mountedContentPath;
                    if (mountPoint.isEmpty()) {
                        message(QStringLiteral("Error with mounting disk image"), kOptRunLogWindowNow);
                        setState(kBDIStateCannotAttach, 0);
                        return false;
                    }
                } else {
                    mountPoint = shrunk;
                }
            }
            if (attempted) {
                volumeSizesMB(mountPoint, &imageFreeMB, &imageTotalMB);
                if (imageFreeMB < 1) {
                    setState(kBDIStateImageFull, 0);
                    return false;
                }
            }
            _backup->setDIMaxSizeCustomValue(target);
            _backup->saveProjectList();
        }
    }
    return readProjectInfo(mountPoint);
}

bool IDiskImage::readProjectInfo(const QString& mountPoint)
{
    const QString infoPath = QDir(mountPoint).filePath(QLatin1String(kProjectInfoFileName));
    QVariantMap info;
    if (existsNoFollow(infoPath)) {
        QString error;
        if (isSymlink(infoPath))
            error = QStringLiteral("it is a symbolic link");
        if (error.isEmpty() && platform::PropertyList::readDictionary(infoPath, &info, &error)) {
            error.clear();
        } else {
            // A file that does not read holds the image's history all the same: it is kept as it
            // is, never replaced by an empty one, and the run goes on without a previous version.
            if (error.isEmpty())
                error = QStringLiteral("it cannot be read");
            message(QVFormat(QStringLiteral("The information file \"%@\" of the disk image is kept as it is: %@"),
                             infoPath, error),
                    kOptRunLogWindowNow);
            _backup->setLastProcessFolder(QString());
            return true;
        }
    }
    const QString lastFolder = info.value(QLatin1String(kLastFolderKey)).toString();
    _backup->setLastProcessFolder(isPlainFolderName(lastFolder) ? lastFolder : QString());
    QString error;
    if (!platform::PropertyList::writeFile(infoPath, info, platform::PropertyList::Format::Xml, &error))
        message(QVFormat(QStringLiteral("Unable to write \"%@\": %@"), infoPath, error), kOptRunLogWindowNow);
    return true;
}

bool IDiskImage::deactivate()
{
    message(QStringLiteral("Ejecting disk image..."), kOptRunStatusLogNow);
    detachDIWithWaiting(true);
    message(QStringLiteral("Ready"), kOptStatusNow);
    return _mountedContentPath.isEmpty();
}

bool IDiskImage::resizeWithSituation()
{
    message(QStringLiteral("Resizing disk Image"), kOptRunStatusLogNow);
    detachDIWithWaiting(true);
    QString comment;
    if (changeDIMaxSizeWithPasswordSizeInGBComment(_password, 0, &comment))
        return !attachDIWithPasswordComment(_password).isEmpty();
    message(QVFormat(QStringLiteral("Error with resizing disk image: %@"), comment), kOptRunLogWindowNow);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Naming

QString IDiskImage::generateSavedNameForFileWithNameAtFoldetPath(const QString& fileName, const QString& folder)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? fileName.left(dot) : fileName;
    const QString extension = dot > 0 ? fileName.mid(dot + 1) : QString();
    const QDir dir(folder);
    QString candidate = QVFormat(QStringLiteral("%@.%@.%@"), base, QStringLiteral("qv_saved"), extension);
    for (qint64 n = 1; existsNoFollow(dir.filePath(candidate)); ++n)
        candidate = QVFormat(QStringLiteral("%@.%@-%ld.%@"), base, QStringLiteral("qv_saved"), n, extension);
    return candidate;
}

qint32 IDiskImage::askAndRenameExistingFilePathNewFilePath(const QString& existingPath, const QString& newPath)
{
    const QString text = QVFormat(
        QStringLiteral("New backup destination contains disk image of this backup project:\n\n%@\n\nYou can continue "
                       "backup into the existing disk image, or create a new one (the existing disk image will be "
                       "renamed)."),
        QFileInfo(existingPath).fileName());
    RenameQuestion question;
    {
        std::lock_guard<std::mutex> lock(g_collaboratorLock);
        question = g_renameQuestion;
    }
    // Nobody to ask: nothing is renamed.
    const RenameButton button = question ? question(text) : rbCancel;
    if (button == rbUseExisting)
        return raUseExisting;
    if (button != rbCreateNew)
        return raCancel;
    if (existsNoFollow(newPath) || ::rename(QFile::encodeName(existingPath).constData(), QFile::encodeName(newPath).constData()) != 0) {
        const QString error = existsNoFollow(newPath) ? QStringLiteral("%1 exists already").arg(newPath)
                                                      : QString::fromLocal8Bit(std::strerror(errno));
        message(QVFormat(QStringLiteral("Error with rename: %@"), error), kOptRunLogWindowNow);
        return raCancel;
    }
    return raCreatedNew;
}

QString IDiskImage::generateUniqueFileNameSuffixForFolderUniqueBDIPath(const QString& folder, QString* uniquePath) const
{
    if (folder.isEmpty())
        return QString();
    const QString prefix = isEncrypted() ? QLatin1String(kEncryptedPrefix) : QString();
    const QString projectName = _backup ? _backup->fileName() : name();
    QString suffix = _nameSuffix.isNull() ? QStringLiteral("") : _nameSuffix;
    const QDir dir(folder);
    const auto candidate = [&] {
        return dir.filePath(QVFormat(QStringLiteral("%@%@%@.%@"), prefix, projectName, suffix,
                                     QString::fromLatin1(cnsDiskImageFileNameExtension)));
    };
    for (qint64 n = 1; existsNoFollow(candidate()); ++n)
        suffix = QVFormat(QStringLiteral("-%ld"), n);
    if (uniquePath)
        *uniquePath = candidate();
    return suffix;
}

// ---------------------------------------------------------------------------------------------
// Collaborators

void IDiskImage::setToolRunner(std::shared_ptr<IDiskImageToolRunner> runner)
{
    std::lock_guard<std::mutex> lock(g_collaboratorLock);
    g_runner = std::move(runner);
}

std::shared_ptr<IDiskImageToolRunner> IDiskImage::toolRunner()
{
    std::lock_guard<std::mutex> lock(g_collaboratorLock);
    if (!g_runner)
        g_runner = std::make_shared<DiskImageToolRunner>();
    return g_runner;
}

void IDiskImage::setVolumeSpace(std::shared_ptr<IDiskImageVolumeSpace> space)
{
    std::lock_guard<std::mutex> lock(g_collaboratorLock);
    g_space = std::move(space);
}

std::shared_ptr<IDiskImageVolumeSpace> IDiskImage::volumeSpace()
{
    std::lock_guard<std::mutex> lock(g_collaboratorLock);
    if (!g_space)
        g_space = std::make_shared<DiskImageVolumeSpace>();
    return g_space;
}

void IDiskImage::setPasswordDialog(IPasswordInputDialog* dialog)
{
    g_passwordDialog = dialog;
}

void IDiskImage::setRenameQuestion(RenameQuestion question)
{
    std::lock_guard<std::mutex> lock(g_collaboratorLock);
    g_renameQuestion = std::move(question);
}

void IDiskImage::setCreateSettleDelayMs(int milliseconds)
{
    g_settleDelayMs = qMax(0, milliseconds);
}

void IDiskImage::clearSizeLimitCache()
{
    std::lock_guard<std::mutex> lock(g_limitsLock);
    g_heldLimits.clear();
}
