#pragma once
// Reading numbers the way the user's locale writes them: sizes and limits typed with the locale's
// own decimal and grouping separators. Every function takes the locale to use; by default the
// application's current locale (QLocale()). The text-field forms are in VantolexField.h.
#include <QLocale>
#include <QString>

// The locale's decimal and grouping separators.
QString localeDecimalSeparator(const QLocale& locale = QLocale());
QString localeGroupingSeparator(const QLocale& locale = QLocale());

// The text with every grouping separator of the locale removed and every decimal separator replaced
// by ".". Where the locale groups with a blank (plain, no-break or narrow no-break space), every
// kind of blank counts as its grouping separator: users type whichever their keyboard gives.
QString removeGropingSeparatorsFrom(const QString& text, const QLocale& locale = QLocale());

// Reads the whole text as a finite float the locale's way (grouping separators allowed where the
// locale puts them). A trailing decimal separator reads as if "0" followed; one leading "$" is
// skipped. True only when a number was read and nothing but blanks is left over; `value` is
// written only then.
bool localeStringToFloat(const QString& text, float& value, const QLocale& locale = QLocale());

// The text after removeGropingSeparatorsFrom, read from its start in the C way: leading blanks
// skipped, the leading number taken, the rest ignored. 0 for an empty text or one that does not
// start with a number. Overflow gives +-infinity (double, float) or the nearest limit (integer).
double localeDoubleValue(const QString& text, const QLocale& locale = QLocale());
float localeFloatValue(const QString& text, const QLocale& locale = QLocale());
qint64 localeIntegerValue(const QString& text, const QLocale& locale = QLocale());
