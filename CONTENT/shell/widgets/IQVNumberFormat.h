#pragma once
// Reading and writing the numbers of the number fields in a locale: the scanner that reads a number
// at the start of a text (white space around it skipped), the validity codes of a text, and the texts
// the fields show. No windows: the fields and the tests use the same functions.
#include <QLocale>
#include <QString>

// Validity of a text (isNumberOkInString).
enum NumberTextCode {
    kNumberOk = 1,       // a number within the bounds
    kNotANumber = 2,     // nothing read, or characters left after the number
    kAboveMaximum = 3,
    kBelowMinimum = 4,
};

// Reads a number at the start of the text the locale's way (its decimal separator, no grouping),
// after leading white space. `value` gets what was read (0 when nothing); answers whether the whole
// text, trailing white space aside, was the number. A trailing decimal separator is part of the number.
bool iqvnfScanDouble(const QString& text, double* value, const QLocale& locale = QLocale());
bool iqvnfScanInteger(const QString& text, qint64* value, const QLocale& locale = QLocale());

// The whole text as a number; a text ending with the decimal separator reads as if "0" followed. On
// success, and only when max > min, the value is brought into the bounds. On failure the place keeps
// what the scanner read at the start of the text, without bounds.
bool iqvnfLocaleStringToFloat(const QString& text, double* value, double min, double max,
                              const QLocale& locale = QLocale());
bool iqvnfLocaleStringToInteger(const QString& text, qint64* value, qint64 min, qint64 max,
                                const QLocale& locale = QLocale());
// The text without the locale's grouping separators; the decimal separator stays.
QString iqvnfRemoveGropingSeparatorsFrom(const QString& text, bool keepDecimal = true,
                                         const QLocale& locale = QLocale());

// The validity code of a text against bounds, as a float or as an integer.
int iqvnfFloatTextCode(const QString& text, double min, double max, const QLocale& locale = QLocale());
int iqvnfIntegerTextCode(const QString& text, qint64 min, qint64 max, const QLocale& locale = QLocale());

// "%.1lf" and "%ld" in the locale, grouping separators as the locale writes them.
QString iqvnfFloatText(double value, const QLocale& locale = QLocale());
QString iqvnfIntegerText(qint64 value, const QLocale& locale = QLocale());

// The check of IBFloatTextFieldFormatter: empty, or a non-negative decimal number in the locale (one
// leading "$" allowed, a trailing decimal separator allowed); a leading "-" is refused.
bool iqvnfIsSignedFloatRepresentation(const QString& text, const QLocale& locale = QLocale());
