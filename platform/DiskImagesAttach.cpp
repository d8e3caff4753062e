#include "DiskImagesInternal.h"

#include "EncryptedFolder.h"
#include "ErrorText.h"
#include "Ext4Image.h"
#include "MountPoints.h"
#include "PrivateTemp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// Attaching an image (unlocking it first when encrypted) and detaching it again.

namespace platform {

namespace {

using namespace diskimages;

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

// The user root attaches an image for: the tool run through sudo by a user who is not root. That
// user's own processes may change the paths given while root works on them.
std::optional<uid_t> userRootActsFor()
{
    if (::geteuid() != 0)
        return std::nullopt;
    bool number = false;
    const uint uid = qEnvironmentVariable("SUDO_UID").toUInt(&number);
    if (!number || uid == 0)
        return std::nullopt;
    return uid_t(uid);
}

// A descriptor that closes with it.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int fd() const { return m_fd; }
    // The name by which a tool this process starts reaches the very file or folder held open.
    QString pathForTools() const { return QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(m_fd); }

private:
    int m_fd = -1;
};

// A folder reached without following a link at its last step, held by a descriptor; it must be the
// user's. Fails with the reason.
bool openUsersFolder(int at, const QByteArray& name, uid_t user, Descriptor* folder, QString* error, const QString& shown)
{
    Descriptor opened(::openat(at, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (opened.fd() < 0 || ::fstat(opened.fd(), &st) != 0) {
        *error = QStringLiteral("Cannot open the folder %1: %2").arg(shown, errnoText(errno));
        return false;
    }
    if (st.st_uid != user) {
        *error = QStringLiteral("The folder %1 is not the user's own").arg(shown);
        return false;
    }
    *folder = std::move(opened);
    return true;
}

// Where root mounts the volume for the user: exactly the folder asked for, which the user made (made
// in the user's folder above it when missing), or a new folder in the mount root, a folder of the
// user's. Each folder is taken by a descriptor and reached without following a link at its last
// step, so that no folder swapped in for it (a link to a folder of the system) is mounted on or made
// in. mountPoint gets the folder's path; the mount goes to pointFd's path for tools.
bool chooseMountPointForUser(const DiskImageAttachOptions& options, const QString& volumeName, uid_t user,
                             Descriptor* point, QString* mountPoint, QStringList* created, QString* error)
{
    created->clear();
    Descriptor above;
    QString chosen;
    if (!options.mountPoint.isEmpty()) {
        chosen = QDir::cleanPath(QFileInfo(options.mountPoint).absoluteFilePath());
        const QString parent = QFileInfo(chosen).path();
        const QByteArray name = QFile::encodeName(QFileInfo(chosen).fileName());
        if (!openUsersFolder(AT_FDCWD, QFile::encodeName(parent), user, &above, error, parent))
            return false;
        if (::mkdirat(above.fd(), name.constData(), 0755) == 0)
            created->prepend(chosen);
        else if (errno != EEXIST) {
            *error = QStringLiteral("Cannot create the mount point %1: %2").arg(chosen, errnoText(errno));
            return false;
        }
        if (created->isEmpty()) {
            if (!openUsersFolder(above.fd(), name, user, point, error, chosen))
                return false;
        } else {
            Descriptor made(::openat(above.fd(), name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (made.fd() < 0) {
                *error = QStringLiteral("Cannot open the mount point %1: %2").arg(chosen, errnoText(errno));
                return false;
            }
            *point = std::move(made);
        }
    } else {
        const QString root = QDir::cleanPath(QFileInfo(options.mountRoot).absoluteFilePath());
        if (!openUsersFolder(AT_FDCWD, QFile::encodeName(root), user, &above, error, root))
            return false;
        const QString name = folderNameForVolume(volumeName);
        for (int n = 0; n < 1000 && chosen.isEmpty(); ++n) {
            const QString candidate = name + (n ? QStringLiteral(" %1").arg(n) : QString());
            if (::mkdirat(above.fd(), QFile::encodeName(candidate).constData(), 0755) == 0) {
                chosen = root + QLatin1Char('/') + candidate;
                created->prepend(chosen);
                *point = Descriptor(::openat(above.fd(), QFile::encodeName(candidate).constData(),
                                             O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            } else if (errno != EEXIST) {
                *error = QStringLiteral("Cannot create a mount point in %1: %2").arg(root, errnoText(errno));
                return false;
            }
        }
        if (chosen.isEmpty()) {
            *error = QStringLiteral("No free mount point name in %1").arg(root);
            return false;
        }
        if (point->fd() < 0) {
            *error = QStringLiteral("Cannot open the mount point %1: %2").arg(chosen, errnoText(errno));
            return false;
        }
    }
    // The mount table names the folder by its path with every link resolved. (Whether it is empty is
    // asked by that path: a folder of the user's swapped in meanwhile would hide only the user's own.)
    const QString resolved = QFileInfo(point->pathForTools()).symLinkTarget();
    *mountPoint = resolved.isEmpty() ? chosen : resolved;
    if (created->isEmpty() && !MountPoints::isEmptyFolder(*mountPoint)) {
        *error = QStringLiteral("The mount point %1 is not an empty folder").arg(chosen);
        return false;
    }
    return true;
}

// The image file root works on for the user: the user's own regular file, reached without following
// a link at its last step and held by a descriptor, so that no other file swapped in for it (root's,
// or a device) is checked, attached or written.
bool openUsersImageFile(const QString& path, bool readOnly, uid_t user, Descriptor* file, QString* error)
{
    Descriptor opened(::open(QFile::encodeName(path).constData(), (readOnly ? O_RDONLY : O_RDWR) | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (opened.fd() < 0 || ::fstat(opened.fd(), &st) != 0) {
        *error = QStringLiteral("Cannot open the image file %1: %2").arg(path, errnoText(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != user) {
        *error = QStringLiteral("The image file %1 is not a file of the user's own").arg(path);
        return false;
    }
    *file = std::move(opened);
    return true;
}

} // namespace

using namespace diskimages;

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
    const AttachedImage* existing = nullptr;
    for (const AttachedImage& image : std::as_const(session->images)) {
        if (image.canonicalPath == bundle.canonicalPath() && AttachedImages::isLive(image, session->table))
            existing = &image;
    }
    if (!existing && isInUseElsewhere(bundle, session->table))
        return Status::failure(Status::Busy, QStringLiteral("The image is in use elsewhere"));
    if (const Status given = passwordGiven(bundle, password); !given.ok())
        return given;
    if (existing) {
        // Its volume is answered only to whoever could have attached the image.
        if (bundle.isEncrypted()) {
            TemporaryUnlock check;
            if (const Status opened = check.open(m_state, bundle, password, true); !opened.ok())
                return opened;
            QString error;
            if (!check.close(&error))
                return failed(QStringLiteral("Cannot lock the image again: ") + error);
        }
        if (attached)
            *attached = *existing;
        return {};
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

    // Root working for a user takes the image file and the mount's folder by descriptor (the tools
    // reach them by the descriptors' names); otherwise by path.
    // (A mount in root's own private folder needs no folder of the user's.)
    const std::optional<uid_t> forUser = userRootActsFor();
    const bool byDescriptor = forUser && (!options.mountPoint.isEmpty() || !options.mountRoot.isEmpty());
    Descriptor imageFile;
    if (forUser && !openUsersImageFile(image.imageFile, options.readOnly, *forUser, &imageFile, &error))
        return failed(error);
    const QString imageForTools = forUser ? imageFile.pathForTools() : image.imageFile;

    if (options.verify
        && !Ext4Image::check(imageForTools,
                             options.readOnly ? Ext4Image::CheckMode::ReadOnly : Ext4Image::CheckMode::Preen, &error))
        return failed(error);

    QString mountPoint;
    Descriptor pointFolder;
    if (byDescriptor) {
        if (!chooseMountPointForUser(options, image.volumeName, *forUser, &pointFolder, &mountPoint,
                                     &image.createdFolders, &error))
            return failed(error);
    } else if (!reuseFolders.isEmpty() && !options.mountPoint.isEmpty() && MountPoints::isEmptyFolder(options.mountPoint)) {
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
    if (!ImageMount::mount(imageForTools, byDescriptor ? pointFolder.pathForTools() : mountPoint, mountOptions,
                           &image.mount, &error))
        return failed(error);
    image.mount.mountPoint = mountPoint;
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

} // namespace platform
