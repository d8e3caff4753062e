/*
 * Handles the parts of a run that meet the user or the log: asking for passwords, finding a
 * restore archive and writing the statistics. Both password methods use one shared dialog and
 * compare with the digest stored in the project. The archive search builds a path from the
 * recorded location or the mounted discs; without one it turns to the prompter, whose answer lets
 * the step go on, skips the archive or cancels the step. The counters in m_analitics are stamped,
 * printed and cleared by printAnalitics().
 */
#include "IBackup.h"

#include "CBackup.h"
#include "CBackupItem.h"
#include "CVolumeMounter.h"
#include "IBackupPrompter.h"
#include "ICommon.h"
#include "IDiskUtil.h"
#include "ILocation.h"
#include "IPasswordInputDialog.h"
#include "IPasswordMD5.h"
#include "MessageOptions.h"
#include "QVSharedCodes.h"
#include "VMVolumeInfoRec.h"

#include "platform/MountTable.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <cstring>

namespace {

// The project takes the dialog's keychain box; a box now off deletes the remembered password.
void keychainBoxRule(CBackup* backup, IPasswordInputDialog* dialog)
{
    // With the box equal to the project's setting nothing happens, so the stored password is
    // deleted only when the setting goes from on to off.
    if (!backup || dialog->isPasswordInKeychainChecked() == backup->isPasswordInKeychain())
        return;
    backup->setPasswordInKeychain(dialog->isPasswordInKeychainChecked());
    if (!backup->isPasswordInKeychain())
        backup->deleteKeychain();
}

// Marks the project changed only when the digest differs, so entering the same password again does
// not make it dirty.
void digestRule(CBackup* backup, const QString& password)
{
    quint8 sum[16];
    IBackup::stringToMd5(password, sum);
    // The length is given because a digest may contain zero bytes, where a plain C string would
    // end.
    const QByteArray digest(reinterpret_cast<const char*>(sum), 16);
    if (backup && digest != backup->passwordDigest()) {
        backup->setPasswordDigest(digest);
        backup->setChanged(true);
    }
}

bool hasPassword(const CBackup* backup)
{
    // A digest that is not 16 bytes long counts as no password, so a project with an empty one
    // gets the set dialog, not the enter dialog.
    return backup && backup->passwordDigest() != QByteArray(16, '\0') && backup->passwordDigest().size() == 16;
}

std::optional<IPasswordMD5> digestOf(const CBackup* backup)
{
    return IPasswordMD5::createWithData(backup->passwordDigest());
}

// Starts the shared dialog from the project's values, so keychainBoxRule() later compares the box
// with the setting it was given here.
void presetDialog(IPasswordInputDialog* dialog, const CBackup* backup)
{
    dialog->setTitle(backup->getName());
    dialog->setUUID(backup->getUUID());
    dialog->setPasswordInKeychain(backup->isPasswordInKeychain());
}

} // namespace

// The caller provides room for 16 bytes, exactly the length of an MD5 digest. Hashing the UTF-8
// form makes the result independent of the locale.
void IBackup::stringToMd5(const QString& text, quint8 sum[16])
{
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5);
    std::memcpy(sum, digest.constData(), 16);
}

// Without a digest the user sets a password; with one the user enters it or asks to change it. An
// empty result can also mean that there is no dialog or project, so m_backupPasswordCancelled
// tells a cancel apart.
QString IBackup::getBackupPasswordByUser()
{
    m_backupPasswordCancelled = false;
    IPasswordInputDialog* dialog = IPasswordInputDialog::sharedPasswordInputDialog();
    if (!dialog || !m_backup)
        return {};
    presetDialog(dialog, m_backup);
    if (!hasPassword(m_backup)) {
        const bool ok = dialog->executeTypeTestPasswordMD5CanChangePasswordIncrementalBackup(
            IPasswordInputDialog::kTypeSet, std::nullopt, false, false);
        QString password;
        if (ok) {
            password = dialog->password();
            digestRule(m_backup, password);
        }
        // The password was copied out first, because the dialog drops it here on either outcome.
        // The keychain box is applied after a cancel too.
        dialog->forgetPassword();
        keychainBoxRule(m_backup, dialog);
        m_backupPasswordCancelled = !ok;
        return ok ? password : QString();
    }
    // The third argument permits a password change, which comes back as ok with an empty password;
    // the restore method passes false.
    const bool ok = dialog->executeTypeTestPasswordMD5CanChangePasswordIncrementalBackup(
        IPasswordInputDialog::kTypeEnter, digestOf(m_backup), true, m_backup->backupMethod() == bmIncremental);
    if (!ok) {
        dialog->forgetPassword();
        keychainBoxRule(m_backup, dialog);
        m_backupPasswordCancelled = true;
        return {};
    }
    QString password = dialog->password();
    dialog->forgetPassword();
    if (!password.isEmpty()) {
        digestRule(m_backup, password);
        keychainBoxRule(m_backup, dialog);
        return password;
    }
    // An empty answer: the user chose to change the password.
    keychainBoxRule(m_backup, dialog);
    // The box rule ran just before, so the second dialog starts with the box as the user left it
    // in the first.
    presetDialog(dialog, m_backup);
    if (!dialog->executeTypeTestPasswordMD5CanChangePasswordIncrementalBackup(IPasswordInputDialog::kTypeSet,
                                                                              std::nullopt, false, false)) {
        // Cancelling the second dialog cancels the whole request. The old digest stays, since
        // digestRule() has not run.
        dialog->forgetPassword();
        keychainBoxRule(m_backup, dialog);
        m_backupPasswordCancelled = true;
        return {};
    }
    password = dialog->password();
    dialog->forgetPassword();
    digestRule(m_backup, password);
    // The archives made with the old password no longer continue: the next one is complete.
    m_backup->resetLocationInBackup();
    // This and the reset above also happen when the old password was typed again, although
    // digestRule() then changes nothing.
    m_backup->clearLastBackupDate();
    keychainBoxRule(m_backup, dialog);
    return password;
}

// Unlike the backup method, this never changes the stored digest or the cancelled flag: a cancel
// shows only as an empty result.
QString IBackup::getRestorePasswordByUser()
{
    IPasswordInputDialog* dialog = IPasswordInputDialog::sharedPasswordInputDialog();
    if (!dialog || !m_backup)
        return {};
    presetDialog(dialog, m_backup);
    const bool ok = dialog->executeTypeTestPasswordMD5CanChangePasswordIncrementalBackup(
        IPasswordInputDialog::kTypeEnter, digestOf(m_backup), false, false);
    const QString password = ok ? dialog->password() : QString();
    dialog->forgetPassword();
    keychainBoxRule(m_backup, dialog);
    return password;
}

// Returns the path to read, or an empty string when the user skips or cancels; firstStepStatus()
// then holds wesWarnings or wesTerminateByUser. With existingVerify false a path built from the
// location is returned without looking whether the file exists.
QString IBackup::getRestoreArchiveName(bool existingVerify, const CBArchivePath& location)
{
    // Without a URL there is no volume to look for: the name is all there is.
    if (location.deviceType != 2 && location.deviceType != 5 && !location.url.isEmpty()) {
        ILocationPtr place = ILocation::create();
        place->setURLStr(location.url);
        place->setPathFromMountPoint(location.pathFromMountPoint);
        place->setDeviceType(location.deviceType);
        // A URL that gave no path earlier is not mounted automatically again, so further archives
        // at the same place do not repeat the failed attempt. This has to be set before prepare().
        place->setAutomount(!isStrURLInRrestoreNoMountableArchiveURLs(location.url));
        place->setMountPoint(QString());
        place->prepare();
        const QString fullPath = place->getFullPath();
        if (!fullPath.isEmpty()) {
            // A full path /mnt/nas/jobs and the name a.tar give /mnt/nas/jobs/a.tar.
            const QString candidate = QDir(fullPath).filePath(location.name);
            if (!existingVerify || QFileInfo::exists(candidate))
                return candidate;
        } else {
            // Only a location without any path is remembered. One that was reached but lacks the
            // file leads to the question below and may still be mounted for the next archive.
            setRrestoreNoMountableArchiveURL(location.url);
        }
    } else if (location.deviceType == 2 || location.deviceType == 5) {
        // For a disc the path below the mount point is the archive file's own.
        const QString onDisc = getRestoreArchiveNameForCD(location.pathFromMountPoint, existingVerify);
        if (!onDisc.isEmpty())
            return onDisc;
    }

    QString path = location.name;
    switch (getArchiveNameByUser(&path)) {
    case 0:
        return path;
    case 1:
        // The user chose to go on without this archive: the restore goes on and says it is partial.
        firstStepStatus() |= wesWarnings;
        if (!cmdVector.empty())
            cmdVector.front().expectedMembers = -1;
        processMessage(tr("Archive \"%1\" was not found and is skipped: the restore leaves out what it holds "
                          "and is partial")
                           .arg(QFileInfo(location.name).fileName()),
                       kOptRunLogWindowNow);
        return {};
    default:
        break;
    }
    firstStepStatus() |= wesTerminateByUser;
    // Cancelling drops the rest of the step's group.
    if (cmdVector.size() > 1 && !(cmdVector.front().processAttributes & kTaskLastOfGroup)) {
        while (cmdVector.size() > 1) {
            // Read before the erase, which moves the following step into slot 1. The front step,
            // the current one, stays: from A, B, C (last of group), D the loop removes B and C and
            // keeps D.
            const bool last = cmdVector[1].processAttributes & kTaskLastOfGroup;
            cmdVector.erase(cmdVector.begin() + 1);
            // Goes down once for each dropped step, but not below zero.
            if (CBackup::m_nTarRunning > 0)
                --CBackup::m_nTarRunning;
            if (last)
                break;
        }
    }
    return {};
}

// Prefers a disc on which the file exists, then the path it would have on the first disc, then the
// bare path from the root, so the result is never empty.
QString IBackup::getRestoreArchiveNameForCD(const QString& path, bool)
{
    CVolumeMounter mounter;
    platform::MountTable table;
    platform::MountReadOptions options;
    // Only the mount point, file system type and read-only flag are used below, so sizes and
    // devices are not read.
    options.sizes = false;
    options.devices = false;
    const bool tableRead = table.load(options);
    // A disc's own file system mounted read-only is a disc too, also when it comes from an image file
    // (a loop mount, or fuseiso where the kernel has no driver for it).
    const auto holdsDisc = [&](const QString& mountPoint) {
        // If the table could not be read, no mount passes this test and only the removable,
        // unwritable check finds discs.
        const std::optional<platform::MountInfo> mount = tableRead ? table.findByMountPoint(mountPoint) : std::nullopt;
        return mount && mount->readOnly
               && (mount->fsType == QLatin1String("iso9660") || mount->fsType == QLatin1String("udf")
                   || mount->fsType == QLatin1String("fuse.fuseiso"));
    };
    // QDir::filePath() returns an absolute path unchanged, which would lose the mount point.
    // Without its slash, /Jobs/a.tar on /media/cd becomes /media/cd/Jobs/a.tar.
    const QString below = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    // With more than one disc in the drives, the one that holds the archive; else the first disc.
    QString firstDisc;
    for (const QString& mountPoint : IDiskUtil::mountPointList(19)) {
        VMVolumeInfoRec info;
        if (!mounter.getVolumeInfo(mountPoint, info) || info.mountPoint.isEmpty())
            continue;
        // A removable volume that can be written, such as a normal USB stick, fails the first test
        // and is passed over unless holdsDisc() accepts it.
        if (!(info.Removable && !info.Writable) && !holdsDisc(info.mountPoint))
            continue;
        const QString candidate = QDir(info.mountPoint).filePath(below);
        if (QFileInfo::exists(candidate))
            return candidate;
        if (firstDisc.isEmpty())
            firstDisc = candidate;
    }
    if (!firstDisc.isEmpty())
        return firstDisc;
    return QStringLiteral("/") + below;
}

// Returns 0 when the path is usable, 1 when the user skips the archive and 2 for a cancel, a null
// path or no installed prompter. The string behind path is changed only when the user chose
// something.
int IBackup::getArchiveNameByUser(QString* path)
{
    if (!path)
        return 2;
    // A bare name is never looked up in whatever folder we run in.
    if (QFileInfo(*path).isAbsolute() && QFileInfo::exists(*path))
        return 0;
    IBackupPrompter* prompter = IBackupPrompter::shared();
    if (!prompter)
        return 2;
    const QString fileName = QFileInfo(*path).fileName();
    IBackupPrompter::OpenRequest request;
    request.fileName = *path;
    request.notFoundText = tr("File \"%1\" has not found.").arg(fileName);
    request.prompt = tr("Archive file \"%1\" not found, choose its location").arg(fileName);
    request.buttonTitle = tr("Choose");
    // For a bare name this is the process's current folder, used only as the place where the
    // dialog opens.
    request.startFolder = QFileInfo(*path).absolutePath();
    const IBackupPrompter::OpenAnswer answer = prompter->chooseArchiveFile(request);
    switch (answer.answer) {
    // A chosen folder gets the wanted file name appended: /mnt/b for a.tar becomes /mnt/b/a.tar. A
    // chosen file is taken as it is, even under another name.
    case IBackupPrompter::Answer::Chosen:
        *path = QFileInfo(answer.path).isDir() ? QDir(answer.path).filePath(fileName) : answer.path;
        return 0;
    case IBackupPrompter::Answer::Skipped:
        return 1;
    case IBackupPrompter::Answer::Cancelled:
        break;
    }
    return 2;
}

// A null string empties the list, after which each URL may be mounted automatically again. Other
// strings are added once; an empty but non-null one does not clear the list.
void IBackup::setRrestoreNoMountableArchiveURL(const QString& url)
{
    m_restoreNoMountableListMade = true;
    if (url.isNull()) {
        _restoreNoMountableArchiveURLs.clear();
        return;
    }
    if (!_restoreNoMountableArchiveURLs.contains(url))
        _restoreNoMountableArchiveURLs << url;
}

bool IBackup::isStrURLInRrestoreNoMountableArchiveURLs(const QString& url) const
{
    return _restoreNoMountableArchiveURLs.contains(url);
}

// Looks only at the project's direct children; items that are excluded or whose path no longer
// exists get no line.
void IBackup::printStartStatisticToLog()
{
    if (!m_backup)
        return;
    processMessage(m_backup->isProcessingBySchedule() ? tr("Started by scheduler") : tr("Started by user"),
                   kOptRunFullLogNow);
    for (qsizetype i = 0; i < m_backup->count(); ++i) {
        CBackupItem* item = m_backup->childAt(i);
        if (!item || !item->isIncluded())
            continue;
        const QString path = item->getAbsolutePath();
        if (!QFileInfo::exists(path))
            continue;
        ILocationPtr source = ILocation::create();
        source->setupWithPath(path);
        QString sourceName = QFileInfo(source->getPathFromMountPoint()).fileName();
        // The root of a volume has no last path part, so the display name takes its place.
        if (sourceName.isEmpty())
            sourceName = source->getDisplayName();
        processMessage(tr("Source \"%1\" Info: %2").arg(sourceName, infoTextForLocation(source.get())),
                       kOptRunFullLogNow);
    }
    processMessage(tr("Destination Volume Info: %1").arg(infoTextForLocation(&m_backup->location())),
                   kOptRunFullLogNow);
}

void IBackup::clearAnalitics() { m_analitics = IBackupAnalitics(); }

void IBackup::setBeginningDateToNow() { m_analitics.beginingDate = QDateTime::currentDateTimeUtc(); }

void IBackup::setEndingDateToNow() { m_analitics.endingDate = QDateTime::currentDateTimeUtc(); }

// A negative duration, as after the clock was set back, counts as zero. 3725 seconds give 1 hour,
// 125 / 60 = 2 minutes and 3725 - 3600 - 120 = 5 seconds; below 3600 the hour is left out.
QString IBackup::durationText(qint64 seconds)
{
    const qint64 d = std::max<qint64>(0, seconds);
    const qint64 h = d / 3600;
    const qint64 m = (d % 3600) / 60;
    const qint64 s = d - 3600 * h - 60 * m;
    if (d >= 3600)
        return tr("%1 hour %2 min %3 sec").arg(h).arg(m).arg(s);
    return tr("%1 min %2 sec").arg(m).arg(s);
}

// Call it once at the end of a run: it sets the ending date itself and clears the counters, so a
// second call would report an empty run.
QStringList IBackup::printAnalitics()
{
    QStringList lines;
    setEndingDateToNow();
    lines << QStringLiteral("%1 %2:").arg(name(), tr("backup summary"));
    if (m_analitics.warningCount > 0)
        lines << QStringLiteral("%1: %2").arg(tr("Warnings")).arg(m_analitics.warningCount);
    // Without an earlier setBeginningDateToNow() there is no valid start, and the duration is
    // shown as zero.
    const qint64 duration = m_analitics.beginingDate.isValid()
        ? m_analitics.beginingDate.secsTo(m_analitics.endingDate)
        : 0;
    lines << QStringLiteral("%1: %2").arg(tr("Duration"), durationText(duration));
    // Each arg() fills the lowest marker left, so the calls must keep this order. 3 folders and 40
    // files are shown as 43 items.
    lines << QStringLiteral("%1: %2 (%3) - %4 %5, %6 %7")
                 .arg(tr("Archived items"))
                 .arg(m_analitics.procFolderCount + m_analitics.procFileCount)
                 .arg(ICommon::spaceToString(double(m_analitics.procSize)))
                 .arg(m_analitics.procFolderCount)
                 .arg(tr("folders"))
                 .arg(m_analitics.procFileCount)
                 .arg(tr("files"));
    const QString resultSize = ICommon::spaceToString(double(m_analitics.resultSize));
    // The test for procSize keeps the division from a zero divisor. 250 bytes out of 1000 print as
    // 25.00 %.
    if (m_backup && m_backup->useCompression() && m_analitics.procSize > 0)
        lines << QStringLiteral("%1: %2 (%3 % %4)")
                     .arg(tr("Resulting size"), resultSize)
                     .arg(double(m_analitics.resultSize) * 100.0 / double(m_analitics.procSize), 0, 'f', 2)
                     .arg(tr("of original size"));
    else
        lines << QStringLiteral("%1: %2").arg(tr("Resulting size"), resultSize);
    // Stays zero without a project, and a zero total drops the line below along with its division.
    // 5 processed files out of 200 give 2.50%.
    m_analitics.totalFileCount = m_backup ? quint64(m_backup->computeTotalFileCount()) : 0;
    if (m_backup && m_backup->backupMethod() == bmIncremental && m_analitics.totalFileCount > 0)
        lines << QStringLiteral("%1: %2% (%3 %4 %5)")
                     .arg(tr("Modified or added files"))
                     .arg(double(m_analitics.procFileCount) * 100.0 / double(m_analitics.totalFileCount), 0, 'f', 2)
                     .arg(m_analitics.procFileCount)
                     .arg(tr("out of"))
                     .arg(m_analitics.totalFileCount);
    for (const QString& line : lines)
        processMessage(line, kOptRunLogWindowNow);
    // The lines are already built as text, so clearing here loses nothing and the next run counts
    // from zero.
    clearAnalitics();
    return lines;
}
