/*
 * Translates between a group of week-day buttons and the compact mask of days. The buttons are
 * looked up by segment number, and ScheduleWeekDays converts between segment bits and the compact
 * mask using the first weekday from getFirstWeekdayIndex(). Reading and writing must use the same
 * first weekday, or a mask would come back as other days. A null group is ignored, or read as 0.
 */
#include "ScheduleWeekDaysControl.h"

#include "ICommon.h"

#include <QAbstractButton>
#include <QButtonGroup>

namespace {
constexpr int kWeekDays = 7;
} // namespace

void fillWeekDayNamesToSC(QButtonGroup* control)
{
    if (!control)
        return;
    const QStringList names = weekDayNamesForSC(getFirstWeekdayIndex(), QLocale());
    for (int segment = 0; segment < kWeekDays; ++segment) {
        if (QAbstractButton* button = control->button(segment))
            button->setText(names.at(segment));
    }
}

quint16 getCompactWeekDaysFromSC(const QButtonGroup* control)
{
    if (!control)
        return 0;
    // Bit n stands for segment n: with segments 0 and 2 checked this becomes 1 | 4 = 5. A missing
    // button counts as unchecked.
    quint16 selected = 0;
    for (int segment = 0; segment < kWeekDays; ++segment) {
        const QAbstractButton* button = control->button(segment);
        if (button && button->isChecked())
            selected |= quint16(1u << segment);
    }
    return compactWeekDaysFromSegments(selected, getFirstWeekdayIndex());
}

void setCompactWeekDaysToSC(quint16 compactWeekDays, QButtonGroup* control)
{
    if (!control)
        return;
    const quint16 selected = segmentsFromCompactWeekDays(compactWeekDays, getFirstWeekdayIndex());
    for (int segment = 0; segment < kWeekDays; ++segment) {
        if (QAbstractButton* button = control->button(segment))
            button->setChecked(selected & (1u << segment));
    }
}

// The leading :: picks the free function; without it the member would call itself.
void ICommon::fillWeekDayNamesToSC(QButtonGroup* control) { ::fillWeekDayNamesToSC(control); }

quint16 ICommon::getCompactWeekDaysFromSC(const QButtonGroup* control) { return ::getCompactWeekDaysFromSC(control); }

void ICommon::setCompactWeekDaysToSC(quint16 compactWeekDays, QButtonGroup* control)
{
    ::setCompactWeekDaysToSC(compactWeekDays, control);
}
