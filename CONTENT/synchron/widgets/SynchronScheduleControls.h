#pragma once
// The schedule controls of the synchronisation and clone sheets: the schedule switch, the period
// pop-up, the week-day, month-day, time and interval boxes (each pair of boxes shares one place) and
// the start-if-late check. They show and read the schedule part of a sheet's form; the sheet's core
// decides what is enabled and shown.
//
// Object names: "useScheduled", "schedulePeriodType", "weekDays" (buttons "weekDay0".."weekDay6"),
// "onTheDayDay", "atTheTimeHH", "atTheTimeMM", "atTheTimeAM", "atTheTimeInterval",
// "scheduleProcessStartIfLate".
#include <QGroupBox>
#include <QList>
#include <QPair>

struct ISynchronPropertiesForm;
class QButtonGroup;
class QCheckBox;
class QComboBox;

class SynchronScheduleControls : public QGroupBox {
    Q_OBJECT
public:
    // The period tags in the pop-up's order; the interval box shows only when tag 4 is among them.
    // The tool tips speak of cloning or of synchronization.
    SynchronScheduleControls(const QList<qint32>& periodTags, bool clone, QWidget* parent = nullptr);

    // Fills the time pop-ups for the form's clock, and the week-day names.
    void fillPopUps(const ISynchronPropertiesForm& form);
    void showForm(const ISynchronPropertiesForm& form);
    void readForm(ISynchronPropertiesForm& form) const;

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
