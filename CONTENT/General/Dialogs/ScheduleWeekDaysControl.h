#pragma once
// The week-day control of the schedule dialogs: a non-exclusive QButtonGroup of seven checkable
// buttons whose ids are the segment numbers 0..6 (ScheduleWeekDays.h says which day each one is).
// The dialogs own the buttons; these functions only label, read and select them.
#include "ScheduleWeekDays.h"

class QButtonGroup;

// Labels the segments with the default locale's names in its layout.
void fillWeekDayNamesToSC(QButtonGroup* control);
// The mask of the checked segments.
quint16 getCompactWeekDaysFromSC(const QButtonGroup* control);
// Checks exactly the segments whose bits are set.
void setCompactWeekDaysToSC(quint16 compactWeekDays, QButtonGroup* control);
