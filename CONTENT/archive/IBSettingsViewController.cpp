/*
 * Edits the settings of one archive project through two forms, the shared synchronisation form and
 * the archive's own. showWindowForBackup refuses a running project and otherwise fills both forms
 * from the project; the control methods then keep dependent controls in step. On OK, writeBackup
 * copies the forms into the project, works out its next run and saves it, after which
 * writeSelectedBackups hands the size limit, filters and schedule to the other selected projects.
 * While the dialog is visible, volumeBaseUpdated rebuilds the destination menu around the current
 * choice, and it also ends a wait begun by waitToVolumeBaseUpdate.
 */
#include "IBSettingsViewController.h"

#include "CBArchiveFileName.h"
#include "CBackup.h"
#include "CBackupContainer.h"
#include "QVFormat.h"
#include "ScheduleDate.h"

#include <QEventLoop>
#include <QTimer>

#include <iterator>

namespace {

// Split sizes of the size pop-up's tags 0 to 4, in kilobytes of 1000 bytes.
constexpr quint64 kSizeLimits[] = {0, 650000, 700000, 2240000, 4580000};
// The custom size is typed in megabytes and stored times 1000. Both bounds are inclusive, and the
// upper one gives 1000000000000 kilobytes, well inside a qint64.
constexpr qint64 kCustomSizeMinMB = 1;
constexpr qint64 kCustomSizeMaxMB = 1000000000;
// A digest of no password.
const QByteArray kNoPasswordDigest(16, '\0');

} // namespace

IBSettingsViewController::IBSettingsViewController(IBSettingsHost* host)
    : _host(host)
{
    // The capture's combine check starts off in this dialog.
    m_nCaptureExcludePatternRule = 0;
    m_bCombineExcludePattern = false;
}

IBSettingsViewController::~IBSettingsViewController()
{
    if (_waitLoop)
        _waitLoop->quit();
}

QString IBSettingsViewController::projectDisplayName() const
{
    return _backup ? _backup->getName() : QString();
}

QStringList IBSettingsViewController::sizeLimitTitles()
{
    // The first five titles stand in the order of kSizeLimits, so a new fixed size has to go into
    // both lists at the same place.
    return {QStringLiteral("Not set"), QStringLiteral("650MB CD"), QStringLiteral("700MB CD"),
            QStringLiteral("2.3GB DVD"), QStringLiteral("4.7GB DVD"), QStringLiteral("Custom")};
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

bool IBSettingsViewController::showWindowForBackup(CBackup* project)
{
    _backup = project;
    // A running project is not edited, and nothing says so.
    if (!project || project->isInProcess())
        return false;
    m_result = false;
    setupView();
    // Set after the forms are filled, because volumeBaseUpdated reads them and refreshes the
    // destination as soon as this is on.
    _visible = true;
    return true;
}

void IBSettingsViewController::setupView()
{
    SynchronSheetCore::setupView();
    // Fresh values replace what an earlier project left behind; updateControls then reads the
    // present project into them, so it has to come last.
    _archive = IBSettingsForm();
    _status = IBackup3DestinationStatus();
    updateControls();
}

void IBSettingsViewController::endArchiveSheet(bool ok)
{
    // Result and visibility are settled before the host is told, so a host that looks at them
    // during the call finds the dialog closed. The host gets 1 for OK and 0 for Cancel.
    m_result = ok;
    _visible = false;
    if (_host)
        _host->settingsSheetDidEnd(ok ? 1 : 0);
}

void IBSettingsViewController::clickCancel()
{
    endArchiveSheet(false);
}

// The answer tells whether the dialog has closed, not whether anything was saved: a damaged
// catalogue closes it with the Cancel result and still gives true. False keeps it open for the
// user to correct the custom size.
bool IBSettingsViewController::clickOkChecked()
{
    // Nothing of a project whose catalogue cannot be read whole is saved: nothing is taken either.
    if (_backup && _backup->isCatalogueDamaged()) {
        endArchiveSheet(false);
        return true;
    }
    // Tested before anything is written. Text that is no number would convert to 0, which is the
    // value of "Not set", and the project would lose its limit without a word.
    if (_archive.sizeLimitTag == kSizeTagCustom && !isCustomSizeLimitValid())
        return false;
    if (_backup)
        writeBackup(*_backup);
    endArchiveSheet(true);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Showing a project's settings

void IBSettingsViewController::updateControls()
{
    CBackup* project = _backup;
    ISynchronPropertiesForm& f = _form;
    IBSettingsForm& a = _archive;
    // Everything after this block reads the project, so without one the controls are only switched
    // off and given neutral values.
    if (!project) {
        a.passwordInKeychain = false;
        a.deviceMenuEnabled = false;
        a.backupLocation.clear();
        a.folderControlsEnabled = false;
        a.methodEnabled = false;
        a.sizeLimitEnabled = false;
        f.filtersEnabled = false;
        f.useExcludePattern = false;
        f.useExcludePatternEnabled = false;
        f.excludePattern.clear();
        f.excludePatternEnabled = false;
        f.useScheduled = false;
        f.useScheduledEnabled = false;
        f.schedulePeriodEnabled = false;
        a.useCompression = true;
        a.compressionEnabled = false;
        a.customSizeShown = false;
        return;
    }
    f.projectName = project->getName();
    a.passwordInKeychain = project->isPasswordInKeychain();
    updateLocationControls(project);
    saveLastSelectedLocation();

    a.methodEnabled = true;
    a.compressionEnabled = true;
    a.useCompression = project->useCompression();
    selectBackupMethod(project->backupMethod());
    selectSizeLimit(project->archiveSizeLimit());
    a.sizeLimitEnabled = true;
    const quint64 limit = project->archiveSizeLimit();
    // A limit of 700000 shows as "700". No limit shows as "1", the smallest size accepted, so that
    // switching to the custom item starts from a valid number.
    a.customSizeLimit = QString::number(limit != 0 ? limit / 1000 : 1);
    a.encryptionTag = qint32(project->encryptionMethod());
    // Needs the encryption tag and the keychain tick already read: it unticks the keychain box
    // when the project has no encryption.
    changeEncryption();

    const quint32 bits = project->filterBits();
    f.excludeInvisible = bits & cbfExcludeInvisible;
    f.excludeFinderData = bits & cbfExcludeFinderData;
    f.excludeApplications = bits & cbfExcludeApplications;
    f.excludeAliases = bits & cbfExcludeAliases;
    f.useExcludePattern = bits & cbfExcludeByPattern;
    f.filtersEnabled = true;
    f.useExcludePatternEnabled = true;
    f.excludePattern = project->excludePattern();
    // The pattern's text can be edited only while its box is ticked; the stored text is shown
    // either way.
    f.excludePatternEnabled = f.useExcludePattern;

    const CBackup::Schedule& schedule = project->schedule();
    selectSchedule(qint32(schedule.intervalType));
    f.useScheduled = schedule.use;
    f.useScheduledEnabled = true;
    f.schedulePeriodEnabled = f.useScheduled;
    f.scheduleControlsEnabled = f.useScheduled;
    // A daily schedule has no day to choose, so the day control stays off for it even when the
    // schedule is on.
    f.monthDayEnabled = f.useScheduled && qint32(schedule.intervalType) != CBSchedDaily;
    f.weekDays = schedule.weekDays;

    // The empty deleter makes this pointer a mere view. The location belongs to the project and
    // must not be deleted when the pointer goes away.
    updateProcessOnMount(ILocationPtr(&project->location(), [](ILocation*) {}));
    // Read after updateProcessOnMount, which decides whether the destination allows the switch at
    // all.
    f.processOnMount = f.processOnMountEnabled && project->isProcessOnMount();

    f.color = project->getColor();
    f.colorEnabled = true;
    f.useAdminPrivileges = project->useAdminRights();
    // Depends on the schedule's switch and period type, so it follows the schedule part.
    updateSchedileProcessStaertifLate();
    a.readOnlyReason.clear();
    if (project->isCatalogueDamaged()) {
        a.readOnlyReason = QVFormat(QVLocalized("The catalogue of this project cannot be read whole (%@): its "
                                                "properties cannot be changed until it can."),
                                    project->catalogueDamage());
        // This lock has to stay at the end, because the lines above switch many of the same flags
        // on for any project.
        a.deviceMenuEnabled = a.folderControlsEnabled = a.methodEnabled = a.keepPreviousEnabled = false;
        a.compressionEnabled = a.sizeLimitEnabled = a.keychainEnabled = false;
        f.filtersEnabled = f.useExcludePatternEnabled = f.excludePatternEnabled = f.excludeExtAttrsEnabled = false;
        f.useScheduledEnabled = f.schedulePeriodEnabled = f.scheduleControlsEnabled = f.monthDayEnabled = false;
        f.colorEnabled = f.processOnMountEnabled = f.automountEnabled = f.mountButtonEnabled = false;
    }
}

void IBSettingsViewController::updateProcessOnMount(const ILocationPtr& location)
{
    // Only a removable USB volume can start the project when it is mounted.
    bool usb = false;
    if (location) {
        // Called before the removable flag is read. From updateControls the object is the
        // project's own location, not a copy.
        location->correctRemovable();
        usb = location->getDeviceType() == ldtUSB && location->isRemovable();
    }
    _form.processOnMountEnabled = usb;
    if (!usb)
        _form.processOnMount = false;
}

// Three methods are shown with two cells and one box. Versions and full share the full cell and
// differ in the keep box; incremental has its own cell, with the box ticked and locked.
// methodFromCell is the way back, so both must change together. An unknown method leaves the
// controls as they are.
void IBSettingsViewController::selectBackupMethod(quint32 method)
{
    IBSettingsForm& a = _archive;
    switch (method) {
    case bmVersions:
        a.backupMethodCell = kCellFull;
        a.keepPreviousBackups = true;
        a.keepPreviousEnabled = true;
        break;
    case bmIncremental:
        a.backupMethodCell = kCellIncremental;
        a.keepPreviousBackups = true;
        a.keepPreviousEnabled = false;
        break;
    case bmFull:
        a.backupMethodCell = kCellFull;
        a.keepPreviousBackups = false;
        a.keepPreviousEnabled = true;
        break;
    default:
        break;
    }
}

// Only an exact match gives a fixed tag: 700000 gives 2, while 800000 gives the custom tag and is
// then shown as "800".
qint32 IBSettingsViewController::tagForSizeLimit(quint64 limit)
{
    for (qint32 tag = 0; tag < qint32(std::size(kSizeLimits)); ++tag)
        if (kSizeLimits[tag] == limit)
            return tag;
    return kSizeTagCustom;
}

void IBSettingsViewController::selectSizeLimit(quint64 limit)
{
    _archive.sizeLimitTag = tagForSizeLimit(limit);
    if (_archive.sizeLimitTag == kSizeTagCustom)
        _archive.customSizeLimit = QString::number(limit / 1000);
    changeBackupSizeLimit();
}

// ---------------------------------------------------------------------------------------------
// Schedule

void IBSettingsViewController::selectSchedule(qint32 kind)
{
    ISynchronPropertiesForm& f = _form;
    showScheduleBoxes(kind);
    if (!_backup)
        return;
    // The boxes show the project's values, never earlier edits of the controls.
    const CBackup::Schedule& schedule = _backup->schedule();
    f.monthDay = schedule.monthDay;
    f.weekDays = schedule.weekDays;
    const qint32 interval = schedule.everyMinutes;
    // The pop-up can show only listed intervals, so any other stored value appears as the sixth
    // entry, which the list must therefore have. The shown value is what OK stores, and this is
    // why writeBackup treats a difference in the interval alone separately.
    f.timeInterval = timeIntervalTags().contains(interval) ? interval : timeIntervalTags().at(5);
    selectScheduleTimeMinutes(schedule.hour, schedule.minute);
}

void IBSettingsViewController::selectScheduleTimeMinutes(qint32 hour, qint32 minute)
{
    SynchronSheetCore::selectScheduleTimeMinutes(hour, minute);
    // The archive dialog's 12-hour clock reads "12", "1" ... "11".
    if (_form.twelveHourClock)
        _form.hourZeroTitle = QStringLiteral("12");
}

// The forced tick is more than display: writeBackup stores startIfLate, so a project saved with
// the box disabled gets it switched on. Call this after the schedule's switch or period type has
// changed.
void IBSettingsViewController::updateSchedileProcessStaertifLate()
{
    _form.startIfLate = _backup ? _backup->isStartLate() : true;
    _form.startIfLateEnabled = _form.useScheduled && _form.schedulePeriodType != CBSchedMinutes;
    // A disabled box shows on: a schedule that is off or runs by minutes starts a missed run late.
    if (!_form.startIfLateEnabled)
        _form.startIfLate = true;
}

// ---------------------------------------------------------------------------------------------
// Rules of the controls

QString IBSettingsViewController::uniqueNameFor(const QString& text) const
{
    if (text.isEmpty())
        return _backup ? _backup->getName() : QString();
    // The project is passed along as the one to leave out, so that its own name does not count as
    // taken. Without a host there is nobody to ask and the text is used as typed.
    if (!_host || _host->isUniqueNameExcludeProject(text, _backup))
        return text;
    // The number is added to the original text, not to the last try: a taken "Photos" leads to
    // "Photos1", then "Photos2", until the host accepts one.
    for (qint64 number = 1;; ++number) {
        const QString name = text + QString::number(number);
        if (_host->isUniqueNameExcludeProject(name, _backup))
            return name;
    }
}

void IBSettingsViewController::changeBackupMethod()
{
    _archive.keepPreviousEnabled = _archive.backupMethodCell == kCellFull;
    // The incremental method keeps every archive: its box shows ticked.
    if (_archive.backupMethodCell == kCellIncremental)
        _archive.keepPreviousBackups = true;
}

void IBSettingsViewController::changeBackupSizeLimit()
{
    _archive.customSizeShown = _archive.sizeLimitTag == kSizeTagCustom;
}

void IBSettingsViewController::changeEncryption()
{
    _archive.keychainEnabled = _archive.encryptionTag != cmNone;
    // Unticking has an effect on OK: if the project kept its password in the keychain, writeBackup
    // sees the difference and deletes the entry.
    if (_archive.encryptionTag == cmNone)
        _archive.passwordInKeychain = false;
}

bool IBSettingsViewController::isCustomSizeLimitValid() const
{
    bool ok = false;
    // Empty text, "2.5" and numbers too large for a qint64 all clear ok, so they are refused
    // before the range is looked at.
    const qint64 value = _archive.customSizeLimit.trimmed().toLongLong(&ok);
    return ok && value >= kCustomSizeMinMB && value <= kCustomSizeMaxMB;
}

// Gives kilobytes: tag 2 gives 700000, and the custom tag with "800" gives 800000. Any other tag
// gives -1, which callers take as "leave the limit alone". The custom text is not tested here;
// clickOkChecked does that beforehand.
qint64 IBSettingsViewController::sizeLimitForTag(qint32 tag, const QString& customMB)
{
    if (tag >= 0 && tag < qint32(std::size(kSizeLimits)))
        return qint64(kSizeLimits[tag]);
    if (tag == kSizeTagCustom)
        return customMB.trimmed().toLongLong() * 1000;
    return -1;
}

quint32 IBSettingsViewController::methodFromCell(qint32 cell, bool keep)
{
    // The keep box plays no part for the incremental method.
    if (cell == kCellIncremental)
        return bmIncremental;
    if (cell == kCellFull)
        return keep ? bmVersions : bmFull;
    return bmFull;
}

// ---------------------------------------------------------------------------------------------
// OK: every setting into the project

void IBSettingsViewController::writeBackup(CBackup& project)
{
    const ISynchronPropertiesForm& f = _form;
    const IBSettingsForm& a = _archive;
    // Taken before the schedule is replaced; the launcher question near the end needs to know
    // whether the project was already scheduled.
    const bool wasScheduled = project.schedule().use;

    project.setUseCompression(a.useCompression);
    const quint32 method = methodFromCell(a.backupMethodCell, a.keepPreviousBackups);
    // The reset is costly in effect, since items have to be archived again, so it happens only
    // when the method really differs.
    if (method != project.backupMethod()) {
        // Another method starts from scratch: no item counts as archived any more.
        project.resetLocationInBackup();
        project.setBackupMethod(method);
        project.setChanged(true);
    }
    if (quint32(a.encryptionTag) != project.encryptionMethod()) {
        // A project that had no encryption gets a new password at its next build.
        if (project.encryptionMethod() == cmNone)
            project.setPasswordDigest(kNoPasswordDigest);
        // Set after the test above, which still needs the old method.
        project.setEncryptionMethod(quint32(a.encryptionTag));
    }
    if (const qint64 limit = sizeLimitForTag(a.sizeLimitTag, a.customSizeLimit); limit >= 0)
        project.setArchiveSizeLimit(quint64(limit));

    // Only the five bits this dialog shows are cleared and built again; any other bit of the
    // project passes through unchanged.
    quint32 bits = project.filterBits() & ~quint32(cbfExcludeInvisible | cbfExcludeFinderData | cbfExcludeApplications
                                                   | cbfExcludeAliases | cbfExcludeByPattern);
    if (f.excludeInvisible)
        bits |= cbfExcludeInvisible;
    if (f.excludeFinderData)
        bits |= cbfExcludeFinderData;
    if (f.excludeApplications)
        bits |= cbfExcludeApplications;
    if (f.excludeAliases)
        bits |= cbfExcludeAliases;
    if (f.useExcludePattern)
        bits |= cbfExcludeByPattern;
    project.setFilterBits(bits);
    // An emptied text field keeps the stored pattern. Whether the pattern is used depends on its
    // bit alone.
    if (!f.excludePattern.isEmpty())
        project.setExcludePattern(f.excludePattern);
    // Comes after both the bits and the pattern, so that the filters are applied with the new
    // values.
    project.applyFilters(&project, true, true);
    project.runner().registerExternalChange(becItemsChanged);

    const CBackup::Schedule before = project.schedule();
    // Remembered before setSchedule, so that a mark left by earlier changes is not taken back
    // below.
    const bool changedBefore = project.isChanged();
    CBackup::Schedule schedule = before;
    schedule.everyMinutes = quint16(f.timeInterval);
    schedule.use = f.useScheduled;
    schedule.intervalType = quint32(f.schedulePeriodType);
    // With fewer than eight items in the list the form's day is not taken over, and the schedule
    // keeps the month day it had. writeSelectedBackups uses the same test.
    if (f.monthDayItemCount >= 8)
        schedule.monthDay = quint16(f.monthDay);
    schedule.hour = quint16(scheduleHourFromForm());
    schedule.minute = quint16(f.minuteTag);
    schedule.weekDays = f.weekDays;
    // A weekly schedule without a day never runs: it is stored switched off.
    if (schedule.use && schedule.intervalType == CBSchedWeekly && schedule.weekDays == 0)
        schedule.use = false;
    project.setSchedule(schedule);
    // The interval pop-up always shows an interval; a new one alone matters only to a schedule by
    // minutes and is no reason to write the project.
    if (!changedBefore && schedule.intervalType != CBSchedMinutes) {
        // With the old interval put back, the copy equals the former schedule exactly when nothing
        // but everyMinutes differed. A daily schedule whose interval went from 7 to 30 is such a
        // case, and its changed mark is withdrawn.
        CBackup::Schedule others = schedule;
        others.everyMinutes = before.everyMinutes;
        if (others == before)
            project.setChanged(false);
    }

    if (a.passwordInKeychain != project.isPasswordInKeychain()) {
        project.setPasswordInKeychain(a.passwordInKeychain);
        if (!a.passwordInKeychain)
            project.deleteKeychain();
    }

    // Destination: the location of the chosen item, or none for "Select a Destination".
    const ILocationPtr chosen = getBLDeviceByInterface();
    // The location is edited in place below, so this picture of it is compared with the result
    // afterwards to decide whether the project counts as changed.
    const QVariantMap locationBefore = ILocation::dictFromLocation(project.location());
    if (chosen && chosen->getDeviceType() != ldtNone) {
        project.location().fillFromLocationCopyPathCopyAutomount(chosen.get(), true, true);
        project.location().setAutomount(f.checkAutomount);
    } else {
        const ILocationPtr none = ILocation::create();
        project.setLocation(none.get(), false);
    }

    if (_host) {
        _host->setCurrentBackupColor(f.color);
    } else {
        project.setColor(f.color);
    }
    project.setUseAdminRights(f.useAdminPrivileges);
    project.setAutomountDestination(f.checkAutomount);
    // Covers the branch without a destination as well, and has to precede the comparison below so
    // that a new automount setting is noticed.
    project.location().setAutomount(f.checkAutomount);
    if (ILocation::dictFromLocation(project.location()) != locationBefore)
        project.setChanged(true);

    if (_host)
        _host->eventChangedCurrentBackup();

    project.setProcessOnMount(f.processOnMount && f.processOnMountEnabled);
    const CBackup::Schedule& stored = project.schedule();
    // Works from the stored schedule, where a weekly one without a day is already off. A schedule
    // that is off gets an invalid date, meaning no next run.
    project.setNextProcessDate(stored.use ? nextProcessDate(qint32(stored.intervalType), stored.monthDay,
                                                            stored.weekDays, stored.hour, stored.minute,
                                                            stored.everyMinutes)
                                          : QDateTime());
    // An unchanged name skips the uniqueness search, so OK alone cannot add a number to it.
    if (!f.projectName.isEmpty() && f.projectName != project.getName())
        project.setDisplayName(uniqueNameFor(f.projectName));

    // A project that now runs by itself needs the launcher while the application is closed.
    QVAgentState& agent = CBackupContainer::m_globalBackupContainer.agentState();
    // The question comes up only if the project had no schedule in use before, now has one or
    // starts on mounting, and the launcher is not in use. A refusal switches off the scheduler and
    // the status menu together.
    if (_host && !wasScheduled && (stored.use || project.isProcessOnMount()) && !agent.isOn(asAgentUsed)) {
        if (_host->needUseAgentByUser())
            agent.setOn(asSchedulerOn);
        else
            agent.setOff(asSchedulerOn | asStatusMenuOn);
    }
    // Asked afresh, since the answer above may have changed the state.
    if (_host && agent.isOn(asAgentUsed))
        _host->setAgentAutostart(true);
    project.setStartLate(f.startIfLate);

    // Saving follows the last setter. The other selected projects come after it, because they take
    // their values from the finished project.
    saveChangedBackup(project);
    writeSelectedBackups(project, sizeLimitForTag(a.sizeLimitTag, a.customSizeLimit) >= 0);
}

CBackupContainer& IBSettingsViewController::container() const
{
    // A container set on this object takes precedence over the global one.
    return _container ? *_container : CBackupContainer::m_globalBackupContainer;
}

void IBSettingsViewController::saveChangedBackup(CBackup& project)
{
    if (!project.isChanged())
        return;
    // From version 14 on, saving the properties alone is enough.
    if (project.catalogueVersion() < 14) {
        // An older catalogue is rewritten whole, in the present format.
        if (project.loadLevel() < cbllFull)
            project.reload();
        project.save();
    } else {
        project.saveProperties();
    }
}

// Works in three steps: note what the other selected projects hold, push the edited project's
// values through the container's setters for the selection, then compare each project with its
// note. Only those that really changed get a new next run and are saved.
void IBSettingsViewController::writeSelectedBackups(const CBackup& project, bool sizeLimitChosen)
{
    CBackupContainer& projects = container();
    // A project edited outside the selection shares nothing.
    if (!project.isSelected() || projects.getIndexBackup(&project) < 0)
        return;
    // What each other selected project holds now; a running one keeps its settings and leaves the
    // selection while they are written.
    struct Shared {
        // Borrowed from the container, which must not drop the project while this list is in use.
        CBackup* project;
        quint64 sizeLimit;
        quint32 filterBits;
        QString pattern;
        CBackup::Schedule schedule;
    };
    QList<Shared> others;
    QList<CBackup*> running;
    for (int index = 0; index < projects.backupCount(); ++index) {
        CBackup* other = projects.backupAt(index);
        if (other == &project || !other->isSelected())
            continue;
        if (other->isInProcess()) {
            other->setSelection(false);
            running << other;
        } else {
            others.append({other, other->archiveSizeLimit(), other->filterBits(), other->excludePattern(),
                           other->schedule()});
        }
    }

    if (!others.isEmpty()) {
        // The edited project holds every value already: only the others change.
        if (sizeLimitChosen)
            projects.setSizeLimit4Selected(project.archiveSizeLimit());
        const quint32 bits = project.filterBits();
        projects.setExcludeInvisible4Selected(bits & cbfExcludeInvisible);
        projects.setExcludeFinderData4Selected(bits & cbfExcludeFinderData);
        projects.setExcludeApplications4Selected(bits & cbfExcludeApplications);
        projects.setExcludeAliases4Selected(bits & cbfExcludeAliases);
        projects.setExcludeByPattern4Selected(bits & cbfExcludeByPattern);
        // The same rule as in writeBackup: an empty text field changes nobody's pattern.
        if (!_form.excludePattern.isEmpty())
            projects.setExcludePattern4Selected(project.excludePattern());
        // Follows the bits and the pattern, which the filters are made from.
        projects.applyFilters4Selected();
        const CBackup::Schedule& schedule = project.schedule();
        // The whole schedule, switched on or off, as the edited project stores it.
        projects.setScheduleUse4Selected(schedule.use);
        projects.setScheduleIntervalType4Selected(schedule.intervalType);
        projects.setScheduleEveryMinutes4Selected(schedule.everyMinutes);
        if (_form.monthDayItemCount >= 8)
            projects.setScheduleMonthDay4Selected(schedule.monthDay);
        // The week days are the segments' mask, as the edited project stores them.
        projects.setScheduleWeekDay4Selected(schedule.weekDays);
        projects.setScheduleTimeHH4Selected(schedule.hour);
        projects.setScheduleTimeMM4Selected(schedule.minute);
    }
    // Stands outside the block above, so that running projects return to the selection even when
    // there was no other project to change.
    for (CBackup* other : running)
        other->setSelection(true);

    for (const Shared& before : others) {
        CBackup& other = *before.project;
        CBackup::Schedule schedule = other.schedule();
        // A project that already held the same values keeps its next run and is not written.
        if (other.archiveSizeLimit() == before.sizeLimit && other.filterBits() == before.filterBits
            && other.excludePattern() == before.pattern && schedule == before.schedule)
            continue;
        // A weekly schedule without a day never runs: it is stored switched off.
        if (schedule.use && schedule.intervalType == CBSchedWeekly && schedule.weekDays == 0) {
            schedule.use = false;
            other.setSchedule(schedule);
        }
        // Uses the local copy, which already has an empty weekly schedule switched off.
        other.setNextProcessDate(schedule.use ? nextProcessDate(qint32(schedule.intervalType), schedule.monthDay,
                                                                schedule.weekDays, schedule.hour, schedule.minute,
                                                                schedule.everyMinutes)
                                              : QDateTime());
        // saveChangedBackup passes over a project without this mark.
        other.setChanged(true);
        saveChangedBackup(other);
    }
}

// Waits in a nested event loop, so other events, volumeBaseUpdated among them, are still handled.
// An update ends the loop with 0 and gives true; the timer ends it with 1 and gives false. A call
// made during a wait returns false at once instead of nesting a second loop.
bool IBSettingsViewController::waitToVolumeBaseUpdate(int timeoutMSecs)
{
    if (_waitLoop)
        return false;
    QEventLoop loop;
    _waitLoop = &loop;
    bool arrived = false;
    // The loop is the timer's context object, so a timer still pending when the update arrives
    // first is dropped together with the loop.
    QTimer::singleShot(timeoutMSecs, &loop, [&loop] { loop.exit(1); });
    arrived = loop.exec() == 0;
    // The loop is a local variable, so the pointer must not outlast this call.
    _waitLoop = nullptr;
    return arrived;
}

void IBSettingsViewController::volumeBaseUpdated()
{
    if (_visible) {
        // Only the destination menu and its checks follow the table: every other edit stays, and so
        // does the destination chosen, offered as a missing volume while it is not connected.
        const ILocationPtr selected =
            _archive.selectedDeviceTag == kTagSelectDestination ? nullptr : getBLDeviceByInterface();
        // A copy is taken because the menu the selection comes from is filled anew below.
        const ILocationPtr chosen = selected ? ILocation::createCopy(*selected) : nullptr;
        const QString folder = _archive.backupLocation;
        const bool automount = _form.checkAutomount;
        const bool processOnMount = _form.processOnMount;
        fillBackupDevice();
        // A negative tag means that the new menu has no item for the chosen volume.
        qint64 tag = chosen ? getMenuItemBLDeviceByVolume(chosen) : kTagSelectDestination;
        if (tag < 0 && chosen) {
            chosen->setActive(false);
            chosen->setImage(chosen->findDeviceImage());
            tag = addMenuItemBLDeviceByVolume(chosen, true);
        }
        _archive.selectedDeviceTag = tag < 0 ? kTagSelectDestination : tag;
        const ILocationPtr item = getBLDeviceByInterface();
        // The new item gets the folder inside the volume that was chosen before, so a refresh does
        // not move the destination.
        if (item && chosen && _archive.selectedDeviceTag != kTagSelectDestination)
            item->setPathFromMountPoint(chosen->getPathFromMountPoint());
        _archive.backupLocation = _archive.selectedDeviceTag == kTagSelectDestination ? QString() : folder;
        _form.checkAutomount = automount;
        setBLControlAccessing(item);
        updateProcessOnMount(item);
        // updateProcessOnMount may have dropped the tick, so the earlier choice is put back if the
        // destination still allows it.
        _form.processOnMount = _form.processOnMountEnabled && processOnMount;
        saveLastSelectedLocation();
        formChanged();
    }
    // Outside the visibility test, so that a waiting caller is released even when the dialog is
    // not shown.
    if (_waitLoop)
        _waitLoop->exit(0);
}
