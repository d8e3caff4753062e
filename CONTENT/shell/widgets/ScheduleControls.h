#pragma once
// The schedule controls of the properties dialogs (backup, synchronisation, clone): the schedule
// switch, the period pop-up, the week-day, month-day, time and interval boxes (each pair of boxes
// shares one place) and the start-if-late check. Each dialog lays them out its own way; they show
// and read the schedule part of its form, and the dialog's core decides what is enabled and shown.
//
// Object names: "useScheduled", "schedulePeriodType", "weekDays" (buttons "weekDay0".."weekDay6"),
// "onTheDayDay", "atTheTimeHH", "atTheTimeMM", "atTheTimeAM", "atTheTimeInterval",
// "scheduleProcessStartIfLate".
#include "PropertiesFormParts.h"

#include <QList>
#include <QObject>
#include <QString>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QWidget;

class ScheduleControls : public QObject {
    Q_OBJECT
public:
    // The tool tips of the controls, in the words of the project's kind; an empty one: none.
    struct ToolTips {
        QString scheduled;
        QString period;
        QString weekDays;
        QString monthDay;
        QString time;
    };
    // How the controls show what the shared form does not hold.
    struct Look {
        bool scheduledEnabled = true;
        bool periodEnabled = false;
        // The text of the first hour item.
        QString hourZeroTitle = QStringLiteral("0");
        bool weekDaysShown = true;
        bool monthDayShown = false;
        bool timeShown = true;
        bool intervalShown = false;
    };

    // The period tags in the pop-up's order; the interval box shows only when tag 4 is among them.
    // The controls are children of the parent.
    ScheduleControls(const QList<qint32>& periodTags, const ToolTips& toolTips, QWidget* parent);

    QCheckBox* scheduledCheck() const { return m_scheduled; }
    QComboBox* periodPopUp() const { return m_period; }
    QWidget* weekDaysBox() const { return m_weekDaysBox; }
    QWidget* monthDayBox() const { return m_monthDayBox; }
    QWidget* timeBox() const { return m_timeBox; }
    QWidget* intervalBox() const { return m_intervalBox; }
    QCheckBox* startIfLateCheck() const { return m_startIfLate; }

    // Fills the time pop-ups for the clock, and the week-day names.
    void fillPopUps(bool twelveHourClock);
    void showForm(const SchedulePropertiesForm& form, const Look& look);
    void readForm(SchedulePropertiesForm& form) const;

signals:
    // The user changed a control; the schedule switch and the period pop-up have rules of their own.
    void edited();
    void useScheduledChanged();
    void periodChanged();

private:
    QCheckBox* m_scheduled = nullptr;
    QComboBox* m_period = nullptr;
    QWidget* m_weekDaysBox = nullptr;
    QButtonGroup* m_weekDays = nullptr;
    QWidget* m_monthDayBox = nullptr;
    QComboBox* m_monthDay = nullptr;
    QWidget* m_timeBox = nullptr;
    QComboBox* m_hour = nullptr;
    QComboBox* m_minute = nullptr;
    QComboBox* m_dayPeriod = nullptr;
    QWidget* m_intervalBox = nullptr;
    QComboBox* m_interval = nullptr;
    QCheckBox* m_startIfLate = nullptr;
};
