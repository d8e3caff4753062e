// IBackup3: what a restore request would put over files at its targets that are newer than the
// version's own, counted before a person lets a restore go ahead.
#include "IBackup3.h"

#include "CBFileNameCodec.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <dirent.h>
#include <sys/stat.h>

namespace {

bool isNewer(const struct stat& target, const struct stat& version)
{
    if (target.st_mtim.tv_sec != version.st_mtim.tv_sec)
        return target.st_mtim.tv_sec > version.st_mtim.tv_sec;
    return target.st_mtim.tv_nsec > version.st_mtim.tv_nsec;
}

// Walks the version's item and its target side by side by their bytes (names need not be UTF-8),
// never following a symbolic link.
void compareTrees(const QByteArray& versionPath, const QByteArray& targetPath, IBackup3::RestoreOverwrites* found)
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
        if (!S_ISDIR(target.st_mode) && isNewer(target, version))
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
        compareTrees(versionPath + '/' + name, targetPath + '/' + name, found);
    }
    ::closedir(folder);
}

} // namespace

IBackup3::RestoreOverwrites IBackup3::restoreNewerTargetFiles() const
{
    static const QRegularExpression wrapper(QStringLiteral("\\.wrp-?\\d+$"));
    RestoreOverwrites found;
    for (qint64 pass = 0; pass < _restoreData.size(); ++pass) {
        const QString source = restoreSrcFolderPathForPass(pass);
        const QString folder = restoreDestFolderPath(pass, false);
        if (source.isEmpty() || folder.isEmpty())
            continue;
        // A wrapper folder is restored by its contents, anything else into the folder by its name.
        const QString name = QFileInfo(source).fileName();
        const QString target = wrapper.match(name).hasMatch() ? folder : folder + QLatin1Char('/') + name;
        // The paths as the names' own bytes: a selected name that is not UTF-8 still names its file.
        compareTrees(fileNameToBytes(source), fileNameToBytes(target), &found);
    }
    return found;
}
