#pragma once
// The parts of a properties dialog's form that backup, synchronisation and clone projects share:
// what their schedule and filter controls show, and what the dialog's core writes into the project.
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
};
