/*
 * Builds the schedule widgets once, then moves values between them and a SchedulePropertiesForm.
 * The constructor creates and connects the controls but leaves the hour, minute and AM/PM pop-ups
 * empty and the week-day buttons unnamed; fillPopUps supplies both, and showForm has to follow it
 * so that the form's values are selected again. Each pop-up item carries a number as its data, and
 * that number, not the text, stands for the choice. Changes by the user leave through three
 * signals, while showForm itself sends none.
 */
#include "ScheduleControls.h"

#include "FormControls.h"
#include "QVFormat.h"
#include "ScheduleDate.h"
#include "ScheduleWeekDaysControl.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPair>
#include <QSignalBlocker>
#include <QToolButton>
#include <QWidget>

using namespace formcontrols;

namespace {

// Constructing the layout on the box also installs it there, so the box owns the row. With zero
// margins the box adds no indent of its own where a dialog places it.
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
        // A tag without a title is shown as its number, so its item stays in the list and can
        // still be chosen.
        return QString::number(tag);
    }
}

// A tip set on a box also serves the labels and pop-ups inside it that have none, as Qt passes the
// tool tip event up to the parent widget.
void setToolTip(QWidget* widget, const QString& toolTip)
{
    if (!toolTip.isEmpty())
        widget->setToolTip(toolTip);
}

} // namespace

ScheduleControls::ScheduleControls(const QList<qint32>& periodTags, const ToolTips& toolTips, QWidget* parent)
    : QObject(parent)
{
    m_scheduled = checkBox(QStringLiteral("useScheduled"), QVLocalized("Run on a schedule"), parent, toolTips.scheduled);
    // toggled is sent for changes made in code too, so showForm has to block this check box while
    // it sets it.
    connect(m_scheduled, &QCheckBox::toggled, this, &ScheduleControls::useScheduledChanged);

    m_period = popUp(QStringLiteral("schedulePeriodType"), parent);
    for (qint32 tag : periodTags)
        m_period->addItem(periodTitle(tag), tag);
    setToolTip(m_period, toolTips.period);
    // activated is sent only when the user picks an item. Selecting one in code stays silent,
    // which is why showForm blocks no pop-up.
    connect(m_period, &QComboBox::activated, this, &ScheduleControls::periodChanged);

    m_weekDaysBox = new QWidget(parent);
    m_weekDaysBox->setObjectName(QStringLiteral("weekDays"));
    setToolTip(m_weekDaysBox, toolTips.weekDays);
    auto* daysRow = flatRow(m_weekDaysBox);
    daysRow->setSpacing(0);
    m_weekDays = new QButtonGroup(m_weekDaysBox);
    // A button group is exclusive by default; a weekly schedule may have several days on at once.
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
    connect(m_weekDays, &QButtonGroup::idToggled, this, &ScheduleControls::edited);

    m_monthDayBox = new QWidget(parent);
    setToolTip(m_monthDayBox, toolTips.monthDay);
    m_monthDay = popUp(QStringLiteral("onTheDayDay"), m_monthDayBox);
    // The list holds 31 days whatever the month; readForm passes that count on with the chosen
    // day.
    for (int day = 1; day <= 31; ++day)
        m_monthDay->addItem(QString::number(day), day);
    connect(m_monthDay, &QComboBox::activated, this, &ScheduleControls::edited);
    auto* monthRow = flatRow(m_monthDayBox);
    monthRow->addWidget(new QLabel(QVLocalized("On the day:"), m_monthDayBox));
    monthRow->addWidget(m_monthDay);
    monthRow->addStretch(1);

    m_timeBox = new QWidget(parent);
    setToolTip(m_timeBox, toolTips.time);
    m_hour = popUp(QStringLiteral("atTheTimeHH"), m_timeBox);
    m_minute = popUp(QStringLiteral("atTheTimeMM"), m_timeBox);
    m_dayPeriod = popUp(QStringLiteral("atTheTimeAM"), m_timeBox);
    for (QComboBox* box : {m_hour, m_minute, m_dayPeriod})
        connect(box, &QComboBox::activated, this, &ScheduleControls::edited);
    auto* timeRow = flatRow(m_timeBox);
    timeRow->addWidget(new QLabel(QVLocalized("At the time:"), m_timeBox));
    timeRow->addWidget(m_hour);
    timeRow->addWidget(new QLabel(QStringLiteral(":"), m_timeBox));
    timeRow->addWidget(m_minute);
    timeRow->addWidget(m_dayPeriod);
    timeRow->addStretch(1);

    m_intervalBox = new QWidget(parent);
    m_interval = popUp(QStringLiteral("atTheTimeInterval"), m_intervalBox);
    // The number is the interval in minutes, kept as item data; the text is the key to localise.
    const QList<QPair<const char*, int>> intervals = {{"15 minutes", 15}, {"30 minutes", 30}, {"1 hour", 60},
                                                      {"2 hours", 120},   {"3 hours", 180},   {"4 hours", 240}};
    for (const auto& item : intervals)
        m_interval->addItem(QVLocalized(item.first), item.second);
    connect(m_interval, &QComboBox::activated, this, &ScheduleControls::edited);
    auto* intervalRow = flatRow(m_intervalBox);
    intervalRow->addWidget(new QLabel(QVLocalized("Every:"), m_intervalBox));
    intervalRow->addWidget(m_interval);
    intervalRow->addStretch(1);
    m_intervalBox->setVisible(periodTags.contains(CBSchedMinutes));

    m_startIfLate = checkBox(QStringLiteral("scheduleProcessStartIfLate"),
                             QVLocalized("Start a missed run as soon as possible"), parent);
    connect(m_startIfLate, &QCheckBox::toggled, this, &ScheduleControls::edited);
}

void ScheduleControls::fillPopUps(bool twelveHourClock)
{
    QSignalBlocker blockHour(m_hour), blockMinute(m_minute), blockPeriod(m_dayPeriod);
    m_hour->clear();
    // On the twelve-hour clock the hour tags end at 11 and the half of the day is held by the
    // AM/PM pop-up: three in the afternoon is hour 3 with day period 1.
    const int hours = twelveHourClock ? 12 : 24;
    for (int hour = 0; hour < hours; ++hour)
        m_hour->addItem(QString::number(hour), hour);
    m_minute->clear();
    // Only the text is padded: minute 5 reads "05" and keeps the tag 5.
    for (int minute = 0; minute < 60; ++minute)
        m_minute->addItem(QString::asprintf("%.2d", minute), minute);
    m_dayPeriod->clear();
    // The locale's own names of the two day periods.
    const QLocale locale;
    m_dayPeriod->addItem(locale.amText().isEmpty() ? QStringLiteral("AM") : locale.amText(), 0);
    m_dayPeriod->addItem(locale.pmText().isEmpty() ? QStringLiteral("PM") : locale.pmText(), 1);
    fillWeekDayNamesToSC(m_weekDays);
}

void ScheduleControls::showForm(const SchedulePropertiesForm& f, const Look& look)
{
    // The check boxes and the button group report changes made in code as well. Blocked until the
    // method returns, they do not announce the form's own values as edits.
    const QSignalBlocker blockScheduled(m_scheduled);
    const QSignalBlocker blockDays(m_weekDays);
    const QSignalBlocker blockLate(m_startIfLate);
    m_scheduled->setChecked(f.useScheduled);
    m_scheduled->setEnabled(look.scheduledEnabled);
    selectTag(m_period, f.schedulePeriodType);
    m_period->setEnabled(look.periodEnabled);
    m_weekDaysBox->setVisible(look.weekDaysShown);
    m_monthDayBox->setVisible(look.monthDayShown);
    m_timeBox->setVisible(look.timeShown);
    // Both must hold: a dialog whose period list lacks the interval tag never shows this box,
    // whatever the look asks for.
    m_intervalBox->setVisible(look.intervalShown && m_period->findData(CBSchedMinutes) >= 0);
    setCompactWeekDaysToSC(f.weekDays, m_weekDays);
    m_weekDaysBox->setEnabled(f.scheduleControlsEnabled);
    selectTag(m_monthDay, f.monthDay);
    m_monthDay->setEnabled(f.monthDayEnabled);
    // Only the text of the item changes, its tag stays 0. Before fillPopUps has run there is no
    // item to rename.
    if (m_hour->count() > 0)
        m_hour->setItemText(0, look.hourZeroTitle);
    selectTag(m_hour, f.hourTag);
    selectTag(m_minute, f.minuteTag);
    selectTag(m_dayPeriod, f.dayPeriodTag);
    // Hidden on the 24-hour clock, the pop-up still keeps a choice, and readForm reads it all the
    // same.
    m_dayPeriod->setVisible(f.twelveHourClock);
    for (QComboBox* box : {m_hour, m_minute, m_dayPeriod, m_interval})
        box->setEnabled(f.scheduleControlsEnabled);
    selectTag(m_interval, f.timeInterval);
    m_startIfLate->setChecked(f.startIfLate);
    m_startIfLate->setEnabled(f.startIfLateEnabled);
}

// Reads hidden and disabled controls too, so a value set for one period is not lost while another
// is chosen. The enabled flags and the clock kind in the form are left as they were.
void ScheduleControls::readForm(SchedulePropertiesForm& f) const
{
    f.useScheduled = m_scheduled->isChecked();
    f.schedulePeriodType = selectedTag(m_period);
    f.weekDays = getCompactWeekDaysFromSC(m_weekDays);
    f.monthDay = selectedTag(m_monthDay);
    f.monthDayItemCount = m_monthDay->count();
    f.hourTag = selectedTag(m_hour);
    f.minuteTag = selectedTag(m_minute);
    f.dayPeriodTag = selectedTag(m_dayPeriod);
    f.timeInterval = selectedTag(m_interval);
    f.startIfLate = m_startIfLate->isChecked();
}
