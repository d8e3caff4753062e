// The container's path tests, project file names and the files of (split) archives.
#include "CBackupContainer.h"

#include "CBArchiveFileName.h"

#include "IPathUtil.h"
#include "IProcController.h"

#include "platform/NetworkMounts/NetworkMounts.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include <cmath>
#include <unistd.h>

namespace {

// Their lengths known beforehand: a walk asks about every path it meets.
constexpr QLatin1String kHiddenSystemPaths[] = {QLatin1String("/bin"),  QLatin1String("/dev"),
                                                QLatin1String("/etc"),  QLatin1String("/private"),
                                                QLatin1String("/sbin"), QLatin1String("/tmp"),
                                                QLatin1String("/usr")};
const char* const kBundleExtensions[] = {"app", "bundle", "framework", "plugin", "kext", "pkg", "palette", "band"};

// Swaps only the last suffix, since completeBaseName() keeps earlier dots: "/b/site.v2.bif" with
// "bih" gives "/b/site.v2.bih". A name without a suffix simply gains one.
QString withExtension(const QString& path, const char* extension)
{
    const QFileInfo info(path);
    const QString folder = info.path();
    const QString base = info.completeBaseName();
    const QString name = base + QLatin1Char('.') + QLatin1String(extension);
    // QFileInfo::path() answers "." for a bare name, so the folder is put back only when the
    // caller gave one; "site.bif" gives "site.bih" and not "./site.bih".
    return path.contains(QLatin1Char('/')) ? folder + QLatin1Char('/') + name : name;
}

// Gives the text after the last dot of the file name, without the dot and with its case kept. Dots
// in folder names do not count, and a name without a dot gives a null string.
QString lastExtension(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? name.mid(dot + 1) : QString();
}

// Keeps the prompter next to the mutex that guards it; both are reached through prompterHolder(),
// whose local static is built on first use, once even when several threads ask together.
struct PrompterHolder {
    QMutex lock;
    CBackupContainer::MissingFilePrompter prompter;
};

PrompterHolder& prompterHolder()
{
    static PrompterHolder holder;
    return holder;
}

} // namespace

// Compares whole paths, so "/usr" is hidden but "/usr/local" is not; a walk has to stop at the
// hidden folder itself to leave out what lies below. Relative paths are never hidden.
bool CBackupContainer::isHiddenByPath(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    for (const QLatin1String hidden : kHiddenSystemPaths)
        if (path == hidden)
            return true;
    if (useCustomTmpFolder()) {
        const QString custom = customTmpFolder();
        return !custom.isEmpty() && path == custom;
    }
    return false;
}

// Judges by the last suffix alone, in either case, without looking at the disk: "Tool.APP" is a
// bundle even if it is a plain file. A path that ends in a slash has no file name for QFileInfo,
// so it is not one.
bool CBackupContainer::isPathBundle(const QString& path)
{
    const QString extension = QFileInfo(path).suffix();
    for (const char* bundle : kBundleExtensions)
        if (extension.compare(QLatin1String(bundle), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString CBackupContainer::QVProjectTreeFileName(const QString& path) { return withExtension(path, "bif"); }

QString CBackupContainer::QVProjectHeaderFileName(const QString& path) { return withExtension(path, "bih"); }

QString CBackupContainer::QVProjectSBPermFileName(const QString& path) { return withExtension(path, "bip"); }

bool CBackupContainer::matchFileAsBIF(const QString& path)
{
    const QString extension = QFileInfo(path).suffix();
    return extension.compare(QLatin1String("bif"), Qt::CaseInsensitive) == 0
           || extension.compare(QLatin1String("bifx"), Qt::CaseInsensitive) == 0;
}

// Drops only the last suffix, so "site.v2.bif" gives "site.v2"; a path that is not a catalogue
// gives a null string.
QString CBackupContainer::getBackupNameFromPath(const QString& path)
{
    if (!matchFileAsBIF(path))
        return {};
    return QFileInfo(path).completeBaseName();
}

// Writes the number in base 26 with 'a' as zero, padded to the given letters: with three, 0 is
// "aaa", 25 is "aaz" and 28 is "abc". Numbers above 26^letters - 10 give an empty string, which
// callers take as the end of the volumes; for three letters the last is 17566, "zzq".
QString CBackupContainer::getMultivolumeArchiveExtensionByNumber(qint64 number, int letters)
{
    if (number < 0 || letters <= 0 || double(number) > std::pow(26.0, letters) - 10.0)
        return {};
    QString extension(letters, QLatin1Char('a'));
    qint64 rest = number;
    // Digits come out lowest first, so the places are filled from the right; places not reached by
    // the number keep a zero digit, 'a'.
    for (int place = letters - 1; place >= 0; --place) {
        extension[place] = QLatin1Char(char('a' + rest % 26));
        rest /= 26;
    }
    return extension;
}

// Turns the path of an archive into the paths of all its files by calculation alone: the last
// extension yields the volume count, and zero means an archive in one file. Nothing is looked up
// on disk, so callers must expect listed files that do not exist.
QStringList CBackupContainer::archiveVolumePaths(const QString& path)
{
    if (path.isEmpty())
        return {};
    const quint32 count = extToSplittedArcCount(lastExtension(path));
    if (count == 0)
        return {path};
    const QString stem = withoutLastExtension(path);
    QStringList volumes;
    for (quint32 part = 0; part < count; ++part) {
        const QString extension = getMultivolumeArchiveExtensionByNumber(part, 3);
        if (extension.isEmpty())
            break;
        volumes.append(stem + QLatin1Char('.') + extension);
    }
    return volumes;
}

// Returns -1 when the name or folder is empty, otherwise how many files are there. For a split
// archive it counts from "aaa" up to the first gap: with "aaa", "aab" and "aad" present the answer
// is 2.
qint64 CBackupContainer::getExistentArchiveFilesNumber(const QString& name, const QString& folder, bool split)
{
    if (name.isEmpty() || folder.isEmpty())
        return -1;
    const QDir dir(folder);
    if (!split)
        return QFileInfo::exists(dir.filePath(name)) ? 1 : 0;
    // The name may already be that of a volume; its extension is taken off first, or the search
    // would look for "site.aab.aaa" instead of "site.aaa".
    const QString stem = extToSplittedArcCount(lastExtension(name)) != 0 ? withoutLastExtension(name) : name;
    qint64 count = 0;
    for (;;) {
        const QString extension = getMultivolumeArchiveExtensionByNumber(count, 3);
        if (extension.isEmpty() || !QFileInfo::exists(dir.filePath(stem + QLatin1Char('.') + extension)))
            return count;
        ++count;
    }
}

// Removes the files that the path's extension accounts for; volumes beyond that count stay. A file
// that is missing or cannot be removed does not stop the others, and no failure is reported.
void CBackupContainer::deleteArcFiles(const QString& path)
{
    for (const QString& file : archiveVolumePaths(path))
        QFile::remove(file);
}

quint64 CBackupContainer::getSizeOfFiles(const QString& path)
{
    quint64 total = 0;
    for (const QString& file : archiveVolumePaths(path)) {
        const QFileInfo info(file);
        // Volumes that are missing add nothing, so the total is what is really on disk.
        if (info.exists())
            total += quint64(info.size());
    }
    return total;
}

void CBackupContainer::setMissingFilePrompter(MissingFilePrompter prompter)
{
    QMutexLocker lock(&prompterHolder().lock);
    prompterHolder().prompter = std::move(prompter);
}

// Without asking, a missing file is skipped; with asking but no prompter set, the answer is abort.
// Otherwise the user decides, and Retry asks again until the file exists or another answer is
// given.
int CBackupContainer::checkFileExisting(const QString& path, bool ask)
{
    if (QFileInfo::exists(path))
        return feFound;
    if (!ask)
        return feSkip;
    MissingFilePrompter prompter;
    {
        // The prompter is copied under the lock and called after it is released: the question can
        // stay open for long, and a prompter that set a new one would otherwise deadlock on this
        // non-recursive mutex.
        QMutexLocker lock(&prompterHolder().lock);
        prompter = prompterHolder().prompter;
    }
    if (!prompter)
        return feAbort;
    const QString title = tr("File \"%1\" has not found.").arg(path);
    QString message = tr("Make sure the file is located in specified directory");
    const QString discFolder = platform::NetworkMounts::mountRoot() + QStringLiteral("/Backup Disc");
    // A match by prefix, so a volume mounted as "Backup Disc 2" gets the hint as well.
    if (path.startsWith(discFolder))
        message += QLatin1Char('\n') + tr("Maybe you have to change the disc.");
    for (;;) {
        switch (prompter(title, message)) {
        case 0: // Retry
            if (QFileInfo::exists(path))
                return feFound;
            // Continues the outer loop, which puts the question again.
            continue;
        case 2: // Skip
            return feSkip;
        default: // Abort, or nothing shown
            return feAbort;
        }
    }
}

// Walks the path from the top and makes each missing folder whose level is at least firstLevel.
// Levels start at 1 for an absolute path and 0 for a relative one: for "/Volumes/Disk/a/b" and
// firstLevel 3, "a" and "b" may be made, but a missing "Disk" ends the walk, so no folder is made
// in place of an unmounted volume.
void CBackupContainer::createPathFolders(const QString& path, bool ownerFix, int firstLevel)
{
    if (path.isEmpty())
        return;
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // An administrator project of a user who is not root may keep its archives where only root may
    // write: root makes the folders there and hands them to the user.
    const bool asRoot = ownerFix && ::geteuid() != 0;
    QString partial = path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    int level = path.startsWith(QLatin1Char('/')) ? 1 : 0;
    for (const QString& component : components) {
        partial = partial.isEmpty() || partial.endsWith(QLatin1Char('/')) ? partial + component
                                                                          : partial + QLatin1Char('/') + component;
        if (!QFileInfo::exists(partial)) {
            if (level >= firstLevel && asRoot)
                IProcController::makeDirWithAdminComment(partial, true);
            else if (level >= firstLevel && QDir().mkdir(partial))
                setNormalOwnerToFiles(partial, ownerFix);
            // Looks at the disk instead of a result, which covers a failed mkdir, a failed
            // administrator call and a level that must not be made; deeper folders would have no
            // parent.
            if (!QFileInfo::exists(partial))
                return;
        }
        ++level;
    }
}

// Does nothing unless admin is set; then the owner is corrected on every volume that the path
// stands for, not only on the file named.
void CBackupContainer::setNormalOwnerToFiles(const QString& path, bool admin)
{
    if (path.isEmpty() || !admin)
        return;
    for (const QString& file : archiveVolumePaths(path))
        IPathUtil::fixOwnerForFile(file, true);
}
