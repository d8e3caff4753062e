// The project's archive list: adding, retention of the full method, import from the archive
// folder, selection and look-ups.
#include "CBackup.h"

#include "CBArchiveFileName.h"
#include "CBackupContainer.h"
#include "CBackupItem.h"
#include "MessageOptions.h"
#include "QVLog.h"

#include "platform/AtomicFile.h"
#include "platform/FileAccess.h"
#include "platform/ProcessTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isKnownPrefix(const QString& prefix)
{
    for (const char* known : CBMethodPrefix)
        if (prefix == QLatin1String(known))
            return true;
    return false;
}

// A plain file of the folder (no link, no folder): only those are archives of ours.
bool isPlainFile(const QFileInfo& info) { return info.isFile() && !info.isSymLink(); }

} // namespace

int CBackup::addArchPath(const CBArchivePath& entry)
{
    m_archives.push_back(entry);
    return int(m_archives.size()) - 1;
}

void CBackup::addArchName(const QString& name)
{
    if (name.isEmpty())
        return;
    CBArchivePath entry;
    entry.name = name;
    m_archives.push_back(entry);
    m_runner->registerExternalChange(becArchiveListChanged);
}

void CBackup::addArchNameWithPattern(const QString& name)
{
    const auto info = archiveFileNameInfo(name);
    if (!info)
        return;
    if (info->methodPrefix == QLatin1String("vers") || info->methodPrefix == QLatin1String("incr")) {
        addArchName(name);
    } else if (info->methodPrefix == QLatin1String("full")) {
        addArchName(name);
        deleteOldFullArchives();
    }
}

void CBackup::fillArchivesArrayFromTargetFolder()
{
    const QString folder = getAbsolutePathName();
    if (folder.isEmpty())
        return;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);

    // Volumes of split archives become one entry each: "<name>.cnt<n>" for the run from "aaa".
    static const QRegularExpression volumeSuffix(QStringLiteral("^(.+)\\.([a-z]{3})$"));
    QHash<QString, QFileInfo> volumeSets; // stem -> its first volume
    struct Found {
        QString name;
        QDateTime moment;
    };
    std::vector<Found> found;
    const QTimeZone zone = timeZone();
    const auto take = [&](const QString& name, const QFileInfo& file) {
        const auto info = archiveFileNameInfo(name);
        if (!info || !isKnownPrefix(info->methodPrefix))
            return;
        found.push_back({name, archiveStampToMoment(*info, zone, file.lastModified().toUTC())});
    };
    for (const QFileInfo& file : entries) {
        if (!isPlainFile(file))
            continue;
        const QString name = file.fileName();
        const QRegularExpressionMatch match = volumeSuffix.match(name);
        if (match.hasMatch() && extToEncryptionMethod(match.captured(2)) == cmNone
            && match.captured(2) != QLatin1String("tar") && match.captured(2) != QLatin1String("tgz")) {
            if (match.captured(2) == QLatin1String("aaa"))
                volumeSets.insert(match.captured(1), file);
            continue;
        }
        take(name, file);
    }
    for (auto it = volumeSets.cbegin(); it != volumeSets.cend(); ++it) {
        const qint64 volumes = CBackupContainer::getExistentArchiveFilesNumber(it.key(), folder, true);
        if (volumes > 0)
            take(it.key() + QLatin1Char('.') + splittedArcCountExt(quint32(volumes)), it.value());
    }

    // Oldest first: the list's order is the archive index.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.moment != b.moment)
            return a.moment < b.moment;
        return a.name < b.name;
    });
    for (const Found& archive : found) {
        const bool known = std::any_of(m_archives.begin(), m_archives.end(),
                                       [&](const CBArchivePath& entry) { return entry.name == archive.name; });
        if (!known)
            addArchName(archive.name);
    }
}

void CBackup::removeArchNameByIndex(int index)
{
    if (index < 0 || index >= int(m_archives.size()))
        return;
    m_archives.erase(m_archives.begin() + index);
}

void CBackup::removeAllArchNames()
{
    m_archives.clear();
    m_runner->registerExternalChange(becArchiveListChanged);
}

void CBackup::deleteOldFullArchives()
{
    if (isLocationDeviceCDRWType() || m_backupMethod != bmFull || m_archives.size() < 2)
        return;
    const int index = int(m_archives.size()) - 2;
    CBArchivePath& entry = m_archives[size_t(index)];
    if (!entry.name.isEmpty()) {
        const auto info = archiveFileNameInfo(entry.name);
        if (!info || info->methodPrefix != QLatin1String("full"))
            return;
        deleteFilesWithPrefix(getAbsolutePathName(), withoutLastExtension(entry.name));
        entry.name.clear();
    }
    removeArchNameByIndex(index);
    removeHistoryDataForBackupArchive(quint16(index));
}

void CBackup::deleteFilesWithPrefix(const QString& folder, const QString& prefix)
{
    // An empty prefix would name every file of the folder.
    if (folder.isEmpty() || prefix.isEmpty() || prefix.contains(QLatin1Char('/')))
        return;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& file : entries)
        if (file.fileName().startsWith(prefix) && (file.isSymLink() || file.isFile()))
            QFile::remove(file.filePath());
}

bool CBackup::isArchiveStemTaken(const QString& stem) const
{
    if (m_leftBehindStems.contains(stem))
        return true;
    for (const CBArchivePath& entry : m_archives)
        if (archiveFileNameStem(entry.name) == stem)
            return true;
    const QString folder = getAbsolutePathName();
    if (folder.isEmpty())
        return false;
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names)
        if (name.startsWith(stem) && archiveFileNameStem(name) == stem)
            return true;
    return false;
}

void CBackup::removeLastBackupArchive()
{
    if (m_backupMethod <= bmVersions) {
        const QString prefix = QLatin1String(CBMethodPrefix[m_backupMethod]);
        for (auto it = m_archives.begin(); it != m_archives.end(); ++it) {
            if (it->name.isEmpty() || it->name.startsWith(prefix)) {
                m_archives.erase(it);
                break;
            }
        }
    }
    m_runner->registerExternalChange(becArchiveListChanged);
}

int CBackup::getArchIndexByDate(const QDateTime& date) const
{
    if (m_archives.empty())
        return -2;
    if (m_archives.size() == 1)
        return -1;
    const QString key = date.toTimeZone(timeZone()).toString(QStringLiteral("yyyyMMddHHmmss"));
    for (int index = int(m_archives.size()) - 1; index >= 1; --index) {
        QString stamp = withoutLastExtension(m_archives[size_t(index)].name);
        stamp.chop(1);
        stamp = stamp.right(14);
        if (stamp >= key)
            return index;
    }
    return -1;
}

void CBackup::setSelectedArchive(const QString& name)
{
    if (name.isNull() != m_selectedArchiveName.isNull()
        || name.compare(m_selectedArchiveName, Qt::CaseInsensitive) != 0)
        m_changed = true;
    m_selectedArchiveName = name;
}

void CBackup::setSelectedArchiveIndex(int index)
{
    if (index >= int(m_archives.size()))
        return;
    m_selectedArchiveIndex = index;
    m_selectedArchiveName = index < 0 ? QString() : m_archives[size_t(index)].name;
    findIndexOfFirstSomeTypeArch();
}

int CBackup::findIndexOfFirstSomeTypeArch()
{
    const int selected = m_selectedArchiveIndex;
    int result = selected;
    if (selected > 0 && !m_selectedArchiveName.isEmpty()) {
        const QChar kind = m_selectedArchiveName.at(0);
        int position = selected;
        while (position > 0 && m_archives[size_t(position - 1)].name.startsWith(kind))
            --position;
        result = position == 0 ? 0 : position - 1;
    } else if (selected == 0) {
        result = 0;
    }
    m_firstArchOfSelectedRun = result;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Archive files a build left behind

namespace {

bool isVolumeSuffix(const QString& ext)
{
    return ext.size() == 3 && std::all_of(ext.cbegin(), ext.cend(), [](QChar c) { return c >= u'a' && c <= u'z'; });
}

// A name as this project's builds make them: "<prefix>_<name>_<stamp>_lp.<tar|tgz>[.<cipher>]",
// or one volume of it ("<...>.aaa"). The name part may be cut short, as long names are.
bool isArchiveNameOfProject(const QString& name, const QString& safeProjectName)
{
    if (name != name.trimmed())
        return false;
    const std::optional<CBArchiveNameInfo> info = archiveFileNameInfo(name);
    if (!info || !info->longPath || !isKnownPrefix(info->methodPrefix) || info->projectName.isEmpty()
        || !safeProjectName.startsWith(info->projectName))
        return false;
    if (info->tarExt != QLatin1String("tar") && info->tarExt != QLatin1String("tgz"))
        return false;
    if (!info->encryptExt.isEmpty() && extToEncryptionMethod(info->encryptExt) == cmNone)
        return false;
    if (!info->splitExt.isEmpty() && !isVolumeSuffix(info->splitExt))
        return false;
    QString tail = QStringLiteral("_lp.") + info->tarExt;
    if (!info->encryptExt.isEmpty())
        tail += QLatin1Char('.') + info->encryptExt;
    if (!info->splitExt.isEmpty())
        tail += QLatin1Char('.') + info->splitExt;
    return name.endsWith(tail);
}

} // namespace

namespace {
// A record names a few archives; anything larger is no record of ours.
constexpr qint64 kMaxBuildRecordBytes = 64 * 1024;
// The line of a record that names the process group of the build's tools, and the one that names
// the last volume of a split archive that a pass removed.
constexpr const char* kGroupLine = "group ";
constexpr const char* kVolumeLine = "volume ";

// The volume suffix after "suffix" ("aaz" -> "aba"); none after "zzz".
QString nextVolumeSuffix(const QString& suffix)
{
    QString next = suffix;
    for (qsizetype i = next.size() - 1; i >= 0; --i) {
        if (next.at(i) != u'z') {
            next[i] = QChar(next.at(i).unicode() + 1);
            return next;
        }
        next[i] = u'a';
    }
    return QString();
}
} // namespace

int CBackup::removeUnlistedArchives()
{
    // A damaged catalogue does not know its archives; a disc project's archives are not in a folder.
    if (isCatalogueDamaged() || m_buildPipelineRunning || isLocationDeviceCDRWType() || m_fileName.isEmpty())
        return 0;
    const QString folder = getAbsolutePathName(true, false);
    if (folder.isEmpty())
        return 0;
    // A folder that another project of the list names too is not this project's alone.
    CBackupContainer& container = CBackupContainer::m_globalBackupContainer;
    for (int i = 0; i < container.backupCount(); ++i) {
        const CBackup* other = container.backupAt(i);
        if (other != this && other->getAbsolutePathName() == getAbsolutePathName())
            return 0;
    }
    // While another program's build holds the lock its tools write here.
    platform::FileLock lock;
    if (!m_buildLock.isLocked() && lock.lock(buildLockPath()) != platform::FileLock::Result::Locked)
        return 0;

    // Only what a build that did not end began to write: an archive that a catalogue brought back from
    // an older copy does not list is the user's all the same, and stays.
    QByteArray record;
    if (!QFileInfo::exists(buildRecordPath())
        || !platform::FileAccess::readRegularFile(buildRecordPath(), kMaxBuildRecordBytes, &record))
        return 0;
    QSet<QString> recordedStems;
    QList<pid_t> recordedGroups;
    // Per archive split into volumes: the last volume an earlier pass removed.
    QHash<QString, QString> removedVolumes;
    bool volumesGone = false;
    for (const QByteArray& line : record.split('\n')) {
        if (line.startsWith(kGroupLine)) {
            recordedGroups << pid_t(line.mid(int(qstrlen(kGroupLine))).toLong());
        } else if (line.startsWith(kVolumeLine)) {
            const QString text = QFile::decodeName(line.mid(int(qstrlen(kVolumeLine))));
            const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
            if (dot > 0 && isVolumeSuffix(text.mid(dot + 1)))
                removedVolumes.insert(text.left(dot), text.mid(dot + 1));
        } else if (!line.isEmpty()) {
            recordedStems.insert(archiveFileNameStem(QFile::decodeName(line)));
        }
    }

    // The folder is opened once, without following a link, and every file is taken inside it: a name
    // that is changed into a link meanwhile never sends a removal elsewhere.
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    const auto closeDir = qScopeGuard([dirFd] { ::close(dirFd); });
    // Every build's stem is its own: a file that shares one with a listed archive (whatever form
    // an older catalogue gave its volumes) belongs to that archive.
    QSet<QByteArray> listed;
    QSet<QString> listedStems;
    for (const CBArchivePath& entry : m_archives) {
        listed.insert(QFile::encodeName(entry.name));
        listedStems.insert(archiveFileNameStem(entry.name));
        for (const QString& volume : CBackupContainer::archiveVolumePaths(entry.name))
            listed.insert(QFile::encodeName(volume));
    }
    const int listFd = ::dup(dirFd);
    if (listFd < 0)
        return 0;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return 0;
    }
    QList<QByteArray> names;
    while (const struct dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == ".." || listed.contains(name))
            continue;
        // Kept by its bytes: a name that is no text of ours is none of our archives.
        const QString text = QFile::decodeName(name);
        const QString stem = archiveFileNameStem(text);
        if (QFile::encodeName(text) == name && recordedStems.contains(stem) && !listedStems.contains(stem)
            && isArchiveNameOfProject(text, archiveSafeProjectName(m_name)))
            names.append(name);
    }
    ::closedir(dir);
    // split writes volumes one after another from "aaa": a volume is one only when the volume
    // before it is here too or went at an earlier pass. A user's copy that merely shares the name
    // ("….tgz.bak") is no volume of it.
    {
        QSet<QString> candidates;
        for (const QByteArray& name : std::as_const(names))
            candidates.insert(QFile::decodeName(name));
        QSet<QString> accepted;
        QSet<QString> bases;
        for (const QString& text : std::as_const(candidates)) {
            const std::optional<CBArchiveNameInfo> info = archiveFileNameInfo(text);
            if (!info || info->splitExt.isEmpty())
                accepted.insert(text);
            else
                bases.insert(text.left(text.size() - info->splitExt.size() - 1));
        }
        for (const QString& base : std::as_const(bases)) {
            QString suffix = removedVolumes.contains(base) ? nextVolumeSuffix(removedVolumes.value(base))
                                                           : QStringLiteral("aaa");
            while (!suffix.isEmpty() && candidates.contains(base + QLatin1Char('.') + suffix)) {
                accepted.insert(base + QLatin1Char('.') + suffix);
                suffix = nextVolumeSuffix(suffix);
            }
        }
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [&](const QByteArray& name) { return !accepted.contains(QFile::decodeName(name)); }),
                    names.end());
        // In order: the last volume removed of each archive is its highest, where the next pass goes on.
        std::sort(names.begin(), names.end());
    }

    int removed = 0;
    bool kept = false;
    for (const QByteArray& name : std::as_const(names)) {
        struct stat info {};
        if (::fstatat(dirFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        const QString path = folder + QLatin1Char('/') + QFile::decodeName(name);
        if (::unlinkat(dirFd, name.constData(), 0) == 0) {
            ++removed;
            if (const auto info = archiveFileNameInfo(QFile::decodeName(name)); info && !info->splitExt.isEmpty()) {
                const QString text = QFile::decodeName(name);
                removedVolumes.insert(text.left(text.size() - info->splitExt.size() - 1), info->splitExt);
                volumesGone = true;
            }
            m_leftBehindStems.insert(archiveFileNameStem(QFile::decodeName(name)));
            m_runner->processMessage(
                QVFormat(QVLocalized("Archive file \"%@\" is not in the catalogue of the project (a build that did not "
                                     "end left it): it has been removed"),
                         path),
                kOptRunLogWindowNow);
        } else {
            const int error = errno;
            kept = true;
            m_runner->processMessage(
                QVFormat(QVLocalized("Archive file \"%@\" is not in the catalogue of the project and cannot be "
                                     "removed: %@"),
                         path, QString::fromLocal8Bit(::strerror(error))),
                kOptRunLogWindowNow);
        }
    }
    // What the record named is gone (or listed) and no tool of that build writes any more: the next
    // start has nothing more to look for. While one still runs, what it writes later goes then.
    const bool writing = std::any_of(recordedGroups.cbegin(), recordedGroups.cend(),
                                     [](pid_t group) { return platform::ProcessTable::isProcessGroupAlive(group); });
    if (!kept && !writing) {
        QFile::remove(buildRecordPath());
    } else if (volumesGone) {
        // The record keeps where each split archive's removal stopped, for the next pass.
        QByteArray lines;
        for (const QByteArray& line : record.split('\n'))
            if (!line.isEmpty() && !line.startsWith(kVolumeLine))
                lines += line + '\n';
        for (auto it = removedVolumes.cbegin(); it != removedVolumes.cend(); ++it)
            lines += kVolumeLine + QFile::encodeName(it.key() + QLatin1Char('.') + it.value()) + '\n';
        QString error;
        if (!platform::AtomicFile::write(buildRecordPath(), lines, &error))
            QVFullLog(QStringLiteral("The record of the archive being built could not be written: %@"), error);
    }
    return removed;
}

bool CBackup::writeBuildRecord(const QString& archiveName, QString* error)
{
    // An earlier build's record that its pass kept: its tools still run, so it stays named.
    m_inheritedBuildRecord.clear();
    if (QFileInfo::exists(buildRecordPath())
        && !platform::FileAccess::readRegularFile(buildRecordPath(), kMaxBuildRecordBytes, &m_inheritedBuildRecord))
        m_inheritedBuildRecord.clear();
    if (!m_inheritedBuildRecord.isEmpty() && !m_inheritedBuildRecord.endsWith('\n'))
        m_inheritedBuildRecord += '\n';
    m_buildRecord = m_inheritedBuildRecord + QFile::encodeName(archiveName) + '\n';
    return platform::AtomicFile::write(buildRecordPath(), m_buildRecord, error);
}

void CBackup::noteBuildToolsGroup(pid_t group)
{
    if (!m_buildLock.isLocked() || group <= 0 || m_buildRecord.isEmpty())
        return;
    m_buildRecord += kGroupLine + QByteArray::number(qint64(group)) + '\n';
    QString error;
    if (!platform::AtomicFile::write(buildRecordPath(), m_buildRecord, &error))
        QVFullLog(QStringLiteral("The record of the archive being built could not be written: %@"), error);
}

void CBackup::releaseBuildLock()
{
    if (m_buildLock.isLocked()) {
        // This build's own lines go; an earlier build's stay for the next pass.
        if (m_inheritedBuildRecord.isEmpty() || !platform::AtomicFile::write(buildRecordPath(), m_inheritedBuildRecord))
            QFile::remove(buildRecordPath());
    }
    m_inheritedBuildRecord.clear();
    m_buildRecord.clear();
    m_buildLock.release();
}
