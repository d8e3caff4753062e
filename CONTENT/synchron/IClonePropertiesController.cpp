/*
 * Copies one clone project's settings into the sheet's form and, on OK, from the form back into
 * the project. updateControls() fills _form and leaves the part that depends on the schedule kind
 * to selectSchedule(); updateSynchron() goes the other way. Edits stay in the form until clickOk()
 * writes them, so clickCancel() only has to end the sheet.
 */
#include "IClonePropertiesController.h"

#include "ScheduleDate.h"

IClonePropertiesController::IClonePropertiesController(ISynchronPropertiesPane* pane)
    : SynchronSheetCore(pane)
{
}

IClonePropertiesController::~IClonePropertiesController() = default;

// Built on the first call, without a pane, and never deleted, so its destructor does not run at
// exit.
IClonePropertiesController* IClonePropertiesController::sharedClonePropertiesController()
{
    // Lives as long as the application.
    static auto* shared = new IClonePropertiesController;
    return shared;
}

QList<qint32> IClonePropertiesController::schedulePeriodTags() const
{
    return {CBSchedDaily, CBSchedWeekly, CBSchedMonthly};
}

bool IClonePropertiesController::showWindowFor(ISynchron* project)
{
    return SynchronSheetCore::showWindowFor(project);
}

void IClonePropertiesController::updateControls()
{
    ISynchron* project = m_synchron.data();
    ISynchronPropertiesForm& f = _form;
    // No filters on this sheet: a clone copies the whole volume.
    f.filtersEnabled = false;
    f.useExcludePatternEnabled = false;
    f.excludePatternEnabled = false;
    f.onTheTimeShown = true;
    f.onTheDaySeveralTimeShown = false;
    if (project) {
        f.projectName = project->name();
        // The form's box has the opposite sense of the project's option: a project that deletes
        // shows it off. updateSynchron() negates it again, so the two places must change together.
        f.optionDelete = !project->isOptionDelete();
        f.optionDeleteEnabled = true;
        f.useScheduled = project->isScheduled();
        f.useScheduledEnabled = true;
        // Has to run before monthDayEnabled is set below: it stores the schedulePeriodType tested
        // there, and for a monthly kind it turns monthDayEnabled on even when the schedule is off.
        selectSchedule(project->getScheduleIntervalType());
        f.schedulePeriodEnabled = f.useScheduled;
        f.scheduleControlsEnabled = f.useScheduled;
        f.monthDayEnabled = f.useScheduled && f.schedulePeriodType != CBSchedDaily;

        // The destination can be mounted on demand: a removable USB volume or a network volume.
        bool onDemand = false;
        if (const ILocationPtr destination = project->secondLocation()) {
            destination->correctRemovable();
            const qint32 type = destination->getDeviceType();
            onDemand = (type == ldtUSB && destination->isRemovable()) || type == ldtNetwork || type == ldtNetworkURL;
        }
        f.processOnMount = project->isProcessOnMount();
        f.processOnMountEnabled = onDemand;
        f.USBAutomount = project->isUSBAutomountForProcess();
        f.USBAutomountEnabled = onDemand;

        f.color = project->getColor();
        f.colorEnabled = true;
        f.startCloningWarnDialog = project->isStartCloningWarnDialog();
    } else {
        f.optionDeleteEnabled = false;
        f.colorEnabled = false;
        f.useScheduled = false;
        f.useScheduledEnabled = false;
        f.schedulePeriodEnabled = false;
    }
    updateSchedileProcessStaertifLate();
}

void IClonePropertiesController::selectSchedule(qint32 kind)
{
    ISynchron* project = m_synchron.data();
    ISynchronPropertiesForm& f = _form;
    f.schedulePeriodType = kind;
    f.onTheTimeShown = true;
    f.onTheDaySeveralTimeShown = false;
    switch (kind) {
    case CBSchedMonthly:
        f.onTheDayShown = true;
        f.onTheDaysShown = false;
        f.monthDayEnabled = true;
        f.monthDayItemCount = 31;
        break;
    case CBSchedDaily:
        f.onTheDayShown = false;
        f.onTheDaysShown = false;
        break;
    // Weekly, and any value that is neither monthly nor daily, gets the weekday choice.
    default:
        f.onTheDayShown = false;
        f.onTheDaysShown = true;
        break;
    }
    if (!project)
        return;
    // Days and time are read from the project on each call, replacing values edited in the form
    // but not yet saved.
    f.weekDays = quint16(project->getScheduleWeekDay());
    f.monthDay = project->getScheduleMonthDay();
    selectScheduleTimeMinutes(project->getScheduleTimeHH(), project->getScheduleTimeMM());
}

void IClonePropertiesController::updateSynchron()
{
    ISynchron* project = m_synchron.data();
    if (!project)
        return;
    const ISynchronPropertiesForm& f = _form;
    writeScheduleAndName(*project, false);
    project->setOptionDelete(!f.optionDelete);
    project->setColor(f.color);
    // A box that is ticked but disabled is stored as off: with run on mount set and a destination
    // that is not on demand, the form holds true and false, and OK writes false.
    project->setProcessOnMount(f.processOnMount && f.processOnMountEnabled);
    project->setUSBAutomountForProcess(f.USBAutomount && f.USBAutomountEnabled);
    project->setStartCloningWarnDialog(f.startCloningWarnDialog);
    storeNextProcessDate(*project);
    project->setScheduleProcessStartIfLate(f.startIfLate);
}

void IClonePropertiesController::clickOk()
{
    updateSynchron();
    endSheet(true);
}

void IClonePropertiesController::clickCancel()
{
    endSheet(false);
}
