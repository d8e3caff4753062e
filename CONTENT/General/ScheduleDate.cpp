#include "ScheduleDate.h"

#include "platform/Clock.h"

#include <QTime>

#include <algorithm>

namespace {

constexpr qint64 kMSecsPerDay = 86400LL * 1000;

// The time zone a schedule is read in: a named zone, or the process's local time.
class WallClock {
public:
    explicit WallClock(const QTimeZone& zone)
        : m_zone(zone)
        , m_local(!zone.isValid())
    {
    }

    QDateTime at(qint64 msecs) const
    {
        return m_local ? QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime)
                       : QDateTime::fromMSecsSinceEpoch(msecs, m_zone);
    }

    QDateTime inZone(const QDateTime& moment) const
    {
        return m_local ? moment.toLocalTime() : moment.toTimeZone(m_zone);
    }

    // The moment a wall-clock date and time names. Qt answers an invalid date-time inside a
    // skipped hour and may pick either occurrence of a repeated one, so the offsets are worked
    // out here: the offset in force a day before and a day after bound any change on that day.
    QDateTime resolve(const QDate& date, const QTime& time) const
    {
        const qint64 wall = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
        const int before = offsetAt(wall - kMSecsPerDay);
        const int after = offsetAt(wall + kMSecsPerDay);
        const qint64 withBefore = wall - qint64(before) * 1000;
        const qint64 withAfter = wall - qint64(after) * 1000;
        const bool beforeHolds = offsetAt(withBefore) == before;
        const bool afterHolds = offsetAt(withAfter) == after;
        if (beforeHolds && afterHolds)
            return at(std::min(withBefore, withAfter)); // repeated hour: the first occurrence
        if (afterHolds)
            return at(withAfter);
        // Either an ordinary time, or a skipped one: read with the offset before the jump, which
        // lands after it by the length of the jump.
        return at(withBefore);
    }

private:
    int offsetAt(qint64 msecs) const { return at(msecs).offsetFromUtc(); }

    QTimeZone m_zone;
    bool m_local;
};

// The chosen day in a month, on the month's last day when the month is shorter.
QDate dayInMonth(int year, int month, int monthDay)
{
    const QDate first(year, month, 1);
    return QDate(year, month, std::min(monthDay, first.daysInMonth()));
}

} // namespace

int weekDayIndexOfDate(const QDate& date)
{
    // Qt counts Monday 1 to Sunday 7 whatever the locale.
    return date.dayOfWeek() - 1;
}

qint16 getNextWeekDayInCompactWeekDays(quint16 compactWeekDays, qint16 today, qint8& todayIsSet)
{
    const auto isSet = [compactWeekDays](int index) { return (compactWeekDays >> index) & 1; };
    if (today >= 0 && today <= 6 && isSet(today))
        todayIsSet = 1;
    if (today == 6) {
        for (int i = 0; i <= 6; ++i) {
            if (isSet(i))
                return qint16(i);
        }
        return -1;
    }
    for (int i = std::max(today + 1, 0); i <= 6; ++i) {
        if (isSet(i))
            return qint16(i);
    }
    for (int i = 0; i <= std::min<int>(today, 6); ++i) {
        if (isSet(i))
            return qint16(i);
    }
    return -1;
}

QDateTime nextProcessDate(qint32 intervalType, qint32 monthDay, qint32 weekDays, qint32 hour,
                          qint32 minute, qint32 timeInterval)
{
    return nextProcessDate(intervalType, monthDay, weekDays, hour, minute, timeInterval,
                           platform::Clock::current().now(), QTimeZone());
}

QDateTime nextProcessDate(qint32 intervalType, qint32 monthDay, qint32 weekDays, qint32 hour,
                          qint32 minute, qint32 timeInterval, const QDateTime& now,
                          const QTimeZone& zone)
{
    // Negative values fail too.
    if (quint32(hour) > 23 || quint32(minute) > 59 || !now.isValid())
        return {};

    const WallClock clock(zone);
    const QDateTime current = clock.inZone(now);
    const QDate today = current.date();
    const QTime time(hour, minute);

    switch (intervalType) {
    case CBSchedDaily: {
        const QDateTime candidate = clock.resolve(today, time);
        return candidate >= current ? candidate : clock.resolve(today.addDays(1), time);
    }
    case CBSchedWeekly: {
        const qint16 todayIndex = qint16(weekDayIndexOfDate(today));
        qint8 todayIsSet = 0;
        const qint16 next =
            getNextWeekDayInCompactWeekDays(quint16(weekDays), todayIndex, todayIsSet);
        // A mask with no day in it (also one with only bits above Sunday) never runs.
        if (next < 0)
            return {};
        const QDateTime candidate = clock.resolve(today, time);
        if (todayIsSet && candidate > current)
            return candidate;
        const int days = next > todayIndex ? next - todayIndex : next + 7 - todayIndex;
        return clock.resolve(today.addDays(days), time);
    }
    case CBSchedMonthly: {
        if (monthDay < 1 || monthDay > 31)
            return {};
        const QDateTime candidate =
            clock.resolve(dayInMonth(today.year(), today.month(), monthDay), time);
        if (candidate >= current)
            return candidate;
        const QDate nextMonth = QDate(today.year(), today.month(), 1).addMonths(1);
        return clock.resolve(dayInMonth(nextMonth.year(), nextMonth.month(), monthDay), time);
    }
    case CBSchedMinutes:
        return current.addSecs(qint64(std::max(timeInterval, 0)) * 60);
    default:
        return {};
    }
}
