#include "SynchronScheduleControls.h"

#include "FormControls.h"
#include "QVFormat.h"
#include "ScheduleDate.h"
#include "ScheduleWeekDaysControl.h"
#include "SynchronSheetCore.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

using namespace formcontrols;

namespace {

QHBoxLayout* flatRow(QWidget* box)
{
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

QString periodTitle(qint32 tag)
{
    switch (tag) {
    case CBSchedMinutes:
        return QVLocalized("Time intervals");
    case CBSchedDaily:
        return QVLocalized("Daily");
    case CBSchedWeekly:
        return QVLocalized("Week Days");
    case CBSchedMonthly:
        return QVLocalized("Monthly");
    default:
        return QString::number(tag);
    }
}

} // namespace

SynchronScheduleControls::SynchronScheduleControls(const QList<qint32>& periodTags, bool clone, QWidget* parent)
    : QGroupBox(QVLocalized("Schedule"), parent)
{
    setObjectName(QStringLiteral("schedule"));
    m_scheduled = new QCheckBox(QVLocalized("Run on a schedule"), this);
    m_scheduled->setObjectName(QStringLiteral("useScheduled"));
    m_scheduled->setToolTip(clone ? QVLocalized("Enable/Disable scheduling for cloning")
                                  : QVLocalized("Enable/Disable scheduling for synchronization"));
    connect(m_scheduled, &QCheckBox::toggled, this, &SynchronScheduleControls::useScheduledChanged);

    m_period = popUp(QStringLiteral("schedulePeriodType"), this);
    for (qint32 tag : periodTags)
        m_period->addItem(periodTitle(tag), tag);
    m_period->setToolTip(clone ? QVLocalized("Choose time interval for regular cloning")
                               : QVLocalized("Choose time interval for regular synchronization"));
    connect(m_period, &QComboBox::activated, this, &SynchronScheduleControls::periodChanged);

    m_weekDaysBox = new QWidget(this);
    m_weekDaysBox->setObjectName(QStringLiteral("weekDays"));
    m_weekDaysBox->setToolTip(clone ? QVLocalized("Select days to run cloning")
                                    : QVLocalized("Select days to run synchronization"));
    auto* daysRow = flatRow(m_weekDaysBox);
    daysRow->setSpacing(0);
    m_weekDays = new QButtonGroup(m_weekDaysBox);
    m_weekDays->setExclusive(false);
    for (int segment = 0; segment < 7; ++segment) {
        auto* day = new QToolButton(m_weekDaysBox);
        day->setCheckable(true);
        day->setObjectName(QStringLiteral("weekDay%1").arg(segment));
        day->setMinimumWidth(44);
        m_weekDays->addButton(day, segment);
        daysRow->addWidget(day);
    }
    daysRow->addStretch(1);
    connect(m_weekDays, &QButtonGroup::idToggled, this, &SynchronScheduleControls::edited);

    m_monthDayBox = new QWidget(this);
    m_monthDayBox->setToolTip(clone ? QVLocalized("Select the day when cloning should process")
                                    : QVLocalized("Select the day when synchronization should process"));
    m_monthDay = popUp(QStringLiteral("onTheDayDay"), m_monthDayBox);
    for (int day = 1; day <= 31; ++day)
        m_monthDay->addItem(QString::number(day), day);
    connect(m_monthDay, &QComboBox::activated, this, &SynchronScheduleControls::edited);
    auto* monthRow = flatRow(m_monthDayBox);
    monthRow->addWidget(new QLabel(QVLocalized("On the day:"), m_monthDayBox));
    monthRow->addWidget(m_monthDay);
    monthRow->addStretch(1);

    m_timeBox = new QWidget(this);
    m_timeBox->setToolTip(clone ? QVLocalized("Select the time when cloning should process")
                                : QVLocalized("Select the time when synchronization should process"));
    m_hour = popUp(QStringLiteral("atTheTimeHH"), m_timeBox);
    m_minute = popUp(QStringLiteral("atTheTimeMM"), m_timeBox);
    m_dayPeriod = popUp(QStringLiteral("atTheTimeAM"), m_timeBox);
    for (QComboBox* box : {m_hour, m_minute, m_dayPeriod})
        connect(box, &QComboBox::activated, this, &SynchronScheduleControls::edited);
    auto* timeRow = flatRow(m_timeBox);
    timeRow->addWidget(new QLabel(QVLocalized("At the time:"), m_timeBox));
    timeRow->addWidget(m_hour);
    timeRow->addWidget(new QLabel(QStringLiteral(":"), m_timeBox));
    timeRow->addWidget(m_minute);
    timeRow->addWidget(m_dayPeriod);
    timeRow->addStretch(1);

    m_intervalBox = new QWidget(this);
    m_interval = popUp(QStringLiteral("atTheTimeInterval"), m_intervalBox);
    const QList<QPair<const char*, int>> intervals = {{"15 minutes", 15}, {"30 minutes", 30}, {"1 hour", 60},
                                                      {"2 hours", 120},   {"3 hours", 180},   {"4 hours", 240}};
    for (const auto& item : intervals)
        m_interval->addItem(QVLocalized(item.first), item.second);
    connect(m_interval, &QComboBox::activated, this, &SynchronScheduleControls::edited);
    auto* intervalRow = flatRow(m_intervalBox);
    intervalRow->addWidget(new QLabel(QVLocalized("Every:"), m_intervalBox));
    intervalRow->addWidget(m_interval);
    intervalRow->addStretch(1);
    m_intervalBox->setVisible(periodTags.contains(CBSchedMinutes));

    m_startIfLate = new QCheckBox(QVLocalized("Start a missed run as soon as possible"), this);
    m_startIfLate->setObjectName(QStringLiteral("scheduleProcessStartIfLate"));
    connect(m_startIfLate, &QCheckBox::toggled, this, &SynchronScheduleControls::edited);

    auto* column = new QVBoxLayout(this);
    column->addWidget(m_scheduled);
    auto* periodForm = new QFormLayout;
    periodForm->addRow(QVLocalized("Repeat:"), m_period);
    column->addLayout(periodForm);
    column->addWidget(m_weekDaysBox);
    column->addWidget(m_monthDayBox);
    column->addWidget(m_timeBox);
    column->addWidget(m_intervalBox);
    column->addWidget(m_startIfLate);
}

void SynchronScheduleControls::fillPopUps(const ISynchronPropertiesForm& form)
{
    QSignalBlocker blockHour(m_hour), blockMinute(m_minute), blockPeriod(m_dayPeriod);
    m_hour->clear();
    const int hours = form.twelveHourClock ? 12 : 24;
    for (int hour = 0; hour < hours; ++hour)
        m_hour->addItem(QString::number(hour), hour);
    m_minute->clear();
    for (int minute = 0; minute < 60; ++minute)
        m_minute->addItem(QString::asprintf("%.2d", minute), minute);
    m_dayPeriod->clear();
    const QLocale locale;
    m_dayPeriod->addItem(locale.amText().isEmpty() ? QStringLiteral("AM") : locale.amText(), 0);
    m_dayPeriod->addItem(locale.pmText().isEmpty() ? QStringLiteral("PM") : locale.pmText(), 1);
    fillWeekDayNamesToSC(m_weekDays);
}

void SynchronScheduleControls::showForm(const ISynchronPropertiesForm& f)
{
    const QSignalBlocker blockScheduled(m_scheduled);
    const QSignalBlocker blockDays(m_weekDays);
    const QSignalBlocker blockLate(m_startIfLate);
    m_scheduled->setChecked(f.useScheduled);
    m_scheduled->setEnabled(f.useScheduledEnabled);
    selectTag(m_period, f.schedulePeriodType);
    m_period->setEnabled(f.schedulePeriodEnabled);
    m_weekDaysBox->setVisible(f.onTheDaysShown);
    m_monthDayBox->setVisible(f.onTheDayShown);
    m_timeBox->setVisible(f.onTheTimeShown);
    m_intervalBox->setVisible(f.onTheDaySeveralTimeShown && m_period->findData(CBSchedMinutes) >= 0);
    setCompactWeekDaysToSC(f.weekDays, m_weekDays);
    m_weekDaysBox->setEnabled(f.scheduleControlsEnabled);
    selectTag(m_monthDay, f.monthDay);
    m_monthDay->setEnabled(f.monthDayEnabled);
    if (m_hour->count() > 0)
        m_hour->setItemText(0, f.hourZeroTitle);
    selectTag(m_hour, f.hourTag);
    selectTag(m_minute, f.minuteTag);
    selectTag(m_dayPeriod, f.dayPeriodTag);
    m_dayPeriod->setVisible(f.twelveHourClock);
    for (QComboBox* box : {m_hour, m_minute, m_dayPeriod, m_interval})
        box->setEnabled(f.scheduleControlsEnabled);
    selectTag(m_interval, f.timeInterval);
    m_startIfLate->setChecked(f.startIfLate);
    m_startIfLate->setEnabled(f.startIfLateEnabled);
}

void SynchronScheduleControls::readForm(ISynchronPropertiesForm& f) const
{
    f.useScheduled = m_scheduled->isChecked();
    f.schedulePeriodType = m_period->currentData().toInt();
    f.weekDays = getCompactWeekDaysFromSC(m_weekDays);
    f.monthDay = m_monthDay->currentData().toInt();
    f.monthDayItemCount = m_monthDay->count();
    f.hourTag = m_hour->currentData().toInt();
    f.minuteTag = m_minute->currentData().toInt();
    f.dayPeriodTag = m_dayPeriod->currentData().toInt();
    f.timeInterval = m_interval->currentData().toInt();
    f.startIfLate = m_startIfLate->isChecked();
}
