/*
 * Moves one project's settings into a plain form and back, and works out which controls can be
 * used. updateControls fills the form from the project in m_synchron; updateSynchron carries it
 * back when clickOk calls it, before the sheet ends. Between those two, a mount or a device change
 * goes through refreshLocationControls, which recomputes the location-dependent fields and puts
 * back the user's choices that are still possible. The project pointer may be null, so code that
 * uses the project tests it first.
 */
#include "ISynchronPropertiesController.h"

#include "IBackup3PropertiesController.h"
#include "ScheduleDate.h"

ISynchronPropertiesController::ISynchronPropertiesController(ISynchronPropertiesPane* pane)
    : SynchronSheetCore(pane)
{
    // A virtual call made in a constructor runs this class's version, even while a derived object
    // is being built. An override in a derived class has to be called from that class's own
    // constructor.
    awakeFromNib();
}

ISynchronPropertiesController::~ISynchronPropertiesController() = default;

ISynchronPropertiesController* ISynchronPropertiesController::sharedSynchronPropertiesController()
{
    // Lives as long as the application.
    static auto* shared = new ISynchronPropertiesController;
    return shared;
}

void ISynchronPropertiesController::awakeFromNib()
{
    m_nCaptureExcludePatternRule = 0;
    m_bCombineExcludePattern = true;
}

// The order and the length matter: selectSchedule takes the entry at index 5, now 240, as its
// fallback. Inserting a value before it changes the fallback, and a list of fewer than six entries
// would make that index invalid.
const QList<qint32>& ISynchronPropertiesController::timeIntervalTags()
{
    static const QList<qint32> tags{15, 30, 60, 120, 180, 240};
    return tags;
}

QList<qint32> ISynchronPropertiesController::schedulePeriodTags() const
{
    return {CBSchedMinutes, CBSchedDaily, CBSchedWeekly, CBSchedMonthly};
}

bool ISynchronPropertiesController::showWindowFor(ISynchron* project)
{
    return SynchronSheetCore::showWindowFor(project);
}

void ISynchronPropertiesController::setupView()
{
    SynchronSheetCore::setupView();
}

// ---------------------------------------------------------------------------------------------
// Filling

void ISynchronPropertiesController::updateControls()
{
    ISynchron* project = m_synchron.data();
    ISynchronPropertiesForm& f = _form;
    if (project) {
        f.projectName = project->name();
        // The form holds the opposite of the project's option: true in the project gives false
        // here. updateSynchron negates it again, so both negations have to change together.
        f.optionDelete = !project->isOptionDelete();
        f.optionConsiderModDate = project->isOptionConsiderModDate();
        // Both ways, each side's newer files win: neither option applies.
        const bool oneWay = project->direction() != kSyncDirectionBoth;
        f.optionDeleteEnabled = oneWay;
        f.optionConsiderModDateEnabled = oneWay;

        f.excludeInvisible = project->isExcludeInvisible();
        f.excludeFinderData = project->isExcludeFinderData();
        f.excludeApplications = project->isExcludeApplications();
        f.excludeAliases = project->isExcludeAliases();
        f.filtersEnabled = true;
        f.useExcludePattern = project->isExcludeByPattern();
        f.useExcludePatternEnabled = true;
        f.excludePattern = project->getExcludePattern();
        f.excludePatternEnabled = f.useExcludePattern;
        f.excludeExtAttrs = project->extendedAttrsProcessType();
        f.excludeExtAttrsEnabled = true;

        selectSchedule(project->getScheduleIntervalType());
        f.useScheduled = project->isScheduled();
        f.useScheduledEnabled = true;
        f.schedulePeriodEnabled = f.useScheduled;
        f.scheduleControlsEnabled = f.useScheduled;
        f.monthDayEnabled = f.useScheduled && project->getScheduleIntervalType() != CBSchedDaily;

        const bool onMount = project->isSynchronProcessOnMountEnabled();
        f.processOnMountEnabled = onMount;
        // The check is shown off whenever the project can't process on mount, even if the project
        // has the setting stored as on.
        f.processOnMount = onMount && project->isProcessOnMount();

        f.color = project->getColor();
        f.colorEnabled = true;
        f.useAdminPrivileges = project->isUseAdminPrivilegesForPass(-1);
    } else {
        f.optionDeleteEnabled = false;
        f.colorEnabled = false;
        f.filtersEnabled = false;
        f.useExcludePattern = false;
        f.useExcludePatternEnabled = false;
        f.excludePattern.clear();
        f.excludePatternEnabled = false;
        f.useScheduled = false;
        f.useScheduledEnabled = false;
        f.schedulePeriodEnabled = false;
    }
    // Runs with or without a project: a null project gives two null locations, which turn the
    // automount check and the mount button off.
    updateAutoMountControls();
    updateSchedileProcessStaertifLate();
}

void ISynchronPropertiesController::selectSchedule(qint32 kind)
{
    ISynchron* project = m_synchron.data();
    ISynchronPropertiesForm& f = _form;
    // Comes before the null test, so the boxes follow the chosen kind even when there is no
    // project to fill them from.
    showScheduleBoxes(kind);
    if (!project)
        return;
    // What the boxes show always comes from the project, never from earlier edits of the controls.
    f.weekDays = quint16(project->getScheduleWeekDay());
    f.monthDay = project->getScheduleMonthDay();
    const qint32 interval = project->getScheduleTimeInterval();
    // The pop-up can only show a listed value. A stored 30 stays 30, while a stored 45 is not in
    // the list and shows as 240.
    f.timeInterval = timeIntervalTags().contains(interval) ? interval : timeIntervalTags().at(5);
    selectScheduleTimeMinutes(project->getScheduleTimeHH(), project->getScheduleTimeMM());
}

void ISynchronPropertiesController::updateAutoMountControls()
{
    ISynchron* project = m_synchron.data();
    ISynchronPropertiesForm& f = _form;
    const ILocationPtr first = project ? project->firstLocation() : nullptr;
    const ILocationPtr second = project ? project->secondLocation() : nullptr;
    const auto needsMounting = [](const ILocationPtr& side) {
        return side && (side->getDeviceType() == ldtNetworkURL || side->isBDI());
    };
    // True only for a disk image that is not active at the moment; a missing side counts as not
    // detached.
    const auto detachedImage = [](const ILocationPtr& side) { return side && side->isBDI() && !side->isBDIActive(); };
    const auto isUSB = [](const ILocationPtr& side) { return side && side->getDeviceType() == ldtUSB; };
    const bool imageDetached = detachedImage(first) || detachedImage(second);
    const bool mountable = needsMounting(first) || needsMounting(second) || isUSB(first) || isUSB(second);
    f.automountEnabled = mountable;
    // The project is dereferenced without a test of its own because mountable can only be true
    // when a location exists, and locations come only from a project.
    f.checkAutomount = mountable
        && ((first && first->isAutomount()) || (second && second->isAutomount()) || project->isFullAutomount());
    // A detached image on either side is enough to offer mounting. With a detached image first and
    // an active USB volume second, the second side alone would switch the button off, but
    // imageDetached keeps it on.
    f.mountButtonEnabled = mountable && (!second || !second->isActive() || imageDetached);
}

// ---------------------------------------------------------------------------------------------
// Locations

void ISynchronPropertiesController::refreshLocationControls()
{
    ISynchron* project = m_synchron.data();
    ISynchronPropertiesForm& f = _form;
    // These three values must be saved before updateAutoMountControls, which overwrites the
    // automount fields with the project's state.
    const bool wasAutomountEnabled = f.automountEnabled;
    const bool userAutomount = f.checkAutomount;
    const bool userOnMount = f.processOnMount;
    updateAutoMountControls();
    // A check the user could set before keeps the user's state while it can still be set.
    if (wasAutomountEnabled && f.automountEnabled)
        f.checkAutomount = userAutomount;
    const bool onMount = project && project->isSynchronProcessOnMountEnabled();
    // Read before the next line replaces it. If the check was usable, the user's state stays; if
    // it has only now become usable, the project's stored value fills it; if it can't be used, it
    // goes off. The onMount test also guards the null project.
    const bool wasOnMountEnabled = f.processOnMountEnabled;
    f.processOnMountEnabled = onMount;
    f.processOnMount = onMount && (wasOnMountEnabled ? userOnMount : project->isProcessOnMount());
}

bool ISynchronPropertiesController::firstLocationMountClick()
{
    ISynchron* project = m_synchron.data();
    if (!project)
        return false;
    const bool mounted = project->doMount();
    // Has to follow doMount, since the controls are computed from the state the locations have
    // after the attempt. It also runs when mounting failed.
    refreshLocationControls();
    if (mounted)
        _form.mountButtonEnabled = false;
    return mounted;
}

void ISynchronPropertiesController::eventDeviceListChanged()
{
    if (!_visible)
        return;
    refreshLocationControls();
    formChanged();
}

bool ISynchronPropertiesController::captureExcludePattern(const QString& path, int rule, bool combine)
{
    // Stored before the checks below, so captureRule and captureCombine return the last choice
    // even when the capture gave no pattern.
    m_nCaptureExcludePatternRule = rule;
    m_bCombineExcludePattern = combine;
    const QString pattern = IBackup3PropertiesController::capturedPattern(path, rule);
    if (path.isEmpty() || pattern.isEmpty())
        return false;
    _form.excludePattern = IBackup3PropertiesController::combinedPattern(_form.excludePattern, pattern, combine);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Writing and ending

void ISynchronPropertiesController::updateSynchron()
{
    ISynchron* project = m_synchron.data();
    if (!project)
        return;
    const ISynchronPropertiesForm& f = _form;
    project->setOptionDelete(!f.optionDelete);
    project->setOptionConsiderModDate(f.optionConsiderModDate);
    project->setColor(f.color);
    writeScheduleAndName(*project, true);
    // A check that can't be used is written as off, whatever state it holds.
    project->setProcessOnMount(f.processOnMount && f.processOnMountEnabled);
    project->setExcludeInvisible(f.excludeInvisible);
    project->setExcludeFinderData(f.excludeFinderData);
    project->setExcludeApplications(f.excludeApplications);
    project->setExcludeAliases(f.excludeAliases);
    project->setExcludeByPattern(f.useExcludePattern);
    // With the pattern check off the project's pattern is emptied, so text still standing in the
    // field is not kept after OK.
    project->setExcludePattern(f.useExcludePattern ? f.excludePattern : QString());
    project->setExtendedAttrsProcessType(f.excludeExtAttrs);
    storeNextProcessDate(*project);
    project->setFullAutomount(f.checkAutomount);
    project->setUseAdminPrivileges(f.useAdminPrivileges);
    project->setScheduleProcessStartIfLate(f.startIfLate);
}

void ISynchronPropertiesController::clickOk()
{
    // The project takes the new settings before the pane is told to stop and clear the analysis.
    // The pane is optional: without one the settings are still written and the sheet still ends.
    updateSynchron();
    if (_pane) {
        _pane->stopAnalyze(m_synchron.data());
        _pane->clearAnalyze();
    }
    endSheet(true);
}

void ISynchronPropertiesController::clickCancel()
{
    // Ends without updateSynchron, so the form's edits are dropped. A mount already made with the
    // button is not undone.
    endSheet(false);
}
