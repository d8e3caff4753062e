// IDiskImage in backup mode: the image of a backup project made, attached, checked and resized for a
// run, and detached after it.
#include "IDiskImage.h"
#include "IDiskImageParts.h"

#include "IPasswordInputDialog.h"
#include "MessageOptions.h"
#include "QVFormat.h"
#include "QVLog.h"

#include "platform/PropertyList.h"
#include "platform/SecretWipe.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

using diskimage::existsNoFollow;

namespace {

// Below this many free bytes on the destination no image is made.
constexpr qint64 kMinimumFreeForCreate = 100000000;

// Null stands for the shared dialog, which is looked up at each use. The pointer is borrowed and
// never deleted here, so a dialog set here must outlive its use.
IPasswordInputDialog* g_passwordDialog = nullptr;

bool isSymlink(const QString& path)
{
    struct stat st {};
    // lstat looks at the link itself, where stat would answer for its target. A path that does not
    // exist gives false.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A folder name read from the image: one path component, nothing that leads elsewhere.
bool isPlainFolderName(const QString& name)
{
    // The null character is refused too, because a C path would end there and name something else.
    // "2024-01" passes, while "a/b", ".." and the empty name do not.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Backup run

void IDiskImage::message(const QString& text, qint64 options) const
{
    // In location mode there is no project, and the text is dropped.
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
    // Without a project the failure goes to the log. The text is passed as an argument to "%@", so
    // a percent sign in a file name is not read as a format.
    if (_backup)
        message(text, kOptRunLogWindowNow);
    else
        QVUtilLog(QStringLiteral("%@"), text);
}

QString IDiskImage::stillAttachedText(const QString& fileName, const QString& mountPoint)
{
    return QVFormat(QStringLiteral("Disk image \"%@\" could not be detached: it stays attached and open at %@"),
                    fileName, mountPoint);
}

bool IDiskImage::volumeSizesMB(const QString& mountPoint, double* freeMB, double* totalMB)
{
    qint64 freeBytes = 0;
    qint64 totalBytes = 0;
    // A volume that does not answer leaves both sizes at 0. Callers that ignore the result
    // therefore see it as full, not as unlimited.
    const bool ok = volumeSpace()->spaceOnVolume(mountPoint, &freeBytes, &totalBytes);
    *freeMB = ok ? double(freeBytes) / 1e6 : 0;
    *totalMB = ok ? double(totalBytes) / 1e6 : 0;
    return ok;
}

// Chooses between attaching the image that is there, making a new one and asking the user. Only a
// write run may create an image or ask about an existing one, and each successful way ends in
// mountFromDiskForWrite.
bool IDiskImage::activateForWrite(bool forWrite)
{
    if (!_backup)
        return false;
    const QString path = imagePathVerified(true);
    if (!path.isEmpty() && !_backup->isTargetChanged())
        return mountFromDiskForWrite(forWrite);
    // A read run never asks about a changed destination: it attaches what is there, and a missing
    // image is reported by mountFromDiskForWrite.
    if (!forWrite)
        return mountFromDiskForWrite(false);
    if (path.isEmpty()) {
        if (!createOnDisk())
            return false;
        return mountFromDiskForWrite(true);
    }
    // An image already lies at a newly chosen destination. Its possible new name is worked out in
    // the same folder before the question, because the answer raCreatedNew means that the move has
    // been done.
    const QString folder = QFileInfo(path).absolutePath();
    const QString savedPath = QDir(folder).filePath(generateSavedNameForFileWithNameAtFoldetPath(fileName(), folder));
    switch (askAndRenameExistingFilePathNewFilePath(path, savedPath)) {
    case raUseExisting:
        return mountFromDiskForWrite(true);
    // The old image has been moved aside by now, so its file name is free for the new one.
    case raCreatedNew:
        if (!createOnDisk())
            return false;
        return mountFromDiskForWrite(true);
    default:
        // Cancelling the question is recorded under the same code as a missing password, and the
        // existing image is left alone.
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
    // An unknown volume counts as having no free space, so the check below stops the creation.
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
        // The null size pointer asks for the password alone, since the size is worked out below
        // from the project's settings.
        if (!_backup->getBackupDIMaxSizeByUserPasswordPasswordInKeychain(nullptr, &password, &inKeychain)) {
            platform::wipeSecret(password);
            setState(kBDIStateNoPassword, 0);
            return false;
        }
    }
    // Bytes / 1e9 gives GB, and 0.9 leaves a tenth of the volume out. A custom type without a
    // value takes free space (200e9 bytes free gives 180 GB), while the automatic type takes the
    // whole volume (500e9 bytes gives 450 GB).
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
        // The password is kept so that the attach that follows does not ask for it again. An empty
        // one is stored as null, the value for "none".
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

// Attaches the image and, for a write run, fits its maximum size to the project's setting before
// reading the information file. On failure it returns false, having recorded a state code for the
// project first.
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
    // The dialog appears only when no password is held from a creation or an earlier attach.
    if (password.isEmpty() && isEncrypted()) {
        IPasswordInputDialog* dialog = g_passwordDialog ? g_passwordDialog : IPasswordInputDialog::sharedPasswordInputDialog();
        bool given = false;
        if (dialog) {
            dialog->setTitle(_backup->name());
            dialog->setUUID(_backup->UUID());
            dialog->setPasswordInKeychain(_backup->isBDIPasswordInKeychain());
            // The image exists: its own password unlocks it (a restore says so by itself).
            if (forWrite)
                dialog->setPrompt(QVFormat(QVLocalized("Enter the password to unlock the existing disk image \"%@\""),
                                           fileName()));
            given = dialog->executeTypeTestPasswordMD5CanChangePasswordIncrementalBackup(
                IPasswordInputDialog::kTypeEnter, _passwordMD5, forWrite, forWrite);
            if (given) {
                password = dialog->password();
                _backup->setBDIPasswordInKeychain(dialog->isPasswordInKeychainChecked());
            }
            // Done after the password was copied out, and after a cancelled dialog as well, so
            // that the dialog does not keep it.
            dialog->forgetPassword();
        }
        // A window the user cancelled is no mounting error: the run ends as stopped by the user.
        if (!given || password.isEmpty()) {
            if (given)
                message(QStringLiteral("Error with mounting disk image"), kOptRunLogWindowNow);
            setState(kBDIStateNoPassword, 0);
            return false;
        }
    }

    double holdingFreeMB = 0;
    double holdingTotalMB = 0;
    // These are the sizes of the volume that holds the image file, not of the image's own volume,
    // which is measured after the attach.
    volumeSizesMB(volumeSpace()->mountPointForPath(path), &holdingFreeMB, &holdingTotalMB);

    QString mountPoint = attachDIWithPasswordComment(password);
    if (mountPoint.isEmpty()) {
        message(QStringLiteral("Error with mounting disk image"), kOptRunLogWindowNow);
        setState(kBDIStateCannotAttach, 0);
        return false;
    }
    // Cleared only after a successful attach: until then the next write run still treats the
    // destination as new and asks about an image found there.
    _backup->setTargetChanged(false);
    _password = password;
    // A read run ends here, with no resizing and without touching the information file.
    if (!forWrite)
        return true;

    double imageFreeMB = 0;
    double imageTotalMB = 0;
    volumeSizesMB(mountPoint, &imageFreeMB, &imageTotalMB);

    if (_backup->DIMaxSizeType() == 0) {
        // The automatic size only grows. With 1,000,000 MB free on the holding volume, 900,000 is
        // compared with the image's total; an image of 500,000 MB is enlarged to the holding
        // volume's full size, with MB / 1000 giving GB.
        if (holdingFreeMB * 0.9 > imageTotalMB) {
            message(QStringLiteral("Resizing disk Image"), kOptRunStatusLogNow);
            mountPoint = _backup->resizeBDIWithPasswordNewSizeInGB(password, holdingTotalMB / 1000);
            if (mountPoint.isEmpty()) {
                setState(kBDIStateEnlargeFailed, 0);
                return false;
            }
            // The resize detached the image and attached it again, so the earlier figures no
            // longer hold.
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
        // A custom value of 0 means that no size was set: the image is used as it is, without any
        // check of its free space.
        if (custom != 0) {
            // Checked before any resizing, so a full image stops the run even when the custom size
            // is larger than the present one.
            if (imageFreeMB < 1) {
                setState(kBDIStateMayEnlarge, 0);
                return false;
            }
            double target = custom;
            bool attempted = false;
            // Small differences are left alone. With a custom size of 200 GB, an image of 150 GB
            // grows and one of 220 GB shrinks, but one of 205 GB stays, being below 200 * 1.08 =
            // 216.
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
                // This call detaches the image, so mountPoint is stale until the resize below
                // answers with a new one.
                const double smallest = _backup->getBDIMinSizeLimitInGBWithPassword(password);
                // With an unknown limit the shrink is still tried, with the custom size as its
                // target.
                if (smallest == 0) {
                    message(QStringLiteral("Unable to get size limit for the Disk Image"), kOptRunFullLogNow);
                } else if (smallest > custom) {
                    message(QVFormat(QStringLiteral("Warning: New size limit of %.2lfGb will be set for Disk Image "
                                                    "(impossible to shrink disk image size to the user set value)"),
                                     smallest),
                            kOptRunFullLogNow);
                    // For a custom size of 100 GB and a smallest size of 120 GB, the image is
                    // shrunk to 120.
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
                    // An empty recorded path means that the image was detached and has to be
                    // attached again; otherwise it is still mounted there.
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
            // Only a resize makes the first measurement out of date. Shrinking can also use up the
            // free space, so the limit of 1 MB is tested again.
            if (attempted) {
                volumeSizesMB(mountPoint, &imageFreeMB, &imageTotalMB);
                if (imageFreeMB < 1) {
                    setState(kBDIStateImageFull, 0);
                    return false;
                }
            }
            // Stores the size that was really reached: the custom one, the smallest possible or,
            // after a failed shrink, the current one. The next run compares with this value and so
            // does not repeat a shrink that cannot succeed.
            _backup->setDIMaxSizeCustomValue(target);
            _backup->saveProjectList();
        }
    }
    return readProjectInfo(mountPoint);
}

// Hands the last version folder to the project and writes the information file back. It returns
// true on every path, so trouble with this file is reported but does not stop the run.
bool IDiskImage::readProjectInfo(const QString& mountPoint)
{
    const QString infoPath = QDir(mountPoint).filePath(QLatin1String(kProjectInfoFileName));
    QVariantMap info;
    // The link itself counts as existing, even when its target is missing, so a dangling link is
    // not taken for a new image and written through.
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
            // Returning here skips the write below, which would replace the unreadable file with
            // an empty dictionary.
            return true;
        }
    }
    const QString lastFolder = info.value(QLatin1String(kLastFolderKey)).toString();
    // The name comes from the image and is used as a folder, so one such as "../x" is dropped and
    // the project gets no last folder, the same as when the key is absent.
    _backup->setLastProcessFolder(isPlainFolderName(lastFolder) ? lastFolder : QString());
    QString error;
    // A new image gets its first file here, with an empty dictionary; an existing file gets back
    // the entries just read.
    if (!platform::PropertyList::writeFile(infoPath, info, platform::PropertyList::Format::Xml, &error))
        message(QVFormat(QStringLiteral("Unable to write \"%@\": %@"), infoPath, error), kOptRunLogWindowNow);
    return true;
}

bool IDiskImage::deactivate()
{
    message(QStringLiteral("Ejecting disk image..."), kOptRunStatusLogNow);
    // The status is ignored because it is also non-zero when nothing was attached. The recorded
    // mount point, which is kept until a detach succeeds, decides instead.
    detachDIWithWaiting(true);
    if (!_mountedContentPath.isEmpty()) {
        // Still attached, an encrypted image still unlocked: never "Ready" over that.
        message(stillAttachedText(fileName(), _mountedContentPath), kOptRunStatusLogNotify);
        return false;
    }
    message(QStringLiteral("Ready"), kOptStatusNow);
    return true;
}

// Changes the maximum size with the image detached, using the password held by this object, and
// succeeds only if the image is attached again afterwards. A failed size change is reported and
// returns false without an attach.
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

void IDiskImage::setPasswordDialog(IPasswordInputDialog* dialog)
{
    // Null brings the shared dialog back. The setting is process-wide, so it affects the images of
    // all projects.
    g_passwordDialog = dialog;
}
