#pragma once
// What the scheduler-suspend dialog offers and computes, without its window: the suspension periods
// (title, minutes), the resume date of a period, and the titles of the scheduler menu items that the
// main application and the launcher show for an agent state. Shared by both programs.
#include <QDateTime>
#include <QString>

#include <array>

struct SuspendPeriod {
    const char* title;
    int minutes; // 0: unlimited time
};

class ScheduleSuspendPeriods {
public:
    static const std::array<SuspendPeriod, 8>& periods();
    // Now (the clock in force) plus minutes x 60 seconds.
    static QDateTime dateByAddingMinuteInterval(qint64 minutes);
    // The resume date chosen by a period's tag: now plus the minutes, or none for 0.
    static QDateTime resumeDateForTag(int tag);
    // Null for a null date or the date at zero seconds since 1970; else "en-GB", medium date and time.
    static QString generalStringFromDateTime(const QDateTime& date);
    // Agent-state bits: 1 the scheduler is on, 2 it is suspended.
    static QString scheduleEnabledToggleItemTitle(qint32 state);
    static QString scheduleEnabledCommentItemTitle(qint32 state, const QDateTime& resumeDate);
};
