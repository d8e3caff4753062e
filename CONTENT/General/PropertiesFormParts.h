#pragma once
// The parts of a properties dialog's form that backup, synchronisation and clone projects share:
// what their schedule and filter controls show, and what the dialog's core writes into the project.
#include "ScheduleDate.h"

#include <QString>
#include <QtGlobal>

struct FilterPropertiesForm {
    bool excludeInvisible = false;
    bool excludeFinderData = false;
    bool excludeApplications = false;
    bool excludeAliases = false;
    qint32 excludeExtAttrs = 0;
    bool useExcludePattern = false;
    QString excludePattern;
    bool excludePatternEnabled = false; // the field and the capture button
};

struct SchedulePropertiesForm {
    bool useScheduled = false;
    qint32 schedulePeriodType = 2;        // 4 intervals, 1 daily, 2 week days, 3 monthly
    bool scheduleControlsEnabled = false; // time, week days, interval
    bool monthDayEnabled = false;
    quint16 weekDays = 0; // week-day mask of the week-day control
    qint32 monthDay = 1;
    qint32 monthDayItemCount = 31;
    bool twelveHourClock = false;
    qint32 hourTag = 0;      // 0-23, or 0-11 on a 12-hour clock
    qint32 minuteTag = 0;
    qint32 dayPeriodTag = 0; // 12-hour clock: 0 AM, 1 PM
    qint32 timeInterval = 240; // minutes
    bool startIfLate = true;
    bool startIfLateEnabled = false;

    // The hour stored from the hour and day-period controls.
    qint32 scheduleHour() const { return hourTag + (twelveHourClock ? 12 * dayPeriodTag : 0); }
    // The controls of a stored time; on a 12-hour clock the afternoon's hours count from 0 again.
    void showScheduleTime(qint32 hour, qint32 minute)
    {
        qint32 shownHour = hour;
        if (twelveHourClock) {
            dayPeriodTag = hour >= 12 ? 1 : 0;
            if (hour >= 12)
                shownHour = hour - 12;
        }
        hourTag = shownHour;
        minuteTag = minute;
    }
    // The start-if-late check shows the project's flag; it is enabled only for a schedule that is on
    // and not by minutes, and a disabled check shows on: such a missed run starts late.
    void fitStartIfLate(bool projectFlag)
    {
        startIfLate = projectFlag;
        startIfLateEnabled = useScheduled && schedulePeriodType != CBSchedMinutes;
        if (!startIfLateEnabled)
            startIfLate = true;
    }
};
