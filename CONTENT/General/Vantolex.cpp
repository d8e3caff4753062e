/*
 * Reads numbers written in a locale's notation, in two ways. localeStringToFloat is strict: after
 * small repairs QLocale must accept the whole text, or the call fails. The functions returning a
 * plain value are lenient: removeGropingSeparatorsFrom brings the text to plain notation,
 * leadingNumber takes the number at its start and from_chars converts it. There, trailing text is
 * ignored and text without a number gives 0.
 */
#include "Vantolex.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

bool isBlankSeparator(QChar c)
{
    return c == QChar(0x0020) || c == QChar(0x00A0) || c == QChar(0x202F);
}

// True when the locale groups digits with some kind of space.
bool groupsWithBlank(const QLocale& locale)
{
    const QString group = locale.groupSeparator();
    return group.size() == 1 && isBlankSeparator(group.at(0));
}

// The leading number of an ASCII text in the C way: [+-]digits[.digits][(e|E)[+-]digits], after
// leading blanks. Empty when the text does not start with a number.
std::string leadingNumber(const QString& text, bool integerOnly)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    std::string out;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        // A plus sign is dropped because from_chars does not accept one in front of a number.
        if (text.at(i) == QLatin1Char('-'))
            out += '-';
        ++i;
    }
    auto isDigit = [&](qsizetype k) {
        return k < n && text.at(k) >= QLatin1Char('0') && text.at(k) <= QLatin1Char('9');
    };
    bool digits = false;
    while (isDigit(i)) {
        out += char(text.at(i++).unicode());
        digits = true;
    }
    if (integerOnly)
        return digits ? out : std::string();
    if (i < n && text.at(i) == QLatin1Char('.')) {
        std::string fraction;
        qsizetype k = i + 1;
        while (isDigit(k))
            fraction += char(text.at(k++).unicode());
        // Digits on one side of the point are enough, so "5." and ".5" are numbers but a lone "."
        // is not.
        if (digits || !fraction.empty()) {
            out += '.';
            out += fraction;
            digits = true;
            i = k;
        }
    }
    if (!digits)
        return std::string();
    if (i < n && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
        qsizetype k = i + 1;
        std::string exponent = "e";
        if (k < n && (text.at(k) == QLatin1Char('+') || text.at(k) == QLatin1Char('-')))
            exponent += char(text.at(k++).unicode());
        // The exponent is kept only when a digit follows: "3em" and "3e+" both give "3".
        if (isDigit(k)) {
            while (isDigit(k))
                exponent += char(text.at(k++).unicode());
            out += exponent;
        }
    }
    return out;
}

// Roughly the power of ten of a number as leadingNumber gives it: above 0 for a number too large
// for a double, below 0 for one too small, when from_chars says it is out of range.
long long decimalMagnitude(const std::string& number)
{
    const auto e = number.find('e');
    const std::string mantissa = number.substr(0, e);
    long long exponent = 0;
    if (e != std::string::npos) {
        const char* first = number.data() + e + 1;
        if (*first == '+')
            ++first;
        // An exponent too long for long long becomes half the type's limit, which leaves room to
        // add the digit position below without overflow.
        if (std::from_chars(first, number.data() + number.size(), exponent).ec != std::errc())
            exponent = (number[e + 1] == '-') ? std::numeric_limits<long long>::min() / 2
                                              : std::numeric_limits<long long>::max() / 2;
    }
    using Wide = long long;
    const auto point = mantissa.find('.');
    const Wide intEnd = static_cast<Wide>(point == std::string::npos ? mantissa.size() : point);
    const auto firstDigit = mantissa.find_first_of("123456789");
    if (firstDigit == std::string::npos)
        return -1;
    const Wide first = static_cast<Wide>(firstDigit);
    // Place of the first nonzero digit relative to the point: "123" gives 3, "0.1" gives 0 and
    // "0.001" gives -2. A leading minus shifts both indexes alike and cancels out.
    const Wide position = first < intEnd ? intEnd - first : intEnd - first + 1;
    return position + exponent;
}

double leadingDouble(const QString& text)
{
    const std::string number = leadingNumber(text, false);
    if (number.empty())
        return 0.0;
    double value = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    // from_chars reports too large and too small with the same error and leaves value alone, so
    // the magnitude decides: "1e400" gives 401 and becomes infinity, "1e-400" gives -399 and
    // becomes zero with its sign.
    if (error == std::errc::result_out_of_range) {
        const bool negative = number.front() == '-';
        if (decimalMagnitude(number) <= 0)
            return negative ? -0.0 : 0.0;
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    }
    return error == std::errc() ? value : 0.0;
}

} // namespace

QString localeDecimalSeparator(const QLocale& locale) { return locale.decimalPoint(); }

QString localeGroupingSeparator(const QLocale& locale) { return locale.groupSeparator(); }

QString removeGropingSeparatorsFrom(const QString& text, const QLocale& locale)
{
    QString out = text;
    const QString group = locale.groupSeparator();
    // Grouping goes before the decimal separator is replaced. Where "." groups and "," is decimal,
    // "1.234,5" becomes "1234,5" and then "1234.5"; the other order would delete the new decimal
    // point as well.
    if (groupsWithBlank(locale))
        out.removeIf(isBlankSeparator);
    else if (!group.isEmpty())
        out.remove(group);
    const QString decimal = locale.decimalPoint();
    if (!decimal.isEmpty() && decimal != QLatin1String("."))
        out.replace(decimal, QStringLiteral("."));
    return out;
}

bool localeStringToFloat(const QString& text, float& value, const QLocale& locale)
{
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('$')))
        t = t.mid(1);
    const QString decimal = locale.decimalPoint();
    // A number still missing its fraction is completed, so with a decimal comma "5," is read as
    // "5,0".
    if (!decimal.isEmpty() && t.endsWith(decimal))
        t += QLatin1Char('0');
    if (groupsWithBlank(locale)) {
        // Whichever blank the user typed stands for the locale's own.
        const QChar group = locale.groupSeparator().at(0);
        for (QChar& c : t)
            if (isBlankSeparator(c))
                c = group;
    }
    bool ok = false;
    const float read = locale.toFloat(t, &ok);
    // value is written only on success, so the caller's number survives a rejected text.
    if (!ok || !std::isfinite(read))
        return false;
    value = read;
    return true;
}

double localeDoubleValue(const QString& text, const QLocale& locale)
{
    if (text.isEmpty())
        return 0.0;
    return leadingDouble(removeGropingSeparatorsFrom(text, locale));
}

float localeFloatValue(const QString& text, const QLocale& locale)
{
    const double value = localeDoubleValue(text, locale);
    // Converting a finite double beyond float's range is undefined in C++, so 1e39 is turned into
    // infinity by hand; an infinite double passes through the cast unchanged.
    if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())
        return value < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

qint64 localeIntegerValue(const QString& text, const QLocale& locale)
{
    if (text.isEmpty())
        return 0;
    // Integer mode stops at the first character that is no digit: "12.9" gives 12, "1e3" gives 1
    // and ".5" gives 0.
    const std::string number = leadingNumber(removeGropingSeparatorsFrom(text, locale), true);
    if (number.empty())
        return 0;
    qint64 value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    // Integers beyond 64 bits are held at the nearest limit instead of wrapping.
    if (error == std::errc::result_out_of_range)
        return number.front() == '-' ? std::numeric_limits<qint64>::min()
                                     : std::numeric_limits<qint64>::max();
    return error == std::errc() ? value : 0;
}
