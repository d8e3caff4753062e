// The run's hold on its project folder: one run at a time writes into it (of this program or any
// other), for as long as the run or the copy tool of any of its passes lives; restores read from it
// side by side, never while a backup writes. A restore takes nothing from outside its versions.
#include "IBackup3Processor.h"
#include "IDiskImage.h"

#include "CBFileNameCodec.h"
#include "IBackup3.h"
#include "IPathUtil.h"
#include "IProcController.h"
#include "MessageOptions.h"
#include "QV3InfoFile.h"

#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace {

const char* const kLockFileName = ".qv3run.lock";

} // namespace

QString IBackup3Processor::projectFolderLockPath(const QString& folder)
{
    return platform::Paths::join(folder, QLatin1String(kLockFileName));
}

bool IBackup3Processor::claimProjectFolder(IBackup3* project, const QString& folder)
{
    const QString lockPath = projectFolderLockPath(folder);
    const bool existed = QFileInfo::exists(lockPath);
    QString error;
    // In a project folder that only root may write the lock file is made by root for the user.
    if (!existed && project->isUseAdminPrivilegesForPass(-1) && ::access(QFile::encodeName(folder).constData(), W_OK) != 0
        && !IProcController::makeFileWithAdminComment(lockPath, true, &error)) {
        message(QStringLiteral("The backup folder \"%1\" cannot be locked for the run: %2").arg(folder, error),
                kOptRunLogWindowNow);
        return false;
    }
    switch (_projectFolderLock.lock(lockPath, platform::FileLock::Mode::Exclusive, &error)) {
    case platform::FileLock::Result::Locked:
        if (!existed)
            IPathUtil::fixOwnerForFile(lockPath, project->isUseAdminPrivilegesForPass(-1));
        break;
    case platform::FileLock::Result::Held:
        message(QStringLiteral("The backup folder \"%1\" is in use by another run (of this or another program, or "
                               "the copy tool of an ended run that is still writing). Try again when it has ended.")
                    .arg(folder),
                kOptRunLogWindowNow);
        return false;
    case platform::FileLock::Result::Unsupported:
        // Nothing keeps other runs out here; the run itself is no less sound.
        message(QStringLiteral("The destination keeps no file locks: runs of other programs into \"%1\" are not "
                               "kept apart.")
                    .arg(folder),
                kOptRunLogWindowNow);
        break;
    case platform::FileLock::Result::Failed:
        message(QStringLiteral("The backup folder \"%1\" cannot be locked for the run: %2").arg(folder, error),
                kOptRunLogWindowNow);
        return false;
    }

    const QV3InfoFile::Repair repair = QV3InfoFile::repairDamaged(folder, project->UUID(), project->srcLocations());
    if (repair.damaged && !repair.repaired) {
        // Versions made now would be listed nowhere: no run until the file is dealt with.
        message(QStringLiteral("The info file of the project backup folder \"%1\" cannot be read (%2) and cannot be "
                               "replaced: %3")
                    .arg(folder, repair.reason, repair.error),
                kOptRunLogWindowNow);
        _projectFolderLock.release();
        return false;
    }
    if (repair.repaired) {
        IPathUtil::fixOwnerForFile(QV3InfoFile::infoPathInFolder(folder), project->isUseAdminPrivilegesForPass(-1));
        message(QStringLiteral("The info file of the project backup folder \"%1\" could not be read (%2). It was kept "
                               "as \"%3\", and a new one lists the %4 versions found in the folder.")
                    .arg(folder, repair.reason, repair.movedTo)
                    .arg(repair.versions),
                kOptRunLogWindowNow);
        return true;
    }
    listUnlistedVersions(project, folder);
    return true;
}

void IBackup3Processor::listUnlistedVersions(IBackup3* project, const QString& folder)
{
    // A version whose run could not record it (its destination went away at the end) is listed now,
    // so that the restore sheet and the removal of old versions see it.
    // Written as root (and handed to the user) where only root may write the project folder.
    const bool admin = project->isUseAdminPrivilegesForPass(-1);
    const QV3InfoFile::Listing listing = QV3InfoFile::addUnlistedVersions(
        folder, project->UUID(), project->srcLocations(), [admin](const QString& path, const QByteArray& bytes, QString* why) {
            return IProcController::writeFileAtomicallyWithAdminComment(path, bytes, admin, why);
        });
    if (!listing.error.isEmpty()) {
        message(QStringLiteral("The info file of the project backup folder \"%1\" does not list every version in the "
                               "folder and cannot be completed: %2")
                    .arg(folder, listing.error),
                kOptRunLogWindowNow);
    } else if (listing.added > 0) {
        IPathUtil::fixOwnerForFile(QV3InfoFile::infoPathInFolder(folder), project->isUseAdminPrivilegesForPass(-1));
        message(QStringLiteral("The info file of the project backup folder \"%1\" now lists %2 versions found in the "
                               "folder that it did not name.")
                    .arg(folder)
                    .arg(listing.added),
                kOptRunLogWindowNow);
    }
}

bool IBackup3Processor::isItemOfAVersion(const QString& projectFolder, const QString& item)
{
    // The item itself may be a link (it is copied as one); everything above it is resolved for real.
    const QFileInfo info(item);
    const QString name = info.fileName();
    if (projectFolder.isEmpty() || !QDir::isAbsolutePath(item) || name.isEmpty() || name == QLatin1String(".")
        || name == QLatin1String(".."))
        return false;
    // Resolved by the bytes of the names: a folder whose name is not UTF-8 is resolved as well.
    const auto canonical = [](const QString& path) {
        char resolved[PATH_MAX];
        return ::realpath(fileNameToBytes(path).constData(), resolved) ? fileNameFromBytes(QByteArray(resolved)) : QString();
    };
    const QString root = canonical(projectFolder);
    const QString parent = canonical(info.path());
    if (root.isEmpty() || parent.isEmpty())
        return false;
    const QString path = platform::Paths::join(parent, name);
    if (!path.startsWith(root + QLatin1Char('/')))
        return false;
    // "<version>/<wrapper>[/...]", both checked as names read from the destination.
    const QStringList below = path.mid(root.size() + 1).split(QLatin1Char('/'));
    return below.size() >= 2 && !QV3InfoFile::wrapperFolderPath(root, below.at(0), below.at(1)).isEmpty();
}

bool IBackup3Processor::prepareRestoreItems()
{
    const QString folder = _backup3->restoreProjectFolder();
    for (qint64 pass = 0; pass < _passCount; ++pass) {
        const QString item = _backup3->restoreSrcFolderPathForPass(pass);
        // An item without its source fails in its own pass, as before.
        if (item.isEmpty() || isItemOfAVersion(folder, item))
            continue;
        message(QStringLiteral("\"%1\" is no item of a version in the project backup folder \"%2\": nothing is "
                               "restored.")
                    .arg(item, folder),
                kOptRunLogWindowNow);
        return false;
    }
    // Root cannot enter the volume of a disk image that the user attached (made with "Create Disk
    // Image..."): a restore with administrator rights reads it attached again as root, at the same place.
    if (useAdmin()) {
        IBackup3DestinationCheck::Volume volume;
        QString why;
        if (destinationCheck().volumeHoldingPath(folder, &volume, &why)) {
            const QVariantMap image = IDiskImage::usersAttachedImageAt(volume.mountPoint);
            if (!image.isEmpty() && !attachUsersImageAgainAsRoot(image))
                return false;
        }
        if (!areMountsOpenToRoot(_backup3, folder))
            return false;
    }
    // Read side by side with other restores, never while a backup writes into the folder (nor while
    // its old versions go). Read-only backup media take no lock file: the restore reads on.
    if (_projectFolderLock.lock(projectFolderLockPath(folder), platform::FileLock::Mode::Shared)
        == platform::FileLock::Result::Held) {
        message(QStringLiteral("The backup folder \"%1\" is in use by a backup run (of this or another program). Try "
                               "again when it has ended.")
                    .arg(folder),
                kOptRunLogWindowNow);
        return false;
    }
    return true;
}
