/*
 * Wraps the general schedule controls in a titled group and translates between them and the
 * sheet's form. The constructor lays the controls out and passes their signals on, so a sheet
 * connects to this class alone. fillPopUps() should come before showForm(), as the sheet does when
 * it opens, so that the pop-ups have their entries when values are put into them.
 */
#include "SynchronScheduleControls.h"

#include "QVFormat.h"
#include "ScheduleControls.h"
#include "SynchronSheetCore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QVBoxLayout>

// The clone flag changes nothing but the tool tips; the layout and the signals are the same for
// both kinds of sheet.
SynchronScheduleControls::SynchronScheduleControls(const QList<qint32>& periodTags, bool clone, QWidget* parent)
    : QGroupBox(QVLocalized("Schedule"), parent)
{
    setObjectName(QStringLiteral("schedule"));
    ScheduleControls::ToolTips tips;
    if (clone) {
        tips.scheduled = QVLocalized("Enable/Disable scheduling for cloning");
        tips.period = QVLocalized("Choose time interval for regular cloning");
        tips.weekDays = QVLocalized("Select days to run cloning");
        tips.monthDay = QVLocalized("Select the day when cloning should process");
        tips.time = QVLocalized("Select the time when cloning should process");
    } else {
        tips.scheduled = QVLocalized("Enable/Disable scheduling for synchronization");
        tips.period = QVLocalized("Choose time interval for regular synchronization");
        tips.weekDays = QVLocalized("Select days to run synchronization");
        tips.monthDay = QVLocalized("Select the day when synchronization should process");
        tips.time = QVLocalized("Select the time when synchronization should process");
    }
    m_controls = new ScheduleControls(periodTags, tips, this);
    // Three signals stay apart because the sheet answers them differently: a plain edit has no
    // core call, while the other two lead to changeUseScheduled() and changeSchedulePeriodType().
    connect(m_controls, &ScheduleControls::edited, this, &SynchronScheduleControls::edited);
    connect(m_controls, &ScheduleControls::useScheduledChanged, this, &SynchronScheduleControls::useScheduledChanged);
    connect(m_controls, &ScheduleControls::periodChanged, this, &SynchronScheduleControls::periodChanged);

    auto* column = new QVBoxLayout(this);
    column->addWidget(m_controls->scheduledCheck());
    auto* periodForm = new QFormLayout;
    periodForm->addRow(QVLocalized("Repeat:"), m_controls->periodPopUp());
    column->addLayout(periodForm);
    column->addWidget(m_controls->weekDaysBox());
    column->addWidget(m_controls->monthDayBox());
    column->addWidget(m_controls->timeBox());
    column->addWidget(m_controls->intervalBox());
    column->addWidget(m_controls->startIfLateCheck());
}

void SynchronScheduleControls::fillPopUps(const ISynchronPropertiesForm& form)
{
    // The clock style is passed on here alone, so a change of twelveHourClock does not reach the
    // pop-ups through showForm().
    m_controls->fillPopUps(form.twelveHourClock);
}

// The form itself carries the values, and the Look carries how the controls appear: what is
// enabled, which boxes are shown and the title for hour zero. The names differ between the two,
// for example onTheDaySeveralTimeShown decides about the interval box.
void SynchronScheduleControls::showForm(const ISynchronPropertiesForm& f)
{
    ScheduleControls::Look look;
    look.scheduledEnabled = f.useScheduledEnabled;
    look.periodEnabled = f.schedulePeriodEnabled;
    look.hourZeroTitle = f.hourZeroTitle;
    look.weekDaysShown = f.onTheDaysShown;
    look.monthDayShown = f.onTheDayShown;
    look.timeShown = f.onTheTimeShown;
    look.intervalShown = f.onTheDaySeveralTimeShown;
    m_controls->showForm(f, look);
}

void SynchronScheduleControls::readForm(ISynchronPropertiesForm& f) const
{
    m_controls->readForm(f);
}
