/*
 * Turns a suspension length into a resume date, and an agent state into menu texts.
 * resumeDateForTag takes a period's minutes as its tag, and a resume date handed to
 * scheduleEnabledCommentItemTitle is printed through generalStringFromDateTime. Nothing changes
 * between calls; the dates depend on the platform clock.
 */
#include "ScheduleSuspendPeriods.h"

#include "platform/Clock.h"

#include <QLocale>

const std::array<SuspendPeriod, 8>& ScheduleSuspendPeriods::periods()
{
    static const std::array<SuspendPeriod, 8> table{{{"30 minutes", 30},
                                                     {"1 hour", 60},
                                                     {"3 hours", 180},
                                                     {"6 hours", 360},
                                                     {"12 hours", 720},
                                                     {"1 day", 1440},
                                                     {"3 days", 4320},
                                                     {"unlimited time", 0}}};
    return table;
}

QDateTime ScheduleSuspendPeriods::dateByAddingMinuteInterval(qint64 minutes)
{
    return platform::Clock::current().now().addSecs(minutes * 60);
}

QDateTime ScheduleSuspendPeriods::resumeDateForTag(int tag)
{
    // Tag 180 gives now plus 10800 seconds; tag 0, the unlimited period, gives a null date, which
    // generalStringFromDateTime prints as a null string.
    return tag != 0 ? dateByAddingMinuteInterval(tag) : QDateTime();
}

QString ScheduleSuspendPeriods::generalStringFromDateTime(const QDateTime& date)
{
    if (!date.isValid() || date.toSecsSinceEpoch() == 0)
        return QString();
    // The medium styles of "en-GB": "17 Dec 2026, 14:05:00".
    static const QLocale british(QLocale::English, QLocale::UnitedKingdom);
    return british.toString(date.toLocalTime(), QStringLiteral("d MMM yyyy, HH:mm:ss"));
}

QString ScheduleSuspendPeriods::scheduleEnabledToggleItemTitle(qint32 state)
{
    // Bit 1 clear wins over bit 2, so states 0, 2 and 3 offer to resume and only 1 offers to
    // suspend.
    if (!(state & 1) || (state & 2))
        return QStringLiteral("Resume Scheduler");
    return QStringLiteral("Suspend Scheduler...");
}

QString ScheduleSuspendPeriods::scheduleEnabledCommentItemTitle(qint32 state, const QDateTime& resumeDate)
{
    if (!(state & 1))
        return QStringLiteral("Scheduler is not active");
    // Bit 2 counts only from here on, with the scheduler known to be on.
    if (!(state & 2))
        return QStringLiteral("Scheduler is active");
    return QStringLiteral("%1 %2").arg(QStringLiteral("Scheduler was suspended until"),
                                       generalStringFromDateTime(resumeDate));
}
