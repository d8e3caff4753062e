#include "DiskImages.h"

#include "ErrorText.h"

#include "EncryptedFolder.h"
#include "Ext4Image.h"
#include "HoldingVolume.h"
#include "LoopDevice.h"
#include "MountPoints.h"
#include "OwnerHandover.h"
#include "PrivateTemp.h"
#include "PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

using Status = DiskImageStatus;

// How long a busy volume is tried again: a moment for every detach of ours (the kernel lets go of
// a loop device or an unlocked folder a little after the volume above it), longer when forced.
constexpr int RetryMs = 1000;
constexpr int ForcedRetryMs = 5000;
constexpr int LockRetryMs = 10000;

Status failed(const QString& message)
{
    return Status::failure(Status::Failed, message);
}

bool lstatIs(const QString& path, mode_t type)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Removes an empty folder of ours; anything in it (or mounted on it) keeps it.
bool removeEmptyFolder(const QString& path)
{
    return path.isEmpty() || ::rmdir(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
}

// Steps to undo when an operation fails half-way, run last first.
class Rollback {
public:
    ~Rollback()
    {
        if (m_armed) {
            for (auto it = m_steps.rbegin(); it != m_steps.rend(); ++it)
                (*it)();
        }
    }
    void add(std::function<void()> step) { m_steps.push_back(std::move(step)); }
    void disarm() { m_armed = false; }

private:
    std::vector<std::function<void()>> m_steps;
    bool m_armed = true;
};

// The plain ext4 file of a bundle for the length of one operation: the bundle's own file, or the
// file inside the encrypted folder unlocked in a private folder of the state folder (never in the
// per-process temporary folder, which is removed recursively at exit).
class TemporaryUnlock {
public:
    ~TemporaryUnlock() { close(); }

    Status open(const AttachedImages& state, const SparseBundle& bundle, const DiskImagePassword* password,
                bool readOnly)
    {
        if (!bundle.isEncrypted()) {
            m_file = bundle.plainImagePath();
            return {};
        }
        if (!password)
            return Status::failure(Status::AuthenticationFailed,
                                   QStringLiteral("The image is encrypted: its password is needed (-stdinpass)"));
        QString error;
        m_folder = PrivateTemp::makeFolder(QStringLiteral("unlock."), &error, state.cryptFolder());
        if (m_folder.isEmpty())
            return failed(error);
        const EncryptedFolder::Outcome outcome =
            EncryptedFolder::mount(bundle.cipherPath(), m_folder, *password, readOnly, &error);
        if (outcome != EncryptedFolder::Outcome::Done) {
            removeEmptyFolder(m_folder);
            m_folder.clear();
            return Status::failure(outcome == EncryptedFolder::Outcome::WrongPassword ? Status::AuthenticationFailed
                                                                                      : Status::Failed,
                                   error);
        }
        m_mounted = true;
        m_file = m_folder + QLatin1Char('/') + SparseBundle::imageFileName();
        return {};
    }

    QString file() const { return m_file; }
    QString folder() const { return m_folder; }

    bool close(QString* error = nullptr)
    {
        if (m_mounted) {
            if (!EncryptedFolder::unmount(m_folder, LockRetryMs, error))
                return false; // left for the next run's clean-up
            m_mounted = false;
        }
        if (!m_folder.isEmpty()) {
            removeEmptyFolder(m_folder);
            m_folder.clear();
        }
        return true;
    }

private:
    QString m_folder;
    QString m_file;
    bool m_mounted = false;
};

QString folderNameForVolume(const QString& volumeName)
{
    QString name = volumeName;
    name.replace(QLatin1Char('/'), QLatin1Char(':'));
    name.remove(QChar(0));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("Untitled");
    return name;
}

// Where the volume goes: the folder asked for, a new folder named after it in the mount root
// asked for, or a private folder of the state folder. created gets the folders made here.
bool chooseMountPoint(const DiskImageAttachOptions& options, const QString& volumeName, const AttachedImages& state,
                      QString* mountPoint, QStringList* created, QString* error)
{
    created->clear();
    const QString name = folderNameForVolume(volumeName);
    QString chosen;
    if (!options.mountPoint.isEmpty()) {
        chosen = QDir::cleanPath(QFileInfo(options.mountPoint).absoluteFilePath());
        if (exists(chosen)) {
            if (!MountPoints::isEmptyFolder(chosen)) {
                *error = QStringLiteral("The mount point %1 is not an empty folder").arg(chosen);
                return false;
            }
        } else if (::mkdir(QFile::encodeName(chosen).constData(), 0755) == 0) {
            created->prepend(chosen);
        } else {
            *error = QStringLiteral("Cannot create the mount point %1: %2").arg(chosen, errnoText(errno));
            return false;
        }
    } else if (!options.mountRoot.isEmpty()) {
        const QString root = QDir::cleanPath(QFileInfo(options.mountRoot).absoluteFilePath());
        if (!QFileInfo(root).isDir()) {
            *error = QStringLiteral("The mount root %1 is not a folder").arg(root);
            return false;
        }
        for (int n = 0; n < 1000 && chosen.isEmpty(); ++n) {
            const QString candidate = root + QLatin1Char('/') + name + (n ? QStringLiteral(" %1").arg(n) : QString());
            if (::mkdir(QFile::encodeName(candidate).constData(), 0755) == 0) {
                chosen = candidate;
                created->prepend(chosen);
            } else if (errno != EEXIST) {
                *error = QStringLiteral("Cannot create a mount point in %1: %2").arg(root, errnoText(errno));
                return false;
            }
        }
        if (chosen.isEmpty()) {
            *error = QStringLiteral("No free mount point name in %1").arg(root);
            return false;
        }
    } else {
        const QString holder = PrivateTemp::makeFolder(QString(), error, state.volumesFolder());
        if (holder.isEmpty())
            return false;
        chosen = holder + QLatin1Char('/') + name;
        if (::mkdir(QFile::encodeName(chosen).constData(), 0755) != 0) {
            *error = QStringLiteral("Cannot create the mount point %1: %2").arg(chosen, errnoText(errno));
            removeEmptyFolder(holder);
            return false;
        }
        *created = {chosen, holder};
    }
    // The mount table names mount points with every symlink resolved.
    const QString canonical = QFileInfo(chosen).canonicalFilePath();
    *mountPoint = canonical.isEmpty() ? chosen : canonical;
    return true;
}

MountTable liveTable()
{
    MountTable table;
    MountTable::ReadOptions options;
    options.sizes = false;
    options.devices = true; // loop devices name their backing files
    table.load(options);
    return table;
}

// Removes a bundle we were making: nothing is ever mounted inside it, but check before a
// recursive removal all the same.
void removeUnfinishedBundle(const QString& folder)
{
    const MountTable table = liveTable();
    for (const MountInfo& mount : table.entries()) {
        if (MountTable::isPathUnder(mount.mountPoint, folder))
            return;
    }
    QDir(folder).removeRecursively();
}

qint64 allocatedBytes(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    qint64 total = qint64(st.st_blocks) * 512;
    if (S_ISDIR(st.st_mode)) {
        const QFileInfoList entries =
            QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries)
            total += allocatedBytes(entry.filePath());
    }
    return total;
}

QVariantMap partitionEntry(const QString& name, qint64 start, qint64 length, const QString& hint)
{
    QVariantMap entry;
    entry.insert(QStringLiteral("partition-name"), name);
    entry.insert(QStringLiteral("partition-start"), start);
    entry.insert(QStringLiteral("partition-length"), length);
    entry.insert(QStringLiteral("partition-hint"), hint);
    return entry;
}

} // namespace

struct DiskImages::Session {
    AttachedImages::Lock lock;
    QList<AttachedImage> images;
    MountTable table;
};

DiskImages::DiskImages(const QString& stateFolder)
    : m_state(stateFolder)
{
}

bool DiskImages::begin(Session* session, QString* error)
{
    if (!m_state.prepare(error) || !m_state.lock(&session->lock, true, error) || !m_state.load(&session->images, error))
        return false;
    session->table = liveTable();
    prune(session);
    return true;
}

// Clears away what stale entries left behind (their volume is gone: a loop device, an unlocked
// encrypted folder, the folders made for them), and unlocked folders that no entry owns (from a
// run that was killed half-way). Entries that cannot be cleared yet stay for the next run.
void DiskImages::prune(Session* session)
{
    QList<AttachedImage> live;
    QList<AttachedImage> stale;
    AttachedImages::split(session->images, session->table, &live, &stale);
    QList<AttachedImage> kept = live;
    for (const AttachedImage& image : stale) {
        bool cleared = true;
        if (image.mount.kind == ImageMountRecord::Kind::Loop) {
            bool deviceMounted = false;
            for (const MountInfo& mount : session->table.entries())
                deviceMounted = deviceMounted || mount.source == image.mount.device;
            if (!deviceMounted)
                cleared = LoopDevice::detach(image.mount.device, image.imageFile);
        }
        if (!image.plainFolder.isEmpty() && MountPoints::isMountPoint(image.plainFolder))
            cleared = EncryptedFolder::unmount(image.plainFolder, 0) && cleared;
        if (cleared) {
            removeEmptyFolder(image.plainFolder);
            for (const QString& folder : image.createdFolders) {
                if (!MountPoints::isMountPoint(folder))
                    removeEmptyFolder(folder);
            }
        } else {
            kept.append(image);
        }
    }
    QStringList owned;
    for (const AttachedImage& image : kept)
        owned << image.plainFolder;
    const QString crypt = QFileInfo(m_state.cryptFolder()).canonicalFilePath();
    if (!crypt.isEmpty()) {
        for (const MountInfo& mount : session->table.entries()) {
            if (MountTable::isPathUnder(mount.mountPoint, crypt) && mount.mountPoint != crypt
                && !owned.contains(mount.mountPoint))
                EncryptedFolder::unmount(mount.mountPoint, 0);
        }
        for (const QString& entry : QDir(crypt).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
            const QString folder = crypt + QLatin1Char('/') + entry;
            if (!owned.contains(folder) && !MountPoints::isMountPoint(folder))
                removeEmptyFolder(folder);
        }
    }
    if (kept.size() != session->images.size()) {
        session->images = kept;
        m_state.save(session->images);
        session->table = liveTable();
    }
}

bool DiskImages::isInUseElsewhere(const SparseBundle& bundle, const MountTable& table) const
{
    if (!bundle.isEncrypted())
        return ImageMount::isFileMounted(bundle.plainImagePath(), table);
    for (const MountInfo& mount : table.entries()) {
        if (mount.source == bundle.cipherPath() || mount.source == bundle.canonicalPath())
            return true;
    }
    return false;
}

Status DiskImages::create(const QString& path, const DiskImageCreateOptions& options,
                          const DiskImagePassword* password, QString* createdPath)
{
    if (path.isEmpty())
        return Status::failure(Status::Usage, QStringLiteral("No image path"));
    const QString target = SparseBundle::withExtension(path);
    if (exists(target))
        return failed(QStringLiteral("File exists: %1").arg(target));
    const QString parent = QFileInfo(target).absolutePath();
    if (!lstatIs(QFileInfo(parent).canonicalFilePath(), S_IFDIR))
        return failed(QStringLiteral("No such folder: %1").arg(parent));
    QString hint;
    if (!contentHintForFileSystem(options.fileSystem, &hint))
        return failed(QStringLiteral("Images cannot hold the file system %1").arg(options.fileSystem));
    QString reason;
    if (!HoldingVolume::canHoldImages(parent, &reason))
        return failed(reason);
    const qint64 size = Ext4Image::roundSize(options.sizeBytes);
    if (size < Ext4Image::MinimumSize || size > Ext4Image::MaximumSize)
        return failed(QStringLiteral("The size must lie between %1 and %2 bytes")
                          .arg(Ext4Image::MinimumSize)
                          .arg(Ext4Image::MaximumSize));
    if (options.encrypted) {
        if (!password)
            return Status::failure(Status::AuthenticationFailed,
                                   QStringLiteral("An encrypted image needs a password (-stdinpass)"));
        if (const QString problem = password->problem(); !problem.isEmpty())
            return failed(problem);
    }
    const bool root = ::geteuid() == 0;
    const uid_t owner = options.ownerGiven ? options.owner : (root ? 0 : ::getuid());
    const gid_t group = options.ownerGiven ? options.group : (root ? 0 : ::getgid());
    const QString volumeName = options.volumeName.isEmpty() ? QFileInfo(target).completeBaseName() : options.volumeName;

    // Made under a private name in the same folder, and given its own name only when complete.
    QByteArray temporary = QFile::encodeName(parent + QStringLiteral("/.") + QFileInfo(target).fileName()
                                             + QStringLiteral(".creating.XXXXXX"));
    if (!::mkdtemp(temporary.data()))
        return failed(QStringLiteral("Cannot create the image in %1: %2").arg(parent, errnoText(errno)));
    const QString folder = QFile::decodeName(temporary);
    Rollback rollback;
    rollback.add([folder] { removeUnfinishedBundle(folder); });

    QString error;
    QString uuid; // of the new file system, for the image information
    if (!options.encrypted) {
        if (!Ext4Image::make(folder + QLatin1Char('/') + SparseBundle::imageFileName(), size, volumeName, owner, group,
                             &error))
            return failed(error);
    } else {
        const QString cipher = folder + QLatin1Char('/') + SparseBundle::cipherFolderName();
        if (::mkdir(QFile::encodeName(cipher).constData(), 0700) != 0)
            return failed(QStringLiteral("Cannot create %1: %2").arg(cipher, errnoText(errno)));
        const EncryptedFolder::Outcome initialized = EncryptedFolder::initialize(cipher, *password, &error);
        if (initialized != EncryptedFolder::Outcome::Done)
            return failed(error);
        Session session;
        if (!begin(&session, &error))
            return failed(error);
        const QString plain = PrivateTemp::makeFolder(QStringLiteral("unlock."), &error, m_state.cryptFolder());
        if (plain.isEmpty())
            return failed(error);
        if (EncryptedFolder::mount(cipher, plain, *password, false, &error) != EncryptedFolder::Outcome::Done) {
            removeEmptyFolder(plain);
            return failed(error);
        }
        const QString file = plain + QLatin1Char('/') + SparseBundle::imageFileName();
        const bool made = Ext4Image::make(file, size, volumeName, owner, group, &error);
        Ext4Superblock superblock;
        if (made && Ext4Image::readSuperblock(file, &superblock))
            uuid = superblock.uuid;
        QString lockError;
        const bool locked = EncryptedFolder::unmount(plain, LockRetryMs, &lockError);
        if (locked)
            removeEmptyFolder(plain);
        if (!made)
            return failed(error);
        if (!locked)
            return failed(QStringLiteral("Cannot lock the new image: ") + lockError);
    }

    if (!options.encrypted) {
        Ext4Superblock superblock;
        if (Ext4Image::readSuperblock(folder + QLatin1Char('/') + SparseBundle::imageFileName(), &superblock))
            uuid = superblock.uuid;
    }
    const QVariantMap info = SparseBundle::newInfo(size, options.encrypted, volumeName, uuid, hint);
    if (!PropertyList::writeFile(folder + QLatin1Char('/') + SparseBundle::infoFileName(), info,
                                 PropertyList::Format::Xml, &error))
        return failed(error);
    ::chmod(temporary.constData(), 0755);
    if (root && options.ownerGiven && !OwnerHandover::handTree(folder, owner, group, &error))
        return failed(QStringLiteral("Cannot hand the image to its owner: ") + error);
    if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, QFile::encodeName(target).constData(), RENAME_NOREPLACE)
        != 0)
        return failed(QStringLiteral("Cannot create %1: %2").arg(target, errnoText(errno)));
    rollback.disarm();
    if (createdPath)
        *createdPath = target;
    return {};
}

Status DiskImages::attach(const QString& path, const DiskImageAttachOptions& options,
                          const DiskImagePassword* password, AttachedImage* attached)
{
    SparseBundle bundle;
    QString error;
    if (!SparseBundle::open(path, &bundle, &error))
        return failed(error);
    if (!options.mountPoint.isEmpty() && !options.mountRoot.isEmpty())
        return Status::failure(Status::Usage, QStringLiteral("Give a mount point or a mount root, not both"));
    Session session;
    if (!begin(&session, &error))
        return failed(error);
    return attachLocked(&session, bundle, options, password, {}, attached);
}

Status DiskImages::attachLocked(Session* session, const SparseBundle& bundle, const DiskImageAttachOptions& options,
                                const DiskImagePassword* password, const QStringList& reuseFolders,
                                AttachedImage* attached)
{
    for (const AttachedImage& image : std::as_const(session->images)) {
        if (image.canonicalPath == bundle.canonicalPath() && AttachedImages::isLive(image, session->table)) {
            if (attached)
                *attached = image;
            return {};
        }
    }
    if (isInUseElsewhere(bundle, session->table))
        return Status::failure(Status::Busy, QStringLiteral("The image is in use elsewhere"));
    if (bundle.isEncrypted()) {
        if (!password)
            return Status::failure(Status::AuthenticationFailed,
                                   QStringLiteral("The image is encrypted: its password is needed (-stdinpass)"));
        // A password that cannot be typed in as one line was never set for an image.
        if (const QString problem = password->problem(); !problem.isEmpty())
            return Status::failure(Status::AuthenticationFailed, problem);
    }

    Rollback rollback;
    AttachedImage image;
    image.imagePath = bundle.path();
    image.canonicalPath = bundle.canonicalPath();
    image.volumeName = bundle.volumeName();
    image.contentHint = bundle.contentHint();
    image.encrypted = bundle.isEncrypted();
    image.readOnly = options.readOnly;
    image.hidden = options.hidden;
    QString error;
    if (bundle.isEncrypted()) {
        image.plainFolder = PrivateTemp::makeFolder(QStringLiteral("unlock."), &error, m_state.cryptFolder());
        if (image.plainFolder.isEmpty())
            return failed(error);
        const QString plain = image.plainFolder;
        rollback.add([plain] { removeEmptyFolder(plain); });
        const EncryptedFolder::Outcome outcome =
            EncryptedFolder::mount(bundle.cipherPath(), plain, *password, options.readOnly, &error);
        if (outcome != EncryptedFolder::Outcome::Done)
            return Status::failure(outcome == EncryptedFolder::Outcome::WrongPassword ? Status::AuthenticationFailed
                                                                                      : Status::Failed,
                                   error);
        rollback.add([plain] { EncryptedFolder::unmount(plain, LockRetryMs); });
        image.imageFile = plain + QLatin1Char('/') + SparseBundle::imageFileName();
        if (!lstatIs(image.imageFile, S_IFREG))
            return failed(QStringLiteral("The encrypted image holds no image file"));
    } else {
        image.imageFile = bundle.plainImagePath();
    }

    if (options.verify
        && !Ext4Image::check(image.imageFile,
                             options.readOnly ? Ext4Image::CheckMode::ReadOnly : Ext4Image::CheckMode::Preen, &error))
        return failed(error);

    QString mountPoint;
    if (!reuseFolders.isEmpty() && !options.mountPoint.isEmpty() && MountPoints::isEmptyFolder(options.mountPoint)) {
        mountPoint = options.mountPoint;
        image.createdFolders = reuseFolders;
    } else if (!chooseMountPoint(options, image.volumeName, m_state, &mountPoint, &image.createdFolders, &error)) {
        return failed(error);
    }
    const QStringList created = image.createdFolders;
    rollback.add([created] {
        for (const QString& folder : created)
            removeEmptyFolder(folder);
    });

    ImageMountOptions mountOptions;
    mountOptions.readOnly = options.readOnly;
    mountOptions.hidden = options.hidden;
    mountOptions.useFuse = options.useFuse;
    if (!ImageMount::mount(image.imageFile, mountPoint, mountOptions, &image.mount, &error))
        return failed(error);
    const ImageMountRecord record = image.mount;
    const QString file = image.imageFile;
    rollback.add([record, file] { ImageMount::unmount(record, file, LockRetryMs); });

    session->table = liveTable();
    if (const auto mount = session->table.findByMountPoint(mountPoint))
        image.mountId = mount->mountId;
    image.attachedAt = QDateTime::currentDateTimeUtc();
    session->images.append(image);
    if (!m_state.save(session->images, &error)) {
        session->images.removeLast();
        return failed(QStringLiteral("Cannot record the attached image: ") + error);
    }
    rollback.disarm();
    if (attached)
        *attached = image;
    return {};
}

Status DiskImages::detach(const QString& target, bool force, AttachedImage* detached)
{
    if (target.isEmpty())
        return Status::failure(Status::Usage, QStringLiteral("No mount point, device or image given"));
    Session session;
    QString error;
    if (!begin(&session, &error))
        return failed(error);
    const QString clean = target.startsWith(QLatin1Char('/')) ? QDir::cleanPath(target)
                                                              : QDir::cleanPath(QFileInfo(target).absoluteFilePath());
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    for (int i = 0; i < session.images.size(); ++i) {
        const AttachedImage& image = session.images.at(i);
        if (!AttachedImages::isLive(image, session.table))
            continue;
        const bool matches = image.mount.mountPoint == clean || image.mount.mountPoint == canonical
            || image.imagePath == clean || image.canonicalPath == canonical
            || (image.mount.kind == ImageMountRecord::Kind::Loop && image.mount.device == clean);
        if (!matches)
            continue;
        const AttachedImage found = image;
        const Status status = detachLocked(&session, i, force, false);
        if (status.ok() && detached)
            *detached = found;
        return status;
    }
    return failed(QStringLiteral("No attached image at %1").arg(target));
}

Status DiskImages::detachLocked(Session* session, int index, bool force, bool keepFolders)
{
    AttachedImage image = session->images.at(index);
    QString error;
    bool busy = false;
    if (!ImageMount::unmount(image.mount, image.imageFile, force ? ForcedRetryMs : RetryMs, &error, &busy)) {
        if (busy)
            return Status::failure(Status::Busy, QStringLiteral("The volume at %1 is in use (%2)")
                                                     .arg(image.mount.mountPoint, error));
        return failed(QStringLiteral("Cannot detach %1: %2").arg(image.mount.mountPoint, error));
    }
    if (image.encrypted && !image.plainFolder.isEmpty() && MountPoints::isMountPoint(image.plainFolder)) {
        if (!EncryptedFolder::unmount(image.plainFolder, LockRetryMs, &error)) {
            // The volume is gone; the entry stays (stale) so that a later run locks the image.
            return failed(QStringLiteral("The volume was unmounted but the image could not be locked: ") + error);
        }
    }
    removeEmptyFolder(image.plainFolder);
    if (!keepFolders) {
        for (const QString& folder : std::as_const(image.createdFolders))
            removeEmptyFolder(folder);
    }
    session->images.removeAt(index);
    session->table = liveTable();
    if (!m_state.save(session->images, &error))
        return failed(QStringLiteral("The image was detached, but the record could not be written: ") + error);
    return {};
}

Status DiskImages::attachedImages(QList<AttachedImage>* images)
{
    images->clear();
    QList<AttachedImage> recorded;
    QString error;
    if (!exists(m_state.stateFile()))
        return {};
    if (!m_state.load(&recorded, &error))
        return failed(error);
    Session session;
    // Tidying up needs the lock; a listing never waits for it.
    if (m_state.lock(&session.lock, false)) {
        if (m_state.load(&session.images, &error)) {
            session.table = liveTable();
            prune(&session);
            recorded = session.images;
        }
    }
    AttachedImages::split(recorded, liveTable(), images, nullptr);
    return {};
}

Status DiskImages::sizeLimits(const QString& path, const DiskImagePassword* password, DiskImageSizeLimits* limits)
{
    SparseBundle bundle;
    QString error;
    if (!SparseBundle::open(path, &bundle, &error))
        return failed(error);
    Session session;
    if (!begin(&session, &error))
        return failed(error);
    qint64 minimum = 0;
    QString file;
    for (const AttachedImage& image : std::as_const(session.images)) {
        if (image.canonicalPath == bundle.canonicalPath() && AttachedImages::isLive(image, session.table))
            file = image.imageFile;
    }
    TemporaryUnlock unlock;
    if (file.isEmpty()) {
        const Status opened = unlock.open(m_state, bundle, password, true);
        if (!opened.ok())
            return opened;
        file = unlock.file();
    }
    if (!Ext4Image::minimumSize(file, &minimum, &error))
        return failed(error);
    DiskImageSizeLimits answer;
    answer.current = bundle.sizeBytes();
    answer.minimum = std::min(minimum, answer.current);
    answer.maximum = std::max(Ext4Image::MaximumSize, answer.current);
    if (!unlock.close(&error))
        return failed(QStringLiteral("Cannot lock the image again: ") + error);
    if (limits)
        *limits = answer;
    return {};
}

Status DiskImages::resize(const QString& path, qint64 newSizeBytes, const DiskImagePassword* password)
{
    SparseBundle bundle;
    QString error;
    if (!SparseBundle::open(path, &bundle, &error))
        return failed(error);
    const qint64 size = Ext4Image::roundSize(newSizeBytes);
    if (size < Ext4Image::MinimumSize || size > Ext4Image::MaximumSize)
        return failed(QStringLiteral("The size must lie between %1 and %2 bytes")
                          .arg(Ext4Image::MinimumSize)
                          .arg(Ext4Image::MaximumSize));
    if (bundle.isEncrypted()) {
        if (!password)
            return Status::failure(Status::AuthenticationFailed,
                                   QStringLiteral("The image is encrypted: its password is needed (-stdinpass)"));
        if (const QString problem = password->problem(); !problem.isEmpty())
            return Status::failure(Status::AuthenticationFailed, problem);
    }
    Session session;
    if (!begin(&session, &error))
        return failed(error);
    if (size == bundle.sizeBytes())
        return {};

    // An image attached here is detached for the resize and attached again at the same place.
    std::optional<AttachedImage> wasAttached;
    for (int i = 0; i < session.images.size(); ++i) {
        const AttachedImage& image = session.images.at(i);
        if (image.canonicalPath != bundle.canonicalPath() || !AttachedImages::isLive(image, session.table))
            continue;
        wasAttached = image;
        const Status detached = detachLocked(&session, i, false, true);
        if (!detached.ok())
            return detached;
        break;
    }
    if (!wasAttached && isInUseElsewhere(bundle, session.table))
        return Status::failure(Status::Busy, QStringLiteral("The image is in use elsewhere"));

    Status status;
    {
        TemporaryUnlock unlock;
        status = unlock.open(m_state, bundle, password, false);
        if (status.ok() && !Ext4Image::resize(unlock.file(), size, &error))
            status = failed(error);
        if (status.ok() && !bundle.setSizeBytes(size, &error))
            status = failed(QStringLiteral("The image was resized, but its information file could not be written: ")
                            + error);
        if (!unlock.close(&error) && status.ok())
            status = failed(QStringLiteral("Cannot lock the image again: ") + error);
    }
    if (wasAttached) {
        DiskImageAttachOptions again;
        again.mountPoint = wasAttached->mount.mountPoint;
        again.readOnly = wasAttached->readOnly;
        again.hidden = wasAttached->hidden;
        again.useFuse = wasAttached->mount.kind == ImageMountRecord::Kind::Fuse;
        session.table = liveTable();
        const Status reattached = attachLocked(&session, bundle, again, password, wasAttached->createdFolders, nullptr);
        if (!reattached.ok() && status.ok())
            status = failed(QStringLiteral("The image was resized but could not be attached again: ")
                            + reattached.message);
    }
    return status;
}

Status DiskImages::changePassword(const QString& path, const DiskImagePassword& oldPassword,
                                  const DiskImagePassword& newPassword)
{
    SparseBundle bundle;
    QString error;
    if (!SparseBundle::open(path, &bundle, &error))
        return failed(error);
    if (!bundle.isEncrypted())
        return failed(QStringLiteral("The image is not encrypted"));
    if (const QString problem = newPassword.problem(); !problem.isEmpty())
        return failed(QStringLiteral("The new password cannot be used: ") + problem);
    Session session;
    if (!begin(&session, &error))
        return failed(error);
    const EncryptedFolder::Outcome outcome =
        EncryptedFolder::changePassword(bundle.cipherPath(), oldPassword, newPassword, &error);
    if (outcome == EncryptedFolder::Outcome::WrongPassword)
        return Status::failure(Status::AuthenticationFailed, error);
    if (outcome != EncryptedFolder::Outcome::Done)
        return failed(error);
    return {};
}

Status DiskImages::imageInfo(const QString& path, QVariantMap* info)
{
    SparseBundle bundle;
    QString error;
    if (!SparseBundle::open(path, &bundle, &error))
        return failed(error);
    const qint64 size = bundle.sizeBytes();
    const qint64 sectors = size / 512;
    const qint64 used = allocatedBytes(bundle.isEncrypted() ? bundle.cipherPath() : bundle.plainImagePath());

    QVariantMap properties;
    properties.insert(QStringLiteral("Encrypted"), bundle.isEncrypted());
    properties.insert(QStringLiteral("Partitioned"), false);
    properties.insert(QStringLiteral("Checksummed"), false);
    properties.insert(QStringLiteral("Compressed"), QStringLiteral("no"));
    properties.insert(QStringLiteral("Software License Agreement"), false);
    properties.insert(QStringLiteral("Kernel Compatible"), true);

    QVariantMap sizes;
    sizes.insert(QStringLiteral("Total Bytes"), size);
    sizes.insert(QStringLiteral("Sector Count"), sectors);
    sizes.insert(QStringLiteral("Total Non-Empty Bytes"), used);
    sizes.insert(QStringLiteral("Total Empty Bytes"), std::max<qint64>(0, size - used));

    // The partition map in the shape the application reads a new volume's identity from: the
    // entries of a GUID map around one volume. The image itself is the ext4 volume alone; the other
    // entries only complete the shape.
    const qint64 volumeStart = 40;
    const qint64 volumeLength = std::max<qint64>(0, sectors - volumeStart - 33 - 6);
    QVariantMap volume = partitionEntry(bundle.volumeName(), volumeStart, volumeLength, bundle.contentHint());
    volume.insert(QStringLiteral("partition-number"), qint64(1));
    volume.insert(QStringLiteral("partition-UUID"), bundle.volumeUuid());
    volume.insert(QStringLiteral("partition-filesystems"), QVariantMap{{QStringLiteral("ext4"), bundle.volumeName()}});
    const QVariantList list = {
        partitionEntry(QStringLiteral("Protective Master Boot Record"), 0, 1, QStringLiteral("MBR")),
        partitionEntry(QStringLiteral("GPT Header"), 1, 1, QStringLiteral("Primary GPT Header")),
        partitionEntry(QStringLiteral("GPT Partition Data"), 2, 32, QStringLiteral("Primary GPT Table")),
        partitionEntry(QString(), 34, 6, QStringLiteral("Apple_Free")),
        volume,
        partitionEntry(QString(), volumeStart + volumeLength, 6, QStringLiteral("Apple_Free")),
        partitionEntry(QStringLiteral("GPT Partition Data"), sectors - 33, 32, QStringLiteral("Backup GPT Table")),
        partitionEntry(QStringLiteral("GPT Header"), sectors - 1, 1, QStringLiteral("Backup GPT Header")),
    };
    QVariantMap partitions;
    partitions.insert(QStringLiteral("partition-scheme"), QStringLiteral("GUID"));
    partitions.insert(QStringLiteral("block-size"), qint64(512));
    partitions.insert(QStringLiteral("burnable"), false);
    partitions.insert(QStringLiteral("partitions"), list);

    QVariantMap answer;
    answer.insert(QStringLiteral("Format"), QStringLiteral("UDSB"));
    answer.insert(QStringLiteral("Format Description"), QStringLiteral("sparse bundle disk image"));
    answer.insert(QStringLiteral("Checksum Type"), QStringLiteral("none"));
    answer.insert(QStringLiteral("Properties"), properties);
    answer.insert(QStringLiteral("Size Information"), sizes);
    answer.insert(QStringLiteral("partitions"), partitions);
    answer.insert(QStringLiteral("image-path"), bundle.path());
    answer.insert(QStringLiteral("volume-name"), bundle.volumeName());
    answer.insert(QStringLiteral("file-system"), QStringLiteral("ext4"));
    if (info)
        *info = answer;
    return {};
}

Status DiskImages::isEncrypted(const QString& path, bool* encrypted)
{
    SparseBundle bundle;
    QString error;
    if (!SparseBundle::open(path, &bundle, &error))
        return failed(error);
    if (encrypted)
        *encrypted = bundle.isEncrypted();
    return {};
}

bool DiskImages::contentHintForFileSystem(const QString& fileSystem, QString* hint)
{
    const QString kind = fileSystem.trimmed().toLower();
    QString answer;
    if (kind.isEmpty() || kind == QLatin1String("ext4"))
        answer = QStringLiteral("Apple_HFS");
    else if (kind.startsWith(QLatin1String("apfs")) || kind.endsWith(QLatin1String("apfs")))
        answer = QStringLiteral("Apple_APFS");
    else if (kind.contains(QLatin1String("hfs")))
        answer = QStringLiteral("Apple_HFS");
    if (answer.isEmpty())
        return false;
    if (hint)
        *hint = answer;
    return true;
}

bool DiskImages::parseSize(const QString& text, qint64* bytes)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d+(?:\\.\\d*)?|\\.\\d+)\\s*([bkmgtpeBKMGTPE]?)\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    bool ok = false;
    const double number = match.captured(1).toDouble(&ok);
    if (!ok)
        return false;
    const QChar unit = match.captured(2).isEmpty() ? QChar() : match.captured(2).at(0).toLower();
    double multiplier = 1;
    if (unit == QLatin1Char('b'))
        multiplier = 512;
    else if (!unit.isNull())
        multiplier = std::pow(1024.0, QStringLiteral("kmgtpe").indexOf(unit) + 1);
    const double value = std::floor(number * multiplier + 0.5);
    if (!std::isfinite(value) || value > 9.0e18)
        return false;
    if (bytes)
        *bytes = qint64(value);
    return true;
}

QVariantMap DiskImages::entityDictionary(const AttachedImage& image)
{
    QVariantMap entity;
    entity.insert(QStringLiteral("content-hint"), image.contentHint);
    entity.insert(QStringLiteral("unmapped-content-hint"), image.contentHint);
    entity.insert(QStringLiteral("dev-entry"), image.mount.deviceEntry());
    entity.insert(QStringLiteral("mount-point"), image.mount.mountPoint);
    entity.insert(QStringLiteral("potentially-mountable"), true);
    entity.insert(QStringLiteral("volume-kind"), QStringLiteral("ext4"));
    return entity;
}

QVariantMap DiskImages::attachDictionary(const AttachedImage& image)
{
    return {{QStringLiteral("system-entities"), QVariantList{entityDictionary(image)}}};
}

QVariantMap DiskImages::infoDictionary(const QList<AttachedImage>& images)
{
    QVariantList list;
    for (const AttachedImage& image : images) {
        QVariantMap entry;
        entry.insert(QStringLiteral("image-path"), image.imagePath);
        entry.insert(QStringLiteral("image-type"), QStringLiteral("sparse bundle disk image"));
        entry.insert(QStringLiteral("image-encrypted"), image.encrypted);
        entry.insert(QStringLiteral("writeable"), !image.readOnly);
        entry.insert(QStringLiteral("removable"), true);
        entry.insert(QStringLiteral("system-entities"), QVariantList{entityDictionary(image)});
        list.append(entry);
    }
    return {{QStringLiteral("images"), list}};
}

} // namespace platform
