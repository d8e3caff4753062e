/*
 * Reads, changes and writes the property list that records the versions of one project backup
 * folder, and rebuilds or completes it from the version folders on disk. An object holds the whole
 * file as one dictionary: load() fills it, the setters change it in memory, and save() decides
 * from the outcome of the last load whether it may write. Folder names read from the file or the
 * disk pass the static name and lstat checks before they count as version or wrapper folders.
 * Repair, listing and restore each work on an object of their own and hand back a plain result
 * struct.
 */
#include "QV3InfoFile.h"

#include "CBFileNameCodec.h"

#include "IBackup3.h"
#include "QVFormat.h"

#include "platform/Clock.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// lstat without following a final symlink.
bool lstatPath(const QString& path, struct stat* st)
{
    const QByteArray native = fileNameToBytes(path);
    return ::lstat(native.constData(), st) == 0;
}

// A dangling symlink counts as present, because lstat looks at the link itself; callers then treat
// the name as taken.
bool isAnythingAt(const QString& path)
{
    struct stat st;
    return lstatPath(path, &st);
}

bool isSymlinkAt(const QString& path)
{
    struct stat st;
    return lstatPath(path, &st) && S_ISLNK(st.st_mode);
}

// Only a real string passes: a number is not turned into text, and an absent key gives an empty
// string, which callers take as no name.
QString stringOf(const QVariant& value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QDateTime dateOf(const QVariant& value)
{
    return value.typeId() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
}

// The folders named by a moved-aside info file of another project ("~qv3info.plist",
// "~qv3info1.plist", ...). *readable is NO when one of them could not be read.
QSet<QString> foldersOfMovedAsideInfoFiles(const QString& projectFolder, bool* readable)
{
    static const QRegularExpression movedAside(QStringLiteral("^~qv3info(\\d+)?\\.plist$"));
    QSet<QString> names;
    *readable = true;
    // A symlink to a file is listed too, but load() refuses it as no plain file, which makes the
    // whole answer unreadable.
    const QStringList entries = QDir(projectFolder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        if (!movedAside.match(entry).hasMatch())
            continue;
        QV3InfoFile other(QDir(projectFolder).filePath(entry));
        // Anything but Loaded counts, even a file that vanished between the listing and the read.
        // One failure is enough for unlistedVersionFolders() to drop the whole set.
        if (other.load() != QV3InfoFile::LoadResult::Loaded) {
            *readable = false;
            continue;
        }
        for (const QVariant& item : other.processDataArray())
            names.insert(stringOf(item.toMap().value(QLatin1String(QV3InfoFile::kFolder))));
    }
    return names;
}

// A plain file that we may read but that does not parse. *reason tells why it does not.
bool isDamagedFile(const QString& path, QString* reason)
{
    struct stat st;
    if (!lstatPath(path, &st) || !S_ISREG(st.st_mode))
        return false;
    // A file kept from us by its permissions is not damaged: it stays where it is.
    const int fd = ::open(fileNameToBytes(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // The descriptor serves only as a permission test; the parser opens the path itself.
    // O_NONBLOCK keeps the open from waiting should a FIFO stand there by now.
    if (fd < 0)
        return false;
    ::close(fd);
    QVariantMap dict;
    return !platform::PropertyList::readDictionary(path, &dict, reason);
}

// Moves the file to "<path>.<date and time>" (then "_2", "_3", ...), a name nothing uses yet; empty
// when it cannot be moved.
QString moveAsideWithDate(const QString& path, QString* error)
{
    const QString base = path + QLatin1Char('.')
        + platform::Clock::current().now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    QString target = base;
    // rename() replaces an existing file without asking, so a free name is looked for first. The
    // bare dated name is the first candidate, which is why the numbers start at 2.
    for (int n = 2; isAnythingAt(target); ++n)
        target = base + QLatin1Char('_') + QString::number(n);
    if (::rename(fileNameToBytes(path).constData(), fileNameToBytes(target).constData()) != 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        return QString();
    }
    return target;
}

// The tag in a wrapper folder name ("<name>.wrp<tag>") and the name before it.
void splitWrapperName(const QString& archiveName, QString* name, qint64* tag)
{
    // The last ".wrp" counts: "a.wrp1.wrp-7" gives the name "a.wrp1" and the tag -7. The caller
    // passes only names that wrapperFolderPath() accepted, so the ending is there and the 4
    // skipped characters are ".wrp". A number too large for qint64 gives the tag 0.
    const qsizetype dot = archiveName.lastIndexOf(QLatin1String(".wrp"));
    *name = archiveName.left(dot);
    *tag = archiveName.mid(dot + 4).toLongLong();
}

// The "Locations" of a version rebuilt from its wrapper folders: the sources whose wrapper is
// there, in the project's order, then a location for each other wrapper, by name.
QVariantList rebuiltLocations(const QString& projectFolder, const QString& version, const QList<ILocationPtr>& sources)
{
    const QString versionPath = QDir(projectFolder).filePath(version);
    QStringList wrappers;
    // By their bytes: a wrapper is named after its source, whose name need not be UTF-8.
    QStringList entries = fileNamesInFolder(versionPath);
    entries.sort();
    // wrapperFolderPath() tests both the name and the disk, so plain files, links and folders with
    // other names drop out here.
    for (const QString& entry : std::as_const(entries))
        if (!QV3InfoFile::wrapperFolderPath(projectFolder, version, entry).isEmpty())
            wrappers.append(entry);
    QVariantList locations;
    for (const ILocationPtr& source : sources) {
        if (!source)
            continue;
        const QString archive = IBackup3::topLevelItemWrapperLocation(*source);
        // removeOne() both tests and claims the wrapper, so two sources with the same wrapper name
        // cannot both get it, and what remains after the loop belongs to no source.
        if (wrappers.removeOne(archive))
            locations.append(QV3InfoFile::versionLocation(*source));
    }
    for (const QString& archive : std::as_const(wrappers)) {
        // No source of the project now: the wrapper alone, with no place to go back to.
        QString name;
        qint64 tag = 0;
        splitWrapperName(archive, &name, &tag);
        // The saved item lies inside its wrapper under the name without the ending, as in
        // "Docs.wrp5/Docs".
        const QFileInfo item(QDir(QDir(versionPath).filePath(archive)).filePath(name));
        QVariantMap location;
        location.insert(QLatin1String(cnsB3DisplayName), name);
        location.insert(QLatin1String(cnsB3Tag), tag);
        location.insert(QLatin1String(QV3InfoFile::kArchiveName), pathForPropertyList(archive));
        // isDir() follows links, so a link to a folder is ruled out separately. An item that is
        // not found counts as a folder.
        location.insert(QLatin1String(QV3InfoFile::kIsFolder), !item.exists() || (item.isDir() && !item.isSymLink()));
        locations.append(location);
    }
    return locations;
}

} // namespace

QVariantMap QV3InfoFile::versionLocation(const ILocation& source)
{
    QVariantMap item = IBackup3::dictFromLocation(source);
    const QString archive = IBackup3::topLevelItemWrapperLocation(source);
    if (!archive.isEmpty())
        item.insert(QLatin1String(kArchiveName), pathForPropertyList(archive));
    struct stat st {};
    // A source that is missing at this moment, or that is itself a symlink, is recorded as no
    // folder.
    item.insert(QLatin1String(kIsFolder), lstatPath(source.getUnverifiedFullPath(), &st) && S_ISDIR(st.st_mode));
    return item;
}

// The steps run in a fixed order: test, move aside, make sure the path is free, rebuild, save. The
// result tells how far it got: damaged without repaired means a later step failed, and movedTo
// stays filled when only the new file could not be written.
QV3InfoFile::Repair QV3InfoFile::repairDamaged(const QString& projectFolder, const QString& projectUUID,
                                               const QList<ILocationPtr>& sources)
{
    Repair repair;
    const QString path = infoPathInFolder(projectFolder);
    if (path.isEmpty() || !isDamagedFile(path, &repair.reason))
        return repair;
    repair.damaged = true;
    if (repair.reason.isEmpty())
        repair.reason = QVLocalized("The file cannot be read");
    repair.movedTo = moveAsideWithDate(path, &repair.error);
    if (repair.movedTo.isEmpty())
        return repair;

    QV3InfoFile file(path);
    // The load is needed although the path was just vacated. It puts the object into the Missing
    // state that lets save() create the file, and it notices a file that another process wrote in
    // the meantime.
    if (file.load() != LoadResult::Missing) {
        repair.error = QVFormat(QVLocalized("\"%@\" appeared again and is kept as it is"), path);
        return repair;
    }
    if (!projectUUID.isEmpty())
        file.setProjectUUID(projectUUID);
    // Nothing is listed yet, so each version folder comes back unless another project's
    // moved-aside file claims it. The file moved away above does not count as such, since its name
    // does not start with "~".
    const QList<QV3InfoVersion> found = file.unlistedVersionFolders();
    for (const QV3InfoVersion& version : found)
        file.appendVersion(version.date, version.folder, QString(),
                           rebuiltLocations(projectFolder, version.folder, sources));
    // Without version folders the file is still written, only without these two keys, and versions
    // is 0. Otherwise the last one found is the newest, because the list is sorted oldest first.
    if (!found.isEmpty()) {
        file.setLastDate(found.last().date);
        file.setLastFolder(found.last().folder);
    }
    if (!file.save()) {
        repair.error = file.errorString();
        return repair;
    }
    repair.repaired = true;
    repair.versions = found.size();
    return repair;
}

QV3InfoFile::Listing QV3InfoFile::addUnlistedVersions(const QString& projectFolder, const QString& projectUUID,
                                                     const QList<ILocationPtr>& sources, const Writer& writer)
{
    Listing listing;
    QV3InfoFile file(infoPathInFolder(projectFolder));
    // A missing or unreadable file ends here with added 0 and no error, so an error in the result
    // means a failed write.
    if (projectFolder.isEmpty() || file.load() != LoadResult::Loaded)
        return listing;
    const QString owner = file.projectUUID();
    if (!projectUUID.isEmpty() && !owner.isEmpty() && owner != projectUUID)
        return listing;
    const QList<QV3InfoVersion> found = file.unlistedVersionFolders();
    if (found.isEmpty())
        return listing;
    // Oldest first, as the file keeps them: each found version goes before the first later entry.
    QVariantList array = file.processDataArray();
    for (const QV3InfoVersion& version : found) {
        // Built here and not by appendVersion(), which can add only at the end.
        QVariantMap entry;
        entry.insert(QLatin1String(kDate), version.date.toUTC());
        entry.insert(QLatin1String(kFolder), version.folder);
        const QVariantList locations = rebuiltLocations(projectFolder, version.folder, sources);
        if (!locations.isEmpty())
            entry.insert(QLatin1String(kLocations), locations);
        // With entries dated 10, 20 and 40 and a found version dated 30, the loop stops at i = 2
        // and the insert gives 10, 20, 30, 40. When no entry is later, the version goes to the
        // end; one with an equal date goes after it.
        qsizetype at = array.size();
        for (qsizetype i = 0; i < array.size(); ++i) {
            // QDateTime compares moments, so the local date from a folder name can be set against
            // a stored UTC date. Entries without a valid date are stepped over.
            const QDateTime date = dateOf(array.at(i).toMap().value(QLatin1String(kDate)));
            if (date.isValid() && version.date < date) {
                at = i;
                break;
            }
        }
        array.insert(at, entry);
    }
    file.setProcessDataArray(array);
    const QV3InfoVersion& newest = found.last();
    // A file without a last date takes the newest found version. Filling an older gap leaves both
    // keys alone.
    if (!file.lastDate().isValid() || newest.date > file.lastDate()) {
        file.setLastDate(newest.date);
        file.setLastFolder(newest.folder);
    }
    if (!(writer ? file.save(writer) : file.save())) {
        listing.error = file.errorString();
        return listing;
    }
    // Set only after the write worked, so added and error are never both filled.
    listing.added = found.size();
    return listing;
}

QString QV3InfoFile::infoPathInFolder(const QString& projectFolder)
{
    if (projectFolder.isEmpty())
        return QString();
    return QDir(projectFolder).filePath(QLatin1String(cnsQV3InfoFileName));
}

QString QV3InfoFile::projectFolder() const
{
    if (m_path.isEmpty())
        return QString();
    return QFileInfo(m_path).path();
}

// Each outcome but Loaded leaves the dictionary empty, so the getters then answer as for an empty
// file. The outcome is also kept in m_loadResult, which save() obeys.
QV3InfoFile::LoadResult QV3InfoFile::load()
{
    m_dict.clear();
    m_error.clear();
    // Says that a load was tried, not that it worked; m_loadResult tells the two apart.
    m_loaded = true;
    if (m_path.isEmpty()) {
        m_error = QStringLiteral("no info file path");
        return m_loadResult = LoadResult::Unreadable;
    }
    struct stat st;
    if (!lstatPath(m_path, &st)) {
        // Only ENOENT proves that there is no file. Another error, such as a folder we may not
        // search, leaves that open, so it counts as Unreadable and blocks saving.
        if (errno == ENOENT)
            return m_loadResult = LoadResult::Missing;
        m_error = QString::fromLocal8Bit(strerror(errno));
        return m_loadResult = LoadResult::Unreadable;
    }
    // A link or anything but a plain file could send our reads and writes elsewhere.
    if (!S_ISREG(st.st_mode)) {
        m_error = QVFormat(QVLocalized("\"%@\" is not a plain file"), m_path);
        return m_loadResult = LoadResult::Unreadable;
    }
    QString error;
    if (!platform::PropertyList::readDictionary(m_path, &m_dict, &error)) {
        // A failed parse must not leave half-read keys behind.
        m_dict.clear();
        m_error = error.isEmpty() ? QVLocalized("The file cannot be read") : error;
        return m_loadResult = LoadResult::Unreadable;
    }
    return m_loadResult = LoadResult::Loaded;
}

bool QV3InfoFile::save() { return save({}); }

// The checks go from what the last load found to what is on disk now. A refusal or a failed write
// leaves m_dict and m_loadResult as they were, so the values set by the caller are not lost.
bool QV3InfoFile::save(const Writer& writer)
{
    m_error.clear();
    if (m_path.isEmpty()) {
        m_error = QStringLiteral("no info file path");
        return false;
    }
    // This holds until another load() succeeds or finds no file; setDictionary() does not lift it.
    if (m_loadResult == LoadResult::Unreadable) {
        m_error = QVFormat(QVLocalized("\"%@\" could not be read and is kept as it is"), m_path);
        return false;
    }
    // A file that appeared since (or was never read) is not overwritten blindly.
    if ((!m_loaded || m_loadResult == LoadResult::Missing) && isAnythingAt(m_path)) {
        m_error = QVFormat(QVLocalized("\"%@\" exists and was not read; it is kept as it is"), m_path);
        return false;
    }
    // After a Loaded result the test above does not apply, so a plain file that was replaced by a
    // link since then is caught here.
    if (isSymlinkAt(m_path)) {
        m_error = QVFormat(QVLocalized("\"%@\" is not a plain file"), m_path);
        return false;
    }
    QString error;
    QByteArray bytes;
    // With a writer the dictionary first becomes XML bytes, and the && keeps the writer from
    // running when that fails. An empty std::function tests false, so save() without arguments
    // takes the writeFile() branch.
    const bool written = writer ? platform::PropertyList::toData(m_dict, &bytes, platform::PropertyList::Format::Xml, &error)
                                      && writer(m_path, bytes, &error)
                                : platform::PropertyList::writeFile(m_path, m_dict, platform::PropertyList::Format::Xml, &error);
    if (!written) {
        m_error = error.isEmpty() ? QVLocalized("The file cannot be written") : error;
        return false;
    }
    // The file now holds what m_dict holds, so the next save() is not stopped by the test for a
    // file that was not read.
    m_loaded = true;
    m_loadResult = LoadResult::Loaded;
    return true;
}

QString QV3InfoFile::projectUUID() const { return stringOf(m_dict.value(QLatin1String(kProjectUUID))); }

void QV3InfoFile::setProjectUUID(const QString& uuid) { m_dict.insert(QLatin1String(kProjectUUID), uuid); }

QDateTime QV3InfoFile::lastDate() const { return dateOf(m_dict.value(QLatin1String(kLastDate))); }

// toUTC() changes how the date is expressed, not the moment it stands for.
void QV3InfoFile::setLastDate(const QDateTime& date) { m_dict.insert(QLatin1String(kLastDate), date.toUTC()); }

QString QV3InfoFile::lastFolder() const { return stringOf(m_dict.value(QLatin1String(kLastFolder))); }

void QV3InfoFile::setLastFolder(const QString& folder) { m_dict.insert(QLatin1String(kLastFolder), folder); }

// The result is a copy: changes to it reach the dictionary only through setProcessDataArray(). A
// value of another type reads as an empty list.
QVariantList QV3InfoFile::processDataArray() const
{
    const QVariant value = m_dict.value(QLatin1String(kProcessDataArray));
    return value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

void QV3InfoFile::setProcessDataArray(const QVariantList& array)
{
    m_dict.insert(QLatin1String(kProcessDataArray), array);
}

// Neither dates nor duplicates are looked at, so the caller must append versions oldest first.
// "LastDate" and "LastFolder" have to be set separately.
void QV3InfoFile::appendVersion(const QDateTime& date, const QString& folder, const QString& processComment,
                                const QVariantList& locations)
{
    QVariantMap entry;
    entry.insert(QLatin1String(kDate), date.toUTC());
    entry.insert(QLatin1String(kFolder), folder);
    if (!processComment.isEmpty())
        entry.insert(QLatin1String(kProcessComment), processComment);
    if (!locations.isEmpty())
        entry.insert(QLatin1String(kLocations), locations);
    QVariantList array = processDataArray();
    array.append(entry);
    setProcessDataArray(array);
}

// Changes only the dictionary in memory; the caller has to save(). With entries A, B, C and the
// name B, it keeps A and C and answers 1.
qint64 QV3InfoFile::removeVersionsWithFolders(const QStringList& folders)
{
    const QVariantList old = processDataArray();
    QVariantList kept;
    for (const QVariant& item : old) {
        const QString folder = stringOf(item.toMap().value(QLatin1String(kFolder)));
        // An entry without a readable folder name is kept, even when the given names include an
        // empty string.
        if (!folder.isEmpty() && folders.contains(folder))
            continue;
        kept.append(item);
    }
    // Written back only after a real change, so a missing or mistyped array is not replaced by an
    // empty list.
    if (kept.size() != old.size())
        setProcessDataArray(kept);
    return old.size() - kept.size();
}

// Entries that fail the checks stay in the list, marked by their flags, so index is also the
// position in the result. An item that is no dictionary comes out with an invalid date and an
// empty, unsafe folder name.
QList<QV3InfoVersion> QV3InfoFile::versions() const
{
    const QString folder = projectFolder();
    const QVariantList array = processDataArray();
    QList<QV3InfoVersion> list;
    for (qint64 i = 0; i < array.size(); ++i) {
        const QVariantMap entry = array.at(i).toMap();
        QV3InfoVersion version;
        version.index = i;
        version.date = dateOf(entry.value(QLatin1String(kDate)));
        version.folder = stringOf(entry.value(QLatin1String(kFolder)));
        version.processComment = stringOf(entry.value(QLatin1String(kProcessComment)));
        const QVariant locations = entry.value(QLatin1String(kLocations));
        if (locations.typeId() == QMetaType::QVariantList)
            version.locations = locations.toList();
        version.nameIsSafe = isSafeVersionFolderName(version.folder);
        version.existsOnDisk = version.nameIsSafe && isVersionFolderAt(folder, version.folder);
        list.append(version);
    }
    return list;
}

// The index still refers to the full array: when the folder of entry 1 out of 0, 1 and 2 is gone,
// the list holds the indexes 0 and 2.
QList<QV3InfoVersion> QV3InfoFile::checkedVersions() const
{
    QList<QV3InfoVersion> list;
    for (const QV3InfoVersion& version : versions()) {
        if (version.nameIsSafe && version.existsOnDisk)
            list.append(version);
    }
    return list;
}

QList<QV3InfoVersion> QV3InfoFile::unlistedVersionFolders() const
{
    const QString folder = projectFolder();
    QList<QV3InfoVersion> list;
    if (folder.isEmpty())
        return list;
    // Folders of another project whose info file was moved aside stay that project's; when such a
    // file cannot be read nobody can tell whose they are, so none counts as ours.
    bool asideReadable = true;
    const QSet<QString> others = foldersOfMovedAsideInfoFiles(folder, &asideReadable);
    if (!asideReadable)
        return list;
    QSet<QString> listed;
    // Names go in unchecked, because the set is only compared with names found on disk and never
    // becomes a path.
    for (const QVariant& item : processDataArray())
        listed.insert(stringOf(item.toMap().value(QLatin1String(kFolder))));
    for (const QString& name : versionFolderNamesOnDisk(folder)) {
        if (listed.contains(name) || others.contains(name))
            continue;
        QV3InfoVersion version;
        version.folder = name;
        version.date = dateFromVersionFolderName(name);
        // Both flags need no test here: versionFolderNamesOnDisk() returns only names that passed
        // the name check and the lstat check.
        version.nameIsSafe = true;
        version.existsOnDisk = true;
        list.append(version);
    }
    // The "_N" suffix is not part of the date, so a folder and its "_2" twin tie. The stable sort
    // then keeps the name order in which they were read.
    std::stable_sort(list.begin(), list.end(),
                     [](const QV3InfoVersion& a, const QV3InfoVersion& b) { return a.date < b.date; });
    return list;
}

QV3InfoFile::RestoreVersions QV3InfoFile::restoreVersionsInProjectFolder(const QString& projectFolder)
{
    RestoreVersions result;
    QV3InfoFile file(infoPathInFolder(projectFolder));
    switch (file.load()) {
    case LoadResult::Missing:
        result.error = QVLocalized("Files for restore not found");
        return result;
    case LoadResult::Unreadable:
        result.error = file.errorString();
        return result;
    case LoadResult::Loaded:
        break;
    }
    // From here on the file counts as readable, even when it lists no version at all.
    result.readable = true;
    result.versions = file.versions();
    // The file keeps the oldest first, so the search runs from the end. With 4 entries whose last
    // folder is gone, i = 3 fails and i = 2 is taken; when none fits, the position stays -1.
    for (qint64 i = result.versions.size() - 1; i >= 0; --i) {
        if (result.versions.at(i).nameIsSafe && result.versions.at(i).existsOnDisk) {
            result.newestExistingPosition = i;
            break;
        }
    }
    return result;
}

QV3InfoFile::RestoreVersions QV3InfoFile::restoreVersionsForProject(const IBackup3& project)
{
    const QString infoPath = project.QV3InfoPath();
    if (infoPath.isEmpty()) {
        RestoreVersions result;
        result.error = QVLocalized("This project backup is not found (see path to backup location below).");
        return result;
    }
    // Only the folder of the path is used; the file name is put back by infoPathInFolder().
    return restoreVersionsInProjectFolder(QFileInfo(infoPath).path());
}

namespace {

// Where the wrapper ending (".wrp", an optional "-", a number) of the name starts; -1 without one.
qsizetype wrapperEndingAt(const QString& name)
{
    // Reads backwards from the end. For "Docs.wrp-12" (11 characters) the digits take start to 9
    // and the "-" takes it to 8; the 8 characters before that end in ".wrp", so the ending starts
    // at 4. "Docs.wrp" has no digits and gives -1.
    qsizetype start = name.size();
    // Compared with the ASCII digits, because QChar::isDigit() would also take digits of other
    // scripts.
    while (start > 0 && name.at(start - 1) >= QLatin1Char('0') && name.at(start - 1) <= QLatin1Char('9'))
        --start;
    if (start == name.size())
        return -1;
    if (start > 0 && name.at(start - 1) == QLatin1Char('-'))
        --start;
    return QStringView(name).left(start).endsWith(QLatin1String(".wrp")) ? start - 4 : -1;
}

} // namespace

// ".wrp5" passes here, as its ending starts at 0, but isSafeArchiveName() refuses it because no
// name stands before the ending.
bool QV3InfoFile::hasWrapperEnding(const QString& name)
{
    return wrapperEndingAt(name) >= 0;
}

// A slash would make more than one path component, and a null character would cut the path short
// in the system calls.
bool QV3InfoFile::isSafeArchiveName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QChar(0))
        || name.contains(QLatin1Char('/')))
        return false;
    // Some name before the ending.
    return wrapperEndingAt(name) > 0;
}

QString QV3InfoFile::wrapperFolderPath(const QString& projectFolder, const QString& versionFolder,
                                       const QString& archiveName)
{
    // lstat spares only the last component from being followed, so the version folder is checked
    // on its own before the wrapper. Testing the full path alone would go through a link in the
    // version folder's place.
    if (!isVersionFolderAt(projectFolder, versionFolder) || !isSafeArchiveName(archiveName))
        return QString();
    const QString path = QDir(QDir(projectFolder).filePath(versionFolder)).filePath(archiveName);
    struct stat st;
    if (!lstatPath(path, &st) || !S_ISDIR(st.st_mode))
        return QString();
    return path;
}

bool QV3InfoFile::isSafeVersionFolderName(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".")
        || name == QLatin1String("..") || name.contains(QChar(0)))
        return false;
    // The tests above stand on their own, so one path component is assured however the pattern is
    // written.
    return IBackup3::isArchiveFolderName(name);
}

bool QV3InfoFile::isVersionFolderAt(const QString& projectFolder, const QString& name)
{
    if (projectFolder.isEmpty() || !isSafeVersionFolderName(name))
        return false;
    struct stat st;
    return lstatPath(QDir(projectFolder).filePath(name), &st) && S_ISDIR(st.st_mode);
}

// mid(3, 19) takes 10 characters of date, one underscore and 8 of time, so a "_2" that starts at
// position 22 is left out. Digits that form no real date, such as month 13, give an invalid
// result.
QDateTime QV3InfoFile::dateFromVersionFolderName(const QString& name)
{
    if (!isSafeVersionFolderName(name))
        return QDateTime();
    // "b3_" and 19 characters of date and time; a "_N" suffix may follow.
    return QDateTime::fromString(name.mid(3, 19), QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
}

QStringList QV3InfoFile::versionFolderNamesOnDisk(const QString& projectFolder)
{
    QStringList names;
    if (projectFolder.isEmpty())
        return names;
    const QStringList entries = QDir(projectFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden
                                                              | QDir::System, QDir::Name);
    for (const QString& entry : entries) {
        // QDir::Dirs also lists links to folders; the lstat in this check drops them, along with
        // folders whose names do not fit.
        if (isVersionFolderAt(projectFolder, entry))
            names.append(entry);
    }
    return names;
}
