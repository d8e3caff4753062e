/*
 * Turns number texts written in a locale into values and validity codes, and writes values back as
 * texts. A text is read along one path: cForm rewrites it for the C parsers, scanNumber parses it
 * and checks what follows, and the public functions add bounds, codes or a "$" on top. No state is
 * kept between calls; errno only carries an overflow from the parse to the check right after it.
 */
#include "IQVNumberFormat.h"

#include <QByteArray>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// The text in the C form strtod and strtoll read: the locale's decimal separator becomes ".", and
// everything that is not part of a plain decimal number becomes a stop character, so that neither a
// foreign separator, hex, "inf" nor "nan" is read.
QByteArray cForm(const QString& text, const QLocale& locale, int* leadingBlanks)
{
    const QString decimal = locale.decimalPoint();
    QByteArray out;
    int i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    *leadingBlanks = i;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The separator may be longer than one character, so the index jumps over the rest of it.
        // With a decimal comma "1,5" becomes "1.5", while "1.5" becomes "1", a stop character and
        // "5": 1 is read and the text is refused.
        if (!decimal.isEmpty() && QStringView(text).mid(i).startsWith(decimal)) {
            out.append('.');
            i += int(decimal.size()) - 1;
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            out.append(char(c.unicode()));
        } else if (c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('e') || c == QLatin1Char('E')) {
            out.append(char(c.unicode()));
        } else if (c.isSpace()) {
            out.append(' ');
        } else {
            out.append('\x01');
        }
    }
    return out;
}

bool onlyBlanksFrom(const char* p)
{
    while (*p == ' ')
        ++p;
    return *p == '\0';
}

// A number must start with a digit or a decimal point after its sign (strtod would take more).
bool startsNumber(const char* p)
{
    if (*p == '-' || *p == '+')
        ++p;
    return (*p >= '0' && *p <= '9') || (*p == '.' && p[1] >= '0' && p[1] <= '9');
}

// Reads the number at the start of the C form with `parse`; `good` judges the value read.
template <typename T, typename Parse, typename Good>
bool scanNumber(const QString& text, T* value, const QLocale& locale, Parse parse, Good good)
{
    int blanks = 0;
    const QByteArray c = cForm(text, locale, &blanks);
    *value = 0;
    if (!startsNumber(c.constData()))
        return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    const T read = parse(c.constData(), &end);
    if (end == c.constData())
        return false;
    *value = read;
    return onlyBlanksFrom(end) && good(read);
}

} // namespace

bool iqvnfScanDouble(const QString& text, double* value, const QLocale& locale)
{
    // An overflowing text such as "1e400" reads as infinity and is refused here.
    return scanNumber<double>(
        text, value, locale, [](const char* from, char** end) { return std::strtod(from, end); },
        [](double read) { return std::isfinite(read); });
}

bool iqvnfScanInteger(const QString& text, qint64* value, const QLocale& locale)
{
    // The integer parser stops at a decimal point, so "12.5" stores 12 and answers false.
    return scanNumber<qint64>(
        text, value, locale, [](const char* from, char** end) { return qint64(std::strtoll(from, end, 10)); },
        [](qint64) { return errno != ERANGE; });
}

bool iqvnfLocaleStringToFloat(const QString& text, double* value, double min, double max, const QLocale& locale)
{
    QString whole = text;
    // The added zero lets a lone separator pass: "," becomes ",0" and reads as 0, where the
    // scanner alone finds no digit.
    if (whole.endsWith(locale.decimalPoint()))
        whole += QLatin1Char('0');
    if (!iqvnfScanDouble(whole, value, locale))
        return false;
    // Equal or reversed bounds mean no bounds: with min 0 and max 0, 250 stays 250.
    if (max > min) {
        if (*value < min)
            *value = min;
        else if (*value > max)
            *value = max;
    }
    return true;
}

bool iqvnfLocaleStringToInteger(const QString& text, qint64* value, qint64 min, qint64 max, const QLocale& locale)
{
    if (!iqvnfScanInteger(text, value, locale))
        return false;
    if (min < max) {
        if (*value < min)
            *value = min;
        else if (*value > max)
            *value = max;
    }
    return true;
}

QString iqvnfRemoveGropingSeparatorsFrom(const QString& text, bool, const QLocale& locale)
{
    const QString group = locale.groupSeparator();
    // Where both separators are the same text, removing the grouping would take the decimal
    // separator too.
    if (group.isEmpty() || group == locale.decimalPoint())
        return text;
    QString out = text;
    out.remove(group);
    return out;
}

namespace {

// Both bounds are inclusive and apply even when equal or reversed. The maximum is tested first, so
// with min 10 and max 5 the value 7 is above the maximum.
template <typename T, typename Scan>
int textCode(const QString& text, T min, T max, const QLocale& locale, Scan scan)
{
    T value = 0;
    if (!scan(text, &value, locale))
        return kNotANumber;
    if (value > max)
        return kAboveMaximum;
    if (value < min)
        return kBelowMinimum;
    return kNumberOk;
}

} // namespace

int iqvnfFloatTextCode(const QString& text, double min, double max, const QLocale& locale)
{
    return textCode<double>(text, min, max, locale, iqvnfScanDouble);
}

int iqvnfIntegerTextCode(const QString& text, qint64 min, qint64 max, const QLocale& locale)
{
    return textCode<qint64>(text, min, max, locale, iqvnfScanInteger);
}

// Grouping is written too: 1234.56 gives "1,234.6" in US English, which the scanner reads back
// only once the grouping separators are removed.
QString iqvnfFloatText(double value, const QLocale& locale) { return locale.toString(value, 'f', 1); }

QString iqvnfIntegerText(qint64 value, const QLocale& locale) { return locale.toString(value); }

bool iqvnfIsSignedFloatRepresentation(const QString& text, const QLocale& locale)
{
    if (text.startsWith(QLatin1Char('-')))
        return false;
    if (text.isEmpty())
        return true;
    QString whole = text;
    if (whole.endsWith(locale.decimalPoint()))
        whole += QLatin1Char('0');
    int start = 0;
    while (start < whole.size() && whole.at(start).isSpace())
        ++start;
    // One sign is dropped, so "$12." becomes "12.0" and passes, while "$$12" keeps a "$" and
    // fails.
    if (start < whole.size() && whole.at(start) == QLatin1Char('$'))
        whole.remove(start, 1);
    // The value must fit a float as well: 1e39 is finite as a double and still refused.
    double value = 0;
    return iqvnfScanDouble(whole, &value, locale) && std::isfinite(float(value));
}
