// IBackup3: the exclude rules of a pass and where each pass and each restore reads and writes.
#include "IBackup3.h"

#include "Paths.h"

#include "ProjectDictValues.h"

#include "CBFileNameCodec.h"
#include "IPathUtil.h"
#include "QVFormat.h"
#include "RsyncExcludeRules.h"

#include "platform/HardLinks.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

namespace {

// A name that stays one entry of its folder: not empty, no "/", not "." or "..", no NUL.
bool isSinglePathComponent(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0))
        && name != QLatin1String(".") && name != QLatin1String("..");
}

// Something is there (a dangling symbolic link counts).
bool isAnythingAt(const QString& path)
{
    // exists() follows a symbolic link to its target, so a dangling link would read as a free name
    // without the second test.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool isRealFolder(const QString& path)
{
    // isDir() also answers yes for a link to a folder; the second test refuses it, so a link is
    // not taken for the folder it points at.
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

QStringList pathComponents(const QString& path)
{
    // Empty parts are skipped, so "/a//b/" gives "a", "b". The index arithmetic of the restore
    // methods relies on it: the last element is always a name.
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// A name that can stand as one folder name: "/" becomes "_".
QString folderSafeName(const QString& name)
{
    QString safe = name;
    // The result may still be empty, "." or "..". A caller that uses it as it stands must test it
    // with isSinglePathComponent; one that appends ".wrp" and a tag need not.
    safe.replace(QLatin1Char('/'), QLatin1Char('_'));
    safe.remove(QChar(0));
    return safe;
}
// Makes the folder and those above it, by the bytes of their names (a name that is not UTF-8 stays
// the very name it was in the version).
void makeFolders(const QString& path)
{
    const QByteArray bytes = fileNameToBytes(path);
    // The search starts at 1, so the leading "/" gives no prefix of its own: "/a/b" makes "/a",
    // then "/a/b". mkdir simply fails on a folder that is already there, which is why its result
    // does not end the loop.
    for (qsizetype slash = bytes.indexOf('/', 1); ; slash = bytes.indexOf('/', slash + 1)) {
        const QByteArray prefix = slash < 0 ? bytes : bytes.left(slash);
        if (!prefix.isEmpty())
            ::mkdir(prefix.constData(), 0777);
        if (slash < 0)
            break;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Exclude-path list

void IBackup3::addPathToExcludePathList(const QString& path)
{
    // Entries are compared as whole strings and kept once. A refused or repeated path leaves
    // _bModified as it was, so the project counts as changed just when the list did.
    if (path.isNull() || _excludePathList.contains(path))
        return;
    _excludePathList.append(path);
    _bModified = true;
}

void IBackup3::removePathFromExcludePathList(const QString& path)
{
    if (path.isNull() || _excludePathList.isEmpty())
        return;
    if (_excludePathList.removeAll(path) > 0)
        _bModified = true;
}

void IBackup3::removePathesFromExcludePathListWithPrefix(const QString& prefix)
{
    if (prefix.isNull())
        return;
    for (const QString& entry : std::as_const(_excludePathList)) {
        if (entry.startsWith(prefix)) {
            // entry refers into the list that removeAll changes, so the text is copied first. The
            // loop has to end here too: its iterators do not outlive the change.
            const QString found = entry;
            _excludePathList.removeAll(found);
            _bModified = true;
            return;
        }
    }
}

bool IBackup3::isPathInExcludePathList(const QString& path) const
{
    return !path.isNull() && _excludePathList.contains(path);
}

bool IBackup3::isPathChildInExcludePathList(const QString& path) const
{
    if (path.isNull())
        return false;
    // The closing "/" limits the match to paths below this one: for "/a/b" the entry "/a/b/c"
    // counts, but "/a/bc" and "/a/b" itself do not.
    const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    for (const QString& entry : _excludePathList) {
        if (entry.startsWith(prefix))
            return true;
    }
    return false;
}

bool IBackup3::saveCustomExcludesIntoTmpFileForPass(qint64 pass)
{
    // The rules depend on the source folder as well as on the list, so they are built for one pass
    // at a time. A pass without a source path still saves a rule set, an empty one.
    const QString sourceFolder = srcFolderPathForPass(pass);
    return saveCustomExcludeRules(sourceFolder.isEmpty() ? RsyncExcludeRules::Rules()
                                                         : RsyncExcludeRules::rulesForPaths(_excludePathList, sourceFolder));
}

// ---------------------------------------------------------------------------------------------
// Project backup folder and passes

QString IBackup3::srcFolderPathForPass(qint64 pass) const
{
    const ILocationPtr source = sourceLocationForPass(pass);
    return source ? source->getUnverifiedFullPath() : QString();
}

QString IBackup3::baseFolderPath() const
{
    // A mounted image's content folder is itself the project folder, so no folder name is added to
    // it. While the image shows no content path, the answer falls back to the folder on the
    // destination.
    if (useBDI() && _BDI) {
        const QString content = _BDI->mountedContentPath();
        if (!content.isEmpty())
            return content;
    }
    if (!_destLocation)
        return QString();
    const QString root = _destLocation->getUnverifiedFullPath();
    if (root.isEmpty())
        return QString();
    return platform::Paths::join(root, _projectBackupFolder);
}

QString IBackup3::destFolderPath() const
{
    // baseFolderPath joins the folder name unchecked, so it is checked here first; a name such as
    // ".." would otherwise lead out of the destination.
    if (!isSinglePathComponent(_projectBackupFolder))
        return QString();
    const QString base = baseFolderPath();
    if (base.isEmpty())
        return QString();
    return platform::Paths::join(base, QLatin1String(cnsQV3ProcessTemporaryFolder));
}

QString IBackup3::destFolderPathForPassWorkFolderPath(qint64 pass, const QString& workFolderPath) const
{
    // The processor uses this path both to create a pass's folder and to decide which entries of
    // the work folder may stay. It must therefore give the same name each time it is asked during
    // a run.
    const ILocationPtr source = sourceLocationForPass(pass);
    if (!source || workFolderPath.isEmpty())
        return QString();
    return platform::Paths::join(workFolderPath, topLevelItemWrapperLocation(*source));
}

QString IBackup3::topLevelItemWrapperLocation(const ILocation& location)
{
    // Names the folder that wraps one source in a version: "/home/docs/" with tag 3 gives
    // "docs.wrp3". The tag keeps apart two sources whose last path component is the same. "/" has
    // no last component, so its display name stands in.
    QString full = location.getUnverifiedFullPath();
    QString name;
    if (full == QLatin1String("/")) {
        name = location.getDisplayName();
    } else {
        while (full.size() > 1 && full.endsWith(QLatin1Char('/')))
            full.chop(1);
        name = full.mid(full.lastIndexOf(QLatin1Char('/')) + 1);
    }
    if (name.isEmpty())
        name = QStringLiteral("noName");
    return QVFormat(QStringLiteral("%@.wrp%ld"), folderSafeName(name), location.getTag());
}

QString IBackup3::topLevelItemWrapperNameTag(const QString& name, qint64 tag)
{
    // Works from a given name rather than a location: "/" with tag 2 gives "ROOT.wrp2", and "a/b"
    // gives "a_b.wrp2".
    const QString shown = name == QLatin1String("/") ? QStringLiteral("ROOT") : folderSafeName(name);
    return QVFormat(QStringLiteral("%@.wrp%ld"), shown, tag);
}

QString IBackup3::linkFolderPathForPass(qint64 pass) const
{
    // Finds this pass's folder in the last version. It takes the wrapper name from the same method
    // as the work folder does, so both sides of a pass match; a change to that naming would leave
    // older versions unmatched.
    const ILocationPtr source = sourceLocationForPass(pass);
    if (!source || !isSinglePathComponent(_lastProcessFolder))
        return QString();
    QString base;
    if (isBDICurrentlyActivated()) {
        base = _BDI->mountedContentPath();
    } else {
        const QString folder = projectBackupFolder();
        if (!_destLocation || !isSinglePathComponent(folder))
            return QString();
        const QString root = _destLocation->getUnverifiedFullPath();
        if (root.isEmpty())
            return QString();
        base = platform::Paths::join(root, folder);
    }
    return platform::Paths::join(platform::Paths::join(base, _lastProcessFolder), topLevelItemWrapperLocation(*source));
}

QString IBackup3::linkFolderPath() const
{
    const QString folder = projectBackupFolder();
    if (!_destLocation || !isSinglePathComponent(_lastProcessFolder) || !isSinglePathComponent(folder))
        return QString();
    const QString root = _destLocation->getUnverifiedFullPath();
    if (root.isEmpty())
        return QString();
    return platform::Paths::join(platform::Paths::join(root, folder), _lastProcessFolder);
}

QString IBackup3::generateNewArchiveFolder(const QDateTime& date)
{
    // isArchiveFolderName spells out this form in its own pattern, prefix and digit counts
    // included. A change here must be made there too, or new versions are no longer recognised.
    return QVFormat(QStringLiteral("%@_%@"), QString::fromLatin1(cnsB3VersionFolderPrefix),
                    date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
}

QString IBackup3::generateFreeArchiveFolderInFolder(const QDateTime& date, const QString& projectFolder)
{
    const QString name = generateNewArchiveFolder(date);
    if (!isAnythingAt(platform::Paths::join(projectFolder, name)))
        return name;
    // The plain name counts as the first, so a second version within the same second gets "_2",
    // the next "_3". The name is only found free, not reserved: the caller still has to create it.
    for (int suffix = 2;; ++suffix) {
        const QString candidate = name + QLatin1Char('_') + QString::number(suffix);
        if (!isAnythingAt(platform::Paths::join(projectFolder, candidate)))
            return candidate;
    }
}

bool IBackup3::isArchiveFolderName(const QString& name)
{
    // Accepts suffixes 2 to 999999999 without leading zeros, so "_1" and "_02" are refused, as
    // generateFreeArchiveFolderInFolder does not make them. Dates are checked for their digits
    // only, not for being real days.
    static const QRegularExpression pattern(
        QStringLiteral("^b3_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}(_([2-9]|[1-9]\\d{1,8}))?$"));
    return pattern.match(name).hasMatch();
}

bool IBackup3::isOwnProjectFolder(const QString& path) const
{
    // A project without a UUID owns no folder; otherwise an info file with an empty UUID would
    // match it. A linked info file does not count either, since it may belong to another folder.
    if (_UUID.isEmpty() || !isRealFolder(path))
        return false;
    const QString info = platform::Paths::join(path, QLatin1String(cnsQV3InfoFileName));
    if (QFileInfo(info).isSymLink())
        return false;
    QVariantMap dict;
    if (!platform::PropertyList::readDictionary(info, &dict))
        return false;
    QString uuid;
    return ProjectDictValues::stringValue(dict.value(QLatin1String(cnsB3ProjectUUID)), &uuid) && uuid == _UUID;
}

QString IBackup3::QV3InfoPath() const
{
    if (!_destLocation)
        return QString();
    const QString root = _destLocation->getFullPath();
    const QString folder = projectBackupFolder();
    if (root.isEmpty() || !isSinglePathComponent(folder))
        return QString();
    const QString projectFolder = platform::Paths::join(root, folder);
    // The path is given only for a folder whose info file already carries this project's UUID, so
    // an empty answer can also mean that the folder belongs to another project.
    if (!isOwnProjectFolder(projectFolder))
        return QString();
    return platform::Paths::join(projectFolder, QLatin1String(cnsQV3InfoFileName));
}

ProjectFolderChoice IBackup3::chooseProjectBackupFolderInRoot(const QString& root) const
{
    // Only chooses, creates nothing. An empty folderName means no usable root or name; exists
    // false means the caller must make the folder. A real folder is accepted without asking whose
    // it is: the processor claims it afterwards.
    ProjectFolderChoice choice;
    if (root.isEmpty())
        return choice;
    const QString fileFolder = isSinglePathComponent(_fileName) ? _fileName : folderSafeName(_fileName);
    if (!isSinglePathComponent(fileFolder))
        return choice;
    const QString wanted = platform::Paths::join(root, fileFolder);
    choice.folderName = fileFolder;
    choice.path = wanted;
    if (!isAnythingAt(wanted))
        return choice;
    if (isRealFolder(wanted)) {
        choice.exists = true;
        return choice;
    }

    // Something else holds the name. The folder this project took last time is used again while it
    // is still its own, so its versions (and hard links into them) carry on.
    choice.blocked = true;
    if (isSinglePathComponent(_projectBackupFolder) && _projectBackupFolder != fileFolder
        && isOwnProjectFolder(platform::Paths::join(root, _projectBackupFolder))) {
        choice.folderName = _projectBackupFolder;
        choice.path = platform::Paths::join(root, _projectBackupFolder);
        choice.exists = true;
    } else {
        // Numbers are tried from 1 until one is free: for the name "Docs", "Docs1", then "Docs2".
        // Links and plain files count as taken, too.
        QString base = folderSafeName(_name);
        if (!isSinglePathComponent(base))
            base = fileFolder;
        for (int number = 1;; ++number) {
            const QString candidate = base + QString::number(number);
            if (!isAnythingAt(platform::Paths::join(root, candidate))) {
                choice.folderName = candidate;
                choice.path = platform::Paths::join(root, candidate);
                break;
            }
        }
    }
    choice.report = QVFormat(
        QVLocalized("\"%@\" on the destination is not a folder; the backups of this project are kept in \"%@\""),
        wanted, choice.path);
    return choice;
}

QString IBackup3::sourcePathForPass(qint64 pass) const
{
    // Answers for backups only. During a restore it is empty, and the paths come from
    // restoreSrcFolderPathForPass and restoreDestFolderPath.
    return needRestore() ? QString() : srcFolderPathForPass(pass);
}

QString IBackup3::destPathForPass(qint64) const
{
    return needRestore() ? QString() : destFolderPath();
}

QString IBackup3::sourceFileSystemTypeForPass(qint64 pass) const
{
    return fileSystemTypeForPath(needRestore() ? restoreSrcFolderPathForPass(pass) : srcFolderPathForPass(pass));
}

QString IBackup3::destFileSystemTypeForPass(qint64 pass) const
{
    // Passing false matters: asking for the type must not create folders in the restore target.
    if (needRestore())
        return fileSystemTypeForPath(restoreDestFolderPath(pass, false));
    // Without a work folder path, the destination's root is asked instead.
    QString path = destFolderPath();
    if (path.isEmpty() && _destLocation)
        path = _destLocation->getUnverifiedFullPath();
    return fileSystemTypeForPath(path);
}

namespace {

// A source whose file system lists extended attributes can give them, and the inode numbers that
// tell its hard-linked names; one that has none (an sftp share) gives neither.
bool isSourceGivingLinksAndAttributes(const QString& path, const QString& type)
{
    // The type's name is tried first; the path itself is probed only when the name does not settle
    // it, as with an ext4 image mounted through FUSE.
    return IRsyncOptionsProject::isNativeFileSystemType(type) || (!path.isEmpty() && platform::HardLinks::listsAttributes(path));
}

} // namespace

bool IBackup3::isHardLinksKeptForPass(qint64 pass) const
{
    const bool restore = needRestore();
    if (!isSourceGivingLinksAndAttributes(restore ? restoreSrcFolderPathForPass(pass) : srcFolderPathForPass(pass),
                                          sourceFileSystemTypeForPass(pass)))
        return false;
    // What was found on the destination itself outranks its file system's name, a "no" as much as
    // a "yes". It was found for the backup destination, so it tells nothing about a restore's
    // target.
    if (!restore && _destKeepsHardLinks)
        return *_destKeepsHardLinks;
    return isNativeFileSystemType(destFileSystemTypeForPass(pass)) || isDestDiskImageForPass(pass);
}

bool IBackup3::isExtendedAttributesKeptForPass(qint64 pass) const
{
    const bool restore = needRestore();
    if (!isSourceGivingLinksAndAttributes(restore ? restoreSrcFolderPathForPass(pass) : srcFolderPathForPass(pass),
                                          sourceFileSystemTypeForPass(pass)))
        return false;
    // As for hard links: a recorded answer decides for a backup, and the type or the disk image
    // only when there is none.
    if (!restore && _destKeepsAttributes)
        return *_destKeepsAttributes;
    return isNativeFileSystemType(destFileSystemTypeForPass(pass)) || isDestDiskImageForPass(pass);
}

bool IBackup3::isRestoreSourceHoldingOwnersForPass(qint64 pass) const
{
    // The project's own image keeps owners whatever mount shows it, and so does an ext4 image the
    // user attached; a folder on any other FUSE mount (an sftp share) got none from a run: as root a
    // copy into it keeps modes only, and what it shows are the ids of the server's accounts.
    if (!needRestore() || useBDI())
        return true;
    const QString type = sourceFileSystemTypeForPass(pass);
    return !type.startsWith(QLatin1String("fuse")) || type == QLatin1String("fuse.fuse2fs");
}

// ---------------------------------------------------------------------------------------------
// Restore passes

QString IBackup3::restoreProjectFolder() const
{
    // A folder set explicitly wins over the mounted image, and the image over the project's folder
    // on the destination.
    if (!_restoreProjectFolder.isEmpty())
        return _restoreProjectFolder;
    if (useBDI() && _BDI) {
        const QString content = _BDI->mountedContentPath();
        if (!content.isEmpty())
            return content;
    }
    const QString folder = projectBackupFolder();
    if (!_destLocation || !isSinglePathComponent(folder))
        return QString();
    const QString root = _destLocation->getUnverifiedFullPath();
    return root.isEmpty() ? QString() : platform::Paths::join(root, folder);
}

QString IBackup3::restoreSrcFolderPathForPass(qint64 pass) const
{
    if (pass < 0 || pass >= _restoreData.size())
        return QString();
    const IBackup3RestoreItem& item = _restoreData.at(pass);
    if (item.archivePath.isEmpty() || !item.srcLocation)
        return QString();
    return item.archivePath;
}

bool IBackup3::isNotUniqueRestoreFirstFolder(const QString& name) const
{
    // True makes the caller keep the wrapper folder in the target path. With no items, or one
    // without a path, uniqueness cannot be shown, so a clash is assumed.
    if (_restoreData.isEmpty())
        return true;
    // Items below one top-level folder of one source never clash: only the same name coming from
    // two sources (two wrapper folders) does. So every restore of a source into a chosen folder
    // lays it out alike, whether of all of it or of some items.
    QStringList wrappers;
    for (const IBackup3RestoreItem& item : _restoreData) {
        if (item.archivePath.isEmpty())
            return true;
        const QStringList c = pathComponents(item.archivePath);
        // Index of the item's top-level folder, itemLevelNumber steps above its last component.
        // For "/d/p/v/docs.wrp1/a/b" at level 1 it is 6 - 1 - 1 = 4, "a"; the component before it,
        // "docs.wrp1", is the wrapper.
        const qint64 index = c.size() - 1 - item.itemLevelNumber.value_or(0);
        if (index < 0 || index >= c.size())
            continue;
        // Case is ignored because "Photos" and "photos" from two sources would fall together on a
        // target that does not tell them apart.
        if (c.at(index).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        const QString wrapper = index > 0 ? c.at(index - 1) : QString();
        if (!wrappers.contains(wrapper))
            wrappers.append(wrapper);
    }
    return wrappers.size() >= 2;
}

QString IBackup3::restoreDestFolderPath(qint64 pass, bool create) const
{
    if (pass < 0 || pass >= _restoreData.size())
        return QString();
    // Gives the folder that will hold the item, so the item's own name, the last component, is
    // left out of the result.
    const IBackup3RestoreItem& item = _restoreData.at(pass);
    const QStringList c = pathComponents(item.archivePath);
    const qint64 n = c.size();
    const qint64 level = item.itemLevelNumber.value_or(0);

    // The sub-path below the target: components first..n-2 of the item's path.
    qint64 first = n - 1;
    QString base;
    if (!_restorePath.isEmpty()) {
        if (item.archivePath.isEmpty())
            return QString();
        base = _restorePath;
        if (level > 0) {
            if (n - 1 - level < 0)
                return QString();
            // A clash moves the start one component up, to take in the wrapper.
            // "/d/p/v/docs.wrp1/a/b" at level 1 restored to "/r" starts at 4 and gives "/r/a";
            // with a clash it starts at 3 and gives "/r/docs.wrp1/a".
            const qint64 unique = isNotUniqueRestoreFirstFolder(c.at(n - 1 - level)) ? 1 : 0;
            first = n - 1 - (level + unique);
        } else if (n >= 1 && isNotUniqueRestoreFirstFolder(c.at(n - 1))) {
            first = n - 2;
        }
    } else {
        if (!item.srcLocation)
            return QString();
        QString sourcePath = item.srcLocation->getUnverifiedFullPath();
        while (sourcePath.size() > 1 && sourcePath.endsWith(QLatin1Char('/')))
            sourcePath.chop(1);
        // The parent is the base because the wrapper holds the source folder under its own name:
        // for source "/home/docs", the item ".../docs.wrp1/docs/b" at level 1 gives "/home" plus
        // "docs". No wrapper is needed, as each item returns to its own source.
        base = QFileInfo(sourcePath).path();
        if (level > 0) {
            if (item.archivePath.isEmpty())
                return QString();
            first = n - 1 - level;
        }
    }
    // The item's path is too short for its level, or empty: no target rather than a wrong one.
    if (first < 0)
        return QString();
    // Nothing lies between the base and the item. The base is returned as it is and not created,
    // even when create is set.
    if (first > n - 2)
        return base;

    const QStringList sub = c.mid(first, n - 1 - first);
    for (const QString& component : sub) {
        // Names come from a version folder on the destination: none may climb out of the target.
        if (!isSinglePathComponent(component))
            return QString();
    }
    const QString path = platform::Paths::join(base, sub.join(QLatin1Char('/')));
    // Comes after the check of the components, so a refused path leaves no folders behind.
    if (create)
        makeFolders(path);
    return path;
}

QString IBackup3::restoreDestFolderPathForPass(qint64 pass) const
{
    // Asking for this path also creates its folders. Code that only wants to know the path should
    // call restoreDestFolderPath with false.
    return restoreDestFolderPath(pass, true);
}
