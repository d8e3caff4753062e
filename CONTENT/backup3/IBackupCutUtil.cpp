#include "IBackupCutUtil.h"

#include "IBackup3.h"
#include "IBackup3Container.h"
#include "IDiskImageToolRunner.h"
#include "IPathUtil.h"
#include "IProcController.h"
#include "MessageOptions.h"
#include "QV3InfoFile.h"
#include "QVFormat.h"
#include "QVLog.h"
#include "QVSharedCodes.h"

#include "platform/Clock.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A version on its way out is renamed first: its files go only once nothing lists it as a version.
// A removal that stops half-way leaves a folder of this name, which the next removal takes away.
const QLatin1String kRemovingPrefix(".qv3removing-");

bool existsNoFollow(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

struct Candidate {
    QString folder;
    QDateTime date;      // invalid when the entry has none
    bool keep = false;   // the newest version or the newest entry of the file
};

// Whether the name may be deleted in the folder: a safe version name that is a real folder, or that
// is gone already (its entry then only needs dropping).
bool isRemovableAt(const QString& folder, const QString& name)
{
    if (!QV3InfoFile::isSafeVersionFolderName(name))
        return false;
    struct stat st;
    const QByteArray native = QFile::encodeName(QDir(folder).filePath(name));
    if (::lstat(native.constData(), &st) != 0)
        return errno == ENOENT;
    return S_ISDIR(st.st_mode);
}

// The versions that a rule may look at, oldest first: the usable entries of the info file in their
// order, with the version folders that the file missed put in by their dates. None when the info
// file cannot be read.
std::optional<QList<Candidate>> candidatesOf(const QString& infoPath)
{
    QV3InfoFile file(infoPath);
    if (file.load() != QV3InfoFile::LoadResult::Loaded)
        return std::nullopt;
    const QString folder = file.projectFolder();
    QList<Candidate> list;
    const QList<QV3InfoVersion> listed = file.versions();
    for (const QV3InfoVersion& version : listed) {
        if (isRemovableAt(folder, version.folder))
            list.append({version.folder, version.date, false});
    }
    // The newest entry of the file is the version the last good run made.
    if (!listed.isEmpty()) {
        const QString newestListed = listed.last().folder;
        for (Candidate& candidate : list) {
            if (candidate.folder == newestListed)
                candidate.keep = true;
        }
    }
    for (const QV3InfoVersion& unlisted : file.unlistedVersionFolders()) {
        qsizetype at = list.size();
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list.at(i).date.isValid() && unlisted.date < list.at(i).date) {
                at = i;
                break;
            }
        }
        list.insert(at, {unlisted.folder, unlisted.date, false});
    }
    if (!list.isEmpty())
        list.last().keep = true;
    return list;
}

// Deletes the tree at the path, as root for an administrator project. On the main thread, once its
// event loop runs, the deletion runs on its own while the loop turns: a version of many files takes
// seconds to go, and the window, the run's stop and a quit must not wait for it.
bool removeTreeLettingEventsIn(const QString& path, bool admin, QString* comment)
{
    if (!IDiskImageToolRunner::waitsWithoutBlocking())
        return admin ? IProcController::removeTreeWithAdminComment(path, true, comment)
                     : IPathUtil::removeFileAtPathComment(path, comment);
    const QString waitText = QStringLiteral("Deleting old backup version \"%1\"...").arg(QFileInfo(path).fileName());
    // What the deletion hands back outlives the wait, should a quit end it first.
    struct End {
        bool removed = false;
        bool started = false;
        platform::RunResult run;
        QString comment;
    };
    const auto end = std::make_shared<End>();
    if (admin) {
        const DiskImageToolResult waited = IDiskImageToolRunner::awaitWithoutBlocking(
            waitText, [&path, end](const IDiskImageToolRunner::Finished& finished) {
                IProcController::startRootedTool(IProcController::removeTreeAsRootArguments(path), QByteArray(),
                                                 [end, finished](const platform::RunResult& run, bool started) {
                                                     end->run = run;
                                                     end->started = started;
                                                     DiskImageToolResult done;
                                                     done.exited = true;
                                                     done.exitCode = 0;
                                                     finished(done);
                                                 });
            });
        if (!waited.started())
            return false;
        return IProcController::removedTreeAsRoot(path, end->run, end->started, comment);
    }
    const bool waited = IDiskImageToolRunner::runLettingEventsIn(waitText, [end, path] {
        end->removed = IPathUtil::removeFileAtPathComment(path, &end->comment);
    });
    if (!waited)
        return false;
    if (comment && !end->removed)
        *comment = end->comment;
    return end->removed;
}

} // namespace

IBackupCutUtil& IBackupCutUtil::shared()
{
    static IBackupCutUtil util;
    return util;
}

void IBackupCutUtil::message(const QString& text, qint64 options)
{
    if (_backup)
        _backup->processMessageOptionsSender(text, options, _backup);
    else
        QVFullLogText(text);
}

void IBackupCutUtil::toLog(const QString& text)
{
    if (IBackup3Container* list = IBackup3Container::shared())
        list->sendTextInfoTypeTargetSender(text, 1, tpFullLog, nullptr);
}

void IBackupCutUtil::toBothLogs(const QString& text)
{
    if (IBackup3Container* list = IBackup3Container::shared())
        list->sendTextInfoTypeTargetSender(text, 1, tpLog | tpFullLog, nullptr);
}

qint64 IBackupCutUtil::dayCountByRemoveFromNowMonthsWeeksDays(qint64 months, qint64 weeks, qint64 days)
{
    const QDateTime now = platform::Clock::current().now().toLocalTime();
    const QDate past = now.date().addMonths(-int(months)).addDays(-(weeks * 7 + days));
    return past.daysTo(now.date());
}

std::optional<QStringList> IBackupCutUtil::createRemovingListForQV3InfoPathFromNumber(const QString& infoPath,
                                                                                      qint64 number) const
{
    const std::optional<QList<Candidate>> candidates = candidatesOf(infoPath);
    if (!candidates)
        return std::nullopt;
    QStringList names;
    // A rule without a count removes nothing.
    if (number <= 0 || candidates->size() <= number)
        return names;
    const qsizetype drop = candidates->size() - number;
    for (qsizetype i = 0; i < drop; ++i) {
        if (!candidates->at(i).keep)
            names.append(candidates->at(i).folder);
    }
    return names;
}

std::optional<QStringList> IBackupCutUtil::createRemovingListForQV3InfoPathFromDayCount(const QString& infoPath,
                                                                                        qint64 dayCount) const
{
    const std::optional<QList<Candidate>> candidates = candidatesOf(infoPath);
    if (!candidates)
        return std::nullopt;
    QStringList names;
    if (dayCount <= 0 || candidates->size() <= 1)
        return names;
    const QDateTime now = platform::Clock::current().now();
    for (const Candidate& candidate : *candidates) {
        // Without a date the age is unknown: such a version stays.
        if (candidate.keep || !candidate.date.isValid())
            continue;
        const qint64 ageDays = candidate.date.secsTo(now) / 86400;
        if (ageDays >= dayCount)
            names.append(candidate.folder);
    }
    return names;
}

bool IBackupCutUtil::removeFoldersFromFolder(QStringList& names, const QString& folder)
{
    if (names.isEmpty() || folder.isEmpty())
        return false;
    // The versions of an administrator project hold root's and other users' files: they go as root.
    const bool admin = _backup && _backup->isUseAdminPrivilegesForPass(-1) && ::geteuid() != 0;
    bool allDeleted = true;
    QStringList deleted;
    for (const QString& name : std::as_const(names)) {
        // A stop: the names not reached stay versions, listed as they are.
        if (isStopped()) {
            _cutShort = true;
            break;
        }
        const QString path = QDir(folder).filePath(name);
        // Checked again right before deleting: the list may come from anywhere.
        if (!isRemovableAt(folder, name)) {
            message(QVFormat(QVLocalized("Problem with deleting old backup files: \"%@\""),
                             QVFormat(QVLocalized("\"%@\" is not a backup version folder"), path)),
                    kOptRunBothLogs);
            allDeleted = false;
            continue;
        }
        if (!existsNoFollow(path)) {
            deleted.append(name);
            continue;
        }
        QString removing = QDir(folder).filePath(kRemovingPrefix + name);
        for (int n = 1; existsNoFollow(removing); ++n)
            removing = QDir(folder).filePath(kRemovingPrefix + name + QStringLiteral("-%1").arg(n));
        QString comment;
        // Not renamed: nothing of the version was touched, and it stays listed.
        if (!IProcController::renameItemWithAdminComment(path, removing, admin, &comment)) {
            message(QVFormat(QVLocalized("Problem with deleting old backup files: \"%@\""),
                             QVFormat(QStringLiteral("%@: %@"), path, comment)),
                    kOptRunBothLogs);
            allDeleted = false;
            continue;
        }
        // From here on the version is no longer whole, whatever the deletion does.
        deleted.append(name);
        const bool removed = removeTreeLettingEventsIn(removing, admin, &comment);
        if (removed) {
            message(QVFormat(QVLocalized("Deleting \"%@\" "), path), kOptRunFullLog);
        } else {
            message(QVFormat(QVLocalized("Problem with deleting old backup files: \"%@\""),
                             QVFormat(QStringLiteral("%@: %@"), removing, comment)),
                    kOptRunBothLogs);
            allDeleted = false;
        }
    }
    names = deleted;
    return allDeleted;
}

bool IBackupCutUtil::removeUnfinishedRemovalsInFolder(const QString& folder)
{
    const bool admin = _backup && _backup->isUseAdminPrivilegesForPass(-1) && ::geteuid() != 0;
    bool allDeleted = true;
    const QStringList left = QDir(folder).entryList({kRemovingPrefix + QLatin1Char('*')},
                                                    QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : left) {
        if (isStopped()) {
            _cutShort = true;
            break;
        }
        const QString path = QDir(folder).filePath(name);
        QString comment;
        const bool removed = removeTreeLettingEventsIn(path, admin, &comment);
        if (!removed) {
            message(QVFormat(QVLocalized("Problem with deleting old backup files: \"%@\""),
                             QVFormat(QStringLiteral("%@: %@"), path, comment)),
                    kOptRunBothLogs);
            allDeleted = false;
        }
    }
    return allDeleted;
}

bool IBackupCutUtil::correctingQV3InfoPathWithRemovedFolders(const QString& infoPath, const QStringList& names)
{
    QV3InfoFile file(infoPath);
    if (file.load() != QV3InfoFile::LoadResult::Loaded)
        return false;
    if (file.removeVersionsWithFolders(names) == 0)
        return true;
    if (!file.save()) {
        message(QVFormat(QVLocalized("Problem with deleting old backup files: \"%@\""), file.errorString()),
                kOptRunBothLogs);
        return false;
    }
    return true;
}

bool IBackupCutUtil::cutBackup(IBackup3* project, qint64 runStatus, std::function<bool()> stopped)
{
    // Whatever the end, a later call without a stop of its own never asks this one's.
    struct StopScope {
        std::function<bool()>& held;
        ~StopScope() { held = nullptr; }
    } stopScope{_stopped};
    _stopped = std::move(stopped);
    _cutShort = false;
    if (!project || !project->lastProcessDate().isValid() || project->backupCuttingType() == 0)
        return true;
    // A run with errors made no version, so none of the old ones may go.
    if ((runStatus & (wesErrors | wesFatalErrors | wesTerminateByUser)) != 0)
        return true;
    _backup = project;

    const ILocationPtr dest = project->destLocation();
    const QString destPath = dest ? dest->getFullPath() : QString();
    const QString unusable = QVLocalized("Unable to access folder with old backup version \"%@\"");
    if (destPath.isEmpty() || !QFileInfo(destPath).exists()) {
        message(QVFormat(unusable, destPath), kOptRunBothLogs);
        return false;
    }
    QString projectFolder;
    if (project->useBDI() && project->getBDI())
        projectFolder = project->getBDI()->mountedContentPath();
    if (projectFolder.isEmpty()) {
        const QString name = project->projectBackupFolder();
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".")
            || name == QLatin1String("..")) {
            message(QVFormat(unusable, QDir(destPath).filePath(name)), kOptRunBothLogs);
            return false;
        }
        projectFolder = QDir(destPath).filePath(name);
    }

    message(QVFormat(QVLocalized("Backup project location \"%@\""), projectFolder), kOptRunFullLog);
    if (!QFileInfo(projectFolder).isDir()) {
        message(QVFormat(unusable, projectFolder), kOptRunBothLogs);
        return false;
    }
    const QString infoPath = QV3InfoFile::infoPathInFolder(projectFolder);
    const QFileInfo infoFile(infoPath);
    if (!infoFile.exists() || infoFile.isDir()) {
        message(QVFormat(unusable, infoPath), kOptRunBothLogs);
        return false;
    }

    std::optional<QStringList> list;
    const qint64 count = project->backupCuttingCount();
    if (project->backupCuttingType() == 2) {
        list = createRemovingListForQV3InfoPathFromNumber(infoPath, count);
    } else {
        qint64 limit = -1;
        switch (project->backupCuttingCountItem()) {
        case 1: limit = count; break;
        case 2: limit = dayCountByRemoveFromNowMonthsWeeksDays(0, count, 0); break;
        case 3: limit = dayCountByRemoveFromNowMonthsWeeksDays(count, 0, 0); break;
        default: break; // an unknown unit removes nothing
        }
        list = limit > 0 ? createRemovingListForQV3InfoPathFromDayCount(infoPath, limit)
                         : std::optional<QStringList>(QStringList());
    }
    const QString done = QVFormat(QVLocalized("Older backup versions have been deleted for \"%@\" Backup project"),
                                  project->name());
    if (!list) {
        // The file is kept as it is; the user has to know why nothing was removed.
        QV3InfoFile file(infoPath);
        file.load();
        message(QVFormat(QVLocalized("Problem with deleting old backup files: \"%@\""),
                         QVFormat(QVLocalized("\"%@\" cannot be read (%@); no old version was removed"), infoPath,
                                  file.errorString())),
                kOptRunBothLogs);
        return false;
    }
    // What an earlier removal left half-way goes first; it is listed nowhere.
    const bool unfinished = !QDir(projectFolder)
                                 .entryList({kRemovingPrefix + QLatin1Char('*')},
                                            QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks)
                                 .isEmpty();
    bool allDeleted = removeUnfinishedRemovalsInFolder(projectFolder);
    if (!list->isEmpty()) {
        allDeleted = removeFoldersFromFolder(*list, projectFolder) && allDeleted;
        if (!correctingQV3InfoPathWithRemovedFolders(infoPath, *list))
            return false;
    }
    if (_cutShort) {
        // The version just made is whole; what was not reached goes with the next run.
        message(QVFormat(QStringLiteral("Deleting older backup versions was stopped for \"%@\" Backup project"),
                         project->name()),
                kOptRunBothLogs);
        return allDeleted;
    }
    if (!allDeleted) {
        message(QVFormat(QVLocalized("Older backup versions could not all be deleted for \"%@\" Backup project"),
                         project->name()),
                kOptRunStatusLogNow);
        return false;
    }
    // Said only when versions went: a run whose keep rule had nothing to remove tells nothing.
    if (!list->isEmpty() || unfinished)
        message(done, kOptRunStatusLogNow);
    return true;
}
