// IBackup3: what a restore request would put over files at its targets that are newer than the
// version's own, counted before a person lets a restore go ahead.
#include "IBackup3.h"

#include "CBFileNameCodec.h"
#include "QV3InfoFile.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include <dirent.h>
#include <sys/statfs.h>
#include <sys/stat.h>

namespace {

constexpr qint64 kNanosecondsPerSecond = 1000000000;

// The step of the modification times the file system at the path shows, in nanoseconds. A FUSE
// mount (an image the user attached, a share) shows whole seconds, FAT two seconds, exFAT ten
// milliseconds; the kernel's own file systems show nanoseconds.
qint64 timeStepAt(const QByteArray& path)
{
    struct statfs fs {};
    if (::statfs(path.constData(), &fs) != 0)
        return 1;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x65735546UL: // FUSE
        return kNanosecondsPerSecond;
    case 0x4d44UL: // FAT
        return 2 * kNanosecondsPerSecond;
    case 0x2011bab0UL: // exFAT
        return 10000000;
    default:
        return 1;
    }
}

// Newer at the step both sides show: a fraction of a second that one side cannot hold makes no
// file newer.
bool isNewer(const struct stat& target, const struct stat& version, qint64 step)
{
    const auto at = [step](const struct timespec& time) {
        const qint64 nanoseconds = qint64(time.tv_sec) * kNanosecondsPerSecond + time.tv_nsec;
        return nanoseconds >= 0 ? nanoseconds / step : -((-nanoseconds + step - 1) / step);
    };
    return at(target.st_mtim) > at(version.st_mtim);
}

// Walks the version's item and its target side by side by their bytes (names need not be UTF-8),
// never following a symbolic link.
void compareTrees(const QByteArray& versionPath, const QByteArray& targetPath, qint64 step,
                  IBackup3::RestoreOverwrites* found)
{
    struct stat version {};
    struct stat target {};
    if (::lstat(versionPath.constData(), &version) != 0) {
        found->complete = false;
        return;
    }
    if (::lstat(targetPath.constData(), &target) != 0)
        return; // nothing there to replace
    if (!S_ISDIR(version.st_mode)) {
        if (!S_ISDIR(target.st_mode) && isNewer(target, version, step))
            ++found->newerFiles;
        return;
    }
    if (!S_ISDIR(target.st_mode))
        return;
    DIR* folder = ::opendir(versionPath.constData());
    if (!folder) {
        found->complete = false;
        return;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        compareTrees(versionPath + '/' + name, targetPath + '/' + name, step, found);
    }
    ::closedir(folder);
}

} // namespace

IBackup3::RestoreOverwrites IBackup3::restoreNewerTargetFiles() const
{
    RestoreOverwrites found;
    for (qint64 pass = 0; pass < _restoreData.size(); ++pass) {
        const QString source = restoreSrcFolderPathForPass(pass);
        const QString folder = restoreDestFolderPath(pass, false);
        if (source.isEmpty() || folder.isEmpty())
            continue;
        // A wrapper folder is restored by its contents, anything else into the folder by its name.
        const QString name = QFileInfo(source).fileName();
        const QString target = QV3InfoFile::hasWrapperEnding(name) ? folder : folder + QLatin1Char('/') + name;
        // The paths as the names' own bytes: a selected name that is not UTF-8 still names its file.
        const QByteArray versionBytes = fileNameToBytes(source);
        const qint64 step = std::max(timeStepAt(versionBytes), timeStepAt(fileNameToBytes(folder)));
        compareTrees(versionBytes, fileNameToBytes(target), step, &found);
    }
    return found;
}
