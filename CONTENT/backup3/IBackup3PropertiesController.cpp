/*
 * Moves one backup project's settings into a plain form, applies the rules that tie the form's
 * controls together, and writes the form back when the user confirms. showWindowFor binds the
 * project and fills the form through updateControls; the change... methods then react to single
 * edits, and clickOk checks the size field before updateBackup3 stores the form. The project is
 * held by a guarded pointer that turns null when the object is deleted, so the methods test it
 * before use. volumeBaseUpdated can arrive at any point: it refreshes the destination part of a
 * showing form and ends a pending waitToVolumeBaseUpdate.
 */
#include "IBackup3PropertiesController.h"

#include "IBackup3.h"
#include "IBackup3Container.h"
#include "IBackup3Controller.h"
#include "IBackup3DiskImage.h"
#include "QVFormat.h"
#include "QVLog.h"
#include "ScheduleDate.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>

namespace {

// The removal pop-up, the period pop-up and the size pop-up as the dialog offers them.
constexpr qint32 kCuttingNone = 0;
constexpr qint32 kCuttingOlderThan = 1;
constexpr qint32 kCuttingKeepNewest = 2;
constexpr qint32 kSizeTypeCustom = 1;
// The order matters: selectSchedule takes the entry at index 5, 240, as its fallback, so an added
// or moved entry changes that default.
const QList<qint32> kIntervalTags{15, 30, 60, 120, 180, 240};

// Reads the text by the user's locale first and by the C locale second, so "2.5" is still read
// where the locale writes "2,5" and refuses the point. On failure *value stays untouched, which
// updateBackup3 relies on to keep its 0; value may be null.
bool parseNumber(const QString& text, double* value)
{
    bool ok = false;
    double number = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        number = QLocale::c().toDouble(text.trimmed(), &ok);
    if (ok && value)
        *value = number;
    return ok;
}

// The integer value of a text as the count field gives it: the leading digits, 0 for none.
qint64 integerValue(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Takes one optional sign and then digits, stopping at the first other character: "12 days"
    // gives 12, "3.7" gives 3, "-5" gives -5. A lone sign, or a number too large for 64 bits,
    // makes toLongLong return 0.
    qsizetype end = 0;
    if (end < trimmed.size() && (trimmed.at(end) == QLatin1Char('-') || trimmed.at(end) == QLatin1Char('+')))
        ++end;
    while (end < trimmed.size() && trimmed.at(end).isDigit())
        ++end;
    return trimmed.left(end).toLongLong();
}

} // namespace

// The pane may be null: the closing methods then notify nobody, and uniqueNameFor falls back to
// the shared container.
IBackup3PropertiesController::IBackup3PropertiesController(IBackup3Controller* pane)
    : _pane(pane)
{
}

IBackup3PropertiesController::~IBackup3PropertiesController() = default;

bool IBackup3PropertiesController::isTwelveHourClock() const
{
    // An installed source takes precedence over the locale.
    if (_twelveHourClockSource)
        return _twelveHourClockSource();
    const QString format = QLocale().timeFormat(QLocale::ShortFormat);
    // The am/pm marker in a Qt time format is written with the letter a, in either case: "h:mm AP"
    // counts as a 12-hour clock, "HH:mm" does not.
    return format.contains(QLatin1Char('a'), Qt::CaseInsensitive);
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

bool IBackup3PropertiesController::showWindowFor(IBackup3* project)
{
    // The project has to be set before updateControls, which reads it, and setupView has to run
    // first because the schedule time is shown according to the clock kind it stores. _visible
    // turns true last, so a volume notice during the filling does not touch the form.
    _backup3 = project;
    m_result = 0;
    _destinationEdited = false;
    setupView();
    updateControls();
    _visible = true;
    return m_result != 0;
}

void IBackup3PropertiesController::setupView()
{
    _form.getComment = false;
    _status = IBackup3DestinationStatus();
    _form.twelveHourClock = isTwelveHourClock();
}

bool IBackup3PropertiesController::clickOk()
{
    // With a custom size in force, a text such as "0.05" stops here: nothing has been written to
    // the project yet and the dialog stays open.
    if (!isDIMaxSizeValid()) {
        validateDIControls();
        return false;
    }
    // The project is written before the pane is told, so the pane finds the new values in it.
    updateBackup3();
    m_result = 1;
    _visible = false;
    if (_pane)
        _pane->endBackup3Properties(true, _backup3.data());
    return true;
}

void IBackup3PropertiesController::clickCancel()
{
    m_result = 0;
    _visible = false;
    if (_pane)
        _pane->endBackup3Properties(false, _backup3.data());
}

// ---------------------------------------------------------------------------------------------
// Filling

void IBackup3PropertiesController::updateControls()
{
    IBackup3* project = _backup3.data();
    IBackup3PropertiesForm& f = _form;
    // Without a project only these fields are reset; the rest of the form keeps what it held.
    if (!project) {
        f.useExcludePattern = false;
        f.excludePattern.clear();
        f.excludePatternEnabled = false;
        f.useScheduled = false;
        f.scheduleControlsEnabled = false;
        f.targetType = 0;
    } else {
        f.getCommentEnabled = !project->isScheduled();
        f.getComment = project->needProcessComment();
        f.useAdminPrivileges = project->isUseAdminPrivilegesForPass(-1);
        f.projectName = project->name();
        updateLocationControls(project);

        // The form holds the opposite of the project's flag; updateBackup3 inverts it again, so
        // both places must change together.
        f.optionDelete = !project->isOptionDelete();
        f.optionConsiderModDate = project->isOptionConsiderModDate();
        f.excludeInvisible = project->isExcludeInvisible();
        f.excludeFinderData = project->isExcludeFinderData();
        f.excludeApplications = project->isExcludeApplications();
        f.excludeAliases = project->isExcludeAliases();
        f.excludeExtAttrs = project->extendedAttrsProcessType();
        f.useExcludePattern = project->isExcludeByPattern();
        f.excludePattern = project->getExcludePattern();
        f.excludePatternEnabled = f.useExcludePattern;
        // The inclusion controls show what OK would store back.
        f.useIncludePattern = project->isIncludeByPattern();
        f.includePattern = project->getIncludePattern();
        f.includePatternEnabled = f.useIncludePattern;

        selectSchedule(project->getScheduleIntervalType());
        f.useScheduled = project->isScheduled();
        f.scheduleControlsEnabled = f.useScheduled;
        // Must follow selectSchedule, which enables the month day for a monthly schedule even when
        // scheduling is off.
        f.monthDayEnabled = f.useScheduled && f.schedulePeriodType != CBSchedDaily;

        // Without a removable location the box shows as off whatever the project holds, and OK
        // then stores it as off.
        const bool removable = project->removableLocationCountWithExtDest(nullptr) != 0;
        f.processOnMount = removable && project->isProcessOnMount();
        f.processOnMountEnabled = removable;

        f.color = project->color();
        f.cuttingType = project->backupCuttingType();
        f.cuttingCount = QString::number(project->backupCuttingCount());
        f.cuttingItems = project->backupCuttingCountItem();
        fillCuttingControls(f.cuttingType);
        f.targetType = project->backupTargetType();
        // Needs the destination menu filled by updateLocationControls and the target type set just
        // above, as it computes the status line from both.
        changeBackupTargetType();
        updateAutoMountControls();
        f.DIMaxSizeType = project->DIMaxSizeType();
        const double size = project->DIMaxSizeCustomValue();
        // A stored size below 0.1, such as the 0 that updateBackup3 writes when no custom size
        // applies, is shown as 1.0, so the field starts with a text that isDIMaxSizeValid accepts.
        f.DIMaxSizeCustomText = QLocale().toString(size >= 0.1 ? size : 1.0, 'f', 1);
    }
    // Repeated although changeBackupTargetType already ran it, because DIMaxSizeType was filled
    // only after that call and decides whether the size field shows.
    validateDIControls();
    updateSchedileProcessStaertifLate();
}

// Fills the controls of one period type from the project's stored values, not from the form.
// changeSchedulePeriodType comes through here too, so switching the period brings back the stored
// time and week days.
void IBackup3PropertiesController::selectSchedule(qint32 type)
{
    IBackup3* project = _backup3.data();
    IBackup3PropertiesForm& f = _form;
    f.schedulePeriodType = type;
    if (!project)
        return;
    switch (type) {
    case CBSchedWeekly:
        f.weekDays = quint16(project->getScheduleWeekDay());
        break;
    case CBSchedMonthly:
        f.monthDayItemCount = 31;
        f.monthDay = project->getScheduleMonthDay();
        f.monthDayEnabled = true;
        break;
    case CBSchedMinutes:
        // An interval that is not in the list cannot be shown: a stored 45 is shown as 240.
        f.timeInterval = kIntervalTags.contains(project->getScheduleTimeInterval()) ? project->getScheduleTimeInterval()
                                                                                   : kIntervalTags.at(5);
        break;
    default:
        break;
    }
    // The week days are filled for the other types as well, because updateBackup3 stores them
    // whatever the type.
    if (type != CBSchedWeekly)
        f.weekDays = quint16(project->getScheduleWeekDay());
    selectScheduleTimeMinutes(project->getScheduleTimeHH(), project->getScheduleTimeMM());
}

void IBackup3PropertiesController::selectScheduleTimeMinutes(qint32 hour, qint32 minute)
{
    _form.showScheduleTime(hour, minute);
}

qint32 IBackup3PropertiesController::scheduleHourFromForm() const
{
    return _form.scheduleHour();
}

// Either rule shows the count; "older than" adds the pop-up for the count's unit, "keep newest" a
// fixed label in its place.
void IBackup3PropertiesController::fillCuttingControls(qint32 type)
{
    _form.cuttingCountShown = type != kCuttingNone;
    _form.cuttingItemsShown = type == kCuttingOlderThan;
    _form.cuttingCountLabelShown = type == kCuttingKeepNewest;
}

// ---------------------------------------------------------------------------------------------
// Rules of the controls

QString IBackup3PropertiesController::uniqueNameFor(const QString& text) const
{
    IBackup3* project = _backup3.data();
    if (text.isEmpty())
        return project ? project->name() : QString();
    IBackup3Container* list = _pane ? _pane->backup3Container() : IBackup3Container::shared();
    return IBackup3Controller::uniqueNameInList(list, text, project);
}

void IBackup3PropertiesController::changeProgectName()
{
    _form.projectName = uniqueNameFor(_form.projectName);
}

// A scheduled project cannot ask for a comment: switching the schedule on clears that box, and
// switching it off only enables the box again without restoring the tick.
void IBackup3PropertiesController::changeUseScheduled()
{
    IBackup3PropertiesForm& f = _form;
    f.scheduleControlsEnabled = f.useScheduled;
    f.monthDayEnabled = f.useScheduled && f.schedulePeriodType != CBSchedDaily;
    f.getCommentEnabled = !f.useScheduled;
    if (f.useScheduled)
        f.getComment = false;
    updateSchedileProcessStaertifLate();
}

void IBackup3PropertiesController::changeSchedulePeriodType()
{
    selectSchedule(_form.schedulePeriodType);
    // Overrides the value selectSchedule may just have set, so the month day stays disabled while
    // scheduling is off.
    _form.monthDayEnabled = _form.useScheduled && _form.schedulePeriodType != CBSchedDaily;
    updateSchedileProcessStaertifLate();
}

void IBackup3PropertiesController::updateSchedileProcessStaertifLate()
{
    IBackup3* project = _backup3.data();
    // Without a project the wish to start late runs counts as true.
    _form.fitStartIfLate(project ? project->isScheduleProcessStartIfLate() : true);
}

void IBackup3PropertiesController::changeUseExcludePattern()
{
    _form.excludePatternEnabled = _form.useExcludePattern;
}

void IBackup3PropertiesController::changeUseIncludePattern()
{
    _form.includePatternEnabled = _form.useIncludePattern;
}

void IBackup3PropertiesController::changeBackupCuttingType()
{
    // With no rule chosen a count of 0 is fine, so only a negative count is corrected there, to
    // "0".
    fillCuttingControls(_form.cuttingType);
    // A rule chosen starts at the smallest count it can take: a count of 0 would be stored as no
    // removal at all, and the choice would be lost without a word.
    if (_form.cuttingType != kCuttingNone && integerValue(_form.cuttingCount) < 1)
        _form.cuttingCount = QStringLiteral("1");
    else if (integerValue(_form.cuttingCount) < 0)
        _form.cuttingCount = QStringLiteral("0");
}

void IBackup3PropertiesController::changeBackupCutterCount()
{
    // Removes a decimal separator left at the end, so "3." becomes "3". The empty test comes
    // afterwards because a lone separator leaves an empty text, which then becomes "0".
    const QString separator = QLocale().decimalPoint();
    if (!separator.isEmpty() && _form.cuttingCount.endsWith(separator))
        _form.cuttingCount.chop(separator.size());
    if (_form.cuttingCount.isEmpty())
        _form.cuttingCount = QStringLiteral("0");
}

void IBackup3PropertiesController::changeBackupTargetType()
{
    defineTargetParamsStatus(getBLDeviceByInterface());
    validateDIControls();
}

void IBackup3PropertiesController::changeDIMaxSizeType()
{
    validateDIControls();
}

void IBackup3PropertiesController::changeUseAdminPrivileges()
{
    defineTargetParamsStatus(getBLDeviceByInterface());
}

bool IBackup3PropertiesController::isDIMaxSizeValid() const
{
    // A size field that is hidden or disabled cannot block OK, whatever its text. The two flags
    // come from validateDIControls, which must have run after the last change of target type or
    // size type.
    if (!_form.DISizeFieldShown || !_form.DIControlsEnabled)
        return true;
    double value = 0;
    // Both limits are inclusive, from 0.1 to 1000000000; a NaN fails the comparisons and is
    // refused.
    return parseNumber(_form.DIMaxSizeCustomText, &value) && value >= 0.1 && value <= 1000000000.0;
}

// The two flags are independent: the size field can be marked as shown while the target type is 0,
// so code asking whether a custom size applies has to test both.
void IBackup3PropertiesController::validateDIControls()
{
    _form.DIControlsEnabled = _form.targetType != 0;
    _form.DISizeFieldShown = _form.DIMaxSizeType == kSizeTypeCustom;
}

QString IBackup3PropertiesController::processOnMountToolTip(bool enabled)
{
    if (enabled)
        return QVLocalized("Run the scheduled task when an external storage is mounted");
    return QVLocalized("Off: neither the destination nor a source is on an external storage\n(a USB, removable or "
                       "hot-pluggable disk).\nChoose such a disk to run the backup when it is mounted.");
}

QString IBackup3PropertiesController::capturedPattern(const QString& path, int rule)
{
    const QFileInfo info(path);
    // For "photo.tar.gz" rule 0 gives "*.gz", rule 1 "photo.tar.*" and rule 2 "photo.tar.gz": only
    // the last suffix is split off.
    switch (rule) {
    case 0:
        return QStringLiteral("*.%1").arg(info.suffix());
    case 1:
        return QStringLiteral("%1.*").arg(info.completeBaseName());
    case 2:
        return info.fileName();
    default:
        return QString();
    }
}

QString IBackup3PropertiesController::combinedPattern(const QString& fieldText, const QString& pattern, bool combine)
{
    // "*.tmp" in the field and a captured "*.log" give "*.tmp|*.log". The equality test looks at
    // the whole field text, so capturing the same single pattern twice does not double it.
    if (combine && !fieldText.isEmpty() && fieldText != pattern)
        return fieldText + QLatin1Char('|') + pattern;
    return pattern;
}

// ---------------------------------------------------------------------------------------------
// Writing

void IBackup3PropertiesController::updateBackup3()
{
    IBackup3* project = _backup3.data();
    if (!project)
        return;
    const IBackup3PropertiesForm& f = _form;
    // The name goes through uniqueNameFor again, so it is checked here even if changeProgectName
    // did not run after the last edit.
    project->setName(uniqueNameFor(f.projectName));
    project->setNeedProcessComment(f.getComment);

    // Destination.
    const ILocationPtr chosen = getBLDeviceByInterface();
    ILocationPtr dest = project->destLocation();
    // Compared before setDestLocation replaces the old destination. A missing old or chosen
    // location counts as a change too, and the flag leads to a new disk image object further down.
    if (!dest || !chosen || !chosen->isEqualToLocation(dest.get()))
        project->setTargetChanged(true);
    if (chosen) {
        if (chosen->getDeviceType() == ldtNone) {
            project->setDestLocation(chosen);
        } else {
            // Works on a copy of the old destination, so whatever the fill does not overwrite is
            // kept and the project's own object is not altered in place. The form's automount box
            // is applied after the fill so that it has the last word.
            ILocationPtr updated = dest ? ILocation::createCopy(*dest) : ILocation::create();
            updated->fillFromLocationCopyPathCopyAutomount(chosen.get(), true, true);
            updated->setAutomount(f.checkAutomount);
            project->setDestLocation(updated);
        }
    }

    project->setOptionDelete(!f.optionDelete);
    project->setOptionConsiderModDate(f.optionConsiderModDate);
    project->setColor(f.color);
    project->setScheduled(f.useScheduled);
    project->setScheduleIntervalType(f.schedulePeriodType);
    // The month day is stored only when its list has at least 8 entries; selectSchedule sets 31
    // for a monthly schedule.
    if (f.monthDayItemCount >= 8)
        project->setScheduleMonthDay(qint16(f.monthDay));
    project->setScheduleTimeHHMM(qint16(scheduleHourFromForm()), qint16(f.minuteTag));
    project->setScheduleTimeInterval(qint16(f.timeInterval));
    project->setScheduleWeekDay(qint16(f.weekDays));
    // A weekly schedule without a day never runs: it is stored as no schedule.
    if (f.schedulePeriodType == CBSchedWeekly && f.weekDays == 0)
        project->setScheduled(false);

    project->setProcessOnMount(f.processOnMount && f.processOnMountEnabled);
    project->setExcludeInvisible(f.excludeInvisible);
    project->setExcludeFinderData(f.excludeFinderData);
    project->setExcludeApplications(f.excludeApplications);
    project->setExcludeAliases(f.excludeAliases);
    project->setExtendedAttrsProcessType(f.excludeExtAttrs);
    project->setExcludeByPattern(f.useExcludePattern);
    // A pattern whose box is off is stored as empty, so its text is gone the next time the dialog
    // opens.
    project->setExcludePattern(f.useExcludePattern ? f.excludePattern : QString());
    project->setIncludeByPattern(f.useIncludePattern);
    project->setIncludePattern(f.useIncludePattern ? f.includePattern : QString());

    // Computed from the project after the setters above, so it uses the stored hour and the weekly
    // rule that may have switched the schedule off.
    if (project->isScheduled())
        project->setNextProcessDate(nextProcessDate(project->getScheduleIntervalType(), project->getScheduleMonthDay(),
                                                    project->getScheduleWeekDay(), project->getScheduleTimeHH(),
                                                    project->getScheduleTimeMM(), project->getScheduleTimeInterval()));

    project->setFullAutomount(f.checkAutomount);
    const qint64 count = integerValue(f.cuttingCount);
    project->setBackupCuttingCount(count);
    // A count below 1 switches the removal rule off: "0" with type 2 is stored as type 0.
    project->setBackupCuttingType(count < 1 ? 0 : f.cuttingType);
    project->setBackupCuttingCountItem(f.cuttingItems);
    project->setUseAdminPrivileges(f.useAdminPrivileges);

    // Has to come before setBackupTargetType, which would make the two values equal and hide the
    // change.
    if (f.targetType != project->backupTargetType())
        project->setTargetChanged(true);
    // The image object is replaced only for a changed target; target type 0 has none.
    if (project->isTargetChanged())
        project->setBDI(f.targetType != 0 ? IBackup3DiskImage::createWithBackup(*project) : nullptr);
    project->setBackupTargetType(f.targetType);

    project->setDIMaxSizeType(f.DIMaxSizeType);
    // Stays 0 unless an enabled and shown size field holds a readable number.
    double size = 0;
    if (f.DIControlsEnabled && f.DISizeFieldShown)
        parseNumber(f.DIMaxSizeCustomText, &size);
    project->setDIMaxSizeCustomValue(size);
    project->setScheduleProcessStartIfLate(f.startIfLate);
}

// ---------------------------------------------------------------------------------------------
// Volume table

void IBackup3PropertiesController::volumeBaseUpdated()
{
    if (_visible) {
        // Only the destination controls follow the table; the user's other edits stay, and so does a
        // destination the user chose while its volume is still offered.
        const bool edited = _destinationEdited;
        const bool choseNone = _form.selectedDeviceTag == kTagSelectDestination;
        const ILocationPtr selected = getBLDeviceByInterface();
        // Copied before the menu is rebuilt, because the copy may be marked inactive below and has
        // to keep the user's folder.
        const ILocationPtr chosen = selected ? ILocation::createCopy(*selected) : nullptr;
        const bool checkAutomount = _form.checkAutomount;
        updateLocationControls(_backup3.data());
        updateAutoMountControls();
        if (edited) {
            // A negative tag means that the new menu has no entry for the chosen location.
            qint64 tag = choseNone || !chosen ? kTagSelectDestination : findMenuItemByLocation(chosen);
            if (tag < 0 && chosen) {
                // The chosen volume went away: it stays chosen, offered as a missing volume, until
                // the user chooses otherwise (OK stores it as the user chose it).
                chosen->setActive(false);
                chosen->setImage(chosen->findDeviceImage());
                tag = _devices.appendMissingVolume(*chosen, true);
            }
            if (tag == kTagSelectDestination || tag < 0) {
                _form.selectedDeviceTag = kTagSelectDestination;
                _form.backupLocation.clear();
            } else {
                // The tag must be set first: getBLDeviceByInterface returns the entry that the
                // form has selected. The user's folder is then carried over to that new entry.
                _form.selectedDeviceTag = tag;
                const ILocationPtr item = getBLDeviceByInterface();
                if (item && chosen)
                    item->setPathFromMountPoint(chosen->getPathFromMountPoint());
                _form.backupLocation = pathBelowMountPoint(item);
            }
            setBLControlAccessing(getBLDeviceByInterface());
            saveLastSelectedLocation();
        }
        // Put back last, so the user's tick outlives the refill of the destination controls.
        _form.checkAutomount = checkAutomount;
        QVLog(QStringLiteral("volumeBaseUpdated *******************************"));
        if (_formChangedListener)
            _formChangedListener();
    }
    // Outside the visibility test, so a wait also ends when no dialog shows. The flag is cleared
    // before the loop quits, as waitToVolumeBaseUpdate reads it to tell a notice from a time-out.
    _waitingForVolumeBase = false;
    if (_waitLoop)
        _waitLoop->quit();
}

// Runs a nested event loop that either the timer or volumeBaseUpdated ends. Other events are
// handled meanwhile, so the form and the project may have changed when it returns.
bool IBackup3PropertiesController::waitToVolumeBaseUpdate(int timeoutMSecs)
{
    _waitingForVolumeBase = true;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(timeoutMSecs);
    // volumeBaseUpdated ends the loop as soon as the notice has come.
    _waitLoop = &loop;
    loop.exec();
    // The loop lives on the stack, so the pointer must be cleared before returning; a later notice
    // would otherwise call quit on a destroyed object.
    _waitLoop = nullptr;
    const bool came = !_waitingForVolumeBase;
    _waitingForVolumeBase = false;
    QVLog(came ? QStringLiteral("waitToVolumeBaseUpdate ended") : QStringLiteral("waitToVolumeBaseUpdate timed out"));
    return came;
}
