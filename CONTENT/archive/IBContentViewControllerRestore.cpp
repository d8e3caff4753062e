// The restore sheet of IBContentViewController: the archive list, the archive marks of the rows,
// and what a restore button hands to the container's restore queue.
#include "IBContentViewController.h"

#include "CBArchiveFileName.h"
#include "CBackup.h"
#include "CBackupContainer.h"
#include "CBackupItem.h"
#include "IArchiveWindowHost.h"
#include "IBackup.h"

#include "CVolumeMounter.h"
#include "IDiskUtil.h"
#include "ILocation.h"
#include "QVFormat.h"
#include "ICommon.h"
#include "CBFileNameCodec.h"

#include "platform/ProcessRunner.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace {

// Null without a project, and also when the project's runner is not an IBackup, so the caller has
// one pointer to test.
IBackup* runnerOf(CBackup* project) { return project ? dynamic_cast<IBackup*>(&project->runner()) : nullptr; }

// Read from the name alone: a name that does not parse, the empty one included, counts as not
// incremental.
bool isIncremental(const QString& archiveName)
{
    const auto info = archiveFileNameInfo(archiveName);
    return info && info->methodPrefix == QLatin1String("incr");
}

// A regular file of tar's verbose listing, "-rw-r--r-- owner/group size date time name": its name
// (the rest of the line after one blank) and size. Anything else lists no file.
bool listedFile(const QByteArray& line, QByteArray* name, quint64* size)
{
    // The type letter opens the line: "d" (folder) and "l" (link) lines stop here, as does the
    // empty piece behind the last line break.
    if (!line.startsWith('-'))
        return false;
    qsizetype at = 0;
    QByteArray sizeField;
    // Steps over mode, owner/group, size, date and time. Runs of blanks are skipped because tar
    // pads the size column. For "-rw-r--r-- a/b   120 2024-01-02 10:00 x.txt" field 2 is "120",
    // and the loop ends on the blank before "x.txt".
    for (int field = 0; field < 5; ++field) {
        while (at < line.size() && line.at(at) == ' ')
            ++at;
        const qsizetype start = at;
        while (at < line.size() && line.at(at) != ' ')
            ++at;
        if (start == at)
            return false;
        if (field == 2)
            sizeField = line.mid(start, at - start);
    }
    bool number = false;
    *size = sizeField.toULongLong(&number);
    // Needs at least one character of name after the blank. Only that one blank is dropped, so a
    // name that itself starts with blanks keeps them.
    if (!number || at + 1 >= line.size())
        return false;
    *name = line.mid(at + 1);
    return true;
}

// Every mounted volume whose facts can be read.
constexpr qint32 kReadableVolumes = 19;

// One name per archive in the project's order, so a position here is the archive's index;
// refreshBackupArchives() looks names up by tag on that ground.
QStringList archiveNamesOf(const CBackup* project)
{
    QStringList names;
    if (project)
        for (const CBArchivePath& entry : project->archives())
            names << entry.name;
    return names;
}

} // namespace

// False, with nothing changed, when the project or its runner is missing. Otherwise the order
// counts: the runner is set first because changeBackupArchive(), also called from within
// fillBackupArchives(), takes its project from it.
bool IBContentViewController::showRestoreDetailsScheetForBackup(CBackup* project)
{
    IBackup* runner = runnerOf(project);
    if (!project || !runner)
        return false;
    // The project's setting and the box's flag are reset together, so that each opening starts
    // with history data in use and the two agree.
    project->setUseHistoryData(true);
    m_notUseHistoryData = false;
    m_iBackup = runner;
    fillBackupArchives();
    if (project->loadLevel() != cbllFull) {
        project->reload();
        fillTopBackupContent(true);
        runner->registerExternalChange(becItemsChanged);
    }
    fullReloadContentData(runner);
    // fillBackupArchives() already made this choice, but before the catalogue may have been
    // reloaded. Making it again reads m_firstArchiveRecordingKinds from the items as they are now.
    changeBackupArchive(m_chosenArchive);
    m_fromSelectedArchive = false;
    validateControls();
    return true;
}

// Lists the archives from the last index down, so the newest entry stands at position 0. The tag
// keeps the index in the project's archives. Positions cannot be turned into indexes by counting,
// as unparsable names are left out: with archives 0, 1, 2 and an unreadable name at 1, the tags
// are 2, 0.
void IBContentViewController::fillBackupArchives()
{
    m_archives.clear();
    m_chosenArchive = -1;
    CBackup* project = currentBackup();
    m_listedProject = project;
    // What refreshBackupArchives() later compares with; it must be taken at the same moment as the
    // entries, whose tags are indexes into it.
    m_listedArchiveNames = archiveNamesOf(project);
    if (!project) {
        m_btnRestoreEnabled = false;
        emit restoreControlsChanged();
        return;
    }
    // Stays empty when the destination cannot be prepared or read. No entry is then marked
    // "(N/A)", since nothing could be checked there.
    QString destination;
    if (project->location().prepare() && project->location().isValidForRead())
        destination = project->getAbsolutePathName(false, false);
    const auto& entries = project->archives();
    for (int i = int(entries.size()) - 1; i >= 0; --i) {
        const auto info = archiveFileNameInfo(entries[size_t(i)].name);
        if (!info)
            continue;
        // The precision pads with zeros: 7 March 2024, 9:05:00 becomes "2024-03-07 09:05:00".
        const QString date = QString::asprintf("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", info->year, info->month, info->day,
                                               info->hour, info->minute, info->second);
        QString title = isArchiveFileSplited(entries[size_t(i)].name)
                            ? QStringLiteral("%1: %2 %3").arg(info->methodPrefix, date, QVLocalized("multi-volume"))
                            : QStringLiteral("%1: %2").arg(info->methodPrefix, date);
        // Not available only when its files are neither in the destination folder nor where it was made.
        if (!destination.isEmpty() && !QFileInfo::exists(archiveFirstFile(destination, entries[size_t(i)].name))
            && !isArchiveFileAccessible(i, project))
            title = QStringLiteral("(N/A) ") + title;
        m_archives.append({title, i});
    }
    // Decided before the placeholder goes in; afterwards the list is no longer empty and the
    // button would be enabled with nothing to restore.
    m_btnRestoreEnabled = !m_archives.isEmpty();
    if (m_archives.isEmpty())
        m_archives.append({QVLocalized("Not found"), -1});
    // Set here as well because changeBackupArchive() stores the position only when a runner
    // supplies a project.
    m_chosenArchive = 0;
    changeBackupArchive(0);
}

QString IBContentViewController::archiveFirstFile(const QString& folder, const QString& name)
{
    // The first volume of a split archive stands for the set.
    const QString file = isArchiveFileSplited(name) ? withoutLastExtension(name) + QStringLiteral(".aaa") : name;
    // Without a folder the bare file name comes back, which isArchiveFileAccessible() uses to
    // build its own paths.
    return folder.isEmpty() ? file : folder + QLatin1Char('/') + file;
}

// Answers false without a project, for a project other than the listed one, and when the names are
// the same in the same order. The chosen name has to be fetched before the refill, which replaces
// both the entries and the names their tags point into.
bool IBContentViewController::refreshBackupArchives()
{
    CBackup* project = currentBackup();
    if (!project || project != m_listedProject || archiveNamesOf(project) == m_listedArchiveNames)
        return false;
    // The tags are indexes of the list as it was filled.
    const QString chosenName =
        hasSelectedArchive() ? m_listedArchiveNames.value(m_archives.at(m_chosenArchive).tag) : QString();
    // The refill chooses position 0. With archives a, b, c and b chosen (position 1), a new d puts
    // b at position 2, and the loop below moves the choice there. If b is gone, the choice stays
    // at position 0.
    fillBackupArchives();
    // The archive chosen before, found by its name (a removed archive moves the indexes).
    for (int position = 0; !chosenName.isEmpty() && position < m_archives.size(); ++position) {
        const int tag = m_archives.at(position).tag;
        // The placeholder's tag of -1 fails the first test, so it never reaches the archives.
        if (tag >= 0 && tag < int(project->archives().size()) && project->archives()[size_t(tag)].name == chosenName) {
            if (position != m_chosenArchive)
                changeBackupArchive(position);
            break;
        }
    }
    return true;
}

// Looks for the archive where its own entry says it was made, not in the project's present
// destination. The device type decides how the recorded folder becomes a path; a type without a
// case counts as not accessible.
bool IBContentViewController::isArchiveFileAccessible(int archiveIndex, CBackup* project) const
{
    if (!project || archiveIndex < 0 || archiveIndex >= int(project->archives().size()))
        return false;
    const CBArchivePath& entry = project->archives()[size_t(archiveIndex)];
    const QString file = archiveFirstFile(QString(), entry.name);
    const QString folder = entry.pathFromMountPoint;
    // Puts one slash between the parts whether or not they bring their own: "/Volumes/D" and
    // "/Backups" give "/Volumes/D/Backups".
    auto join = [](QString a, const QString& b) {
        if (!a.endsWith(QLatin1Char('/')))
            a += QLatin1Char('/');
        return a + (b.startsWith(QLatin1Char('/')) ? b.mid(1) : b);
    };
    switch (entry.deviceType) {
    case 0:
        return QFileInfo::exists(join(join(QStringLiteral("/"), folder), file));
    case 1:
    case 2:
    case 5:
        // The recorded folder is relative to a mount point, so it is tried under each mounted
        // volume until one fits. Type 1 asks for the archive's file; types 2 and 5 ask only for
        // the folder.
        for (const QString& mountPoint : IDiskUtil::mountPointList(kReadableVolumes)) {
            VMVolumeInfoRec info;
            if (!sharedVolumeMounter().getVolumeInfo(mountPoint, info))
                continue;
            const QString where = join(mountPoint, folder);
            if (QFileInfo::exists(entry.deviceType == 1 ? join(where, file) : where))
                return true;
        }
        return false;
    case 6: {
        ILocationPtr location = ILocation::create();
        location->setURLStr(entry.url);
        location->setPathFromMountPoint(folder);
        location->setDeviceType(6);
        location->setAutomount(true);
        location->setMountPoint(QString());
        location->prepare();
        // An empty path after prepare() means the location could not be reached, and the archive
        // counts as not accessible.
        const QString full = location->getFullPath();
        return !full.isEmpty() && QFileInfo::exists(join(full, file));
    }
    default:
        return false;
    }
}

// Also the key of m_memberSizes and m_listingArchives, so readers and writers of both must build
// it here. Empty when there is no project, no such index or no destination folder.
QString IBContentViewController::archiveFilePath(int index) const
{
    CBackup* project = currentBackup();
    if (!project || index < 0 || size_t(index) >= project->archives().size())
        return QString();
    const QString folder = project->getAbsolutePathName(false, false);
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + project->archives()[size_t(index)].name;
}

// Walks down from the chosen archive and stops at the first that has the item. With a run starting
// at 3, archive 5 chosen and an item in 3 and 4, the answer is 4; with m_fromSelectedArchive set
// only 5 is asked and the answer is -1.
int IBContentViewController::holdingArchive(const CBackupItem* item) const
{
    CBackup* project = currentBackup();
    if (!item || !project || project->selectedArchive().isEmpty())
        return -1;
    const int chosen = project->selectedArchiveIndex();
    // An incremental chain restores each item from the newest archive of the chain that holds it.
    const int first = isIncremental(project->selectedArchive()) && !m_fromSelectedArchive
                          ? std::min(project->firstArchiveOfSelectedRun(), chosen)
                          : chosen;
    // The lower bound of 0 keeps a negative index out of the quint16 cast, where it would wrap to
    // a large archive number. A negative choice runs no round and gives -1.
    for (int index = chosen; index >= std::max(first, 0); --index)
        if (item->isInsertedInArchive(quint16(index)))
            return index;
    return -1;
}

QVariant IBContentViewController::restoreDateValue(const CBackupItem* item) const
{
    // When the archive that holds the item's version was built: the stamp of its name.
    CBackup* project = currentBackup();
    const int index = holdingArchive(item);
    if (project && index >= 0 && size_t(index) < project->archives().size())
        if (const auto info = archiveFileNameInfo(project->archives()[size_t(index)].name))
            if (const QDateTime built = info->wallClock(); built.isValid())
                return ICommon::generalStringFromDateTime(built);
    // Reached when no archive of the choice holds the item, or when the archive's name carries no
    // valid time.
    return QStringLiteral("--");
}

// Must give the same spelling as the keys readMemberSizesOfChosenArchives() stores, or the lookups
// miss. Long-path archives hold absolute paths, so "/Users/a/x" is looked up as "Users/a/x". The
// item must not be null.
QString IBContentViewController::listedMemberName(const CBackupItem* item, int index) const
{
    CBackup* project = currentBackup();
    if (!project || index < 0 || size_t(index) >= project->archives().size())
        return QString();
    QString member = CBackup::isArchiveFileLongPath(project->archives()[size_t(index)].name) ? item->getAbsolutePath()
                                                                                             : item->getPath();
    while (member.startsWith(QLatin1Char('/')))
        member.remove(0, 1);
    return member;
}

// Asks the strongest evidence first: tar's listing, then the catalogue's folder mark for that
// archive, then today's kind. While a listing is still running or could not be made, the later
// steps answer.
bool IBContentViewController::restoreShowsFolder(const CBackupItem* item) const
{
    CBackup* project = currentBackup();
    const int index = holdingArchive(item);
    if (!project || index < 0)
        return item->isFolder();
    // A regular file of tar's listing is a file there, whatever it is today.
    const auto listed = m_memberSizes.constFind(archiveFilePath(index));
    if (listed != m_memberSizes.cend() && listed->contains(listedMemberName(item, index)))
        return false;
    // If kinds are recorded from archive 4 on, an item without a mark in archive 6 is shown as a
    // file, while one in archive 2 proves nothing and falls back to today's kind.
    if (CBackup::isHeldAsFolder(*item, quint16(index)))
        return true;
    // An archive that records kinds and marks no folder here holds something else.
    if (m_firstArchiveRecordingKinds >= 0 && m_firstArchiveRecordingKinds <= index)
        return false;
    return item->isFolder();
}

// Bundles and folders get a kind text rather than a size. For a file, the size tar listed comes
// first, then the catalogue's size where it can still be that archive's, and otherwise "--".
QVariant IBContentViewController::restoreSizeValue(const CBackupItem* item) const
{
    const bool bundle = item->attributes() & cbiaBundle;
    const bool folder = restoreShowsFolder(item);
    if (bundle || folder)
        return ICommon::fileKindOrSizeString(bundle, folder, item->size());
    CBackup* project = currentBackup();
    const int index = holdingArchive(item);
    if (!project || index < 0 || size_t(index) >= project->archives().size())
        return QStringLiteral("--");
    const auto listed = m_memberSizes.constFind(archiveFilePath(index));
    // A finished listing that lacks the name does not end the search; the catalogue is still asked
    // below.
    if (listed != m_memberSizes.cend()) {
        if (const auto size = listed->constFind(listedMemberName(item, index)); size != listed->cend())
            return ICommon::fileKindOrSizeString(false, false, *size);
    }
    // Not listed: the catalogue's size is that archive's only when no later archive took the item,
    // and it is a file's size only when the item is a file today.
    if (item->isFolder())
        return QStringLiteral("--");
    // With six archives and the item held by 3, archives 4 and 5 are checked: if either took the
    // item again, the catalogue's size may belong to that newer version.
    for (size_t later = size_t(index) + 1; later < project->archives().size(); ++later)
        if (item->isInsertedInArchive(quint16(later)))
            return QStringLiteral("--");
    return ICommon::fileKindOrSizeString(false, false, item->size());
}

// Starts one tar process per archive not yet listed and returns without waiting. Until a listing
// arrives the rows show what the catalogue knows; each finished one emits rowsChanged() to redraw
// them.
void IBContentViewController::readMemberSizesOfChosenArchives()
{
    CBackup* project = currentBackup();
    if (!m_restoreMode || !project || project->selectedArchive().isEmpty())
        return;
    const int chosen = project->selectedArchiveIndex();
    // Unlike holdingArchive(), this takes the whole run even when m_fromSelectedArchive is set, so
    // switching that box needs only a redraw and no new listing.
    const int first = isIncremental(project->selectedArchive()) ? std::min(project->firstArchiveOfSelectedRun(), chosen)
                                                                : chosen;
    for (int index = chosen; index >= std::max(first, 0); --index) {
        const QString path = archiveFilePath(index);
        const auto info = archiveFileNameInfo(project->archives()[size_t(index)].name);
        // tar lists a plain or compressed archive by itself; an encrypted or split one needs the
        // restore's pipeline, and keeps the catalogue's sizes.
        if (path.isEmpty() || !info || !info->encryptExt.isEmpty() || !info->splitExt.isEmpty()
            || m_memberSizes.contains(path) || m_listingArchives.contains(path) || !QFileInfo(path).isFile())
            continue;
        // The verbose form carries the type letter and size listedFile() parses. Literal quoting
        // leaves names unescaped; an escaped name would not match the catalogue's.
        platform::ProcessRequest listing(CBackupContainer::m_globalBackupContainer.getTarTool(),
                                         {QStringLiteral("--list"), QStringLiteral("--verbose"),
                                          QStringLiteral("--quoting-style=literal"), QStringLiteral("--file"), path});
        std::unique_ptr<platform::Process> process = platform::ProcessRunner::start(listing);
        if (!process)
            continue;
        // Marks the archive as being listed, so choosing it again meanwhile starts no second tar.
        // An archive whose process did not start is not marked and is tried again at the next
        // choice.
        m_listingArchives.insert(path);
        // The controller can be destroyed while tar still runs; the guarded pointer is then null
        // and the result is dropped.
        QPointer<IBContentViewController> self(this);
        platform::ProcessRunner::collect(std::move(process), [self, path](const platform::RunResult& run) {
            if (!self)
                return;
            // Taken out before the result is judged, so that a failed listing can be tried again
            // when the archive is next chosen.
            self->m_listingArchives.remove(path);
            // A listing that tar did not finish is no list of the archive.
            if (!run.success())
                return;
            QHash<QString, quint64> sizes;
            for (const QByteArray& line : run.out.split('\n')) {
                QByteArray name;
                quint64 size = 0;
                // Absolute names are kept whole (-P): matched without their leading "/".
                if (listedFile(line, &name, &size)) {
                    while (name.startsWith('/'))
                        name.remove(0, 1);
                    // If a name occurs twice in the archive the later size replaces the earlier
                    // one, just as the later member wins when tar extracts.
                    sizes.insert(fileNameFromBytes(name), size);
                }
            }
            self->m_memberSizes.insert(path, sizes);
            emit self->rowsChanged();
        });
    }
}

// A position out of range, or a missing project, leaves the choice as it was; the steps after the
// test still run, so rows and buttons are brought up to date either way.
void IBContentViewController::changeBackupArchive(int position)
{
    CBackup* project = m_iBackup ? m_iBackup->getBackup() : nullptr;
    if (project && position >= 0 && position < m_archives.size()) {
        m_chosenArchive = position;
        const int tag = m_archives.at(position).tag;
        if (tag != -1) {
            project->setSelectedArchiveIndex(tag);
            if (!project->selectedArchive().isEmpty())
                project->setSelectedArchive(project->selectedArchive());
        } else {
            // The placeholder was chosen: with no archive name in the project, the marks, listings
            // and restore buttons all treat the choice as none.
            project->setSelectedArchive(QString());
        }
    }
    // Must be set before rowsChanged(), because the redraw asks restoreShowsFolder(), which reads
    // it.
    m_firstArchiveRecordingKinds = project ? project->firstArchiveRecordingKinds(int(project->archives().size()) - 1) : -1;
    readMemberSizesOfChosenArchives();
    emit rowsChanged();
    validateControls();
}

// A valid position is not enough: the "Not found" entry sits at position 0 with tag -1.
bool IBContentViewController::hasSelectedArchive() const
{
    return m_chosenArchive >= 0 && m_chosenArchive < m_archives.size() && m_archives.at(m_chosenArchive).tag != -1;
}

// Outside restore mode the answer is all false and nothing is stored or signalled, but the main
// window is still told of the selection.
IBContentViewController::RestoreControls IBContentViewController::validateControls()
{
    RestoreControls controls;
    if (m_restoreMode) {
        CBackup* project = currentBackup();
        // The project's archive and the list's choice must both be there, and no archive contents
        // may be being read. Restoring the selection also needs a selected row.
        if (project && !project->selectedArchive().isEmpty() && hasSelectedArchive() && !m_retrievingInfo) {
            controls.restoreSelected = m_selectedRowCount > 0;
            controls.restoreAll = true;
        }
        // Does not depend on m_retrievingInfo, so the box stays visible while the buttons wait.
        controls.fromSelectedArchiveVisible = project && isIncremental(project->selectedArchive());
        m_controls = controls;
        emit restoreControlsChanged();
    }
    IArchiveWindowHost::shared().contentSelectionDidChange();
    return controls;
}

QVariant IBContentViewController::restoreLocationValue(IBackupItem* node) const
{
    CBackup* project = currentBackup();
    if (!project || project->selectedArchive().isEmpty())
        return QString();
    bool located;
    // Asked of every row the sheet draws: the archive's name is read once per archive chosen.
    if (project->selectedArchive() != m_locationArchiveName) {
        m_locationArchiveName = project->selectedArchive();
        m_locationArchiveIncremental = isIncremental(m_locationArchiveName);
    }
    // Follows the same choice as holdingArchive(): the run up to the chosen archive for an
    // incremental one, otherwise the chosen archive alone.
    if (m_locationArchiveIncremental && !m_fromSelectedArchive)
        located = node->isLocatedInBackupsLo(project->firstArchiveOfSelectedRun(), project->selectedArchiveIndex());
    else
        located = node->isLocatedInBackup(project->selectedArchiveIndex());
    return IBackupItem::getLocatedInBackupImage(located);
}

bool IBContentViewController::restoreButton(int buttonTag, int targetTag, const QList<IBackupItem*>& selectedRows)
{
    // Done for every button, cancel included, so that no archive URL from an earlier restore stays
    // with the runner.
    if (IBackup* runner = currentRunner())
        runner->setRrestoreNoMountableArchiveURL(QString());
    if (buttonTag == 0) {
        emit restoreSheetEnded();
        return true;
    }
    // Original places: the sheet ends before the restore is requested. An empty target folder
    // stands for these places, and passing no list asks for the whole project.
    if (targetTag == 2) {
        emit restoreSheetEnded();
        if (buttonTag == 2)
            restoreSelectionToOriginal(selectedRows);
        else
            IArchiveWindowHost::shared().restoreSelectedBackups(QString(), std::nullopt, m_fromSelectedArchive);
        return true;
    }
    if (targetTag == 1)
        return restoreButtonAction(buttonTag, selectedRows);
    // An unknown target starts nothing and leaves the sheet open.
    return false;
}

bool IBContentViewController::restoreButtonAction(int buttonTag, const QList<IBackupItem*>& selectedRows)
{
    ArchiveOpenRequest request;
    request.prompt = QVLocalized("Choose folder to restore the backup to");
    request.buttonTitle = QVLocalized("Choose");
    request.startPath = m_LastRestoreTargetFolder;
    const QStringList chosen = IArchiveWindowHost::shared().chooseOpenPaths(request);
    // Cancelling the chooser keeps the sheet open and the remembered folder unchanged, which is
    // why the sheet is ended only further down.
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return false;
    m_LastRestoreTargetFolder = chosen.first();
    emit restoreSheetEnded();
    if (buttonTag == 1)
        IArchiveWindowHost::shared().restoreSelectedBackups(m_LastRestoreTargetFolder, std::nullopt,
                                                            m_fromSelectedArchive);
    else
        restoreSelectionToTargetFolder(m_LastRestoreTargetFolder, selectedRows);
    return true;
}

void IBContentViewController::restoreSelectionToOriginal(const QList<IBackupItem*>& selectedRows)
{
    CBackup* project = m_iBackup ? m_iBackup->getBackup() : nullptr;
    if (!project || selectedRows.isEmpty())
        return;
    QStringList list;
    for (IBackupItem* node : selectedRows)
        if (node && node->getBackupItem())
            addBackupItemToRestoreArray(list, node->getBackupItem(), true);
    // Rows without a catalogue item or path add nothing; stopping here avoids requesting a restore
    // with an empty list.
    if (list.isEmpty())
        return;
    // The restore request names no project, so this one is made the only selected project first.
    // The window's own selection is brought in line afterwards.
    container().makeSingleSelection(project);
    IArchiveWindowHost::shared().restoreSelectedBackups(QString(), list, m_fromSelectedArchive);
    IArchiveWindowHost::shared().syncBackupsSelectionWithData();
}

void IBContentViewController::restoreSelectionToTargetFolder(const QString& folder,
                                                             const QList<IBackupItem*>& selectedRows)
{
    CBackup* project = m_iBackup ? m_iBackup->getBackup() : nullptr;
    if (!project || folder.isEmpty() || selectedRows.isEmpty())
        return;
    // tar applies -C to the names that follow it, so the pair has to lead the list; the items are
    // then added without folders of their own.
    QStringList list{QStringLiteral("-C"), folder};
    for (IBackupItem* node : selectedRows)
        if (node && node->getBackupItem())
            addBackupItemToRestoreArray(list, node->getBackupItem(), false);
    container().makeSingleSelection(project);
    IArchiveWindowHost::shared().restoreSelectedBackups(folder, list, m_fromSelectedArchive);
    IArchiveWindowHost::shared().syncBackupsSelectionWithData();
}

// Appends the item as tar has to be asked for it, so the name must have the form the archive uses:
// the absolute path in a long-path archive, otherwise the catalogue path, or the plain name for a
// top-level item.
void IBContentViewController::addBackupItemToRestoreArray(QStringList& list, CBackupItem* item,
                                                          bool useOriginPath) const
{
    if (!item || item->getAbsolutePath().isEmpty())
        return;
    CBackup* project = item->project();
    const auto info = project ? archiveFileNameInfo(project->selectedArchive()) : std::nullopt;
    const bool longPath = info && info->longPath;
    // Long-path names already carry their full place. The others need the folder their top-level
    // item lies in: for "/Users/a/Docs" that is "-C", "/Users/a". It is repeated per item because
    // the rows may belong to top-level items in different folders.
    if (useOriginPath && !longPath) {
        const QString top = item->getRootItem()->getAbsolutePath();
        const QString folder = QFileInfo(top).path();
        if (!top.isEmpty() && !folder.isEmpty())
            list << QStringLiteral("-C") << folder;
    }
    if (longPath)
        list << item->getAbsolutePath();
    else
        list << (item->getParent() ? item->getPath() : item->getName());
}

void IBContentViewController::changeStateOfcbFromSelectedArchive(bool on)
{
    m_fromSelectedArchive = on;
    // The flag changes which archives count as holding an item, and with it each row's mark, date
    // and size.
    emit rowsChanged();
}

void IBContentViewController::changeStateOfchbNotUseHistoryData(bool on)
{
    // The box says "do not use", the project's setting says "use", hence the negation. The flag is
    // kept even when no project can take the setting.
    m_notUseHistoryData = on;
    if (CBackup* project = m_iBackup ? m_iBackup->getBackup() : nullptr)
        project->setUseHistoryData(!on);
    emit rowsChanged();
}

void IBContentViewController::restoreWillRetrieveInfoEvent()
{
    m_retrievingInfo = true;
    validateControls();
}

void IBContentViewController::restoreDidRetrieveInfoEvent(int statusCode)
{
    (void)statusCode;
    // Cleared whatever the status code, since a failed reading must give the buttons back too. It
    // has to come before validateControls(), which keeps them disabled while the flag is set.
    m_retrievingInfo = false;
    validateControls();
    emit contentReloaded();
}
