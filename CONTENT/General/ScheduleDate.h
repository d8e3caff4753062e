#pragma once
// Schedule arithmetic: turns a project's stored schedule (interval kind, day of month, week-day
// mask, hour, minute, interval in minutes) into the date of its next run.
//
// Wall-clock rules, in the time zone the schedule is read in:
// - daily and weekly schedules step by calendar days, so 09:00 stays 09:00 across a change of
//   daylight-saving time;
// - monthly schedules take this month's day while it is still ahead, and a day the month lacks
//   falls on the month's last day (the 31st runs on 28/29 February, 30 April, ...);
// - a time the clocks skip (spring forward) is read with the offset in force before the jump, so
//   01:30 on a day that jumps from 01:00 to 02:00 runs at 02:30, the same moment as 01:30 would
//   have been;
// - a time the clocks repeat (autumn) is its first occurrence only, so it runs once.
#include <QDate>
#include <QDateTime>
#include <QTimeZone>
#include <QtGlobal>

// Interval kind of a schedule (project key "ScheduleIntervalType").
enum CBSchedIntervalType : qint32 {
    CBSchedNone = 0,
    CBSchedDaily = 1,     // hour, minute
    CBSchedWeekly = 2,    // week-day mask, hour, minute
    CBSchedMonthly = 3,   // day of month, hour, minute
    CBSchedMinutes = 4,   // every N minutes
};

// Week-day mask ("WeekDay"): bit 0 Monday ... bit 6 Sunday.
constexpr quint16 kCompactWeekDaysAll = 0x7F;

// Week-day index of a date: Monday 0 ... Sunday 6, the bit of that day in the mask. Independent
// of the locale's first day of the week.
int weekDayIndexOfDate(const QDate& date);

// Index (0..6) of the next set week day after `today`, wrapping from Sunday to Monday (today
// itself comes last); -1 when none of bits 0..6 is set. Sets `todayIsSet` to 1 when today's bit
// is set and leaves it alone otherwise, so the caller clears it first.
qint16 getNextWeekDayInCompactWeekDays(quint16 compactWeekDays, qint16 today, qint8& todayIsSet);

// The next run date of a schedule, from the current clock in the system time zone; a null
// QDateTime when there is none (no schedule, an empty mask, hour/minute/day out of range).
// Equal to now counts as due for daily and monthly schedules; a weekly schedule needs a time
// strictly ahead. Every N minutes is now plus N minutes (a negative N counts as 0).
QDateTime nextProcessDate(qint32 intervalType, qint32 monthDay, qint32 weekDays, qint32 hour,
                          qint32 minute, qint32 timeInterval);

// The same from a given moment, in a given time zone (an invalid zone means the system's local
// time). The result is expressed in that zone.
QDateTime nextProcessDate(qint32 intervalType, qint32 monthDay, qint32 weekDays, qint32 hour,
                          qint32 minute, qint32 timeInterval, const QDateTime& now,
                          const QTimeZone& zone);
