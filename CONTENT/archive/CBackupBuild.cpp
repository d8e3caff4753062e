// The build run of an archive project: the destination made ready, the file list written and the
// pipeline tar | openssl | split handed to the runner; and the end of that pipeline, which records
// the archive only when the build succeeded.
#include "CBackup.h"

#include "CBArchiveFileName.h"
#include "CBArchiveTools.h"
#include "CBackupContainer.h"
#include "CBackupItem.h"
#include "IAuthorizer.h"
#include "IBackup.h"

#include "ICommon.h"
#include "ILocation.h"
#include "IPathUtil.h"
#include "IDiskImageToolRunner.h"
#include "IProcController.h"
#include "IVolumeBase.h"
#include "MessageOptions.h"
#include "QVFormat.h"
#include "QVLog.h"
#include "QVMessageTables.h"
#include "QVOpenQuestions.h"
#include "QVSharedCodes.h"
#include "ScheduleDate.h"

#include "platform/AtomicFile.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

// Text object, status line, full log, the run's parts, redraw now.
constexpr qint64 kOptResultLine = (kOptRunStatusLogNow & ~qint64(moLogWindow)) | moFullLog;
static_assert(kOptResultLine == 0x47a1);
static_assert(kOptRunStatusLogNow == 0x4761);
static_assert(kOptRunLogWindowNow == 0x4741);
static_assert(kOptStatusNow == 0x4021);

struct DestinationPrompts {
    CBackup::DestinationWaiter waiter;
    CBackup::DestinationChooser chooser;
};

DestinationPrompts& destinationPrompts()
{
    static DestinationPrompts prompts;
    return prompts;
}

void tarRunningUp() { CBackup::m_nTarRunning = std::max(CBackup::m_nTarRunning, -1) + 1; }
void tarRunningDown() { CBackup::m_nTarRunning = std::max(CBackup::m_nTarRunning, 1) - 1; }

// Every item below loses the marks of the build's list: nothing of a failed build counts as
// archived.
void clearListMarks(CBackupItemsContainer& level)
{
    for (qsizetype i = 0; i < level.count(); ++i) {
        CBackupItem* item = level.childAt(i);
        item->m_includedToStream = false;
        item->m_inListForBackup = false;
        clearListMarks(*item);
    }
}

} // namespace

void CBackup::setDestinationPrompts(DestinationWaiter waiter, DestinationChooser chooser)
{
    destinationPrompts() = DestinationPrompts{std::move(waiter), std::move(chooser)};
}

quint64 CBackup::splitVolumeSize(quint64 sizeLimit, quint64 overhead)
{
    if (double(overhead) > double(sizeLimit) * 0.125)
        overhead = 0;
    return sizeLimit > overhead + 1024 ? sizeLimit - overhead - 4 : sizeLimit;
}

QString CBackup::noAdminRightsReason()
{
    return g_startedByLauncher.load()
        ? QVFormat(QVLocalized("it needs administrator rights, and no password is kept for runs without the main "
                               "window. Turn on \"%@\" in the Preferences"),
                   QVLocalized(cnsAdminInfoSaveToKeychainTitle))
        : QVLocalized("it needs administrator rights, which were not given");
}

QString CBackup::getAbsoluteNewArchiveName(bool createFolder)
{
    const QString folder = getAbsolutePathName(false, createFolder);
    if (folder.isEmpty())
        return {};
    const QString name = getNewArchiveName();
    if (name.isEmpty())
        return {};
    return folder + QLatin1Char('/') + name;
}

void CBackup::refreshFromDisk(CBackup* project, bool recursive, bool onlyIncluded, bool forgetArchiveMark)
{
    m_runner->setInProcess(true, cboReadingListing);
    const qsizetype before = count();
    {
        // The walk adds and drops items below the sources, with event passes on the way.
        const TreeChange change(*this, true);
        CBackupItemsContainer::refreshFromDisk(project, recursive, onlyIncluded, forgetArchiveMark);
    }
    if (count() != before)
        m_contentChanged = true;
    m_runner->setInProcess(false, cboReadingListing);
}

void CBackup::workMessage(int index, const QString& text)
{
    QString message = workMessageString(index);
    if (!text.isNull())
        message = QVFormat(message, text);
    m_runner->processMessage(message, kOptStatusNow);
}

void CBackup::sendTextInfo(const QString& text) { m_runner->processMessage(text, kOptStatusNow); }

int CBackup::build(bool)
{
    const StartUnderWay underWay;
    if (m_lastBuildFailed)
        m_changed = true;
    m_lastBuildFailed = false;

    auto* runner = dynamic_cast<IBackup*>(m_runner.get());
    const auto nextDate = [this](int result) {
        if (m_schedule.use) {
            setNextProcessDate(nextProcessDate(qint32(m_schedule.intervalType), m_schedule.monthDay,
                                               m_schedule.weekDays, m_schedule.hour, m_schedule.minute,
                                               m_schedule.everyMinutes, platform::Clock::current().now(),
                                               timeZone()));
            m_changed = true;
        }
        return result;
    };
    if (m_nTarRunning != 0 || !runner)
        return nextDate(0);

    tarRunningUp();
    // Root looks at the destination and makes its folders for an administrator build: the window
    // goes on meanwhile, and a quit that comes then ends the build before its tools start.
    const IProcController::RootedWaitsLetEventsIn rootedWaits(&IDiskImageToolRunner::runLettingEventsIn);
    // A quit while one of root's looks waits starts none of the looks after it.
    const IProcController::RootedStepsEndOnStop endOnQuit([] { return QVOpenQuestions::isClosing(); });
    runner->setInProcess(true, cboBuilding);
    runner->processMessage(QVLocalized("Backup Archive has started"), kOptRunStatusLogNow);
    runner->clearAnalitics();
    runner->setBeginningDateToNow();
    const bool unattended = m_processingBySchedule;

    enum class Outcome { Ready, Stopped, Terminated };
    Outcome outcome = Outcome::Ready;
    const auto askForFolder = [&]() {
        const auto& chooser = destinationPrompts().chooser;
        return chooser && chooser(this) ? Outcome::Ready : Outcome::Terminated;
    };
    if (isLocationDeviceCDRWType()) {
        const QByteArray staging = CBackupContainer::tempName(IPathUtil::getTmpFolderPath_utf8());
        if (!staging.isEmpty()) {
            m_destPath = QFile::decodeName(staging);
            QDir().mkpath(m_destPath);
            addTmpFile(m_destPath);
        }
    } else {
        bool dialogShown = false;
        for (;;) {
            // Only this mount's own administrator run may end the build here: a refusal left by an
            // earlier project (the one just before in the queue) says nothing about this one.
            IProcController::setLastProcessResult(0);
            const bool mounted = _doMount(1);
            runner->setInProcess(true, cboBuilding);
            // The mount waited with the event loop turning: a quit meanwhile ends the build here.
            if (QVOpenQuestions::isClosing()) {
                runner->processMessage(QVLocalized("Terminated by user"), kOptRunStatusLogNow);
                tarRunningDown();
                runner->setInProcess(false, cboNone);
                return 0;
            }
            if (mounted) {
                IVolumeBase::shared().fill();
            } else if (IProcController::lastProcessResult() != 0) {
                runner->processMessage(QVLocalized("Terminated"), kOptRunStatusLogNow);
                tarRunningDown();
                runner->setInProcess(false, cboNone);
                return 0;
            }
            const bool active = m_location->isActiveForce();
            const auto waitDialog = [&]() {
                const auto& waiter = destinationPrompts().waiter;
                return waiter ? waiter(this) : 0;
            };
            bool again = false;
            const QString fullPath = m_location->getFullPath();
            const bool rootOrNone = m_location->getDeviceType() == -1 || fullPath == QLatin1String("/");
            if (rootOrNone || dialogShown) {
                if (unattended) {
                    workMessage(8);
                    outcome = Outcome::Stopped;
                } else if (m_location->getURLStr().isEmpty()) {
                    outcome = askForFolder();
                    if (outcome == Outcome::Ready)
                        m_location->prepare();
                } else if (active) {
                    outcome = rootOrNone ? askForFolder() : Outcome::Ready;
                } else {
                    dialogShown = true;
                    again = waitDialog() == 1;
                    outcome = again ? Outcome::Ready : Outcome::Terminated;
                }
            } else if (active) {
                if (!fullPath.isEmpty())
                    outcome = Outcome::Ready;
                else if (unattended) {
                    workMessage(2, m_location->getUnverifiedFullPath());
                    outcome = Outcome::Stopped;
                } else {
                    outcome = askForFolder();
                }
            } else if (unattended) {
                workMessage(1, m_location->getDisplayName());
                outcome = Outcome::Stopped;
            } else {
                again = waitDialog() == 1;
                outcome = again ? Outcome::Ready : Outcome::Terminated;
            }
            if (!again)
                break;
        }
    }

    // Every way out below that starts no pipeline ends here.
    bool notInList = false;
    bool cancelledByUser = false;
    // Why the build could not start, where we know it better than the destination does.
    QString reason;
    const auto destinationAccess = [this]() {
        return m_location->getAccessWithAdminAutomountCloneHardLinkTest(m_useAdminRights, false, false, false);
    };
    const auto fail = [&]() {
        // Root's part of the build got no rights: say why, and, for a run nobody could answer, which
        // preference keeps the password for such runs.
        if (reason.isEmpty() && m_useAdminRights
            && IProcController::lastProcessResult() == kLastProcessResultNoRights)
            reason = noAdminRightsReason();
        // A question that the quit closed or the user cancelled ended the build: the user's choice, no failure.
        if (QVOpenQuestions::isClosing() || cancelledByUser) {
            runner->processMessage(QVLocalized("Terminated by user"), kOptRunStatusLogNow);
        } else if (outcome == Outcome::Terminated) {
            runner->processMessage(QVLocalized("Terminated"), kOptRunStatusLogNow);
        } else {
            const qint32 accessNow = destinationAccess();
            if (notInList)
                runner->processMessage(QVLocalized("Terminated"), kOptRunStatusLogNow);
            else if (accessNow == 4 && !reason.isEmpty())
                runner->processMessage(
                    QVFormat(QVLocalized("Failed to start building of backup \"%@\": %@"), m_name, reason),
                    kOptRunStatusLogNow);
            else if (accessNow == 4)
                runner->processMessage(QVFormat(QVLocalized("Failed to start building of backup \"%@\""), m_name),
                                       kOptRunStatusLogNow);
            else
                runner->processMessage(
                    QVFormat(QVLocalized("Failed back up \"%@\" into destination folder"), m_name),
                    kOptRunStatusLogNow);
            if (!m_lastBuildFailed)
                m_changed = true;
            m_lastBuildFailed = true;
        }
        clearListMarks(*this);
        releaseBuildLock();
        tarRunningDown();
        runner->setInProcess(false, cboNone);
        return nextDate(0);
    };

    if (outcome != Outcome::Ready || !(isLocationDeviceCDRWType() || destinationAccess() == 4)
        || QVOpenQuestions::isClosing())
        return fail();
    if (CBackupContainer::m_globalBackupContainer.getIndexBackup(this) < 0) {
        notInList = true;
        return fail();
    }
    if (m_loadLevel == cbllTopLevel || isCatalogueDamaged())
        reload();
    // A catalogue read in part would leave every source after the damage out of the archive.
    if (refuseDamagedCatalogue())
        return fail();

    runner->processMessage(QVLocalized("Preparing file list..."), kOptRunStatusLogNow);
    setRefreshProcessText(QVLocalized("Preparing file list: %lu items processed"));
    runner->setIndicatorPosition(0.1, true);
    // What changes on disk from now on is newer than the list: the next incremental build takes it.
    const QDateTime listDate = platform::Clock::current().now();
    refreshFromDisk(this, true, true, m_backupMethod != bmIncremental);
    setRefreshProcessText(QString());

    quint64 overhead = 0;
    if (m_archiveSizeLimit != 0) {
        getAbsolutePathName(false, true);
        const QString catalogue = backupsCataloguePath();
        saveTo(catalogue, false);
        const QFileInfo info(catalogue);
        overhead = info.exists() ? quint64(std::ceil(double(info.size()) / 1000.0)) : 0;
    }

    const QByteArray listName = CBackupContainer::tempName(IPathUtil::getTmpFolderPath_utf8());
    if (listName.isEmpty()) {
        reason = QVFormat(QVLocalized("no file list can be made in the temporary folder \"%@\""),
                          IPathUtil::getTmpFolderPath());
        return fail();
    }
    QString password;
    if (m_encryptionMethod != 0) {
        // Until the user answers, the status line says what the build waits for.
        runner->processMessage(QVFormat(QVLocalized("Waiting for the password to build \"%@\"..."), m_name),
                               kOptStatusNow);
        password = runner->getBackupPasswordByUser();
        if (password.isEmpty()) {
            // A question the user cancelled ended the build by choice: no failure.
            cancelledByUser = runner->backupPasswordCancelled();
            return fail();
        }
    }
    const QString listPath = QFile::decodeName(listName);
    QFile list(listPath);
    // The name came from mkstemp in our private folder: a new file, only ours.
    if (!list.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        reason = QVFormat(QVLocalized("the file list \"%@\" cannot be made: %@"), listPath, list.errorString());
        runner->setCurrentPassword(QString());
        return fail();
    }
    runner->setInProcess(true, cboReadingListing);
    clearIncludedToStreamFlag();
    m_warningCount = 0;
    m_runStatus = wesClear;
    runner->analitics().totalFileCount = computeTotalFileCount();
    setRefreshProcessText(QVLocalized("Preparing file list: %lu items processed"));
    double totalSize = 0;
    const qint64 listed = collectIncludedFilesToStream(&list, m_backupMethod == bmIncremental, totalSize);
    runner->setWarnCount(m_warningCount);
    runner->setInProcess(false, cboReadingListing);
    const bool written = list.flush();
    const QString writeError = list.errorString();
    list.close();
    setFilesFrom(listPath);

    if (listed == 0) {
        runner->setCurrentPassword(QString());
        runner->processMessage(m_backupMethod == bmIncremental
                                   ? QVLocalized("Files to incremental back up are not found")
                                   : QVLocalized("Files to back up are not found"),
                               kOptResultLine);
        clearListMarks(*this);
        tarRunningDown();
        runner->setInProcess(false, cboNone);
        return nextDate(0);
    }
    if (listed < 0 || !written) {
        reason = QVFormat(QVLocalized("the file list \"%@\" cannot be written: %@"), listPath, writeError);
        // A list cut short is no use to anyone.
        QFile::remove(listPath);
        runner->setCurrentPassword(QString());
        return fail();
    }

    // The list is made: its count is no longer what the build does. Root may have to make the
    // archive's folders, and the rights may be asked for first.
    setRefreshProcessText(QString());
    if (m_useAdminRights)
        runner->processMessage(QVFormat(QVLocalized("Waiting for administrator rights to build \"%@\"..."), m_name),
                               kOptStatusNow);
    const QString archive = getAbsoluteNewArchiveName(true);
    if (archive.isEmpty()) {
        runner->setCurrentPassword(QString());
        return fail();
    }
    const QString folder = QFileInfo(archive).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        runner->processMessage(QVFormat(QVLocalized("Failed to create folder \"%@\""), folder), kOptRunLogWindowNow);
        runner->setCurrentPassword(QString());
        return fail();
    }
    // From now until its end has listed the archive this build holds the project's lock: what it
    // writes is never taken for a file that a build of a killed program left. A lock held by
    // another program means that program's build writes into this folder.
    QString lockError;
    const platform::FileLock::Result locked =
        m_buildLock.lock(buildLockPath(), platform::FileLock::Mode::Exclusive, &lockError);
    if (locked == platform::FileLock::Result::Held) {
        reason = QVFormat(QVLocalized("another build of this project is running (%@)"), lockError);
        runner->setCurrentPassword(QString());
        return fail();
    }
    if (locked == platform::FileLock::Result::Locked) {
        removeUnlistedArchives();
        // Told before its tools write: should the program be killed now, the next start finds what
        // this build left by this name.
        QString recordError;
        if (!writeBuildRecord(QFileInfo(archive).fileName(), &recordError))
            QVFullLog(QStringLiteral("The record of the archive being built could not be written: %@"), recordError);
    }

    const bool split = m_archiveSizeLimit != 0;
    const bool encrypted = m_encryptionMethod != 0;
    // A hard-linked file's content is archived once, under the first of its names; tar stores the
    // others as links to it. A restore of a later name alone gets the content by a second pass
    // (CBHardLinkRestore.h).
    const QStringList listOptions = {QStringLiteral("--ignore-failed-read"), QStringLiteral("--no-recursion"),
                                     QStringLiteral("--null"), QStringLiteral("--no-unquote"),
                                     QStringLiteral("--verbatim-files-from"), QStringLiteral("-PT"), listPath};
    QStringList tar{CBackupContainer::m_globalBackupContainer.getTarTool()};
    std::optional<QStringList> second;
    std::optional<QStringList> third;
    if (!split && !encrypted) {
        tar << (m_useCompression ? QStringLiteral("-czvvf") : QStringLiteral("-cvvf")) << archive << listOptions;
    } else {
        tar << (m_useCompression ? QStringLiteral("-czvvf") : QStringLiteral("-cvvf")) << QStringLiteral("-")
            << listOptions;
        QStringList splitStage{CBackupContainer::splitPath(),
                               QStringLiteral("-b"),
                               QString::number(splitVolumeSize(m_archiveSizeLimit, overhead)) + QStringLiteral("000"),
                               QStringLiteral("-a"),
                               QStringLiteral("3"),
                               QStringLiteral("-"),
                               archive + QLatin1Char('.')};
        if (encrypted) {
            QStringList openssl = CBArchiveTools::opensslEncryptArguments(m_encryptionMethod);
            if (!split)
                openssl << QStringLiteral("-out") << archive;
            second = openssl;
            if (split)
                third = splitStage;
        } else {
            second = splitStage;
        }
    }
    setRefreshProcessText(QString());
    if (QVOpenQuestions::isClosing()) {
        runner->setCurrentPassword(QString());
        return fail();
    }
    m_listTakenDate = listDate;
    m_buildPipelineRunning = true;
    runner->setCurrentPassword(password);
    runner->setFullSize(double(listed));
    runner->setWarnErrorsBeforeStartUtils(m_runStatus);
    runner->startTar(tar, second, third, 0, toBuild, 0, 0, 0, CBArchivePath());
    return nextDate(int(listed));
}

// ---------------------------------------------------------------------------------------------
// End of a build

int CBackup::addArchNameWithCompletedBackup(const QString& path)
{
    if (path.isEmpty())
        return -1;
    CBArchivePath entry;
    entry.name = QFileInfo(path).fileName();
    entry.deviceType = getLocationDeviceType();
    const QString staging = m_destPath.endsWith(QLatin1Char('/')) ? m_destPath : m_destPath + QLatin1Char('/');
    if (isLocationDeviceCDRWType() && !m_destPath.isEmpty() && path.startsWith(staging)) {
        entry.pathFromMountPoint = path.mid(staging.size());
    } else {
        const ILocationPtr place = ILocation::create();
        place->setupWithPath(QFileInfo(path).absolutePath());
        entry.pathFromMountPoint = place->getPathFromMountPoint();
        entry.url = place->getURLStr();
    }
    int index = addArchPath(entry);
    m_runner->registerExternalChange(becArchiveListChanged);
    const auto info = archiveFileNameInfo(entry.name);
    if (info && info->methodPrefix == QLatin1String("full") && m_archives.size() > 1) {
        const size_t before = m_archives.size();
        deleteOldFullArchives();
        if (m_archives.size() < before)
            --index;
    }
    return index;
}

bool CBackup::postBuildProcessing(CBackupProcessController* controller, const QString& archivePath, quint8 status,
                                  bool discard)
{
    m_buildPipelineRunning = false;
    auto* runner = dynamic_cast<IBackup*>(m_runner.get());
    QString archive;
    bool found = false;
    const bool split = m_archiveSizeLimit != 0 && archivePath.endsWith(QLatin1Char('.'));
    if (split) {
        const QString base = archivePath.chopped(1);
        const QFileInfo baseInfo(base);
        const qint64 volumes =
            CBackupContainer::getExistentArchiveFilesNumber(baseInfo.fileName(), baseInfo.absolutePath(), true);
        if (volumes > 0) {
            archive = base + QLatin1Char('.') + splittedArcCountExt(quint32(volumes));
            found = true;
        }
    } else {
        archive = archivePath;
        found = !archive.isEmpty() && QFileInfo(archive).isFile();
    }
    // A build that failed records nothing: what it wrote goes, and the previous archives stay.
    if (found && (status & (wesErrors | wesFatalErrors))) {
        CBackupContainer::deleteArcFiles(archive);
        found = false;
    }
    if (found) {
        CBackupContainer::setNormalOwnerToFiles(archive, m_useAdminRights);
        if (runner)
            runner->setResultSize(CBackupContainer::getSizeOfFiles(archive));
    }

    if (discard) {
        if (found)
            CBackupContainer::deleteArcFiles(archive);
        found = false;
    } else {
        const qint32 type = getLocationDeviceType();
        if (found && !(status & (wesTerminateByUser | wesBurnErrors)) && (type == 5 || type == 2)) {
            m_runner->setInProcess(true, 5);
            const bool burnt = controller && (type == 5 ? controller->kilnarDisc(0) : controller->burnDisc(0));
            if (!burnt)
                status |= wesBurnErrors;
        }
        if ((status & wesTerminateByUser) || ((status & wesBurnErrors) && found)) {
            if (found)
                CBackupContainer::deleteArcFiles(archive);
            found = false;
        }
    }

    QString text;
    if (found) {
        m_contentChanged = true;
        setLastBuiltDate(platform::Clock::current().now());
        // Files tar could not read are not in the archive.
        if (runner)
            for (const QString& path : runner->unreadablePaths())
                if (CBackupItem* item = itemAtAbsolutePath(path)) {
                    item->m_includedToStream = false;
                    item->m_inListForBackup = false;
                }
        const int index = addArchNameWithCompletedBackup(archive);
        if (index >= 0)
            addHistoryDataForBackupArchive(quint16(index));
        setLastBackupDateToItems(m_listTakenDate.isValid() ? m_listTakenDate : platform::Clock::current().now());
        const QString catalogue = backupsCataloguePath();
        saveTo(catalogue, false);
        if (!catalogue.isEmpty() && QFileInfo::exists(catalogue)) {
            CBackupContainer::setNormalOwnerToFiles(catalogue, m_useAdminRights);
            m_changed = false;
            m_contentChanged = false;
        }
        const QString shown = split ? withoutLastExtension(QFileInfo(archive).fileName()) + QStringLiteral(".*")
                                    : QFileInfo(archive).fileName();
        text = QVFormat(status != 0 ? QVLocalized("Building of backup archive \"%@\" has been completed with warnings or errors")
                                    : QVLocalized("Building of backup archive \"%@\" has succeeded"),
                        shown) +
               QLatin1Char('\n');
    } else {
        clearListMarks(*this);
        if (status & wesTerminateByUser)
            m_runner->processMessage(QVLocalized("Terminated by user"), kOptRunStatusLogNow);
        text = QVFormat(QVLocalized("Building of backup archive \"%@\" has failed"), QFileInfo(archivePath).fileName());
        // A build that the quit ended (its rights window closed, its tools stopped) did not fail.
        const bool quit = (status & wesTerminateByUser) && QVOpenQuestions::isClosing();
        if (!quit) {
            if (!m_lastBuildFailed)
                m_changed = true;
            m_lastBuildFailed = true;
        }
    }
    m_listTakenDate = QDateTime();
    releaseBuildLock();

    if (!(status & wesTerminateByUser)) {
        // The bar at its end draws on the event loop's next turn: this is the tool's end handler.
        m_runner->setIndicatorPosition(100.0, true);
        if (found && runner)
            runner->printAnalitics();
    }
    tarRunningDown();
    m_runner->setInProcess(false, cboNone);
    doAutoUnmount();
    if (!(status & wesTerminateByUser))
        m_runner->processMessage(text, kOptRunStatusLogNow);
    return true;
}
