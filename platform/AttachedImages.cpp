/*
 * Keeps the record of attached images as a property list and tells which entries still match the
 * mount table. Each entry converts itself to and from a map, and the record holds those maps in
 * one list. The state folder must be prepared first, because the lock file and the record live in
 * it. Loading and saving do not take the lock themselves, so a caller that changes the record
 * holds it from before the load until after the save.
 */
#include "AttachedImages.h"

#include "ErrorText.h"

#include "PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Makes the folder when missing (0700, or mode for a shared parent) and checks that it is a real
// folder of ours that nobody else may write to (or, for a private one, enter).
bool makeOwnFolder(const QString& path, mode_t mode, QString* error)
{
    const QByteArray encoded = QFile::encodeName(path);
    // A folder that already exists is no error here; the checks below decide whether it will do.
    if (::mkdir(encoded.constData(), mode) != 0 && errno != EEXIST)
        return fail(error, QStringLiteral("Cannot create %1: %2").arg(path, errnoText(errno)));
    // lstat does not follow a symlink, so a link to a folder fails the S_ISDIR test.
    struct stat st {};
    if (::lstat(encoded.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail(error, QStringLiteral("%1 is not a folder").arg(path));
    if (st.st_uid != ::geteuid())
        return fail(error, QStringLiteral("%1 belongs to someone else").arg(path));
    // A private folder may give group and others nothing (077), a shared one only no write access
    // (022). An existing 0755 folder asked for as 0700 has 055 too much and is changed; asked for
    // as 0755 it has nothing forbidden and stays.
    const mode_t forbidden = mode == 0700 ? 077 : 022;
    if ((st.st_mode & forbidden) != 0 && ::chmod(encoded.constData(), mode) != 0)
        return fail(error, QStringLiteral("Cannot make %1 private: %2").arg(path, errnoText(errno)));
    return true;
}

QString text(const QVariantMap& map, const char* key)
{
    return map.value(QLatin1String(key)).toString();
}

} // namespace

QVariantMap AttachedImage::toVariant() const
{
    QVariantMap map;
    map.insert(QStringLiteral("image-path"), imagePath);
    map.insert(QStringLiteral("canonical-path"), canonicalPath);
    map.insert(QStringLiteral("volume-name"), volumeName);
    map.insert(QStringLiteral("content-hint"), contentHint);
    map.insert(QStringLiteral("encrypted"), encrypted);
    map.insert(QStringLiteral("read-only"), readOnly);
    map.insert(QStringLiteral("hidden"), hidden);
    map.insert(QStringLiteral("mount-kind"),
               mount.kind == ImageMountRecord::Kind::Loop ? QStringLiteral("loop") : QStringLiteral("fuse"));
    map.insert(QStringLiteral("device"), mount.device);
    map.insert(QStringLiteral("mount-point"), mount.mountPoint);
    map.insert(QStringLiteral("fuse-pid"), mount.fusePid);
    // Stored as a signed number; fromVariant casts it back to unsigned, so the value survives the
    // round trip.
    map.insert(QStringLiteral("fuse-start-time"), qint64(mount.fuseStartTime));
    map.insert(QStringLiteral("image-file"), imageFile);
    map.insert(QStringLiteral("plain-folder"), plainFolder);
    map.insert(QStringLiteral("created-folders"), QVariant(createdFolders).toList());
    map.insert(QStringLiteral("mount-id"), qint64(mountId));
    // An unset time is left out, and fromVariant then reads the missing key as an invalid date
    // again.
    if (attachedAt.isValid())
        map.insert(QStringLiteral("attached-at"), attachedAt.toUTC());
    return map;
}

bool AttachedImage::fromVariant(const QVariantMap& map, AttachedImage* image)
{
    // Filled in apart from the caller's object, which therefore stays untouched when the entry is
    // refused. A null image just checks the map.
    AttachedImage read;
    read.imagePath = text(map, "image-path");
    read.canonicalPath = text(map, "canonical-path");
    read.volumeName = text(map, "volume-name");
    read.contentHint = text(map, "content-hint");
    read.encrypted = map.value(QStringLiteral("encrypted")).toBool();
    read.readOnly = map.value(QStringLiteral("read-only")).toBool();
    read.hidden = map.value(QStringLiteral("hidden")).toBool();
    const QString kind = text(map, "mount-kind");
    // An unknown kind is refused rather than guessed, because isLive compares the mount's source
    // differently for each kind.
    if (kind != QLatin1String("loop") && kind != QLatin1String("fuse"))
        return false;
    read.mount.kind = kind == QLatin1String("loop") ? ImageMountRecord::Kind::Loop : ImageMountRecord::Kind::Fuse;
    read.mount.device = text(map, "device");
    read.mount.mountPoint = text(map, "mount-point");
    read.mount.fusePid = map.value(QStringLiteral("fuse-pid")).toLongLong();
    read.mount.fuseStartTime = quint64(map.value(QStringLiteral("fuse-start-time")).toLongLong());
    read.imageFile = text(map, "image-file");
    read.plainFolder = text(map, "plain-folder");
    for (const QVariant& folder : map.value(QStringLiteral("created-folders")).toList())
        read.createdFolders << folder.toString();
    // A record without an id gets -1, which isLive takes as no id to compare.
    read.mountId = int(map.value(QStringLiteral("mount-id"), -1).toLongLong());
    read.attachedAt = map.value(QStringLiteral("attached-at")).toDateTime();
    // Every path we act on later must be absolute.
    for (const QString& path : {read.imagePath, read.mount.mountPoint, read.imageFile}) {
        // An empty path is not absolute either, so an entry that lacks one of these three keys is
        // refused here.
        if (!QFileInfo(path).isAbsolute())
            return false;
    }
    if (image)
        *image = read;
    return true;
}

AttachedImages::AttachedImages(const QString& stateFolder)
    : m_folder(QDir::cleanPath(stateFolder))
{
}

QString AttachedImages::defaultStateFolder()
{
    // The first usable choice wins: the override, root's fixed folder, the runtime folder, the
    // cache. A relative value counts as unset, since its meaning would change with the working
    // folder. With XDG_RUNTIME_DIR=/run/user/1000 a user gets
    // /run/user/1000/mellorin-vessora/hdiutil.
    const QString given = qEnvironmentVariable("MV_HDIUTIL_STATE_DIR");
    if (!given.isEmpty() && QFileInfo(given).isAbsolute())
        return QDir::cleanPath(given);
    // Root is settled before the XDG variables and the home folder are looked at, so root sessions
    // with different environments still find the same record.
    if (::geteuid() == 0)
        return QStringLiteral("/run/mellorin-vessora/hdiutil");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isAbsolute())
        return QDir::cleanPath(runtime) + QStringLiteral("/mellorin-vessora/hdiutil");
    // No runtime folder (a session without logind): the user's cache folder, never a shared one.
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || !QFileInfo(cache).isAbsolute())
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(cache) + QStringLiteral("/mellorin-vessora/hdiutil");
}

QString AttachedImages::stateFile() const
{
    return m_folder + QStringLiteral("/attached.plist");
}

QString AttachedImages::cryptFolder() const
{
    return m_folder + QStringLiteral("/crypt");
}

QString AttachedImages::volumesFolder() const
{
    return m_folder + QStringLiteral("/volumes");
}

bool AttachedImages::prepare(QString* error)
{
    const QString parent = QFileInfo(m_folder).absolutePath();
    if (!QFileInfo(parent).isDir()) {
        // The folder of our own that holds it ("mellorin-vessora"): made like it, private.
        if (!QDir().mkpath(QFileInfo(parent).absolutePath()) || !makeOwnFolder(parent, 0700, error))
            return fail(error, error && !error->isEmpty() ? *error : QStringLiteral("Cannot create %1").arg(parent));
    }
    // The state folder comes first, because mkdir makes one level only and the other two lie
    // inside it.
    return makeOwnFolder(m_folder, 0700, error) && makeOwnFolder(cryptFolder(), 0700, error)
        && makeOwnFolder(volumesFolder(), 0700, error);
}

AttachedImages::Lock::~Lock()
{
    if (m_fd >= 0)
        ::close(m_fd); // releases the flock
}

bool AttachedImages::lock(Lock* lock, bool wait, QString* error) const
{
    const QString path = m_folder + QStringLiteral("/lock");
    // The lock has a file of its own because a save puts a new file in place of the record, and a
    // lock on the old one would no longer keep others out. O_NOFOLLOW makes a symlink at this path
    // an error. O_CLOEXEC matters since a program started meanwhile would otherwise inherit the
    // descriptor and keep the lock held after we close ours.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(error, QStringLiteral("Cannot open %1: %2").arg(path, errnoText(errno)));
    int rc;
    do {
        // With LOCK_NB a lock held elsewhere fails at once and is reported as an error; a signal
        // during the wait just starts it again.
        rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        return fail(error, QStringLiteral("Cannot lock %1: %2").arg(path, errnoText(err)));
    }
    // The earlier descriptor is closed only once the new lock is held, so a failed call leaves
    // what the object held before.
    if (lock->m_fd >= 0)
        ::close(lock->m_fd);
    lock->m_fd = fd;
    return true;
}

bool AttachedImages::load(QList<AttachedImage>* images, QString* error) const
{
    // Cleared first, so after an error the caller has an empty list and no old entries. Check the
    // result before saving such a list.
    images->clear();
    struct stat st {};
    // Only ENOENT means that nothing was recorded yet; other failures go on to the reader and
    // surface as its error.
    if (::lstat(QFile::encodeName(stateFile()).constData(), &st) != 0 && errno == ENOENT)
        return true;
    QVariantMap root;
    QString readError;
    if (!PropertyList::readDictionary(stateFile(), &root, &readError))
        return fail(error, QStringLiteral("The record of attached images (%1) cannot be read: %2")
                               .arg(stateFile(), readError));
    for (const QVariant& entry : root.value(QStringLiteral("images")).toList()) {
        AttachedImage image;
        // An entry that fromVariant refuses is left out, and the others still load.
        if (AttachedImage::fromVariant(entry.toMap(), &image))
            images->append(image);
    }
    return true;
}

bool AttachedImages::save(const QList<AttachedImage>& images, QString* error) const
{
    // The list becomes the whole record, so it must hold each entry that is to be kept. An empty
    // list writes a record with no images and does not remove the file.
    QVariantList list;
    for (const AttachedImage& image : images)
        list.append(image.toVariant());
    QVariantMap root;
    root.insert(QStringLiteral("images"), list);
    return PropertyList::writeFile(stateFile(), root, PropertyList::Format::Xml, error);
}

bool AttachedImages::isLive(const AttachedImage& image, const MountTable& table)
{
    const std::optional<MountInfo> mount = table.findByMountPoint(image.mount.mountPoint);
    if (!mount)
        return false;
    // Tells a later mount on the same folder from ours: recorded as 41 and now listed as 57, the
    // entry is stale. The kernel may reuse an id after an unmount, so the source is compared below
    // as well.
    if (image.mountId >= 0 && mount->mountId != image.mountId)
        return false;
    if (image.mount.kind == ImageMountRecord::Kind::Loop)
        return mount->source == image.mount.device;
    // The type may carry a subtype, as in "fuse.name". The dot in the prefix keeps out "fuseblk",
    // which is a type of its own.
    const bool fuse = mount->fsType == QLatin1String("fuse") || mount->fsType.startsWith(QLatin1String("fuse."));
    return fuse && mount->source == image.imageFile;
}

void AttachedImages::split(const QList<AttachedImage>& images, const MountTable& table, QList<AttachedImage>* live,
                           QList<AttachedImage>* stale)
{
    // Entries are appended in their recorded order and the lists are not cleared first. Either
    // list may be null when the caller needs just the other.
    for (const AttachedImage& image : images) {
        if (isLive(image, table)) {
            if (live)
                live->append(image);
        } else if (stale) {
            stale->append(image);
        }
    }
}

} // namespace platform
