// IDiskImage: making the object, its stored form, names and paths, the tool's arguments, the names of
// a found image moved aside, and the collaborators. What the tool does: IDiskImageOperations.cpp;
// backup mode's run: IDiskImageBackupRun.cpp.
#include "IDiskImage.h"
#include "IDiskImageParts.h"

#include "DiskImageToolRunner.h"
#include "DiskImageVolumeSpace.h"
#include "ILocationVolumeSource.h"

#include "MessageOptions.h"
#include "QVFormat.h"

#include "platform/DiskImagePassword.h"
#include "platform/PropertyList.h"
#include "platform/SecretWipe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <mutex>

using diskimage::existsNoFollow;

namespace {

// The project's file name ends in "_" and a 36-character UUID; the image keeps 8 of its characters.
constexpr int kProjectNameCut = 28;

// Guards the three collaborators below, which all images share. Setters and readers hold it only
// while they copy or replace a value.
std::mutex g_collaboratorLock;
std::shared_ptr<IDiskImageToolRunner> g_runner;
std::shared_ptr<IDiskImageVolumeSpace> g_space;
IDiskImage::RenameQuestion g_renameQuestion;

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation and storage

IDiskImage::IDiskImage() = default;

IDiskImage::~IDiskImage() = default;

// Makes an image in backup mode, where name, path and encryption are derived from the backup
// project instead of a location. A null backup gives a null pointer.
IDiskImage::Ptr IDiskImage::createWithBackup(IDiskImageBackup* backup)
{
    if (!backup)
        return nullptr;
    Ptr image(new IDiskImage());
    image->_backup = backup;
    return image;
}

// The type of dict is checked before anything is made, so loadFromDict cannot refuse it and its
// answer is not needed.
IDiskImage::Ptr IDiskImage::createWithBackupDict(IDiskImageBackup* backup, const QVariant& dict)
{
    if (!backup || dict.typeId() != QMetaType::QVariantMap)
        return nullptr;
    Ptr image = createWithBackup(backup);
    image->loadFromDict(dict);
    return image;
}

// The other methods read only the raw pointer _location; _locationHeld is there to keep the object
// behind it alive for as long as the image.
IDiskImage::Ptr IDiskImage::createWithLocation(const ILocationPtr& location)
{
    Ptr image(new IDiskImage());
    image->_locationHeld = location;
    image->_location = location.get();
    return image;
}

// Holds no share of the location, so the location must outlive the image.
IDiskImage::Ptr IDiskImage::createWithLocationRef(const ILocation& location)
{
    Ptr image(new IDiskImage());
    image->_location = &location;
    return image;
}

// Lets ILocation make disk images through the ILocationDiskImage interface. The factory only
// receives a reference, so the lifetime rule of createWithLocationRef applies to what it makes.
void IDiskImage::installLocationFactory()
{
    ILocation::setDiskImageFactory(
        [](const ILocation& location) -> std::shared_ptr<ILocationDiskImage> { return createWithLocationRef(location); });
}

// Adds the image's entries to a copy of dict and keeps its other entries. A value that is not set
// writes nothing, so an entry dict already had under that key stays.
QVariantMap IDiskImage::saveToDict(const QVariantMap& dict) const
{
    QVariantMap answer = dict;
    // Tests for null, not empty: an empty suffix is a real choice, meaning the plain name was
    // free, and is stored, while null means none was chosen yet.
    if (!_nameSuffix.isNull())
        answer.insert(QLatin1String(kNamePreffixKey), _nameSuffix);
    if (_passwordMD5)
        answer.insert(QLatin1String(kPasswordMD5Key), _passwordMD5->data());
    if (!_ownName.isEmpty())
        answer.insert(QLatin1String(kOwnNameKey), _ownName);
    return answer;
}

// Answers false and changes nothing when dict is no map. Otherwise all three values are replaced,
// and an entry that is missing or of the wrong type clears its value.
bool IDiskImage::loadFromDict(const QVariant& dict)
{
    if (dict.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = dict.toMap();
    const QVariant suffix = map.value(QLatin1String(kNamePreffixKey));
    _nameSuffix = suffix.typeId() == QMetaType::QString ? suffix.toString() : QString();
    const QVariant own = map.value(QLatin1String(kOwnNameKey));
    // Goes through setOwnName so that a stored name has to pass the same check as one set by a
    // caller.
    setOwnName(own.typeId() == QMetaType::QString ? own.toString() : QString());
    const QVariant digest = map.value(QLatin1String(kPasswordMD5Key));
    if (digest.typeId() == QMetaType::QByteArray)
        _passwordMD5 = IPasswordMD5::createWithData(digest.toByteArray());
    else
        _passwordMD5.reset();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Names and paths

void IDiskImage::setOwnName(const QString& name)
{
    // The name becomes a single component of a path in the destination folder. A slash, "." or
    // ".." would lead to another place and a zero character would end the path early; such a name
    // is dropped, and name() then falls back to the project's name.
    const bool plain = !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
                       && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
    _ownName = plain ? name : QString();
}

QString IDiskImage::name() const
{
    if (_backup) {
        const QString prefix = _backup->backupTargetType() == 2 ? QLatin1String(kEncryptedPrefix) : QString();
        if (!_ownName.isEmpty())
            return prefix + _ownName;
        // "Work_" followed by a UUID that begins with 0123ABCD loses its last 28 characters and
        // becomes "Work_0123ABCD". A file name of 28 characters or fewer leaves nothing.
        QString projectName = _backup->fileName();
        projectName.chop(qMin<qsizetype>(kProjectNameCut, projectName.size()));
        return prefix + projectName;
    }
    const QString file = fileName();
    // A dot in first place does not start an extension: "a.b.c" gives "a.b", but ".image" stays
    // whole.
    const int dot = file.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? file.left(dot) : file;
}

QString IDiskImage::fileName() const
{
    if (_backup)
        return name() + QLatin1Char('.') + QLatin1String(cnsDiskImageFileNameExtension);
    if (!_location)
        return QString();
    // QFileInfo::fileName answers an empty string for a path that ends in a slash, so trailing
    // slashes go first. A lone "/" is kept.
    QString path = _location->getPathFromMountPoint();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return QFileInfo(path).fileName();
}

// With verify false this answers where the image belongs, even when nothing has been made there
// yet; with verify true a path where nothing exists gives a null string. A backup without a
// destination folder, or an image with neither backup nor location, gives null as well.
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

// An image made from a location answers false here whatever its file holds, as only the backup's
// target type is consulted.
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

// Asks the shared volume source which mount belongs to the image's path, without checking first
// that the image exists. Null stands for not mounted, no path and no source alike.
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

// Reads the size limit from the information file inside the image bundle, in decimal gigabytes: a
// "size" of 25000000000 gives 25. An answer of 0 means the limit could not be read.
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
    // An empty password is not reported as a problem, so callers that require one must test for
    // that themselves.
    if (password.isEmpty())
        return QString();
    if (password.contains(QChar(0)))
        return QStringLiteral("A password cannot hold a zero character");
    QByteArray bytes = password.toUtf8();
    const QString problem = platform::DiskImagePassword(bytes).problem();
    // Wipes the UTF-8 copy made here; the caller's own string is not touched.
    platform::wipeSecret(bytes);
    return problem;
}

QStringList IDiskImage::createEncryptedArguments(double sizeInGB, const QString& fileSystem, const QString& volumeName,
                                                 const QString& imagePath)
{
    // A size of zero or less stands for 10 GB, giving "10.00g"; 25.5 gives "25.50g". The password
    // is not among the arguments: "-stdinpass" makes the tool read it from standard input, so the
    // caller has to supply it there.
    const double size = sizeInGB <= 0 ? 10.0 : sizeInGB;
    return {QStringLiteral("create"), QStringLiteral("-encryption"), QStringLiteral("AES-256"), QStringLiteral("-size"),
            QVFormat(QStringLiteral("%.2fg"), size), QStringLiteral("-stdinpass"), QStringLiteral("-type"),
            QStringLiteral("SPARSEBUNDLE"), QStringLiteral("-fs"), fileSystem, QStringLiteral("-volname"), volumeName,
            imagePath};
}

QStringList IDiskImage::createPlainArguments(double sizeInGB, const QString& fileSystem, const QString& volumeName,
                                             const QString& imagePath)
{
    // Same default as the encrypted form, but the size is written out in bytes without a unit: 10
    // GB becomes "10000000000.00".
    const double size = sizeInGB <= 0 ? 10.0 : sizeInGB;
    return {QStringLiteral("create"), QStringLiteral("-size"), QVFormat(QStringLiteral("%.2f"), size * 1e9),
            QStringLiteral("-verbose"), QStringLiteral("-type"), QStringLiteral("SPARSEBUNDLE"), QStringLiteral("-fs"),
            fileSystem, QStringLiteral("-volname"), volumeName, imagePath};
}

// The caller must send the password on standard input exactly when encrypted is true. The image
// path comes last, after the options.
QStringList IDiskImage::attachArguments(const QString& imagePath, bool encrypted)
{
    QStringList arguments = {QStringLiteral("attach"), QStringLiteral("-verify")};
    if (encrypted)
        arguments << QStringLiteral("-encryption") << QStringLiteral("-stdinpass");
    return arguments << imagePath;
}

// Takes the mount point, not the path of the image.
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

// Names no image, since the question is about those attached at the moment.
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
    // Unlike the create commands this has no default for zero or less; the size is passed on as
    // given, 12.5 as "12.500000G".
    QStringList arguments = {QStringLiteral("resize"), QStringLiteral("-size"), QVFormat(QStringLiteral("%fG"), sizeInGB)};
    if (withPassword)
        arguments << QStringLiteral("-stdinpass");
    return arguments << imagePath;
}

// Both passwords are read from standard input, so neither appears in the argument list.
QStringList IDiskImage::changePasswordArguments(const QString& imagePath)
{
    return {QStringLiteral("chpass"), QStringLiteral("-oldstdinpass"), QStringLiteral("-newstdinpass"), imagePath};
}

// ---------------------------------------------------------------------------------------------
// Naming

QString IDiskImage::generateSavedNameForFileWithNameAtFoldetPath(const QString& fileName, const QString& folder)
{
    // "Work.sparsebundle" becomes "Work.qv_saved.sparsebundle" and, while that is taken,
    // "Work.qv_saved-1.sparsebundle", "Work.qv_saved-2.sparsebundle" and so on. Only a name is
    // answered, nothing is created, so another process could still take it before it is used.
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? fileName.left(dot) : fileName;
    const QString extension = dot > 0 ? fileName.mid(dot + 1) : QString();
    const QDir dir(folder);
    QString candidate = QVFormat(QStringLiteral("%@.%@.%@"), base, QStringLiteral("qv_saved"), extension);
    for (qint64 n = 1; existsNoFollow(dir.filePath(candidate)); ++n)
        candidate = QVFormat(QStringLiteral("%@.%@-%ld.%@"), base, QStringLiteral("qv_saved"), n, extension);
    return candidate;
}

// Asks what to do with the image that was found and renames it only for rbCreateNew. raCreatedNew
// means the old image has been moved and its path is free; a failed rename is logged and answered
// as raCancel.
qint32 IDiskImage::askAndRenameExistingFilePathNewFilePath(const QString& existingPath, const QString& newPath)
{
    const QString text = QVFormat(
        QStringLiteral("New backup destination contains disk image of this backup project:\n\n%@\n\nYou can continue "
                       "backup into the existing disk image, or create a new one (the existing disk image will be "
                       "renamed)."),
        QFileInfo(existingPath).fileName());
    RenameQuestion question;
    {
        // The question is copied under the lock and called after its release. It may wait long for
        // the user or reach the collaborator functions itself, which would deadlock on this
        // non-recursive mutex.
        std::lock_guard<std::mutex> lock(g_collaboratorLock);
        question = g_renameQuestion;
    }
    // Nobody to ask: nothing is renamed.
    const RenameButton button = question ? question(text) : rbCancel;
    if (button == rbUseExisting)
        return raUseExisting;
    if (button != rbCreateNew)
        return raCancel;
    // rename() can replace an existing target without warning, so the new path is checked first
    // and the rename is not tried when something is there.
    if (existsNoFollow(newPath) || ::rename(QFile::encodeName(existingPath).constData(), QFile::encodeName(newPath).constData()) != 0) {
        const QString error = existsNoFollow(newPath) ? QStringLiteral("%1 exists already").arg(newPath)
                                                      : QString::fromLocal8Bit(std::strerror(errno));
        message(QVFormat(QStringLiteral("Error with rename: %@"), error), kOptRunLogWindowNow);
        return raCancel;
    }
    return raCreatedNew;
}

// Finds the first free file name for the project in folder, trying the stored suffix first and
// then "-1", "-2" and so on. The suffix is only answered, not stored in the image. In backup mode
// the project's full file name is used, not the shortened one or the own name that name() gives.
QString IDiskImage::generateUniqueFileNameSuffixForFolderUniqueBDIPath(const QString& folder, QString* uniquePath) const
{
    if (folder.isEmpty())
        return QString();
    const QString prefix = isEncrypted() ? QLatin1String(kEncryptedPrefix) : QString();
    const QString projectName = _backup ? _backup->fileName() : name();
    // Turns a null suffix into an empty one that is not null, so the answer is null only for an
    // empty folder.
    QString suffix = _nameSuffix.isNull() ? QStringLiteral("") : _nameSuffix;
    const QDir dir(folder);
    // Captures suffix by reference, so each call builds the path from the value the loop has just
    // set.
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

// Makes the default runner on first use, or again after setToolRunner was given null. The caller
// receives its own share, so a runner in use survives being replaced.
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

// Follows the same pattern as toolRunner: a default made on demand under the lock, and a share for
// the caller.
std::shared_ptr<IDiskImageVolumeSpace> IDiskImage::volumeSpace()
{
    std::lock_guard<std::mutex> lock(g_collaboratorLock);
    if (!g_space)
        g_space = std::make_shared<DiskImageVolumeSpace>();
    return g_space;
}

// The question has no default; while it is empty, askAndRenameExistingFilePathNewFilePath answers
// raCancel.
void IDiskImage::setRenameQuestion(RenameQuestion question)
{
    std::lock_guard<std::mutex> lock(g_collaboratorLock);
    g_renameQuestion = std::move(question);
}
