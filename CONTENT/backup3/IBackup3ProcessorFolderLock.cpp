// The run's hold on its project folder: one run at a time writes into it (of this program or any
// other), for as long as the run or the copy tool of any of its passes lives.
#include "IBackup3Processor.h"

#include "IBackup3.h"
#include "IPathUtil.h"
#include "MessageOptions.h"
#include "QV3InfoFile.h"

#include "Paths.h"

#include <QFileInfo>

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
    switch (_projectFolderLock.lock(lockPath, platform::FileLock::Mode::Exclusive, &error)) {
    case platform::FileLock::Result::Locked:
        if (!existed) {
            IPathUtil::fixOwnerForFile(lockPath, project->isUseAdminPrivilegesForPass(-1));
        }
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
    if (!repair.damaged)
        return true;
    if (!repair.repaired) {
        // Versions made now would be listed nowhere: no run until the file is dealt with.
        message(QStringLiteral("The info file of the project backup folder \"%1\" cannot be read (%2) and cannot be "
                               "replaced: %3")
                    .arg(folder, repair.reason, repair.error),
                kOptRunLogWindowNow);
        _projectFolderLock.release();
        return false;
    }
    IPathUtil::fixOwnerForFile(QV3InfoFile::infoPathInFolder(folder), project->isUseAdminPrivilegesForPass(-1));
    message(QStringLiteral("The info file of the project backup folder \"%1\" could not be read (%2). It was kept as "
                           "\"%3\", and a new one lists the %4 versions found in the folder.")
                .arg(folder, repair.reason, repair.movedTo)
                .arg(repair.versions),
            kOptRunLogWindowNow);
    return true;
}
