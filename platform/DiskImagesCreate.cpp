/*
 * Builds a new image bundle and turns user text into sizes and content hints. Creation checks all
 * its inputs first, then fills a hidden folder beside the target, and the final rename makes the
 * result visible under its own name. A plain image file is made directly in that folder; an
 * encrypted one is made through a temporary mount of the cipher folder, which has to be unmounted
 * before the bundle is finished. Both ways meet again at the information file, the handover to the
 * owner and the rename, while a rollback removes the folder on failure.
 */
#include "DiskImagesInternal.h"

#include "EncryptedFolder.h"
#include "ErrorText.h"
#include "Ext4Image.h"
#include "HoldingVolume.h"
#include "OwnerHandover.h"
#include "PrivateTemp.h"
#include "PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

// Making a new image, and reading the sizes and file-system kinds that creation takes.

namespace platform {

namespace {

using namespace diskimages;

// Removes a bundle we were making: nothing is ever mounted inside it, but check before a
// recursive removal all the same.
void removeUnfinishedBundle(const QString& folder)
{
    const MountTable table = liveTable();
    // One mount under the folder keeps the whole folder, since a recursive removal would go on
    // into the mounted volume and delete its files.
    for (const MountInfo& mount : table.entries()) {
        if (MountTable::isPathUnder(mount.mountPoint, folder))
            return;
    }
    QDir(folder).removeRecursively();
}

} // namespace

Status DiskImages::create(const QString& path, const DiskImageCreateOptions& options,
                          const DiskImagePassword* password, QString* createdPath)
{
    if (path.isEmpty())
        return Status::failure(Status::Usage, QStringLiteral("No image path"));
    // The extension is added before the existence check, so the check looks at the name the bundle
    // will finally have.
    const QString target = SparseBundle::withExtension(path);
    if (exists(target))
        return failed(QStringLiteral("File exists: %1").arg(target));
    const QString parent = QFileInfo(target).absolutePath();
    // Resolving the parent first lets a link to a folder pass a check that does not follow links
    // itself. A missing parent resolves to an empty path and is refused here.
    if (!lstatIs(QFileInfo(parent).canonicalFilePath(), S_IFDIR))
        return failed(QStringLiteral("No such folder: %1").arg(parent));
    QString hint;
    if (!contentHintForFileSystem(options.fileSystem, &hint))
        return failed(QStringLiteral("Images cannot hold the file system %1").arg(options.fileSystem));
    QString reason;
    if (!HoldingVolume::canHoldImages(parent, &reason))
        return failed(reason);
    // The limits are applied to the rounded size, because that is the size the file system is made
    // with and the information file records.
    const qint64 size = Ext4Image::roundSize(options.sizeBytes);
    if (size < Ext4Image::MinimumSize || size > Ext4Image::MaximumSize)
        return failed(QStringLiteral("The size must lie between %1 and %2 bytes")
                          .arg(Ext4Image::MinimumSize)
                          .arg(Ext4Image::MaximumSize));
    // The encrypted branch below dereferences password without asking again, so a null one must be
    // turned away here.
    if (options.encrypted) {
        if (!password)
            return Status::failure(Status::AuthenticationFailed,
                                   QStringLiteral("An encrypted image needs a password (-stdinpass)"));
        if (const QString problem = password->problem(); !problem.isEmpty())
            return failed(problem);
    }
    const bool root = ::geteuid() == 0;
    // Without a given owner, root makes the volume for root and other users make it for
    // themselves. A given owner always goes into the new file system, but the bundle's own files
    // change hands only when root runs this.
    const uid_t owner = options.ownerGiven ? options.owner : (root ? 0 : ::getuid());
    const gid_t group = options.ownerGiven ? options.group : (root ? 0 : ::getgid());
    const QString volumeName = options.volumeName.isEmpty() ? QFileInfo(target).completeBaseName() : options.volumeName;

    // Made under a private name in the same folder, and given its own name only when complete.
    QByteArray temporary = QFile::encodeName(parent + QStringLiteral("/.") + QFileInfo(target).fileName()
                                             + QStringLiteral(".creating.XXXXXX"));
    // mkdtemp replaces the X characters in place, so temporary holds the real name for the later
    // rename. It makes the folder with mode 0700, which keeps others out until the bundle is
    // filled and the mode is widened.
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
        // The rollback knows only the bundle folder, so the unlock folder, which lies in the state
        // folder, must be removed by hand when the mount fails.
        if (EncryptedFolder::mount(cipher, plain, *password, false, &error) != EncryptedFolder::Outcome::Done) {
            removeEmptyFolder(plain);
            return failed(error);
        }
        const QString file = plain + QLatin1Char('/') + SparseBundle::imageFileName();
        // The result is kept rather than returned at once, so that the unmount below runs whether
        // or not the file system could be made.
        const bool made = Ext4Image::make(file, size, volumeName, owner, group, &error);
        Ext4Superblock superblock;
        // The superblock can be read only while the cipher folder is mounted. If reading fails,
        // uuid stays empty and creation goes on.
        if (made && Ext4Image::readSuperblock(file, &superblock))
            uuid = superblock.uuid;
        // A separate text keeps a lock failure from overwriting the reason the file system could
        // not be made, which is reported first.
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
    // The handover follows the last write, so it covers the information file too, and precedes the
    // rename, so the target never appears with root as its owner.
    if (root && options.ownerGiven && !OwnerHandover::handTree(folder, owner, group, &error))
        return failed(QStringLiteral("Cannot hand the image to its owner: ") + error);
    // Another process may have taken the name since the check at the top. RENAME_NOREPLACE then
    // fails with EEXIST, where a plain rename could replace an empty folder.
    if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, QFile::encodeName(target).constData(), RENAME_NOREPLACE)
        != 0)
        return failed(QStringLiteral("Cannot create %1: %2").arg(target, errnoText(errno)));
    rollback.disarm();
    if (createdPath)
        *createdPath = target;
    return {};
}

// The kind picks only the hint stored with the image; create makes ext4 whatever is asked for.
// Case and outer spaces do not matter: "Case-sensitive APFS" gives Apple_APFS, "HFS+" and an empty
// text give Apple_HFS. An unknown kind returns false and leaves hint alone.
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

// Reads a number with an optional one-letter unit: "100" is 100 bytes, "10b" is ten 512-byte
// sectors or 5120, "1.5g" is 1610612736. A sign or a two-letter unit such as "10mb" does not
// match. Zero is accepted, and bytes is written only on success.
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
    // Apart from b, the letter's place in the list gives the power of 1024: k is at 0 and gives
    // 1024, m is at 1 and gives 1048576.
    if (unit == QLatin1Char('b'))
        multiplier = 512;
    else if (!unit.isNull())
        multiplier = std::pow(1024.0, QStringLiteral("kmgtpe").indexOf(unit) + 1);
    const double value = std::floor(number * multiplier + 0.5);
    // The bound lies a little below the largest qint64, about 9.22e18, so the conversion cannot
    // overflow: "7e" passes, "8e" is refused.
    if (!std::isfinite(value) || value > 9.0e18)
        return false;
    if (bytes)
        *bytes = qint64(value);
    return true;
}

} // namespace platform
