/*
 * Supplies the behaviour that project kinds share: neutral answers for passes, the exclude files
 * handed to rsync, the stored base keys and the stop request for a running tool. Exclude rules go
 * into fresh private temporary files, and a new file takes the place of the old one through
 * setExcludesTmpFileNameCustomSystem(). Loading and saving cooperate through the kept fields: a
 * stored value that cannot be read is remembered next to what the project would write for it, and
 * a later save puts it back while that own value is unchanged. Kinds override the pass methods,
 * and the code here calls those overrides.
 */
#include "IProject.h"

#include "ICommon.h"
#include "IPathUtil.h"
#include "ProjectDictValues.h"
#include "QVLog.h"
#include "RsyncExcludeRules.h"

#include "platform/MountTable.h"
#include "platform/PrivateTemp.h"
#include "platform/UserAccount.h"

#include <QFile>
#include <QFileInfo>

namespace {

bool hasWildcard(const QString& text)
{
    return text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?')) || text.contains(QLatin1Char('['));
}

// Puts a backslash before each wildcard character and before each backslash, so rsync matches the
// text literally. This holds only in a pattern that has a wildcard: rsync takes backslashes
// literally in a pattern without one, which is why the caller escapes only when the row or the
// folder name contains a wildcard.
QString escapeEveryWildcard(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('['))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

// A row of the system list as a rule for the source folder that rsync is given. rsync names the items
// of a folder given without a final "/" after the folder itself, so an anchored row gets the folder's
// own name in front; that name is matched literally.
QString systemRuleForSource(const QString& row, const QString& sourceFolder)
{
    if (row.isEmpty())
        return QString();
    QString pattern = row;
    if (row.startsWith(QLatin1Char('/')) && !sourceFolder.isEmpty() && !sourceFolder.endsWith(QLatin1Char('/'))) {
        const QString top = sourceFolder.mid(sourceFolder.lastIndexOf(QLatin1Char('/')) + 1);
        if (!top.isEmpty()) {
            const QString prefix = QLatin1Char('/') + top;
            pattern = (hasWildcard(row) || hasWildcard(top) ? escapeEveryWildcard(prefix) : prefix) + row;
        }
    }
    return QStringLiteral("- ") + pattern;
}

} // namespace

IProject::IProject(QObject* parent)
    : QObject(parent), _card(std::make_unique<IProcessCard>()), _wCard(std::make_unique<IProcessCard>())
{
}

IProject::~IProject() = default;

// The base has one flag for the whole project and ignores the pass; killProcInSystem() relies on
// this method accepting -1.
bool IProject::isUseAdminPrivilegesForPass(qint64) const
{
    return _useAdminPrivileges;
}

QString IProject::sourcePathForPass(qint64) const
{
    return QString();
}

QString IProject::destPathForPass(qint64) const
{
    return QString();
}

// With this null answer saveSystemExcludesIntoTmpFileForPass() writes nothing, so a kind that
// wants system excludes has to override it.
ILocationPtr IProject::sourceLocationForPass(qint64) const
{
    return nullptr;
}

ILocationPtr IProject::destLocationForPass(qint64) const
{
    return nullptr;
}

std::optional<platform::MountInfo> IProject::mountHoldingPath(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    // The table is loaded anew on each call, so the answer follows volumes that were mounted or
    // unmounted since the last one.
    platform::MountTable table;
    platform::MountReadOptions options;
    options.sizes = false;
    options.devices = false;
    if (!table.load(options))
        return std::nullopt;
    return table.findContaining(path);
}

QString IProject::fileSystemTypeForPath(const QString& path)
{
    const auto mount = mountHoldingPath(path);
    return mount ? mount->fsType : QString();
}

QString IProject::sourceFileSystemTypeForPass(qint64 pass) const
{
    return fileSystemTypeForPath(sourcePathForPass(pass));
}

QString IProject::destFileSystemTypeForPass(qint64 pass) const
{
    return fileSystemTypeForPath(destPathForPass(pass));
}

void IProject::processMessageOptionsSender(const QString&, qint64, QObject*)
{
}

// ---------------------------------------------------------------------------------------------
// Temporary exclude files

bool IProject::removeFile(const QString& path)
{
    if (path.isEmpty())
        return true;
    const QFileInfo info(path);
    // exists() follows symbolic links and answers false for a dangling one; the second test makes
    // sure such a link is still deleted.
    if (!info.exists() && !info.isSymLink())
        return true;
    return QFile::remove(path);
}

void IProject::setExcludesTmpFileNameCustomSystem(const QString& customPath, const QString& systemPath)
{
    // The comparison matters: passing the stored path again must not delete the file that is about
    // to be used. An empty but non-null path deletes the old file and leaves no name.
    if (!customPath.isNull() && customPath != _customExcludesTmpFileName) {
        if (!_customExcludesTmpFileName.isEmpty())
            removeFile(_customExcludesTmpFileName);
        _customExcludesTmpFileName = customPath;
    }
    if (!systemPath.isNull() && systemPath != _systemExcludesTmpFileName) {
        if (!_systemExcludesTmpFileName.isEmpty())
            removeFile(_systemExcludesTmpFileName);
        _systemExcludesTmpFileName = systemPath;
    }
}

void IProject::removeExcludesTmpFileNameCustomSystem(bool custom, bool system)
{
    // A path whose deletion failed stays stored, so a later call can try again.
    if (custom && !_customExcludesTmpFileName.isEmpty() && removeFile(_customExcludesTmpFileName))
        _customExcludesTmpFileName = QString();
    if (system && !_systemExcludesTmpFileName.isEmpty() && removeFile(_systemExcludesTmpFileName))
        _systemExcludesTmpFileName = QString();
}

bool IProject::saveCustomExcludesIntoTmpFileForPass(qint64)
{
    return false;
}

bool IProject::saveCustomExcludeRules(const RsyncExcludeRules::Rules& rules)
{
    // Cleared before anything can fail, so after a NO neither arguments nor a file of an earlier
    // pass can reach rsync. The count decides, not the text: when all rules travel as arguments,
    // an empty file is still written and the answer is YES.
    _customExcludesArguments.clear();
    if (rules.count == 0) {
        removeExcludesTmpFileNameCustomSystem(true, false);
        return false;
    }

    const QString folder = IPathUtil::getTmpFolderPath();
    QString path;
    const int fd = folder.isEmpty()
        ? -1
        : platform::PrivateTemp::makeFile(QStringLiteral("tmp."), QStringLiteral(".custom.txt"), &path, nullptr, folder);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        if (!path.isEmpty())
            QFile::remove(path);
        removeExcludesTmpFileNameCustomSystem(true, false);
        return false;
    }
    // write() may only fill QFile's buffer; the flush brings out an error such as a full disk
    // before the file is accepted.
    const bool written = file.write(rules.fileText) == rules.fileText.size() && file.flush();
    file.close();
    // The new path is registered even after a failed write. That deletes the previous file, and
    // the removal below then deletes the incomplete one and forgets its name.
    setExcludesTmpFileNameCustomSystem(path, QString());
    if (!written) {
        removeExcludesTmpFileNameCustomSystem(true, false);
        return false;
    }
    _customExcludesArguments = rules.arguments;
    return true;
}

// ---------------------------------------------------------------------------------------------
// System exclude list

bool IProject::isSystemVolumeLocation(const ILocation& location)
{
    return location.getMountPoint() == QLatin1String("/") || location.isSystem();
}

bool IProject::filterSystemRow(const QString& row, const QString& belowMountPoint, bool rootVolume, bool* matched,
                               QString* rest)
{
    *matched = false;
    // This row is meant for the root file system only; for a source on another volume it is
    // skipped.
    if (row == QLatin1String("/Network") && !rootVolume)
        return false;
    // Rows without a leading "/" match by name anywhere, and with an empty P there is nothing to
    // cut off, so both pass unchanged with *matched left false.
    if (!row.startsWith(QLatin1Char('/')) || belowMountPoint.isEmpty()) {
        *rest = row;
        return true;
    }
    const QString& p = belowMountPoint;
    // P may come with or without its leading "/"; the row is brought to the same form before the
    // comparison.
    const QString c = p.startsWith(QLatin1Char('/')) ? row : row.mid(1);
    const qsizetype star = c.indexOf(QLatin1Char('*'));
    const qsizetype compared = (star >= 0 && star < c.size() - 1) ? star : c.size();
    // The row must lie below the source folder in whole components: "/var2/x" is not inside "/var".
    if (compared <= p.size() || !c.startsWith(p) || c.at(p.size()) != QLatin1Char('/'))
        return false;
    *matched = true;
    *rest = c.mid(p.size());
    return true;
}

bool IProject::prepareSystemExcludeListForPathResultList(const QString& path, QStringList* resultList)
{
    const ILocationPtr location = ILocation::create();
    // On this early NO the result list is left untouched.
    if (!location->setupWithPath(path) || !isSystemVolumeLocation(*location)) {
        IPathUtil::systemExcludeListClear();
        return false;
    }
    const QStringList rows = IPathUtil::systemExcludeListWithType(systemExcludeListType());
    const QString below = location->getPathFromMountPoint();
    const QString mountPoint = location->getMountPoint();
    const bool rootVolume = mountPoint == QLatin1String("/");
    QStringList result;
    for (const QString& row : rows) {
        bool matched = false;
        QString rest;
        if (!filterSystemRow(row, below, rootVolume, &matched, &rest))
            continue;
        if (!matched) {
            result << row;
            continue;
        }
        // The full path is built from the whole row, not from the remainder: with the mount point
        // /mnt/sys, P = /var and the row /var/cache, the result is /mnt/sys/var/cache. The slash
        // checks keep a mount point of "/" from giving a double slash.
        const QString c = below.startsWith(QLatin1Char('/')) ? row : row.mid(1);
        QString full = mountPoint;
        if (!full.endsWith(QLatin1Char('/')))
            full += QLatin1Char('/');
        full += c.startsWith(QLatin1Char('/')) ? c.mid(1) : c;
        result << full;
    }
    // The list may be null when the caller only wants to know whether a row applies.
    if (resultList)
        *resultList = result;
    return !result.isEmpty();
}

bool IProject::saveSystemExcludesIntoTmpFileForPass(qint64 pass)
{
    const ILocationPtr location = sourceLocationForPass(pass);
    if (!location || !isSystemVolumeLocation(*location))
        return false;
    const QStringList rows = IPathUtil::systemExcludeListWithType(systemExcludeListType());

    const QString folder = IPathUtil::getTmpFolderPath();
    // The folder is checked before the file is made, so these early exits leave nothing on disk to
    // clean up.
    if (folder.isEmpty())
        return false;
    QString path;
    const int fd = platform::PrivateTemp::makeFile(QStringLiteral("tmp."), QStringLiteral(".system.txt"), &path,
                                                   nullptr, folder);
    if (fd < 0)
        return false;
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        QFile::remove(path);
        return false;
    }

    const QString below = location->getPathFromMountPoint();
    const bool rootVolume = location->getMountPoint() == QLatin1String("/");
    const QString sourceFolder = sourcePathForPass(pass);
    int lines = 0;
    bool writeFailed = false;
    for (const QString& row : rows) {
        bool matched = false;
        QString rest;
        if (!filterSystemRow(row, below, rootVolume, &matched, &rest))
            continue;
        // Below a folder such as /home, the remainder "/*/.cache" of "/home/*/.cache" becomes ".cache",
        // a pattern rsync matches at any depth.
        if (matched && row.contains(QLatin1Char('*')) && rest.size() > 1 && rest.at(1) == QLatin1Char('*'))
            rest = rest.mid(3);
        // The remainder is relative to the source folder, and the folder's name goes back in front
        // if it is still anchored: /var/cache for the source /var is cut to /cache and written as
        // "- /var/cache", while ".cache" stays "- .cache".
        const QString rule = systemRuleForSource(rest, sourceFolder);
        // A system rule that cannot be a line is dropped, unlike a custom one, which is kept for
        // the command line.
        if (rest.isEmpty() || !RsyncExcludeRules::fitsOnLine(rule))
            continue;
        // encodeName() gives the bytes in which the platform stores file names, which is what
        // rsync compares.
        QByteArray line = QFile::encodeName(rule);
        line += '\n';
        if (file.write(line) != line.size())
            writeFailed = true;
        ++lines;
    }
    file.close();

    // A file without rules, or one with a failed write, is deleted and never becomes the system
    // exclude file.
    if (lines == 0 || writeFailed) {
        QFile::remove(path);
        return false;
    }
    // The null first argument leaves the custom exclude file alone.
    setExcludesTmpFileNameCustomSystem(QString(), path);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Stored form

void IProject::saveToDict(QVariantMap& dict) const
{
    dict.insert(QLatin1String(cnsProjectSheduleProcessInSpecTimeOnly), qint64(_scheduleProcessStartIfLate ? 1 : 0));
    dict.insert(QLatin1String(cnsProjectFullAutomount), qint64(_fullAutomount ? 1 : 0));
    dict.insert(QLatin1String(cnsProjectProcessComment), _needProcessComment);
    // keepField() sets this while it asks for the project's own values; putting stored ones back
    // then would falsify the comparison below.
    if (_keptStoredFieldsHeld)
        return;
    for (const KeptStoredField& field : _keptStoredFields) {
        // Say the entry holds an unreadable ProcessComment and the load left the flag false. While
        // the save still writes false, the stored value replaces it; once the flag is switched on,
        // true differs from the loaded form and stays. Kinds must have written their own keys by
        // now, or they would overwrite what is put back.
        if (ProjectDictValues::valueAt(dict, field.path) == field.loadedForm)
            ProjectDictValues::setValueAt(dict, field.path, field.stored);
    }
}

QList<ProjectDictValues::Field> IProject::baseStoredFields()
{
    using K = ProjectDictValues::Kind;
    // These keys must stay in step with saveToDict() and loadFromDict(); a key left out here would
    // lose an unreadable value at the next save.
    return {{{QLatin1String(cnsProjectSheduleProcessInSpecTimeOnly)}, K::Number},
            {{QLatin1String(cnsProjectFullAutomount)}, K::Number},
            {{QLatin1String(cnsProjectProcessComment)}, K::Number}};
}

void IProject::keepUnreadableStoredFields(const QVariantMap& dict, const QList<ProjectDictValues::Field>& fields)
{
    // Starting afresh also drops what keepStoredFields() added, so that one has to be called
    // afterwards.
    _keptStoredFields.clear();
    for (const ProjectDictValues::Field& field : fields) {
        const QVariant stored = ProjectDictValues::valueAt(dict, field.path);
        // An invalid variant means that the key is absent, and there is nothing to keep.
        if (stored.isValid() && !ProjectDictValues::isOfKind(stored, field.kind))
            keepField(dict, field.path, ProjectDictValues::notOfKindText(field.kind));
    }
}

void IProject::keepStoredFields(const QVariantMap& dict, const QList<QStringList>& paths, const QString& why)
{
    for (const QStringList& path : paths)
        keepField(dict, path, why);
}

void IProject::keepField(const QVariantMap& dict, const QStringList& path, const QString& why)
{
    const QVariant stored = ProjectDictValues::valueAt(dict, path);
    if (!stored.isValid())
        return;
    // The first entry for a path wins, so a field kept as unreadable retains its reason when it is
    // named again.
    for (const KeptStoredField& kept : std::as_const(_keptStoredFields)) {
        if (kept.path == path)
            return;
    }
    // What this program makes of the field now: as long as the save still writes that, nothing
    // has replaced the stored value.
    QVariantMap own;
    _keptStoredFieldsHeld = true;
    // The call is virtual, so the kinds' keys are included. It reads the project's present values
    // and therefore belongs right after the load, before anything changes them.
    saveToDict(own);
    _keptStoredFieldsHeld = false;
    _keptStoredFields.append({path, stored, ProjectDictValues::valueAt(own, path), why});
}

bool IProject::loadFromDict(const QVariantMap& dict)
{
    // A missing or unreadable start-if-late key falls back to true, whereas the other two flags
    // keep the value they had before the load. The return value is YES in either case.
    bool flag = true;
    if (!ProjectDictValues::boolValue(dict.value(QLatin1String(cnsProjectSheduleProcessInSpecTimeOnly)), &flag))
        flag = true;
    _scheduleProcessStartIfLate = flag;
    if (ProjectDictValues::boolValue(dict.value(QLatin1String(cnsProjectFullAutomount)), &flag))
        setFullAutomount(flag);
    if (ProjectDictValues::boolValue(dict.value(QLatin1String(cnsProjectProcessComment)), &flag))
        setNeedProcessComment(flag);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Stopping the working tool

bool IProject::killProcInSystem()
{
    // The run engine owns the process and this is only a weak handle, so a run that has ended
    // yields null. A reaped process is refused because the system may already have given its
    // number to another one.
    const std::shared_ptr<platform::Process> process = _workingProcess.lock();
    if (!_card || !process || process->isReaped() || process->isDetached())
        return false;
    // The stop belongs to no particular pass, hence -1. When we are already root, the plain handle
    // is enough.
    const bool rooted = isUseAdminPrivilegesForPass(-1) && platform::UserAccount::effectiveUserId() != 0;
    if (!rooted)
        return process->terminate();

    // The tool runs as root behind sudo, in the process group we started it in: only root may signal it.
    const qint64 group = process->processGroup() > 0 ? qint64(process->processGroup()) : 0;
    // kill takes a negative number as a process group: group 4321 becomes "-4321", and the "--"
    // before it keeps that from being read as an option. Without a known group only the process
    // itself is signalled.
    const QString target = group > 0 ? QStringLiteral("-%1").arg(group) : QString::number(qint64(process->pid()));
    bool started = false;
    IProcController::runRootedToolWithArgsArray(
        {QStringLiteral("/bin/kill"), QStringLiteral("-TERM"), QStringLiteral("--"), target}, false, &started);
    // YES means that the kill command was started, not that the tool has ended.
    return started;
}

// ---------------------------------------------------------------------------------------------
// Content view

bool IProject::isNeedExpanAllContentWithToggle(bool toggle)
{
    // The flip comes first and the new state is returned, so isNeedExpanAllContent() alternates
    // from call to call; pass false to read the state without changing it.
    if (toggle)
        _contentViewExpandAll = !_contentViewExpandAll;
    return _contentViewExpandAll;
}
