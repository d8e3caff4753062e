#pragma once
// Link between the week-day mask of a schedule (bit 0 Monday ... bit 6 Sunday) and the seven
// week-day segments of the schedule dialogs. The segments run Sunday first when the locale's week
// begins on Sunday (layout index 0) and Monday first otherwise (layout index 1).
// The control itself is the windows' (ScheduleWeekDaysControl.h); this is its arithmetic.
#include <QLocale>
#include <QStringList>
#include <QtGlobal>

// 0 when the default locale's week begins on Sunday, 1 when it begins on any other day.
int getFirstWeekdayIndex();
int getFirstWeekdayIndex(const QLocale& locale);

// Segment of a mask bit in a layout, and the bit of a segment; -1 outside 0..6.
int segmentForWeekDayBit(int bit, int firstWeekdayIndex);
int weekDayBitForSegment(int segment, int firstWeekdayIndex);

// Mask from a set of selected segments (bit n = segment n) and back.
quint16 compactWeekDaysFromSegments(quint16 selectedSegments, int firstWeekdayIndex);
quint16 segmentsFromCompactWeekDays(quint16 compactWeekDays, int firstWeekdayIndex);

// Short week-day names of a locale in the layout's order; a name of three or more characters is
// cut to its first two.
QStringList weekDayNamesForSC(int firstWeekdayIndex, const QLocale& locale);
