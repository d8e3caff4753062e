// The disk-image work of a backup project: opening and closing its image, what the image asks of
// the project (password and size of a new image, resizing, size limits), and the dialogs for a full
// image or volume (a new place, moving the image there, a larger size).
#include "IBackup3.h"

#include "Paths.h"

#include "Backup3DiskImageCopier.h"
#include "IBackup3Container.h"
#include "IBackup3DiskImagePrompter.h"

#include "IDiskImage.h"
#include "IPasswordInputDialog.h"
#include "IPathUtil.h"
#include "MessageOptions.h"
#include "QVFormat.h"
#include "QVLog.h"

#include <QFileInfo>
#include <QLocale>

#include <mutex>
#include <utility>

namespace {

// Size type of a custom maximum.
constexpr qint32 kSizeTypeCustom = 1;
// Free space of the destination volume, in GB, above which a full image with a custom size is
// offered a larger size.
constexpr float kEnlargeFreeGB = 0.2f;
// A folder for a copy of the image needs this many times the image's size free.
constexpr double kCopySpaceFactor = 1.1;

std::mutex g_dialogSourceLock;
std::function<IPasswordInputDialog*()> g_dialogSource;

// Copies the source under the lock and calls it after the lock is released, so a source that
// itself calls setPasswordDialogSource() does not deadlock. With no source installed the shared
// dialog is used. The result can be null, and the caller checks for that.
IPasswordInputDialog* passwordDialog()
{
    std::function<IPasswordInputDialog*()> source;
    {
        std::lock_guard<std::mutex> lock(g_dialogSourceLock);
        source = g_dialogSource;
    }
    return source ? source() : IPasswordInputDialog::sharedPasswordInputDialog();
}

// Free bytes of the volume that holds the path; 0 when it does not answer.
qint64 freeBytesForPath(const QString& path)
{
    // Every failure here gives 0, and the callers below ask for more than a threshold. Unknown
    // space therefore counts as no space: a folder is refused and no larger size is offered.
    if (path.isEmpty())
        return 0;
    const auto space = IDiskImage::volumeSpace();
    if (!space)
        return 0;
    qint64 freeBytes = 0;
    qint64 totalBytes = 0;
    if (!space->spaceOnVolume(space->mountPointForPath(path), &freeBytes, &totalBytes))
        return 0;
    return freeBytes;
}

bool isAnythingAt(const QString& path)
{
    // exists() follows a symbolic link and is false when its target is gone; the second test makes
    // such a dangling link count as something that occupies the path.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Opening and closing the image

bool IBackup3::openBDI()
{
    // A restore reads an image that must already be known, so a missing image object is created
    // for a backup run only; a restore without one ends with false below.
    const bool restore = needRestore();
    if (useBDI() && !_BDI && !restore)
        setBDI(IBackup3DiskImage::createWithBackup(*this));
    // Still null when the project uses no image, when a restore has none, or when no maker is
    // installed.
    if (!_BDI)
        return false;
    // Never another project's image under a name that two file names share.
    if (IBackup3Container* list = IBackup3Container::shared())
        list->giveOwnImageName(this);
    return _BDI->activateForWrite(!restore);
}

bool IBackup3::closeBDI()
{
    // Nothing attached counts as closed, so this can be called after a run that never opened its
    // image. False is left for an image that stays attached.
    if (!_BDI || _BDI->mountedContentPath().isEmpty())
        return true;
    return _BDI->deactivate();
}

// ---------------------------------------------------------------------------------------------
// What the image asks of its project

void IBackup3::setBDILastWorkingState(qint32 code, double data)
{
    setBDILastWorkingState(BDIWorkingState{code, data});
}

void IBackup3::setPasswordDialogSource(std::function<IPasswordInputDialog*()> source)
{
    std::lock_guard<std::mutex> lock(g_dialogSourceLock);
    g_dialogSource = std::move(source);
}

bool IBackup3::getBackupDIMaxSizeByUserPasswordPasswordInKeychain(double* sizeInGB, QString* password,
                                                                 bool* passwordInKeychain)
{
    // The password and keychain pointers are required, while sizeInGB may be null. A null size
    // pointer means that the caller takes the size from the project's settings.
    if (!password) {
        qWarning("getBackupDIMaxSizeByUser: passwordPointer is nil.");
        return false;
    }
    if (!passwordInKeychain) {
        qWarning("getBackupDIMaxSizeByUser: passwordInKeychainPointer is nil.");
        return false;
    }
    IPasswordInputDialog* dialog = passwordDialog();
    if (!dialog) {
        qWarning("sharedPasswordInputDialog error");
        return false;
    }
    dialog->setTitle(_name);
    dialog->setUUID(_UUID);
    // Without a place for the size the image gets the size of the project's settings: the window
    // says which, rather than asking for a number that would not be used.
    if (!sizeInGB) {
        // The window is switched to showing a note in place of the size question. With type 1 and
        // a custom value of 50, the note reads "Size limit: 50.0 GB" in an English locale; a
        // custom value of 0 counts as not set and gives the text about the destination.
        dialog->setSizeLimitAsked(false);
        dialog->setDICreationSourceSizeNote(
            _DIMaxSizeType == 1 && _DIMaxSizeCustomValue != 0
                ? QVFormat(QVLocalized("Size limit: %@ GB"), QLocale().toString(_DIMaxSizeCustomValue, 'f', 1))
                : QVLocalized("Size limit: as the destination allows"));
    }
    const bool confirmed = dialog->executeDICreation();
    // Puts the size question back and clears the note whether or not the user confirmed, because
    // the same dialog object can be used again by a caller that does ask for a size.
    if (!sizeInGB) {
        dialog->setSizeLimitAsked(true);
        dialog->setDICreationSourceSizeNote(QString());
    }
    // The outputs are written only after a confirmation; on cancel the caller's variables keep
    // what they held. A confirmed but empty password is handed over as a null string with the
    // keychain flag off, since there is nothing to store.
    if (confirmed) {
        const QString given = dialog->password();
        if (!given.isEmpty()) {
            *password = given;
            *passwordInKeychain = dialog->isPasswordInKeychainChecked();
        } else {
            *password = QString();
            *passwordInKeychain = false;
        }
        if (sizeInGB)
            *sizeInGB = double(dialog->sizeLimit());
    }
    setBDIPasswordInKeychain(dialog->isPasswordInKeychainChecked());
    // The dialog keeps no copy once the caller has it.
    dialog->forgetPassword();
    return confirmed;
}

QString IBackup3::resizeBDIWithPasswordNewSizeInGB(const QString& password, double sizeInGB)
{
    // Returns the mount point of the resized image. An empty result means failure, and the chase
    // case in the new-target dialog relies on that to decide whether the new size may be stored.
    if (!_BDI)
        return QString();
    // The order matters: the size is changed on a detached image, which is attached again only
    // after the change succeeded. When the change fails, the method reports the tool's words and
    // returns without attaching.
    _BDI->detachDIWithWaiting(true);
    QString comment;
    if (!_BDI->changeDIMaxSizeWithPasswordSizeInGBComment(password, sizeInGB, &comment)) {
        processMessageOptionsSender(QVFormat(QStringLiteral("Error with resizing disk image: %@"), comment),
                                    kOptRunLogWindowNow, this);
        return QString();
    }
    comment.clear();
    return _BDI->attachDIWithPasswordComment(password, &comment);
}

namespace {

// The image's smallest and largest maximum size in GB, read while it is detached; 0 and 0 when they
// cannot be read.
std::pair<double, double> sizeLimitsInGB(IBackup3DiskImage* image, const QString& password)
{
    if (!image)
        return {0, 0};
    // Reading the limits detaches the image and does not attach it again, so a caller that needs
    // the content afterwards has to attach it itself.
    image->detachDIWithWaiting(true);
    double minimum = 0, current = 0, maximum = 0;
    QString comment;
    if (!image->getDISizeLimitsWithPasswordMinInGBCurInGBMaxInGBComment(password, &minimum, &current, &maximum, &comment))
        return {0, 0};
    return {minimum, maximum};
}

} // namespace

double IBackup3::getBDIMinSizeLimitInGBWithPassword(const QString& password)
{
    // Runs the complete query and keeps one half of the pair. Asking for both limits through the
    // two getters therefore detaches and reads the image twice.
    return sizeLimitsInGB(_BDI.get(), password).first;
}

double IBackup3::getBDIMaxSizeLimitInGBWithPassword(const QString& password)
{
    return sizeLimitsInGB(_BDI.get(), password).second;
}

void IBackup3::saveProjectList()
{
    // A project that belongs to no container has no list to save, and the call then does nothing.
    if (IBackup3Container* list = backup3Container())
        list->save();
}

// ---------------------------------------------------------------------------------------------
// A new place for the image

QString IBackup3::validatorBDICopySelect(const QStringList& paths) const
{
    // A null answer accepts the choice. An empty list passes too, because
    // chooseBDICopyingDestPathByUser() treats it as a cancelled dialog.
    if (paths.isEmpty())
        return QString();
    // The image at its current place: a sparse bundle is a folder, so its size is that of its files.
    const QString imagePath = _BDI ? _BDI->imagePathVerified(false) : QString();
    const double imageBytes = double(Backup3DiskImageCopier::fastSizeOfFile(imagePath));
    // The free space must be strictly greater than the image's size with its margin: a 10 GB image
    // needs more than 11 GB. A volume that does not answer reports 0 and is refused even when the
    // image size is 0.
    if (double(freeBytesForPath(paths.first())) > kCopySpaceFactor * imageBytes)
        return QString();
    return QVLocalized("Attention: not enough space. Please choose another destination");
}

bool IBackup3::chooseBDICopyingDestPathByUser(const ILocationPtr& location)
{
    IBackup3DiskImagePrompter* prompter = IBackup3DiskImagePrompter::shared();
    if (!location || !prompter)
        return false;
    // The dialog starts at the location's own path, or at its mount point when it has no path. The
    // location is both input and output: it is overwritten further down with the folder chosen.
    QString start = location->getFullPath();
    if (start.isEmpty())
        start = location->getMountPoint();
    // The validator captures this project and runs while the dialog is open, so the project must
    // outlive the call. It checks the space for each choice before the dialog accepts it.
    const QStringList chosen = prompter->chooseFolder(
        start, QStringLiteral("Choose backup destination: a folder for your Disk Image"), QStringLiteral("Choose"),
        [this](const QStringList& paths) { return validatorBDICopySelect(paths); });
    // The location is changed only after this test, so a cancelled dialog or a path that is not a
    // folder leaves it as it was.
    if (chosen.isEmpty() || !QFileInfo(chosen.first()).isDir())
        return false;
    location->setupWithPath(chosen.first());
    return !location->isEmpty();
}

bool IBackup3::copyBDIToLocation(const ILocationPtr& location)
{
    // The checks up to the copy return false without a message. The status line below is written
    // only for a copy that was really started, whether it finished or was stopped.
    if (!location || !_BDI)
        return false;
    const QString imagePath = _BDI->imagePathVerified(false);
    if (imagePath.isEmpty() || !isAnythingAt(imagePath))
        return false;
    IBackup3DiskImagePrompter* prompter = IBackup3DiskImagePrompter::shared();
    const QString folder = location->getFullPath();
    if (!prompter || folder.isEmpty())
        return false;
    // The copy keeps the image's file name, so the target is that name inside the chosen folder.
    // The move case of the new-target dialog builds the same path to know what to clean up, and
    // the two must stay in step.
    const bool copied = prompter->copyWithProgress(imagePath, platform::Paths::join(folder, _BDI->fileName()),
                                                   QVLocalized("Copying disk image"),
                                                   QVLocalized("Please wait until the process completes"));
    processMessageOptionsSender(copied ? QStringLiteral("Disk image transferred successfully")
                                       : QStringLiteral("Disk image transfer was terminated"),
                                kOptRunStatusLogNow, this);
    return copied;
}

// ---------------------------------------------------------------------------------------------
// The new-target dialog

bool IBackup3::changeTargetForBDIbyUserCreationOnly(bool creationOnly)
{
    // No window can ask (tests, runs without a user): nothing changes and the run is not repeated.
    IBackup3DiskImagePrompter* prompter = IBackup3DiskImagePrompter::shared();
    if (!prompter)
        return false;

    // An image that may be moved is detached before any question is asked, so that it is not
    // copied while attached. When only a new image can be created, the present one is left as it
    // is.
    if (!creationOnly && _BDI && !_BDI->mountedContentPath().isEmpty())
        _BDI->detachDIWithWaiting(true);
    processMessageOptionsSender(QVLocalized("Choosing new location for disk image"), kOptStatusNow, this);

    const qint32 code = _BDILastWorkingState.code;
    // Separates a full image from a full volume. Both codes can be turned into
    // kBDIStateMayEnlarge, but only for a custom size, because that limit can be raised, and only
    // when the destination still has room.
    if ((code == kBDIStateRunOutOfSpace || code == kBDIStateImageFull) && _DIMaxSizeType == kSizeTypeCustom
        && _destLocation) {
        QString destPath = _destLocation->getFullPath();
        if (destPath.isEmpty())
            destPath = _destLocation->getMountPoint();
        // Gigabytes are decimal here. With 500,000,000 bytes free the value is 0.5, above 0.2, and
        // the larger size is offered; with 100,000,000 it is 0.1 and the state stays as it was.
        const float freeGB = float(double(freeBytesForPath(destPath)) / 1000000000.0);
        if (freeGB > kEnlargeFreeGB)
            setBDILastWorkingState(BDIWorkingState{kBDIStateMayEnlarge, 0.0});
    }

    enum Choice { chNewPlace, chMove, chIncrease, chCancel };
    Choice choice = chCancel;
    const QString title = QVLocalized("Space Shortage");
    // Reads the state again instead of using the code taken above, since the block before may have
    // just replaced it. This test comes before creationOnly, so a larger size is also offered when
    // only creation was asked for.
    if (_BDILastWorkingState.code == kBDIStateMayEnlarge) {
        const int button = prompter->runAlert(
            title,
            QVLocalized("Your backup size exceeds the disk image space assigned to it. You should increase the size "
                        "limit, or create a new disk image with sufficient space."),
            {QVLocalized("Create New"), QVLocalized("Cancel"), QVLocalized("Increase Size")});
        // Button numbers follow the order of the list: 0 is Create New, 1 is Cancel and 2 is
        // Increase Size. Any answer other than 0 or 2 falls through to cancel.
        choice = button == IBackup3DiskImagePrompter::abDefault ? chNewPlace
               : button == IBackup3DiskImagePrompter::abOther   ? chIncrease
                                                                : chCancel;
    } else if (creationOnly) {
        const int button = prompter->runAlert(
            title,
            QVLocalized("Your Disk Image destination has run out of free space. You should choose another Volume to "
                        "create a new Disk Image on another Volume."),
            {QVLocalized("Choose Another"), QVLocalized("Cancel")});
        choice = button == IBackup3DiskImagePrompter::abDefault ? chNewPlace : chCancel;
    } else {
        const QString text =
            QVLocalized("Your Disk Image destination has run out of free space. You should choose another Volume to "
                        "move this Disk Image, or create a new Disk Image on another Volume.")
            + QStringLiteral("\n\n")
            + QVLocalized("Current Disk Image will not be deleted automatically from the original destination. You "
                          "will have to delete it manually if you want to free space.");
        const int button = prompter->runAlert(title, text,
                                              {QVLocalized("Move"), QVLocalized("Cancel"), QVLocalized("Create a New")});
        // The third button means a new image here, whereas in the first alert it means a larger
        // size; reordering the captions requires changing this mapping as well.
        choice = button == IBackup3DiskImagePrompter::abDefault ? chMove
               : button == IBackup3DiskImagePrompter::abOther   ? chNewPlace
                                                                : chCancel;
    }

    // Reports the end of the dialog and gives false, so that both cases that ask for a folder can
    // return its result directly.
    const auto noPlaceChosen = [this]() {
        processMessageOptionsSender(QStringLiteral("Terminated"), kOptBytesRunStatusLogNow, this);
        processMessageOptionsSender(QVLocalized("Ready"), kOptStatusNow, this);
        return false;
    };

    switch (choice) {
    case chNewPlace: {
        // The choice goes into a fresh location, and the project's destination is replaced only
        // once a folder is confirmed. No image is made here; true tells the caller that the
        // destination has changed.
        ILocationPtr place = ILocation::create();
        if (!chooseBDICopyingDestPathByUser(place))
            return noPlaceChosen();
        setDestLocation(place);
        return true;
    }
    case chMove: {
        ILocationPtr place = ILocation::create();
        if (!chooseBDICopyingDestPathByUser(place))
            return noPlaceChosen();
        QVLogWindowOutText(QVLocalized("Copying disk image"));
        const QString folder = place->getFullPath();
        const QString target = _BDI && !folder.isEmpty() ? platform::Paths::join(folder, _BDI->fileName()) : QString();
        const QString source = _BDI ? _BDI->imagePathVerified(false) : QString();
        // Only what this copy made is removed: never the image itself (a folder chosen where it lies
        // already) nor something that was there before.
        const bool targetWasThere = !target.isEmpty() && isAnythingAt(target);
        // Compares absolute paths first, then canonical ones, which also catches a folder reached
        // through a link. Qt gives an empty canonical path for a missing file, so that comparison
        // needs an existing target; otherwise two missing paths would look equal.
        const bool targetIsSource = !target.isEmpty() && !source.isEmpty()
            && (QFileInfo(target).absoluteFilePath() == QFileInfo(source).absoluteFilePath()
                || (targetWasThere && QFileInfo(target).canonicalFilePath() == QFileInfo(source).canonicalFilePath()));
        if (targetIsSource) {
            processMessageOptionsSender(QStringLiteral("Disk image transfer was terminated"), kOptRunStatusLogNow,
                                        this);
            return false;
        }
        // The destination follows the image only after a complete copy. After a failed one the
        // project still points to the old place, where the original image remains.
        if (copyBDIToLocation(place)) {
            setDestLocation(place);
            return true;
        }
        // Uses the answer taken before the copy: by now it could not be told whether an item at
        // the target is a leftover or was there earlier.
        if (!target.isEmpty() && !targetWasThere && isAnythingAt(target))
            IPathUtil::removeFileAtPathComment(target, nullptr);
        return false;
    }
    case chIncrease: {
        const QString password = _BDI ? _BDI->currentPassword() : QString();
        double newSize = 0;
        // Proposes one GB more than the present custom limit, for example 51 for a limit of 50. A
        // cancelled question leaves both the image and the settings unchanged.
        if (!prompter->askNewSizeInGB(_DIMaxSizeCustomValue + 1.0, &newSize)) {
            processMessageOptionsSender(QStringLiteral("Terminated"), kOptBytesRunStatusLogNow, this);
            return false;
        }
        processMessageOptionsSender(QVLocalized("Resizing disk Image"), kOptRunStatusLogNow, this);
        // The image is resized before the project's setting is touched, so a failed resize cannot
        // leave a stored limit that the image does not have.
        if (resizeBDIWithPasswordNewSizeInGB(password, newSize).isEmpty())
            return false;
        // The type is tested again because the state could already have been kBDIStateMayEnlarge
        // on entry, without passing the custom-size test above. For other types the image grows
        // but no custom value is stored.
        if (useBDI() && _DIMaxSizeType == kSizeTypeCustom) {
            setDIMaxSizeCustomValue(newSize);
            _bModified = true;
            saveProjectList();
        }
        return true;
    }
    case chCancel:
        break;
    }
    // Only a cancelled alert gets here, as the other choices return inside the switch.
    processMessageOptionsSender(QStringLiteral("Terminated"), kOptBytesRunStatusLogNow, this);
    processMessageOptionsSender(QVLocalized("Ready"), kOptRunStatusLogNow, this);
    return false;
}
