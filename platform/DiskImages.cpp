/*
 * Prepares the ground for the image operations. begin() locks and loads the record of attached
 * images, reads the live mount table and lets prune() clear what the mounts no longer bear out.
 * The helpers before it test paths and passwords, and TemporaryUnlock makes the image file of a
 * bundle reachable: open() mounts an encrypted one in a private folder, and close() undoes that.
 */
#include "DiskImagesInternal.h"

#include "EncryptedFolder.h"
#include "ErrorText.h"
#include "LoopDevice.h"
#include "MountPoints.h"
#include "PrivateTemp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

// The state every operation starts from: the record of attached images, locked, with what
// stale entries left behind cleared away. Creating is in DiskImagesCreate.cpp, attaching and
// detaching in DiskImagesAttach.cpp, sizes and passwords in DiskImagesResize.cpp, answers about
// images in DiskImagesInfo.cpp.

namespace platform {

namespace diskimages {

Status failed(const QString& message)
{
    return Status::failure(Status::Failed, message);
}

bool lstatIs(const QString& path, mode_t type)
{
    // lstat() does not follow links, so a symbolic link to a folder is not taken for a folder.
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

bool exists(const QString& path)
{
    // A symbolic link counts even when its target is gone, since the name is taken all the same.
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool removeEmptyFolder(const QString& path)
{
    // rmdir() refuses a folder with content, so nothing in it can be lost. An empty path or a
    // folder already gone counts as success.
    return path.isEmpty() || ::rmdir(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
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

Status passwordGiven(const SparseBundle& bundle, const DiskImagePassword* password)
{
    // A password given for an unencrypted bundle is ignored. For an encrypted one, null must fail
    // here, as open() dereferences the pointer once this answers ok.
    if (!bundle.isEncrypted())
        return {};
    if (!password)
        return Status::failure(Status::AuthenticationFailed,
                               QStringLiteral("The image is encrypted: its password is needed (-stdinpass)"));
    if (const QString problem = password->problem(); !problem.isEmpty())
        return Status::failure(Status::AuthenticationFailed, problem);
    return {};
}

Status TemporaryUnlock::open(const AttachedImages& state, const SparseBundle& bundle,
                             const DiskImagePassword* password, bool readOnly)
{
    if (!bundle.isEncrypted()) {
        // Nothing is mounted or made here, so close() later finds nothing to undo.
        m_file = bundle.plainImagePath();
        return {};
    }
    if (const Status given = passwordGiven(bundle, password); !given.ok())
        return given;
    QString error;
    m_folder = PrivateTemp::makeFolder(QStringLiteral("unlock."), &error, state.cryptFolder());
    if (m_folder.isEmpty())
        return failed(error);
    const EncryptedFolder::Outcome outcome =
        EncryptedFolder::mount(bundle.cipherPath(), m_folder, *password, readOnly, &error);
    if (outcome != EncryptedFolder::Outcome::Done) {
        // Forgetting the folder here makes a close() after a failed open() do nothing.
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

bool TemporaryUnlock::close(QString* error)
{
    if (m_mounted) {
        // On failure the folder and the mounted flag stay set, so close() can be called again.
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

} // namespace diskimages

using namespace diskimages;

DiskImages::DiskImages(const QString& stateFolder)
    : m_state(stateFolder)
{
}

bool DiskImages::begin(Session* session, QString* error)
{
    // The chain stops at the first failure. The lock comes before the load, or another run could
    // change the record between this read and the save in prune().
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
            // The loop device is detached only when no live mount has it as its source.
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
    // Includes stale entries that could not be cleared; their folders must survive the sweep
    // below, as the next run tries them again.
    for (const AttachedImage& image : kept)
        owned << image.plainFolder;
    const QString crypt = QFileInfo(m_state.cryptFolder()).canonicalFilePath();
    // The canonical path is empty when the folder does not exist. QDir would take an empty path
    // for the current directory, and the sweep would remove empty folders there.
    if (!crypt.isEmpty()) {
        for (const MountInfo& mount : session->table.entries()) {
            // The folder may itself be a mount point; that mount is not an unlocked image and
            // stays.
            if (MountTable::isPathUnder(mount.mountPoint, crypt) && mount.mountPoint != crypt
                && !owned.contains(mount.mountPoint))
                EncryptedFolder::unmount(mount.mountPoint, 0);
        }
        // Runs after the unmounts, so folders they freed can go now. One whose unmount failed is
        // still a mount point and is left.
        for (const QString& entry : QDir(crypt).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
            const QString folder = crypt + QLatin1Char('/') + entry;
            if (!owned.contains(folder) && !MountPoints::isMountPoint(folder))
                removeEmptyFolder(folder);
        }
    }
    // Entries are only ever dropped here, so comparing counts is enough: 3 live and 2 stale with
    // one cleared gives 4 against 5, and the record is saved. The table is read again because
    // clearing an entry may have changed the mounts.
    if (kept.size() != session->images.size()) {
        session->images = kept;
        m_state.save(session->images);
        session->table = liveTable();
    }
}

bool DiskImages::isInUseElsewhere(const SparseBundle& bundle, const MountTable& table) const
{
    // A plain image is looked up by its file. An encrypted one is recognised by a mount whose
    // source is its cipher folder or the bundle itself. The answer is only as fresh as the table
    // passed in.
    if (!bundle.isEncrypted())
        return ImageMount::isFileMounted(bundle.plainImagePath(), table);
    for (const MountInfo& mount : table.entries()) {
        if (mount.source == bundle.cipherPath() || mount.source == bundle.canonicalPath())
            return true;
    }
    return false;
}

} // namespace platform
