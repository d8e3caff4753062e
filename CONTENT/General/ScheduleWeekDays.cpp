#include "ScheduleWeekDays.h"

namespace {
constexpr int kWeekDays = 7;

// A name of three or more characters cut to its first two; characters, not UTF-16 units, so no
// surrogate pair is split.
QString firstTwoCharacters(const QString& name)
{
    if (name.toUcs4().size() < 3)
        return name;
    qsizetype cut = 0;
    for (int characters = 0; characters < 2; ++characters)
        cut += name.at(cut).isHighSurrogate() ? 2 : 1;
    return name.left(cut);
}
} // namespace

int getFirstWeekdayIndex() { return getFirstWeekdayIndex(QLocale()); }

int getFirstWeekdayIndex(const QLocale& locale)
{
    return locale.firstDayOfWeek() == Qt::Sunday ? 0 : 1;
}

int segmentForWeekDayBit(int bit, int firstWeekdayIndex)
{
    if (bit < 0 || bit >= kWeekDays)
        return -1;
    // Sunday first: Monday..Saturday are segments 1..6 and Sunday segment 0.
    return firstWeekdayIndex == 0 ? (bit + 1) % kWeekDays : bit;
}

int weekDayBitForSegment(int segment, int firstWeekdayIndex)
{
    if (segment < 0 || segment >= kWeekDays)
        return -1;
    return firstWeekdayIndex == 0 ? (segment + kWeekDays - 1) % kWeekDays : segment;
}

quint16 compactWeekDaysFromSegments(quint16 selectedSegments, int firstWeekdayIndex)
{
    quint16 mask = 0;
    for (int segment = 0; segment < kWeekDays; ++segment) {
        if (selectedSegments & (1u << segment))
            mask |= quint16(1u << weekDayBitForSegment(segment, firstWeekdayIndex));
    }
    return mask;
}

quint16 segmentsFromCompactWeekDays(quint16 compactWeekDays, int firstWeekdayIndex)
{
    quint16 segments = 0;
    for (int bit = 0; bit < kWeekDays; ++bit) {
        if (compactWeekDays & (1u << bit))
            segments |= quint16(1u << segmentForWeekDayBit(bit, firstWeekdayIndex));
    }
    return segments;
}

QStringList weekDayNamesForSC(int firstWeekdayIndex, const QLocale& locale)
{
    QStringList names;
    for (int segment = 0; segment < kWeekDays; ++segment) {
        // Qt numbers the days Monday 1 to Sunday 7, the mask's bit plus one.
        QString name = locale.dayName(weekDayBitForSegment(segment, firstWeekdayIndex) + 1,
                                      QLocale::ShortFormat);
        names.append(firstTwoCharacters(name));
    }
    return names;
}
