/*
 * Carries a schedule and a project name between an in-memory form and a project. showWindowFor
 * prepares the form and has the derived sheet fill it; the change functions then keep enabled
 * states and visible boxes in step with the chosen values and write to the form alone.
 * writeScheduleAndName takes the form back into a project but computes no run date.
 * storeNextProcessDate does that from the project's stored schedule, so it has to run after the
 * writing. endSheet closes the round by reporting the answer to the pane.
 */
#include "SynchronSheetCore.h"

#include "ISynchronContainer.h"
#include "ScheduleDate.h"

#include <QLocale>

SynchronSheetCore::SynchronSheetCore(ISynchronPropertiesPane* pane)
    : _pane(pane)
{
}

SynchronSheetCore::~SynchronSheetCore() = default;

bool SynchronSheetCore::isTwelveHourClock() const
{
    if (_twelveHourClockSource)
        return _twelveHourClockSource();
    // A short time with a day period ("AM"/"PM") in it is a 12-hour clock.
    const QString format = QLocale().timeFormat(QLocale::ShortFormat);
    // Qt writes the day period in a format as "AP", "ap" or a single "a", so one letter in either
    // case is enough: "h:mm AP" gives true, "HH:mm" gives false.
    return format.contains(QLatin1Char('a'), Qt::CaseInsensitive);
}

// The project is set first because updateControls works on it, and setupView comes before
// updateControls because the time pop-ups depend on the clock kind it stores. Both also run for a
// null project, so an updateControls override must cope with that. The result stays false until
// endSheet.
bool SynchronSheetCore::showWindowFor(ISynchron* project)
{
    m_synchron = project;
    m_result = false;
    setupView();
    updateControls();
    _visible = project != nullptr;
    return _visible;
}

void SynchronSheetCore::setupView()
{
    _form.twelveHourClock = isTwelveHourClock();
    _form.hourZeroTitle = QStringLiteral("0");
    _form.monthDayItemCount = 31;
}

// Result and visibility are settled before the pane is called, so it already finds the sheet
// closed. A project deleted in the meantime reaches the pane as null, since m_synchron is a
// QPointer.
void SynchronSheetCore::endSheet(bool ok)
{
    m_result = ok;
    _visible = false;
    if (_pane)
        _pane->endSynchronPropertiesSynchron(ok, m_synchron.data());
}

// ---------------------------------------------------------------------------------------------
// Schedule

void SynchronSheetCore::selectScheduleTimeMinutes(qint32 hour, qint32 minute)
{
    _form.showScheduleTime(hour, minute);
    // The first hour item reads "12" for afternoon times and "0" for morning ones.
    if (_form.twelveHourClock)
        _form.hourZeroTitle = hour >= 12 ? QStringLiteral("12") : QStringLiteral("0");
}

void SynchronSheetCore::showScheduleBoxes(qint32 kind)
{
    ISynchronPropertiesForm& f = _form;
    f.schedulePeriodType = kind;
    switch (kind) {
    case CBSchedDaily:
        f.onTheTimeShown = true;
        f.onTheDaySeveralTimeShown = false;
        f.onTheDaysShown = false;
        f.onTheDayShown = false;
        break;
    case CBSchedWeekly:
        f.onTheTimeShown = true;
        f.onTheDaySeveralTimeShown = false;
        f.onTheDaysShown = true;
        f.onTheDayShown = false;
        break;
    case CBSchedMonthly:
        f.onTheTimeShown = true;
        f.onTheDaySeveralTimeShown = false;
        f.onTheDaysShown = false;
        f.onTheDayShown = true;
        f.monthDayEnabled = true;
        f.monthDayItemCount = 31;
        break;
    case CBSchedMinutes:
        f.onTheTimeShown = false;
        f.onTheDaySeveralTimeShown = true;
        f.onTheDaysShown = false;
        f.onTheDayShown = false;
        break;
    default:
        break;
    }
}

qint32 SynchronSheetCore::scheduleHourFromForm() const
{
    return _form.scheduleHour();
}

void SynchronSheetCore::changeUseScheduled()
{
    ISynchronPropertiesForm& f = _form;
    f.schedulePeriodEnabled = f.useScheduled;
    f.scheduleControlsEnabled = f.useScheduled;
    // Weekly and minute periods enable the month day too, which doesn't show: showScheduleBoxes
    // hides its box for them.
    f.monthDayEnabled = f.useScheduled && f.schedulePeriodType != CBSchedDaily;
    updateSchedileProcessStaertifLate();
}

void SynchronSheetCore::changeSchedulePeriodType()
{
    // The derived sheet chooses the boxes first, so the start-if-late step works on the form as
    // selectSchedule left it.
    selectSchedule(_form.schedulePeriodType);
    updateSchedileProcessStaertifLate();
}

void SynchronSheetCore::updateSchedileProcessStaertifLate()
{
    ISynchron* project = m_synchron.data();
    // The project's stored setting is passed on, not the form's; without a project it counts as
    // on.
    _form.fitStartIfLate(project ? project->isScheduleProcessStartIfLate() : true);
}

void SynchronSheetCore::changeUseExcludePattern()
{
    _form.excludePatternEnabled = _form.useExcludePattern;
}

// ---------------------------------------------------------------------------------------------
// Name

QString SynchronSheetCore::uniqueNameFor(const QString& text) const
{
    ISynchron* project = m_synchron.data();
    if (text.isEmpty())
        return project ? project->name() : QString();
    // The project's own name is returned before the list is asked, so leaving the field unchanged
    // never adds a number.
    if (project && text == project->name())
        return text;
    const ISynchronContainer* list = ISynchronContainer::shared();
    if (!list || list->isUniqueNameExcludeProject(text, project))
        return text;
    // Each number is appended to the typed text, not to the last attempt: with "Backup" and
    // "Backup1" taken the result is "Backup2". A taken "Disk1" becomes "Disk11".
    for (qint64 number = 1;; ++number) {
        const QString name = text + QString::number(number);
        if (list->isUniqueNameExcludeProject(name, project))
            return name;
    }
}

void SynchronSheetCore::changeProgectName()
{
    _form.projectName = uniqueNameFor(_form.projectName);
}

// ---------------------------------------------------------------------------------------------
// Writing

void SynchronSheetCore::writeScheduleAndName(ISynchron& project, bool withInterval)
{
    const ISynchronPropertiesForm& f = _form;
    if (!f.projectName.isEmpty())
        project.setName(uniqueNameFor(f.projectName));
    // Must precede the weekly test below, which reads isScheduled() back: a weekly period with
    // weekDays 0 is first stored as scheduled, then switched off.
    project.setScheduled(f.useScheduled);
    project.setScheduleIntervalType(f.schedulePeriodType);
    // The month day is only read while its pop-up holds the month's days.
    if (f.monthDayItemCount >= 8)
        project.setScheduleMonthDay(qint16(f.monthDay));
    project.setScheduleWeekDay(qint16(f.weekDays));
    // A weekly schedule without a day never runs: it is stored as no schedule.
    if (project.isScheduled() && f.schedulePeriodType == CBSchedWeekly && f.weekDays == 0)
        project.setScheduled(false);
    project.setScheduleTimeHH(qint16(scheduleHourFromForm()));
    project.setScheduleTimeMM(qint16(f.minuteTag));
    // Without withInterval the project keeps its earlier interval, and storeNextProcessDate still
    // passes that one on.
    if (withInterval)
        project.setScheduleTimeInterval(qint16(f.timeInterval));
}

// A project that isn't scheduled keeps whatever next date it had.
void SynchronSheetCore::storeNextProcessDate(ISynchron& project)
{
    if (project.isScheduled())
        project.setNextProcessDate(nextProcessDate(project.getScheduleIntervalType(), project.getScheduleMonthDay(),
                                                   project.getScheduleWeekDay(), project.getScheduleTimeHH(),
                                                   project.getScheduleTimeMM(), project.getScheduleTimeInterval()));
}
